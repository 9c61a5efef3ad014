// The savegame browser end to end on the demo, in-process (SDL's offscreen window,
// OpenGL on llvmpipe) in a copy of data/ with a temporary user folder: "Start", F6 in
// the harbour shows "New Savegame    " first with the scene's preview; a typed name
// and "Save" write "0000sav" (.xml, .info, .bmp); back in the main menu "Load" lists
// it first with its date and time, and "Load" brings the harbour back. There F6 lists
// "New Savegame    " and the savegame; deleting the savegame leaves one button, and a
// new savegame is saved from the same browser. "Delete" in the main menu then removes
// its three files.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "backend/sys/date_text.h"
#include "backend/sys/files.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game_api/save_load.h"
#include "gui/gui_module.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "script/run/var_string.h"

namespace save_load_demo_test {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 640, kHeight = 360;
// The browser's buttons in the layout: the preview stands at (620, 130), its actions
// 400 below, 150 wide and 160 apart.
constexpr float kSaveX = 695, kLoadX = 855, kDeleteX = 1015, kActionY = 554;

struct Seen {
  std::string firstName;    // the first entry's name when F6 opened the browser
  double currentLit = 0.0;  // the share of lit pixels in "current.bmp"
  bool threeFiles = false;
  std::string savedName;
  std::string listedSlot, listedDate;
  std::string wantedDate;
  bool loaded = false;
  std::string gameListBefore, gameListAfter;  // the in-game browser's buttons
  std::string newSlot;
  bool deleted = false;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;
fs::path g_user;

cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

using demotest::SceneSettled;

// The widget of that name in the top state's GUI (the session's hud or a menu).
ahead::GuiWidget* Find(demotest::SteppedFrame& f, const char* name) {
  ahead::GuiModule* module = nullptr;
  if (cl_Session* s = Session(f))
    module = s->gui.Get();
  else
    module = dynamic_cast<ahead::GuiModule*>(f.GetTopState());
  if (!module || !module->GetFrame()) return nullptr;
  ahead::tRefPtr<CSS::t_Named> query(new CSS::t_Named);
  query->GetOrCreateMember("name")->SetString(name);
  return module->GetFrame()->FindFirst(query.Get());
}

// A text widget's text (ASCII here).
std::string Text(ahead::GuiWidget* w) {
  const CSS::Var* text = w ? w->Properties().FindMember("text") : nullptr;
  if (!text) return "";
  if (const auto* unicode = text->GetExtension<CSS::VarUnicode>())
    return std::string(unicode->Text().begin(), unicode->Text().end());
  return text->ToText();
}

using demotest::RunScript;

// The labels of the browser's list buttons, in list order, "|" between.
std::string ListedButtons(demotest::SteppedFrame& f) {
  ahead::GuiWidget* list = Find(f, "sl_list");
  std::string out;
  for (ahead::GuiWidget* w = list ? list->GetFirstChild() : nullptr; w; w = w->GetNext()) {
    const CSS::Var* name = w->Properties().FindMember("name");
    if (!name || name->ToText() != "sl_entry") continue;
    out.append(out.empty() ? "" : "|").append(Text(w->GetFirstChild()));
  }
  return out;
}

// The slot of the one savegame in the folder, "" when there is none.
std::string OnlySlot() {
  std::error_code ec;
  std::string slot;
  for (const auto& e : fs::directory_iterator(g_user / "Savegames", ec))
    if (e.path().extension() == ".info") slot = e.path().stem().string();
  return slot;
}

double LitShare(const fs::path& bmp) {
  std::string bytes;
  if (!sys::ReadWholeFile(bmp.string(), bytes) || bytes.size() < 54) return 0.0;
  size_t lit = 0, pixels = (bytes.size() - 54) / 3;
  for (size_t i = 54; i + 2 < bytes.size(); i += 3) lit += (bytes[i] | bytes[i + 1] | bytes[i + 2]) != 0;
  return pixels ? double(lit) / double(pixels) : 0.0;
}

bool Files(const char* slot, bool present) {
  for (const char* ext : {".xml", ".info", ".bmp"})
    if (fs::exists(g_user / "Savegames" / (std::string(slot) + ext)) != present) return false;
  return true;
}

void Key(SDL_Scancode code) {
  platformtest::PushKey(code, true);
  platformtest::PushKey(code, false);
}

// Letters as a keyboard types them: the key, its character, the key's release.
void Type(const std::string& letters) {
  for (char c : letters) {
    const char lower = char(c | 0x20);
    const auto code = SDL_Scancode(SDL_SCANCODE_A + (lower - 'a'));
    platformtest::PushKey(code, true);
    platformtest::PushText(std::string(1, c).c_str());
    platformtest::PushKey(code, false);
  }
}

base::cl_Module* CreateFrame() {
  auto* frame = new demotest::SteppedFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { demotest::Click(kWidth / 2, kHeight / 2); }},
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(640, 368); }},
      {[](F& f) {
         return Session(f) && Session(f)->actionMgr.cutsceneMode && f.GetFade().state == ScreenFade::CLEAR;
       },
       [](F&) { Key(SDL_SCANCODE_ESCAPE); }},
      {[](F& f) { return SceneSettled(f, "demo") && g_trace->Contains("the keeper has met the hero"); },
       [](F&) { Key(SDL_SCANCODE_F6); }},
      // The browser, with the running game's entry on top and selected.
      {[](F& f) { return Find(f, "sl_preview") != nullptr; },
       [](F& f) {
         if (auto* screen = dynamic_cast<GuiSaveLoad*>(Find(f, "saveload"));
             screen && !screen->Entries().empty()) {
           const std::u16string& name = screen->Entries()[0]->displayName;
           g_seen.firstName.assign(name.begin(), name.end());
         }
         g_seen.currentLit = LitShare(g_user / "Savegames/current.bmp");
         // The field holds the focus with its text marked: typing replaces it.
         Type("Harbour");
       }},
      {[](F&) { return true; }, [](F&) { demotest::ClickLayout(kSaveX, kActionY); }},
      {[](F& f) { return Files("0000sav", true) && !Find(f, "saveload"); },
       [](F&) {
         g_seen.threeFiles = true;
         TiXmlDocument info;
         std::string bytes;
         if (sys::ReadWholeFile((g_user / "Savegames/0000sav.info").string(), bytes))
           info.Parse(bytes.c_str());
         const char* name = info.RootElement() ? info.RootElement()->Attribute("name") : nullptr;
         g_seen.savedName = name ? name : "";
         RunScript("GameOver(\"Credits\");");
       }},
      // The main menu's "Load" lists it with its date and time.
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(640, 428); }},
      {[](F& f) { return Find(f, "sl_preview") != nullptr; },
       [](F& f) {
         auto* screen = dynamic_cast<GuiSaveLoad*>(Find(f, "saveload"));
         if (screen && !screen->Entries().empty()) {
           const SavegameEntry& e = *screen->Entries()[0];
           g_seen.listedSlot = e.slotName;
           std::string date, time;
           sys::FormatDateTime({e.year, e.month, e.day, e.hour, e.minute, e.second}, date, time);
           g_seen.wantedDate = date + "  " + time;
         }
         g_seen.listedDate = Text(Find(f, "sl_date"));
         demotest::ClickLayout(kLoadX, kActionY);
       }},
      {[](F& f) { return SceneSettled(f, "demo") && GetSessionGlobals().loadedFromSavegame; },
       [](F&) {
         g_seen.loaded = true;
         Key(SDL_SCANCODE_F6);
       }},
      // In the game: the new entry and the savegame; the savegame's button (the second
      // in the list at (150, 130), 50 apart) selects it and "Delete" removes it.
      {[](F& f) {
         auto* screen = dynamic_cast<GuiSaveLoad*>(Find(f, "saveload"));
         return Find(f, "sl_preview") != nullptr && screen && screen->Entries().size() == 2;
       },
       [](F& f) {
         g_seen.gameListBefore = ListedButtons(f);
         demotest::ClickLayout(370, 202);
       }},
      {[](F& f) {
         auto* screen = dynamic_cast<GuiSaveLoad*>(Find(f, "saveload"));
         return screen && screen->Selected() && screen->Selected()->slotName == "0000sav";
       },
       [](F&) { demotest::ClickLayout(kDeleteX, kActionY); }},
      {[](F&) { return Files("0000sav", false); }, [](F&) {}},
      {[](F&) { return true; },
       [](F& f) {
         g_seen.gameListAfter = ListedButtons(f);
         Type("Quay");
       }},
      {[](F&) { return true; }, [](F&) { demotest::ClickLayout(kSaveX, kActionY); }},
      {[](F& f) { return !OnlySlot().empty() && !Find(f, "saveload"); },
       [](F&) {
         g_seen.newSlot = OnlySlot();
         RunScript("GameOver(\"Credits\");");
       }},
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { demotest::ClickLayout(640, 428); }},
      {[](F& f) { return Find(f, "sl_preview") != nullptr; },
       [](F&) { demotest::ClickLayout(kDeleteX, kActionY); }},
      {[](F&) { return !g_seen.newSlot.empty() && Files(g_seen.newSlot.c_str(), false); },
       [](F&) {
         g_seen.deleted = true;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(SaveLoadDemo, SaveFromTheGameLoadAndDeleteFromTheMenu) {
  demotest::DemoCopy demo;
  demo.WriteConfig(kWidth, kHeight);
  fs::current_path(demo.work());
  g_user = demo.user();
  const GameFrameHooks saved = GetGameFrameHooks();
  app::InstallSessionHooks();
  g_seen = Seen();
  testutil::TraceCapture trace;
  g_trace = &trace;
  const demotest::FrameClock clock(demotest::kWaitingFrameMs);
  EXPECT_EQ(app::RunProgram(demotest::DemoHooks(&CreateFrame)), app::EXIT_NORMAL);
  g_trace = nullptr;
  SetGameFrameHooks(saved);
  const std::string traced = trace.All();

  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  EXPECT_EQ(g_seen.firstName, "New Savegame    ");
  EXPECT_GT(g_seen.currentLit, 0.5) << "the preview shows the scene";
  EXPECT_TRUE(g_seen.threeFiles);
  EXPECT_EQ(g_seen.savedName, "Harbour");
  EXPECT_EQ(g_seen.listedSlot, "0000sav");
  EXPECT_FALSE(g_seen.wantedDate.empty());
  EXPECT_EQ(g_seen.listedDate, g_seen.wantedDate);
  EXPECT_TRUE(g_seen.loaded);
  EXPECT_EQ(g_seen.gameListBefore, "New Savegame    |Harbour");
  EXPECT_EQ(g_seen.gameListAfter, "New Savegame    ") << "one button left, naming the new entry";
  EXPECT_FALSE(g_seen.newSlot.empty()) << "the browser saves again after a delete";
  EXPECT_TRUE(g_seen.deleted);
  ResetGameOptions();
}

}  // namespace

}  // namespace save_load_demo_test
