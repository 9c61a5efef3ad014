// The diary in the running demo, in-process on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe) in a copy of data/: after the harbour's first cutscene
// (skipped with Esc) J opens the book at the current leaf with the story's pages; the
// "next" arrow turns a leaf; J closes it and opens it again at the same leaf; a
// quicksave, and a quickload (with the book open) after another page was written, show
// the saved pages.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace diary_demo_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct Seen {
  int openedAt = -1;  // the leaf lying right when J first opened the book
  size_t leaves = 0;
  bool turned = false;
  bool closed = false;
  int reopenedRight = -1, reopenedLeft = -1;
  std::string savedDiary;
  std::string changedDiary;
  std::string loadedDiary;
  size_t loadedLeaves = 0;
  int loadedRight = -1;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

bool Said(const char* text) { return g_trace && g_trace->Contains(text); }

cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

using demotest::SceneSettled;

using demotest::RunScript;

void PressJ() {
  platformtest::PushKey(SDL_SCANCODE_J, true);
  platformtest::PushKey(SDL_SCANCODE_J, false);
}

gameapi::DiaryWidget* Book(demotest::SteppedFrame& f) {
  cl_Session* s = Session(f);
  if (!s || !s->gui || !s->gui->GetFrame()) return nullptr;
  std::vector<ahead::GuiWidget*> stack{s->gui->GetFrame()};
  while (!stack.empty()) {
    ahead::GuiWidget* w = stack.back();
    stack.pop_back();
    if (auto* book = dynamic_cast<gameapi::DiaryWidget*>(w)) return book;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) stack.push_back(c);
  }
  return nullptr;
}

int TopLeaf(ahead::GuiWidget* stack) {
  ahead::GuiWidget* last = nullptr;
  for (ahead::GuiWidget* c = stack ? stack->GetFirstChild() : nullptr; c; c = c->GetNext()) last = c;
  auto* leaf = dynamic_cast<gameapi::GuiDiaryPage*>(last);
  return leaf ? leaf->GetLeaf() : -1;
}

size_t Leaves(gameapi::DiaryWidget* book) {
  size_t n = 0;
  for (ahead::GuiWidget* stack : {book->GetRightStack(), book->GetLeftStack(), book->GetTurning()})
    for (ahead::GuiWidget* c = stack->GetFirstChild(); c; c = c->GetNext()) ++n;
  return n;
}

std::string DiaryText() {
  TiXmlPrinter printer;
  if (TiXmlElement* root = gameapi::GuiDiary::Root()) root->Accept(&printer);
  return printer.Str();
}

base::cl_Module* CreateDiaryFrame() {
  auto* frame = new demotest::SteppedFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 5000;
  frame->m_steps = demotest::StartNewGame();
  const std::vector<demotest::SteppedFrame::Step> own = {
      {[](F& f) { return SceneSettled(f, "demo") && Said("the keeper has met the hero"); }, [](F&) { PressJ(); }},
      // Open at the current leaf: the "next" arrow turns one.
      {[](F& f) { return Book(f) != nullptr; },
       [](F& f) {
         gameapi::DiaryWidget* book = Book(f);
         g_seen.openedAt = TopLeaf(book->GetRightStack());
         g_seen.leaves = Leaves(book);
         demotest::ClickLayout(1204 + 28, 340 + 28);
       }},
      {[](F& f) {
         gameapi::DiaryWidget* book = Book(f);
         return book && gameapi::GuiDiary::Get().GetCurrentLeaf() == 1 && !book->GetTurning()->GetFirstChild();
       },
       [](F&) {
         g_seen.turned = true;
         PressJ();
       }},
      {[](F& f) { return Book(f) == nullptr; },
       [](F&) {
         g_seen.closed = true;
         PressJ();
       }},
      {[](F& f) { return Book(f) != nullptr; },
       [](F& f) {
         gameapi::DiaryWidget* book = Book(f);
         g_seen.reopenedRight = TopLeaf(book->GetRightStack());
         g_seen.reopenedLeft = TopLeaf(book->GetLeftStack());
         PressJ();
       }},
      // Saved with the pages so far; another page is written, then the save comes back.
      {[](F& f) { return Book(f) == nullptr; },
       [](F&) {
         g_seen.savedDiary = DiaryText();
         RunScript("Debugout(\"diary saved \", Quicksave()); diary::ChartFound();");
       }},
      // Loaded while the book is open: the new hud comes without it, and J opens one.
      {[](F&) { return Said("diary saved 1"); },
       [](F&) {
         g_seen.changedDiary = DiaryText();
         PressJ();
       }},
      {[](F& f) { return Book(f) != nullptr; }, [](F&) { RunScript("Debugout(\"diary load \", Quickload());"); }},
      {[](F& f) {
         return Said("diary load 1") && SceneSettled(f, "demo") && !Session(f)->loadQueued && Book(f) == nullptr;
       },
       [](F&) { PressJ(); }},
      {[](F& f) { return Book(f) != nullptr; },
       [](F& f) {
         gameapi::DiaryWidget* book = Book(f);
         g_seen.loadedDiary = DiaryText();
         g_seen.loadedLeaves = Leaves(book);
         g_seen.loadedRight = TopLeaf(book->GetRightStack());
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  frame->m_steps.insert(frame->m_steps.end(), own.begin(), own.end());
  return frame;
}

// Runs the demo in a fresh copy with the developer options given, driven by the frame
// `create` makes; what it traced. Fails the test when the run stalled, a script broke or
// a picture outlived the device.
std::string RunDemo(const std::string& devOptions, base::cl_Module* (*create)()) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  std::ofstream(demo.user() / "dev_config.xml") << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\" " << devOptions
                                                << "/>";
  fs::current_path(demo.work());
  const GameFrameHooks saved = GetGameFrameHooks();
  app::InstallSessionHooks();
  g_seen = Seen();
  gameapi::GuiDiary::Get().SetCurrentLeaf(0);
  testutil::TraceCapture trace;
  g_trace = &trace;
  demotest::StderrCapture errors(demo.root / "stderr.txt");
  const demotest::FrameClock clock(demotest::kWaitingFrameMs);
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(create)), app::EXIT_NORMAL);
  // The book's pictures and the layouts' paper go before the graphics device does.
  const std::string stderrText = errors.Stop();
  EXPECT_EQ(stderrText.find("outlive the device"), std::string::npos) << stderrText;
  g_trace = nullptr;
  SetGameFrameHooks(saved);
  gameapi::GuiDiary::Get().SetCurrentLeaf(0);
  ResetGameOptions();
  const std::string traced = trace.All();
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  return traced;
}

TEST(DiaryDemo, TheHudsBookOpensTurnsReopensAndComesBackWithASavegame) {
  RunDemo("", &CreateDiaryFrame);
  EXPECT_EQ(g_seen.openedAt, 0);
  EXPECT_EQ(g_seen.leaves, 2u) << "the arrival and the keeper";
  EXPECT_TRUE(g_seen.turned);
  EXPECT_TRUE(g_seen.closed);
  EXPECT_EQ(g_seen.reopenedRight, 1);
  EXPECT_EQ(g_seen.reopenedLeft, 0);
  EXPECT_NE(g_seen.savedDiary.find("page_keeper"), std::string::npos) << g_seen.savedDiary;
  EXPECT_NE(g_seen.changedDiary.find("page_chart"), std::string::npos) << g_seen.changedDiary;
  EXPECT_EQ(g_seen.loadedDiary, g_seen.savedDiary);
  EXPECT_EQ(g_seen.loadedLeaves, 2u);
  EXPECT_EQ(g_seen.loadedRight, 1) << "the current leaf outlives the load";
}

base::cl_Module* CreateQuickDiaryFrame() {
  auto* frame = new demotest::SteppedFrame;
  using F = demotest::SteppedFrame;
  frame->m_steps = {
      {[](F& f) {
         cl_Session* s = Session(f);
         return Book(f) != nullptr && s->GetScene() && std::string(s->GetScene()->label.CStr()) == "demo";
       },
       [](F& f) {
         g_seen.leaves = Leaves(Book(f));
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(DiaryDemo, QuickLaunchDiaryOpensTheBookInTheHarbour) {
  RunDemo("Debug_KeysEnabled=\"1\" QuickLaunch=\"Diary\"", &CreateQuickDiaryFrame);
  EXPECT_EQ(g_seen.leaves, 1u) << "the arrival";
}

}  // namespace

}  // namespace diary_demo_test
