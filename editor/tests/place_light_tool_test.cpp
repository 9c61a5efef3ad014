// The light placing tool: a new light's defaults, the "Light" it sends for every type,
// colours and textures, the dialog's answers, editing and Cancel, the mouse, and
// damaged records. The dialog's messages are sent as the dialog sends them.

#include <cmath>
#include <string>
#include <vector>

#include "editor/place_light_tool.h"
#include "editor/tests/placing_fixture.h"
#include "foundation/file.h"

namespace place_light_tool_test {

namespace {

using placingtest::Command;
using toolkittest::Key;

// Works the light tool through the messages its dialog would send and through held keys and mouse
// buttons, then checks the light, the dialog's controls and the element sent to the owner. The
// controls are addressed by number: 1001 is the name, 1002 the texture list, 1003 to 1010 the
// colour bars with their texts, 1011 and 1012 the range, 1013 to 1021 the types; 1 is OK and 2 is
// Cancel. An edited light is changed in the scene while the dialog is open, so Cancel has to put
// each field back. One tool runs at a time, and GetCurrent is null once it has ended.
constexpr int32_t kEscape = 0x01, kEnter = 0x1C, kCtrl = 0x1D, kX = 0x2D;

// Packs a trackbar message: the code sits in the low 16 bits and the position above them, so
// position 7 adds 0x70000.
uintptr_t Thumb(int position) { return uintptr_t(dialog::kThumbTrack) | uintptr_t(position) << 16; }

// The attribute names of an element, in order.
std::vector<std::string> Names(base::Variant& node) {
  std::vector<std::string> out;
  for (int i = 0; i < node.AttributeCount(); ++i) out.push_back(node.AttributeName(i));
  return out;
}

class LightToolTest : public placingtest::PlacingTest<cl_PlaceLightTool, SceneLight, &PlaceLightDialogProc> {
 protected:
  // Hides the base class's Type and fixes the control to 1001, the name field.
  void Type(const char* text) { PlacingTest::Type(1001, text); }
  // Puts a light with known values straight into the scene and returns the scene's own object, so
  // changes made through the pointer are changes to the scene. Null when the light did not arrive.
  // The cancel test counts on these numbers: place 5, range 250, texture b.tga.
  SceneLight* SceneLightNamed(const char* label) {
    base::Variant add;
    add.SetElement("Light");
    add.Attribute("type")->SetString("pointspecular");
    add.Attribute("label")->SetString(label);
    for (const char* a : {"x", "y", "z"}) add.Attribute(a)->SetFloat(5.0f);
    add.Attribute("range")->SetFloat(250.0f);
    add.Attribute("color_r")->SetFloat(0.5f);
    add.Attribute("file0")->SetString("b.tga");
    editor->GetScene()->AddElement("Lights", add, false);
    return editor->GetScene()->FindLight(label);
  }
};

TEST_F(LightToolTest, ANewLightIsAPointOfRangeHundred) {
  Start();
  dialog::Dialog* d = tool->GetDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(tool->GetLight()->type, kLightPoint);
  EXPECT_TRUE(dialog::IsButtonChecked(d, 1015));
  EXPECT_FALSE(dialog::IsButtonChecked(d, 1000));
  EXPECT_TRUE(dialog::IsItemEnabled(d, 1011));
  EXPECT_EQ(dialog::TrackbarGetPos(d, 1011), 100);
  EXPECT_EQ(Text(1012), "Range: 100");
  EXPECT_EQ(Text(1004), "Red: 255");
  EXPECT_EQ(Text(1010), "Alpha: 255");
  EXPECT_TRUE(Text(1001).empty());
}

// One row per type button: the control to press, the text expected in "type", and whether that
// kind of light has a range.
struct TypeCase {
  int button;
  const char* written;
  bool range;
};
class LightTypes : public LightToolTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(LightTypes, TheSentLightCarriesItsTypeAndRangeOnlyForPointKinds) {
  const TypeCase& c = GetParam();
  Start();
  Type("lamp");
  Send(dialog::Message::Command, Command(c.button));
  EXPECT_EQ(dialog::IsItemEnabled(tool->GetDialog(), 1011), c.range);
  EXPECT_EQ(Text(1012), c.range ? "Range: 100" : "Range: N.A.");
  Send(dialog::Message::Command, Command(1));
  ASSERT_NE(Sent(), nullptr);
  EXPECT_STREQ(owner->events.back().GetName(), "AddElement");
  std::vector<std::string> names = {"type", "label", "x", "y", "z", "rot_x", "rot_y"};
  // The order matters, as the names are compared as a list: the range stands between the angles
  // and the colours.
  if (c.range) names.push_back("range");
  for (const char* n : {"color_r", "color_g", "color_b", "color_a"}) names.push_back(n);
  EXPECT_EQ(Names(*Sent()), names);
  base::String type;
  Sent()->GetAttributeString("type", type);
  EXPECT_STREQ(type.CStr(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    AllNine, LightTypes,
    ::testing::Values(TypeCase{1013, "ambient", false}, TypeCase{1014, "directional", false},
                      TypeCase{1015, "point", true}, TypeCase{1016, "directionalspecular", false},
                      TypeCase{1017, "pointspecular", true}, TypeCase{1018, "directionalclamplight", false},
                      TypeCase{1019, "pointclamplight", true}, TypeCase{1020, "blobbshadow", false},
                      TypeCase{1021, "projectionshadow", false}));

TEST_F(LightToolTest, EveryColourByteReadsBackEqualFromTheSavedScene) {
  // Each byte in turn on each channel's trackbar, as the dialog would report it, kept
  // in one document that is written and read again through the light reader.
  base::Variant doc;
  doc.SetElement("Lights");
  Start();
  Type("lamp");
  const int bars[] = {1003, 1005, 1007, 1009};
  for (int b = 0; b < 256; ++b) {
    // The channels are 85 apart, so a swapped pair cannot go unnoticed: for b = 0 red, green, blue
    // and alpha are 0, 85, 170 and 255. Over the 256 rounds each channel takes each byte once.
    for (int i = 0; i < 4; ++i) Send(dialog::Message::HScroll, Thumb((b + 85 * i) % 256), bars[i]);
    base::Variant& light = doc.AppendElement("Light");
    tool->BuildLightElement(light);
  }
  EXPECT_EQ(Text(1004), "Red: 255");
  const std::string path = (dir.path() / "colours.xml").string();
  ASSERT_TRUE(base::Variant::SaveXml(doc, path.c_str()));
  base::Variant back;
  ASSERT_TRUE(base::Variant::LoadXml(back, path.c_str()));
  ASSERT_EQ(back.Count(), 256);
  for (int b = 0; b < 256; ++b) {
    SceneLight read;
    ASSERT_TRUE(read.ReadXml(*back.ChildAt(b), false, false));
    // Alpha is in the top byte, then red, green and blue. For b = 0 this gives 0xFF0055AA, and for
    // b = 1 the alpha wraps round to 0, giving 0x000156AB.
    const uint32_t want = uint32_t((b + 255) % 256) << 24 | uint32_t(b) << 16 | uint32_t((b + 85) % 256) << 8 |
                          uint32_t((b + 170) % 256);
    ASSERT_EQ(read.colour, want) << b;
  }
  // The ends of the scale must be exact: byte 255 is written as 1.0 and byte 0 as 0.0.
  float red = 0.0f;
  back.ChildAt(255)->GetAttributeFloat("color_r", red);
  EXPECT_EQ(red, 1.0f);
  back.ChildAt(0)->GetAttributeFloat("color_r", red);
  EXPECT_EQ(red, 0.0f);
}

TEST_F(LightToolTest, TexturesAreListedSortedAndSentInListOrder) {
  for (const char* name : {"d.tga", "B.tga", "a.tga", "c.tga", "note.txt"}) Write(std::string("Scenes/s/") + name, "x");
  Start();
  Type("lamp");
  dialog::Dialog* d = tool->GetDialog();
  ASSERT_EQ(dialog::ListCount(d, 1002), 4);
  // The list is sorted without regard to case and leaves out note.txt: a, B, c, d. Picking 3, 0
  // and 1 therefore selects d, a and B, which are sent as a, B, d, whatever the order of picking.
  for (int i : {3, 0, 1}) dialog::ListSetSelected(d, 1002, i, true);
  // The notice of a changed selection is sent by hand after the list has been set, as it would
  // follow a user's click.
  Send(dialog::Message::Command, Command(1002, dialog::kSelChange));
  Send(dialog::Message::Command, Command(1));
  ASSERT_NE(Sent(), nullptr);
  const char* want[][2] = {{"file0", "a.tga"}, {"file1", "B.tga"}, {"file2", "d.tga"}};
  for (const auto& w : want) {
    base::String v;
    EXPECT_TRUE(Sent()->GetAttributeString(w[0], v)) << w[0];
    EXPECT_STREQ(v.CStr(), w[1]);
  }
  EXPECT_EQ(Sent()->FindAttribute("file3"), nullptr);
}

TEST_F(LightToolTest, EditingKeepsTheNameAndCancelRestoresEveryField) {
  Write("Scenes/s/b.tga", "x");
  Write("Scenes/s/c.tga", "x");
  SceneLight* light = SceneLightNamed("lamp");
  ASSERT_NE(light, nullptr);
  const uint32_t colour = light->colour;
  // Cancel comes first on purpose of the order: the second round checks the same starting state,
  // so it passes only if the first has restored the light. After the accepted round the changes
  // stay.
  for (bool accept : {false, true}) {
    Start(light);
    dialog::Dialog* d = tool->GetDialog();
    EXPECT_EQ(Text(1001), "Sorry, can't rename for now");
    EXPECT_FALSE(dialog::IsItemEnabled(d, 1001));
    EXPECT_TRUE(dialog::ListIsSelected(d, 1002, 0));  // b.tga, the light's own
    EXPECT_TRUE(dialog::IsButtonChecked(d, 1017));
    // Change everything the tool can change.
    tool->SetLabel("other");
    Send(dialog::Message::Command, Command(1014));
    Send(dialog::Message::HScroll, Thumb(7), 1003);
    Send(dialog::Message::HScroll, Thumb(9), 1011);
    dialog::ListSetSelected(d, 1002, 1, true);
    Send(dialog::Message::Command, Command(1002, dialog::kSelChange));
    // Changed directly on the scene's light, standing in for what mouse moves would do, so that
    // Cancel has place, angles and direction to restore too.
    light->position = {1, 2, 3};
    light->rot_x = 0.5f;
    light->rot_y = -0.5f;
    light->direction = {0, 1, 0};
    Send(dialog::Message::Command, Command(accept ? 1 : 2));
    root->Update(0.0f);
    EXPECT_EQ(cl_PlaceLightTool::GetCurrent(), nullptr);
    if (!accept) {
      EXPECT_TRUE(owner->events.empty());
      EXPECT_STREQ(light->label.CStr(), "lamp");
      EXPECT_EQ(light->type, kLightPointSpecular);
      EXPECT_EQ(light->colour, colour);
      EXPECT_EQ(light->range, 250.0f);
      EXPECT_EQ(light->position.x, 5.0f);
      EXPECT_EQ(light->rot_x, 0.0f);
      EXPECT_EQ(light->rot_y, 0.0f);
      // For a point light the direction holds its place, so the restored value is 5 and not a unit
      // vector.
      EXPECT_EQ(light->direction.y, 5.0f);
      ASSERT_EQ(light->lightMapFiles.size(), 1u);
      EXPECT_STREQ(light->lightMapFiles[0].CStr(), "b.tga");
    } else {
      ASSERT_EQ(owner->events.size(), 1u);
      EXPECT_STREQ(owner->events[0].GetName(), "UpdateElement");
      base::String label, type, file1;
      Sent()->GetAttributeString("label", label);
      Sent()->GetAttributeString("type", type);
      Sent()->GetAttributeString("file1", file1);
      // The label sent is the light's own although SetLabel("other") was called, so the update
      // finds the element it belongs to.
      EXPECT_STREQ(label.CStr(), "lamp");
      EXPECT_STREQ(type.CStr(), "directional");
      EXPECT_STREQ(file1.CStr(), "c.tga");
      EXPECT_EQ(light->colour & 0xFF0000u, 7u << 16);  // the scene's light as changed
    }
  }
}

TEST_F(LightToolTest, EscapeCancelAndANamelessOkSendNothing) {
  const struct {
    const char* name;
    int32_t key;   // held for a key-down, or 0
    int button;    // or the dialog button
    bool closes;
  } cases[] = {{"Escape", kEscape, 0, true}, {"Cancel", 0, 2, true}, {"OK without a name", 0, 1, false},
               {"Enter without a name", kEnter, 0, false}};
  for (const auto& c : cases) {
    Start();
    if (c.key) {
      // The key is put into the polled input state as well as sent as an event, and let go before
      // the next case.
      input.Hold(c.key);
      root->HandleEvent(Key(uint8_t(c.key)));
      input.Clear();
    } else {
      Send(dialog::Message::Command, Command(c.button));
    }
    root->Update(0.0f);
    EXPECT_TRUE(owner->events.empty()) << c.name;
    EXPECT_EQ(cl_PlaceLightTool::GetCurrent() == nullptr, c.closes) << c.name;
    // A refused OK leaves the tool open, so it is cancelled here before the next round starts
    // another one.
    if (!c.closes) Send(dialog::Message::Command, Command(2));
    root->Update(0.0f);
  }
}

TEST_F(LightToolTest, MouseMovesAndTurnsOnlyWhatItsKeysSay) {
  Start();
  SceneLight& l = *tool->GetLight();
  base::cl_Camera& camera = editor->GetScene()->camera;
  float sx = 0, sy = 0, depth = 0;
  // Projects a ground point to the screen to find the pixel to aim at. Cutting it to whole pixels
  // costs some accuracy, which the tolerances of 2 and 8 take up.
  camera.WorldToScreen(sx, sy, depth, {40.0f, 0.0f, 400.0f});
  // The pointer stays on the same pixel in each call; just dx and dy differ. Moves that depend on
  // the distance can so be told from those that depend on the place.
  auto move = [&](int dx, int dy) {
    base::InputEvent e = toolkittest::Move(int(sx), int(sy));
    e.dx = int16_t(dx);
    e.dy = int16_t(dy);
    root->HandleEvent(e);
  };
  // Left held: x and z follow the ground under the pointer, the height stays.
  l.position.y = 30.0f;
  input.Button(0, true);
  move(0, 0);
  input.Button(0, false);
  EXPECT_NEAR(l.position.x, 40.0f, 2.0f);
  EXPECT_NEAR(l.position.z, 400.0f, 8.0f);
  EXPECT_EQ(l.position.y, 30.0f);
  EXPECT_EQ(l.direction.x, l.position.x);  // a point light's vector is its place
  // Ctrl: the height alone, up for a move up.
  const Vector3 before = l.position;
  input.Hold(kCtrl);
  move(0, -10);
  input.Clear();
  // One unit per pixel: 30 plus 10 for a dy of -10.
  EXPECT_EQ(l.position.y, 40.0f);
  EXPECT_EQ(l.position.x, before.x);
  // Right with X: rot_x alone; right alone: both.
  input.Button(1, true);
  input.Hold(kX);
  move(20, 50);
  // A hundredth of a radian per pixel: dy 50 gives 0.5, and the dx of 20 is ignored while X is
  // held.
  EXPECT_NEAR(l.rot_x, 0.5f, 1e-6f);
  EXPECT_EQ(l.rot_y, 0.0f);
  input.Clear();
  move(20, 0);
  // Without X the sideways movement counts, with the opposite sign: dx 20 gives -0.2.
  EXPECT_NEAR(l.rot_y, -0.2f, 1e-6f);
  input.Button(1, false);
  // A directional light points where its angles say.
  Send(dialog::Message::Command, Command(1014));
  move(0, 0);
  // The order of the turns is part of the rule: the forward vector is turned about y first and
  // then about x.
  const Vector3 want = Vector3(0, 0, 1).RotatedY(l.rot_y).RotatedX(l.rot_x);
  EXPECT_NEAR(l.direction.x, want.x, 1e-6f);
  EXPECT_NEAR(l.direction.z, want.z, 1e-6f);
  Send(dialog::Message::Command, Command(2));
}

TEST_F(LightToolTest, DamagedRecordsOpenDrawAndCommitSafely) {
  SceneLight* light = SceneLightNamed(std::string(300, 'n').c_str());
  ASSERT_NE(light, nullptr);
  // No type has this number, so no type button is checked and the range reads "N.A."; on OK the
  // light is sent as "ambient".
  light->type = 99;
  light->range = 1e9f;
  light->position = {NAN, NAN, NAN};
  light->rot_x = NAN;
  Start(light);
  dialog::Dialog* d = tool->GetDialog();
  for (int id = 1013; id <= 1021; ++id) EXPECT_FALSE(dialog::IsButtonChecked(d, id)) << id;
  EXPECT_EQ(Text(1012), "Range: N.A.");
  Frame(0.1f);
  Send(dialog::Message::HScroll, Thumb(300), 1003);  // beyond a colour's range
  EXPECT_EQ(light->colour >> 16 & 0xFF, 255u);
  Send(dialog::Message::Command, Command(1));
  ASSERT_NE(Sent(), nullptr);
  base::String type;
  Sent()->GetAttributeString("type", type);
  EXPECT_STREQ(type.CStr(), "ambient");
  // Starting from NAN makes an absent attribute fail the test, since NAN is not equal to 0. The
  // light's own NAN values must be sent as 0.
  float x = NAN, rx = NAN;
  Sent()->GetAttributeFloat("x", x);
  Sent()->GetAttributeFloat("rot_x", rx);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(rx, 0.0f);
}

TEST_F(LightToolTest, CameraKeysFlyAndBackspaceReturns) {
  Start();
  base::cl_Camera& camera = editor->GetScene()->camera;
  const base::cl_Camera saved = camera;
  const Vector3 ahead = camera.rotation.Rotate({0, 0, 1});
  input.Hold(0x11);  // W
  tool->Update(0.5f);
  // Half a second of W covers 50 units, a speed of 100 per second along the view.
  EXPECT_NEAR((camera.position - saved.position).Length(), 50.0f, 1e-3f);
  EXPECT_NEAR((camera.position - saved.position).Normalized().x, ahead.x, 1e-4f);
  // W is still held here, as keys add up until Clear; Shift changes its meaning from moving to
  // pitching.
  input.Hold(0x2A);  // with Shift W pitches instead
  const Vector3 moved = camera.position;
  tool->Update(0.5f);
  EXPECT_EQ(camera.position.x, moved.x);
  input.Clear();
  input.Hold(0x0E);
  tool->Update(0.1f);
  EXPECT_EQ(camera.position.x, saved.position.x);
  // The pitch above has changed the rotation, so this shows that Backspace gives back the view's
  // angle as well as its place.
  EXPECT_EQ(camera.rotation.w, saved.rotation.w);
  input.Clear();
  // Flies away once more, so that the Cancel below has a moved camera to put back.
  input.Hold(0x11);
  tool->Update(0.5f);
  input.Clear();
  Send(dialog::Message::Command, Command(2));
  EXPECT_EQ(camera.position.x, saved.position.x);  // the end gives the view back
}

}  // namespace

}  // namespace place_light_tool_test
