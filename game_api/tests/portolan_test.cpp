// The sea chart on a real device (software OpenGL, offscreen window) in a scratch data
// folder: turning with the held arrows, bearings from "xml/portolan.xml" (marks before
// the ship, bad positions, unknown types), noting landmarks by clicks in the view, the
// ship mark dragged over the chart until bearings agree, and the messages the scripts
// "minigame" and "portolan" receive.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/tests/stage_fixture.h"
#include "game_api/game_widgets.h"
#include "game_api/portolan.h"
#include "gui/gui_animator.h"
#include "gui/gui_controls.h"
#include "gui/gui_main.h"
#include "gui/gui_natives.h"
#include "gui/gui_picture_widgets.h"
#include "game_api/tests/scripted_device_fixture.h"
#include "gui/tests/gui_test_util.h"
#include "script/run/named.h"
#include "script/run/thread.h"

namespace portolan_test {

namespace {

using gameapi::Portolan;

// The parent folder is made first because an output stream does not create missing folders. Binary
// mode keeps picture bytes such as 0x0A from being translated on platforms that rewrite line ends.
void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteText(const std::string& name, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(name).parent_path());
  std::ofstream(name) << text;
}

// The picture has one colour throughout, by default opaque mid grey, since the tests look at sizes
// and positions and not at pixels.
std::vector<uint8_t> Picture(int w, int h, uint32_t argb = 0xFF808080u) {
  return guitest::Tga32(w, h, [argb](int, int) { return argb; });
}

// Builds an event for button 0. The coordinates are screen pixels and are narrowed to 16 bits, so
// they must fit an int16_t.
base::InputEvent Mouse(uint8_t type, int x, int y) {
  base::InputEvent e;
  e.type = type;
  e.button = 0;
  e.x = int16_t(x);
  e.y = int16_t(y);
  return e;
}

// The result is an index into gameapi::PortolanLandmarkTypes and can be compared with the type or
// location the chart stores. Index 0 is the mountain range, which the tests treat apart from the
// other landmarks.
int32_t Type(const char* name) { return gameapi::FindPortolanLandmarkType(name); }

// Said lines that begin with `prefix`.
std::vector<std::string> SaidStarting(const std::string& prefix) {
  // rfind with start position 0 can match only at the front of the line, so a prefix found further
  // inside a line does not count.
  std::vector<std::string> out;
  for (const std::string& line : stagetest::Said())
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// Tests put "xml/portolan.xml" in place, mostly through Open, then drive the widget with made-up
// mouse events and Update steps. Results are read back from widget properties and from the lines
// the two small scripts print with Debugout, so those lines must be cleared before a step whose
// messages are counted.
class PortolanTest : public gameapitest::ScriptedDeviceTest {
 protected:
  // The view frame stands at (362, 70): a landmark's reference point at heading = its
  // bearing is at x 300 of the view, on screen (662, 370).
  static constexpr int kAheadX = 662, kAheadY = 370;

  void SetUp() override {
    ScriptedDeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so it has to be asked
    // for here before anything builds on the device and the script context.
    if (HasFatalFailure()) return;
    ahead::RegisterPictureWidgets(ahead::GuiMain::Get());
    ahead::RegisterGuiNatives(CSS::GetContext());
    RegisterGameWidgets(CSS::GetContext());
    for (const char* name : {"SunnyBlueSky", "portolan_mask", "compass", "Needle", "portolan_map", "PlayerMark",
                             "pointer", "BtnArrowLeft", "BtnArrowRight", "BtnMap", "BtnGlass"})
      WriteFile(std::string("gui/portolan/") + name + ".tga", Picture(16, 16));
    // The table ends at the first entry without a name. The sizes matter to later tests: a glass
    // picture is 100 wide and 60 high, which the visibility limit and the "ypos" check use, while
    // entry 0, the range, is 400 wide.
    for (int i = 0; gameapi::PortolanLandmarkTypes[i].name; ++i) {
      const std::string name = gameapi::PortolanLandmarkTypes[i].name;
      WriteFile("gui/portolan/" + name + "_glass.tga", Picture(i == 0 ? 400 : 100, 60));
      WriteFile("gui/portolan/" + name + "_map.tga", Picture(16, 16));
    }
    // Any short movie does for the four ocean tiles.
    for (int i = 1; i <= 4; ++i) {
      // copy_file without options refuses to overwrite, so the four targets must not exist yet;
      // each test therefore needs a fresh data folder.
      std::filesystem::create_directories("movie");
      std::filesystem::copy_file(std::string(QUARVEL_TEST_MOVIES) + "/numbered.mkv",
                                 "movie/PortolanOcean" + std::to_string(i) + ".bik");
    }
    // The message script hands each note straight back, as the demo's does once read.
    WriteText("scripts/minigame.cis",
              "function ShowMessage(widget w, string key, struct note) {\n"
              "  Debugout(\"message \", key, \" \", note.note);\n"
              "  GuiSendUserMessage(w, note);\n"
              "}\n");
    // Leave is the call that ends the game. Its argument is printed as a number, so a found ship
    // shows up as "leave 1".
    WriteText("scripts/portolan.cis", "function Leave(bool found) { Debugout(\"leave \", found); }\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("minigame.cis", true)) << ::testing::PrintToString(stagetest::Said());
    ASSERT_TRUE(CSS::GetContext().CompileFile("portolan.cis", true)) << ::testing::PrintToString(stagetest::Said());
    // Whatever compiling printed is dropped, so that the first message a test counts comes from
    // the chart itself.
    stagetest::Said().clear();
  }
  void TearDown() override {
    // The chart's reference goes first, while the device and script context that the base fixture
    // set up still exist.
    chart.Reset();
    ScriptedDeviceTest::TearDown();
  }

  // The file is written before the widget is made because the bearings are read during creation.
  // With an empty text no file is written, but one left from an earlier call stays in place. The
  // returned pointer is borrowed from `chart`, which the next Open replaces; it is null if no
  // Portolan came back.
  Portolan* Open(const std::string& xml) {
    if (!xml.empty()) WriteText("xml/portolan.xml", xml);
    ahead::tRefPtr<CSS::t_Named> props(new CSS::t_Named);
    props->GetOrCreateMember("path")->SetString("gui/portolan/");
    props->GetOrCreateMember("xsize")->SetFloat(1280.0f);
    props->GetOrCreateMember("ysize")->SetFloat(720.0f);
    chart = ahead::CreateGuiElementFromObject("Portolan", props.Get(), nullptr);
    return dynamic_cast<Portolan*>(chart.Get());
  }
  // Turns to the bearing and clicks straight ahead.
  void ClickAhead(Portolan* p, float bearing) {
    // With the heading equal to the bearing, the landmark's reference point lies at x 300 of the
    // view, which is 362 + 300 = 662 on screen, so one fixed click position serves for all
    // bearings.
    p->SetHeading(bearing);
    p->GetViewFrame()->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, kAheadX, kAheadY));
    p->GetViewFrame()->HandleInput(Mouse(base::InputEvent::BUTTON_UP, kAheadX, kAheadY));
  }
  // Presses the ship mark, moves it to (x, y) on screen and lets go.
  void Drag(Portolan* p, int x, int y, bool release = true) {
    // The press is sent at (640, 360) wherever the mark stands, because the mark follows the
    // pointer's own position and not its distance from the press. With release false the drag
    // stays open, so the state in mid-drag can be checked; the caller then sends the button up.
    ahead::GuiWidget* mark = p->GetShipFrame();
    mark->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, 640, 360));
    mark->HandleInput(Mouse(base::InputEvent::MOUSE_MOVE, x, y));
    if (release) mark->HandleInput(Mouse(base::InputEvent::BUTTON_UP, x, y));
  }
  // Counts direct children only, by walking the sibling chain; grandchildren are left out.
  static size_t ChildCount(ahead::GuiWidget* w) {
    size_t n = 0;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) ++n;
    return n;
  }
  // Later siblings are drawn over earlier ones, so the last child is the topmost; it is null when
  // there are no children.
  static ahead::GuiWidget* LastChild(ahead::GuiWidget* w) {
    ahead::GuiWidget* last = nullptr;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) last = c;
    return last;
  }

  ahead::tRefPtr<ahead::GuiWidget> chart;

 private:
};

// Four notable marks round the ship at (640, 360), 200 pixels off, and a range.
const char* const kFourMarks =
    "<portolan>"
    "<mark type=\"town\" x=\"640\" y=\"160\" visible=\"1\"/>"  // before the ship: bearing 360
    "<player x=\"640\" y=\"360\"/>"
    "<mark type=\"lighthouse\" x=\"840\" y=\"360\" visible=\"1\"/>"
    "<mark type=\"castell\" x=\"640\" y=\"560\" visible=\"1\"/>"
    "<mark type=\"trees\" x=\"440\" y=\"360\" visible=\"1\"/>"
    "<mark type=\"mountainrange\" x=\"100\" y=\"100\"/>"
    "</portolan>";

// The arrows turn the view by 30° a second. From 10, two seconds to the left give 10 - 60 = -50,
// which wraps to 310. The sky starts at 0 whatever SetHeading sets, takes part in the turn and
// drifts 2.5° a second: -60 + 5 = -55, or 305.
TEST_F(PortolanTest, TheHeldArrowsTurnTheViewAndTheSkyDrifts) {
  const struct {
    const char* name;
    float from;
    bool left, right;
    float seconds, heading, sky;
  } cases[] = {
      {"left 2 s from 10", 10, true, false, 2, 310, 305},  // the sky turns with the view, plus 2.5°/s
      {"right 1 s from 350", 350, false, true, 1, 20, 32.5f},
      {"both: left wins", 0, true, true, 1, 330, 332.5f},
      {"none", 10, false, false, 2, 10, 5},
  };
  for (const auto& c : cases) {
    Portolan* p = Open("<portolan/>");
    ASSERT_NE(p, nullptr);
    p->SetHeading(c.from);
    if (c.left) p->GetLeftArrow()->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, 0, 0));
    if (c.right) p->GetRightArrow()->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, 0, 0));
    // The time is fed in four equal steps, so the turn has to add up over several updates; for two
    // seconds each step is 0.5 s, or 15° of turning.
    for (int i = 0; i < 4; ++i) p->Update(1.0f, c.seconds / 4);
    EXPECT_NEAR(p->GetHeading(), c.heading, 1e-3f) << c.name;
    EXPECT_NEAR(p->GetSkyAngle(), c.sky, 1e-3f) << c.name;
    // The needle turns against the view: at heading 310 it stands at 50. The default of -1 matches
    // none of the expected angles, so a missing property fails the check.
    EXPECT_NEAR(p->GetNeedle()->GetFloatValue("angle", -1), 360 - c.heading, 1e-3f) << c.name;
    EXPECT_NEAR(p->GetSky()->GetFloatValue("xpos", 1), c.sky * -1067 / 360, 1e-2f) << c.name;
    // The waves: tile 4 at heading × -2560 / 360, each earlier one 640 further right,
    // wrapped round below -1280.
    for (int i = 1; i <= 4; ++i) {
      // For heading 310 tile 4 starts at -2204.4 and tile 3 at -1564.4; both lie below -1280 and
      // move right by 2560, the width of all four tiles, to 355.6 and 995.6. Tiles 2 and 1 stay at
      // -924.4 and -284.4.
      float x = c.heading * -2560 / 360 + 640 * float(4 - i);
      if (x < -1280) x += 2560;
      ASSERT_NE(p->GetOceanTile(i), nullptr);
      EXPECT_NEAR(p->GetOceanTile(i)->GetFloatValue("xpos", 1), x, 1e-2f) << c.name << " tile " << i;
    }
    EXPECT_EQ(LastChild(p->GetViewFrame()), p->GetOceanTile(4)) << "the waves draw over the landmarks";
    // Let go: the arrow's click is no button of the screen, and the turning stops.
    p->GetLeftArrow()->HandleInput(Mouse(base::InputEvent::BUTTON_UP, 0, 0));
    p->GetRightArrow()->HandleInput(Mouse(base::InputEvent::BUTTON_UP, 0, 0));
    p->Update(1.0f, 1.0f);
    EXPECT_NEAR(p->GetHeading(), c.heading, 1e-3f) << c.name;
    ahead::GuiWidget::Close(p);
  }
}

// Bearings can be worked out only after the whole file is read, since a mark may stand before the
// player element. The y axis points down, so the town at y 300 lies south of the ship at y 100 and
// gets 180, and one straight above gets 360 rather than 0.
TEST_F(PortolanTest, BearingsComeFromTheWholeFileAndTheHorizonWraps) {
  testutil::TraceCapture trace;
  Portolan* p = Open(
      "<anyroot>"
      "<mark type=\"town\" x=\"100\" y=\"300\" visible=\"1\"/>"  // below the ship, read before it
      "<mark type=\"town\" x=\"100\" y=\"-50\" visible=\"1\"/>"  // straight above
      "<player x=\"100\" y=\"100\"/>"
      "<mark type=\"ruine\" x=\"300\" y=\"100\" visible=\"1\"/>"
      "<mark type=\"cliffs\" x=\"-100\" y=\"100\" visible=\"yes\"/>"  // chart only
      "<mark type=\"mountainrange\" x=\"100\" y=\"0\" visible=\"1\"/>"
      "<other type=\"town\" x=\"1\" y=\"1\" visible=\"1\"/>"
      "</anyroot>");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetPlayerX(), 100.0f);
  const auto& marks = p->GetLandmarks();
  // Visible marks follow the nine fixed ranges in file order, so index 9 is the first town, 10 the
  // second, 11 the ruin and 12 the range. The cliffs are missing because "yes" does not count as
  // visible, and the "other" element is no mark.
  ASSERT_EQ(marks.size(), 9u + 4u) << "nine ranges round every horizon, then the visible marks";
  const struct {
    int32_t type;
    float bearing;
  } expected[] = {{Type("town"), 180}, {Type("town"), 360}, {Type("ruine"), 90}, {0, 360}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(marks[9 + i].type, expected[i].type) << i;
    EXPECT_NEAR(marks[9 + i].bearing, expected[i].bearing, 1e-3f) << i;
  }
  // The chart takes marks whether visible or not: two towns, the ruin, the cliffs and the range
  // make five.
  EXPECT_EQ(ChildCount(p->GetChartSprite()), 5u) << "every known mark is on the chart";

  // A landmark straight ahead has its reference point at 300; bearing 360 stands where 0 does.
  const float anchor = gameapi::PortolanLandmarkTypes[Type("town")].anchor;
  for (float heading : {0.0f, 10.0f, 100.0f, 200.0f, 350.0f}) {
    p->SetHeading(heading);
    ahead::GuiWidget* above = marks[10].sprite.Get();
    // One degree is 7.111 pixels, so a full circle is 2559.96. At heading 350 the sum is -2188.85
    // less the anchor, which lies below minus half a circle, and adding a whole one brings it to
    // 371.11 less the anchor, a little right of straight ahead.
    float expectedX = (0.0f - heading) * 7.111f + 300 - anchor;
    if (expectedX < -1279.98f) expectedX += 2559.96f;
    const bool inView = expectedX <= 900 && expectedX >= -2 * 100;
    // The default is the opposite of the expected value, so a "show" property that was not set
    // cannot pass.
    EXPECT_EQ(above->GetBoolValue("show", !inView), inView) << heading;
    if (inView) {
      EXPECT_NEAR(above->GetFloatValue("xpos", 0), expectedX, 1e-2f) << heading;
    }
  }
  p->SetHeading(180);
  EXPECT_NEAR(marks[9].sprite->GetFloatValue("xpos", 0), 300 - anchor, 1e-2f);
  EXPECT_FALSE(marks[11].sprite->GetBoolValue("show", true)) << "90° to the left of the view is off it";
  // The horizon is at y 420 and the picture is 60 high, so its upper edge must be at 360.
  EXPECT_EQ(marks[9].sprite->GetFloatValue("ypos", 0), 420.0f - 60.0f) << "feet on the horizon";
}

// Nine ranges stand on the horizon however bad the file is, so 9 means that no mark was added and
// 10 that one was. A missing or NaN coordinate counts as 0 and keeps the mark, whereas an unknown
// type drops it. In the "far off" case both numbers fit a float but their difference, 6e38, does
// not, so the mark is on the chart without a bearing.
TEST_F(PortolanTest, BadMarksAreTracedAndTheScreenStillBuilds) {
  const struct {
    const char* name;
    const char* xml;  // empty: no file at all
    size_t horizon, onChart;
    float playerX;
    const char* traced;
  } cases[] = {
      {"no file", "", 9, 0, 0, "cannot read \"xml/portolan.xml\""},
      {"not XML", "<portolan><mark", 9, 0, 0, "cannot read"},
      {"unknown type", "<p><mark type=\"volcano\" x=\"1\" y=\"1\" visible=\"1\"/></p>", 9, 0, 0,
       "unknown type 'volcano'"},
      {"no type", "<p><mark x=\"1\" y=\"1\"/></p>", 9, 0, 0, "unknown type ''"},
      {"no x", "<p><mark type=\"town\" y=\"5\" visible=\"1\"/></p>", 10, 1, 0, "no usable \"x\"; 0 is taken"},
      {"NaN y", "<p><mark type=\"town\" x=\"5\" y=\"nan\" visible=\"1\"/></p>", 10, 1, 0, "no usable \"y\""},
      {"NaN player", "<p><player x=\"nan\" y=\"3\"/><player x=\"7\"/><player x=\"inf\"/></p>", 9, 0, 7,
       "the player's \"x\" is no number; it stays 7"},
      {"far off", "<p><player x=\"-3e38\" y=\"-3e38\"/><mark type=\"town\" x=\"3e38\" y=\"3e38\" visible=\"1\"/></p>", 9, 1,
       -3e38f, "too far off for a bearing"},
  };
  for (const auto& c : cases) {
    // Without this the "no file" case would read the file of an earlier run through the loop,
    // because Open writes nothing for an empty text.
    std::filesystem::remove("xml/portolan.xml");
    // A capture of its own for each case, started before Open, so that a message from the case
    // before cannot satisfy the check.
    testutil::TraceCapture trace;
    Portolan* p = Open(c.xml);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->GetLandmarks().size(), c.horizon) << c.name;
    EXPECT_EQ(ChildCount(p->GetChartSprite()), c.onChart) << c.name;
    EXPECT_EQ(p->GetPlayerX(), c.playerX) << c.name;
    EXPECT_TRUE(trace.Contains(c.traced)) << c.name << "\n" << trace.All();
    // NaN or infinity in a coordinate must not spread into the sprites' positions, the fixed
    // ranges included.
    for (const auto& landmark : p->GetLandmarks())
      EXPECT_TRUE(std::isfinite(landmark.sprite->GetFloatValue("xpos", 0))) << c.name;
    ahead::GuiWidget::Close(p);
  }
}

TEST_F(PortolanTest, ClicksNoteLandmarksOnceAndNeverARange) {
  Portolan* p = Open(
      "<portolan><player x=\"640\" y=\"360\"/>"
      "<mark type=\"lighthouse\" x=\"840\" y=\"360\" visible=\"1\"/>"
      "<mark type=\"mountainrange\" x=\"640\" y=\"560\" visible=\"1\"/></portolan>");
  ASSERT_NE(p, nullptr);
  ahead::GuiWidget* mark = LastChild(p->GetShipFrame());
  // Taken before the first click, so that the widgets added by noting a landmark can be counted
  // afterwards.
  const size_t before = ChildCount(p->GetShipFrame());
  const struct {
    const char* name;
    float bearing;
    size_t bearings;
    const char* message;  // null: none
  } steps[] = {
      {"the lighthouse", 90, 1, "message menu_portolan_landmark_found menu_portolan_continue"},
      {"the lighthouse again", 90, 1, "message menu_portolan_landmark_noted menu_portolan_continue"},
      {"the visible range", 180, 1, nullptr},
      {"open sea", 300, 1, nullptr},
  };
  // The steps build on each other: the second click says "noted" only because the first one stored
  // the lighthouse. Clicks on the range and on open sea leave both the bearings and the messages
  // alone.
  for (const auto& s : steps) {
    stagetest::Said().clear();
    ClickAhead(p, s.bearing);
    EXPECT_EQ(p->GetBearings().size(), s.bearings) << s.name;
    const std::vector<std::string> said = SaidStarting("message");
    if (s.message) {
      ASSERT_EQ(said.size(), 1u) << s.name;
      EXPECT_EQ(said[0], s.message) << s.name;
    } else {
      EXPECT_TRUE(said.empty()) << s.name << ": " << ::testing::PrintToString(said);
    }
  }
  // One pointer and one icon, both below the ship mark.
  EXPECT_EQ(ChildCount(p->GetShipFrame()), before + 2);
  EXPECT_EQ(LastChild(p->GetShipFrame()), mark);
  const gameapi::PortolanBearing& b = p->GetBearings().begin()->second;
  // Direction is a unit vector in chart coordinates: the lighthouse lies 200 pixels to the right
  // at the same height, so bearing 90 gives (1, 0). The pointer stays at half alpha until the ship
  // mark agrees with it.
  EXPECT_EQ(b.location, Type("lighthouse"));
  EXPECT_NEAR(b.directionX, 1.0f, 1e-5f);
  EXPECT_NEAR(b.directionY, 0.0f, 1e-5f);
  EXPECT_EQ(b.pointer->GetFloatValue("angle", 0), 90.0f);
  EXPECT_EQ(b.pointer->GetFloatValue("alpha", 0), 0.5f);
  // A click outside the band where the landmarks stand notes nothing.
  p->SetHeading(90);
  p->GetViewFrame()->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, kAheadX, 70 + 100));
  EXPECT_EQ(p->GetBearings().size(), 1u);
}

TEST_F(PortolanTest, TheShipMarkStaysOnTheChartAndFourBearingsFindTheShip) {
  Portolan* p = Open(kFourMarks);
  ASSERT_NE(p, nullptr);
  // The four landmarks are noted by clicks first, because the ship mark is compared only with
  // noted bearings.
  for (float bearing : {360.0f, 90.0f, 180.0f, 270.0f}) ClickAhead(p, bearing);
  ASSERT_EQ(p->GetBearings().size(), 4u);
  stagetest::Said().clear();
  // The chart button (tag 120) shows the chart, the glass (200) the sea.
  for (const auto& [tag, shown] : {std::pair{120, true}, std::pair{200, false}, std::pair{120, true}}) {
    ahead::tRefPtr<CSS::t_Named> query(new CSS::t_Named);
    query->GetOrCreateMember("tag")->SetInt(tag);
    ahead::GuiWidget* button = p->FindFirst(query.Get());
    ASSERT_NE(button, nullptr) << tag;
    button->HandleInput(Mouse(base::InputEvent::BUTTON_DOWN, 0, 0));
    button->HandleInput(Mouse(base::InputEvent::BUTTON_UP, 0, 0));
    EXPECT_EQ(p->IsChartShown(), shown) << tag;
    EXPECT_EQ(p->GetChartPage()->GetBoolValue("show", !shown), shown) << tag;
    EXPECT_EQ(p->GetSeaView()->GetBoolValue("show", shown), !shown) << tag;
  }
  // The mark is held 64 pixels inside the 1280 by 720 screen, so (10, 900) becomes (64, 656). At
  // (640, 320) the town is still due north and the castle due south, but the lighthouse now bears
  // about 101° instead of 90, so two agree. The rows share one screen and must run in this order,
  // since a repeated or smaller count brings no message.
  const struct {
    const char* name;
    int x, y;
    float markX, markY;
    int32_t agreeing;
    const char* message;  // null: none
  } drags[] = {
      {"kept on the chart", 10, 900, 64, 656, 0, "message menu_portolan_landmark_hit continue"},
      {"the same count again", 1500, 10, 1216, 64, 0, nullptr},
      {"north and south agree", 640, 320, 640, 320, 2, "message menu_portolan_landmark_2 continue"},
      {"two again", 640, 400, 640, 400, 2, nullptr},
      {"fewer", 300, 300, 300, 300, 0, nullptr},
      {"the true position", 640, 360, 640, 360, 4, "message menu_portolan_landmark_4 found"},
  };
  for (const auto& d : drags) {
    stagetest::Said().clear();
    Drag(p, d.x, d.y, false);
    EXPECT_TRUE(p->IsDragging()) << d.name;
    EXPECT_EQ(p->GetShipFrame()->GetFloatValue("scale", 0), 1.0f) << d.name;
    EXPECT_EQ(p->GetShipFrame()->GetFloatValue("xpos", 0), d.markX) << d.name;
    EXPECT_EQ(p->GetShipFrame()->GetFloatValue("ypos", 0), d.markY) << d.name;
    EXPECT_EQ(p->GetAgreeing(), d.agreeing) << d.name;
    int bright = 0;
    // Full alpha marks an agreeing pointer, so the bright ones must be as many as GetAgreeing
    // reports.
    for (const auto& [index, bearing] : p->GetBearings()) bright += bearing.pointer->GetFloatValue("alpha", 0) == 1.0f;
    EXPECT_EQ(bright, d.agreeing) << d.name;
    p->GetShipFrame()->HandleInput(Mouse(base::InputEvent::BUTTON_UP, d.x, d.y));
    EXPECT_FALSE(p->IsDragging()) << d.name;
    EXPECT_EQ(p->GetShipFrame()->GetFloatValue("scale", 0), 0.75f) << d.name;
    const std::vector<std::string> said = SaidStarting("message");
    if (d.message) {
      ASSERT_EQ(said.size(), 1u) << d.name;
      EXPECT_EQ(said[0], d.message) << d.name;
    } else {
      EXPECT_TRUE(said.empty()) << d.name << ": " << ::testing::PrintToString(said);
    }
  }
  // The script answered "found": the game ends, once.
  EXPECT_EQ(SaidStarting("leave"), std::vector<std::string>{"leave 1"});
  // The same answer is sent a second time by hand, as the script's GuiSendUserMessage did after
  // the last drag; the count of "leave" lines must stay at one.
  ahead::tRefPtr<CSS::t_Named> found(new CSS::t_Named);
  found->GetOrCreateMember("note")->SetString("found");
  ahead::GuiEventData event;
  event.notify = found.Get();
  p->SendEvent(ahead::GUI_NOTIFY, p, event);
  EXPECT_EQ(SaidStarting("leave").size(), 1u);
}

TEST_F(PortolanTest, ScriptsCreateItByNameButNotAsAnAnimator) {
  // The file has to be there before the script runs, because GuiCreate builds the chart at once
  // and reads it then.
  WriteText("xml/portolan.xml", kFourMarks);
  WriteText("scripts/maker.cis",
            "function Make(widget root) {\n"
            "  widget w = GuiCreate(root, \"type\", \"Portolan\", \"path\", \"gui/portolan/\", \"xsize\", 1280, "
            "\"ysize\", 720);\n"
            "  Debugout(\"made \", GuiGetValue(w, \"path\"));\n"
            "}\n");
  ASSERT_TRUE(CSS::GetContext().CompileFile("maker.cis", true)) << ::testing::PrintToString(stagetest::Said());
  CSS::Var frame;
  frame.SetString("Frame");
  ahead::tRefPtr<ahead::GuiWidget> root = ahead::CreateGuiElement(nullptr, {{"type", frame}});
  CSS::Var arg;
  arg.SetExtension(root.Get());
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // Make runs within this call as far as creating the widget, so the new child can be looked up
  // directly afterwards.
  thread->Start("maker", "Make", false, &arg, 1);
  auto* made = dynamic_cast<Portolan*>(root->GetFirstChild());
  ASSERT_NE(made, nullptr) << ::testing::PrintToString(stagetest::Said());
  // Nine fixed ranges and the four visible marks; the range in the file has no "visible" attribute
  // and appears on the chart only.
  EXPECT_EQ(made->GetLandmarks().size(), 9u + 4u);
  EXPECT_EQ(SaidStarting("made"), std::vector<std::string>{"made gui/portolan/"});
  EXPECT_FALSE(ahead::GuiMain::Get().CreateAnimator("Portolan"));
  ahead::GuiWidget::Close(made);
}

}  // namespace

}  // namespace portolan_test
