// The skinned root: its registrations in order, the automatic sizes of the skinned
// types, and the image widget's picture, which only code can set.

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {

namespace system_gui_test {
namespace {

TEST_F(ToolkitTest, RootRegistersTheTwentyTwoTypesInOrder) {
  // The order is compared as well as the names, so a type added to the root must be entered here
  // at its own place.
  const std::vector<std::string> expected = {
      "Menu",       "Sheet",    "Edit",      "Button",    "CloseButton", "MinimizeButton", "MaximizeButton", "TitleBar",
      "Frame",      "SliderHandle", "Slider", "Text",     "Image",       "TreeToggle",     "TreeCtrl",       "Group",
      "MenuEntry",  "MenuFolder", "ScrollArea", "StringCtrl", "CheckBox", "RadioButton"};
  std::vector<std::string> order;
  for (const base::String& name : root->GetRegistrationOrder()) order.push_back(name.CStr());
  EXPECT_EQ(order, expected);
  for (const std::string& name : expected) {
    // The window is never added to the root, so the test owns it and must delete it.
    std::unique_ptr<cl_Window> made(root->CreateWindow(name.c_str()));
    EXPECT_NE(made, nullptr) << name;
  }
  EXPECT_EQ(root->CreateWindow("Nothing"), nullptr);
}

struct SizeCase {
  const char* name;
  const char* element;
  float w, h;
};

class AutomaticSizes : public ToolkitTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(AutomaticSizes, FromTheCaption) {
  // The element under test is the only child of the built panel, which is why child 0 is the one
  // measured.
  RecordingPanel* panel = Build(std::string("<GUI>") + GetParam().element + "</GUI>");
  cl_Window* w = panel->GetChild(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_w, GetParam().w);
  EXPECT_EQ(w->m_h, GetParam().h);
}

// A caption is 7 wide per character in these tests. A button adds 20, so "Hello" gives 5 * 7 + 20
// = 55, and "Hi" gives 34 even when its image is missing. One given dimension is enough to switch
// the automatic size off, which leaves the other at 0. Title bars, menu folders and radio buttons
// take their own size whatever the element says.
INSTANTIATE_TEST_SUITE_P(
    Skin, AutomaticSizes,
    ::testing::Values(SizeCase{"ButtonKeepsItsSize", "<Button label=\"P\" text=\"Hello\" w=\"33\" h=\"12\"/>", 33, 12},
                      SizeCase{"ButtonFromCaption", "<Button label=\"P\" text=\"Hello\"/>", 5 * 7 + 20, 21},
                      SizeCase{"ButtonMissingImage", "<Button label=\"P\" text=\"Hi\" image=\"none\"/>", 34, 21},
                      SizeCase{"OnlyWidthGiven", "<Button label=\"P\" text=\"Hello\" w=\"5\"/>", 5, 0},
                      SizeCase{"TitleBarAlways", "<TitleBar label=\"P\" text=\"Tools\" w=\"500\" h=\"1\"/>",
                               5 * 7 + 20, 22},
                      SizeCase{"MenuFolderAlways", "<MenuFolder label=\"P\" text=\"Ab\"/>", 2 * 7 + 30, 21},
                      SizeCase{"CheckBox", "<CheckBox label=\"P\"/>", 16, 16},
                      SizeCase{"RadioButton", "<RadioButton label=\"P\" w=\"40\" h=\"40\"/>", 16, 16},
                      SizeCase{"CloseButton", "<CloseButton label=\"P\"/>", 14, 14},
                      SizeCase{"SliderHandle", "<SliderHandle label=\"P\"/>", 16, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, ControlCharactersInLabelsAndCaptionsAreJustText) {
  RecordingPanel* panel = Build(
      "<GUI><Group label=\"P\"><Button label=\"a\x01\x1b\" text=\"x\x02\ty\" x=\"0\" y=\"0\"/>"
      "<Text text=\"\x7f\" value=\"\x03\"/></Group></GUI>");
  cl_Window* button = panel->FindByName("a\x01\x1b");
  ASSERT_NE(button, nullptr);
  // The caption is x, a control character, a tab and y. Each counts as one character of the usual
  // width, so the button is 4 * 7 + 20 = 48 wide.
  EXPECT_EQ(button->m_w, 4 * 7 + 20.0f);
  // The button lies at (0, 0), so this point is inside it. The label must come back in the event
  // byte for byte.
  Click(2, 2);
  Frame();
  EXPECT_EQ(panel->Take(), "ButtonPressed ctrl_label=a\x01\x1b");
}

TEST_F(ToolkitTest, TextKeysShowThemselvesWhenTheTableHasNone) {
  EXPECT_EQ(std::u16string(skin::Caption("Editor_NoSuchKey").CStr()), u"Editor_NoSuchKey");
}

TEST_F(ToolkitTest, ImagePictureComesOnlyFromAPointerInCode) {
  RecordingPanel* panel = Build("<GUI><Image label=\"P\" w=\"10\" h=\"10\"/></GUI>");
  auto* image = static_cast<cl_SystemStaticImage*>(panel->GetChild(0));
  // The test keeps its own reference, so the picture stays alive after the widget lets go of it.
  ahead::tRefPtr<gfx::cl_Image> picture(new gfx::cl_Image());
  base::Variant set;
  set.SetElement("SetImage");
  set.Attribute("ptr")->SetString("0x1234");  // text is never a pointer
  // The event counts as handled even though its text gives no picture. The return value says whose
  // event it was, not whether a picture was set.
  EXPECT_TRUE(image->OnEvent(set));
  EXPECT_EQ(image->GetImage(), nullptr);
  set.Attribute("ptr")->SetPointer(picture.Get());
  EXPECT_TRUE(image->OnEvent(set));
  EXPECT_EQ(image->GetImage(), picture.Get());
  base::Variant other;
  other.SetElement("ButtonPressed");
  EXPECT_FALSE(image->OnEvent(other));  // not passed on
  EXPECT_EQ(panel->Take(), "");
  base::Variant clear;
  clear.SetElement("SetImage");
  // Without a "ptr" the event takes the picture away. The frame afterwards draws the widget with
  // none.
  EXPECT_TRUE(image->OnEvent(clear));
  EXPECT_EQ(image->GetImage(), nullptr);
  Frame();
}

}  // namespace
}  // namespace system_gui_test

}  // namespace toolkittest
