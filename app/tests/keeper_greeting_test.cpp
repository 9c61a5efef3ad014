// The keeper's greeting in the running game, end to end in-process on the real platform
// (SDL's offscreen window, OpenGL on llvmpipe, OpenAL Soft) in a copy of data/: the scene
// script calls it on entry; she looks at the hero, her line plays on "SPEECH" from the
// speech archive with her mouth moving and the hud's bubble showing, then the hero's
// thought plays without his mouth, and the script goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/archive.h"
#include "foundation/tests/trace_capture.h"
#include "game/character.h"
#include "game/character_face.h"
#include "game/character_mouth.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/session.h"
#include "game/stage.h"
#include "platform/sound_system.h"

namespace keeper_greeting_test {

namespace fs = std::filesystem;

namespace {

struct Seen {
  bool lookedAtHero = false;
  bool keeperLine = false;
  bool keeperMouth = false;
  bool bubble = false;
  bool heroLine = false;
  bool heroMouth = false;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

class GreetingFrame : public demotest::SteppedFrame {
 public:
  void Observe() override {
    auto* session = dynamic_cast<cl_Session*>(GetTopState());
    cl_Stage* stage = session ? session->stage : nullptr;
    cl_Character* keeper = stage ? stage->FindCharacter("keeper") : nullptr;
    cl_Character* hero = stage ? stage->FindCharacter("hero") : nullptr;
    if (!keeper || !hero || !keeper->GetFace() || !hero->GetFace()) return;
    const base::String* target = keeper->GetFace()->GetLookTarget();
    if (target && *target == "hero") g_seen.lookedAtHero = true;
    const sfx::cl_SoundSystem* sound = sfx::cl_SoundSystem::GetInstance();
    const sfx::SoundInstance* line = sound ? sound->FindSound("speech_keeper") : nullptr;
    if (line && line->file == "[SPEECH]/keeper/keeper_greet.ogg") g_seen.keeperLine = true;
    if (sound && sound->FindSound("speech_hero")) g_seen.heroLine = true;
    if (keeper->GetFace()->GetMouth()->IsPlaying()) g_seen.keeperMouth = true;
    if (hero->GetFace()->GetMouth()->IsPlaying()) g_seen.heroMouth = true;
    if (demotest::HasWidget(session->gui.Get(), "bubble_keeper")) g_seen.bubble = true;
  }
};

base::cl_Module* CreateGreetingFrame() {
  auto* frame = new GreetingFrame;
  frame->m_steps = {
      {[](demotest::SteppedFrame&) { return g_trace && g_trace->Contains("greeting over"); },
       [](demotest::SteppedFrame&) { base::cl_System::Get()->SetQuit(true); }},
  };
  return frame;
}

TEST(KeeperGreeting, SheLooksSpeaksInABubbleAndHeThinksHisReply) {
  demotest::DemoCopy demo;
  // The scene calls the greeting on entry, the keeper beside the hero.
  const fs::path scene = demo.work() / "scripts/scenes/demo.cis";
  std::stringstream text;
  text << std::ifstream(scene).rdbuf();
  std::string script = text.str();
  const std::string entered = "  Debugout(\"demo scene entered\");\n";
  ASSERT_NE(script.find(entered), std::string::npos);
  script.replace(script.find(entered), entered.size(),
                 entered + "  BeamTo(\"keeper\", \"hero\");\n  keeper_greeting::KeeperGreeting();\n"
                           "  Debugout(\"greeting over\");\n");
  demo.Write(scene, script);
  demo.WriteConfig(640, 360);
  demo.Write(demo.user() / "dev_config.xml",
             "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\" Debug_KeysEnabled=\"1\" QuickLaunch=\"Transit\" "
             "StartScene=\"demo\"/>");
  fs::current_path(demo.work());
  const GameFrameHooks saved = GetGameFrameHooks();
  app::InstallSessionHooks();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  app::StartupHooks hooks = demotest::DemoHooks(&CreateGreetingFrame);
  hooks.openLocaArchives = [] { base::LocaArchives::Get().Open(); };
  const demotest::FrameClock clock(demotest::kWaitingFrameMs);
  EXPECT_EQ(app::RunProgram(hooks), app::EXIT_NORMAL);
  base::LocaArchives::Get().Close();
  g_trace = nullptr;
  SetGameFrameHooks(saved);
  ResetGameOptions();

  const std::string traced = trace.All();
  EXPECT_FALSE(demotest::g_lastStalled) << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  EXPECT_EQ(traced.find("SFX for"), std::string::npos) << "both lines are in the speech archive\n" << traced;
  EXPECT_TRUE(g_seen.lookedAtHero);
  EXPECT_TRUE(g_seen.keeperLine);
  EXPECT_TRUE(g_seen.keeperMouth);
  EXPECT_TRUE(g_seen.bubble);
  EXPECT_TRUE(g_seen.heroLine);
  EXPECT_FALSE(g_seen.heroMouth) << "a thought moves no mouth";
}

}  // namespace

}  // namespace keeper_greeting_test
