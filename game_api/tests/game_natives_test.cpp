// The game natives over a session with a stage: the argument getters and their
// messages, the walking natives parking their scripts until arrival or stop, and the
// placement, direction and property natives with their defaults for missing
// characters and bad arguments.
#include <tinyxml.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/movement_ctrl.h"
#include "game/movement_path.h"
#include "game/script_api_shared.h"
#include "game/tests/session_fixture.h"
#include "game_api/attach.h"
#include "game_api/game_natives.h"
#include "game_api/script_args.h"
#include "game_api/tests/native_names.h"
#include "game_api/tests/script_runner.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/tests/value_makers.h"
#include "testing/data_copy.h"

namespace game_natives_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// Most tests run script text: Run() compiles it into a module and starts it, and it goes on until
// it ends or a native parks it. Frame() then moves the script threads, the stage and the action
// manager on by one step, which is what lets a parked script continue. Scripts answer through
// Debugout lines, which Said() and RunUntil() take from a shared buffer; a line once taken is gone
// from it, but stays in m_said for failure messages. `hero` is a plain pointer to a character of
// the stage, so a test that removes that character must set it again. The last tests call the
// shared C++ operations directly and compare the character's records with its XML properties.
class NativesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The natives have to be known before a script is compiled, because scripts call them by name.
    RegisterGameScriptFunctions(CSS::GetContext());
    // The positions the tests count with: "a" at (200, 0), "b" at (200, 300) turned by a quarter
    // circle, and "door" at (-100, 50), each as x and z.
    stagetest::WriteScene("quay",
                          "<Locators><Locator label=\"a\" x=\"200\" z=\"0\"/>"
                          "<Locator label=\"b\" x=\"200\" z=\"300\" yaw=\"1.5707963\"/>"
                          "<Locator label=\"door\" x=\"-100\" z=\"50\"/></Locators>");
    session->stage = &NewStage("quay");
    hero = stage->AddCharacter("walker", "hero", true);
    stage->SetPlayerCharacter("hero");
    // Throws away what was said while the scene was set up, so a test's first Said() holds only
    // its own lines.
    TakeSaid();
  }

  // The demo's walking "male" and "female" beside the bodiless test actors: walks
  // move by the walk clip's root motion.
  void UseDemoActors() {
    datacopy::CopyDataPart("figure", "figure");
    datacopy::CopyDataPart("props", "props");
    // Merges into the directory the fixture already filled and overwrites files of the same name,
    // the character list included; that is why the test prop has to be added again below.
    datacopy::CopyDataPart("characters", "characters",
                           stagetest::fs::copy_options::recursive | stagetest::fs::copy_options::overwrite_existing);
    TiXmlDocument list("characters/characters.xml");
    // A failed assertion here returns only from this helper; the calling test goes on.
    ASSERT_TRUE(list.LoadFile());
    TiXmlElement row("Character");  // the bodiless prop, beside the demo's lantern
    row.SetAttribute("label", "prop");
    row.SetAttribute("type", "handheld");
    // TinyXML stores a copy of the row, so the local element may go out of scope afterwards.
    list.RootElement()->InsertEndChild(row);
    ASSERT_TRUE(list.SaveFile());
    // The new manager serves characters added from now on. Tests that need the hero to walk
    // therefore remove him and add him again as "male".
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
  }

  // Compiles `body` as the function Main of a fresh module and starts it.
  ahead::tRefPtr<CSS::Thread> Run(const std::string& body, const std::string& more = "") {
    // The counter gives each script its own module name, t1, t2 and so on, so several functions
    // called Main can exist in one test.
    return gameapitest::StartMain("t" + std::to_string(++m_modules), body, more);
  }
  void Frame(float dt = 0.1f) {
    // Scripts run before the stage and the actions. A walk a script starts is moved in the same
    // frame, while a script waiting for an arrival sees it in the next frame at the earliest.
    CSS::GetContext().UpdateThreads(dt);
    if (session->stage) session->stage->Update(dt);
    session->actionMgr.Update(dt);
  }
  // Frames until the script said `line` (or 30 s of game time).
  bool RunUntil(const std::string& line) {
    for (int i = 0; i < 300; ++i) {
      // Looks before stepping, so a line already said counts at once. Said() empties the buffer:
      // other lines that came together with the match will not appear in a later Said(), only in
      // m_said.
      for (const std::string& said : Said())
        if (said == line) return true;
      Frame();
    }
    return false;
  }
  // Drops the lines that begin with SetProperty or RemoveProperty, so tests can compare the exact
  // list of their own Debugout lines. rfind with position 0 is a test for the beginning of the
  // string.
  Lines Said() {
    Lines out;
    for (const std::string& line : TakeSaid())
      if (line.rfind("SetProperty", 0) != 0 && line.rfind("RemoveProperty", 0) != 0) out.push_back(line);
    m_said.insert(m_said.end(), out.begin(), out.end());
    return out;
  }

  cl_Character* hero = nullptr;
  // All the lines Said() has returned so far, printed when a wait for a line fails.
  Lines m_said;
  int m_modules = 0;
};

// ---- the frame --------------------------------------------------------------------------

// Calls a getter on a made argument list.
struct GetterCase {
  // The first word, "int", "float", "bool" or "string", also chooses the getter to call.
  const char* name;
  std::vector<CSS::Var> args;
  // Counted from 1, as in the messages; a number past the end of `args` stands for a missing
  // argument.
  int number;
  // Whether the getter may report. When false, a bad argument gives the default in silence.
  bool report;
  std::string expect;  // the value read, as text
  const char* message; // a fragment of the reported text, or null for none
};

TEST_F(NativesTest, GettersConvertOrReportTheArgumentNumber) {
  using namespace testvals;
  // The fallbacks are -7, -7.0, false and "fallback". Integers and floats convert into each other,
  // 2.75 being cut to 2, while a string is no number and an integer no boolean.
  const std::vector<GetterCase> cases = {
      {"int from float", {F(2.75f)}, 1, true, "2", nullptr},
      {"int missing", {I(1)}, 2, true, "-7", "wrong parameter 2 - 'integer' expected."},
      {"int from string", {Str("3")}, 1, true, "-7", "wrong parameter 1 - 'integer' expected."},
      {"float from int", {I(4)}, 1, true, "4.0", nullptr},
      {"float from nil", {Nil()}, 1, true, "-7.0", "wrong parameter 1 - 'float' expected."},
      {"bool from int", {I(1)}, 1, true, "0", "wrong parameter 1 - 'boolean' expected."},
      {"bool from bool", {B(true)}, 1, true, "1", nullptr},
      {"string missing", {}, 1, true, "fallback", "wrong parameter 1 - 'string' expected."},
      {"string quiet", {I(3)}, 1, false, "fallback", nullptr},
      {"int quiet", {}, 3, false, "-7", nullptr},
  };
  for (const GetterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so that Count() speaks of this one call only.
    testutil::TraceCapture trace;
    CSS::t_Interface call;
    // The call takes a pointer to cells that may be written, and the case is const, so it works on
    // a copy. The copy has to outlive the getter calls below.
    std::vector<CSS::Var> args = c.args;
    call.argc = int32_t(args.size());
    call.cells = args.data();
    std::string got;
    const std::string kind = c.name;
    if (kind.rfind("int", 0) == 0) got = std::to_string(GetIntArg(call, c.number, -7, c.report));
    if (kind.rfind("float", 0) == 0) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", double(GetFloatArg(call, c.number, -7.0f, c.report)));
      got = text;
    }
    if (kind.rfind("bool", 0) == 0) got = GetBoolArg(call, c.number, false, c.report) ? "1" : "0";
    if (kind.rfind("string", 0) == 0) got = GetStringArg(call, c.number, "fallback", c.report);
    EXPECT_EQ(got, c.expect);
    if (c.message)
      EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
    else
      EXPECT_EQ(trace.Count(), 0u) << trace.All();
  }
}

TEST_F(NativesTest, TheGamesStopReplacesTheLibrarysAndTypedNativesTakeMissingStringsAsNull) {
  // "Stop" with a label stops a character here; the library's would end the thread.
  auto thread = Run("Stop(\"hero\"); Debugout(\"after stop\"); DetachObject(\"hero\");");
  // The line shows that the thread went on after Stop. The DetachObject behind it leaves out its
  // second string, which must be harmless.
  EXPECT_EQ(Said(), (Lines{"after stop"}));
}

// ---- characters and walking -------------------------------------------------------------

TEST_F(NativesTest, WalkToParksUntilArrivalInBothForms) {
  UseDemoActors();
  cl_Character* keeper = stage->AddCharacter("female", "keeper", true);
  ASSERT_NE(keeper, nullptr);
  // Two locators are given, so the keeper passes "a" and ends at "b"; arrival shows as x = 200
  // together with z = 300.
  auto list = Run("WalkTo(\"keeper\", \"a\", \"b\", 1); Debugout(\"arrived \", GetCharacterPosX(\"keeper\"));");
  // One frame lets the walk begin. Silence after it proves that the native parked the script and
  // did not simply return.
  Frame();
  EXPECT_TRUE(Said().empty()) << "parked";
  // The text is compared whole, so x must be the locator's own 200 to six decimals and not merely
  // a point near it.
  ASSERT_TRUE(RunUntil("arrived 200.000000"))
      << ::testing::PrintToString(m_said) << keeper->locator.position.x << " " << keeper->locator.position.z << " "
      << session->actionMgr.IsSequenceRunning();
  EXPECT_NEAR(keeper->locator.position.z, 300.0f, 1.0f);

  // The same walk with the labels in an array; its last element, "door", is the goal.
  auto array = Run("auto way; SetSize(way, 2); way[0] = \"a\"; way[1] = \"door\";\n"
                   "WalkTo(\"keeper\", way, 1, 2, 1, true); Debugout(\"back at \", GetCharacterPosX(\"keeper\"));");
  Frame();
  ASSERT_TRUE(RunUntil("back at -100.000000")) << ::testing::PrintToString(m_said);
}

TEST_F(NativesTest, NoWaitNativesGoOnAtOnce) {
  auto thread = Run("WalkToNoWait(\"hero\", \"a\"); Debugout(\"walking\");"
                    "Debugout(TurnToNoWait(\"hero\", 90.0)); Debugout(TurnToNoWait(\"nobody\", 90.0));");
  // No Frame() runs before this check, so the script reached its end inside Run(). TurnToNoWait
  // gives 0 for the hero and for an unknown character alike.
  EXPECT_EQ(Said(), (Lines{"walking", "0.000000", "0.000000"}));
}

TEST_F(NativesTest, TurnToParksUntilTurned) {
  auto thread = Run("TurnTo(\"hero\", 90.0); Debugout(\"turned\");");
  Frame();
  EXPECT_TRUE(Said().empty());
  ASSERT_TRUE(RunUntil("turned"));
  // Scripts give angles in degrees and the heading is kept in radians: 90 becomes 1.5707963.
  EXPECT_NEAR(hero->GetHeading()->current, 1.5707963f, 0.01f);
}

TEST_F(NativesTest, TheStopOfAStoppableWalkResumesTheScript) {
  UseDemoActors();
  // The fixture's hero has no body and so no walk clip to move him; he is replaced by the demo's
  // "male" after the new actor list is loaded.
  stage->RemoveCharacter("hero");
  hero = stage->AddCharacter("male", "hero", true);
  stage->SetPlayerCharacter("hero");
  // Sleeps far longer than the 30 s RunUntil allows, so the scene script is still running when the
  // walk is stopped.
  auto scene = Run("Sleep(1000.0);");
  session->actionMgr.StartSceneScript(scene.Get());
  session->skipEnabled = true;
  auto thread = Run("WalkTo(\"hero\", \"door\", 0, 1, 0, true); Debugout(\"resumed\");");
  Frame();
  EXPECT_TRUE(Said().empty());
  // Stops the walk from outside, as a skip would. The parked script must then go on although the
  // goal was not reached.
  ASSERT_TRUE(session->actionMgr.CheckStoppableMove());
  ASSERT_TRUE(RunUntil("resumed"));
  // The door is at x = -100, so a walk that had run to its end would fail here.
  EXPECT_GT(hero->locator.position.x, -100.0f + 1.0f) << "stopped short of the door";
}

TEST_F(NativesTest, WalkFailuresReportAndLeaveTheScriptRunning) {
  UseDemoActors();
  stage->RemoveCharacter("hero");
  hero = stage->AddCharacter("male", "hero", true);
  testutil::TraceCapture trace;
  // Kept for comparison: the first walk names two good locators around a missing one, and the hero
  // must not even set out for "a".
  const Vector3 before = hero->locator.position;
  auto thread = Run("WalkTo(\"hero\", \"a\", \"nowhere\", \"b\"); Debugout(\"one\");"
                    "WalkTo(\"ghost\", \"a\"); Debugout(\"two\");"
                    "WalkTo(\"hero\", \"a\", \"\", 1); Debugout(\"three\");");
  // Two failed walks return at once and the script speaks after each. The third is valid and
  // parks, so "three" is still to come.
  EXPECT_EQ(Said(), (Lines{"one", "two"}));
  // Two messages appear for one missing name, with and without quotes; both are checked, here and
  // for the missing character.
  EXPECT_TRUE(trace.Contains("Locator 'nowhere' does not exist.\n"));
  EXPECT_TRUE(trace.Contains("Locator nowhere does not exist."));
  EXPECT_TRUE(trace.Contains("Character 'ghost' does not exist.\n"));
  EXPECT_TRUE(trace.Contains("Character ghost does not exist."));
  EXPECT_EQ(hero->locator.position, before) << "one missing locator stops the whole walk";
  // The empty string ends the list: the walk goes to "a" with no end facing.
  ASSERT_TRUE(RunUntil("three"));
  EXPECT_NEAR(hero->locator.position.x, 200.0f, 1.0f);
}

// An unknown place and an unknown actor are treated differently: "lost" is still created and only
// the locator is reported, while "nobody" is not created at all. The place may also be a
// character, as "onhero" shows.
TEST_F(NativesTest, AddCharacterPlacesAndReportsWhatItLacks) {
  testutil::TraceCapture trace;
  auto thread = Run("AddCharacter(\"keeper\", \"walker\", \"b\");"
                    "AddCharacter(\"lost\", \"walker\", \"nowhere\");"
                    "AddCharacter(\"nobody\", \"noactor\", \"a\");"
                    "AddCharacter(\"onhero\", \"walker\", \"hero\", false);");
  cl_Character* keeper = stage->FindCharacter("keeper");
  ASSERT_NE(keeper, nullptr);
  EXPECT_NEAR(keeper->locator.position.x, 200.0f, 1e-3f);
  EXPECT_NEAR(keeper->GetHeading()->current, 1.5707963f, 1e-3f) << "faces along the locator";
  cl_Character* lost = stage->FindCharacter("lost");
  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(trace.Contains("AddCharacter: could not find locator nowhere."));
  EXPECT_EQ(stage->FindCharacter("nobody"), nullptr);
  EXPECT_TRUE(trace.Contains("Could not create nobody (Actor=noactor)."));
  ASSERT_NE(stage->FindCharacter("onhero"), nullptr);
  EXPECT_EQ(stage->FindCharacter("onhero")->locator.position, hero->locator.position);
}

TEST_F(NativesTest, ShowAndHideTakeAllAndReportUnknownLabels) {
  stage->AddCharacter("walker", "keeper", true);
  testutil::TraceCapture trace;
  // The word "all" is taken as every character of the stage, not as a label.
  auto hide = Run("HideCharacter(\"all\");");
  EXPECT_FALSE(hero->visible) << "the player too";
  EXPECT_FALSE(stage->FindCharacter("keeper")->visible);
  // A bad argument does not end the list: "ghost" and the number 7 are each reported, and "keeper"
  // between them is still shown. The hero, who is not named, stays hidden.
  auto show = Run("ShowCharacter(\"ghost\", \"keeper\", 7);");
  EXPECT_TRUE(stage->FindCharacter("keeper")->visible);
  EXPECT_FALSE(hero->visible);
  EXPECT_TRUE(trace.Contains("Unknown character ghost."));
  EXPECT_TRUE(trace.Contains("wrong parameter 3 - 'string' expected."));
}

TEST_F(NativesTest, GetObjectPositionWithoutSessionOrForAnUnknownLabel) {
  auto known = Run("auto p = GetObjectPosition(\"nothing\"); Debugout(p.xpos, \" \", p.ypos);");
  // With a session an unknown label gives 640, 360; without one, below, the result is 0, 0.
  EXPECT_EQ(Said(), (Lines{"640.000000 360.000000"}));
  cl_Session::SetCurrent(nullptr);
  auto none = Run("auto p = GetObjectPosition(\"hero\"); Debugout(p.xpos, \" \", p.ypos);");
  EXPECT_EQ(Said(), (Lines{"0.000000 0.000000"}));
  // Put back because the fixture's clean-up still has to run with this session.
  cl_Session::SetCurrent(session.Get());
}

// ---- placement, direction, properties ---------------------------------------------------

TEST_F(NativesTest, MissingCharactersGiveTheZeroResultsAndAreReported) {
  testutil::TraceCapture trace;
  auto thread = Run("Debugout(GetCharacterScale(\"ghost\"), \" \", GetCharacterPosY(\"ghost\"), \" \","
                    "ScenePosX(\"ghost\"), \" \", CharacterExists(\"ghost\"), \" \", GetCharacterGender(\"ghost\"));");
  // The neutral value depends on the native: 1 for a scale, so that multiplying by it changes
  // nothing, -1 for the position on the scene, and 0 for the rest.
  EXPECT_EQ(Said(), (Lines{"1.000000 0.000000 -1.000000 0 0"}));
  EXPECT_TRUE(trace.Contains("Character 'ghost' does not exist.\n"));
}

TEST_F(NativesTest, BeamToTakesTheHeadingModes) {
  struct Case {
    int mode;
    float heading;
  };
  // Locator "b" has yaw 1.5707963. Mode 1 faces along it, mode -1 faces the opposite way,
  // -1.5707963, and mode 0 keeps the heading the character had.
  const Case cases[] = {{1, 1.5707963f}, {-1, -1.5707963f}, {0, 0.25f}};
  for (const Case& c : cases) {
    // Start, current and target are set together, so no turn is in progress. 0.25 matches neither
    // facing of the locator, so mode 0 can be told from the others.
    hero->GetHeading()->start = hero->GetHeading()->current = hero->GetHeading()->target = 0.25f;
    auto thread = Run("BeamTo(\"hero\", \"b\", " + std::to_string(c.mode) + ");");
    EXPECT_NEAR(hero->locator.position.z, 300.0f, 1e-3f);
    EXPECT_NEAR(hero->GetHeading()->current, c.heading, 1e-3f) << c.mode;
  }
  auto unknown = Run("BeamTo(\"hero\", \"nowhere\");");
  // The hero is still at "b" from the last case.
  EXPECT_NEAR(hero->locator.position.z, 300.0f, 1e-3f) << "an unknown target moves nothing";
}

// One script makes all the calls and the values are checked afterwards, so each expected number
// can be worked out from the arguments in the text.
TEST_F(NativesTest, PlacementNativesHandWorkedValues) {
  testutil::TraceCapture trace;
  stage->AddCharacter("walker", "keeper", true);
  auto thread = Run(
      "AlignTo(\"hero\", 270.0);"
      "BlockZone(\"keeper\", 0); BlockZone(\"keeper\", 4); BlockZone(\"keeper\", 3); AllowZone(\"keeper\", 3);"
      "BlockZone(\"keeper\", 32); BlockZone(\"keeper\", -1);"
      "SetCustomLight(\"keeper\", 1.0, 0.999, 2.0, 0.0, 0.0, 3.0, -0.1, 0.5, 1.0);"
      "SetPropertyFloat(\"keeper\", \"speed\", 2.5);"
      "Debugout(GetPropertyFloat(\"keeper\", \"speed\", 9.0), \" \", GetPropertyFloat(\"keeper\", \"none\", 9.0));"
      "SetCharacterScale(\"keeper\", 1.5); Debugout(GetCharacterScale(\"keeper\"));"
      "IgnoreCharacter(\"keeper\", true); AvoidCharacter(\"keeper\", false);"
      "Debugout(GetDirectionTo(\"hero\", \"a\"), \" \", GetDirectionOf(\"b\"));"
      "SFXSetCharacterStepsound(13, \"keeper\", \"x.wav\", 0.0, 0.0, \"y.wav\", 0.0, 0.0);"
      "SFXSetCharacterStepsound(12, \"keeper\", \"l.wav\", 1.0, 0.5, \"r.wav\", 2.0, 0.25);");
  // 270 degrees are 4.712 radians, which the heading holds as -1.571, one full turn less.
  EXPECT_NEAR(hero->GetHeading()->current, -1.5707963f, 1e-5f);
  // Equal ends and t = 1 mean that AlignTo sets the heading at once and leaves no turn running.
  EXPECT_EQ(hero->GetHeading()->start, hero->GetHeading()->target);
  EXPECT_EQ(hero->GetHeading()->t, 1.0f);
  cl_Character* keeper = stage->FindCharacter("keeper");
  // Zones are bits: 0 and 4 give 1 + 16 = 17. Zone 3 is blocked and allowed again, and 32 and -1
  // do not fit into the mask and leave it alone.
  EXPECT_EQ(keeper->GetBlockedZonesMask(), 17u);
  EXPECT_TRUE(trace.Contains("Zone 32 of keeper is outside 0..31"));
  const TiXmlElement* light = keeper->GetProperties()->FirstChildElement("CustomLight");
  ASSERT_NE(light, nullptr);
  EXPECT_STREQ(light->Attribute("ambient_r"), "255");
  // Colours go from 0..1 to 0..255 and are cut, not rounded: 0.999 * 255 = 254.745 gives 254. The
  // 2.0 for blue is limited to 255.
  EXPECT_STREQ(light->Attribute("ambient_g"), "254");
  EXPECT_STREQ(light->Attribute("ambient_b"), "255") << "clamped";
  EXPECT_STREQ(light->Attribute("directional_r"), "0") << "clamped";
  EXPECT_STREQ(light->Attribute("directional_z"), "1");
  const Lines said = Said();
  ASSERT_EQ(said.size(), 3u);
  // "speed" was set to 2.5; "none" was never set, so the default given in the call, 9, comes back.
  EXPECT_EQ(said[0], "2.500000 9.000000");
  EXPECT_EQ(said[1], "1.500000");
  EXPECT_TRUE(keeper->IsIgnored());
  EXPECT_FALSE(keeper->HasAvoidance());
  float heroToA = 0.0f, ofB = 0.0f;
  // Read back as numbers because a direction computed with floats need not print as exactly 90.
  // The count of 2 makes sure both values were there.
  ASSERT_EQ(std::sscanf(said[2].c_str(), "%f %f", &heroToA, &ofB), 2);
  EXPECT_NEAR(heroToA, 90.0f, 0.01f);
  EXPECT_NEAR(ofB, 90.0f, 0.01f);
  const StepSoundEntry* slot = keeper->GetMovementCtrl()->stepSounds.Entry(12);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->leftSound, "l.wav");
  EXPECT_EQ(slot->rightVolume, 0.25f);
  auto remove = Run("RemoveCustomLight(\"keeper\");");
  EXPECT_EQ(keeper->GetProperties()->FirstChildElement("CustomLight"), nullptr);
}

TEST_F(NativesTest, TranslateCameraRelativeMovesTowardsTheCameraWhateverTheFacing) {
  // The camera stands at (0, 150, -1000): straight down -z from the origin.
  hero->locator.position = Vector3();
  // If the move followed the character's facing, this heading would mix x and z; the plain results
  // below show that it has no influence.
  hero->GetHeading()->current = 1.0f;
  auto thread = Run("TranslateCameraRelative(\"hero\", 0.0, 0.0, 1.0); TranslateCameraRelative(\"hero\", 2.0, 3.0, 0.0);");
  // The camera looks from -z, so one step towards it lowers z by 1, and its sideways axis runs
  // against world x, which turns 2 into -2. Height is taken straight, although the camera stands
  // 150 up.
  EXPECT_NEAR(hero->locator.position.x, -2.0f, 1e-4f);
  EXPECT_NEAR(hero->locator.position.y, 3.0f, 1e-4f);
  EXPECT_NEAR(hero->locator.position.z, -1.0f, 1e-4f);
}

TEST_F(NativesTest, GenderPlayerAndRemoval) {
  // The list is replaced by one in which "smith" has the parent "male", to show that gender is
  // found through the parent. The manager is made anew because it has to load the list again.
  testutil::WriteText("characters/characters.xml",
                      "<Characters><Character label=\"walker\" type=\"character\"/>"
                      "<Character label=\"female\" type=\"character\"/>"
                      "<Character label=\"male\" type=\"character\"/>"
                      "<Character label=\"smith\" type=\"character\" parent=\"male\"/></Characters>");
  actors = std::make_unique<cl_ActorManager>();
  actors->LoadCharacterList("characters/characters.xml");
  auto thread = Run("AddCharacter(\"she\", \"female\", \"a\"); AddCharacter(\"he\", \"smith\", \"a\");"
                    "Debugout(GetCharacterGender(\"she\"), \" \", GetCharacterGender(\"he\"), \" \", CharacterExists(\"he\"));"
                    "SetPlayerCharacter(\"she\"); Debugout(GetPlayerCharacterLabel());"
                    "RemoveCharacter(\"she\"); Debugout(\"[\", GetPlayerCharacterLabel(), \"] \", CharacterExists(\"she\"));");
  // Female is -1 and male is 1. Removing the player character also clears the player's label,
  // which the brackets make visible as an empty string.
  EXPECT_EQ(Said(), (Lines{"-1 1 1", "she", "[] 0"})) << "no dialog script is no error";
}

// Every native of these groups with missing, wrong-kind and outlandish arguments: a
// message or a default, never a fault.
TEST_F(NativesTest, EveryNativeSurvivesBadArguments) {
  std::vector<const char*> names(std::begin(gameapitest::kCharacterNatives), std::end(gameapitest::kCharacterNatives));
  names.insert(names.end(), std::begin(gameapitest::kStateNatives), std::end(gameapitest::kStateNatives));
  // Long enough to run past a fixed-size buffer or a message that assumes labels are short.
  const std::string longLabel(10000, 'k');
  // Each row is a full argument list, from none at all, through nil, arrays and structs, to a NaN
  // from 0.0 / 0.0 and floats far outside the integer range. The eleven heroes put a string where
  // numbers are expected.
  const std::string argumentSets[] = {
      "",
      "none, none, none, none, none, none, none, none, none, none, none",
      "arr, arr, arr, arr",
      "st, st, st",
      "\"hero\", 0.0 / 0.0, 1000000000000000000000000000000.0, -1000000000000000000000000000000.0, 2147483647, -2147483647",
      "\"hero\", \"" + longLabel + "\", \"" + longLabel + "\", 1.0, 1, 2, 3, true",
      "\"" + longLabel + "\", \"a\", \"b\"",
      "\"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\", \"hero\"",
      "\"all\", 1, 2.5, true, false, \"\"",
      "\"Missions/\", -2147483647, st, arr",
  };
  testutil::TraceCapture trace;
  std::string body = "auto none; auto arr; SetSize(arr, 2); struct st; st.x = 1;\n";
  // Each name is called with each row in turn, in one function. The calls share a stage, so later
  // ones also meet whatever earlier ones changed, such as a removed hero.
  for (const char* name : names)
    for (const std::string& args : argumentSets) body += std::string(name) + "(" + args + ");\n";
  // Only reached if none of the calls above ended the script.
  body += "Debugout(\"survived\");";
  auto thread = Run(body);
  // The walks and turns among them park the script a while.
  EXPECT_TRUE(RunUntil("survived")) << thread->GetState() << ::testing::PrintToString(m_said);
}

// ---- shared operations ------------------------------------------------------------------

TEST_F(NativesTest, ObjectTransformPrefersTheCharacterPlacementTheLocator) {
  // The label now names two things. GetObjectTransform finds the character at (5, 0, 5) first,
  // while FindPlacementTransform finds the locator at (200, 0, 0).
  cl_Character* a = stage->AddCharacter("walker", "a", true);  // a character named like the locator
  a->locator.position = Vector3(5.0f, 0.0f, 5.0f);
  EXPECT_EQ(GetObjectTransform("a").position, Vector3(5.0f, 0.0f, 5.0f));
  base::cl_Locator at;
  ASSERT_TRUE(FindPlacementTransform("a", at));
  EXPECT_EQ(at.position, Vector3(200.0f, 0.0f, 0.0f));
  // For an unknown label this one returns false, whereas GetObjectTransform has no way to fail and
  // gives the zero position.
  EXPECT_FALSE(FindPlacementTransform("nothing", at));
  EXPECT_EQ(GetObjectTransform("nothing").position, Vector3());
  EXPECT_STREQ(GetPlayerCharacterName().CStr(), "hero");
}

TEST_F(NativesTest, PropsAttachDetachAndKeepRecordsAndXmlInStep) {
  stage->AddCharacter("walker", "keeper", true);
  testutil::TraceCapture trace;
  // The same prop label is attached twice with different scales, so the 0.75 found afterwards
  // proves that the second call took effect.
  auto thread = Run("AttachObject(\"keeper\", \"R_Hand\", \"lamp\", \"prop\", 0.5);"
                    "AttachObject(\"keeper\", \"R_Hand\", \"lamp\", \"prop\", 0.75);");
  cl_Character* keeper = stage->FindCharacter("keeper");
  cl_Character* lamp = stage->FindCharacter("lamp");
  ASSERT_NE(lamp, nullptr);
  int lamps = 0;
  // Counts over the stage itself, since FindCharacter would return one lamp even if two were
  // there.
  for (cl_Character* c : stage->characters) lamps += c->label == "lamp";
  EXPECT_EQ(lamps, 1) << "attaching again replaces the prop";
  ASSERT_EQ(keeper->attachedObjects.size(), 1u);
  EXPECT_EQ(keeper->attachedObjects[0].boneIndex, -1) << "a bodiless actor has no bones";
  EXPECT_EQ(keeper->attachedObjects[0].scale, 0.75f);
  EXPECT_TRUE(lamp->IsIgnored());
  EXPECT_STREQ(lamp->GetProperties()->Attribute("is_attachment"), "1");
  // An attachment is kept twice, as a record in attachedObjects and as an element in the
  // properties. Both must have exactly one entry, and both must be empty after the detach.
  const TiXmlElement* element = keeper->GetProperties()->FirstChildElement("AttachedObject");
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->Attribute("character"), "lamp");
  EXPECT_EQ(element->NextSiblingElement("AttachedObject"), nullptr);

  // The hero does not hold the lamp. The call is reported and removes neither the prop nor the
  // keeper's record.
  auto wrong = Run("DetachObject(\"hero\", \"lamp\");");
  EXPECT_TRUE(trace.Contains("Handheld not found at character"));
  EXPECT_NE(stage->FindCharacter("lamp"), nullptr) << "the prop stays";
  auto right = Run("DetachObject(\"keeper\", \"lamp\");");
  // Detaching from the right character also takes the prop off the stage.
  EXPECT_EQ(stage->FindCharacter("lamp"), nullptr);
  EXPECT_TRUE(keeper->attachedObjects.empty());
  EXPECT_EQ(keeper->GetProperties()->FirstChildElement("AttachedObject"), nullptr);
}

TEST_F(NativesTest, TheKeepersScriptHangsTheDemoLanternOnHerRightHand) {
  UseDemoActors();
  // The script file has to be in place before AddCharacter, which runs it while the keeper is
  // being added; the attachment checked below comes from there.
  stagetest::fs::create_directories("scripts/dialogs");
  stagetest::fs::copy_file(stagetest::fs::path(QUARVEL_SOURCE_DIR) / "data/scripts/dialogs/keeper.cis",
                           "scripts/dialogs/keeper.cis");
  auto thread = Run("AddCharacter(\"keeper\", \"female\", \"a\");");
  cl_Character* keeper = stage->FindCharacter("keeper");
  ASSERT_NE(keeper, nullptr);
  ASSERT_EQ(keeper->attachedObjects.size(), 1u) << "PrepareCharacter ran";
  // Unlike the bodiless test actors, the demo figure has bones, so the name gives a real index and
  // not -1.
  EXPECT_GE(keeper->attachedObjects[0].boneIndex, 0) << "R_Hand found";
  ASSERT_NE(stage->FindCharacter("lantern"), nullptr);
  EXPECT_TRUE(stage->FindCharacter("lantern")->IsHandheld());
  const TiXmlElement* element = keeper->GetProperties()->FirstChildElement("AttachedObject");
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->Attribute("character"), "lantern");
  // Steps the stage with the lantern in her hand, so that the update of an object attached to a
  // real bone runs too.
  for (int i = 0; i < 5; ++i) Frame();
}

TEST_F(NativesTest, ParticlesFadeOrGoAtOnceAndTheirElementGoesWithTheDetach) {
  stagetest::fs::create_directories("particles");
  stagetest::fs::copy_file(stagetest::fs::path(QUARVEL_SOURCE_DIR) / "data/particles/smoke.xml",
                           "particles/smoke.xml");
  // Counts the hero's property elements of one kind, to compare them with the records in
  // attachedParticles.
  auto count = [this](const char* kind) {
    int n = 0;
    for (const TiXmlElement* e = hero->GetProperties()->FirstChildElement(kind); e; e = e->NextSiblingElement(kind))
      ++n;
    return n;
  };
  ASSERT_TRUE(AttachParticleToCharacter("hero", "R_Hand", "particles/smoke.xml", "puff", 2));
  // Same label, other mode: the first effect must go at once, leaving one record with mode 3 and
  // one element.
  ASSERT_TRUE(AttachParticleToCharacter("hero", "R_Hand", "particles/smoke.xml", "puff", 3));
  ASSERT_EQ(hero->attachedParticles.size(), 1u) << "the same label replaces";
  EXPECT_EQ(hero->attachedParticles[0]->mode, 3);
  EXPECT_EQ(hero->attachedParticles[0]->boneIndex, -1);
  EXPECT_EQ(count("AttachedParticle"), 1);
  // A path that climbs out with ".." is refused, and so is an unknown character; neither call adds
  // a record.
  EXPECT_FALSE(AttachParticleToCharacter("hero", "R_Hand", "../smoke.xml", "bad", 0));
  EXPECT_FALSE(AttachParticleToCharacter("ghost", "R_Hand", "particles/smoke.xml", "puff", 0));

  // With false the effect fades: its record stays while it dies away, but the element is removed
  // immediately, so the properties no longer list it. The call with true then drops the fading
  // record as well.
  EXPECT_TRUE(DetachParticleFromCharacter("hero", "puff", false));
  EXPECT_EQ(hero->attachedParticles.size(), 1u) << "fading out";
  EXPECT_EQ(count("AttachedParticle"), 0);
  EXPECT_TRUE(DetachParticleFromCharacter("hero", "puff", true));
  EXPECT_TRUE(hero->attachedParticles.empty());
  EXPECT_FALSE(DetachParticleFromCharacter("ghost", "puff", true));
}

}  // namespace

}  // namespace game_natives_test
