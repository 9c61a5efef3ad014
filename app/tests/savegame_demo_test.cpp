// Savegames end to end on the demo, in-process on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe) in a copy of data/ with a temporary user folder: from the
// menu a missing savegame starts nothing; in the harbour (its cutscene skipped with Esc)
// with hero and keeper, values of every kind, a prop on the hero, the crate switched off
// and a property set, "Quicksave" writes the three files; everything changes and the
// door takes the game over to the house (which autosaves; its chest opens the key puzzle);
// "Quickload" brings the harbour back as it was, and saving it again gives the same
// document; the guide's examples of both sections run on it and write what the guide
// shows. F5 and F9 answer with a note,
// "exit" leads back, "GameOver" ends in the main menu, from which "Loadgame" starts
// the game again.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "backend/sys/files.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace savegame_demo_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;
// Hotspots' middles in the scenes' pictures: the harbour's crate and door, the house's
// chest and way out.
const Vector2 kCrate(1417.0f, 354.0f), kDoor(530.0f, 215.0f), kChest(909.0f, 326.0f), kExit(640.0f, 180.0f);

struct Placed {
  Vector3 hero, keeper;
};

struct Seen {
  bool menuRefusedLoad = false;
  bool crateOffBeforeSave = false;
  bool crateOnAfterChange = false;
  bool quicksaved = false;
  Placed saved;
  float savedTime = 0.0f;
  std::string savedXml;
  double previewLit = 0.0;
  bool autosaved = false;
  bool chestPuzzle = false;
  bool backAtDoor = false;
  bool restored = false;
  std::string failures;  // what the check after the load found wrong
  std::string againXml;
  bool savegameFlagCleared = false;
  bool savedNote = false;
  bool refusedNote = false;
  bool backInMenu = false;
  bool loadedFromMenu = false;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

bool Said(const char* text) { return g_trace && g_trace->Contains(text); }

cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

const char* SceneOf(demotest::SteppedFrame& f) {
  cl_Session* s = Session(f);
  return s && s->GetScene() ? s->GetScene()->label.CStr() : "";
}

using demotest::SceneSettled;

using demotest::RunScript;

// A click where the scene's picture shows that point (the back buffer is the window's size).
void ClickScene(demotest::SteppedFrame& f, const Vector2& at) {
  const Vector2 p = Session(f)->GetScene()->SceneToScreen(at);
  platformtest::PushMotion(int(p.x), int(p.y), 1, 1);
  platformtest::PushButton(SDL_BUTTON_LEFT, true, int(p.x), int(p.y));
  platformtest::PushButton(SDL_BUTTON_LEFT, false, int(p.x), int(p.y));
}

bool CrateAnswers(cl_Session& s) {
  base::String label;
  return s.stage->PickObject(s.GetScene()->SceneToScreen(kCrate), label) && label == "crate";
}

Placed Positions(cl_Session& s) {
  return {s.stage->FindCharacter("hero")->locator.position, s.stage->FindCharacter("keeper")->locator.position};
}

std::string Bytes(const fs::path& path) {
  std::string bytes;
  return sys::ReadWholeFile(path.string(), bytes) ? bytes : "";
}

// Turns are kept to four places: a walking character's turn is given back by its
// heading, which may move the sixth.
void RoundTurns(TiXmlElement& element) {
  for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (std::string(child->Value()) == "rot")
      for (TiXmlAttribute* a = child->FirstAttribute(); a; a = a->Next()) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", std::atof(a->Value()) + 0.0);
        a->SetValue(std::strcmp(text, "-0.0000") == 0 ? "0.0000" : text);
      }
    RoundTurns(*child);
  }
}

// The document without its "savegame" record, which holds the time of saving.
std::string WithoutRecord(const std::string& xml) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (TiXmlElement* root = document.RootElement()) {
    if (TiXmlElement* record = root->FirstChildElement("savegame")) root->RemoveChild(record);
    RoundTurns(*root);
  }
  TiXmlPrinter printer;
  document.Accept(&printer);
  return printer.Str();
}

// The share of preview pixels that are not black.
double LitShare(const std::string& bmp) {
  if (bmp.size() < 54) return 0.0;
  size_t lit = 0, pixels = (bmp.size() - 54) / 3;
  for (size_t i = 54; i + 2 < bmp.size(); i += 3) lit += (bmp[i] | bmp[i + 1] | bmp[i + 2]) != 0;
  return pixels ? double(lit) / double(pixels) : 0.0;
}

fs::path g_user;

// The runnable examples of the guide's "Cutscenes and skipping" and "Savegames and game
// values": each plain fenced block that a block of "script : " lines follows, with the
// lines it must write.
struct GuideExample {
  std::string body;
  std::vector<std::string> said;
};

std::vector<GuideExample> ReadGuideExamples() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md");
  std::vector<std::string> blocks;
  std::string line, block;
  bool section = false, fenced = false, plain = false;
  while (std::getline(in, line)) {
    if (!fenced && line.rfind("## ", 0) == 0)
      section = line == "## Cutscenes and skipping" || line == "## Savegames and game values";
    if (!section) continue;
    if (line.rfind("```", 0) == 0) {
      if (fenced && plain) blocks.push_back(block);
      plain = !fenced && line == "```";
      fenced = !fenced;
      block.clear();
      continue;
    }
    if (fenced && plain) block += line + "\n";
  }
  std::vector<GuideExample> examples;
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (blocks[i + 1].rfind("script : ", 0) != 0) continue;
    GuideExample example{blocks[i], {}};
    std::istringstream said(blocks[i + 1]);
    for (std::string l; std::getline(said, l);) example.said.push_back(l.substr(9));
    examples.push_back(example);
    ++i;
  }
  return examples;
}
std::vector<GuideExample> g_examples;

// Whether the trace holds the lines, in this order.
bool SaidInOrder(const std::vector<std::string>& lines) {
  if (!g_trace) return false;
  const std::string all = g_trace->All();
  size_t at = 0;
  for (const std::string& line : lines) {
    at = all.find(line, at);
    if (at == std::string::npos) return false;
    at += line.size();
  }
  return true;
}

class SavegameFrame : public demotest::SteppedFrame {
 public:
  void Observe() override {
    cl_Session* s = Session(*this);
    // Right after the load's last task, before the game has run a single step on it.
    if (m_awaitingLoad && s && !HasLoadingTasks() && std::string(SceneOf(*this)) == "demo" && !s->loadQueued) {
      m_awaitingLoad = false;
      CheckRestored(*s);
    }
  }
  void CheckRestored(cl_Session& s) {
    std::string& wrong = g_seen.failures;
    const auto expect = [&](bool ok, const std::string& what) {
      if (!ok) wrong += what + "\n";
    };
    const cl_Character* hero = s.stage->FindCharacter("hero");
    const cl_Character* keeper = s.stage->FindCharacter("keeper");
    expect(hero && keeper, "hero and keeper stand");
    if (!hero || !keeper) return;
    expect((hero->locator.position - g_seen.saved.hero).Length() < 0.01f, "the hero's position");
    expect((keeper->locator.position - g_seen.saved.keeper).Length() < 0.01f, "the keeper's position");
    TiXmlDocument& state = s.GetGameState();
    const auto value = [&](const char* path) {
      const TiXmlElement* element = base::XmlFindPathElement(state, path);
      const char* text = element ? element->Attribute(std::strrchr(path, '/') + 1) : nullptr;
      return std::string(text ? text : "(none)");
    };
    expect(value("Values/count") == "~i_3", "int value " + value("Values/count"));
    expect(value("Values/speed").rfind("~f_1.25", 0) == 0, "float value " + value("Values/speed"));
    expect(value("Values/open") == "~b_1", "bool value " + value("Values/open"));
    expect(value("Values/chart") == "~s_sea chart", "string value " + value("Values/chart"));
    expect(value("Values/note") == "~u_Kapt'n", "unicode value " + value("Values/note"));
    expect(value("Values/lost") == "(none)", "a value set after the save is gone");
    bool roll = false;
    for (const AttachedObject& a : hero->attachedObjects) roll = roll || a.label == "chart_roll";
    expect(roll && s.stage->FindCharacter("chart_roll"), "the prop on the hero");
    expect(!CrateAnswers(s), "the crate stays off");
    expect(s.gameProperties.count("lookout") && s.gameProperties["lookout"] == 2u, "the property, with flag 2");
    expect(std::fabs(s.gameTime - g_seen.savedTime) < 0.001f, "the game time");
    expect(!s.needsSave, "nothing to save");
    expect(GetSessionGlobals().loadedFromSavegame, "IsSavegame");
    g_seen.restored = true;
    expect(s.Save("again", "Again") == cl_Session::SAVE_WRITTEN, "saving again");
    g_seen.againXml = Bytes(g_user / "Savegames/again.xml");
  }
  bool m_awaitingLoad = false;
};

base::cl_Module* CreateSavegameFrame() {
  auto* frame = new SavegameFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { demotest::Click(kWidth / 2, kHeight / 2); }},
      // From the menu a missing savegame starts nothing.
      {[](F& f) { return f.Settled("mainmenu"); },
       [](F&) { RunScript("Debugout(\"menu load \", Loadgame(\"quicksave\"));"); }},
      {[](F&) { return Said("menu load 0"); },
       [](F& f) {
         g_seen.menuRefusedLoad = f.GetStateCount() == 1 && f.Top() == "mainmenu";
         demotest::ClickLayout(640, 368);
       }},
      {[](F& f) { return Session(f) && Session(f)->actionMgr.cutsceneMode && f.GetFade().state == ScreenFade::CLEAR; },
       [](F&) {
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, true);
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, false);
       }},
      // Everything of the harbour that a savegame keeps.
      {[](F& f) { return SceneSettled(f, "demo") && Said("the keeper has met the hero"); },
       [](F& f) {
         cl_Session& s = *Session(f);
         CSS::Var off;
         off.SetInt(0);
         s.SetObjectInfoValue("demo", "crate", "state", off);
         g_seen.crateOffBeforeSave = !CrateAnswers(s);
         RunScript(
             "SetGameValue(\"Values/count\", 3); SetGameValue(\"Values/speed\", 1.25);"
             "SetGameValue(\"Values/open\", true); SetGameValue(\"Values/chart\", \"sea chart\");"
             "unicode note = \"Kapt'n\"; SetGameValue(\"Values/note\", note);"
             "AttachObject(\"hero\", \"R_Hand\", \"chart_roll\", \"lantern\", 0.5);"
             "SetGameProperty(\"lookout\", 16, true);");
         g_seen.saved = Positions(s);
         g_seen.savedTime = s.gameTime;
         RunScript("Debugout(\"quicksaved \", Quicksave());");
         g_seen.savedXml = Bytes(g_user / "Savegames/quicksave.xml");
         g_seen.previewLit = LitShare(Bytes(g_user / "Savegames/quicksave.bmp"));
       }},
      // Everything changes, and the game goes over to the house.
      {[](F&) { return Said("quicksaved 1"); },
       [](F& f) {
         g_seen.quicksaved = true;
         cl_Session& s = *Session(f);
         CSS::Var on;
         on.SetInt(1);
         s.SetObjectInfoValue("demo", "crate", "state", on);
         g_seen.crateOnAfterChange = CrateAnswers(s);
         RunScript(
             "SetGameValue(\"Values/count\", 9); SetGameValue(\"Values/lost\", 1); RemoveGameValue(\"Values/note\");"
             "DetachObject(\"hero\", \"chart_roll\"); RemoveGameProperty(\"lookout\"); BeamTo(\"hero\", \"keeper_a\");");
       }},
      // The door, clicked: the hero walks there, and the game fades over to the house.
      {[](F&) { return true; }, [](F& f) { ClickScene(f, kDoor); }},
      {[](F& f) { return SceneSettled(f, "house") && Said("house scene entered"); },
       [](F& f) {
         g_seen.autosaved = fs::exists(g_user / "Savegames/auto.xml") &&
                            Bytes(g_user / "Savegames/auto.xml").find("CurrentScene=\"house\"") != std::string::npos;
         ClickScene(f, kChest);
       }},
      {[](F& f) { return Session(f) && demotest::HasWidget(Session(f)->gui.Get(), "keyparts"); },
       [](F& f) {
         g_seen.chestPuzzle = true;
         static_cast<SavegameFrame&>(f).m_awaitingLoad = true;
         RunScript("Debugout(\"quickload \", Quickload());");
       }},
      // The guide's examples, one after the other, on the loaded harbour.
      {[](F& f) { return g_seen.restored && SceneSettled(f, "demo"); },
       [](F&) { RunScript(g_examples[0].body); }},
      {[](F&) { return SaidInOrder(g_examples[0].said); }, [](F&) { RunScript(g_examples[1].body); }},
      {[](F& f) { return SaidInOrder(g_examples[1].said) && SceneSettled(f, "demo"); },
       [](F& f) {
         RunScript("Transit(\"house\");");
         g_seen.savegameFlagCleared = !GetSessionGlobals().loadedFromSavegame && f.HasLoadingTasks();
       }},
      // F5 in the house: a note; F9 with a damaged quicksave: the refusal's note.
      {[](F& f) { return SceneSettled(f, "house"); },
       [](F&) {
         platformtest::PushKey(SDL_SCANCODE_F5, true);
         platformtest::PushKey(SDL_SCANCODE_F5, false);
       }},
      {[](F& f) { return Session(f) && demotest::HasWidget(Session(f)->gui.Get(), "note"); },
       [](F& f) {
         g_seen.savedNote = Bytes(g_user / "Savegames/quicksave.xml").find("CurrentScene=\"house\"") !=
                            std::string::npos;
         std::ofstream(g_user / "Savegames/quicksave.xml") << "<GameState><Missions";
         (void)f;
         platformtest::PushKey(SDL_SCANCODE_F9, true);
         platformtest::PushKey(SDL_SCANCODE_F9, false);
       }},
      {[](F&) { return Said("quicksave.xml cannot be loaded"); },
       [](F& f) {
         g_seen.refusedNote = demotest::HasWidget(Session(f)->gui.Get(), "note") && !f.HasLoadingTasks();
         ClickScene(f, kExit);
       }},
      // "exit" leads back to the harbour, the hero at the door; the game ends from there.
      {[](F& f) { return SceneSettled(f, "demo") && Said("demo scene entered"); },
       [](F& f) {
         cl_Session& s = *Session(f);
         const SceneLocator* door = s.GetScene()->FindLocator("door");
         const Vector3 hero = s.stage->FindCharacter("hero")->locator.position;
         g_seen.backAtDoor = door && (hero - door->locator.position).Length() < 1.0f;
         RunScript("GameOver(\"Credits\");");
       }},
      // Over and dark: the main menu, from which "Loadgame" starts the game from the autosave.
      {[](F& f) { return f.Settled("mainmenu"); },
       [](F& f) {
         g_seen.backInMenu = f.GetStateCount() == 1;
         RunScript("Debugout(\"menu load \", Loadgame(\"auto\"));");
       }},
      {[](F& f) { return SceneSettled(f, "house") && GetSessionGlobals().loadedFromSavegame; },
       [](F&) {
         g_seen.loadedFromMenu = true;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(SavegameDemo, QuicksaveQuickloadAndTheWayThroughTheDemo) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  std::ofstream(demo.user() / "dev_config.xml") << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\"/>";
  fs::current_path(demo.work());
  g_user = demo.user();
  g_examples = ReadGuideExamples();
  ASSERT_EQ(g_examples.size(), 2u) << "the guide's runnable examples were not found";
  const GameFrameHooks saved = GetGameFrameHooks();
  app::InstallSessionHooks();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  demotest::StderrCapture errors(demo.root / "stderr.txt");
  const demotest::FrameClock clock(demotest::kWaitingFrameMs);
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateSavegameFrame)), app::EXIT_NORMAL);
  // The house's candle light shares its picture with every scene: it goes with the game.
  const std::string stderrText = errors.Stop();
  EXPECT_EQ(stderrText.find("outlive the device"), std::string::npos) << stderrText;
  g_trace = nullptr;
  SetGameFrameHooks(saved);
  const std::string traced = trace.All();

  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  EXPECT_TRUE(g_seen.menuRefusedLoad);
  EXPECT_TRUE(g_seen.crateOffBeforeSave);
  EXPECT_TRUE(g_seen.quicksaved);
  for (const char* file : {"quicksave.bmp", "quicksave.info"})
    EXPECT_TRUE(fs::exists(demo.user() / "Savegames" / file)) << file;
  EXPECT_GT(g_seen.previewLit, 0.5) << "the preview shows the scene";
  EXPECT_NE(g_seen.savedXml.find("<chart_roll"), std::string::npos);
  EXPECT_TRUE(g_seen.crateOnAfterChange);
  EXPECT_TRUE(g_seen.autosaved);
  EXPECT_TRUE(g_seen.chestPuzzle);
  EXPECT_TRUE(g_seen.backAtDoor);
  EXPECT_TRUE(g_seen.restored);
  EXPECT_EQ(g_seen.failures, "");
  EXPECT_EQ(WithoutRecord(g_seen.againXml), WithoutRecord(g_seen.savedXml));
  EXPECT_TRUE(g_seen.savegameFlagCleared);
  EXPECT_TRUE(g_seen.savedNote);
  EXPECT_TRUE(g_seen.refusedNote);
  EXPECT_TRUE(g_seen.backInMenu);
  EXPECT_TRUE(g_seen.loadedFromMenu);
  ResetGameOptions();
}

}  // namespace

}  // namespace savegame_demo_test
