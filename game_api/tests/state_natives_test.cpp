// The state, display and option natives and the game value, attribute and object
// natives over a session with a stage: display modes and options as tables, typed
// values through the game-state document, the attribute cursor with stale and forged
// cursors, chance, configuration, objects under a point and hotspot states, states
// popped by their own scripts, gamma in the pixels the window shows, and the demo's
// crate with the hud's hint.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/platform.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/variant.h"
#include "foundation/xml.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/game_widgets.h"
#include "game_api/tests/native_names.h"
#include "gui/gui_main.h"
#include "gui/gui_module.h"
#include "platform/tests/draw_fixture.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_string.h"
#include "script/run/var_xml.h"

namespace state_natives_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// Compiles `source` as a fresh module and runs its function Probe; the result.
CSS::Var RunProbe(const std::string& source) {
  // The counter is static and runs on across tests, so a new probe does not reuse the module name
  // of an earlier one.
  static int n = 0;
  const std::string module = "probe" + std::to_string(++n);
  auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
  // Compiling gives 0 on success. This is EXPECT and not ASSERT, because ASSERT returns without a
  // value and the function has to return a Var.
  EXPECT_EQ(compiler->CompileText((module + ".cis").c_str(), source.c_str()), 0) << source;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // A nil Var stands for a probe that could not start, so callers that expect a value fail on
  // their own checks.
  if (!thread->Start(module.c_str(), "Probe")) return CSS::Var();
  // The result is resolved to its target and copied into the return value while the thread that
  // owns it is still alive.
  return thread->GetResult().Target();
}

// The value of one script expression.
CSS::Var Eval(const std::string& expression) {
  // Takes a single expression only, because it is pasted behind "return"; statements go through
  // Do.
  return RunProbe("function auto Probe() { return " + expression + "; }\n");
}

// Statements, then the lines they wrote.
Lines Do(const std::string& body) {
  // The probe's result is dropped. TakeSaid empties the log, so output left from an earlier step
  // would show up here unless it was taken before.
  RunProbe("function Probe() {\n" + body + "\n}\n");
  return TakeSaid();
}

// "(nil)" is returned whenever the value has no C string, so it is not proof of nil by itself; the
// display test converts numbers and bools separately.
std::string Text(const CSS::Var& v) {
  const char* text = v.GetCString();
  return text ? text : "(nil)";
}

// The start values that the tests calculate from: 1024x768 at 60, quality 2 with multisampling 2.
// The Game element lies outside Options and is what GetConfig reads.
const char kOptions[] =
    "<Config><Options><version Value=\"2\"/><Gfx><Width Value=\"1024\"/><Height Value=\"768\"/>"
    "<RefreshRate Value=\"60\"/><Gamma Value=\"1\"/><GfxQuality Value=\"2\"/><NPCLOD Value=\"1\"/>"
    "<CharacterLOD Value=\"1\"/><Multisampling Value=\"2\"/><Reflections Value=\"1\"/></Gfx></Options>"
    "<Game speed=\"3\" name=\"harbour\" flag=\"~i_2\"/></Config>";

// Most attributes carry their type in front of the value: ~i_ for int, ~f_ for float, ~b_ for bool
// and ~s_ for string. CurrentScene has no prefix and is read as a plain string. The weather stands
// on Scenes, not on quay, to test inheritance.
const char kInitialState[] =
    "<GameState><Missions CurrentScene=\"quay\" CurrentSceneFile=\"quay\" GameTime=\"~f_0\"/>"
    "<Scenes weather=\"~s_rain\"><quay/></Scenes><Values chapter=\"~i_1\" map_found=\"~b_0\"/></GameState>";

// The lid inside the crate gives the object natives a nested element to read. The tests reach this
// content under "Objects/".
const char kSceneObjects[] =
    "<SceneObjects><CharList><hero tooltip=\"#char_hero\"/></CharList>"
    "<HotSpotList><quay state=\"~i_1\"><crate tooltip=\"#hotspot_crate\"><lid colour=\"~s_brown\"/></crate>"
    "</quay></HotSpotList></SceneObjects>";

// A session on a scene of that name whose hotspot "crate" covers the screen's top left
// corner (0..100 on both axes).
class CrateSceneTest : public SessionTest {
 protected:
  // The scene file and its script are written before NewStage is called with their name. The
  // session's stage is then set, as FindObject and GetSceneName ask the session.
  void EnterCrateScene(const char* name) {
    stagetest::WriteScene(
        name,
        "<HotSpots><HotSpot label=\"crate\"><Point x=\"0\" y=\"0\"/><Point x=\"100\" y=\"0\"/>"
        "<Point x=\"100\" y=\"100\"/><Point x=\"0\" y=\"100\"/></HotSpot></HotSpots>");
    stagetest::WriteScript(name, "\n");
    session->stage = &NewStage(name);
  }
};

class StateNativesTest : public CrateSceneTest {
 protected:
  // Globals are put back to their defaults here as well as in TearDown, so a test does not depend
  // on what ran before it. The content files are written before LoadInitialGameState reads them.
  void SetUp() override {
    CrateSceneTest::SetUp();
    GetSessionGlobals() = SessionGlobals();
    base::GetGraphicsSettings() = base::GraphicsSettings();
    ASSERT_TRUE(base::Variant::LoadXmlText(system.GetSettings(), kOptions));
    WriteContent(kInitialState, "<Tokens/>", kSceneObjects);
    session->LoadInitialGameState();
    EnterCrateScene("quay");
    stage->AddCharacter("walker", "hero", true);
    stage->SetPlayerCharacter("hero");
    RegisterGameScriptFunctions(CSS::GetContext());
    TakeSaid();
  }
  void TearDown() override {
    base::GetGraphicsSettings() = base::GraphicsSettings();
    GetSessionGlobals() = SessionGlobals();
    // The display test sets the start scene, which is a global.
    g_StartScene.clear();
    CrateSceneTest::TearDown();
  }
  // Goes through the session on each call and keeps no pointer. It expects Missions to exist,
  // which holds once the initial state is loaded.
  TiXmlElement* Missions() { return session->GetGameState().RootElement()->FirstChildElement("Missions"); }
  // "(none)" marks a missing option, which GetOptionValue would hide behind its default of 1. The
  // %g format keeps the expected texts short: "1" and "0.5".
  std::string Option(const char* name) {
    float value = -99.0f;
    if (!base::cl_System::GetOptionFloat(name, value)) return "(none)";
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
  }
  // Gives the modes the indices 0 for 800x600, 1 for 1024x768 and 2 for 1280x720. In each, rate
  // index 0 is -1 and index 1 is 60; the test also uses index 2 of the first mode, 75.
  static void Modes(int multisampleLevels) {
    base::GraphicsSettings& settings = base::GetGraphicsSettings();
    settings.multisampleQualityLevels = multisampleLevels;
    const int32_t modes[][3] = {{800, 600, 75}, {1024, 768, 60}, {1280, 720, 60}};
    for (const auto& m : modes) {
      auto& mode = settings.displayModes[{m[0], m[1]}];
      mode.width = m[0];
      mode.height = m[1];
      mode.refreshRates = {-1, 60, m[2]};
    }
  }
};

// ---- display and options ------------------------------------------------------------------

TEST_F(StateNativesTest, DisplayNativesFollowTheModeTableAndTheOptions) {
  Modes(1);
  struct Case {
    const char* expression;
    std::string expect;  // the result as text ("(nil)" for nil)
  };
  // Indices just outside the table, -1 and 3, give nil for a resolution and 0 for a rate or count.
  // Width and height are each padded to five places. The current mode, 1024x768 at 60, is found as
  // resolution 1 and rate 1. Reading an unknown option gives 1.0, and setting it is refused.
  const std::vector<Case> cases = {
      {"DisplayGetResolutionCount()", "3"},
      {"DisplayGetResolution(-1)", "(nil)"},
      {"DisplayGetResolution(3)", "(nil)"},
      {"DisplayGetResolution(0)", "  800x  600"},
      {"DisplayGetResolution(2)", " 1280x  720"},
      {"DisplayGetFPSCount(0)", "3"},
      {"DisplayGetFPSCount(3)", "0"},
      {"DisplayGetFPS(0, 2)", "75"},
      {"DisplayGetFPS(0, 3)", "0"},
      {"DisplayGetFPS(-1, 0)", "0"},
      {"DisplayGetCurrentResolution()", "1"},
      {"DisplayGetCurrentFPS()", "1"},
      {"DisplayGetGFXQuality()", "2"},
      {"GetOptionValue(\"Gfx/Nothing/\")", "1.000000"},
      {"GetOptionValue(\"Gfx/RefreshRate/\")", "60.000000"},
      {"SetOptionValue(\"Gfx/Nothing/\", 2.0)", "0"},
      {"DebugGetStartScene()", ""},
  };
  // The value is turned into text by its own kind, so a case also shows the type: an int 1 reads
  // "1" but a float 1 reads "1.000000".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    const CSS::Var v = Eval(c.expression);
    std::string got = Text(v);
    if (v.IsInt()) got = std::to_string(v.GetInt());
    if (v.IsBool()) got = v.GetBool() ? "1" : "0";
    if (v.IsFloat()) got = std::to_string(v.GetFloat());
    EXPECT_EQ(got, c.expect);
  }
  EXPECT_EQ(Option("Gfx/Nothing/"), "(none)") << "a missing option stays missing";

  // The current mode again writes nothing; another mode writes all three.
  EXPECT_FALSE(Eval("DisplaySet(1, 1)").GetBool());
  // Rate index 3 does not exist for mode 0, so the call fails as a whole and the width stays at
  // 1024.
  EXPECT_FALSE(Eval("DisplaySet(0, 3)").GetBool());
  EXPECT_EQ(Option("Gfx/Width/"), "1024");
  EXPECT_TRUE(Eval("DisplaySet(0, 2)").GetBool());
  EXPECT_EQ(Option("Gfx/Width/") + "x" + Option("Gfx/Height/") + "@" + Option("Gfx/RefreshRate/"),
            "800x600@75");
  EXPECT_EQ(Eval("DisplayGetCurrentResolution()").GetInt(), 0);
  EXPECT_EQ(Eval("DisplayGetCurrentFPS()").GetInt(), 2);

  // Quality 1 on a device with one multisampling level: no multisampling.
  Do("DisplaySetGFXQuality(1);");
  // One quality value sets the others. Level 1 lowers the character detail to 0.5 and keeps
  // reflections; level 0, tried below, turns both to 0.
  EXPECT_EQ(Option("Gfx/GfxQuality/") + " " + Option("Gfx/NPCLOD/") + " " + Option("Gfx/CharacterLOD/") +
                " " + Option("Gfx/Multisampling/") + " " + Option("Gfx/Reflections/"),
            "1 0 0.5 0 1");
  EXPECT_EQ(Eval("DisplayGetGFXQuality()").GetInt(), 1);
  Do("DisplaySetGFXQuality(0);");
  EXPECT_EQ(Option("Gfx/CharacterLOD/") + " " + Option("Gfx/Reflections/"), "0 0");

  EXPECT_TRUE(Eval("SetOptionValue(\"Gfx/Gamma/\", 0.75)").GetBool());
  // The path works without its closing slash too, although the option was set with one.
  EXPECT_FLOAT_EQ(Eval("GetOptionValue(\"Gfx/Gamma\")").GetFloat(), 0.75f);
  g_StartScene = "demo";
  EXPECT_EQ(Text(Eval("DebugGetStartScene()")), "demo");
}

TEST_F(StateNativesTest, SpeedScalingMouseClocksAndLog) {
  testutil::TraceCapture trace;
  EXPECT_FLOAT_EQ(Eval("GetGameSpeed()").GetFloat(), 1.0f);
  Do("SetGameSpeed(0.5);");
  EXPECT_FLOAT_EQ(GetSessionGlobals().gameSpeed, 0.5f);
  // NaN, a negative number and infinity are each refused with a trace, and the 0.5 set before
  // stays in force.
  for (const char* bad : {"0.0 / 0.0", "-1.0", "1.0 / 0.0"}) Do(std::string("SetGameSpeed(") + bad + ");");
  EXPECT_FLOAT_EQ(Eval("GetGameSpeed()").GetFloat(), 0.5f) << "no number, no speed";
  EXPECT_TRUE(trace.Contains("is no game speed"));

  // 640 is half of 1280, while 400 is 0.56 of 720. The expected 0.5 is therefore the width's share
  // and not the height's.
  base::cl_System::SetScreenSize(640, 400);
  EXPECT_FLOAT_EQ(Eval("GetSceneScaling()").GetFloat(), 0.5f);
  base::cl_System::SetScreenSize(1280, 720);
  EXPECT_FLOAT_EQ(Eval("GetSceneScaling()").GetFloat(), 1.0f);

  EXPECT_EQ(Do("auto p = GetMousePos(); Debugout(p.x, \" \", p.y, \" \", GetMouseX());"),
            (Lines{"0.000000 0.000000 0.000000"}));
  EXPECT_GE(Eval("GetSystemTime()").GetFloat(), 0.0f);
  Do("Log(\"a line for the trace\");");
  EXPECT_TRUE(trace.Contains("a line for the trace"));
}

// ---- game values ----------------------------------------------------------------------------

TEST_F(StateNativesTest, EachValueKindTravelsThroughItsTypedText) {
  struct Case {
    const char* key;
    const char* value;   // a script expression
    const char* stored;  // the attribute's text
    const char* kind;    // what GetValue gives back
  };
  // Tiny and huge have no expected text: at six decimals 0.0000001 would be stored as zero, so
  // they need another notation. Only the exact value coming back is checked for them. "deep/er"
  // names an attribute on an element below Missions.
  const std::vector<Case> cases = {
      {"count", "3", "~i_3", "int"},
      {"negative", "-2147483647", "~i_-2147483647", "int"},
      {"half", "0.5", "~f_0.500000", "float"},
      {"tenth", "0.1", "~f_0.100000", "float"},
      {"tiny", "0.0000001", nullptr, "float"},
      {"huge", "30000000000000000000000000000000000000.0", nullptr, "float"},
      {"yes", "true", "~b_1", "bool"},
      {"no", "false", "~b_0", "bool"},
      {"name", "\"harbour\"", "~s_harbour", "string"},
      {"deep/er", "7", "~i_7", "int"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Cleared for each case, so that the flag seen afterwards was set by this very SetValue.
    session->needsSave = false;
    Do(std::string("SetValue(\"") + c.key + "\", " + c.value + ");");
    EXPECT_TRUE(session->needsSave);
    const std::string path = std::string("Missions/") + c.key;
    // Splits the path at its last slash: "Missions/deep/er" becomes the element path
    // "Missions/deep/" and the attribute "er". The element has to be there, so SetValue must have
    // created it.
    const std::string holderPath = path.substr(0, path.rfind('/') + 1);
    TiXmlElement* holder = base::XmlFindPathElement(session->GetGameState(), holderPath.c_str());
    ASSERT_NE(holder, nullptr);
    const char* stored = holder->Attribute(path.substr(path.rfind('/') + 1).c_str());
    ASSERT_NE(stored, nullptr);
    if (c.stored) {
      EXPECT_STREQ(stored, c.stored);
    }
    // Exactly the value written, in its own kind.
    EXPECT_TRUE(Eval(std::string("GetValue(\"") + c.key + "\") == " + c.value).GetBool()) << stored;
    // The comparison above is made inside the script; the kind is checked here as well, since
    // equality alone would not show an int that came back as a float.
    const CSS::Var back = Eval(std::string("GetValue(\"") + c.key + "\")");
    const std::string kind = back.IsInt()     ? "int"
                             : back.IsFloat() ? "float"
                             : back.IsBool()  ? "bool"
                                              : "string";
    EXPECT_EQ(kind, c.kind);
  }

  // "~u_" is read as a unicode string.
  Missions()->SetAttribute("greeting", "~u_\xC3\xA9t\xC3\xA9");
  // The attribute holds UTF-8, where each accented letter takes two bytes. It comes back as UTF-16
  // with one unit per letter, three in all.
  const CSS::Var unicode = Eval("GetValue(\"greeting\")");
  const auto* text = unicode.GetExtension<CSS::VarUnicode>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), std::u16string(u"\u00e9t\u00e9"));
}

TEST_F(StateNativesTest, MissingValuesAndRefusedKeysAddNothingToTheGameState) {
  testutil::TraceCapture trace;
  // The whole document is printed before and after and compared as text, so an element or
  // attribute created by a mere lookup would show up wherever it was added.
  TiXmlPrinter before;
  session->GetGameState().Accept(&before);
  const std::string longKey(10000, 'k');
  for (const std::string& key :
       {std::string("never"), std::string("no/such/element"), std::string(""), longKey})
    EXPECT_EQ(Eval("GetValue(\"" + key + "\")").Kind(), uint32_t(CSS::kNil)) << key.substr(0, 20);
  EXPECT_EQ(Eval("GetGameValue(\"Nowhere/at/all\")").Kind(), uint32_t(CSS::kNil));
  EXPECT_EQ(Eval("GameGetFirstAttribute(\"Nowhere/\")").Kind(), uint32_t(CSS::kNil));

  session->needsSave = false;
  Do("SetValue(\"nothing\");");
  // SetValue without a value writes nothing but still marks the session as needing a save.
  EXPECT_TRUE(session->needsSave) << "set even when nothing is written";
  // Keys that no savegame could hold are refused.
  for (const char* key : {"two words", "a/<b", "1st", "x/", "a//b", ""})
    Do(std::string("SetValue(\"") + key + "\", 1);");
  // An array has no typed text form, so nothing may be written for it.
  Do("auto a; SetSize(a, 2); SetValue(\"list\", a);");
  TiXmlPrinter after;
  session->GetGameState().Accept(&after);
  EXPECT_EQ(after.Str(), before.Str());
  EXPECT_TRUE(trace.Contains("cannot name a game value"));
  Do("SetValue(\"" + longKey + "\", 1);");
  // This is the same 10000-character key that gave nil further up; it is written only after the
  // comparison, as it does change the document. The length of a key is no reason to refuse it.
  EXPECT_TRUE(Eval("GetValue(\"" + longKey + "\") == 1").GetBool()) << "a long name is a name";
}

TEST_F(StateNativesTest, GameValuesReadInheritedAttributesAndWholeObjectElements) {
  EXPECT_EQ(Eval("GetGameValue(\"Values/chapter\")").GetInt(), 1);
  EXPECT_EQ(Text(Eval("GetGameValue(\"Scenes/quay/weather\")")), "rain") << "inherited from Scenes";
  // An element comes back as a structure: its attributes are members, and its child elements are
  // nested structures. Both spellings of the path are tried, with and without the closing slash.
  EXPECT_EQ(Do("auto crate = GetGameValue(\"Objects/HotSpotList/quay/crate\");"
               "auto lid = crate.lid; Debugout(crate.tooltip, \" \", lid.colour);"
               "auto quay = GetGameValue(\"Objects/HotSpotList/quay/\"); auto inner = quay.crate;"
               "Debugout(quay.state, \" \", inner.tooltip);"),
            (Lines{"#hotspot_crate brown", "1 #hotspot_crate"}));
  EXPECT_EQ(Eval("GetGameValue(\"Objects/HotSpotList/elsewhere\")").Kind(), uint32_t(CSS::kNil));
}

// An element nested deeper than any savegame may be is read down to the limit, never
// by a recursion as deep as the element.
TEST(FromXmlElement, ReadsNestedElementsDownToTheLimitAndRefusesNull) {
  testutil::TraceCapture trace;
  CSS::Var value;
  value.SetInt(1);
  // The value held 1 before, so nil afterwards shows that a refused call clears its output and
  // does not leave the old value standing.
  EXPECT_FALSE(CSS::FromXmlElement(nullptr, value));
  EXPECT_EQ(value.Kind(), uint32_t(CSS::kNil));
  TiXmlElement root("root");
  TiXmlElement* at = &root;
  // Builds a chain of 300 elements below the root, each marked with its own depth. LinkEndChild
  // takes over the new element and returns it, so only the root is owned by the test.
  for (int i = 0; i < 300; ++i) {
    at->SetAttribute("depth", ("~i_" + std::to_string(i)).c_str());
    at = at->LinkEndChild(new TiXmlElement("e"))->ToElement();
  }
  ASSERT_TRUE(CSS::FromXmlElement(&root, value));
  int depth = 0;
  // Follows the member "e" from structure to structure and ends where it is missing or no longer a
  // structure. The check of each depth shows that no level is skipped.
  for (const CSS::Var* v = &value; v && v->GetExtension<CSS::t_Named>(); ++depth) {
    CSS::t_Named* s = v->GetExtension<CSS::t_Named>();
    const CSS::Var* d = s->FindMember("depth");
    ASSERT_TRUE(d && d->IsInt());
    EXPECT_EQ(d->GetInt(), depth);
    v = s->FindMember("e");
  }
  // The root is depth 0 and 256 levels may lie below it, which makes 257 structures out of the 301
  // elements.
  EXPECT_EQ(depth, 257);
  EXPECT_TRUE(trace.Contains("nests deeper than 256 levels"));
}

TEST_F(StateNativesTest, TheAttributeCursorWalksAnElementAndRefusesStaleOrForgedCursors) {
  // New attributes go behind the existing ones, so the walk below meets a and b last.
  Do("SetValue(\"a\", 1); SetValue(\"b\", \"two\");");
  // The cursor is a structure with the current key and value, and each call turns it into the next
  // one until NULL. Values arrive with their type read, so GameTime prints as a float.
  EXPECT_EQ(Do("auto c = GameGetFirstAttribute(\"Missions/\");"
               "while (c != NULL) { Debugout(c.key, \"=\", c.value); c = GameGetNextAttribute(c); }"),
            (Lines{"CurrentScene=quay", "CurrentSceneFile=quay", "GameTime=0.000000", "a=1", "b=two"}));

  // The messages looked for below are warnings and need level 1.
  g_Debug_ScriptWarningLevel = 1;
  struct Case {
    const char* name;
    std::string script;  // leaves the cursor to try in c
    const char* message;
  };
  // Besides key and value a cursor carries its position in _int and its element in _path. A cursor
  // is refused when these do not match the document: a position out of range, an element whose
  // attribute differs, or an attribute that has gone.
  const std::vector<Case> cases = {
      {"an int", "auto c = 3;", "Expecting struct from 'GameGetFirstAttribute'"},
      {"nil", "auto c;", "Expecting struct from 'GameGetFirstAttribute'"},
      {"no _int", "struct c; c.key = \"a\";", "Invalid struct found"},
      {"forged position", "auto c = GameGetFirstAttribute(\"Missions/\"); c._int = 99;",
       "Invalid struct found"},
      {"negative", "auto c = GameGetFirstAttribute(\"Missions/\"); c._int = -1;", "Invalid struct found"},
      {"another element", "auto c = GameGetFirstAttribute(\"Missions/\"); c._path = \"Values/\";",
       "Invalid struct found"},
      {"stale",
       "auto c = GameGetFirstAttribute(\"Missions/\"); c = GameGetNextAttribute(c); RemoveCurrent();",
       "Invalid struct found"},
  };
  // A script cannot remove an attribute by itself: the test does it between the steps.
  CSS::Context& context = CSS::GetContext();
  context.BindFunction("RemoveCurrent", new sessiontest::TestNative([](CSS::t_Interface&, CSS::Var&) {
                         cl_Session::GetCurrent()
                             ->GetGameState()
                             .RootElement()
                             ->FirstChildElement("Missions")
                             ->RemoveAttribute("CurrentSceneFile");
                       }));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TraceCapture trace;
    // Each bad cursor ends the walk with NULL and a message, so a script's while loop stops and
    // does not run on over wrong attributes.
    EXPECT_EQ(Do(c.script + " Debugout(GameGetNextAttribute(c) == NULL);"), (Lines{"1"}));
    EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
  }
  // The last attribute ends the walk without a word.
  testutil::TraceCapture trace;
  // Values has two attributes, so one step reaches map_found, the last. The NULL after it is the
  // normal end and must not be reported as an error.
  EXPECT_EQ(Do("auto c = GameGetFirstAttribute(\"Values/\"); c = GameGetNextAttribute(c);"
               "Debugout(c.key, \" \", GameGetNextAttribute(c) == NULL);"),
            (Lines{"map_found 1"}));
  EXPECT_EQ(trace.Count(), 0u) << trace.All();
  g_Debug_ScriptWarningLevel = 0;
}

// ---- chance, configuration, scene -----------------------------------------------------------

TEST_F(StateNativesTest, RandomStaysInItsRangeAndGivesZeroForNoRange) {
  // Chance needs many draws: 300 rolls have to stay within 0 to 5 and 300 fractions within 0 up to
  // but not including 1. The kind matters too, as a positive count gives an int while no argument
  // or -1 gives a float.
  for (int i = 0; i < 300; ++i) {
    const CSS::Var die = Eval("Random(6)");
    ASSERT_TRUE(die.IsInt());
    ASSERT_GE(die.GetInt(), 0);
    ASSERT_LE(die.GetInt(), 5);
    const CSS::Var chance = Eval(i % 2 ? "Random()" : "Random(-1)");
    ASSERT_TRUE(chance.IsFloat());
    ASSERT_GE(chance.GetFloat(), 0.0f);
    ASSERT_LT(chance.GetFloat(), 1.0f);
  }
  // Only -1 asks for a fraction; other counts below 1 give an int 0. For 1 the result is 0 as
  // well, the only number in its range.
  for (const char* n : {"0", "-2", "-2147483647", "1"}) {
    const CSS::Var v = Eval(std::string("Random(") + n + ")");
    EXPECT_TRUE(v.IsInt()) << n;
    EXPECT_EQ(v.GetInt(), 0) << n;
  }
  // 2.9 is cut to 2, which leaves 0 and 1 as possible results.
  EXPECT_EQ(Eval("Random(2.9)").GetInt() <= 1, true) << "a float is taken as an int";
}

TEST_F(StateNativesTest, ConfigAndSceneName) {
  const CSS::Var speed = Eval("GetConfig(\"Game\", \"speed\")");
  ASSERT_TRUE(speed.IsFloat()) << "an int attribute comes as a float";
  EXPECT_FLOAT_EQ(speed.GetFloat(), 3.0f);
  EXPECT_EQ(Text(Eval("GetConfig(\"Game\", \"name\")")), "harbour");
  EXPECT_EQ(Eval("GetConfig(\"Game\", \"missing\")").Kind(), uint32_t(CSS::kNil));
  EXPECT_EQ(Eval("GetConfig(\"Nothing\", \"speed\")").Kind(), uint32_t(CSS::kNil));
  EXPECT_EQ(Text(Eval("GetSceneName()")), "quay");
  // Without a stage both natives give nil and do not reach for a scene that is not there.
  session->stage = nullptr;
  EXPECT_EQ(Eval("GetSceneName()").Kind(), uint32_t(CSS::kNil));
  EXPECT_EQ(Eval("FindObject(50.0, 50.0)").Kind(), uint32_t(CSS::kNil));
}

// ---- objects --------------------------------------------------------------------------------

TEST_F(StateNativesTest, ASwitchedOffHotspotIsPickedNoMoreAndTheHudHears) {
  testutil::WriteText("scripts/hudhotspots.cis",
                      "function OnHotspotChange() { Debugout(\"hint dropped\"); }\n");
  ASSERT_TRUE(CSS::GetContext().CompileFile("hudhotspots.cis", true));
  // The point (50, 50) lies inside the crate's square from 0 to 100, and (900, 650) lies outside
  // it.
  EXPECT_EQ(Text(Eval("FindObject(50.0, 50.0)")), "crate");
  EXPECT_EQ(Eval("FindObject(900.0, 650.0)").Kind(), uint32_t(CSS::kNil));
  session->needsSave = false;
  EXPECT_EQ(Do("SetHotspotState(\"crate\", 0);"), (Lines{"hint dropped"}));
  EXPECT_TRUE(session->needsSave);
  const TiXmlElement* crate = session->FindObjectInfo("quay", "crate");
  ASSERT_NE(crate, nullptr);
  // The state is kept with its type prefix, so a reader gets an int back.
  EXPECT_STREQ(crate->Attribute("state"), "~i_0");
  EXPECT_EQ(crate->FirstChildElement("state"), nullptr) << "an attribute, as the pick reads it";
  EXPECT_EQ(Eval("FindObject(50.0, 50.0)").Kind(), uint32_t(CSS::kNil));
  Do("SetHotspotState(\"crate\", 1);");
  EXPECT_EQ(Text(Eval("FindObject(50.0, 50.0)")), "crate");

  testutil::TraceCapture trace;
  session->needsSave = false;
  // An unknown hotspot is reported, yet the hud is still told and the session still marked for
  // saving, just as for a known one.
  EXPECT_EQ(Do("SetHotspotState(\"barrel\", 0);"), (Lines{"hint dropped"}));
  EXPECT_TRUE(trace.Contains("Error: Unable to find object info for quay::barrel"));
  EXPECT_TRUE(session->needsSave);
  // NaN, a number far beyond any screen and minus infinity must end as "nothing here" and not
  // upset the hit test.
  for (const char* x : {"0.0 / 0.0", "1000000000000000000000000000000.0", "-1.0 / 0.0"})
    EXPECT_EQ(Eval(std::string("FindObject(") + x + ", 50.0)").Kind(), uint32_t(CSS::kNil)) << x;
}

TEST_F(StateNativesTest, InitObjectValuesFillsAStructureByIndexOrName) {
  g_Debug_ScriptWarningLevel = 1;
  testutil::TraceCapture trace;
  // The object can be named by label or by index: the crate is index 0, and either way the
  // structure gets its label. Index 99 and a missing second argument give 0, but neither counts as
  // a missing structure.
  EXPECT_EQ(Do("struct s; s.old = 1; Debugout(InitObjectValues(s, \"crate\"), \" \", s.label);"
               "Debugout(InitObjectValues(s, 0), \" \", s.label);"
               "Debugout(InitObjectValues(s, 99), \" \", InitObjectValues(s));"),
            (Lines{"1 crate", "1 crate", "0 0"}));
  EXPECT_FALSE(trace.Contains("Struct missing"));
  // None of these first arguments is a structure, so each call has to fail and give the warning
  // checked below.
  for (const char* arg : {"", "3", "\"crate\"", "NULL"})
    EXPECT_FALSE(Eval(std::string("InitObjectValues(") + arg + ")").GetBool()) << arg;
  EXPECT_TRUE(trace.Contains("InitObjectValues: Struct missing as first parameter"));
  g_Debug_ScriptWarningLevel = 0;
}

// ---- the demo's crate and the guide ---------------------------------------------------------

// The demo's game-state files and hud scripts over a scene "demo" that holds the crate.
class DemoValuesTest : public CrateSceneTest {
 protected:
  // Files are copied under the same relative paths they have in the demo's data. The game state is
  // loaded from the copies, then the natives and widgets are bound, and the modules the hud relies
  // on are compiled before CreateHud.
  void SetUp() override {
    CrateSceneTest::SetUp();
    const stagetest::fs::path source = stagetest::fs::path(QUARVEL_SOURCE_DIR) / "data";
    stagetest::fs::create_directories("scripts/menu");
    stagetest::fs::create_directories("scripts/System");
    stagetest::fs::create_directories("xml");
    stagetest::fs::create_directories("resources/gui");
    for (const char* file :
         {"xml/initialgamestate.xml", "xml/SceneObjects.xml", "scripts/menu/hud.cis",
          "scripts/menu/hud_characters.cis", "scripts/menu/hudhotspots.cis", "scripts/menu/hud_game.cis",
          "scripts/menu/hud_book.cis", "scripts/menu/huddialog.cis", "scripts/System/Diary.cis",
          "scripts/System/Minigame.cis", "scripts/System/Portolan.cis", "resources/gui/DejaVuSans.ttf"})
      stagetest::fs::copy_file(source / file, file, stagetest::fs::copy_options::overwrite_existing);
    session->LoadInitialGameState();
    EnterCrateScene("demo");
    ahead::GuiMain::Get().Init();
    RegisterGameWidgets(CSS::GetContext());
    RegisterGameScriptFunctions(CSS::GetContext());
    // The hud writes the story's pages into the diary.
    ASSERT_TRUE(CSS::GetContext().CompileFile("System/Diary.cis", true));
    // The hud's map item is the sea chart module's.
    ASSERT_TRUE(CSS::GetContext().CompileFile("System/Minigame.cis", true));
    ASSERT_TRUE(CSS::GetContext().CompileFile("System/Portolan.cis", true));
    session->CreateHud();
    // The tests call into the hud's modules directly, so a hud that did not come up ends the
    // set-up, with the script's own messages printed.
    ASSERT_NE(session->gui, nullptr) << ::testing::PrintToString(TakeSaid());
    TakeSaid();
  }
};

TEST_F(DemoValuesTest, TheCrateReportsItsChartOnceAndSwitchesOffWithItsHint) {
  // The scene's entry asks for the hint.
  const std::string hud = "hudhotspots::OnHotspotChange(); widget f = hudhotspots::hudFrame;\n";
  // Prints two flags, whether the hint is in the hud and whether the note is: "1 0" before the
  // crate is used and "0 1" afterwards.
  const std::string shown =
      "Debugout(GuiFindFirst(f, \"name\", \"crate_hint\") != NULL, \" \","
      " GuiFindFirst(f, \"name\", \"crate_note\") != NULL);\n";
  // All of it is one script, so no frame passes between the steps and the change from hint to note
  // has to happen within OnTrigger itself.
  EXPECT_EQ(Do(hud + shown + "hud::OnTrigger(\"crate\");\n" + shown +
               "Debugout(GetGameValue(\"Values/map_found\"), \" \", FindObject(50.0, 50.0) == NULL);"),
            (Lines{"1 0", "hud: OnTrigger crate", "0 1", "1 1"}))
      << "the hint goes, the note comes, the chart is kept and the crate is picked no more";
  EXPECT_TRUE(session->needsSave);
  // Switched off through the stored state, so it will still be off when the state is read again.
  EXPECT_STREQ(session->FindObjectInfo("demo", "crate")->Attribute("state"), "~i_0");
  // Once taken, the chart stays taken: no hint again; leaving the scene takes the note.
  EXPECT_EQ(Do(hud + "hud::OnTrigger(\"crate\");\n" + shown + "hud::OnSceneLeave();\n" + shown),
            (Lines{"hud: OnTrigger crate", "0 1", "0 0"}));
}

// The guide's example under "Game values" runs as written.
TEST_F(DemoValuesTest, TheGuidesGameValueExampleRuns) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::stringstream page;
  page << in.rdbuf();
  const std::string text = page.str();
  const size_t section = text.find("### Game values");
  ASSERT_NE(section, std::string::npos);
  // Steps over the section's XML block: the search for its closing fence starts 6 characters on,
  // behind "```xml". The script block is then the next fence followed by a line break, and its
  // text starts 4 characters after that.
  const size_t xmlEnd = text.find("```", text.find("```xml", section) + 6);
  const size_t open = text.find("```\n", xmlEnd + 3);
  ASSERT_NE(open, std::string::npos);
  const size_t close = text.find("```", open + 4);
  const Lines said = Do(text.substr(open + 4, close - open - 4));
  // Must hold before said[0] and said[1] are read.
  ASSERT_GE(said.size(), 3u) << ::testing::PrintToString(said);
  EXPECT_EQ(said[0], "chart taken, crates: 3");
  EXPECT_EQ(said[1], "crate: #hotspot_crate");
  EXPECT_NE(std::find(said.begin(), said.end(), "chart = sea chart"), said.end())
      << ::testing::PrintToString(said);
}

// A new diary page sets the hud's book pulsing about its centre (a Blinker), and opening
// the diary stills it at its own size. Without a device the button has no picture: a
// frame of its name and place stands in for it.
TEST_F(DemoValuesTest, TheHudsBookPulsesAfterANewPageUntilTheDiaryOpens) {
  Do("GuiCreate(hud::Frame(), \"type\", \"Frame\", \"name\", \"diary_button\", \"xpos\", 1120, \"ypos\", 16,"
     " \"xsize\", 64, \"ysize\", 64);");
  const std::string book = "widget b = hud_book::Book();\n";
  // Prints the button's horizontal anchor and whether an animation runs on it: "0.000000 0" at
  // rest and "0.500000 1" while it pulses about its centre.
  const std::string look = "Debugout(GuiGetValue(b, \"xanchor\"), \" \", GuiIsAnimationRunning(b));\n";
  EXPECT_EQ(Do(book + look + "hud::OnTrigger(\"crate\");\n" + look),
            (Lines{"0.000000 0", "hud: OnTrigger crate", "0.500000 1"}));
  // Five steps of 0.05 s make the quarter second at which the scale is checked.
  for (int i = 0; i < 5; ++i) session->gui->Update(1.0f, 0.05f);
  EXPECT_EQ(Do(book + "Debugout(GuiGetValue(b, \"scale\") > 1.1);"), (Lines{"1"})) << "a quarter second in";
  // Stopping has to undo the pulse completely: the anchor returns to 0, the scale to 1 and the
  // position to the 1120 the button was created with.
  EXPECT_EQ(Do(book + "diary::Toggle();\n" + look +
               "Debugout(GuiGetValue(b, \"scale\"), \" \", GuiGetValue(b, \"xpos\"));"),
            (Lines{"0.000000 0", "1.000000 1120"}));
}

// ---- the state stack ------------------------------------------------------------------------

// A frame without its start-up, the GUI's natives bound, and a menu "GuiDemo" whose
// handlers change the stack they run on and then go on using their own widgets.
class StateStackTest : public SessionTest {
 protected:
  // Leaves the frame without its start-up, so the stack is empty and holds only what a test
  // pushes. The menu's file is written before PushModule("Demo") looks for it.
  void SetUp() override {
    SessionTest::SetUp();
    base::cl_System::SetScreenSize(1280, 720);
    cl_GameFrame::Config config;
    config.startup = false;
    frame = ahead::tRefPtr<cl_GameFrame>(new cl_GameFrame(config));
    ahead::GuiMain::Get().Init();
    RegisterGameScriptFunctions(CSS::GetContext());
    stagetest::fs::create_directories("scripts/menu");
    testutil::WriteText(
        "scripts/menu/GuiDemo.cis",
        "widget self;\n"
        "function OnCreate(widget frame) {\n"
        "  self = GuiCreate(GuiGetChild(frame), \"type\", \"Frame\", \"name\", \"demo\", \"xsize\", 10, "
        "\"ysize\", 10);\n"
        "}\n"
        "function bool OnKeyDown(float key, float c) {\n"
        "  if (key == 2) GameState_Pop(); else if (key == 3) GameState_Clear(); else "
        "GameState_Change(\"Demo\");\n"
        "  GuiSetValue(self, \"xpos\", 5);\n"
        "  Debugout(\"still \", GuiGetValue(self, \"name\"), \" \", GuiGetValue(self, \"xpos\"));\n"
        "  return true;\n"
        "}\n"
        "function OnUpdate(float timeFactor, float dt) {\n"
        "  GameState_Pop();\n"
        "  Debugout(\"updated \", GuiGetValue(self, \"name\"));\n"
        "}\n");
  }
  void TearDown() override {
    // The frame is let go before the base class takes down the session it runs on.
    frame = nullptr;
    SessionTest::TearDown();
  }
  ahead::tRefPtr<cl_GameFrame> frame;
};

TEST_F(StateStackTest, AStatePoppedByItsOwnScriptLivesUntilTheScriptsStepEnds) {
  for (uint8_t key : {2, 3, 4}) {
    SCOPED_TRACE(int(key));
    // The previous round leaves one state or none, depending on its key, so each round starts from
    // an emptied stack.
    frame->PopAllStates();
    ASSERT_TRUE(frame->PushModule("Demo"));
    ASSERT_TRUE(frame->PushModule("Demo"));
    TakeSaid();
    base::InputEvent event;
    event.type = base::InputEvent::KEY_DOWN;
    event.key = key;
    frame->HandleEvent(event);
    EXPECT_EQ(TakeSaid(), (Lines{"still demo 5"}));
    // Starting from two states, a pop leaves one and a clear leaves none. A change also leaves
    // one, so it replaces the whole stack and not just the top state.
    EXPECT_EQ(frame->GetStateCount(), key == 2 ? 1 : key == 3 ? 0 : 1);
  }
  frame->PopAllStates();
  ASSERT_TRUE(frame->PushModule("Demo"));
  TakeSaid();
  // The same rule for OnUpdate, where the state pops itself in the middle of its own update and
  // still reads its widget afterwards.
  frame->Update(1.0f, 0.016f);
  EXPECT_EQ(TakeSaid(), (Lines{"updated demo"}));
  EXPECT_EQ(frame->GetStateCount(), 0);
  EXPECT_FALSE(Eval("GameState_Pop()").GetBool()) << "an empty stack";
}

// The main menu's options panel over the state, display and option natives.
TEST_F(StateStackTest, TheMainMenusOptionsPanelShowsAndChangesTheOptions) {
  base::GetGraphicsSettings() = base::GraphicsSettings();
  auto& mode = base::GetGraphicsSettings().displayModes[{800, 600}];
  mode.width = 800, mode.height = 600, mode.refreshRates = {-1, 60};
  // This mode offers no 60 Hz although the options ask for it, so the panel finds mode 1 but falls
  // back to rate index 0, hence the "1 1 0" below.
  base::GetGraphicsSettings().displayModes[{1024, 768}] = {1024, 768, 0, {-1, 75}};
  base::GetGraphicsSettings().multisampleQualityLevels = 1;
  ASSERT_TRUE(base::Variant::LoadXmlText(system.GetSettings(), kOptions));
  const stagetest::fs::path source = stagetest::fs::path(QUARVEL_SOURCE_DIR) / "data";
  stagetest::fs::copy_file(source / "scripts/menu/guimainmenu.cis", "scripts/menu/guimainmenu.cis",
                           stagetest::fs::copy_options::overwrite_existing);
  ASSERT_TRUE(frame->PushModule("MainMenu"));
  TakeSaid();
  // The panel stands below the buttons; its arrows write the options at once.
  EXPECT_EQ(Do("Debugout(GuiFindFirst(guimainmenu::screen, \"name\", \"options_panel\") != NULL, \" \","
               " guimainmenu::mode, \" \", guimainmenu::rate);"),
            (Lines{"1 1 0"}));
  // From mode 1, the last of two, "mode_next" goes round to 800x600, and "quality_prev" lowers the
  // quality from 2 to 1.
  EXPECT_EQ(Do("guimainmenu::OptionsButton(\"mode_next\"); guimainmenu::OptionsButton(\"quality_prev\");"
               "guimainmenu::OptionsButton(\"start\");"),
            Lines{});
  EXPECT_EQ(base::cl_System::GetOption("Gfx/GfxQuality/"), 1.0f);
  // Starts multisampling at -1, so that the 0 expected below can only come from the option and not
  // from a failed read.
  float width = 0, rate = 0, multisampling = -1;
  base::cl_System::GetOptionFloat("Gfx/Width/", width);
  base::cl_System::GetOptionFloat("Gfx/RefreshRate/", rate);
  base::cl_System::GetOptionFloat("Gfx/Multisampling/", multisampling);
  EXPECT_EQ(width, 800.0f);
  EXPECT_EQ(rate, 60.0f);
  EXPECT_EQ(multisampling, 0.0f);
  EXPECT_EQ(Do("guimainmenu::SetGamma(0.5);"), Lines{});
  // The panel's value and the option are not on the same scale: 0.5 on the panel is stored as
  // 0.75.
  EXPECT_FLOAT_EQ(base::cl_System::GetOption("Gfx/Gamma/"), 0.75f);
  base::GetGraphicsSettings() = base::GraphicsSettings();
}

// ---- gamma ----------------------------------------------------------------------------------

class GammaTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before going on.
    if (HasFatalFailure()) return;
    stagetest::StartScripts();
    RegisterGameScriptFunctions(CSS::GetContext());
    base::Variant* gfx = base::Variant::Path(&system->GetSettings(), "Options/Gfx", false);
    ASSERT_NE(gfx, nullptr);
    // The option has to exist first, since SetOptionValue refuses one that is missing. 0.5 is the
    // neutral value.
    gfx->AppendElement("Gamma").Attribute("Value")->SetFloat(0.5f);
  }
  void TearDown() override {
    stagetest::StopScripts();
    DrawTest::TearDown();
  }
  // The red byte the window shows at (x, y).
  int Shown(int x, int y) {
    // The first call passes no buffer and only asks for the size; the second reads the rows at 4
    // bytes a pixel.
    uint32_t w = 0, h = 0;
    EXPECT_EQ(device->ReadWindowPixels(nullptr, 0, &w, &h), gpu::Result::Ok);
    std::vector<uint32_t> pixels(size_t(w) * h);
    EXPECT_EQ(device->ReadWindowPixels(pixels.data(), w * 4, nullptr, nullptr), gpu::Result::Ok);
    // A pixel is 0xAARRGGBB, so red lies in bits 16 to 23.
    return int((pixels[size_t(y) * w + x] >> 16) & 0xFF);
  }
};

TEST_F(GammaTest, TheGammaOptionReachesThePixelsTheWindowShows) {
  // A middle grey leaves room on both sides: 0x80 is 128, and the window shows 64 at gamma 0 and
  // 192 at gamma 1. The tolerance of 1 is for rounding.
  Clear(0xFF808080);
  Do("DisplayUpdateGamma();");
  EXPECT_NEAR(Shown(80, 60), 0x80, 1) << "0.5 is the straight ramp";
  Do("SetOptionValue(\"Gfx/Gamma/\", 0.0); DisplayUpdateGamma();");
  EXPECT_NEAR(Shown(80, 60), 0x40, 1) << "darker";
  Do("SetOptionValue(\"Gfx/Gamma/\", 1.0); DisplayUpdateGamma();");
  EXPECT_NEAR(Shown(80, 60), 0xC0, 1) << "brighter";
  // Reads the drawn picture and not the window. Gamma is applied only on the way to the screen, so
  // repeated changes do not add up.
  EXPECT_EQ(Pixel(80, 60).r, 0x80) << "what was drawn stays as drawn";
}

}  // namespace

}  // namespace state_natives_test
