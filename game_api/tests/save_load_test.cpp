// The savegame browser over a scratch user folder and a recording "hudsaveload": the
// listing's order and flags, fields a savegame lacks, broken ".info" files, select and
// delete with the remembered index, the eight preview arguments, pictures read again
// once their file changed, and "Continue" picking the newest savegame that loads.

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>
#include <vector>

#include "backend/sys/date_text.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/savegame.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_widgets.h"
#include "game_api/save_load.h"
#include "gui/gui_main.h"
#include "gui/gui_texture.h"
#include "platform/tests/draw_fixture.h"
#include "script/run/named.h"

namespace save_load_test {

namespace {

namespace fs = std::filesystem;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// One button per entry, tagged as the contract asks; each call says what it got.
const char kRecorder[] = R"(
widget screen;
widget preview;
function InitRequester(widget w, auto names) {
  screen = w;
  Debugout("InitRequester ", GetSize(names));
  int i;
  for (i = 0; i < GetSize(names); i++) {
    Debugout(names[i]);
    GuiCreate(w, "type", "Button", "name", "entry", "color", -1, "xsize", 10, "ysize", 10, "tag", 100 + i);
  }
}
function OnButton(widget b) {
  Debugout("OnButton ", GuiGetValue(b, "tag"));
  GuiNotify(screen, "note", "select", "id", GuiGetValue(b, "tag") - 100);
}
function widget CreatePreview(widget w, string picture, string date, string time, string region, string slot,
                              auto name, int flags) {
  Debugout("CreatePreview ", picture, "|", date, "|", time, "|", region, "|", slot, "|", name, "|", flags,
           "|", TypeName(slot), "|", TypeName(name));
  preview = GuiCreate(w, "type", "Frame", "name", "preview");
  return preview;
}
function HidePreview() { Debugout("HidePreview"); }
)";

// Wraps the attributes in a lone savegame element with an XML declaration. They go in unescaped,
// so a value must not hold quotes or markup characters.
std::string Info(const std::string& attributes) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><savegame " + attributes + "/>";
}

// Gives a complete ".info" text with the version that raises no version flag and all six date
// fields. Further attributes such as region or name are appended through `more`.
std::string Dated(int year, int month, int day, int hour, int minute, int second,
                  const std::string& more = "") {
  // With a four-digit year and two-digit fields the text is 85 characters long, so it fits;
  // snprintf would cut a longer one instead of writing past the end.
  char text[160];
  std::snprintf(
      text, sizeof text,
      "version=\"20111202\" year=\"%d\" month=\"%d\" day=\"%d\" hour=\"%d\" minute=\"%d\" second=\"%d\" ",
      year, month, day, hour, minute, second);
  return Info(text + more);
}

// The first line that begins with `prefix`, or "".
std::string Line(const Lines& said, const std::string& prefix) {
  // compare looks at the first prefix.size() characters only, and a line shorter than the prefix
  // does not match.
  for (const std::string& line : said)
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  return "";
}

// Tests write savegame files into a scratch folder, open the browser under a plain frame and send
// it the notes a script would send. The recording script prints a line for each call it gets, and
// TakeSaid hands those lines over and empties the list, so a bare TakeSaid() discards what came
// before the step under test.
class SaveLoadTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Must come before anything asks for the savegames, so that listing and deleting work on the
    // scratch folder and not on the player's own files.
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(Folder());
    fs::create_directories("scripts/menu");
    testutil::WriteText("scripts/menu/hudsaveload.cis", kRecorder);
    ahead::GuiMain::Get().Init();
    RegisterGameWidgets();
    // The index is static and outlives the screen, so a selection left by an earlier test would
    // otherwise decide which entry opens here.
    GuiSaveLoad::LastSelectedIndex() = -1;
    TakeSaid();
  }
  void TearDown() override {
    // The widgets are released while the session and script context of the base fixture are still
    // up.
    screen.Reset();
    root.Reset();
    SessionTest::TearDown();
  }

  std::string Folder() const { return (dir.path() / "user" / "Savegames").string(); }
  // A savegame is three files with one base name: the ".info" that gets it listed, the ".xml"
  // state and the ".bmp" picture. The contents of the last two are mere stubs, enough for listing
  // and deleting.
  void Write(const std::string& slot, const std::string& info, bool withFiles = true) {
    testutil::WriteText(Folder() + "/" + slot + ".info", info);
    if (withFiles) {
      testutil::WriteText(Folder() + "/" + slot + ".xml", "<GameState/>");
      testutil::WriteText(Folder() + "/" + slot + ".bmp", "BM");
    }
  }
  // The screen as a layout would make it, without a session unless asked.
  void Open(bool withSession = false) {
    // A current session adds the "New Savegame" entry at index 0 and moves the files down by one.
    // It is taken away only while the screen is being made, and put back below.
    if (!withSession) cl_Session::SetCurrent(nullptr);
    root = ahead::GuiMain::Get().CreateWidget("Frame");
    ahead::tRefPtr<CSS::t_Named> properties(new CSS::t_Named);
    properties->GetOrCreateMember("type")->SetString("SaveLoad");
    screen = ahead::CreateGuiElementFromObject("SaveLoad", properties.Get(), root.Get());
    ASSERT_NE(screen, nullptr);
    if (!withSession) cl_Session::SetCurrent(session.Get());
  }
  // The cast is unchecked; it holds because Open creates `screen` with the type "SaveLoad".
  GuiSaveLoad& Screen() { return static_cast<GuiSaveLoad&>(*screen); }
  // Sends the same message as the recorder's GuiNotify call. The id is the index in the list,
  // starting at 0, not the button's tag, which is 100 higher.
  void Notify(const char* note, int id) {
    ahead::tRefPtr<CSS::t_Named> message(new CSS::t_Named);
    message->GetOrCreateMember("note")->SetString(note);
    message->GetOrCreateMember("id")->SetInt(id);
    ahead::GuiEventData event;
    event.notify = message.Get();
    screen->SendEvent(ahead::GUI_NOTIFY, screen.Get(), event);
  }
  std::vector<std::string> Slots() const {
    std::vector<std::string> out;
    for (const auto& e : static_cast<const GuiSaveLoad&>(*screen).Entries()) out.push_back(e->slotName);
    return out;
  }

  ahead::tRefPtr<ahead::GuiWidget> root, screen;
};

// The expected order is 0003sav from 2012, then 0001sav and 0004sav with equal dates, 0000sav 21
// seconds older, and 0002sav from 2010 last, although its month, day and time are the highest.
// Which of the two equal ones leads is left open; listing twice must give the same answer.
TEST_F(SaveLoadTest, NewestFirstWithSecondsAndYearsDecidingAndEqualDatesInAFixedOrder) {
  Write("0000sav", Dated(2011, 12, 24, 14, 5, 9));
  Write("0001sav", Dated(2011, 12, 24, 14, 5, 30));
  Write("0002sav", Dated(2010, 12, 31, 23, 59, 59));
  Write("0003sav", Dated(2012, 1, 1, 0, 0, 0));
  Write("0004sav", Dated(2011, 12, 24, 14, 5, 30));
  // Without a session the list holds just the five files and no entry for a new savegame.
  cl_Session::SetCurrent(nullptr);
  SavegameList list;
  GuiSaveLoad::ListSavegames(list);
  SavegameList again;
  GuiSaveLoad::ListSavegames(again);
  std::vector<std::string> slots, slotsAgain;
  for (const auto& e : list) slots.push_back(e->slotName);
  for (const auto& e : again) slotsAgain.push_back(e->slotName);
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[0], "0003sav");
  EXPECT_EQ(slots[3], "0000sav") << "seconds decide within a minute";
  EXPECT_EQ(slots[4], "0002sav") << "last year's after all of this year's";
  EXPECT_EQ(slots, slotsAgain) << "equal dates keep one order";
  cl_Session::SetCurrent(session.Get());
  // Equal in all six: the entry made first goes first.
  SavegameEntry a, b;
  EXPECT_TRUE(IsListedBefore(a, b));
  EXPECT_FALSE(IsListedBefore(b, a));
}

// Flags add up: 1 for an entry read from a file, 2 when it may be saved over, which needs a
// session and a slot other than "quicksave" or "auto", and 4 when the version is missing or is the
// older 20111201. A missing region becomes "unknown", a missing or unreadable number 0, and a
// number too large for 32 bits INT32_MAX.
TEST_F(SaveLoadTest, FlagsRegionAndMissingFields) {
  struct Case {
    const char* slot;
    std::string info;
    bool withSession;
    uint32_t flags;
    const char* region;
    int32_t minute, second;
  };
  const Case cases[] = {
      {"0000sav", Dated(2011, 1, 1, 1, 1, 1, "region=\"harbour\""), true, 1 + 2, "harbour", 1, 1},
      {"0000sav", Dated(2011, 1, 1, 1, 1, 1), false, 1, "unknown", 1, 1},
      {"quicksave", Dated(2011, 1, 1, 1, 1, 1), true, 1, "unknown", 1, 1},
      {"auto", Dated(2011, 1, 1, 1, 1, 1), true, 1, "unknown", 1, 1},
      {"0000sav", Info("year=\"2011\" month=\"1\" day=\"1\" hour=\"1\" minute=\"1\""), false, 1 + 4,
       "unknown", 1, 0},
      {"0000sav", Info("version=\"20111201\" year=\"2011\""), false, 1 + 4, "unknown", 0, 0},
      {"0000sav", Info("version=\"20111202\" minute=\"99999999999\" second=\"x\""), false, 1, "unknown",
       INT32_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info);
    SavegameList list;
    // The text is passed in directly and nothing is written to disk; the path serves to give the
    // slot name, its file name without ".info".
    ASSERT_TRUE(GuiSaveLoad::AddInfoFile(list, Folder() + "/" + c.slot + ".info", c.info, c.withSession));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->flags, c.flags);
    EXPECT_EQ(list[0]->region, c.region);
    EXPECT_EQ(list[0]->slotName, c.slot);
    EXPECT_EQ(list[0]->minute, c.minute);
    EXPECT_EQ(list[0]->second, c.second);
  }
  // The new-savegame entry: flags 2, no slot name, the picture as its path.
  SavegameList list;
  // The session is still current and the folder holds no ".info" file, so the new-savegame entry
  // is the only one. Listing also creates its picture, "current.bmp".
  GuiSaveLoad::ListSavegames(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->flags, 2u);
  EXPECT_EQ(list[0]->slotName, "");
  EXPECT_EQ(list[0]->displayName, u"New Savegame    ");
  EXPECT_EQ(list[0]->path, Folder() + "/current.bmp");
  EXPECT_TRUE(fs::exists(Folder() + "/current.bmp"));
}

// The samples cover empty text, text that is not XML, a declaration without a root element and an
// attribute cut off in the middle. Each must return false and leave the list as it was.
TEST_F(SaveLoadTest, BrokenInfoFilesAreSkipped) {
  const char* broken[] = {"", "<", "not xml at all", "<?xml version=\"1.0\"?>", "<savegame year=\"20"};
  for (const char* bytes : broken) {
    SavegameList list;
    EXPECT_FALSE(GuiSaveLoad::AddInfoFile(list, Folder() + "/x.info", bytes, false)) << bytes;
    EXPECT_TRUE(list.empty());
  }
  Write("0000sav", "<savegame year=\"20");
  Write("0001sav", Dated(2011, 1, 1, 1, 1, 1, "name=\"Kai\xC3\xA9\""));
  // A folder whose name ends in ".info" must be passed over like a broken file, without stopping
  // the listing of the good one.
  fs::create_directories(Folder() + "/odd.info");
  cl_Session::SetCurrent(nullptr);
  EXPECT_EQ(ListSavegames(), (std::vector<std::string>{"0001sav"}));
  cl_Session::SetCurrent(session.Get());
}

TEST_F(SaveLoadTest, OpeningSelectsTheRememberedEntryOrTheFirst) {
  Write("0000sav", Dated(2011, 1, 1, 1, 1, 3, "name=\"third\""));
  Write("0001sav", Dated(2011, 1, 1, 1, 1, 2, "name=\"second\""));
  Write("0002sav", Dated(2011, 1, 1, 1, 1, 1, "name=\"first\""));
  struct Case {
    int32_t remembered;
    int32_t selected;
  };
  // With three entries the valid indices are 0 to 2, so both -1 and 3 fall back to the first
  // entry, and that index is then remembered in place of the old one.
  for (const Case& c : {Case{-1, 0}, Case{2, 2}, Case{3, 0}}) {
    GuiSaveLoad::LastSelectedIndex() = c.remembered;
    Open();
    const Lines said = TakeSaid();
    // The slice below takes five lines, so fewer must stop the test here; begin() + 5 would
    // otherwise run past the end.
    ASSERT_GE(said.size(), 5u) << ::testing::PrintToString(said);
    // Opening goes through the script: the browser hands over the names, the recorder makes the
    // buttons tagged from 100, and the chosen one is then pressed, so index 2 shows as "OnButton
    // 102". The names are printed in uni() because they are wide strings.
    EXPECT_EQ(Lines(said.begin(), said.begin() + 5),
              (Lines{"InitRequester 3", "uni(third)", "uni(second)", "uni(first)",
                     "OnButton " + std::to_string(100 + c.selected)}));
    EXPECT_EQ(Screen().Selected(), Screen().Entries()[size_t(c.selected)].get());
    EXPECT_EQ(GuiSaveLoad::LastSelectedIndex(), c.selected);
    ahead::GuiWidget::Close(root.Get());
  }
}

// The steps depend on each other: 0000sav is the newer one at index 0 and is selected on opening,
// so index 1 is 0001sav until it is deleted.
TEST_F(SaveLoadTest, SelectAndDelete) {
  Write("0000sav", Dated(2011, 1, 1, 1, 1, 3));
  Write("0001sav", Dated(2011, 1, 1, 1, 1, 2));
  Open();
  TakeSaid();
  // Out of range, unknown notes and the selected one again do nothing.
  for (int id : {-1, 2}) Notify("select", id);
  Notify("forget", 1);
  Notify("select", 0);
  EXPECT_EQ(TakeSaid(), Lines{});
  Notify("select", 1);
  ASSERT_EQ(TakeSaid().size(), 1u);
  EXPECT_EQ(GuiSaveLoad::LastSelectedIndex(), 1);

  // Deleting the last entry selects the one before it; its three files go.
  Notify("delete", 1);
  EXPECT_FALSE(fs::exists(Folder() + "/0001sav.xml"));
  EXPECT_FALSE(fs::exists(Folder() + "/0001sav.info"));
  EXPECT_FALSE(fs::exists(Folder() + "/0001sav.bmp"));
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0000sav"}));
  EXPECT_EQ(GuiSaveLoad::LastSelectedIndex(), 0);
  // The new selection after a delete is made by pressing its button, so the script hears it just
  // as on opening.
  EXPECT_EQ(Line(TakeSaid(), "OnButton"), "OnButton 100");

  // A state file that cannot go (here a folder in its place) keeps the entry and its
  // other files, with a trace.
  fs::remove(Folder() + "/0000sav.xml");
  // The folder is given a child because a plain remove can delete an empty folder but not a filled
  // one.
  fs::create_directories(Folder() + "/0000sav.xml/inside");
  {
    testutil::TraceCapture trace;
    Notify("delete", 0);
    EXPECT_TRUE(trace.Contains("not deleted")) << trace.All();
  }
  EXPECT_EQ(Slots(), (std::vector<std::string>{"0000sav"}));
  EXPECT_TRUE(fs::exists(Folder() + "/0000sav.info"));
  EXPECT_TRUE(fs::exists(Folder() + "/0000sav.bmp"));
  // The state file is now missing altogether, which does not keep the entry from being deleted
  // below.
  fs::remove_all(Folder() + "/0000sav.xml");
  TakeSaid();

  // Deleting the only entry: no button is left, the preview goes and the script hears it.
  Notify("delete", 0);
  EXPECT_EQ(Slots(), std::vector<std::string>{});
  EXPECT_EQ(Screen().Preview(), nullptr);
  EXPECT_EQ(GuiSaveLoad::LastSelectedIndex(), -1);
  EXPECT_EQ(TakeSaid(), Lines{"HidePreview"});
}

TEST_F(SaveLoadTest, TheNewSavegameEntryDeletesNothing) {
  Write("0000sav", Dated(2000, 1, 1, 1, 1, 1));
  Open(true);
  // The new-savegame entry stands first even though its slot name is empty. The old file comes
  // second and carries flag 2 as well, because a session is running.
  ASSERT_EQ(Slots(), (std::vector<std::string>{"", "0000sav"}));
  EXPECT_EQ(Screen().Entries()[1]->flags, 1u + 2u);
  Notify("delete", 0);
  EXPECT_TRUE(fs::exists(Folder() + "/current.bmp"));
  EXPECT_EQ(Slots(), (std::vector<std::string>{"", "0000sav"}));
}

// The name is stored as UTF-8, where the "ä" takes two bytes, C3 A4, and must reach the script as
// one wide character, printed as E4. The slot stays a narrow string, as the two type names at the
// end of the line show.
TEST_F(SaveLoadTest, ThePreviewGetsItsEightArguments) {
  Write("0000sav", Dated(2011, 12, 24, 14, 5, 9, "region=\"harbour\" name=\"K\xC3\xA4pt'n\""));
  std::string date, time;
  // The expected texts come from the same formatter the system layer offers, so the test does not
  // fix a particular date style.
  sys::FormatDateTime({2011, 12, 24, 14, 5, 9}, date, time);
  struct Case {
    bool withSession;
    int32_t select;
    std::string line;
  };
  const Case cases[] = {
      {false, 0,
       "CreatePreview " + Folder() + "/0000sav.bmp|" + date + "|" + time +
           "|harbour|0000sav|uni(K\xE4pt'n)|1|string|unicode"},
      {true, 1,
       "CreatePreview " + Folder() + "/0000sav.bmp|" + date + "|" + time +
           "|harbour|0000sav|uni(K\xE4pt'n)|3|string|unicode"},
  };
  for (const Case& c : cases) {
    // The remembered index picks the entry that opening selects. With a session the new-savegame
    // entry takes index 0, so the file is at 1 and its flags are 1 + 2 = 3.
    GuiSaveLoad::LastSelectedIndex() = c.select;
    Open(c.withSession);
    EXPECT_EQ(Line(TakeSaid(), "CreatePreview"), c.line);
    ASSERT_NE(Screen().Preview(), nullptr);
    // The frame the script returns from CreatePreview must be the very one the browser keeps as
    // its preview; the name identifies it.
    EXPECT_STREQ(Screen().Preview()->Properties().FindMember("name")->GetCString(), "preview");
    ahead::GuiWidget::Close(root.Get());
  }
  // The new-savegame entry shows "current.bmp" and may be saved.
  GuiSaveLoad::LastSelectedIndex() = 0;
  Open(true);
  const std::string line = Line(TakeSaid(), "CreatePreview");
  EXPECT_EQ(line.find("CreatePreview " + Folder() + "/current.bmp|"), 0u) << line;
  // The two bars side by side are the empty slot name between region and display name, and the 2
  // is the flags value.
  EXPECT_NE(line.find("||uni(New Savegame    )|2|"), std::string::npos) << line;
}

// Pictures need a device.
class SavegamePictureTest : public drawtest::DrawTest {
 protected:
  std::string Folder() const { return (dir.path() / "Savegames").string(); }
  testutil::ScratchDir dir;
};

TEST_F(SavegamePictureTest, OnlyInsideTheSavegameFolderAndReadAgainOnceChanged) {
  ahead::GuiMain& gui = ahead::GuiMain::Get();
  fs::create_directories(Folder());
  // The root must be set before the first GetTexture, since the absolute names below are accepted
  // only under it.
  gui.SetPictureRoot(Folder().c_str());
  // A 1 x 1 24-bit BMP, then one 2 x 1 wide.
  auto bmp = [](int width) {
    // Rows are padded to a multiple of four bytes: width 1 needs 3 bytes and takes 4, width 2
    // needs 6 and takes 8. With the 54 bytes of headers the files are 58 and 62 bytes long.
    const int row = (width * 3 + 3) & ~3, size = 54 + row;
    std::string b(size_t(size), '\0');
    // Writes the lowest n bytes of v, least significant first, as the BMP headers want them.
    // Fields left out stay zero, and so do the pixels.
    auto put = [&](int at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) b[size_t(at + i)] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, uint32_t(size), 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(width), 4), put(22, 1, 4);
    put(26, 1, 2), put(28, 24, 2), put(34, uint32_t(row), 4);
    return b;
  };
  const std::string picture = Folder() + "/current.bmp";
  testutil::WriteText(picture, bmp(1));
  ahead::tRefPtr<ahead::GuiTexture> first = gui.GetTexture(picture.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(gui.GetTexture(picture.c_str()).Get(), first.Get()) << "unchanged: from the cache";
  testutil::WriteText(picture, bmp(2));
  ahead::tRefPtr<ahead::GuiTexture> second = gui.GetTexture(picture.c_str());
  ASSERT_NE(second, nullptr);
  // `first` still holds its texture, so the address cannot have been used again and a different
  // pointer means that the file was really read anew.
  EXPECT_NE(second.Get(), first.Get());
  EXPECT_EQ(second->GetWidth(), 2.0f);
  // Absolute names elsewhere, and ".." out of the root, read nothing.
  testutil::WriteText((dir.path() / "outside.bmp").string(), bmp(1));
  // The last name merely begins with the same characters as the root: "Savegamesx" is a different
  // folder, so comparing plain text prefixes would not be enough.
  for (const std::string& name :
       {(dir.path() / "outside.bmp").string(), Folder() + "/../outside.bmp", Folder() + "x/current.bmp"})
    EXPECT_EQ(gui.GetTexture(name.c_str()).Get(), nullptr) << name;
}

TEST_F(SaveLoadTest, ContinueTakesTheNewestSavegameThatLoads) {
  stagetest::WriteScene("demo", "");
  // The state names the scene "demo", which is written first so that a load can find it.
  const std::string state =
      "<GameState><savegame version=\"20111202\"/><Missions CurrentScene=\"demo\"/></GameState>";
  cl_Session::SetCurrent(nullptr);
  struct Case {
    const char* slot;
    std::string info, state;  // no state: not written
    const char* newest;
  };
  const Case cases[] = {
      {nullptr, "", "", ""},
      {"0000sav", Dated(2011, 1, 1, 1, 1, 1), state, "0000sav"},
      {"0001sav", Dated(2011, 1, 1, 1, 1, 2), state, "0001sav"},
      {"0002sav", Dated(2012, 1, 1, 1, 1, 1), "<GameState><savegame/>", "0001sav"},  // newest, broken
  };
  // The files pile up from case to case. In the last one 0002sav has the newest date, but its
  // state text breaks off before the closing tag, so the answer falls back to 0001sav. With no
  // savegame at all the answer is an empty string.
  for (const Case& c : cases) {
    if (c.slot) {
      testutil::WriteText(Folder() + "/" + c.slot + ".info", c.info);
      testutil::WriteText(Folder() + "/" + c.slot + ".xml", c.state);
    }
    EXPECT_EQ(NewestLoadableSavegame(), c.newest) << (c.slot ? c.slot : "none");
  }
  // Listing goes by the ".info" files alone, so the savegame with the broken state still comes
  // first here.
  EXPECT_EQ(ListSavegames(), (std::vector<std::string>{"0002sav", "0001sav", "0000sav"}));
  cl_Session::SetCurrent(session.Get());
}

}  // namespace

}  // namespace save_load_test
