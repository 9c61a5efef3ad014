// Buttons, sliders, rotators and splitters over the fixture pictures: look files and
// the look shown, input and the events it sends, the slider's value and knob (its empty
// ranges too), drawing read back, and the set-up messages.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "gui/gui_controls.h"
#include "gui/gui_texture.h"
#include "gui/tests/picture_fixture.h"

namespace controls_test {

namespace {

using ahead::GuiButton;
using ahead::GuiSlider;
using ahead::GuiTextureSet;
using ahead::GuiWidget;
using ahead::tRefPtr;
using base::InputEvent;
using guitest::EventLog;
using guitest::Int;
using guitest::MouseEvent;
using guitest::Num;
using guitest::Str;

// Gives each test a bare root widget with one event log on it. Events climb from the sending
// widget through its ancestors, so the single listener at the root records what the widgets under
// it send.
class Controls : public guitest::PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    root = new GuiWidget;
    log = new EventLog;
    root->AddListener(log.Get());
  }
  // Links the new widget as root's last child and runs its Init. The result is null when Init
  // fails, and the widget is then out of the tree again.
  tRefPtr<GuiWidget> Make(std::vector<ahead::GuiPair> pairs) {
    return ahead::CreateGuiElement(root.Get(), pairs);
  }
  // Draws the whole tree once at the origin, at scale 1 and full alpha. The clear must come first
  // and the read last, since At looks at the pixels read back and not at the live target.
  void Frame() {
    Clear();
    root->Draw(0, 0, 1, 1);
    Read();
  }

  // Also keeps the children alive: a widget from Make stays in the tree after the test drops the
  // pointer it got, until it is closed.
  tRefPtr<GuiWidget> root;
  tRefPtr<EventLog> log;
};

// ---- buttons ----------------------------------------------------------------------------

class RadioFiles : public Controls, public ::testing::WithParamInterface<const char*> {};

// The base name, the "On" file and the "Off" file must all lead to the same eight pictures, so a
// script may name any of the three.
TEST_P(RadioFiles, LoadOffAndOnLooks) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Button")}, {"texture", Str(GetParam())}, {"radio", Int(0)}});
  ASSERT_TRUE(w);
  auto* button = static_cast<GuiButton*>(w.Get());
  // Indexed by look: 0 to 3 are the off state and 4 to 7 the on state, each in the order normal,
  // pressed, hover, deactivated. Look 5 is therefore "optOnPressed".
  const char* const names[8] = {
      "sets/optOff.tga", "sets/optOffPressed.tga", "sets/optOffHover.tga", "sets/optOffDeactivated.tga",
      "sets/optOn.tga",  "sets/optOnPressed.tga",  "sets/optOnHover.tga",  "sets/optOnDeactivated.tga"};
  for (int i = 0; i < 8; ++i) {
    // Asserted, not just expected, because the next line dereferences the look's first texture.
    ASSERT_EQ(button->GetLook(i).GetMode(), GuiTextureSet::SINGLE) << i;
    EXPECT_EQ(button->GetLook(i).GetTexture(0)->GetName(), names[i]);
  }
  EXPECT_EQ(w->GetXSize(), 16.0f) << "the normal look's size";
}
// The index serves as the test name because googletest allows no slashes or dots in one.
INSTANTIATE_TEST_SUITE_P(Buttons, RadioFiles,
                         ::testing::Values("sets/opt.tga", "sets/optOn.tga", "sets/optOff.tga"),
                         [](const auto& info) { return std::to_string(info.index); });

// The "radio" property is the state itself: 1 shows the on looks, 0 the off looks. A press only
// changes the look; the release flips the property and sends "radio" in place of "button".
TEST_F(Controls, RadioShowsItsStateAndTogglesOnRelease) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Button")}, {"texture", Str("sets/opt.tga")}, {"radio", Int(1)}});
  ASSERT_TRUE(w);
  auto* button = static_cast<GuiButton*>(w.Get());
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_ON);
  Frame();
  EXPECT_TRUE(Near(At(8, 8), 0x00FFFF)) << "optOn.tga";
  EXPECT_TRUE(w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 8, 8)));
  // Looks add up: the on base plus the pressed offset. The property is still 1 at this point.
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_ON + GuiButton::LOOK_PRESSED);
  EXPECT_TRUE(w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 8, 8)));
  EXPECT_EQ(log->Take(), "radio");
  EXPECT_EQ(w->Properties().FindMember("radio")->GetInt(), 0);
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_NORMAL);
  Frame();
  EXPECT_TRUE(Near(At(8, 8), 0xFF0000)) << "optOff.tga";
  // A second click brings the state from 0 back to 1, with one more event.
  w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 8, 8));
  w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 8, 8));
  EXPECT_EQ(w->Properties().FindMember("radio")->GetInt(), 1);
  EXPECT_EQ(log->Take(), "radio");
}

// The "ok" set has a normal and a pressed picture only, so this also covers the fallback: the
// state moves to HOVER while the look shown stays the normal one.
TEST_F(Controls, ButtonLooksFollowHoverPressAndDeactivation) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Button")}, {"texture", Str("sets/ok.tga")}});
  ASSERT_TRUE(w);
  auto* button = static_cast<GuiButton*>(w.Get());
  EXPECT_TRUE(w->IsPickable());
  w->SetHover(true, 5, 5);
  EXPECT_EQ(button->GetState(), GuiButton::HOVER);
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_NORMAL) << "no hover file: the normal look";
  Frame();
  EXPECT_TRUE(Near(At(5, 5), 0xFF0000));
  EXPECT_FALSE(w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 5, 5, 1))) << "other buttons pass";
  EXPECT_TRUE(w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 5, 5)));
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_PRESSED);
  Frame();
  EXPECT_TRUE(Near(At(5, 5), 0x00FF00)) << "okPressed.tga";
  // The pointer leaves with the button held. The release is still taken and still sends "button",
  // and the state then falls to NORMAL, not HOVER, because the hover has ended.
  w->SetHover(false, 50, 50);
  EXPECT_EQ(button->GetState(), GuiButton::PRESSED) << "pressed stays while leaving";
  EXPECT_TRUE(w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 50, 50)));
  EXPECT_EQ(button->GetState(), GuiButton::NORMAL);
  EXPECT_EQ(log->Take(), "button");

  // Set after creation, so the button has to read the property as it goes and not only in Init.
  w->SetBoolValue("deactivated", true);
  EXPECT_EQ(button->GetShownLook(), GuiButton::LOOK_NORMAL) << "no deactivated file";
  EXPECT_FALSE(w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 5, 5)));
  EXPECT_FALSE(w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 5, 5)));
  EXPECT_EQ(log->Take(), "") << "a deactivated button sends nothing";
}

TEST_F(Controls, ButtonAnimatesTheLookShown) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Button")},
                               {"texture", Str("sets/btn_S00.tga")},
                               {"ani_fps", Num(20)},
                               {"ani_tile", Num(1)}});
  ASSERT_TRUE(w);
  auto* button = static_cast<GuiButton*>(w.Get());
  // At 20 frames a second, 0.1 s is 2 frames, which takes the look from frame 1 to frame 3.
  root->Update(1.0f, 0.1f);  // the look's animation is read, then steps: 1 + 2
  EXPECT_EQ(button->GetLook(0).GetFrame(), 3.0f);
  // Setting a frame on the button must reach the look being shown, with no Update in between.
  w->SetAnimationFrame(4.0f);
  EXPECT_EQ(button->GetLook(0).GetFrame(), 4.0f);
}

struct ErrorCase {
  // Becomes the test's name, so it may hold letters, digits and underscores only.
  const char* label;
  std::vector<ahead::GuiPair> pairs;
  // The exact text expected, prefix included; empty when the widget fails without a message.
  const char* error;
};

class ControlErrors : public Controls, public ::testing::WithParamInterface<ErrorCase> {};

// A failed Init must undo the link made before it ran, so root is checked for a leftover child as
// well as the returned pointer.
TEST_P(ControlErrors, GiveTheirMessageAndNoWidget) {
  EXPECT_FALSE(Make(GetParam().pairs));
  EXPECT_EQ(root->GetFirstChild(), nullptr);
  EXPECT_EQ(TakeError(), GetParam().error);
}

// The prefix tells which code gave up. A slider builds its knob as a button, so a missing knob
// picture is reported by GuiButton, and a button without a texture is reported by GuiSprite. A
// name without a suffix gets ".tga" added, which is why "sets/none" is reported as
// "sets/none.tga". An absent "tex2" shows up as an empty name.
INSTANTIATE_TEST_SUITE_P(
    Setup, ControlErrors,
    ::testing::Values(
        ErrorCase{"ButtonPictureMissing",
                  {{"type", Str("Button")}, {"texture", Str("sets/none.tga")}},
                  "GuiButton::Init - Unable to load texture sets/none.tga"},
        ErrorCase{"ButtonWithoutSuffix",
                  {{"type", Str("Button")}, {"texture", Str("sets/none")}},
                  "GuiButton::Init - Unable to load texture sets/none.tga"},
        ErrorCase{"ButtonNeitherTextureNorColour",
                  {{"type", Str("Button")}},
                  "GuiSprite::Init - no 'texture' or 'color' defined at create sprite"},
        ErrorCase{"ColourButtonWithoutSize",
                  {{"type", Str("Button")}, {"color", Int(-1)}, {"xsize", Num(10)}},
                  "GuiSprite::Init - invalid 'xsize' or 'ysize' found"},
        ErrorCase{"SliderKnobMissing",
                  {{"type", Str("Slider")}, {"texture", Str("sets/none.tga")}},
                  "GuiButton::Init - Unable to load texture sets/none.tga"},
        ErrorCase{"RotatorPictureMissing",
                  {{"type", Str("Rotator")}, {"texture", Str("sets/none.tga")}},
                  "GuiRotator::Init - Unable to load texture 'sets/none.tga'"},
        ErrorCase{"RotatorWithoutPictureOrSize", {{"type", Str("Rotator")}, {"color", Int(-1)}}, ""},
        ErrorCase{"SplitterFirstMissing",
                  {{"type", Str("Splitter")}, {"tex1", Str("sets/none.tga")}, {"tex2", Str("sets/bar2.tga")}},
                  "GuiSplitter::Init - Unable to load texture 'tex1' (sets/none.tga)"},
        ErrorCase{"SplitterFirstTooShort",
                  {{"type", Str("Splitter")}, {"tex1", Str("a.b")}},
                  "GuiSplitter::Init - Unable to load texture 'tex1' (a.b)"},
        ErrorCase{"SplitterSecondMissing",
                  {{"type", Str("Splitter")}, {"tex1", Str("sets/bar1.tga")}},
                  "GuiSplitter::Init - Unable to load texture 'tex2' ()"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- sliders ----------------------------------------------------------------------------

struct SliderCase {
  const char* label;
  // The width is the track's length along the direction of travel, so it becomes the height of a
  // vertical slider. A step of 0 means that the property is left out.
  float xpos, width, min, max, step;
  bool vertical;
  // In root coordinates, not relative to the slider; a case with an xpos has to include it.
  int pressX, pressY;
  float value;
};

class SliderValue : public Controls, public ::testing::WithParamInterface<SliderCase> {};

// The value is checked straight after the press, with no Update between, so HandleInput itself
// must write it.
TEST_P(SliderValue, FromThePress) {
  const SliderCase& c = GetParam();
  std::vector<ahead::GuiPair> pairs = {{"type", Str("Slider")}, {"texture", Str("sets/knob.tga")},
                                       {"xpos", Num(c.xpos)},   {"min", Num(c.min)},
                                       {"max", Num(c.max)},     {"vertical", guitest::Bool(c.vertical)}};
  // The side across the travel is fixed at 10 and plays no part in the expected values.
  pairs.push_back({"xsize", Num(c.vertical ? 10 : c.width)});
  pairs.push_back({"ysize", Num(c.vertical ? c.width : 10)});
  if (c.step != 0.0f) pairs.push_back({"step", Num(c.step)});
  tRefPtr<GuiWidget> slider = Make(pairs);
  ASSERT_TRUE(slider);
  EXPECT_TRUE(slider->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, c.pressX, c.pressY)));
  // The fallback of -1 lies outside the range of each case, so a missing property cannot pass for
  // a right answer.
  EXPECT_NEAR(slider->GetFloatValue("value", -1), c.value, 1e-5);
}

// The knob is 20 x 10 and centres on the press, so the travel is the track less the knob. A press
// at 110 on a track of 200 gives (110 - 10) / 180 = 0.5556, and a step of 0.25 takes that to 0.5.
// Upright, a press at 55 on 210 gives 1 - (55 - 5) / 200 = 0.75. Presses beyond the travel stop at
// its ends, and a travel of zero or less gives the minimum.
const SliderCase kSliderCases[] = {
    {"Horizontal", 0, 200, 0, 1, 0, false, 110, 5, 0.5555556f},
    {"Stepped", 0, 200, 0, 1, 0.25f, false, 110, 5, 0.5f},
    {"LeftOfTheTravel", 0, 200, 0, 1, 0, false, 3, 5, 0.0f},
    {"RightOfTheTravel", 0, 200, 0, 1, 0, false, 199, 5, 1.0f},
    {"AwayFromTheParentsOrigin", 50, 200, 0, 1, 0, false, 160, 5, 0.5555556f},
    {"Range", 0, 200, 2, 4, 0, false, 100, 5, 3.0f},
    {"VerticalGrowsUpwards", 0, 210, 0, 1, 0, true, 5, 55, 0.75f},
    {"EmptyRange", 0, 200, 0.3f, 0.3f, 0, false, 150, 5, 0.3f},
    {"KnobAsWideAsTheTrack", 0, 20, 0, 1, 0, false, 15, 5, 0.0f},
    {"KnobWiderThanTheTrack", 0, 12, 0, 1, 0, false, 11, 5, 0.0f},
};
INSTANTIATE_TEST_SUITE_P(Sliders, SliderValue, ::testing::ValuesIn(kSliderCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Follows one slider through its life; the steps build on each other, so their order matters. The
// travel is 200 - 20 = 180 for a range of 1 to 3, which puts value 2 at 90.
TEST_F(Controls, SliderPlacesItsKnobAndAnnouncesChanges) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Slider")},
                               {"texture", Str("sets/knob.tga")},
                               {"xsize", Num(200)},
                               {"ysize", Num(10)},
                               {"min", Num(1)},
                               {"max", Num(3)},
                               {"value", Num(2)}});
  ASSERT_TRUE(w);
  auto* slider = static_cast<GuiSlider*>(w.Get());
  GuiWidget* knob = slider->GetKnob();
  ASSERT_NE(knob, nullptr);
  EXPECT_FALSE(knob->IsPickable()) << "the slider takes the mouse";
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 90.0f) << "the middle of the range in the middle";
  root->Update(1, 0.01f);
  EXPECT_EQ(log->Take(), "") << "placed at set-up without an event";

  // Press, drag, release: changing while it moves, changed once at the end.
  w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 10, 5));
  // A press at 10 centres the knob on the start: the value drops from 2 to 1, which is the first
  // "changing".
  root->Update(1, 0.01f);
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 0.0f);
  w->HandleInput(MouseEvent(InputEvent::MOUSE_MOVE, 190, 5));
  root->Update(1, 0.01f);
  // The second Update finds the value unchanged and must not announce it again.
  root->Update(1, 0.01f);
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 180.0f);
  w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 190, 5));
  w->HandleInput(MouseEvent(InputEvent::MOUSE_MOVE, 100, 5));
  w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 100, 5));
  root->Update(1, 0.01f);
  EXPECT_EQ(log->Take(), "changing 1, changing 3, changed 3");
  EXPECT_EQ(w->GetFloatValue("value", -1), 3.0f) << "moves after the release change nothing";

  // A script sets the value; a value that is no number is left alone.
  w->SetFloatValue("value", 1.5f);
  // (1.5 - 1) / (3 - 1) is 0.25, and a quarter of 180 is 45. A value set by a script is announced
  // like a drag, but without a "changed" since nothing was released.
  root->Update(1, 0.01f);
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 45.0f);
  w->SetFloatValue("value", std::numeric_limits<float>::quiet_NaN());
  // NaN differs even from itself, so a plain comparison with the last value would report a change
  // on each Update. Two Updates in a row show that none is sent.
  root->Update(1, 0.01f);
  root->Update(1, 0.01f);
  EXPECT_EQ(log->Take(), "changing 1.5");
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 45.0f);

  // An empty range puts the knob at the start.
  w->SetFloatValue("max", 1.0f);
  w->SetFloatValue("min", 1.0f);
  // Also replaces the NaN left above. With min equal to max, the share of the range would be 0 /
  // 0, so the knob needs a fixed place.
  w->SetFloatValue("value", 1.0f);
  root->Update(1, 0.01f);
  EXPECT_EQ(knob->GetFloatValue("xpos", -1), 0.0f);
  // A knob a script removed is no longer placed.
  GuiWidget::Close(knob);
  w->SetFloatValue("value", 0.5f);
  root->Update(1, 0.01f);
  EXPECT_EQ(slider->GetKnob(), nullptr);
}

// Screen y grows downwards while the value grows upwards, so the knob's place is reversed: the
// travel is 110 - 10 = 100, with value 0 at ypos 100 and value 1 at ypos 0.
TEST_F(Controls, VerticalSliderKnobStartsAtTheBottom) {
  tRefPtr<GuiWidget> w = Make({{"type", Str("Slider")},
                               {"texture", Str("sets/knob.tga")},
                               {"vertical", guitest::Bool(true)},
                               {"xsize", Num(20)},
                               {"ysize", Num(110)}});
  ASSERT_TRUE(w);
  GuiWidget* knob = static_cast<GuiSlider*>(w.Get())->GetKnob();
  EXPECT_EQ(knob->GetFloatValue("ypos", -1), 100.0f) << "value 0 at the bottom";
  w->SetFloatValue("value", 1.0f);
  root->Update(1, 0.01f);
  EXPECT_EQ(knob->GetFloatValue("ypos", -1), 0.0f);
}

// ---- splitters and rotators ----------------------------------------------------------------

TEST_F(Controls, SplitterDividesItsRectangle) {
  // Split at 0.3 of 100, so the pictures meet at x = 30; the samples at 28 and 32 sit close on
  // either side.
  tRefPtr<GuiWidget> h = Make({{"type", Str("Splitter")},
                               {"tex1", Str("sets/bar1.tga")},
                               {"tex2", Str("sets/bar2.tga")},
                               {"value", Num(0.3f)},
                               {"xsize", Num(100)},
                               {"ysize", Num(10)}});
  // Upright, the first picture takes the lowest quarter, rows 75 to 100, which the samples at 70
  // and 80 straddle.
  tRefPtr<GuiWidget> v = Make({{"type", Str("Splitter")},
                               {"tex1", Str("sets/bar1.tga")},
                               {"tex2", Str("sets/bar2.tga")},
                               {"value", Num(0.25f)},
                               {"vertical", guitest::Bool(true)},
                               {"xpos", Num(200)},
                               {"xsize", Num(10)},
                               {"ysize", Num(100)}});
  // Without a size it takes that of "tex1". The value of 1.7 must be held at 1, or the first
  // picture would be drawn past the rectangle.
  tRefPtr<GuiWidget> natural = Make({{"type", Str("Splitter")},
                                     {"tex1", Str("sets/bar1.tga")},
                                     {"tex2", Str("sets/bar2.tga")},
                                     {"value", Num(1.7f)},
                                     {"ypos", Num(50)}});
  ASSERT_TRUE(h && v && natural);
  EXPECT_EQ(natural->GetXSize(), 10.0f) << "tex1's size";
  Frame();
  EXPECT_TRUE(Near(At(28, 5), 0x00FF00)) << "tex1 over 30";
  EXPECT_TRUE(Near(At(32, 5), 0x0000FF)) << "tex2 over 70";
  EXPECT_TRUE(Near(At(98, 5), 0x0000FF));
  EXPECT_TRUE(Near(At(205, 70), 0x0000FF)) << "tex2 on top";
  EXPECT_TRUE(Near(At(205, 80), 0x00FF00)) << "tex1 fills from the bottom";
  EXPECT_TRUE(Near(At(8, 52), 0x00FF00)) << "past 1: tex1 alone";
}

TEST_F(Controls, RotatorTurnsAndKeepsItsOwnTextureReference) {
  // Anchored at its middle, the 64 x 32 picture turns about (100, 100). After 90 degrees it covers
  // x 84 to 116 and y 68 to 132, so (100, 125) is inside only when turned and (125, 100) only when
  // not.
  tRefPtr<GuiWidget> turned = Make({{"type", Str("Rotator")},
                                    {"texture", Str("sets/wide.tga")},
                                    {"xpos", Num(100)},
                                    {"ypos", Num(100)},
                                    {"xanchor", Num(0.5f)},
                                    {"yanchor", Num(0.5f)},
                                    {"angle", Num(90)}});
  // Colours are ARGB with the alpha in the top byte. Script integers are signed, hence the cast.
  tRefPtr<GuiWidget> red = Make({{"type", Str("Rotator")},
                                 {"color", Int(int32_t(0xFFFF0000))},
                                 {"xpos", Num(200)},
                                 {"ysize", Num(10)},
                                 {"xsize", Num(20)}});
  ASSERT_TRUE(turned && red);
  EXPECT_EQ(turned->GetXSize(), 64.0f);
  // A picture handed over as a device texture: the rotator holds a reference of its own.
  tRefPtr<ahead::GuiTexture> source(new ahead::GuiTexture(8, 8, gpu::Format::A8R8G8B8));
  gpu::Texture* d3d = source->GetD3DTexture();
  ASSERT_NE(d3d, nullptr);
  CSS::Var image;
  // The script value carries the bare pointer, so the rotator has to take a reference itself to
  // keep the texture alive.
  image.SetPointer(d3d);
  tRefPtr<GuiWidget> wrapped = Make({{"type", Str("Rotator")}, {"image", image}, {"ypos", Num(200)}});
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(wrapped->GetXSize(), 8.0f);
  // AddRef returns the new count, which makes it a way to read it; the Release that follows puts
  // the count back.
  EXPECT_EQ(d3d->AddRef(), 3u) << "the source's, the rotator's and this one";
  d3d->Release();
  // Both steps are needed to destroy the widget: Close takes it out of the tree, and Reset drops
  // the test's own reference.
  GuiWidget::Close(wrapped.Get());
  wrapped.Reset();
  EXPECT_EQ(d3d->AddRef(), 2u) << "the rotator gave back only its own";
  d3d->Release();

  Frame();
  EXPECT_TRUE(Near(At(100, 125), 0xFFFF00)) << "64 x 32 stands upright";
  EXPECT_TRUE(Near(At(125, 100), 0x000000));
  EXPECT_TRUE(Near(At(210, 5), 0xFF0000)) << "a coloured rectangle";
  EXPECT_TRUE(turned->HitTest(1, 1)) << "no mask: hit everywhere";
}

// Nothing is checked but that each call returns. Widgets whose Init refuses the values are simply
// not in the tree for the later steps.
TEST_F(Controls, HostilePropertiesNeitherHangNorCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison and so slips past simple range checks, the infinities and
  // 1e9 would make counting loops endless or very long, and 0 turns up as a divisor.
  for (float bad : {nan, inf, -inf, 1e9f, 0.0f}) {
    Make({{"type", Str("Button")},
          {"texture", Str("sets/btn_S00.tga")},
          {"xsize", Num(bad)},
          {"ani_fps", Num(bad)}});
    Make({{"type", Str("Slider")},
          {"texture", Str("sets/knob.tga")},
          {"xsize", Num(bad)},
          {"max", Num(bad)},
          {"step", Num(bad)},
          {"value", Num(bad)}});
    Make({{"type", Str("Rotator")},
          {"texture", Str("sets/wide.tga")},
          {"angle", Num(bad)},
          {"xanchor", Num(bad)}});
    Make({{"type", Str("Splitter")},
          {"tex1", Str("sets/bar1.tga")},
          {"tex2", Str("sets/bar2.tga")},
          {"value", Num(bad)},
          {"ysize", Num(bad)}});
  }
  // Input goes to each widget directly, without picking, so those with an unusable size get it
  // too.
  for (GuiWidget* w = root->GetFirstChild(); w; w = w->GetNext()) {
    w->HandleInput(MouseEvent(InputEvent::BUTTON_DOWN, 5, 5));
    // A drag far outside the widget while the button is held, with both coordinates well beyond
    // the track.
    w->HandleInput(MouseEvent(InputEvent::MOUSE_MOVE, -30000, 30000));
    w->HandleInput(MouseEvent(InputEvent::BUTTON_UP, 5, 5));
  }
  // The time step is unusable as well, which animations and the slider's update must survive.
  root->Update(1, inf);
  root->Update(1, nan);
  root->Draw(0, 0, 1, 1);
  root->Pick(5, 5, GuiWidget::PICK_ANY);
  // Reaching this line is the result; a hang or crash would have ended the test earlier.
  SUCCEED();
}

}  // namespace

}  // namespace controls_test
