// The cutscene editor over the running demo, end to end in-process (SDL's offscreen
// window, OpenGL on llvmpipe, a copy of data/, the real compiler and natives): F1 and
// the menu open it on the harbour with a stage of its own; the transport plays
// "harbour" (pause, resume, progress, skip, forward), a set-up casts, bad scripts change
// nothing, the scene manager switches to "house", compiles it and hands over to the
// scene editor, and Escape and leaving the editor leave the game its stage.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "app/tests/editor_drive.h"
#include "editor/cutscene_editor_panel.h"
#include "editor/cutscene_scene_manager.h"
#include "editor/editor_state.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/tests/trace_capture.h"
#include "game/action_mgr.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/session.h"
#include "game/stage.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "testing/device_fixture.h"

namespace cutscene_editor_session_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;
using F = demotest::SteppedFrame;
using Panel = cl_CutsceneEditorPanel;

struct Seen {
  bool ownSession = false, sceneShared = false, gameKeepsStage = false;
  bool cast = false, castAtLocators = false;
  // The harbour's patrol, free to walk (no walk of the game holds it) as the preview
  // opens; how far the preview's keeper moved while no cutscene moved her; whether the
  // patrol walks the game's keeper again once the editor has gone.
  bool patrolFree = false;
  float keeperDrift = -1.0f;
  float keeperWatched = 0.0f;
  bool patrolWalksAgain = false;
  int pauseWhileStopped = -1;
  bool playing = false;
  float runLength = 0, runStart = 0;
  bool pausedHeld = false, resumedSameRun = false;
  std::vector<float> progress;
  bool endedStopped = false;
  float skipError = 1e9f, skipStep = 0;
  bool forwardStopped = false, keeperAtB = false;
  float forwardProgress = -1;
  double previewLit = 0;
  std::string badScripts;
  bool moduleKept = false;
  bool limitTraced = false, limitStopped = false;
  bool pauseHoldsWait = false, stopEndsCutscene = false;
  bool houseShown = false, compiled = false, compiledLoads = false;
  bool handedOver = false, shownAgain = false;
  bool escaped = false, gameStageCurrent = false;
  std::string missed;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;
fs::path g_work;
float g_pausedAt = 0;
Vector3 g_keeperAt;
float g_watchFrom = 0;

cl_Editor* Editor(F& f) { return dynamic_cast<cl_Editor*>(f.GetTopState()); }
base::cl_Window* Top(const char* label) {
  base::cl_GUI* gui = cl_Editor::GetGUI();
  return gui ? gui->FindChildByLabel(label) : nullptr;
}
Panel* P() { return dynamic_cast<Panel*>(Top("Cutscene Editor")); }
void ClickButton(base::cl_Window* window, const char* label) {
  if (!editordrive::ClickButton(window, label, kWidth, kHeight)) g_seen.missed += std::string(label) + " ";
}
void Send(const char* name, const char* function = nullptr, const char* frame = nullptr) {
  base::Variant e;
  e.SetElement(name);
  if (function) {
    e.Attribute("ScriptFile")->SetString("System/editor_cutscenes.cis");
    e.Attribute("ScriptFunction")->SetString(function);
  }
  if (frame) e.Attribute("Frame")->SetString(frame);
  P()->OnEvent(e);
}
float Distance(const Vector3& a, const Vector3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z));
}
bool AtLocator(const char* character, const char* locator) {
  cl_Character* c = P()->GetStage()->FindCharacter(character);
  SceneLocator* l = P()->GetStage()->scene->FindLocator(locator);
  return c && l && Distance(c->locator.position, l->locator.position) < 5.0f;
}
std::string Cutscenes() {
  std::ifstream in(g_work / "scripts/System/editor_cutscenes.cis", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteCutscenes(const std::string& text) {
  std::ofstream(g_work / "scripts/System/editor_cutscenes.cis", std::ios::binary) << text;
}
bool Always(F&) { return true; }

// The harbour's patrol: its only background thread.
CSS::Thread* Patrol() {
  for (const ahead::tRefPtr<CSS::Thread>& thread : CSS::GetContext().Threads())
    if (thread->FindValue("back") && thread->GetState() != CSS::Thread::kFinished) return thread.Get();
  return nullptr;
}
// The patrol sleeps between its walks.
bool PatrolSleeps() {
  CSS::Thread* patrol = Patrol();
  return patrol && patrol->GetState() == CSS::Thread::kWaiting;
}
Vector3 KeeperOf(cl_Stage* stage) {
  cl_Character* keeper = stage ? stage->FindCharacter("keeper") : nullptr;
  return keeper ? keeper->locator.position : Vector3(1e9f, 1e9f, 1e9f);
}

class CutsceneFrame : public editordrive::ReadingFrame {
 public:
  void Observe() override {
    Panel* panel = P();
    if (panel && panel->GetTransportState() == Panel::PLAYING && panel->GetLastProgress() >= 0.0f && m_watch)
      g_seen.progress.push_back(panel->GetLastProgress());
    if (panel && m_watchKeeper) {
      g_seen.keeperDrift = std::max(g_seen.keeperDrift, Distance(KeeperOf(panel->GetStage()), g_keeperAt));
      g_seen.keeperWatched = panel->GetScriptTime() - g_watchFrom;
    }
  }
  bool m_watch = false;
  bool m_watchKeeper = false;
};
CutsceneFrame& Of(F& f) { return static_cast<CutsceneFrame&>(f); }

std::vector<F::Step> Steps() {
  std::vector<F::Step> steps = {
      // The first entry's cutscene plays in the game; Escape skips it.
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->GetScene() && !f.HasLoadingTasks() && g_trace->Contains("demo scene entered");
       },
       [](F&) { demotest::PushKey(SDL_SCANCODE_ESCAPE); }},
      // F1 while the patrol sleeps: the key pushes the editor before the threads run again,
      // and under the editor the patrol walks nothing of the game's, so no walk of the
      // game holds it as the preview opens.
      {[](F&) { return g_trace->Contains("demo: the keeper has met the hero") && PatrolSleeps(); },
       [](F&) { demotest::PushKey(SDL_SCANCODE_F1); }},
      {[](F& f) { return Editor(f) != nullptr; },
       [](F& f) {
         Editor(f)->OpenScene("demo");
         platformtest::PushMotion(100, 100, 1, 1);
         platformtest::PushButton(SDL_BUTTON_RIGHT, true, 100, 100);
         platformtest::PushButton(SDL_BUTTON_RIGHT, false, 100, 100);
       }},
      {[](F&) { return Top("TestMenu") != nullptr; },
       [](F&) { ClickButton(Top("TestMenu"), "CutsceneEditor"); }},
      // The preview: the editor's session, a new stage with the editor's scene.
      {[](F&) { return P() != nullptr; },
       [](F& f) {
         Panel* p = P();
         cl_Session* game = p->GetSession() ? p->GetSession()->previousSession : nullptr;
         g_seen.ownSession = p->GetSession() == cl_Session::GetCurrent() && game && game != p->GetSession();
         g_seen.sceneShared = p->GetStage() && p->GetStage()->scene == Editor(f)->GetScene();
         g_seen.gameKeepsStage = game && game->stage && game->stage != p->GetStage();
         Send("InitScript", "harbour_InitCharacter");
         g_seen.cast = p->GetStage()->FindCharacter("hero") && p->GetStage()->FindCharacter("keeper") &&
                       p->GetStage()->GetPlayer() == p->GetStage()->FindCharacter("hero");
         g_seen.castAtLocators = g_seen.cast && AtLocator("hero", "start") && AtLocator("keeper", "keeper_a");
         Send("ScriptPause");
         g_seen.pauseWhileStopped = p->GetTransportState();
         CSS::Thread* patrol = Patrol();
         g_seen.patrolFree = patrol != nullptr;
         for (cl_GameAction* action : game ? game->actionMgr.GetActions() : std::vector<cl_GameAction*>())
           if (action->GetThread() == patrol) g_seen.patrolFree = false;
         g_keeperAt = KeeperOf(p->GetStage());
         g_watchFrom = p->GetScriptTime();
         g_seen.keeperDrift = 0.0f;
         Of(f).m_watchKeeper = true;
       }},
      // Longer than the patrol's round takes to start a walk (a 2 s sleep, a walk to where
      // the keeper stands with a turn at its end, a 1 s sleep): the game's patrol stands
      // while the preview plays.
      {[](F&) { return P()->GetScriptTime() - g_watchFrom > 6.0f; },
       [](F& f) {
         Panel* p = P();
         Of(f).m_watchKeeper = false;
         Send("ScriptPlay", "harbour");
         g_seen.playing = p->GetTransportState() == Panel::PLAYING;
         g_seen.runLength = p->GetRunLength();
         g_seen.runStart = p->GetRunStart();
         Of(f).m_watch = true;
       }},
      {[](F&) { return P()->GetScriptTime() - P()->GetRunStart() > 1.0f; },
       [](F&) {
         Send("ScriptPause");
         g_pausedAt = P()->GetScriptTime();
       }},
      {Always,
       [](F&) {
         // Paused, the clock stands and the cutscene's thread with it.
         g_seen.pausedHeld = P()->GetTransportState() == Panel::PAUSED && P()->GetScriptTime() == g_pausedAt;
         Send("ScriptPlay", "harbour");
         g_seen.resumedSameRun =
             P()->GetTransportState() == Panel::PLAYING && P()->GetRunStart() == g_seen.runStart;
       }},
      {[](F&) { return P()->GetTransportState() == Panel::STOPPED; },
       [](F& f) {
         Of(f).m_watch = false;
         g_seen.endedStopped = true;
         Send("ScriptSkip", "harbour", "0.5");
         g_seen.skipStep = P()->GetStep();
         g_seen.skipError = P()->GetScriptTime() - (P()->GetRunStart() + P()->GetRunLength() / 2);
       }},
      {Always,
       [](F&) {
         Send("ScriptForward", "harbour");
         g_seen.forwardStopped = P()->GetTransportState() == Panel::STOPPED;
         g_seen.forwardProgress = P()->GetLastProgress();
         g_seen.keeperAtB = AtLocator("keeper", "keeper_b");
       }},
      {Always,
       [](F& f) {
         Of(f).m_read = [] {
           // The preview is drawn behind the panels: the right half shows the harbour.
           std::vector<uint32_t> pixels;
           if (!testdevice::ReadRgb(pixels, kWidth, kHeight)) return;
           int lit = 0, n = 0;
           for (int y = 0; y < kHeight; y += 4)
             for (int x = kWidth / 2; x < kWidth; x += 4, ++n)
               if ((pixels[size_t(y) * kWidth + x] & 0xFFFFFF) != 0) ++lit;
           g_seen.previewLit = n ? double(lit) / n : 0;
         };
       }},
      // Bad scripts leave the transport stopped and the game's module as it was.
      {Always,
       [](F&) {
         const std::string good = Cutscenes();
         const struct {
           const char* name;
           std::string text;
           const char* said;
         } cases[] = {
             {"broken", "function harbour()\n{\n\tWalkTo(\n}\n", "editor_cutscenes"},
             {"removed", "function other()\n{\n}\n", "Script function editor_cutscenes::harbour not found"},
             {"missing", "", "Unable to open file"},
         };
         for (const auto& c : cases) {
           g_trace->Clear();
           if (std::string(c.name) == "missing")
             fs::remove(g_work / "scripts/System/editor_cutscenes.cis");
           else
             WriteCutscenes(c.text);
           Send("ScriptPlay", "harbour");
           if (P()->GetTransportState() != Panel::STOPPED || !g_trace->Contains(c.said))
             g_seen.badScripts += std::string(c.name) + " ";
           // What does not compile leaves the module the game calls as it was.
           if (std::string(c.name) == "broken")
             g_seen.moduleKept = CSS::GetContext().FindFunction("editor_cutscenes", "harbour_InitCharacter");
         }
         WriteCutscenes(good);
         // A run that never ends stops at the limit, said once.
         WriteCutscenes(good + "\nfunction forever()\n{\n\twhile (true) {\n\t\tSleep(1.0);\n\t}\n}\n");
         g_trace->Clear();
         Send("InitScript", "forever");
         g_seen.limitTraced = g_trace->Contains("cutscene forever stopped after 600 seconds");
         g_seen.limitStopped = !P()->IsScriptRunning();
         // Paused, a waiting cutscene holds its wait however long the scheduler runs.
         WriteCutscenes(
             good + "\nfunction waits()\n{\n\tSleep(5.0);\n}\n" +
             "\nfunction held()\n{\n\tBeginCutscene();\n\tWalkTo(\"keeper\", \"keeper_a\", 1, 1);\n"
             "\tSleep(30.0);\n\tEndCutscene();\n}\n");
         Send("ScriptPlay", "waits");
         Send("ScriptPause");
         CSS::GetContext().UpdateThreads(10.0f);
         Send("ScriptPause");
         g_seen.pauseHoldsWait = P()->GetTransportState() == Panel::PLAYING && P()->IsScriptRunning();
         // Stop ends a run in cutscene mode for good: no thread, no action, no mode.
         Send("ScriptPlay", "held");
         cl_ActionMgr& actions = P()->GetSession()->actionMgr;
         const bool inCutscene = actions.cutsceneMode && P()->IsScriptRunning();
         Send("ScriptStop", "held");
         g_seen.stopEndsCutscene = inCutscene && !P()->IsScriptRunning() && !actions.cutsceneMode &&
                                   actions.GetActions().empty() &&
                                   !P()->GetSession()->HasGameProperty("cutscene", 0x7FFFFFFF) &&
                                   P()->GetTransportState() == Panel::STOPPED;
         WriteCutscenes(good);
       }},
      // The scene manager: "house" into the preview, compiled, then the scene editor.
      {Always,
       [](F&) {
         P()->GetSceneManager()->SetListSelection("house");
         ClickButton(P()->GetSceneManager(), "Select");
       }},
      {[](F&) { return P()->GetStage()->scene && P()->GetStage()->scene->label == "house"; },
       [](F& f) {
         g_seen.houseShown = Editor(f)->GetScene() == P()->GetStage()->scene;
         ClickButton(P()->GetSceneManager(), "Compile");
       }},
      {Always,
       [](F& f) {
         // The data folder's "data" is the "Data" that the engine's resolver finds.
         g_seen.compiled = fs::exists(g_work / "Data/house.dat") || fs::exists(g_work / "data/house.dat");
         cl_Scene probe;
         g_seen.compiledLoads = probe.OpenCompiled("house");
         Editor(f)->OpenMainPanel("Scene Manager");
       }},
      {Always, [](F&) { ClickButton(P()->GetSceneManager(), "StartSceneEditor"); }},
      {Always,
       [](F& f) {
         const bool hidden = P()->HasFlag(base::cl_Window::HIDDEN);
         g_seen.handedOver = hidden && Top("Scene Manager") == nullptr && Top("Scene Editor") != nullptr;
         g_seen.shownAgain =
             Editor(f)->OpenMainPanel("Cutscene Editor") == P() && !P()->HasFlag(base::cl_Window::HIDDEN);
       }},
      {Always, [](F&) { demotest::PushKey(SDL_SCANCODE_ESCAPE); }},
      {Always,
       [](F& f) {
         g_seen.escaped = P() == nullptr;
         // Open again and leave the editor with the panel open.
         Editor(f)->OpenMainPanel("Cutscene Editor");
         Send("ScriptPlay", "harbour");
         Editor(f)->RequestExit();
       }},
      {[](F& f) { return dynamic_cast<cl_Session*>(f.GetTopState()) != nullptr; },
       [](F& f) {
         auto* game = dynamic_cast<cl_Session*>(f.GetTopState());
         g_seen.gameStageCurrent =
             cl_Session::GetCurrent() == game && game->stage && GetCurrentStage() == game->stage;
         g_keeperAt = KeeperOf(game->stage);
         g_watchFrom = game->gameTime;
       }},
      // The game goes on: within a round (a sleep, a walk to where she stands, a turn and
      // another sleep) the patrol walks the keeper off again.
      {[](F& f) {
         auto* game = dynamic_cast<cl_Session*>(f.GetTopState());
         g_seen.patrolWalksAgain = game && Distance(KeeperOf(game->stage), g_keeperAt) > 5.0f;
         return !game || g_seen.patrolWalksAgain || game->gameTime - g_watchFrom > 10.0f;
       },
       [](F&) {}},
  };
  for (int i = 0; i < 5; ++i) steps.push_back({Always, [](F&) {}});
  steps.push_back({Always, [](F&) { base::cl_System::Get()->SetQuit(true); }});
  return steps;
}

TEST(CutsceneEditorSession, PlaysHarbourInThePreviewAndSwitchesCompilesAndLeavesCleanly) {
  demotest::DemoCopy demo;
  g_work = demo.work();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  EXPECT_EQ(
      editordrive::RunEditorDemo(demo, kWidth, kHeight, &editordrive::MakeSteppedFrame<CutsceneFrame, Steps>,
                                 editordrive::RunClock::WAITING),
      app::EXIT_NORMAL);
  g_trace = nullptr;
  ASSERT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << trace.All();
  EXPECT_EQ(g_seen.missed, "");
  EXPECT_TRUE(g_seen.ownSession);
  EXPECT_TRUE(g_seen.sceneShared);
  EXPECT_TRUE(g_seen.gameKeepsStage);
  EXPECT_TRUE(g_seen.cast);
  EXPECT_TRUE(g_seen.castAtLocators);
  EXPECT_TRUE(g_seen.patrolFree) << "a patrol parked on a walk of the game would not show a hold";
  EXPECT_GT(g_seen.keeperWatched, 6.0f);
  EXPECT_LT(g_seen.keeperDrift, 1.0f);
  EXPECT_EQ(g_seen.pauseWhileStopped, Panel::STOPPED);
  EXPECT_TRUE(g_seen.playing);
  EXPECT_GT(g_seen.runLength, 2.0f);
  EXPECT_TRUE(g_seen.pausedHeld);
  EXPECT_TRUE(g_seen.resumedSameRun);
  ASSERT_GT(g_seen.progress.size(), 5u);
  EXPECT_LT(g_seen.progress.front(), 0.2f);
  EXPECT_GT(g_seen.progress.back(), 0.8f);
  EXPECT_LE(g_seen.progress.back(), 1.0f);
  for (size_t i = 1; i < g_seen.progress.size(); ++i) EXPECT_GE(g_seen.progress[i], g_seen.progress[i - 1]);
  EXPECT_TRUE(g_seen.endedStopped);
  EXPECT_GE(g_seen.skipError, 0.0f);
  EXPECT_LE(g_seen.skipError, std::max(g_seen.skipStep, Panel::kMinStep) + 1e-3f);
  EXPECT_TRUE(g_seen.forwardStopped);
  EXPECT_EQ(g_seen.forwardProgress, 1.0f);
  EXPECT_TRUE(g_seen.keeperAtB);
  EXPECT_GT(g_seen.previewLit, 0.5);
  EXPECT_EQ(g_seen.badScripts, "");
  EXPECT_TRUE(g_seen.moduleKept);
  EXPECT_TRUE(g_seen.limitTraced);
  EXPECT_TRUE(g_seen.limitStopped);
  EXPECT_TRUE(g_seen.pauseHoldsWait);
  EXPECT_TRUE(g_seen.stopEndsCutscene);
  EXPECT_TRUE(g_seen.houseShown);
  EXPECT_TRUE(g_seen.compiled);
  EXPECT_TRUE(g_seen.compiledLoads);
  EXPECT_TRUE(g_seen.handedOver);
  EXPECT_TRUE(g_seen.shownAgain);
  EXPECT_TRUE(g_seen.escaped);
  EXPECT_TRUE(g_seen.gameStageCurrent);
  EXPECT_TRUE(g_seen.patrolWalksAgain);
}

}  // namespace

}  // namespace cutscene_editor_session_test
