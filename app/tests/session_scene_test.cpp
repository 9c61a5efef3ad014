// From the menu into the demo scene, end to end in-process on the real platform (SDL's
// offscreen window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder:
// "Start" darkens (a second press is ignored), "Game" runs the campaign, the scene change
// and the enter scripts, the scene fades in with the hero at "start" (Esc skips the
// keeper's first-entry cutscene); a click on the ground walks him out of the zone, a
// right click stops him, a click on the crate runs the hud's script, Print Screen writes
// a picture and F2 shows the developer overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "platform/graphics_device.h"
#include "platform/tests/platform_fixture.h"

namespace session_scene_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Seen {
  bool sessionOnTop = false;
  bool heroAtStart = false;
  uint32_t sceneCentre = 0;
  bool walked = false;
  bool stopped = false;
  int sessions = 0;
  bool overlay = false;
  std::string sceneFile;
};
Seen g_seen;

cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

cl_Character* Hero(demotest::SteppedFrame& f) {
  cl_Session* s = Session(f);
  return s && s->stage ? s->stage->GetPlayer() : nullptr;
}

bool Walking(demotest::SteppedFrame& f) {
  cl_Character* hero = Hero(f);
  return hero && hero->GetMovementCtrl() &&
         hero->GetMovementCtrl()->GetMotionState() != MotionState::Standing;
}

// A scene point where it is on the window (the back buffer is the window's size).
void ClickScene(demotest::SteppedFrame& f, float x, float y, bool right = false) {
  cl_Scene* scene = Session(f)->GetScene();
  const Vector2 p = scene->SceneToScreen({x, y});
  platformtest::PushMotion(int(p.x), int(p.y), 1, 1);
  platformtest::PushButton(right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT, true, int(p.x), int(p.y));
  platformtest::PushButton(right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT, false, int(p.x), int(p.y));
}

void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}

class SceneFrame : public demotest::SteppedFrame {
 public:
  void Observe() override {
    cl_Session* s = Session(*this);
    if (!s) return;
    if (s != m_last) ++g_seen.sessions, m_last = s;
    g_seen.sessionOnTop = true;
    if (Walking(*this)) g_seen.walked = true;
    g_seen.overlay = GetStageDisplay().debugOverlay;
  }
  void Render() override {
    cl_GameFrame::Render();
    if (m_read) m_read();
    m_read = nullptr;
  }
  std::function<void()> m_read;
  cl_Session* m_last = nullptr;  // compared only
};

testutil::TraceCapture* g_trace = nullptr;
bool Said(const char* text) { return g_trace && g_trace->Contains(text); }

bool SceneShown(demotest::SteppedFrame& f) {
  cl_Session* s = Session(f);
  return s && s->GetScene() && Hero(f) && f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks();
}

base::cl_Module* CreateSceneFrame() {
  auto* frame = new SceneFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { demotest::Click(kWidth / 2, kHeight / 2); }},
      // "Start" (rows from 340, 56 high); a second press while it darkens is ignored.
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(640, 368); }},
      {[](F& f) { return f.GetFade().state == ScreenFade::DARKENING; },
       [](F&) { demotest::ClickLayout(640, 368); }},
      // The first entry's cutscene: Esc skips it.
      {[](F& f) { return SceneShown(f) && Session(f)->actionMgr.cutsceneMode; },
       [](F&) { PushKey(SDL_SCANCODE_ESCAPE); }},
      // The scene, faded in, with the hero at "start".
      {[](F& f) { return SceneShown(f) && !Session(f)->actionMgr.IsSceneScriptRunning(); },
       [](F& f) {
         cl_Session* s = Session(f);
         SceneLocator* start = s->GetScene()->FindLocator("start");
         g_seen.heroAtStart = start && (Hero(f)->locator.position - start->locator.position).Length() < 5.0f;
         static_cast<SceneFrame&>(f).m_read = [] {
           g_seen.sceneCentre = demotest::ReadPixel(kWidth / 2, kHeight / 2);
         };
         // Open ground to the right of the start, in front of the sea wall.
         Vector2 ground = s->GetScene()->WorldToScene(Vector3(150.0f, 0.0f, 200.0f));
         ClickScene(f, ground.x, ground.y);
       }},
      // Out of the zone: a right click stops him.
      {[](F&) { return Said("hero left start"); },
       [](F& f) {
         Vector2 ground = Session(f)->GetScene()->WorldToScene(Vector3(150.0f, 0.0f, 200.0f));
         ClickScene(f, ground.x, ground.y, true);
       }},
      {[](F& f) { return !Walking(f); },
       [](F& f) {
         Vector3 destination;
         Hero(f)->GetMovementCtrl()->GetDestination(destination);
         g_seen.stopped = (destination - Hero(f)->locator.position).Length() < 60.0f;
         // The crate's middle where the view shows it now (the view follows the hero).
         // The keeper walks her round near it: clicks go past her.
         if (cl_Character* keeper = Session(f)->stage->FindCharacter("keeper")) keeper->SetIgnored(true);
         ClickScene(f, 1417.0f, 354.0f);
       }},
      {[](F&) { return Said("hud: OnTrigger crate"); }, [](F&) { PushKey(SDL_SCANCODE_PRINTSCREEN); }},
      {[](F&) { return true; }, [](F&) { PushKey(SDL_SCANCODE_F2); }},
      {[](F&) { return g_seen.overlay; }, [](F&) { base::cl_System::Get()->SetQuit(true); }},
  };
  return frame;
}

// The program with the session's hooks and these developer settings in a copy of the
// demo; what it traced.
std::string RunDemo(const demotest::DemoCopy& demo, const std::string& settings,
                    base::cl_Module* (*create)()) {
  g_seen = Seen();
  return demotest::RunDemo(demo, kWidth, kHeight, settings, create, g_trace);
}

TEST(SessionScene, StartFadesIntoTheDemoSceneWhereClicksWalkStopAndTrigger) {
  demotest::DemoCopy demo;
  const std::string traced = RunDemo(demo, "", &CreateSceneFrame);
  const auto contains = [&](const char* text) { return traced.find(text) != std::string::npos; };
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_FALSE(contains(".cis(")) << traced;
  EXPECT_TRUE(contains("demo scene entered"));
  EXPECT_FALSE(contains("Script not found")) << traced;
  EXPECT_EQ(g_seen.sessions, 1) << "the second press on Start is ignored";
  EXPECT_TRUE(g_seen.heroAtStart);
  EXPECT_NE(g_seen.sceneCentre, 0u) << "the scene is drawn";
  EXPECT_TRUE(g_seen.walked);
  EXPECT_TRUE(g_seen.stopped);
  EXPECT_TRUE(fs::exists(demo.user() / "Screenshots/Quarvel_000.bmp"));
  EXPECT_TRUE(g_seen.overlay);
  ResetGameOptions();
}

}  // namespace

namespace {

base::cl_Module* CreateQuickFrame() {
  auto* frame = new SceneFrame;
  using F = demotest::SteppedFrame;
  frame->m_steps = {
      {[](F& f) { return SceneShown(f) && Said("demo scene entered"); },
       [](F&) { base::cl_System::Get()->SetQuit(true); }},
  };
  return frame;
}

// The developer's quick launch "Transit" skips the menus and jumps to "StartScene".
TEST(SessionScene, QuickLaunchTransitJumpsStraightIntoTheStartScene) {
  demotest::DemoCopy demo;
  const std::string traced = RunDemo(demo, "QuickLaunch=\"Transit\" StartScene=\"demo\"", &CreateQuickFrame);
  EXPECT_FALSE(demotest::g_lastStalled) << traced;
  EXPECT_EQ(g_seen.sessions, 1);
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  ResetGameOptions();
}

}  // namespace

}  // namespace session_scene_test
