// Savegames: the three files and what comes back from them, the write that a failure
// at any point cannot spoil, and the savegames that are refused before the running
// game is touched.
#include <sys/wait.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/tests/run_unprivileged.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/savegame.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"

namespace savegame_test {

namespace {

namespace fs = std::filesystem;
using sessiontest::SessionTest;

const char kInitial[] =
    "<GameState><Missions CurrentScene=\"demo\" GameTime=\"~f_0\" CurrentSceneFile=\"demo\"/><Values "
    "chapter=\"~i_1\"/></GameState>";
const char kTokens[] = "<Tokens><brass_key weight=\"2\"/></Tokens>";
const char kObjects[] =
    "<SceneObjects><CharList><hero/></CharList><HotSpotList><demo><crate/></demo></HotSpotList>"
    "</SceneObjects>";

std::string Bytes(const std::string& path) {
  std::string bytes;
  return sys::ReadWholeFile(path, bytes) ? bytes : "(missing)";
}

std::string Print(const TiXmlNode& node) {
  TiXmlPrinter printer;
  node.Accept(&printer);
  return printer.Str();
}

// The document without its "savegame" record, which holds the time of saving.
std::string WithoutRecord(const std::string& xml) {
  TiXmlDocument document;
  document.Parse(xml.c_str());
  if (TiXmlElement* root = document.RootElement())
    if (TiXmlElement* record = root->FirstChildElement("savegame")) root->RemoveChild(record);
  return Print(document);
}

class SavegameTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(dir.path() / "user");
    WriteContent(kInitial, kTokens, kObjects);
    session->LoadInitialGameState();
    stagetest::WriteScene("demo", "");
    stagetest::WriteScript("demo", "function OnAlphaHack() { Debugout(\"alpha hack\"); }\n");
    // The session owns its stage: a load changes the scene onto a new one.
    NewStage("demo");
    session->stage = stage.release();
    cl_Character* hero = Stage().AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    hero->locator.position = Vector3(120.0f, 0.0f, -40.0f);
    cl_GameFrame::Config config;
    config.startup = false;
    frame = new cl_GameFrame(config);
  }
  void TearDown() override {
    sys::ClearAtomicFaults();
    if (fs::exists(Folder())) fs::permissions(Folder(), fs::perms::owner_all, fs::perm_options::add);
    // The tasks of a load that a test leaves waiting point at the session.
    frame.Reset();
    if (session) session->DeleteStage();
    SessionTest::TearDown();
  }

  cl_Stage& Stage() { return *session->stage; }
  std::string Folder() const { return (dir.path() / "user" / "Savegames").string(); }
  std::string File(const std::string& name) const { return Folder() + "/" + name; }
  void RunTasks() {
    while (frame->HasLoadingTasks()) frame->GetScheduler().Run(1.0f, 0.0f);
  }
  // The names in the savegame folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ahead::tRefPtr<cl_GameFrame> frame;
};

TEST_F(SavegameTest, QuicksaveWritesThreeFilesAndQuickloadBringsTheGameBack) {
  TiXmlDocument& state = session->GetGameState();
  base::XmlSetPathString(state, "Values/chart", "~s_sea chart");
  base::XmlSetPathFloat(state, "Missions/GameTime", 12.5f);
  session->gameTime = 12.5f;
  session->SetGameProperty("cutscene", 1, true);
  session->needsSave = true;

  ASSERT_EQ(session->Quicksave(), cl_Session::SAVE_WRITTEN);
  EXPECT_FALSE(session->needsSave);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"quicksave.bmp", "quicksave.info", "quicksave.xml"}));
  EXPECT_EQ(Bytes(File("quicksave.bmp")).size(), 54u + 960u * 180u);
  const std::string info = Bytes(File("quicksave.info"));
  EXPECT_EQ(info.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>", 0), 0u) << info;
  const size_t name = info.find("name=\"Quicksave\""), time = info.find("game_time=\"12.5\""),
               year = info.find(" year="), scene = info.find("scene=\"demo\""),
               region = info.find("region=\"\""), version = info.find("version=\"20111202\"");
  EXPECT_TRUE(name < time && time < year && year < scene && scene < region && region < version &&
              version != std::string::npos)
      << info;
  const std::string saved = Bytes(File("quicksave.xml"));
  EXPECT_NE(saved.find("<hero actor=\"walker\""), std::string::npos) << saved;
  EXPECT_NE(saved.find("<game_props cutscene=\"1\" />"), std::string::npos) << saved;
  EXPECT_TRUE(session->CanQuickload());

  // Everything changes; the load brings it back.
  Stage().FindCharacter("hero")->locator.position = Vector3(-300.0f, 0.0f, 10.0f);
  base::XmlSetPathString(state, "Values/chart", "~s_lost");
  session->SetGameProperty("cutscene", 1, false);
  session->gameTime = 99.0f;
  session->needsSave = true;
  ASSERT_TRUE(session->Quickload());
  EXPECT_TRUE(GetSessionGlobals().loadedFromSavegame);
  EXPECT_TRUE(frame->HasLoadingTasks());
  // While the load waits, neither a save nor another load is taken.
  EXPECT_EQ(session->Save("other", "Other"), cl_Session::SAVE_REFUSED);
  EXPECT_FALSE(session->LoadSavegame("quicksave"));
  RunTasks();
  const cl_Character* hero = Stage().FindCharacter("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_NEAR(hero->locator.position.x, 120.0f, 1e-3f);
  EXPECT_NEAR(hero->locator.position.z, -40.0f, 1e-3f);
  EXPECT_STREQ(base::XmlGetPathString(session->GetGameState(), "Values/chart"), "sea chart");
  // Restored properties hold flag 2, whatever they held.
  EXPECT_EQ(session->gameProperties["cutscene"], 2u);
  EXPECT_FLOAT_EQ(session->gameTime, 12.5f);
  EXPECT_FALSE(session->needsSave);
  EXPECT_FALSE(session->IsChangeQueued());
  EXPECT_EQ(session->GetGameState().RootElement()->FirstChildElement("stage"), nullptr);
  bool alpha = false;
  for (const std::string& line : stagetest::Said())
    alpha = alpha || line.find("alpha hack") != std::string::npos;
  EXPECT_TRUE(alpha);

  // Saving the loaded game again, once the scene script has ended, gives the same
  // document apart from the record.
  session->actionMgr.Update(0.1f);
  session->actionMgr.Update(0.1f);
  ASSERT_EQ(session->Save("again", "Again"), cl_Session::SAVE_WRITTEN);
  EXPECT_EQ(WithoutRecord(Bytes(File("again.xml"))), WithoutRecord(saved));
}

TEST_F(SavegameTest, NumberedSlotsReadOnlyFilesAndAnEmptyPreview) {
  fs::create_directories(Folder());
  testutil::WriteText(File("0000sav.xml"), "taken");
  testutil::WriteText(File("0001sav.xml"), "taken");
  // A name of one character is no name.
  EXPECT_EQ(session->Save("x", "First"), cl_Session::SAVE_WRITTEN);
  EXPECT_EQ(session->Save(nullptr, "Second"), cl_Session::SAVE_WRITTEN);
  EXPECT_TRUE(fs::exists(File("0002sav.xml")));
  EXPECT_TRUE(fs::exists(File("0003sav.xml")));
  EXPECT_EQ(session->nextSlot, 3u);

  // Without a preview the picture is black, 320 x 180.
  const std::string bmp = Bytes(File("0002sav.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 960u * 180u);
  EXPECT_EQ(bmp[18], char(64));
  EXPECT_EQ(bmp[22], char(180));
  EXPECT_EQ(bmp.find_first_not_of('\0', 54), std::string::npos);

  // A read-only savegame is written over; the mode is not otherwise changed.
  ASSERT_TRUE(sys::SetReadOnly(File("0002sav.xml"), true));
  EXPECT_EQ(session->Save("0002sav", "Over"), cl_Session::SAVE_WRITTEN);
  EXPECT_NE(Bytes(File("0002sav.xml")).find("name=\"Over\""), std::string::npos);

  // CanQuickload looks and changes nothing.
  EXPECT_FALSE(session->CanQuickload());
  EXPECT_FALSE(fs::exists(File("quicksave.xml")));
}

TEST_F(SavegameTest, SavesThatAreRefused) {
  testutil::TraceCapture trace;
  for (const std::string& name : std::vector<std::string>{"../config", "a/b", "a b", std::string(65, 'a')}) {
    session->needsSave = true;
    EXPECT_EQ(session->Save(name.c_str(), "Bad"), cl_Session::SAVE_REFUSED) << name;
    EXPECT_TRUE(session->needsSave);
  }
  EXPECT_TRUE(trace.Contains("a savegame name is letters, digits")) << trace.All();
  EXPECT_EQ(session->Save(std::string(64, 'a').c_str(), "Longest"), cl_Session::SAVE_WRITTEN);

  // A character whose label no element can have refuses the save: the game stays unsaved
  // rather than lose the character.
  auto* odd = new cl_Character;
  odd->label = "two words";
  Stage().characters.push_back(odd);
  const std::string before = Print(session->GetGameState());
  EXPECT_EQ(session->Save("odd", "Odd"), cl_Session::SAVE_REFUSED);
  EXPECT_TRUE(trace.Contains("character 'two words' has a label that cannot name an XML element"))
      << trace.All();
  EXPECT_EQ(Print(session->GetGameState()), before);
  EXPECT_FALSE(fs::exists(File("odd.xml")));
}

// ---- failures while writing --------------------------------------------------------------

struct WriteFault {
  const char* name;
  sys::AtomicStep step;
  int nth;           // 1 the ".bmp", 2 the ".info", 3 the ".xml"
  double keep;       // of a failing write, the share of its bytes that reach the file
  const char* file;  // named by the trace
  const char* reason;
};

class SavegameWriteFault : public SavegameTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(SavegameWriteFault, LeavesTheOldSavegameAsItWas) {
  const WriteFault& c = GetParam();
  session->SetGameProperty("old", 1, true);
  ASSERT_EQ(session->Save("slot", "Old"), cl_Session::SAVE_WRITTEN);
  const std::vector<std::string> listing = Listing();
  const std::string oldBmp = Bytes(File("slot.bmp")), oldInfo = Bytes(File("slot.info")),
                    oldXml = Bytes(File("slot.xml"));
  const size_t sizes[] = {oldBmp.size(), oldInfo.size() + 1, oldXml.size() + 10};
  session->SetGameProperty("old", 1, false);
  session->SetGameProperty("new", 1, true);
  session->gameTime = 50.0f;
  session->needsSave = true;

  testutil::TraceCapture trace;
  sys::InjectAtomicFault(c.step, c.nth, size_t(c.keep * double(sizes[c.nth - 1])));
  EXPECT_EQ(session->Save("slot", "New"), cl_Session::SAVE_FAILED);
  EXPECT_TRUE(trace.Contains(std::string("slot") + c.file) && trace.Contains(c.reason)) << trace.All();
  EXPECT_TRUE(session->needsSave);
  EXPECT_EQ(Listing(), listing);  // no temporary left
  EXPECT_EQ(Bytes(File("slot.bmp")), oldBmp);
  EXPECT_EQ(Bytes(File("slot.info")), oldInfo);
  EXPECT_EQ(Bytes(File("slot.xml")), oldXml);
  EXPECT_TRUE(cl_Session::CheckSavegame("slot"));
}

INSTANTIATE_TEST_SUITE_P(
    Points, SavegameWriteFault,
    ::testing::Values(WriteFault{"BmpFirstByte", sys::AtomicStep::Write, 1, 0.0, ".bmp", "write"},
                      WriteFault{"BmpMiddle", sys::AtomicStep::Write, 1, 0.5, ".bmp", "write"},
                      WriteFault{"BmpEnd", sys::AtomicStep::Write, 1, 0.999, ".bmp", "write"},
                      WriteFault{"InfoFirstByte", sys::AtomicStep::Write, 2, 0.0, ".info", "write"},
                      WriteFault{"InfoMiddle", sys::AtomicStep::Write, 2, 0.5, ".info", "write"},
                      WriteFault{"InfoEnd", sys::AtomicStep::Write, 2, 0.99, ".info", "write"},
                      WriteFault{"XmlFirstByte", sys::AtomicStep::Write, 3, 0.0, ".xml", "write"},
                      WriteFault{"XmlMiddle", sys::AtomicStep::Write, 3, 0.5, ".xml", "write"},
                      WriteFault{"XmlEnd", sys::AtomicStep::Write, 3, 0.99, ".xml", "write"},
                      WriteFault{"BmpSync", sys::AtomicStep::Sync, 1, 0.0, ".bmp", "sync"},
                      WriteFault{"InfoSync", sys::AtomicStep::Sync, 2, 0.0, ".info", "sync"},
                      WriteFault{"XmlSync", sys::AtomicStep::Sync, 3, 0.0, ".xml", "sync"},
                      WriteFault{"BmpRename", sys::AtomicStep::Rename, 1, 0.0, ".bmp", "rename"},
                      WriteFault{"InfoRename", sys::AtomicStep::Rename, 2, 0.0, ".info", "rename"},
                      WriteFault{"XmlRename", sys::AtomicStep::Rename, 3, 0.0, ".xml", "rename"}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

// A process that ends at any point of the write (a crash, a power cut) leaves a
// savegame that loads as the old one: the ".xml" is renamed last.
TEST_F(SavegameTest, AProcessEndedAtAnyPointLosesNothing) {
  ASSERT_EQ(session->Save("slot", "Old"), cl_Session::SAVE_WRITTEN);
  const std::string oldXml = Bytes(File("slot.xml"));
  session->gameTime = 80.0f;
  session->SetGameProperty("new", 1, true);
  struct Point {
    sys::AtomicStep step;
    int nth;
  };
  for (const Point point :
       {Point{sys::AtomicStep::Write, 1}, Point{sys::AtomicStep::Write, 2}, Point{sys::AtomicStep::Write, 3},
        Point{sys::AtomicStep::Sync, 1}, Point{sys::AtomicStep::Sync, 3}, Point{sys::AtomicStep::Rename, 1},
        Point{sys::AtomicStep::Rename, 2}, Point{sys::AtomicStep::Rename, 3}}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sys::SetAtomicFaultExit(86);
      sys::InjectAtomicFault(point.step, point.nth, 100);
      session->Save("slot", "New");
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 86) << int(point.step) << " " << point.nth;
    EXPECT_EQ(Bytes(File("slot.xml")), oldXml) << int(point.step) << " " << point.nth;
    EXPECT_TRUE(cl_Session::CheckSavegame("slot"));
  }
  // The next save clears the temporaries that the ended ones left.
  EXPECT_GT(Listing().size(), 3u);
  ASSERT_EQ(session->Save("slot", "New"), cl_Session::SAVE_WRITTEN);
  EXPECT_NE(Bytes(File("slot.xml")).find("name=\"New\""), std::string::npos);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"slot.bmp", "slot.info", "slot.xml"}));
}

TEST_F(SavegameTest, AFolderThatCannotBeWrittenFailsTheSave) {
  testutil::TraceCapture trace;
  // The user folder lies under a plain file: the savegame folder cannot be made.
  testutil::WriteText((dir.path() / "file").string(), "x");
  base::cl_System::SetUserFolder((dir.path() / "file" / "user").c_str());
  session->needsSave = true;
  EXPECT_EQ(session->Quicksave(), cl_Session::SAVE_FAILED);
  EXPECT_TRUE(trace.Contains("cannot be made")) << trace.All();
  EXPECT_TRUE(session->needsSave);
  base::cl_System::SetUserFolder((dir.path() / "user").c_str());

  ASSERT_EQ(session->Quicksave(), cl_Session::SAVE_WRITTEN);
  const std::string old = Bytes(File("quicksave.xml"));
  // The superuser writes into read-only folders: the refused save runs as an ordinary
  // user, who may enter the folders but not write into "Savegames".
  const auto enter = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir.path(), enter);
  fs::permissions(dir.path() / "user", enter);
  fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                fs::perms::others_exec);
  // The child answers through its exit status: bit 0 the result, bit 1 the trace, bit 2
  // the flag that the game still needs saving.
  const int status = testutil::RunUnprivileged([&] {
    testutil::TraceCapture child;
    session->needsSave = true;
    const bool failed = session->Quicksave() == cl_Session::SAVE_FAILED;
    return (failed ? 0 : 1) | (child.Contains("quicksave.bmp not written (open)") ? 0 : 2) |
           (session->needsSave ? 0 : 4);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Bytes(File("quicksave.xml")), old);
}

// ---- refused savegames -------------------------------------------------------------------

struct Refusal {
  const char* name;
  const char* slot;
  const char* content;  // null: no file
  const char* reason;
};

const char kGood[] =
    "<GameState><Missions CurrentScene=\"demo\"/><savegame name=\"x\" version=\"20111202\"/></GameState>";

class SavegameRefusal : public SavegameTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SavegameRefusal, LeavesTheRunningGameAlone) {
  const Refusal& c = GetParam();
  fs::create_directories(Folder());
  if (c.content) testutil::WriteText(File(std::string(c.slot) + ".xml"), c.content);
  session->SetGameProperty("running", 1, true);
  session->needsSave = true;
  const std::string before = Print(session->GetGameState());

  testutil::TraceCapture trace;
  EXPECT_FALSE(cl_Session::CheckSavegame(c.slot));
  EXPECT_FALSE(session->LoadSavegame(c.slot));
  EXPECT_TRUE(trace.Contains("cannot be loaded") && trace.Contains(c.reason)) << trace.All();
  if (c.content) {
    EXPECT_TRUE(trace.Contains(File(std::string(c.slot) + ".xml"))) << trace.All();
  }
  EXPECT_EQ(Print(session->GetGameState()), before);
  EXPECT_FALSE(frame->HasLoadingTasks());
  EXPECT_FALSE(GetSessionGlobals().loadedFromSavegame);
  EXPECT_FALSE(session->IsChangeQueued());
  EXPECT_TRUE(session->needsSave);
  EXPECT_EQ(session->gameProperties.size(), 1u);
  EXPECT_EQ(Stage().characters.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SavegameRefusal,
    ::testing::Values(
        Refusal{"Missing", "gone", nullptr, "cannot be read"}, Refusal{"Empty", "empty", "", "is empty"},
        Refusal{"Truncated", "cut", "<GameState><Missions CurrentScene=\"demo\"/><savegame name=\"x\" vers",
                "does not parse"},
        Refusal{"NotXml", "junk", "\x89PNG not a savegame", "does not parse"},
        // (a UTF-8 lead byte at the very end: the parser must stop at the text's end)
        Refusal{"EndsInALeadByte", "lead", "<GameState><Missions>the text ends in \xE9", "does not parse"},
        Refusal{"NoRecord", "norecord", "<GameState><Missions CurrentScene=\"demo\"/></GameState>",
                "no \"savegame\" record"},
        Refusal{"OtherVersion", "old",
                "<GameState><Missions CurrentScene=\"demo\"/><savegame version=\"20090101\"/></GameState>",
                "another version"},
        Refusal{"NoScene", "noscene", "<GameState><savegame version=\"20111202\"/></GameState>",
                "no \"Missions/CurrentScene\""},
        Refusal{"SceneWithSeparator", "sep",
                "<GameState><Missions CurrentScene=\"../demo\"/><savegame version=\"20111202\"/></GameState>",
                "no plain scene name"},
        Refusal{"SceneFileWithSeparator", "sepfile",
                "<GameState><Missions CurrentScene=\"demo\" CurrentSceneFile=\"a/b\"/>"
                "<savegame version=\"20111202\"/></GameState>",
                "no plain scene name"},
        Refusal{"UnknownScene", "nowhere",
                "<GameState><Missions CurrentScene=\"nowhere\"/><savegame version=\"20111202\"/></GameState>",
                "no scene of the game is called nowhere"},
        Refusal{"ParentSlot", "../config", nullptr, "a savegame name is"},
        Refusal{"SlotWithSeparator", "a/b", nullptr, "a savegame name is"},
        Refusal{"LongSlot", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", nullptr,
                "a savegame name is"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// The savegame flag is the program's and outlives a game that was loaded and left
// before any scene change: a game begun after it is no loaded game, whichever way it
// begins, while one begun from a good savegame is.
TEST_F(SavegameTest, AGameBegunAfterALoadedOneIsNoSavegame) {
  ASSERT_EQ(session->Quicksave(), cl_Session::SAVE_WRITTEN);
  struct Beginning {
    const char* name;
    bool (*begin)(cl_Session& game);
    bool begun;   // what the beginning answers
    bool loaded;  // the savegame flag afterwards
  };
  const Beginning beginnings[] = {
      {"Startup", [](cl_Session& game) { return game.Startup(); }, true, false},
      {"Jump", [](cl_Session& game) { return game.Jump("demo"); }, true, false},
      {"RefusedSavegame", [](cl_Session& game) { return game.BeginFromSavegame("gone"); }, false, false},
      {"GoodSavegame", [](cl_Session& game) { return game.BeginFromSavegame("quicksave"); }, true, true},
  };
  for (const Beginning& b : beginnings) {
    SCOPED_TRACE(b.name);
    GetSessionGlobals().loadedFromSavegame = true;  // left by the game before
    ahead::tRefPtr<cl_Session> game(new cl_Session());
    game->Activate();
    EXPECT_EQ(b.begin(*game), b.begun);
    RunTasks();
    EXPECT_EQ(GetSessionGlobals().loadedFromSavegame, b.loaded);
    if (b.loaded) EXPECT_TRUE(game->GetScene() && game->GetScene()->label == "demo");
    game->Shutdown();
    cl_Session::SetCurrent(session.Get());
  }
}

TEST_F(SavegameTest, TheCheckAcceptsAGoodSavegameOnItsOwn) {
  fs::create_directories(Folder());
  testutil::WriteText(File("good.xml"), kGood);
  TiXmlDocument document;
  EXPECT_TRUE(cl_Session::CheckSavegame("good", &document));
  ASSERT_NE(document.RootElement(), nullptr);
  // A hostile game time is traced and the game time starts at zero.
  testutil::WriteText(File("nan.xml"),
                      "<GameState><Missions CurrentScene=\"demo\" GameTime=\"~f_nan\"/>"
                      "<savegame version=\"20111202\"/><game_props ok=\"1\"/></GameState>");
  testutil::TraceCapture trace;
  session->gameTime = 7.0f;
  ASSERT_TRUE(session->LoadSavegame("nan"));
  RunTasks();
  EXPECT_EQ(session->gameTime, 0.0f);
  EXPECT_TRUE(trace.Contains("game time '~f_nan' is not a number") ||
              trace.Contains("game time 'nan' is not a number"))
      << trace.All();
  EXPECT_EQ(session->gameProperties["ok"], 2u);
}

}  // namespace

}  // namespace savegame_test
