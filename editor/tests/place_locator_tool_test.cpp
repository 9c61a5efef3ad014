// The locator placing tool: the first click, dragging, heading, height, the sector (R),
// the ground area (Space, right clicks), the "Locator" it sends, editing and Cancel, the
// position fields, and damaged records. The dialog's messages are sent as the dialog
// sends them; held keys and buttons come from a stand-in system.

#include <cmath>
#include <string>
#include <vector>

#include "editor/place_locator_tool.h"
#include "editor/tests/placing_fixture.h"

namespace place_locator_tool_test {

namespace {

using placingtest::Command;
using toolkittest::Key;

// Press narrows each of these to uint8_t for the key event, so a code added here must fit in one
// byte.
constexpr int32_t kEscape = 0x01, kEnter = 0x1C, kCtrl = 0x1D, kSpace = 0x39, kR = 0x13;
constexpr float kPi = 3.14159265f;

// The start value is one that no test expects. An attribute that the read leaves unfilled
// therefore fails the comparison instead of passing as a plausible 0.
float Value(const base::Variant& node, const char* name) {
  float v = -12345.0f;
  node.GetAttributeFloat(name, v);
  return v;
}

class LocatorToolTest
    : public placingtest::PlacingTest<cl_PlaceLocatorTool, SceneLocator, &PlaceLocatorDialogProc> {
 protected:
  void Name(const char* text) { Type(1006, text); }
  // The screen point of a ground point.
  base::InputEvent At(float x, float z, uint8_t type, int dx = 0, int dy = 0, uint8_t button = 0) {
    // The ground point is projected and then rounded to a whole pixel, so the ray back from that
    // pixel lands near (x, z), not exactly on it. Tests that go through the pointer therefore
    // compare with a tolerance.
    float sx = 0, sy = 0, depth = 0;
    editor->GetScene()->camera.WorldToScreen(sx, sy, depth, {x, 0.0f, z});
    base::InputEvent e = toolkittest::Mouse(type, int(std::lround(sx)), int(std::lround(sy)), button);
    // The relative movement is set apart from the pointer's place, so a test can keep the pointer
    // still and vary dx or dy alone.
    e.dx = int16_t(dx);
    e.dy = int16_t(dy);
    return e;
  }
  // Sends the press without a matching release event; the button is merely no longer held
  // afterwards.
  void ClickAt(float x, float z, int button = 0) {
    input.Button(button, true);
    root->HandleEvent(At(x, z, base::InputEvent::BUTTON_DOWN, 0, 0, uint8_t(button)));
    input.Button(button, false);
  }
  // A drag here is a single mouse move with the button held. The event names no button, so the
  // held state tells a left drag from a right one.
  void DragTo(float x, float z, int button, int dx = 0, int dy = 0) {
    input.Button(button, true);
    root->HandleEvent(At(x, z, base::InputEvent::MOUSE_MOVE, dx, dy));
    input.Button(button, false);
  }
  void Press(int32_t key) {
    input.Hold(key);
    root->HandleEvent(Key(uint8_t(key)));
    input.Let(key);
  }
  // A plain locator "spot" at (10, 0, 20).
  SceneLocator* Plain() {
    Start();
    Name("spot");
    ClickAt(10, 20);
    SceneLocator* r = tool->GetRecord();
    // The click lands within a pixel's width of (10, 20). The position is then set outright so
    // that later tests can compare derived values, such as triangle corners, for equality.
    if (r) r->locator.position = {10.0f, 0.0f, 20.0f};
    return r;
  }
};

TEST_F(LocatorToolTest, TheFirstClickMakesItLaterClicksDoNotMoveIt) {
  Start();
  Send(dialog::Message::Command, Command(1));
  root->Update(0.0f);
  EXPECT_TRUE(owner->events.empty());
  EXPECT_NE(Traces().find("no locator placed yet"), std::string::npos);
  // The refused accept must leave the tool open: it is still the current one even after the root's
  // update, which is when a closed tool goes.
  ASSERT_EQ(cl_PlaceLocatorTool::GetCurrent(), tool);

  Name("spot");
  ClickAt(40, 300, 1);  // any button
  SceneLocator* r = tool->GetRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->label.CStr(), "spot");
  // The camera looks along z at a slant, so one pixel covers more ground in z than in x. That is
  // why z gets the wider tolerance.
  EXPECT_NEAR(r->locator.position.x, 40.0f, 2.0f);
  EXPECT_NEAR(r->locator.position.z, 300.0f, 4.0f);
  const Vector3 placed = r->locator.position;
  ClickAt(-100, 200);
  // Exact equality is right here, since a later click must not touch the position at all. The drag
  // that follows is what moves it.
  EXPECT_EQ(r->locator.position.x, placed.x);
  DragTo(-100, 200, 0);
  EXPECT_NEAR(r->locator.position.x, -100.0f, 2.0f);
  // The fields show it, and showing it changes nothing.
  r->locator.position = {1.23456789f, 2.0f, -3.5f};
  // The field is rounded to three decimals. If filling it were taken for typing, the record would
  // drop from 1.23456789 to 1.235.
  tool->UpdatePositionFields();
  EXPECT_EQ(Text(1007), "1.235");
  EXPECT_EQ(r->locator.position.x, 1.23456789f);
  // Typing does: numbers by atof, anything else 0.
  dialog::SetItemText(tool->GetDialog(), 1008, "7.5");
  Send(dialog::Message::Command, Command(1008, dialog::kEditChange));
  dialog::SetItemText(tool->GetDialog(), 1009, "abc");
  Send(dialog::Message::Command, Command(1009, dialog::kEditChange));
  EXPECT_EQ(r->locator.position.y, 7.5f);
  EXPECT_EQ(r->locator.position.z, 0.0f);
}

TEST_F(LocatorToolTest, SpaceMakesATriangleWrittenAtItsCentroid) {
  SceneLocator* r = Plain();
  ASSERT_NE(r, nullptr);
  const bool hotSpots = GetSceneDeveloperDisplay().hotSpots;
  Press(kSpace);
  EXPECT_EQ(GetSceneDeveloperDisplay().hotSpots, hotSpots);  // the area's key here, not the display's
  // The triangle is laid around the locator at (10, 20) with offsets (0, 50), (25, -25) and (-25,
  // -25). Its centroid is ((10 + 35 - 15) / 3, (70 - 5 - 5) / 3) = (10, 20), which is the place
  // expected in the sent element.
  const float want[3][2] = {{10, 70}, {35, -5}, {-15, -5}};
  ASSERT_EQ(r->area.GetCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r->area.points[size_t(i)].x, want[i][0]) << i;
    // An area point is two-dimensional, and its y is the ground's z. In the sent element it
    // becomes z, with y written as 0.
    EXPECT_EQ(r->area.points[size_t(i)].y, want[i][1]) << i;
  }
  // A height that must not come out: with an area, the element is expected at y 0 and not at 33.
  r->locator.position.y = 33.0f;
  Press(kEnter);
  base::Variant* sent = Sent();
  ASSERT_NE(sent, nullptr);
  EXPECT_STREQ(owner->events[0].GetName(), "AddElement");
  EXPECT_EQ(sent->FindAttribute("radius"), nullptr);
  ASSERT_EQ(sent->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const base::Variant& p = *sent->ChildAt(i);
    EXPECT_STREQ(p.GetName(), "Point");
    EXPECT_EQ(Value(p, "x"), want[i][0]);
    EXPECT_EQ(Value(p, "y"), 0.0f);
    EXPECT_EQ(Value(p, "z"), want[i][1]);
  }
  EXPECT_EQ(Value(*sent, "x"), 10.0f);
  EXPECT_EQ(Value(*sent, "y"), 0.0f);
  EXPECT_EQ(Value(*sent, "z"), 20.0f);
  EXPECT_EQ(Value(*sent, "pitch"), 0.0f);
  EXPECT_EQ(Value(*sent, "roll"), 0.0f);
}

TEST_F(LocatorToolTest, SpaceSplitsTheNearestEdgeAndRightClicksTakePointsOut) {
  SceneLocator* r = Plain();
  ASSERT_NE(r, nullptr);
  r->area.points = {{-100, 100}, {100, 100}, {100, 300}, {-100, 300}};
  // Near the edge from (100, 100) to (100, 300): the new point is its middle, second.
  input.Hold(kSpace);
  // At is used instead of Press because the pointer's place decides which edge is split. The point
  // (110, 200) is 10 away from the edge at x = 100 and about 100 or more from the other three.
  root->HandleEvent(At(110, 200, base::InputEvent::KEY_DOWN));
  input.Clear();
  ASSERT_EQ(r->area.GetCount(), 5);
  EXPECT_EQ(r->area.points[2].x, 100.0f);
  EXPECT_EQ(r->area.points[2].y, 200.0f);
  EXPECT_EQ(tool->GetSelectedPoint(), 2);
  // A left drag moves the selected point.
  ClickAt(-95, 295);
  // The corner (-100, 300) was index 3 and moved to 4 when the new point went in at 2. The press
  // at (-95, 295) is about 7 units from it and selects it.
  EXPECT_EQ(tool->GetSelectedPoint(), 4);
  DragTo(-80, 280, 0);
  EXPECT_NEAR(r->area.points[4].x, -80.0f, 2.0f);

  const struct {
    // Three points are the least that make an area, so taking one from a triangle clears the whole
    // area instead of leaving two.
    int before, after;
  } cases[] = {{5, 4}, {4, 3}, {3, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(r->area.GetCount(), c.before);
    ClickAt(r->area.points[0].x, r->area.points[0].y, 1);
    EXPECT_EQ(r->area.GetCount(), c.after);
    // The selection is dropped with each removal, so no index stays behind that could mean another
    // point or none.
    EXPECT_EQ(tool->GetSelectedPoint(), -1);
  }
}

TEST_F(LocatorToolTest, RGivesASectorWhoseRadiusAndAngleFollowTheMouse) {
  SceneLocator* r = Plain();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(root->HandleEvent(Key(kR)));
  EXPECT_EQ(r->radius, 100.0f);
  r->radius = 40.0f;
  root->HandleEvent(Key(kR));
  EXPECT_EQ(r->radius, 40.0f);  // kept

  input.Hold(kR);
  DragTo(10, 220, 0);  // ahead (+z): the distance
  // The locator stands at (10, 20) and the pointer at (10, 220), which makes the radius 200.
  EXPECT_NEAR(r->radius, 200.0f, 4.0f);
  DragTo(10, -100, 0);  // behind: none
  EXPECT_EQ(r->radius, 0.0f);
  // The angle adds 0.01 for each unit of dx and stays within 0 to pi. The steps build on each
  // other: pi/4 + 1, then + 3 is cut to pi, then pi - 0.5, then - 10 is cut to 0, then 0.1.
  const struct {
    int dx;
    float angle;
  } steps[] = {{100, kPi / 4 + 1.0f}, {300, kPi}, {-50, kPi - 0.5f}, {-1000, 0.0f}, {10, 0.1f}};
  for (const auto& s : steps) {
    DragTo(10, 100, 1, s.dx);
    EXPECT_NEAR(r->angle, s.angle, 1e-5f) << s.dx;
  }
  input.Clear();

  // With radius 0 the locator is written plain.
  r->radius = 0.0f;
  Press(kEnter);
  ASSERT_NE(Sent(), nullptr);
  EXPECT_EQ(Sent()->FindAttribute("radius"), nullptr);
  // The angle has a meaning only together with a radius, so both are left out.
  EXPECT_EQ(Sent()->FindAttribute("angle"), nullptr);
}

TEST_F(LocatorToolTest, RightDragTurnsAndCtrlLifts) {
  SceneLocator* r = Plain();
  ASSERT_NE(r, nullptr);
  DragTo(110, 20, 1);  // towards +x
  // The heading is checked by turning the forward vector +z: facing +x is a yaw of pi/2. The
  // tolerance covers the pixel rounding in At.
  EXPECT_NEAR(r->locator.rotation.Rotate({0, 0, 1}).GetYaw(), kPi / 2, 0.03f);
  // Onto its own place: the heading stays, and nothing becomes NaN.
  const base::Quaternion before = r->locator.rotation;
  const base::InputEvent onto = At(0, 0, base::InputEvent::MOUSE_MOVE);
  // Puts the locator exactly on the ground under the event's rounded pixel. The direction from
  // locator to pointer then has no length, and normalizing it would give NaN.
  ASSERT_TRUE(editor->GetScene()->RayIntersect({float(onto.x), float(onto.y)}, r->locator.position, true, false));
  input.Button(1, true);
  root->HandleEvent(onto);
  input.Button(1, false);
  EXPECT_TRUE(std::isfinite(r->locator.rotation.w));
  EXPECT_NEAR(r->locator.rotation.w, before.w, 1e-3f);
  input.Hold(kCtrl);
  const float y = r->locator.position.y;
  // No button is held, so Ctrl alone lifts. Upward mouse movement is negative dy, and -15 raises
  // the height by 15.
  root->HandleEvent(At(0, 0, base::InputEvent::MOUSE_MOVE, 0, -15));
  input.Clear();
  EXPECT_EQ(r->locator.position.y, y + 15.0f);
  Press(kEnter);
  ASSERT_NE(Sent(), nullptr);
  EXPECT_NEAR(Value(*Sent(), "yaw"), kPi / 2, 0.03f);
}

TEST_F(LocatorToolTest, EditingKeepsTheNameAndCancelRestoresEveryField) {
  base::Variant node;
  node.SetElement("Locator");
  node.Attribute("label")->SetString("gate");
  node.Attribute("x")->SetFloat(5.0f);
  node.Attribute("radius")->SetFloat(30.0f);
  node.Attribute("angle")->SetFloat(0.5f);
  node.Attribute("yaw")->SetFloat(1.0f);
  editor->GetScene()->AddElement("Locators", node, false);
  SceneLocator* r = editor->GetScene()->FindLocator("gate");
  ASSERT_NE(r, nullptr);
  // A copy taken before the tool opens, because the edits below change the scene's own record in
  // place.
  const SceneLocator original = *r;
  // Cancel goes first: the accepting round then starts from the restored record, and its checks of
  // the opening fields test the restoring once more.
  for (bool accept : {false, true}) {
    Start(r);
    EXPECT_EQ(Text(1006), "Sorry, can't rename for now");
    EXPECT_FALSE(dialog::IsItemEnabled(tool->GetDialog(), 1006));
    EXPECT_EQ(Text(1007), "5.000");
    // The name field is disabled, so the label is set through the tool directly. Even so, the
    // element sent must carry "gate", or the owner would update a different locator.
    tool->SetLabel("other");
    r->locator.position = {1, 2, 3};
    r->locator.rotation = base::Quaternion::Identity();
    r->radius = 99.0f;
    r->angle = 2.0f;
    r->area.points = {{0, 0}, {1, 0}, {0, 1}};
    Press(accept ? kEnter : kEscape);
    root->Update(0.0f);
    if (!accept) {
      EXPECT_TRUE(owner->events.empty());
      EXPECT_STREQ(r->label.CStr(), "gate");
      EXPECT_EQ(r->locator.position.x, original.locator.position.x);
      EXPECT_EQ(r->locator.position.y, original.locator.position.y);
      EXPECT_EQ(r->locator.rotation.y, original.locator.rotation.y);
      EXPECT_EQ(r->radius, 30.0f);
      EXPECT_EQ(r->angle, 0.5f);
      EXPECT_EQ(r->area.GetCount(), 0);
    } else {
      ASSERT_EQ(owner->events.size(), 1u);
      EXPECT_STREQ(owner->events[0].GetName(), "UpdateElement");
      base::String label;
      Sent()->GetAttributeString("label", label);
      EXPECT_STREQ(label.CStr(), "gate");
      EXPECT_EQ(Sent()->Count(), 3);
    }
  }
}

TEST_F(LocatorToolTest, DamagedRecordsOpenDrawAndCommitSafely) {
  base::Variant node;
  node.SetElement("Locator");
  node.Attribute("label")->SetString(std::string(300, 'n').c_str());
  editor->GetScene()->AddElement("Locators", node, false);
  SceneLocator* r = editor->GetScene()->FindLocator(std::string(300, 'n').c_str());
  ASSERT_NE(r, nullptr);
  r->locator.position = {NAN, NAN, NAN};
  // Ten thousand points on a circle of radius 100 around (0, 200), far more than a user would
  // click together.
  for (int i = 0; i < 10000; ++i) {
    const float a = 6.2831855f * float(i) / 10000.0f;
    r->area.Add({100.0f * std::cos(a), 200.0f + 100.0f * std::sin(a)});
  }
  Start(r);
  Frame(0.1f);
  input.Hold(kSpace);
  root->HandleEvent(At(0, 200, base::InputEvent::KEY_DOWN));
  input.Clear();
  EXPECT_EQ(r->area.GetCount(), 10001);
  // Point 0 has the angle 0 and so lies at (100, 200), right under this click. One point goes and
  // the area stays, since far more than three are left.
  ClickAt(100, 200, 1);
  EXPECT_EQ(r->area.GetCount(), 10000);
  DragTo(0, 0, 1);  // no heading from a place that is no number
  EXPECT_TRUE(std::isfinite(r->locator.rotation.w));
  Press(kEnter);
  ASSERT_NE(Sent(), nullptr);
  EXPECT_EQ(Sent()->Count(), 10000);
  // The record's position is still NaN at this moment, yet what is sent must consist of numbers.
  EXPECT_TRUE(std::isfinite(Value(*Sent(), "x")));
  EXPECT_TRUE(std::isfinite(Value(*Sent(), "yaw")));
}

}  // namespace

}  // namespace place_locator_tool_test
