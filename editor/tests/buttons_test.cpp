// Buttons, check boxes, radio buttons, the title bar and the slider handle: what a
// click, a drag and a release outside do, and the events they send.

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {

namespace buttons_test {
namespace {

constexpr const char* kButton = "<GUI><Button label=\"P\" x=\"10\" y=\"10\" w=\"50\" h=\"20\"/></GUI>";

struct ClickCase {
  const char* name;
  int downX, upX;
  const char* events;
};

class ButtonClicks : public ToolkitTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ButtonClicks, PressAndReleaseBothInside) {
  RecordingPanel* panel = Build(kButton);
  auto* button = static_cast<base::cl_Button*>(panel->GetChild(0));
  Send(Down(GetParam().downX, 15));
  Send(Up(GetParam().upX, 15));
  EXPECT_EQ(panel->Take(), GetParam().events);
  EXPECT_EQ(button->m_pressed, 0);
}

INSTANTIATE_TEST_SUITE_P(Button, ButtonClicks,
                         ::testing::Values(ClickCase{"Inside", 10, 59, "ButtonPressed ctrl_label=P"},
                                           ClickCase{"ReleasedOutside", 20, 60, ""},
                                           ClickCase{"PressedOutside", 5, 20, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, DisabledButtonIgnoresTheClickAndItsChildrenGetNothing) {
  RecordingPanel* panel = Build(
      "<GUI><Button label=\"P\" x=\"10\" y=\"10\" w=\"50\" h=\"20\" disable=\"0\"/></GUI>");
  cl_Window* button = panel->GetChild(0);
  auto* inner = new base::cl_Button();
  inner->SetRect(0, 0, 50, 20);
  inner->m_label = "inner";
  button->AddChild(inner);
  Frame();
  EXPECT_FALSE(Send(Down(15, 15)));
  Send(Up(15, 15));
  EXPECT_EQ(panel->Take(), "");
}

TEST_F(ToolkitTest, ClosePanelButtonReportsFirstThenClosesAtTheUpdate) {
  RecordingPanel* panel = Build(
      "<GUI><Button label=\"P\" x=\"10\" y=\"10\" w=\"50\" h=\"20\" close_panel=\"1\"/></GUI>");
  base::cl_WindowRef ref(panel);
  panel->onEvent = [&](base::Variant&) { EXPECT_TRUE(root->GetPendingCloses().empty()); };
  Click(20, 15);
  EXPECT_EQ(panel->Take(), "ButtonPressed ctrl_label=P");
  EXPECT_TRUE(ref);
  Frame();
  EXPECT_FALSE(ref);
}

TEST_F(ToolkitTest, CheckBoxTogglesOnlyOnAReleaseInside) {
  RecordingPanel* panel = Build("<GUI><CheckBox label=\"P\" x=\"10\" y=\"10\" text=\"Check\"/></GUI>");
  auto* box = static_cast<base::cl_CheckBox*>(panel->GetChild(0));
  EXPECT_EQ(box->m_w, 16.0f);
  EXPECT_TRUE(Send(Down(12, 12)));
  EXPECT_TRUE(Send(Up(40, 12)));  // released outside: taken, not toggled
  EXPECT_EQ(box->m_value.AsInt(), 0);
  Click(12, 12);
  EXPECT_EQ(box->m_value.AsInt(), 1);
  Click(30, 30);
  Click(12, 12);
  EXPECT_EQ(box->m_value.AsInt(), 0);
  EXPECT_EQ(panel->Take(), "");  // a check box sends nothing
}

TEST_F(ToolkitTest, RadioGroupValueNamesTheChosenButtonFromTheFirstDraw) {
  RecordingPanel* panel = Build(
      "<GUI><Group label=\"P\"><RadioButton label=\"a\" x=\"0\" y=\"20\"/>"
      "<RadioButton label=\"b\" x=\"0\" y=\"40\" value=\"1\"/></Group></GUI>");
  cl_Window* group = panel->GetChild(0);
  EXPECT_STREQ(group->m_value.AsCString(), "b");
  Click(5, 25);
  EXPECT_STREQ(group->m_value.AsCString(), "a");
  EXPECT_EQ(group->GetChild(0)->m_value.AsInt(), 1);
  EXPECT_EQ(group->GetChild(1)->m_value.AsInt(), 0);
  group->m_value.SetString("changed");
  Click(5, 25);  // clicking the chosen one again sets the group's value again
  EXPECT_STREQ(group->m_value.AsCString(), "a");
  EXPECT_EQ(group->GetChild(0)->m_value.AsInt(), 1);
  EXPECT_TRUE(Send(Down(5, 45)));
  EXPECT_FALSE(Send(Up(100, 100)));  // released outside: nothing chosen
  EXPECT_STREQ(group->m_value.AsCString(), "a");
}

TEST_F(ToolkitTest, SliderHandleSticksToAnEndWhileThePointerIsBeyondIt) {
  RecordingPanel* panel = Build("<GUI><Slider label=\"P\" x=\"10\" y=\"10\" w=\"100\" h=\"16\"/></GUI>");
  auto* slider = static_cast<base::cl_Slider*>(panel->GetChild(0));
  cl_Window* handle = slider->m_handle;
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(Send(Down(12, 12)));
  Send(Move(42, 12));
  EXPECT_EQ(handle->m_x, 30.0f);
  Send(Move(200, 12));
  EXPECT_EQ(handle->m_x, 84.0f);  // P.w - w
  Send(Move(150, 12));
  EXPECT_EQ(handle->m_x, 84.0f);
  // Back inside, the movement not applied while it stuck is applied now: still held.
  Send(Move(100, 12));
  EXPECT_EQ(handle->m_x, 84.0f);
  Send(Move(0, 12));
  EXPECT_EQ(handle->m_x, 0.0f);
  EXPECT_FALSE(Send(Up(0, 12)));
  Send(Move(50, 12));
  EXPECT_EQ(handle->m_x, 0.0f);  // the drag has ended
}

TEST_F(ToolkitTest, TitleBarCaptionButtonsDragAndRelease) {
  RecordingPanel* plain = Build("<GUI><Sheet label=\"P\" text=\"Plain\"/></GUI>");
  EXPECT_EQ(plain->GetChild(0)->FindByName("TitleBar")->GetChildCount(), 0);
  RecordingPanel* panel = Build(
      "<GUI><Sheet label=\"S\" text=\"Tools\" x=\"100\" close_button=\"1\" minimize_button=\"1\">"
      "<Button label=\"b\" w=\"200\" h=\"20\"/></Sheet></GUI>",
      "S");
  cl_Window* sheet = panel->GetChild(0);
  auto* bar = static_cast<base::cl_TitleBar*>(sheet->FindByName("TitleBar"));
  ASSERT_EQ(bar->GetChildCount(), 3);
  EXPECT_TRUE(bar->m_maximizeButton->HasFlag(cl_Window::HIDDEN));
  // Drag by the bar: the sheet moves; the release over the bar sends the caption.
  Send(Down(110, 5));
  Send(Move(120, 15));
  EXPECT_EQ(sheet->m_x, 110.0f);
  EXPECT_EQ(sheet->m_y, 10.0f);
  Frame();
  Send(Up(120, 15));
  EXPECT_EQ(panel->Take(), "Tools");
  // Minimize: the bar and the sheet are minimized, the maximize button takes over.
  Frame();
  Click(int(bar->m_minimizeButton->m_left) + 2, int(bar->m_minimizeButton->m_top) + 2);
  EXPECT_EQ(sheet->m_minimized, 1);
  Frame();
  EXPECT_TRUE(static_cast<base::cl_Sheet*>(sheet)->m_frame->HasFlag(cl_Window::HIDDEN));
  EXPECT_FALSE(bar->m_maximizeButton->HasFlag(cl_Window::HIDDEN));
  EXPECT_TRUE(bar->m_minimizeButton->HasFlag(cl_Window::HIDDEN));
  Click(int(bar->m_maximizeButton->m_left) + 2, int(bar->m_maximizeButton->m_top) + 2);
  EXPECT_EQ(sheet->m_minimized, 0);
  // Close: no event, the panel goes at the update.
  base::cl_WindowRef ref(panel);
  Frame();
  Click(int(bar->m_closeButton->m_left) + 2, int(bar->m_closeButton->m_top) + 2);
  EXPECT_EQ(panel->Take(), "");
  Frame();
  EXPECT_FALSE(ref);
}

}  // namespace
}  // namespace buttons_test

}  // namespace toolkittest
