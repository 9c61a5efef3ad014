// The session's frame and input: blocked clicks, double clicks and the skip window, the
// game-property flags that take input away, picking and click-walking, the developer
// keys, the capped frame step, sliding layers, screenshot names, scene changes queued as
// two tasks and the natives the first scene needs.
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/developer_keys.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "script/run/thread.h"

namespace session_test {

namespace {

namespace fs = std::filesystem;
using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;
using E = base::InputEvent;

// Arguments left out give button 0, time 10000 and the point (0, 0). Tests that press more than
// once pass their own times, since the session tells a double click by the gap between two
// presses.
E Event(uint8_t type, uint8_t button = 0, uint32_t time = 10000, int16_t x = 0, int16_t y = 0) {
  E e;
  e.type = type;
  e.button = button;
  e.time = time;
  e.x = x;
  e.y = y;
  return e;
}

// Sets just the type and the key code; time, button and position keep what a fresh InputEvent
// holds.
E Key(uint8_t key) {
  E e;
  e.type = E::KEY_DOWN;
  e.key = key;
  return e;
}

// Hands the system's frame to the session (the skip loops step the system).
class Forward : public base::cl_Module {
 public:
  // Keeps a bare pointer and no reference, so the module has to be taken out of the system before
  // the session is released; TearDown does it in that order.
  explicit Forward(cl_Session* session) : m_session(session) {}
  void Update(float timeFactor, float dt) override { m_session->Update(timeFactor, dt); }

 private:
  cl_Session* m_session;
};

// A scene with a crate hotspot in the top left corner, the hero as player and a hud
// whose object scripts say what they were given.
class SessionPlayTest : public SessionTest {
 protected:
  // The order matters: the scene file and both scripts are written before NewStage loads the
  // scene, and the session gets its stage before the hero is added and the system can step the
  // session.
  void SetUp() override {
    SessionTest::SetUp();
    // Tests here compare game speed and pause with fixed values, so they start from defaults. The
    // base SetUp has already saved the earlier values, and its TearDown puts them back.
    GetSessionGlobals() = SessionGlobals();
    // The crate covers the square from (0, 0) to (100, 100), so a click at (50, 50) hits it and
    // one at (900, 650) misses. The sky layer's start at (10, 20) is what the layer test counts
    // from.
    stagetest::WriteScene(
        "harbour",
        "<HotSpots><HotSpot label=\"crate\"><Point x=\"0\" y=\"0\"/><Point x=\"100\" y=\"0\"/>"
        "<Point x=\"100\" y=\"100\"/><Point x=\"0\" y=\"100\"/></HotSpot></HotSpots>"
        "<BackgroundElements><Layer file=\"pic.tga\" label=\"sky\" x=\"10\" y=\"20\" w=\"8\" "
        "h=\"8\"/></BackgroundElements>");
    fs::create_directories("scripts/menu");
    testutil::WriteText("scripts/menu/hud.cis",
                        "function OnTrigger(string l) { Debugout(\"hud: OnTrigger \", l); }\n"
                        "function OnRightClick(string l) { Debugout(\"hud: OnRightClick \", l); }\n"
                        "function OnSceneLeave() { Debugout(\"hud: OnSceneLeave\"); }\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("menu/hud.cis", true));
    stagetest::WriteScript("harbour", "\n");
    NewStage("harbour");
    session->stage = stage.get();
    hero = stage->AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    ASSERT_TRUE(stage->SetPlayerCharacter("hero"));
    // Walking and several tests use the movement control without checking it, so a hero without
    // one must end the test here.
    ASSERT_NE(hero->GetMovementCtrl(), nullptr);
    // A skip steps the system, not the session. Without this module those steps would never reach
    // Update and gameTime would stand still.
    system.SetApplicationModule(new Forward(session.Get()));
  }
  // The forwarding module goes first, as the base TearDown releases the session it points to. The
  // developer switches are program-wide, so they are set back for the next test.
  void TearDown() override {
    system.SetApplicationModule(nullptr);
    g_Debug_KeysEnabled = false;
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay();
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
    SessionTest::TearDown();
  }
  // Compares the destination with the present position, so it is true as soon as a walk is
  // ordered, before any Update. One unit or less counts as having arrived.
  bool Walking() const {
    Vector3 destination;
    hero->GetMovementCtrl()->GetDestination(destination);
    return (destination - hero->locator.position).Length() > 1.0f;
  }
  // A press and release at a screen point, 1 s after the last.
  bool Click(uint8_t button, int16_t x, int16_t y) {
    // 1000 ms between clicks is well over the 400 ms at which two presses no longer make a double
    // click, so two calls in a row stay two single clicks.
    time += 1000;
    const bool down = session->HandleEvent(Event(E::BUTTON_DOWN, button, time, x, y));
    session->HandleEvent(Event(E::BUTTON_UP, button, time + 50, x, y));
    // Gives the session's answer to the press; its answer to the release is dropped.
    return down;
  }
  cl_Character* hero = nullptr;
  uint32_t time = 100000;
};

TEST_F(SessionPlayTest, ClicksPickObjectsWalkThePlayerAndStopHim) {
  Click(0, 50, 50);
  EXPECT_EQ(TakeSaid(), Lines{"hud: OnTrigger crate"});
  Click(1, 50, 50);
  EXPECT_EQ(TakeSaid(), Lines{"hud: OnRightClick crate"});
  EXPECT_FALSE(Walking());
  Click(0, 900, 650);  // open ground below the horizon
  EXPECT_TRUE(Walking());
  // One frame passes in between, so the right click has to stop a walk that is already being
  // stepped.
  session->Update(1.0f, 0.05f);
  Click(1, 900, 650);
  EXPECT_FALSE(Walking()) << "a right click on the ground stops him";
  EXPECT_TRUE(TakeSaid().empty());
}

// The rows pin each flag by itself: 1 consumes the press, so nothing happens; 2 leaves the crate's
// script but stops walking; 4 leaves walking but stops the script; 8 stops both, yet the press is
// still reported as not consumed.
TEST_F(SessionPlayTest, GamePropertyFlagsTakeInputAway) {
  struct Case {
    uint32_t flags;
    bool consumed;  // the press
    bool trigger;   // the crate's script ran
    bool walk;      // the ground click walked
  } cases[] = {
      {0, false, true, true},  {1, true, false, false},  {2, false, true, false},
      {4, false, false, true}, {8, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    if (c.flags) session->SetGameProperty("test", c.flags, true);
    // Setting a property can make the property script write a line. It is thrown away here because
    // the trigger check below counts any line as the crate's.
    TakeSaid();
    EXPECT_EQ(Click(0, 50, 50), c.consumed);
    EXPECT_EQ(!TakeSaid().empty(), c.trigger);
    Click(0, 900, 650);
    EXPECT_EQ(Walking(), c.walk);
    // Ends the walk before the next row; otherwise the row for flag 1, which expects no walking,
    // would still see the destination set under flag 0.
    hero->GetMovementCtrl()->HardStop();
    session->RemoveGameProperty("test");
    TakeSaid();
  }
}

TEST_F(SessionPlayTest, TheClickBlockSwallowsPressAndReleaseOnly) {
  session->clickBlock = 0.25f;
  EXPECT_TRUE(session->HandleEvent(Event(E::BUTTON_DOWN, 0, 200000, 50, 50)));
  EXPECT_TRUE(session->HandleEvent(Event(E::BUTTON_UP, 0, 200010, 50, 50)));
  EXPECT_FALSE(session->HandleEvent(Event(E::MOUSE_MOVE, 0, 200020, 50, 50)));
  EXPECT_TRUE(TakeSaid().empty());
  // The block runs on the full frame time: 0.25 - 0.2 leaves 0.05, so the next press is still
  // swallowed. The 0.06 after that would go below zero and is held at exactly 0. With frames
  // capped at 0.1 s, 0.09 would be left.
  session->Update(1.0f, 0.2f);
  EXPECT_TRUE(session->HandleEvent(Event(E::BUTTON_DOWN, 0, 200300, 50, 50)));
  session->Update(1.0f, 0.06f);
  EXPECT_EQ(session->clickBlock, 0.0f);
  session->HandleEvent(Event(E::BUTTON_DOWN, 0, 201000, 50, 50));
  EXPECT_EQ(TakeSaid(), Lines{"hud: OnTrigger crate"});
}

// The skip runs inside the second HandleEvent call: by the time it returns, gameTime has grown by
// the whole 20 s. A gap of 399 ms starts it, 400 ms does not.
TEST_F(SessionPlayTest, ADoubleClickInsideTheSkipWindowRunsTheGameOnAtMostTwentySeconds) {
  struct Case {
    uint32_t gap;
    float stepped;
  } cases[] = {{399, 20.0f}, {400, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    session->gameTime = 0.0f;
    session->skipEnabled = true;
    // The 5000 ms step keeps this press from pairing with the last one of the previous row. The
    // point lies outside the crate, so no hotspot is involved.
    session->HandleEvent(Event(E::BUTTON_DOWN, 0, time += 5000, 1200, 700));
    session->HandleEvent(Event(E::BUTTON_DOWN, 0, time += c.gap, 1200, 700));
    EXPECT_NEAR(session->gameTime, c.stepped, 0.01f);
    // A skip uses up the window and clears the flag; two presses too far apart leave it open.
    EXPECT_EQ(session->skipEnabled, c.gap == 400);
    hero->GetMovementCtrl()->HardStop();
  }
}

TEST_F(SessionPlayTest, ALongFrameIsTracedAndCappedAndForcedStepsGoOnce) {
  testutil::TraceCapture trace;
  session->Update(1.0f, 0.6f);
  EXPECT_TRUE(trace.Contains("warning: timedelta=0.60"));
  EXPECT_FLOAT_EQ(session->gameTime, 0.1f);
  trace.Clear();
  // Tracing and capping have different limits: 0.5 s is no longer traced but still advances the
  // game by just 0.1, from 0.1 to 0.2. The trace is cleared first so the earlier warning can't be
  // found again.
  session->Update(1.0f, 0.5f);
  EXPECT_FALSE(trace.Contains("timedelta"));
  EXPECT_FLOAT_EQ(session->gameTime, 0.2f);
  // A forced step replaces the frame's own time and is not capped: 0.2 + 1.0 gives 1.2, not 1.21.
  // It is used up by that frame, so the next one adds its plain 0.01.
  session->forcedStep = 1.0f;
  session->Update(1.0f, 0.01f);
  EXPECT_FLOAT_EQ(session->gameTime, 1.2f);
  session->Update(1.0f, 0.01f);
  EXPECT_FLOAT_EQ(session->gameTime, 1.21f);
  session->SetGameProperty("menu", cl_Session::PROP_GUI_ONLY, true);
  session->Update(1.0f, 0.01f);
  EXPECT_FLOAT_EQ(session->gameTime, 1.21f) << "the game stands still under the GUI";
}

TEST_F(SessionPlayTest, DeveloperKeysActOnlyWhenEnabled) {
  struct Case {
    uint8_t key;
    bool consumed;
  } cases[] = {{3, false}, {60, true}, {61, true}, {49, true}, {24, true}, {48, true}};
  // With the keys off, the same list must be refused and leave no trace in the state. Key 3 is
  // refused in both rounds, which shows that enabling doesn't consume every key.
  for (const Case& c : cases) EXPECT_FALSE(session->HandleEvent(Key(c.key))) << int(c.key);
  EXPECT_EQ(session->forcedStep, 0.0f);
  EXPECT_FALSE(GetStageDisplay().debugOverlay);

  g_Debug_KeysEnabled = true;
  for (const Case& c : cases) EXPECT_EQ(session->HandleEvent(Key(c.key)), c.consumed) << int(c.key);
  EXPECT_FLOAT_EQ(session->forcedStep, 0.1f);
  EXPECT_TRUE(GetStageDisplay().debugOverlay);
  EXPECT_FLOAT_EQ(GetSessionGlobals().gameSpeed, 0.5f);
  EXPECT_TRUE(GetCharacterDeveloperDisplay().movementDebug);
  EXPECT_TRUE(GetSceneDeveloperDisplay().walkMesh) << "N shows the walk mesh with the way points";
  EXPECT_TRUE(GetCharacterDeveloperDisplay().showOccluders);
  EXPECT_TRUE(GetSceneDeveloperDisplay().layerOutlines);
  // With the overlay, Alt pauses; the overlay going off ends the pause.
  EXPECT_TRUE(session->HandleEvent(Key(56)));
  // The keys pressed above left a forced step of 0.1. It is cleared so that the pause alone
  // decides whether gameTime moves.
  session->forcedStep = 0.0f;
  const float before = session->gameTime;
  session->Update(1.0f, 0.02f);
  EXPECT_EQ(session->gameTime, before);
  // This key switches the overlay: the loop above turned it on, this second press turns it off and
  // the pause goes with it.
  session->HandleEvent(Key(60));
  EXPECT_FALSE(GetSessionGlobals().developerPause);
  EXPECT_TRUE(session->HandleEvent(Key(62)));
  EXPECT_FLOAT_EQ(GetSessionGlobals().gameSpeed, 1.0f);
}

TEST_F(SessionPlayTest, LayersSlideToTheirTargetOrJumpThere) {
  cl_Layer* sky = stage->scene->FindElement("sky");
  ASSERT_NE(sky, nullptr);
  const float scale = stage->scene->GetViewScale();
  // Offsets are in scene units and multiplied by the view scale. A duration of 0 moves the layer
  // at once and queues nothing.
  session->TranslateLayer("sky", 100.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(sky->x, 10.0f + 100.0f * scale);
  EXPECT_TRUE(session->layerTranslations.empty());
  const float start = sky->x;
  // The offset counts from where the layer is now, not from its place in the scene file. Over 1 s,
  // half the time gives half of -40, so -20 times the scale.
  session->TranslateLayer("sky", -40.0f, 20.0f, 1.0f);
  ASSERT_EQ(session->layerTranslations.size(), 1u);
  session->AdvanceLayerTranslations(0.5f);
  EXPECT_FLOAT_EQ(sky->x, start - 20.0f * scale);
  session->AdvanceLayerTranslations(0.9f);  // past the end: held at the target
  EXPECT_FLOAT_EQ(sky->x, start - 40.0f * scale);
  EXPECT_FLOAT_EQ(sky->y, 20.0f + 20.0f * scale);
  session->AdvanceLayerTranslations(0.1f);
  EXPECT_TRUE(session->layerTranslations.empty());
  // An unknown label is ignored and leaves no entry behind.
  session->TranslateLayer("nothing", 1.0f, 1.0f, 1.0f);
  EXPECT_TRUE(session->layerTranslations.empty());
}

// The lowest free number wins, so the gap at 017 is filled although higher numbers exist. Three
// digits are a minimum width: after 999 comes 1000. The call only finds a name, so the test has to
// write the files itself.
TEST_F(SessionTest, ScreenshotNamesNeverOverwriteAndGoOnPastNineHundredNinetyNine) {
  fs::create_directories("shots");
  EXPECT_EQ(cl_Session::NextScreenshotName("shots", "Quarvel_"), "shots/Quarvel_000.bmp");
  for (int n = 0; n < 1000; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "shots/Quarvel_%03d.bmp", n);
    testutil::WriteText(name, "x");
  }
  EXPECT_EQ(cl_Session::NextScreenshotName("shots", "Quarvel_"), "shots/Quarvel_1000.bmp");
  testutil::WriteText("shots/Quarvel_1000.bmp", "x");
  EXPECT_EQ(cl_Session::NextScreenshotName("shots", "Quarvel_"), "shots/Quarvel_1001.bmp");
  fs::remove("shots/Quarvel_017.bmp");
  EXPECT_EQ(cl_Session::NextScreenshotName("shots", "Quarvel_"), "shots/Quarvel_017.bmp");
}

// ---- scene changes --------------------------------------------------------------------------

class SessionTransitTest : public sessiontest::SceneChangeTest {
 protected:
  // The saved state holds a fade of 0.25 for the sea layer and must be loaded before the scene,
  // which takes it over on loading. CurrentScene is empty, so no scene is standing when a test
  // begins.
  void SetUp() override {
    SceneChangeTest::SetUp();
    WriteContent(
        "<GameState><Missions CurrentScene=\"\"/><Scenes><bay><Layers sea=\"~f_0.25\"/></bay>"
        "</Scenes></GameState>",
        "<Tokens/>", "<SceneObjects/>");
    session->LoadInitialGameState();
    stagetest::WriteScene(
        "bay",
        "<BackgroundElements><Layer file=\"pic.tga\" label=\"sea\" w=\"8\" h=\"8\"/></BackgroundElements>");
    stagetest::WriteScript("bay",
                           "function OnLoadScene() { Debugout(\"load\"); }\n"
                           "function PrepareScene() { Debugout(\"prepare\"); }\n"
                           "function OnEnterScene() { Debugout(\"enter\"); }\n"
                           "function Extra() { Debugout(\"extra\"); }\n");
    RegisterGameScriptFunctions(CSS::GetContext());
  }
};

TEST_F(SessionTransitTest, ATransitQueuesTheSceneChangeAndTheEnterScriptsAsTwoTasks) {
  // Both switches are turned on beforehand so that the checks below show Transit itself turning
  // them off, before either task has run.
  session->skipEnabled = true;
  session->sceneRenderDisabled = true;
  session->Transit("bay", "Extra");
  EXPECT_EQ(frame->GetScheduler().GetTaskCount(), 2);
  EXPECT_FALSE(session->skipEnabled);
  EXPECT_FALSE(session->sceneRenderDisabled);
  EXPECT_EQ(session->stage, nullptr);
  // Running both tasks gives the full order: the hud hears of the leaving first, then the scene
  // loads, prepares and enters, and the function named in Transit comes last.
  RunTasks();
  // The scene scripts begin sequences: the action property comes on.
  EXPECT_EQ(TakeSaid(),
            (Lines{"hud leave", "load", "SetProperty 32", "SetProperty 256", "prepare", "enter", "extra"}));
  ASSERT_NE(session->GetScene(), nullptr);
  EXPECT_EQ(std::string(session->GetScene()->label.CStr()), "bay");
  TiXmlElement* missions = session->GetGameState().RootElement()->FirstChildElement("Missions");
  EXPECT_STREQ(missions->Attribute("CurrentSceneFile"), "bay");
  cl_Layer* sea = session->GetScene()->FindElement("sea");
  ASSERT_NE(sea, nullptr);
  EXPECT_FLOAT_EQ(sea->fade.value, 0.25f) << "the saved layer state is taken at once";
  EXPECT_EQ(frame->GetFade().state, ScreenFade::BRIGHTENING);
}

TEST_F(SessionTransitTest, AFirstSceneThatLoadsNeitherWayOrIsNoPlainNameIsTracedAndNothingStands) {
  for (const char* name : {"nowhere", "../bay", "/etc/passwd"}) {
    // A fresh capture per name, so each one has to produce the message itself.
    testutil::TraceCapture trace;
    EXPECT_FALSE(session->ChangeScene(name)) << name;
    EXPECT_TRUE(trace.Contains("did not load and there is no scene to stay in")) << trace.All();
    EXPECT_EQ(session->stage, nullptr) << "no stage without a scene";
    EXPECT_EQ(GetCurrentStage(), nullptr);
    EXPECT_STREQ(base::XmlGetPathString(session->GetGameState(), "Missions/CurrentScene"), "");
  }
  session->Update(1.0f, 0.1f);  // a session without a stage goes on
  // The failed attempts leave the session usable: the same one still loads a good scene.
  EXPECT_TRUE(session->ChangeScene("bay"));
}

TEST_F(SessionTransitTest, TheNativesTakeTheirArgumentsAndReportWrongOnes) {
  // Replaces the script from SetUp, and has to do so before the transit below loads the scene.
  stagetest::WriteScript("bay",
                         "function OnLoadScene() { AddCharacter(\"hero\", \"walker\", \"nowhere\");"
                         " SetPlayerCharacter(\"hero\"); }\n");
  testutil::WriteText("scripts/calls.cis",
                      "function Bad() { AddCharacter(5); Fade(\"x\"); SetPlayerCharacter(7); }\n"
                      "function Go() { Fade(1, 0.5); Transit(\"bay\"); Debugout(\"after transit\"); }\n"
                      "function Ghost() { AddCharacter(\"g\", \"nobody\", \"x\"); }\n");
  testutil::TraceCapture trace;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // Start succeeds although the natives complain: a wrong argument is reported and the script runs
  // on. The single AddCharacter call gives two messages, one for its argument and one for the
  // absent stage.
  ASSERT_TRUE(thread->Start("calls.cis", "Bad"));
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'string' expected.")) << trace.All();
  EXPECT_TRUE(trace.Contains("wrong parameter 1 - 'integer' expected."));
  EXPECT_TRUE(trace.Contains("AddCharacter: no stage."));

  thread = new CSS::Thread;
  ASSERT_TRUE(thread->Start("calls.cis", "Go"));
  EXPECT_EQ(frame->GetFade().state, ScreenFade::DARKENING);
  EXPECT_EQ(frame->GetScheduler().GetTaskCount(), 2);
  RunTasks();
  for (const std::string& line : TakeSaid())
    EXPECT_EQ(line.find("after transit"), std::string::npos) << "the script that calls Transit ends there";
  ASSERT_NE(session->stage, nullptr);
  cl_Character* hero = session->stage->FindCharacter("hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(session->stage->GetPlayer(), hero);
  // A missing locator is only traced; the hero is created all the same and becomes the player. An
  // unknown actor, as in Ghost below, creates nothing.
  EXPECT_TRUE(trace.Contains("AddCharacter: could not find locator nowhere."));
  thread = new CSS::Thread;
  ASSERT_TRUE(thread->Start("calls.cis", "Ghost"));
  EXPECT_TRUE(trace.Contains("Could not create g (Actor=nobody).")) << trace.All();
}

}  // namespace

namespace {

TEST_F(SessionTransitTest, OnceOverAndDarkTheNextStateFollows) {
  // No state has this name, so the attempt to enter it shows up as a trace.
  session->nextState = "NoSuchState";
  session->SetGameProperty("over", 9, true);
  // A fade of 0.5 s is far from done after a frame of 0.01 s, so the state must wait. The fade of
  // 0 s further down is dark at once.
  frame->SetFade(true, 0.5f);
  session->Update(1.0f, 0.01f);
  EXPECT_STREQ(session->nextState.CStr(), "NoSuchState") << "not yet dark";
  frame->SetFade(true, 0.0f);
  testutil::TraceCapture trace;
  session->Update(1.0f, 0.01f);
  // The name is cleared even when the state is unknown, so it isn't tried again on the next frame.
  EXPECT_TRUE(session->nextState.IsEmpty());
  EXPECT_TRUE(trace.Contains("unknown state \"NoSuchState\"")) << trace.All();
}

}  // namespace

}  // namespace session_test
