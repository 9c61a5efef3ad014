// The session's game state and game properties: the document built from the three
// content files, merges into older savegames' states, tokens, object information and
// its inheritance, colours, positions, and the property scripts that run only when the
// combined flags change.
#include <tinyxml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/file_helpers.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game/virtual_screen.h"
#include "script/run/named.h"
#include "script/run/var_string.h"

namespace game_state_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// The "~i_" prefix marks a typed integer. Reading through a path drops it, so chapter comes back
// as "1".
const char kInitial[] = "<GameState><Missions CurrentScene=\"\"/><Values chapter=\"~i_1\"/></GameState>";
const char kTokens[] =
    "<Tokens><brass_key tooltip=\"#token_key\" weight=\"2\"/>"
    "<rope tooltip=\"Seil \xC3\xBC\" icon=\"rope\"/></Tokens>";
// The attributes on demo serve as defaults for the hotspots inside it. "hero" is both a character
// and a hotspot, to test which one wins, and keeper's and ghost's colours are deliberately not six
// hex digits.
const char kObjects[] =
    "<SceneObjects><CharList><hero color=\"e8c070\" tooltip=\"#char_hero\"/>"
    "<keeper color=\"12G456\"/><ghost color=\"\"/></CharList>"
    "<HotSpotList><demo state=\"~i_1\" cursor=\"~s_hand\" tooltip=\"plain_key\">"
    "<door tooltip=\"#hotspot_door\" cursor=\"~s_door\"/><crate/><hero tooltip=\"a hotspot hero\"/>"
    "</demo></HotSpotList></SceneObjects>";

// Turns a missing attribute into "(none)", so it can be compared as a string and stays distinct
// from an empty value.
std::string Attribute(TiXmlDocument& document, const char* path) {
  const char* text = base::XmlGetPathString(document, path);
  return text ? text : "(none)";
}

// Unicode text is tried before the plain string. Integers get an "int " prefix, so a typed 1 and
// the string "1" give different results and a test can tell which type was stored.
std::string Text(const CSS::Var* value) {
  if (!value) return "(none)";
  if (const auto* unicode = value->GetExtension<CSS::VarUnicode>()) {
    const std::u16string& t = unicode->Text();
    return std::string(base::U16ToUtf8(t.data(), t.size()).CStr());
  }
  if (const char* s = value->GetCString()) return s;
  if (value->IsInt()) return "int " + std::to_string(value->GetInt());
  return "(other)";
}

// Gives the file a modification time of the FILETIME value.
void SetFileTime(const char* path, uint64_t filetime) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_TRUE(sys::SetModTime(path, sys::FromWindowsFileTime(filetime)));
}

// ---- building the document --------------------------------------------------------

TEST_F(SessionTest, TheInitialStateTakesTheThreeFilesAndTheirTimesAsSignedHalves) {
  // The files must exist before their times can be set, and the times must be set before the load
  // that records them.
  WriteContent(kInitial, kTokens, kObjects);
  // Low words with the top bit set must read back as negative numbers.
  SetFileTime("xml/Tokens.xml", 0x01DB'1234'F000'0001ull);
  // Here the top bit of the low word is clear, so the value stays positive. The tokens' low word
  // 0xF0000001 reads back as -268435455.
  SetFileTime("xml/SceneObjects.xml", 0x01DB'1234'0ABC'DEF0ull);
  session->LoadInitialGameState();
  TiXmlDocument& state = session->GetGameState();
  EXPECT_EQ(Attribute(state, "Values/chapter"), "1");
  EXPECT_EQ(Attribute(state, "Objects/tokens_lo"), std::to_string(int32_t(0xF0000001u)));
  EXPECT_EQ(Attribute(state, "Objects/tokens_hi"), std::to_string(0x01DB1234));
  EXPECT_EQ(Attribute(state, "Objects/scene_lo"), std::to_string(0x0ABCDEF0));
  EXPECT_EQ(Attribute(state, "Objects/Tokens/brass_key/weight"), "2");
  EXPECT_EQ(Attribute(state, "Objects/CharList/hero/color"), "e8c070");
  // A path ending in a slash names an element; without the slash its last part is an attribute.
  EXPECT_NE(base::XmlFindPathElement(state, "Objects/HotSpotList/demo/door/"), nullptr);
  // None of the three files contains this element, so the load has to add it itself.
  EXPECT_NE(base::XmlFindPathElement(state, "dairy/"), nullptr);
}

// One damaged or absent content file and the trace it must produce. The tag is the word before " :
// " in the trace line, and it differs between the initial state ("token") and the two data files
// ("data").
struct BrokenFile {
  const char* name;
  const char* file;
  const char* content;  // null: missing
  const char* error;    // the first error line
  const char* tag;
};

class BrokenContentTest : public SessionTest, public ::testing::WithParamInterface<BrokenFile> {};

TEST_P(BrokenContentTest, IsTracedAndTheRestStillLoads) {
  WriteContent(kInitial, kTokens, kObjects);
  const BrokenFile& c = GetParam();
  // All three files were just written in good form, so a null content has to delete its file to
  // make it missing.
  if (c.content)
    testutil::WriteText(c.file, c.content);
  else
    sys::DeleteFile(c.file);
  testutil::TraceCapture trace;
  session->LoadInitialGameState();
  EXPECT_TRUE(trace.Contains(std::string(c.tag) + " : " + c.error)) << trace.All();
  EXPECT_TRUE(trace.Contains("tinyxml error description: ")) << trace.All();
  TiXmlDocument& state = session->GetGameState();
  // Even without a usable initial state there must be a root element, because the two data files
  // are stored beneath it.
  ASSERT_NE(state.RootElement(), nullptr);
  EXPECT_NE(base::XmlFindPathElement(state, "dairy/"), nullptr);
  // Each flag is true when the damaged file is a different one. With a broken initial state both
  // are true, so tokens and objects must still arrive.
  const bool tokens = std::string(c.file) != "xml/Tokens.xml";
  const bool objects = std::string(c.file) != "xml/SceneObjects.xml";
  EXPECT_EQ(base::XmlFindPathElement(state, "Objects/Tokens/brass_key/") != nullptr, tokens);
  EXPECT_EQ(base::XmlFindPathElement(state, "Objects/CharList/hero/") != nullptr, objects);
  // The time stamp follows the content: a file that failed to load leaves no stamp behind.
  EXPECT_EQ(Attribute(state, "Objects/tokens_lo") != "(none)", tokens);
  // The game goes on: the queries answer with their defaults.
  EXPECT_EQ(session->GetObjectColor("nobody"), 0xFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(
    GameState, BrokenContentTest,
    ::testing::Values(
        BrokenFile{"InitialMissing", "xml/initialgamestate.xml", nullptr,
                   "ERROR: unable to load 'xml/initialgamestate.xml'", "token"},
        BrokenFile{"InitialTruncated", "xml/initialgamestate.xml", "<GameState><Missions Cur",
                   "ERROR: unable to load 'xml/initialgamestate.xml'", "token"},
        BrokenFile{"TokensMissing", "xml/Tokens.xml", nullptr, "ERROR: unable to load 'xml/tokens.xml'",
                   "data"},
        BrokenFile{"TokensMalformed", "xml/Tokens.xml", "<Tokens><a></b></Tokens>",
                   "ERROR: unable to load 'xml/tokens.xml'", "data"},
        BrokenFile{"TokensEmpty", "xml/Tokens.xml", "", "ERROR: unable to load 'xml/tokens.xml'", "data"},
        BrokenFile{"ObjectsTruncated", "xml/SceneObjects.xml", "<SceneObjects><CharList><hero color=\"",
                   "ERROR: unable to load 'xml/SceneObjects.xml'", "data"},
        BrokenFile{"ObjectsNotXml", "xml/SceneObjects.xml", "\x01\x02 binary",
                   "ERROR: unable to load 'xml/SceneObjects.xml'", "data"}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return info.param.name; });

// ---- merging into an older state ------------------------------------------------------

TEST_F(SessionTest, AMergeBringsContentEditsButKeepsWhatScriptsStored) {
  // Fixed times make the comparison predictable. The stamps recorded by this load are what the
  // merges below compare the files with.
  WriteContent(kInitial, kTokens, kObjects);
  SetFileTime("xml/Tokens.xml", 0x01DB'0000'0000'1000ull);
  SetFileTime("xml/SceneObjects.xml", 0x01DB'0000'0000'2000ull);
  session->LoadInitialGameState();
  TiXmlDocument& state = session->GetGameState();
  // What a game stored while it ran: typed values.
  base::XmlSetPathString(state, "Objects/Tokens/brass_key/weight", "~i_7");
  // The door has no state in the file, so this value exists only in the running game. The later
  // edit brings in a state of "1" that must not replace it.
  base::XmlSetPathString(state, "Objects/HotSpotList/demo/door/state", "~i_0");

  // Unchanged files: nothing to do.
  {
    // The inner scope ends this capture, so the one for the real merge starts empty.
    testutil::TraceCapture trace;
    session->MergeGameStateData();
    EXPECT_FALSE(trace.Contains("Merge needed")) << trace.All();
  }

  // Each edit takes its own path through the merge: weight collides with a stored typed value,
  // shine is a new attribute, the rope's tooltip is a changed plain one, knot is a new child and
  // lamp a new token.
  testutil::WriteText(
      "xml/Tokens.xml",
      "<Tokens><brass_key tooltip=\"#token_key\" weight=\"3\" shine=\"1\"/>"
      "<rope tooltip=\"Rope\" icon=\"rope\"><knot size=\"2\"/></rope><lamp lit=\"0\"/></Tokens>");
  // Here only the high word moves, from 0x01DB0000 to 0x01DC0000, while the low word stays 0x1000.
  // Together with the other file this shows that both halves are compared.
  SetFileTime("xml/Tokens.xml", 0x01DC'0000'0000'1000ull);
  testutil::WriteText(
      "xml/SceneObjects.xml",
      "<SceneObjects><CharList><hero color=\"ff0000\"/></CharList>"
      "<HotSpotList><demo><door state=\"1\"/><well/></demo><house/></HotSpotList></SceneObjects>");
  SetFileTime("xml/SceneObjects.xml", 0x01DB'0000'0000'2001ull);  // only the low word moves
  testutil::TraceCapture trace;
  session->MergeGameStateData();
  // The lines quote old and new values as they stand in the documents. Their order is not checked,
  // only that each one appears.
  const Lines expected = {
      "data : Merge needed for 'xml/Tokens.xml'",
      "data : Attribute brass_key::shine missing - adding value",
      "data : Change attribute rope::tooltip from Seil \xC3\xBC to Rope - adding value",
      "data : Entry knot not found - insert new node",
      "data : Entry lamp not found - insert new node",
      "data : Merge needed for 'xml/SceneObjects.xml'",
      "data : Change attribute hero::color from e8c070 to ff0000 - adding value",
      "data : Entry well not found - insert new node",
      "data : Entry house not found - insert new node",
  };
  for (const std::string& line : expected) EXPECT_TRUE(trace.Contains(line)) << line << "\n" << trace.All();
  EXPECT_FALSE(trace.Contains("weight")) << "a stored typed value is kept silently";
  // Read from the element itself, since a path read would strip the "~i_" prefix and hide whether
  // the value is still typed.
  EXPECT_EQ(base::XmlFindPathElement(state, "Objects/Tokens/brass_key/")->Attribute("weight"),
            std::string("~i_7"));
  EXPECT_EQ(base::XmlFindPathElement(state, "Objects/HotSpotList/demo/door/")->Attribute("state"),
            std::string("~i_0"));
  EXPECT_EQ(Attribute(state, "Objects/Tokens/brass_key/shine"), "1");
  EXPECT_EQ(Attribute(state, "Objects/Tokens/rope/knot/size"), "2");
  EXPECT_NE(base::XmlFindPathElement(state, "Objects/HotSpotList/house/"), nullptr);
  // The stamps stay as they were.
  EXPECT_EQ(Attribute(state, "Objects/tokens_lo"), std::to_string(0x1000));
  // Stamps are stored in decimal, so 0x2000 is the text "8192" although the file's low word is now
  // 0x2001.
  EXPECT_EQ(Attribute(state, "Objects/scene_lo"), std::to_string(0x2000));
}

TEST_F(SessionTest, AMergeWithoutStampsOrWithBrokenFilesIsTracedAndHarmless) {
  WriteContent(kInitial, kTokens, kObjects);
  // A savegame's state without any "Objects" element: both files count as changed.
  TiXmlDocument& state = session->GetGameState();
  // Replaces the session's document in place instead of loading the initial state, as a state with
  // neither objects nor stamps.
  state.Parse("<GameState><Missions CurrentScene=\"demo\"/></GameState>");
  // The unclosed elements make this file fail to parse, while the tokens file stays good and must
  // still be merged.
  testutil::WriteText("xml/SceneObjects.xml", "<SceneObjects><CharList>");
  testutil::TraceCapture trace;
  session->MergeGameStateData();
  EXPECT_TRUE(trace.Contains("data : Merge needed for 'xml/Tokens.xml'"));
  // With nothing to merge into, the whole Tokens element goes in as one node, rather than token by
  // token.
  EXPECT_TRUE(trace.Contains("data : Entry Tokens not found - insert new node")) << trace.All();
  EXPECT_TRUE(trace.Contains("data : ERROR: unable to load 'xml/SceneObjects.xml'"));
  // The inserted node brings its children and attributes along, and the rest of the state, such as
  // the current scene, is untouched.
  EXPECT_EQ(Attribute(state, "Objects/Tokens/brass_key/weight"), "2");
  EXPECT_EQ(Attribute(state, "Missions/CurrentScene"), "demo");
}

// ---- tokens ------------------------------------------------------------------------------

TEST_F(SessionTest, TokenInitFillsDefaultsAndReportsWhatIsWrong) {
  WriteContent(kInitial, kTokens, kObjects);
  session->LoadInitialGameState();
  testutil::TraceCapture trace;
  EXPECT_FALSE(session->TokenInit(nullptr));
  EXPECT_TRUE(trace.Contains("token : Error: cl_Session::TokenInit - Invalid token given"));

  // The same object is reused for every case, so it has to be cleared each time; members left from
  // one case would otherwise decide the next.
  ahead::tRefPtr<CSS::t_Named> token(new CSS::t_Named);
  // Ways to prepare a token that must be refused. A "token" member holding a number counts as
  // missing. The last name is built from two existing tokens and a slash, and must be rejected as
  // a whole rather than followed as a path.
  const struct {
    const char* name;
    void (*fill)(CSS::t_Named&);
    const char* message;
  } kRefused[] = {
      {"no member", [](CSS::t_Named&) {},
       "Error: cl_Session::TokenInit - Invalid token given. Property 'token' is missing"},
      {"a number", [](CSS::t_Named& t) { t.GetOrCreateMember("token")->SetInt(3); },
       "Error: cl_Session::TokenInit - Invalid token given. Property 'token' is missing"},
      {"unknown", [](CSS::t_Named& t) { t.GetOrCreateMember("token")->SetString("anchor"); },
       "Error: cl_Session::TokenSetDefaultValues - token 'anchor' not found."},
      {"a path", [](CSS::t_Named& t) { t.GetOrCreateMember("token")->SetString("rope/../brass_key"); },
       "token 'rope/../brass_key' not found."},
  };
  for (const auto& c : kRefused) {
    trace.Clear();
    token->Clear();
    c.fill(*token);
    EXPECT_FALSE(session->TokenInit(token.Get())) << c.name;
    EXPECT_TRUE(trace.Contains(c.message)) << c.name << ": " << trace.All();
    // The label must not be set on a refused token, so a caller never sees a half-filled one.
    EXPECT_EQ(token->FindMember("label"), nullptr) << c.name;
  }

  trace.Clear();
  token->Clear();
  token->GetOrCreateMember("token")->SetString("brass_key");
  // Set beforehand to provoke the overwrite: the file's "2" replaces the 9 and a warning is
  // traced. The tooltip was not set before, so it must not be mentioned.
  token->GetOrCreateMember("weight")->SetInt(9);
  ASSERT_TRUE(session->TokenInit(token.Get()));
  EXPECT_TRUE(
      trace.Contains("warning: cl_Session::TokenInit - Overwriting attribute 'weight' in token "
                     "'brass_key' with value from Tokens.xml."))
      << trace.All();
  EXPECT_FALSE(trace.Contains("'tooltip'"));
  EXPECT_EQ(Text(token->FindMember("label")), "brass_key");
  EXPECT_EQ(Text(token->FindMember("tooltip")), "Brass key") << "'#' goes through the text table";
  // Localised text is stored as a unicode value. The helper prints both kinds alike, so the type
  // is checked separately.
  EXPECT_NE(token->FindMember("tooltip")->GetExtension<CSS::VarUnicode>(), nullptr);
  // Text gives "2" and not "int 2", which proves that the earlier integer was replaced by a
  // string.
  EXPECT_EQ(Text(token->FindMember("weight")), "2") << "other attributes are strings";

  token->Clear();
  token->GetOrCreateMember("token")->SetString("rope");
  ASSERT_TRUE(session->TokenInit(token.Get()));
  EXPECT_EQ(Text(token->FindMember("tooltip")), "Seil \xC3\xBC") << "a plain tooltip is UTF-8";
  EXPECT_EQ(Text(token->FindMember("icon")), "rope");
}

// ---- object information --------------------------------------------------------------------

TEST_F(SessionTest, ObjectInformationInheritsLocalisesAndFallsBack) {
  WriteContent(kInitial, kTokens, kObjects);
  session->LoadInitialGameState();
  ahead::tRefPtr<CSS::t_Named> info(new CSS::t_Named);
  // Starts from the door's own attributes and fills the gaps from the demo element around it. The
  // typed prefixes are resolved on the way, so "~s_door" arrives as the string "door" and "~i_1"
  // as an integer.
  ASSERT_TRUE(session->FillObjectInfo(info.Get(), "demo", "door"));
  EXPECT_EQ(Text(info->FindMember("label")), "door");
  EXPECT_EQ(Text(info->FindMember("tooltip")), "Door");
  EXPECT_EQ(Text(info->FindMember("cursor")), "door") << "its own value wins";
  EXPECT_EQ(Text(info->FindMember("state")), "int 1") << "inherited from the scene's element, typed";
  // No content file mentions "pick", so this value is a default added by the call.
  EXPECT_EQ(Text(info->FindMember("pick")), "int 1");

  // Without clearing, the door's members would still be there and could satisfy the checks for the
  // crate.
  info->Clear();
  ASSERT_TRUE(session->FillObjectInfo(info.Get(), "demo", "crate"));
  // The crate has no attributes of its own, so both cursor and tooltip come from the demo element.
  EXPECT_EQ(Text(info->FindMember("cursor")), "hand");
  EXPECT_EQ(Text(info->FindMember("tooltip")), "From the table") << "a plain tooltip is a key too";

  // A hotspot entry comes before the character of the same label; without a scene the
  // character list answers.
  info->Clear();
  session->FillObjectInfo(info.Get(), "demo", "hero");
  EXPECT_EQ(Text(info->FindMember("tooltip")), "a hotspot hero");
  info->Clear();
  session->FillObjectInfo(info.Get(), nullptr, "hero");
  EXPECT_EQ(Text(info->FindMember("tooltip")), "Hero");
  EXPECT_EQ(Text(info->FindMember("color")), "e8c070");
  info->Clear();
  session->FillObjectInfo(info.Get(), "house", "hero");
  EXPECT_EQ(Text(info->FindMember("tooltip")), "Hero") << "another scene: the character";

  info->Clear();
  // An unknown label still succeeds, with placeholder texts and the usual "pick", so a caller
  // cannot detect a missing object by the return value. Only a null target is refused.
  ASSERT_TRUE(session->FillObjectInfo(info.Get(), "demo", "well"));
  EXPECT_EQ(Text(info->FindMember("tooltip")), "<missing object>");
  EXPECT_EQ(Text(info->FindMember("label")), "<entry missing>");
  EXPECT_EQ(Text(info->FindMember("pick")), "int 1");
  EXPECT_FALSE(session->FillObjectInfo(nullptr, "demo", "door"));
}

TEST_F(SessionTest, ObjectValuesAreTypedAttributesAndColoursReadHexDigits) {
  WriteContent(kInitial, kTokens, kObjects);
  session->LoadInitialGameState();
  // The demo element has state 1, but this query looks only at the door itself and returns the
  // caller's default of 5. FillObjectInfo, by contrast, does inherit.
  EXPECT_EQ(session->GetObjectInfoValue("demo", "door", "state", 5), 5) << "not inherited";
  CSS::Var zero;
  zero.SetInt(0);
  EXPECT_TRUE(session->SetObjectInfoValue("demo", "door", "state", zero));
  TiXmlElement* door = session->FindObjectInfo("demo", "door");
  ASSERT_NE(door, nullptr);
  EXPECT_STREQ(door->Attribute("state"), "~i_0");
  EXPECT_EQ(door->FirstChildElement(), nullptr) << "an attribute, never a child";
  // A stored 0 must be told apart from a missing value, which would give the default 5.
  EXPECT_EQ(session->GetObjectInfoValue("demo", "door", "state", 5), 0);
  // Storing a value marks the session as having something to save.
  EXPECT_TRUE(session->needsSave);
  CSS::Var f;
  f.SetFloat(2.75f);
  EXPECT_TRUE(session->SetObjectInfoValue(nullptr, "hero", "mood", f));
  // The fraction is cut off, not rounded: 2.75 reads as 2. A null scene addresses the character
  // list.
  EXPECT_EQ(session->GetObjectInfoValue(nullptr, "hero", "mood", -1), 2);
  // Storing does not create objects: an unknown label is refused, and the read afterwards still
  // gives the default.
  EXPECT_FALSE(session->SetObjectInfoValue("demo", "well", "state", zero));
  EXPECT_EQ(session->GetObjectInfoValue("demo", "well", "state", 7), 7);

  const struct {
    const char* label;
    // Digits are read until the first one that is not hexadecimal, so "12G456" gives 0x12. An
    // empty colour gives 0, while an unknown character gives white.
    uint32_t colour;
  } kColours[] = {{"hero", 0xE8C070}, {"keeper", 0x12}, {"ghost", 0}, {"nobody", 0xFFFFFF}};
  for (const auto& c : kColours) EXPECT_EQ(session->GetObjectColor(c.label), c.colour) << c.label;
  base::XmlFindPathElement(session->GetGameState(), "Objects/CharList/hero/")
      ->SetAttribute("color", "E8C070");
  EXPECT_EQ(session->GetObjectColor("hero"), 0xE8C070u) << "either case";
}

// "state" set by a script reaches the hotspot pick; positions of hotspots and characters.
TEST_F(SessionTest, HotspotStatesReachThePickAndPositionsFollowTheScreen) {
  // Neither hotspot has a state at first, so both can be picked until the test stores one.
  WriteContent(
      kInitial, kTokens,
      "<SceneObjects><CharList/><HotSpotList><pick><door/><crate/></pick></HotSpotList></SceneObjects>");
  session->LoadInitialGameState();
  // The door covers the whole 1280 by 720 screen and the crate only its top left 100 by 100, so
  // the point (50, 50) lies in both.
  stagetest::WriteScene(
      "pick",
      "<HotSpots><HotSpot label=\"door\"><Point x=\"0\" y=\"0\"/><Point x=\"1280\" y=\"0\"/>"
      "<Point x=\"1280\" y=\"720\"/><Point x=\"0\" y=\"720\"/></HotSpot>"
      "<HotSpot label=\"crate\"><Point x=\"0\" y=\"0\"/><Point x=\"100\" y=\"0\"/>"
      "<Point x=\"100\" y=\"100\"/><Point x=\"0\" y=\"100\"/></HotSpot></HotSpots>");
  float x = 0, y = 0;
  session->GetObjectPosition("crate", x, y);
  EXPECT_EQ(x, 640.0f) << "no stage: the reference screen's centre";
  EXPECT_EQ(y, 360.0f);

  session->stage = &NewStage("pick");
  base::String label;
  // Both shapes contain the point, and the door, listed first, wins.
  ASSERT_TRUE(stage->PickObject({50, 50}, label));
  EXPECT_EQ(label, "door");
  CSS::Var off;
  off.SetInt(0);
  // A state of 0 takes the door out of the pick, which uncovers the crate at the same point.
  ASSERT_TRUE(session->SetObjectInfoValue("pick", "door", "state", off));
  ASSERT_TRUE(stage->PickObject({50, 50}, label));
  EXPECT_EQ(label, "crate");

  // Scrolling moves the hotspot on the screen but not in the scene. The crate's centre is (50,
  // 50), so with a scale of 1 and no border its position would be (30, 50).
  stage->scene->viewX = 20.0f;
  session->GetObjectPosition("crate", x, y);
  const ScreenRect area = GetScreenToVirtualScale();
  const float s = GetVirtualScreenScale();
  EXPECT_FLOAT_EQ(x, (50.0f - 20.0f) * s + area.left);
  EXPECT_FLOAT_EQ(y, 50.0f * s + area.top);

  // The scene file has no hotspot called hero and the character list is empty, so the position has
  // to come from the character on the stage.
  cl_Character* hero = stage->AddCharacter("walker", "hero", true);
  ASSERT_NE(hero, nullptr);
  const StageRect box = stage->GetCharacterScreenRect(hero);
  session->GetObjectPosition("hero", x, y);
  EXPECT_FLOAT_EQ(x, (box.left + box.right) / 2);
  EXPECT_FLOAT_EQ(y, (box.top + box.bottom) / 2);
  // An unknown label falls back to the screen's centre even with a stage open.
  session->GetObjectPosition("nobody", x, y);
  EXPECT_EQ(x, 640.0f);
}

// ---- game properties -------------------------------------------------------------------------

TEST_F(SessionTest, PropertyScriptsRunOnlyWhenTheCombinedFlagsChange) {
  // The steps build on each other, so their order matters. The combined value is the OR of all
  // named properties: a holds 5 and b holds 6, which gives 7, and only bit 2 is new in the second
  // step. Scripts run once per changed bit, lowest first. A null name with "off" clears the bits
  // in all properties, and adding 0 changes nothing.
  const struct {
    const char* name;
    uint32_t bits;
    bool on;
    Lines said;
    uint32_t combined;
  } kSteps[] = {
      {"a", 1 | 4, true, {"SetProperty 1", "SetProperty 4"}, 5},
      {"b", 4 | 2, true, {"SetProperty 2"}, 7},
      {"a", 1 | 4, true, {}, 7},
      {"a", 4, false, {}, 7},  // "b" still has 4
      {"missing", 0x7FFFFFFF, false, {}, 7},
      {"b", 0x7FFFFFFF, false, {"RemoveProperty 2", "RemoveProperty 4"}, 1},
      {"c", 0x40000001, true, {"SetProperty 1073741824"}, 0x40000001},
      {nullptr, 0x7FFFFFFF, false, {"RemoveProperty 1", "RemoveProperty 1073741824"}, 0},
      {"d", 0, true, {}, 0},
  };
  // Taking the lines also empties the record, so whatever was said during setup does not count for
  // the first step.
  TakeSaid();
  for (const auto& s : kSteps) {
    session->SetGameProperty(s.name, s.bits, s.on);
    EXPECT_EQ(TakeSaid(), s.said) << (s.name ? s.name : "(all)") << " " << s.bits << " " << s.on;
    EXPECT_EQ(session->CombinedGameProperties(), s.combined);
  }
  session->SetGameProperty("x", 8, true);
  session->SetGameProperty("y", 2, true);
  // One matching bit is enough: 16 is not set anywhere, but 8 is. A null name asks the combined
  // flags, a given name only that property's own bits.
  EXPECT_TRUE(session->HasGameProperty(nullptr, 8 | 16));
  EXPECT_TRUE(session->HasGameProperty("x", 8));
  EXPECT_FALSE(session->HasGameProperty("x", 2));
  EXPECT_FALSE(session->HasGameProperty("none", 0x7FFFFFFF));
  TakeSaid();
  // Drops all bits of x. No other property has 8, so its script runs, while y's 2 stays without a
  // line.
  session->RemoveGameProperty("x");
  EXPECT_EQ(TakeSaid(), Lines{"RemoveProperty 8"});
  EXPECT_FALSE(session->HasGameProperty(nullptr, 8));
}

TEST_F(SessionTest, TheCursorFlagGoingOffResetsTheCursor) {
  session->SetGameProperty("busy", cl_Session::PROP_CURSOR, true);
  session->SetGameProperty("also", cl_Session::PROP_CURSOR | 1, true);
  TakeSaid();
  // Bit 32 is still held by "also", so the combined flags do not change and no script runs.
  session->RemoveGameProperty("busy");
  EXPECT_EQ(TakeSaid(), Lines{}) << "the other property still has it";
  session->RemoveGameProperty("also");
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(TakeSaid(), (Lines{"RemoveProperty 1", "RemoveProperty 32"}));
}

// The scene's queries reach the current session's game state through the hooks.
TEST_F(SessionTest, TheSceneHooksFollowTheCurrentSession) {
  WriteContent(kInitial, kTokens, kObjects);
  session->LoadInitialGameState();
  const SceneHooks& hooks = GetSceneHooks();
  ASSERT_NE(hooks.getObjectInfoValue, nullptr);
  ASSERT_NE(hooks.fillObjectInfo, nullptr);
  // The door's cursor is "~s_door", so a numeric query has to give the caller's default of 3.
  EXPECT_EQ(hooks.getObjectInfoValue("demo", "door", "cursor", 3), 3) << "a string that is no number";
  ahead::tRefPtr<CSS::t_Named> info(new CSS::t_Named);
  EXPECT_TRUE(hooks.fillObjectInfo(info.Get(), "demo", "door"));
  {
    // Activating a second session makes it current and remembers the first. Its state was never
    // loaded, so the hooks now find no door, and Shutdown hands control back to the remembered
    // session.
    cl_Session other;
    other.Activate();
    EXPECT_EQ(other.previousSession, session.Get());
    // The earlier call left "door" as the label, which has to go before the placeholder can be
    // checked.
    info->Clear();
    hooks.fillObjectInfo(info.Get(), "demo", "door");
    EXPECT_EQ(Text(info->FindMember("label")), "<entry missing>") << "the other session's empty state";
    other.Shutdown();
    EXPECT_EQ(cl_Session::GetCurrent(), session.Get());
  }
  // With no session at all the hooks must not dereference one: the value query returns its default
  // and the fill reports failure.
  cl_Session::SetCurrent(nullptr);
  EXPECT_EQ(hooks.getObjectInfoValue("demo", "door", "state", 4), 4);
  EXPECT_FALSE(hooks.fillObjectInfo(info.Get(), "demo", "door"));
  session->Activate();
}

}  // namespace

// The demo's own files: the hero's and the keeper's colours, the harbour's hotspots with
// their tooltips from the text table, the tokens.
TEST(DemoGameState, TheDemoFilesLoadWithTheirTexts) {
  namespace fs = std::filesystem;
  const fs::path old = fs::current_path();
  // The content and text paths are relative, so the test has to run inside the data folder. The
  // old folder is put back at the end for the tests that follow.
  fs::current_path(QUARVEL_SOURCE_DIR "/data");
  // The texts must be loaded before object information is filled, because tooltips are looked up
  // during that call.
  ASSERT_TRUE(base::TextTable::Get().LoadFile("loca/loca.bin"));
  {
    testutil::TraceCapture trace;
    // This session is never activated; its methods are called directly and do not go through the
    // scene hooks.
    cl_Session session;
    session.LoadInitialGameState();
    EXPECT_FALSE(trace.Contains("ERROR")) << trace.All();
    EXPECT_EQ(session.GetObjectColor("hero"), 0xE8C070u);
    EXPECT_EQ(session.GetObjectColor("keeper"), 0x7FB2E5u);
    ahead::tRefPtr<CSS::t_Named> info(new CSS::t_Named);
    const struct {
      // Null looks in the character list, as for the keeper.
      const char* scene;
      const char* label;
      const char* tooltip;
    } kObjects[] = {
        {"demo", "door", "Door"}, {"demo", "crate", "Crate"}, {nullptr, "keeper", "The harbour keeper"}};
    for (const auto& o : kObjects) {
      info->Clear();
      ASSERT_TRUE(session.FillObjectInfo(info.Get(), o.scene, o.label));
      EXPECT_EQ(Text(info->FindMember("tooltip")), o.tooltip) << o.label;
    }
    EXPECT_EQ(session.GetObjectInfoValue("demo", "crate", "state", 1), 1);
    info->Clear();
    // The object from the loop is reused as a token, so the name is set only after the clear,
    // which would otherwise remove it.
    info->GetOrCreateMember("token")->SetString("sea_chart");
    ASSERT_TRUE(session.TokenInit(info.Get()));
    EXPECT_EQ(Text(info->FindMember("tooltip")), "Sea chart");
  }
  // The table is shared by the whole process; emptying it keeps the demo's texts out of other
  // tests.
  base::TextTable::Get().Clear();
  fs::current_path(old);
}

}  // namespace game_state_test
