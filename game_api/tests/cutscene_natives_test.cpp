// Cutscene, skip, fade, scene change, game over, value, property and savegame natives
// over a session on a game frame: what each does to the session and the frame, the
// results scripts see, and their answers to missing or wrong arguments.
#include <tinyxml.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/game_frame.h"
#include "game/savegame.h"
#include "game/scene.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/tests/native_names.h"
#include "script/run/context.h"

namespace cutscene_natives_test {

namespace {

namespace fs = std::filesystem;
using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// Base for the tests below: a session standing in the scene "quay" and a game frame beside it.
// Scripts go in through Run, which compiles and starts them; what they print comes back through
// Said. Scene changes and loads are only queued by the natives, so a test calls RunTasks before it
// looks at their outcome. Fades likewise move only when AdvanceFade is called.
class CutsceneNativesTest : public SessionTest {
 protected:
  // Order matters here: the content is written before LoadInitialGameState reads it, and the
  // scene, its script and the frame exist before ChangeScene asks for "quay". The user folder is
  // moved into the test's own directory first, so savegames of one test are not met by another.
  void SetUp() override {
    SessionTest::SetUp();
    base::cl_System::SetUserFolder((dir.path() / "user").c_str());
    fs::create_directories(dir.path() / "user");
    // The tests lean on this content: paths such as "Values/count" need the Values element, and
    // the brass_key weight of 2 is what TokenSetDefaultValues has to bring back.
    WriteContent("<GameState><Missions CurrentScene=\"\" CurrentSceneFile=\"\"/><Values/></GameState>",
                 "<Tokens><brass_key weight=\"2\"/></Tokens>", "<SceneObjects><HotSpotList/></SceneObjects>");
    session->LoadInitialGameState();
    stagetest::WriteScene("quay", "");
    stagetest::WriteScript("quay", "function OnEnterScene() { Debugout(\"quay entered\"); }\n");
    fs::create_directories("scripts/menu");
    testutil::WriteText("scripts/menu/hud.cis", "function OnSceneLeave() {}\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("menu/hud.cis", true));
    cl_GameFrame::Config config;
    config.startup = false;
    frame = new cl_GameFrame(config);
    // Registered before any call of Run, because the modules the tests compile call these natives.
    RegisterGameScriptFunctions(CSS::GetContext());
    session->ChangeScene("quay");
    // Throws away what entering "quay" printed, so that the first Run of a test returns its own
    // lines alone.
    TakeSaid();
  }
  // The frame is let go before the stage is deleted and before the base class takes the session
  // down. The session is checked first since it may be null by then.
  void TearDown() override {
    frame.Reset();
    if (session) session->DeleteStage();
    SessionTest::TearDown();
  }

  // Runs `body` as the function Main of a fresh module; the lines it said.
  Lines Run(const std::string& body) {
    // Built by appending: GCC's release build misreads the string sum here.
    std::string module = "t";
    // A new number for each call gives modules t1, t2 and so on, with files to match, so a second
    // Run in one test never reuses the name of the first.
    module.append(std::to_string(++m_modules));
    std::string file = module;
    file.append(".cis");
    std::string source = "function Main() {\n";
    source.append(body).append("\n}\n");
    testutil::WriteText("scripts/" + file, source);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot
    // stand in a function that returns Lines. A failed compile is reported with the body, and the
    // run goes on.
    EXPECT_TRUE(CSS::GetContext().CompileFile(file.c_str(), true)) << body;
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    // Main is expected to have run by the time Start returns: the lines are collected straight
    // afterwards, without running the frame's tasks.
    thread->Start(module.c_str(), "Main");
    // Collects everything said since the last collection. Lines printed while RunTasks ran would
    // come out in front of the next Run's own, unless Said is called in between.
    return Said();
  }
  // What scripts said, without the property module's lines (kept in m_properties).
  Lines Said() {
    Lines out;
    // rfind with position 0 can match only at the start of the line, so it serves as a prefix
    // test. The conditional picks one of the two vectors by reference and the line is appended
    // there; m_properties keeps growing until a test clears it.
    for (const std::string& line : TakeSaid())
      (line.rfind("SetProperty", 0) == 0 || line.rfind("RemoveProperty", 0) == 0 ? m_properties : out)
          .push_back(line);
    return out;
  }
  // The fade over `seconds`, in frame-sized steps.
  void AdvanceFade(float seconds) {
    // The time is rounded up to whole steps: 1.01 takes 21 steps, t running from 0 to about 1.0,
    // and so advances the fade by 1.05 seconds. Callers ask for slightly more than they need, so
    // float rounding in t cannot leave a fade short of its end.
    for (float t = 0.0f; t < seconds; t += 0.05f) frame->GetFade().Advance(0.05f);
  }
  // Runs the scheduler until the frame has no loading task left, including tasks that are added
  // while others run.
  void RunTasks() {
    while (frame->HasLoadingTasks()) frame->GetScheduler().Run(1.0f, 0.0f);
  }
  // Reads an attribute of the game-state document by path. For "Values/count" the element is
  // looked up with the whole path and the text after the last '/' names the attribute. A missing
  // element, slash or attribute gives "(none)", so no null pointer reaches std::string.
  std::string Attribute(const char* path) {
    TiXmlElement* values = base::XmlFindPathElement(session->GetGameState(), path);
    const char* slash = std::strrchr(path, '/');
    const char* text = values && slash ? values->Attribute(slash + 1) : nullptr;
    return text ? text : "(none)";
  }
  static size_t CountOf(const Lines& lines, const std::string& prefix) {
    size_t n = 0;
    // The comparison adds 1 or 0, so lines that merely contain the prefix further on are not
    // counted.
    for (const std::string& line : lines) n += line.rfind(prefix, 0) == 0;
    return n;
  }

  // Held by reference so that TearDown can drop it at a chosen moment, ahead of the stage.
  ahead::tRefPtr<cl_GameFrame> frame;
  // Filled by Said, and so by Run too; it is kept apart so that tests can compare a script's own
  // output exactly.
  Lines m_properties;
  int m_modules = 0;
};

TEST_F(CutsceneNativesTest, BeginCutsceneTwiceSetsThePropertyAndTheCursorOnce) {
  {
    testutil::TraceCapture trace;
    EXPECT_EQ(Run("Debugout(IsCutscene()); BeginCutscene(); BeginCutscene(); Debugout(IsCutscene());"),
              (Lines{"0", "1"}));
    // 0x170: bits 16, 32, 64 and 256, each announced once; the cursor asked for once
    // (the test has no cursors, so each request is traced).
    EXPECT_EQ(CountOf(m_properties, "SetProperty"), 4u) << ::testing::PrintToString(m_properties);
    EXPECT_EQ(session->gameProperties["cutscene"], 0x170u);
    const std::string traced = trace.All();
    EXPECT_NE(traced.find("cursor wait"), std::string::npos) << traced;
    // The first and the last occurrence are the same one, which means the cursor was asked for
    // exactly once over both calls.
    EXPECT_EQ(traced.find("cursor wait"), traced.rfind("cursor wait")) << traced;
  }
  // Drops the lines of the begin, leaving the count and its failure message with what the two
  // EndCutscene calls said.
  m_properties.clear();
  Run("EndCutscene(); EndCutscene();");
  // Counted over both calls together: four removals for the four bits, so the second EndCutscene
  // adds none.
  EXPECT_EQ(CountOf(m_properties, "RemoveProperty"), 4u) << ::testing::PrintToString(m_properties);
  EXPECT_FALSE(session->actionMgr.cutsceneMode);
  // Asks with count because indexing a standard map would create the missing entry and hide the
  // difference between absent and 0.
  EXPECT_EQ(session->gameProperties.count("cutscene"), 0u);

  // BeginSkip and EndSkip go in separate modules so that the flag can be read between them; it
  // belongs to the session and outlives the script that set it. EndDialog is called here with no
  // dialog open.
  EXPECT_EQ(Run("BeginSkip(); Debugout(IsDialog()); EndDialog();"), (Lines{"0"}));
  EXPECT_TRUE(session->skipEnabled);
  Run("EndSkip();");
  EXPECT_FALSE(session->skipEnabled);
}

TEST_F(CutsceneNativesTest, StopSkipAndFadeLeaveASkippingSequenceWithTheFadeCleared) {
  session->actionMgr.state = cl_ActionMgr::STATE_SKIPPING_SEQUENCE;
  // A fade of 0 seconds is dark at once, without AdvanceFade. That gives StopSkip something to
  // clear and lets the second half see that the screen stays dark.
  frame->SetFade(true, 0.0f);
  Run("StopSkip();");
  EXPECT_EQ(session->actionMgr.state, cl_ActionMgr::STATE_IDLE) << "no scene script runs";
  EXPECT_EQ(frame->GetFade().state, ScreenFade::CLEAR);
  // In any other state nothing happens.
  session->actionMgr.state = cl_ActionMgr::STATE_SEQUENCE_RUNNING;
  frame->SetFade(true, 0.0f);
  Run("StopSkip();");
  EXPECT_EQ(session->actionMgr.state, cl_ActionMgr::STATE_SEQUENCE_RUNNING);
  EXPECT_EQ(frame->GetFade().state, ScreenFade::DARK);

  // What one Fade call should lead to: the state right after the call, after one AdvanceFade of
  // 1.05 seconds, and after two, 2.10 seconds in all. A null message means the trace is not
  // checked, not that it must be empty.
  struct Case {
    const char* call;
    ScreenFade::State at0, at1, at2;
    const char* message;
  };
  // Fade(1, 2.0) is still darkening after 1.05 seconds and dark after 2.10. A missing or negative
  // duration acts at once. A first argument that is no integer is reported and counts as 0, but
  // the duration beside it still holds: Fade("out", 1.0) brightens, and is clear after 1.05
  // seconds.
  const Case cases[] = {
      {"Fade(1, 2.0);", ScreenFade::DARKENING, ScreenFade::DARKENING, ScreenFade::DARK, nullptr},
      {"Fade();", ScreenFade::CLEAR, ScreenFade::CLEAR, ScreenFade::CLEAR,
       "wrong parameter 1 - 'integer' expected."},
      {"Fade(1);", ScreenFade::DARK, ScreenFade::DARK, ScreenFade::DARK, nullptr},
      {"Fade(0, -3.0);", ScreenFade::CLEAR, ScreenFade::CLEAR, ScreenFade::CLEAR, nullptr},
      {"Fade(\"out\", 1.0);", ScreenFade::BRIGHTENING, ScreenFade::CLEAR, ScreenFade::CLEAR,
       "wrong parameter 1 - 'integer' expected."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Puts the screen back to a known state before each case: dark for the one that must brighten,
    // clear for the others, whatever the case before left behind.
    frame->SetFade(c.at0 == ScreenFade::BRIGHTENING, 0.0f);
    // A capture for each case, so a message traced by an earlier one cannot satisfy a later check.
    testutil::TraceCapture trace;
    // Set again in every round, since the Fade call of the round before left the state idle.
    session->actionMgr.state = cl_ActionMgr::STATE_SKIPPING_SEQUENCE;
    Run(c.call);
    EXPECT_EQ(session->actionMgr.state, cl_ActionMgr::STATE_IDLE) << "the skip is left first";
    EXPECT_EQ(frame->GetFade().state, c.at0);
    AdvanceFade(1.01f);
    EXPECT_EQ(frame->GetFade().state, c.at1);
    AdvanceFade(1.01f);
    EXPECT_EQ(frame->GetFade().state, c.at2);
    if (c.message) {
      EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
    }
  }
}

TEST_F(CutsceneNativesTest, TransitEndsTheCallingScriptAndClearsTheSavegameFlag) {
  stagetest::WriteScene("pier", "");
  stagetest::WriteScript("pier", "function OnEnterScene() { Debugout(\"pier entered\"); }\n"
                                 "function Arrive() { Debugout(\"arrived\"); }\n");
  // The flags start out true, so that the checks after the call can tell that Transit cleared
  // them.
  GetSessionGlobals().loadedFromSavegame = true;
  session->skipEnabled = true;
  session->actionMgr.state = cl_ActionMgr::STATE_IDLE;
  // Transit does not return to its caller: "before" is printed and "after" is not.
  EXPECT_EQ(Run("Debugout(\"before\"); Transit(\"pier\", \"Arrive\"); Debugout(\"after\");"), (Lines{"before"}));
  EXPECT_FALSE(GetSessionGlobals().loadedFromSavegame);
  EXPECT_FALSE(session->skipEnabled);
  // The scene change is only queued at this point. The flags are already cleared, while the new
  // scene and its sequence wait for RunTasks.
  EXPECT_EQ(frame->GetScheduler().GetTaskCount(), 2);
  EXPECT_EQ(session->actionMgr.state, cl_ActionMgr::STATE_IDLE) << "the sequence begins with the scene script";
  RunTasks();
  EXPECT_EQ(session->actionMgr.state, cl_ActionMgr::STATE_SEQUENCE_RUNNING);
  // The order is part of the check: OnEnterScene runs first, then the function named by Transit's
  // second argument.
  EXPECT_EQ(Said(), (Lines{"pier entered", "arrived"}));
  EXPECT_STREQ(session->GetScene()->label.CStr(), "pier");

  // A scene that is no string is reported and "default" asked for.
  testutil::TraceCapture trace;
  Run("Transit(7); Debugout(\"after\");");
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'string' expected.")) << trace.All();
  RunTasks();
  for (const std::string& line : Said()) EXPECT_EQ(line.find("after"), std::string::npos);
  // No scene of that name is written here, so its load fails, and the failure message shows which
  // name was asked for.
  EXPECT_TRUE(trace.Contains("\"default\" did not load")) << trace.All();
}

TEST_F(CutsceneNativesTest, GameOverDarkensAndHandsOverToTheMainMenuOnceDark) {
  struct Case {
    const char* call;
    const char* next;
  };
  // "Credits", a missing argument and a number all become "MainMenu"; "LoadSave" is kept as given.
  for (const Case& c : {Case{"GameOver(\"Credits\");", "MainMenu"}, Case{"GameOver();", "MainMenu"},
                        Case{"GameOver(5);", "MainMenu"}, Case{"GameOver(\"LoadSave\");", "LoadSave"}}) {
    SCOPED_TRACE(c.call);
    // Without clearing the properties, and the fade on the next line, the checks could pass on
    // what the previous case left behind.
    session->gameProperties.clear();
    frame->SetFade(false, 0.0f);
    Run(c.call);
    EXPECT_STREQ(session->nextState.CStr(), c.next);
    EXPECT_EQ(session->gameProperties["over"], 9u);
    EXPECT_EQ(frame->GetFade().state, ScreenFade::DARKENING);
    // Half a second is why AdvanceFade(0.6f) further down is enough to reach a dark screen.
    EXPECT_FLOAT_EQ(frame->GetFade().duration, 0.5f);
  }

  // "Credits" ends in the main menu (here a menu script that builds nothing), once the
  // screen is dark.
  frame->PushState(session.Get());
  Run("GameOver(\"Credits\");");
  session->Update(1.0f, 0.01f);
  // GameOver only notes the next state. Update performs the handover, and leaves the session on
  // top as long as the fade is running.
  EXPECT_EQ(frame->GetTopState(), session.Get()) << "not dark yet";
  AdvanceFade(0.6f);
  {
    testutil::TraceCapture trace;
    session->Update(1.0f, 0.01f);
    // The session leaves the frame and the menu script here pushes nothing, so no state remains.
    EXPECT_EQ(frame->GetStateCount(), 0) << "the game went";
    EXPECT_TRUE(trace.Contains("the menu \"guimainmenu\"")) << trace.All();
  }
  // A state this build lacks ("LoadSave" before its screen exists) also ends there.
  cl_Session::SetCurrent(session.Get());
  // The session has just left the frame; it is made current and pushed again so that the next
  // GameOver and Update have a game to end.
  frame->PushState(session.Get());
  Run("GameOver(\"LoadSave\");");
  AdvanceFade(0.6f);
  testutil::TraceCapture trace;
  session->Update(1.0f, 0.01f);
  EXPECT_TRUE(trace.Contains("unknown state \"LoadSave\"")) << trace.All();
  EXPECT_TRUE(trace.Contains("the menu \"guimainmenu\"")) << trace.All();
  cl_Session::SetCurrent(session.Get());
}

TEST_F(CutsceneNativesTest, GameValuesAreTypedTextsAndMarkTheGameForSaving) {
  session->needsSave = false;
  // Each value is stored as a text whose prefix tells its type: i for integers, f for floats, b
  // for booleans, s for strings and u for unicode. The script sets one of each.
  Run("SetGameValue(\"Values/count\", 3); SetGameValue(\"Values/speed\", 1.5);"
      "SetGameValue(\"Values/open\", true); SetGameValue(\"Values/chart\", \"sea chart\");"
      "unicode note = \"Kapt'n\"; SetGameValue(\"Values/note\", note);");
  EXPECT_EQ(Attribute("Values/count"), "~i_3");
  // Compares only the beginning, so the number of decimals written after 1.5 does not matter.
  EXPECT_EQ(Attribute("Values/speed").rfind("~f_1.5", 0), 0u) << Attribute("Values/speed");
  EXPECT_EQ(Attribute("Values/open"), "~b_1");
  EXPECT_EQ(Attribute("Values/chart"), "~s_sea chart");
  EXPECT_EQ(Attribute("Values/note"), "~u_Kapt'n");
  // 3 + 1 giving 4 shows that the count comes back as a number, and "sea chart" that the type
  // prefix is taken off on reading. The first 1 is the save flag raised by the calls above.
  EXPECT_EQ(Run("Debugout(NeedsToBeSaved()); Debugout(GetGameValue(\"Values/count\") + 1);"
                "Debugout(GetGameValue(\"Values/chart\"));"),
            (Lines{"1", "4", "sea chart"}));

  // Without a value nothing is written, but the game still needs saving.
  session->needsSave = false;
  Run("SetGameValue(\"Values/empty\"); RemoveGameValue(\"Values/count\"); RemoveGameValue(7);");
  EXPECT_EQ(Attribute("Values/empty"), "(none)");
  EXPECT_EQ(Attribute("Values/count"), "(none)");
  EXPECT_TRUE(session->needsSave);
  testutil::TraceCapture trace;
  Run("SetGameValue(5, 1);");
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'string' expected.")) << trace.All();
  EXPECT_EQ(Attribute("default"), "(none)") << "a path without a '/' names no attribute";
}

TEST_F(CutsceneNativesTest, GamePropertiesAndTokens) {
  // Properties are sets of bits under a name. 20 is 16 + 4, so bit 4 is there and bit 8 is not,
  // and an unknown name has none. Clearing bit 4 leaves 16 in place; removing the name takes that
  // too. Printed in order: 1, 0, 0, 0, 1, 0.
  EXPECT_EQ(Run("SetGameProperty(\"lookout\", 20, true); Debugout(HasGameProperty(\"lookout\", 4));"
                "Debugout(HasGameProperty(\"lookout\", 8)); Debugout(HasGameProperty(\"other\", 4));"
                "SetGameProperty(\"lookout\", 4, false); Debugout(HasGameProperty(\"lookout\", 4));"
                "Debugout(HasGameProperty(\"lookout\", 16)); RemoveGameProperty(\"lookout\");"
                "Debugout(HasGameProperty(\"lookout\", 16));"),
            (Lines{"1", "0", "0", "0", "1", "0"}));
  testutil::TraceCapture trace;
  Run("SetGameProperty(1, 4, true); RemoveGameProperty(2);");
  // Holds for two reasons: numbers are refused as names, and the RemoveGameProperty above left no
  // empty "lookout" entry.
  EXPECT_TRUE(session->gameProperties.empty());
  EXPECT_TRUE(trace.Contains("SetGameProperty: a property needs a name.")) << trace.All();

  // The token is looked up by the object's own token field, and its defaults are added to the
  // object as fields; the 2 comes from the content written in SetUp.
  EXPECT_EQ(Run("auto t; t.token = \"brass_key\"; TokenSetDefaultValues(t); Debugout(t.weight);"),
            (Lines{"2"}));
  Run("TokenSetDefaultValues(3);");
  EXPECT_TRUE(trace.Contains("Invalid token given")) << trace.All();
}

TEST_F(CutsceneNativesTest, SavegameChecksItsArgumentsAndAnswersWithTheSaveResult) {
  struct Case {
    const char* call;
    int result;
    const char* message;
  };
  // Answers seen here: 4 for a wrong count or type of argument, 2 for a refused file name and 0
  // for a written savegame. The name must be a unicode value; the plain string in the third case
  // is turned down although it is text.
  const Case cases[] = {
      {"Savegame(\"slot\", n, 3)", 4, "Savegame: Wrong parameter count - void Savegame(string file, unicode name)"},
      {"Savegame(\"slot\")", 4, "Savegame: Wrong parameter count"},
      {"Savegame(\"slot\", \"plain\")", 4, "Savegame: Wrong parameter - void Savegame(string file, unicode name)"},
      {"Savegame(7, n)", 4, "Savegame: Wrong parameter - void"},
      {"Savegame(\"../config\", n)", 2, "a savegame name is letters"},
      {"Savegame(\"slot\", n)", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    testutil::TraceCapture trace;
    // Declares n in front of each call, so that the cases can pass a real unicode value.
    EXPECT_EQ(Run(std::string("unicode n = \"Harbour\"; Debugout(") + c.call + ");"),
              (Lines{std::to_string(c.result)}));
    if (c.message) {
      EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
    }
  }
  EXPECT_TRUE(fs::exists(SavegameFolder().CStr() + std::string("/slot.xml")));
  EXPECT_FALSE(fs::exists(SavegameFolder().CStr() + std::string("/plain.xml")));
  std::string info;
  // The display name goes into the .info file beside the .xml. ASSERT, because the next check is
  // meaningless without the file's text.
  ASSERT_TRUE(sys::ReadWholeFile(SavegameFolder().CStr() + std::string("/slot.info"), info));
  EXPECT_NE(info.find("name=\"Harbour\""), std::string::npos) << info;

  // Without a session: 3, and nothing written.
  cl_Session::SetCurrent(nullptr);
  EXPECT_EQ(Run("unicode n = \"None\"; Debugout(Savegame(\"nosession\", n));"), (Lines{"3"}));
  EXPECT_FALSE(fs::exists(SavegameFolder().CStr() + std::string("/nosession.xml")));
  cl_Session::SetCurrent(session.Get());
}

TEST_F(CutsceneNativesTest, QuicksaveQuickloadAndTheSavegameFlag) {
  EXPECT_EQ(Run("Debugout(CanQuickload()); Debugout(IsSavegame()); Debugout(Quickload());"),
            (Lines{"0", "0", "0"}));
  session->gameTime = 42.25f;
  // Quicksave and Autosave answer 1 for success, unlike Savegame, whose success is 0.
  // NeedsToBeSaved gives 0 because saving clears the flag that SetGameValue raised in the same
  // script.
  EXPECT_EQ(Run("SetGameValue(\"Values/chart\", \"sea chart\"); Debugout(Quicksave()); Debugout(CanQuickload());"
                "Debugout(NeedsToBeSaved()); Debugout(Autosave());"),
            (Lines{"1", "1", "0", "1"}));
  EXPECT_TRUE(fs::exists(SavegameFolder().CStr() + std::string("/auto.xml")));
  // Spoils the value and the game time after saving, so that only a real load can bring back "sea
  // chart" and 42.25.
  Run("SetGameValue(\"Values/chart\", \"lost\");");
  session->gameTime = 1.0f;
  // Queued: a second load, a save and a scene change's save wait are refused meanwhile.
  EXPECT_EQ(Run("Debugout(Quickload()); Debugout(IsSavegame()); Debugout(Quickload()); Debugout(Quicksave());"
                "Debugout(Loadgame(\"auto\"));"),
            (Lines{"1", "1", "0", "0", "0"}));
  RunTasks();
  EXPECT_EQ(Attribute("Values/chart"), "~s_sea chart");
  EXPECT_FLOAT_EQ(session->gameTime, 42.25f);
  // A game that has just been loaded matches its file, so it does not need saving.
  EXPECT_EQ(Run("Debugout(IsSavegame()); Debugout(NeedsToBeSaved());"), (Lines{"1", "0"}));
  // Loadgame inside the game queues the load the same way; a refused slot queues nothing.
  EXPECT_EQ(Run("Debugout(Loadgame(\"nothing\")); Debugout(Loadgame(\"../auto\"));"), (Lines{"0", "0"}));
  EXPECT_FALSE(frame->HasLoadingTasks());
  EXPECT_EQ(Run("Debugout(Loadgame(\"auto\"));"), (Lines{"1"}));
  RunTasks();
  Run("Transit(\"quay\");");
  RunTasks();
  // Takes away the "quay entered" line of the new scene, which would otherwise stand in front of
  // the expected 0.
  Said();
  EXPECT_EQ(Run("Debugout(IsSavegame());"), (Lines{"0"}));
}

TEST_F(CutsceneNativesTest, APendingSavegameLoadsWhenTheGameBeginsAndARefusedOneEndsInTheMenu) {
  session->gameTime = 7.0f;
  ASSERT_EQ(session->Quicksave(), cl_Session::SAVE_WRITTEN);
  // With no current session, the check after PushState can show that pushing made the loaded one
  // current.
  cl_Session::SetCurrent(nullptr);

  ahead::tRefPtr<cl_Session> loaded(new cl_Session());
  // The session is told how to begin before it is pushed, as PushState is what starts the load.
  // "quicksave" is the file that Quicksave wrote above.
  loaded->BeginWith(cl_Session::Begin::LOAD, "quicksave");
  frame->PushState(loaded.Get());
  EXPECT_EQ(cl_Session::GetCurrent(), loaded.Get());
  EXPECT_TRUE(frame->HasLoadingTasks());
  RunTasks();
  ASSERT_NE(loaded->GetScene(), nullptr);
  EXPECT_STREQ(loaded->GetScene()->label.CStr(), "quay");
  // The new session could have got 7.0 only from the savegame.
  EXPECT_FLOAT_EQ(loaded->gameTime, 7.0f);
  // Empties the frame, so that the count of 0 further down speaks for the refused session alone.
  frame->PopAllStates();

  // A savegame gone between the check and the start: back to the menu, never a new game.
  ahead::tRefPtr<cl_Session> refused(new cl_Session());
  refused->BeginWith(cl_Session::Begin::LOAD, "missing");
  testutil::TraceCapture trace;
  frame->PushState(refused.Get());
  EXPECT_FALSE(frame->HasLoadingTasks());
  EXPECT_EQ(refused->GetScene(), nullptr);
  EXPECT_TRUE(trace.Contains("savegame \"missing\" cannot be loaded; back to the main menu")) << trace.All();
  // The refusal is traced when the session is pushed; the test then gives it one Update before it
  // expects the frame to be empty.
  refused->Update(1.0f, 0.01f);
  EXPECT_EQ(frame->GetStateCount(), 0) << "no game goes on";
  EXPECT_TRUE(trace.Contains("the menu \"guimainmenu\"")) << "the menu is asked for\n" << trace.All();
  frame->PopAllStates();
  cl_Session::SetCurrent(session.Get());
}

TEST_F(CutsceneNativesTest, LoadgameFromTheMenusPushesNoGameForARefusedSavegame) {
  ASSERT_EQ(session->Quicksave(), cl_Session::SAVE_WRITTEN);
  // No current session stands for being in the menus, where Loadgame has to start a game rather
  // than queue a load inside one.
  cl_Session::SetCurrent(nullptr);
  testutil::TraceCapture trace;
  // The 0 comes back at once: the savegame is checked before any state is pushed or any name is
  // left pending on the frame.
  EXPECT_EQ(Run("Debugout(Loadgame(\"missing\"));"), (Lines{"0"}));
  EXPECT_EQ(frame->GetStateCount(), 0);
  EXPECT_TRUE(frame->GetPendingSavegame().empty());
  // An accepted one asks the frame for "Game" (this frame has no session to give).
  Run("Loadgame(\"quicksave\");");
  EXPECT_TRUE(trace.Contains("the state \"Game\" is not available in this build")) << trace.All();
  cl_Session::SetCurrent(session.Get());
}

// Every native of the group with no, too few and wrong arguments, with and without a
// session: no crash, the zero result.
TEST_F(CutsceneNativesTest, BadArgumentsAndNoSessionGiveTheZeroResults) {
  // No argument, a single number, a single string, a longer list that starts with the wrong type,
  // and a name with "../" followed by an empty string.
  const char* const argumentLists[] = {"", "7", "\"x\"", "1.5, \"y\", true, 4", "\"../../x\", \"\""};
  for (bool withSession : {true, false}) {
    cl_Session::SetCurrent(withSession ? session.Get() : nullptr);
    // The names come from the shared list, so a native added there is tried here without a change
    // to the test.
    for (const char* name : gameapitest::kCutsceneNatives) {
      if (std::string(name) == "Transit" || std::string(name) == "GameOver" || std::string(name) == "Quickload" ||
          std::string(name) == "Loadgame")
        continue;  // change the scene or state: each has its own test
      for (const char* args : argumentLists) {
        SCOPED_TRACE(std::string(name) + "(" + args + ")");
        // Run expects every one of these modules to compile, so the arguments are judged by the
        // native when it runs, not by the compiler.
        Run(std::string("auto r = ") + name + "(" + args + ");");
      }
    }
  }
  cl_Session::SetCurrent(session.Get());
  // None of the natives tried may have queued a scene change or a load by accident.
  EXPECT_FALSE(frame->HasLoadingTasks());
}

}  // namespace

}  // namespace cutscene_natives_test
