// Sheets, menus, menu folders and scroll areas: sizes from the layout, the popup
// flag, wheel and slider scrolling with their limits.

#include <cmath>

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {

namespace containers_test {
namespace {

using base::cl_Edit;
using base::cl_ScrollArea;
using base::Variant;

// The sheet ignores its own w and h of 999 and wraps its children. The first window ends at 60 +
// 40 = 100 across, the second at 30 + 50 = 80 down. The frame adds 16 to each, giving 116 by 96,
// and it starts at 20, so the sheet is 20 + 96 = 116 high.
TEST_F(ToolkitTest, SheetFrameHoldsTheContentWithAMargin) {
  RecordingPanel* panel = Build(
      "<GUI><Sheet label=\"P\" w=\"999\" h=\"999\"><Window x=\"60\" w=\"40\" h=\"50\"/>"
      "<Window y=\"30\" w=\"40\" h=\"50\"/></Sheet></GUI>");
  auto* sheet = static_cast<base::cl_Sheet*>(panel->GetChild(0));
  // The markup gives the sheet no text, so no title bar is built, yet the frame still begins 20
  // down.
  EXPECT_EQ(sheet->m_titleBar, nullptr);
  EXPECT_EQ(sheet->m_frame->m_y, 20.0f);
  EXPECT_EQ(sheet->m_frame->m_w, 116.0f);
  EXPECT_EQ(sheet->m_frame->m_h, 96.0f);
  EXPECT_EQ(sheet->m_w, 116.0f);
  EXPECT_EQ(sheet->m_h, 116.0f);
}

// One row of the table below: name becomes the test's suffix, entries is markup placed between the
// Menu tags, and width is expected of the menu and of each child alike.
struct MenuCase {
  const char* name;
  const char* entries;
  float width, height;
};

class MenuWidths : public ToolkitTest, public ::testing::WithParamInterface<MenuCase> {};

// In "Narrow" the widest entry, 57.9, is raised to 80, and each height of 21.5 counts as 21, so
// two make 42 and not 43. In "WideOdd" 121 drops to the even 120. In "AutoSized" the 18 letters at
// 7 each make 126, and 20 more give 146.
TEST_P(MenuWidths, EvenAtLeastEightyAndAlwaysAPopup) {
  RecordingPanel* panel = Build(std::string("<GUI><Menu label=\"P\" disable=\"1\" selectable=\"multiple\">") +
                                GetParam().entries + "</Menu></GUI>");
  cl_Window* menu = panel->GetChild(0);
  EXPECT_EQ(menu->m_w, GetParam().width);
  EXPECT_EQ(menu->m_h, GetParam().height);
  // Compared whole rather than with HasFlag: the disable and selectable attributes in the markup
  // must leave no flag of their own on a menu.
  EXPECT_EQ(menu->m_flags, cl_Window::POPUP);
  for (const cl_Window* child : menu->Children()) EXPECT_EQ(child->m_w, GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Menu, MenuWidths,
    ::testing::Values(MenuCase{"Narrow", "<MenuEntry w=\"57.9\" h=\"21.5\"/><MenuEntry w=\"10\" h=\"21.5\"/>", 80, 42},
                      MenuCase{"WideOdd", "<MenuEntry w=\"121\" h=\"20\"/>", 120, 20},
                      MenuCase{"AutoSized", "<MenuEntry text=\"Quite a long entry\"/>", 146, 21},
                      MenuCase{"Empty", "", 80, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, MenuEntryReportsThenClosesItsPanelAndSitsLeft) {
  RecordingPanel* panel =
      Build("<GUI><Menu label=\"P\" text=\"File\" x=\"40\"><MenuEntry label=\"open\" text=\"Open\"/></Menu></GUI>");
  cl_Window* menu = panel->GetChild(0);
  ASSERT_EQ(menu->GetChildCount(), 2);  // title bar, entry
  EXPECT_EQ(menu->GetChild(0)->m_left, 40.0f);  // the bar sits on the menu
  cl_Window* entry = menu->GetChild(1);
  EXPECT_EQ(entry->m_y, 22.0f);
  EXPECT_FALSE(entry->HasFlag(cl_Window::CAPTION_CENTRED));
  // Taken before the click because the raw panel pointer must not be used after the closing frame;
  // the reference turns false once the panel is gone. The log is read before that frame for the
  // same reason.
  base::cl_WindowRef ref(panel);
  Click(int(entry->m_left) + 1, int(entry->m_top) + 1);
  EXPECT_EQ(panel->Take(), "ButtonPressed ctrl_label=open");
  Frame();
  EXPECT_FALSE(ref);
}

TEST_F(ToolkitTest, MenuFolderOpensItsSubMenuWhileThePointerIsOverIt) {
  RecordingPanel* panel = Build(
      "<GUI><Group label=\"P\"><MenuFolder text=\"More\" x=\"7\" y=\"30\"><MenuEntry label=\"deep\" "
      "w=\"90\" h=\"21\"/></MenuFolder></Group></GUI>");
  cl_Window* folder = panel->GetChild(0)->GetChild(0);
  cl_Window* sub = folder->GetChild(0);
  EXPECT_EQ(folder->m_w, 4 * 7 + 30.0f);
  EXPECT_EQ(folder->m_y, 0.0f);  // placed by its menu, not by the layout
  EXPECT_TRUE(sub->HasFlag(cl_Window::HIDDEN));
  Send(Move(2, 2));
  EXPECT_FALSE(sub->HasFlag(cl_Window::HIDDEN));
  // The hidden flag changes with the pointer event itself, while the sub-menu's position is read
  // only after a frame has laid it out.
  Frame();
  EXPECT_EQ(sub->m_left, folder->m_w);
  EXPECT_EQ(sub->m_top, -22.0f);
  // This point lies right of the folder's own rectangle, so the sub-menu has to count as part of
  // the folder to stay open. It is measured from the bottom because the top is at -22, above the
  // screen.
  Send(Move(int(sub->m_left) + 5, int(sub->m_bottom) - 2));
  EXPECT_FALSE(sub->HasFlag(cl_Window::HIDDEN));
  Click(int(sub->m_left) + 5, int(sub->m_bottom) - 2);
  EXPECT_EQ(panel->Take(), "ButtonPressed ctrl_label=deep");
  Send(Move(300, 300));
  EXPECT_TRUE(sub->HasFlag(cl_Window::HIDDEN));
}

class ScrollTest : public ToolkitTest {
 protected:
  // Builds a 200 wide edit and fills it with entries e0, e1 and so on. Exactly one frame has run
  // on return, so the content height is still the first pass's estimate; tests that need the
  // measured extent run another frame.
  cl_Edit* MakeList(int entries, float height) {
    panel = Build("<GUI><Edit label=\"P\" w=\"200\" h=\"" + std::to_string(height) + "\"/></GUI>");
    auto* edit = static_cast<cl_Edit*>(panel->GetChild(0));
    Variant list;
    list.SetElement("List");
    for (int i = 0; i < entries; ++i) {
      std::string entry = "e";  // appended: GCC 12 at -O3 warns on "e" + std::to_string(i)
      entry += std::to_string(i);
      base::AppendStringEntry(list, entry.c_str());
    }
    edit->SetValue(list);
    Frame();
    return edit;
  }
  RecordingPanel* panel = nullptr;
};

TEST_F(ScrollTest, MeasuresByOnePassThenScrollsByWheelWithinItsLimits) {
  cl_Edit* edit = MakeList(20, 100);
  cl_ScrollArea* area = edit->m_scrollArea;
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->m_contentH, 403.0f);  // measured on the first pass: 3 + 20 x 20
  Frame();
  EXPECT_EQ(area->m_contentH, 399.0f);  // from then on the entries' extent
  EXPECT_FALSE(area->m_vertical->HasFlag(cl_Window::DISABLED));
  EXPECT_TRUE(area->m_horizontal->HasFlag(cl_Window::DISABLED));
  EXPECT_EQ(area->m_client->m_w, 200.0f - 18.0f);
  EXPECT_TRUE(Send(Wheel(50, 50, -2)));  // turned down: later entries
  Frame();
  // One wheel notch scrolls 60: two down give 120, and one back up leaves 60.
  EXPECT_EQ(area->m_scrollY, 120.0f);
  Send(Wheel(50, 50, 1));
  Frame();
  EXPECT_EQ(area->m_scrollY, 60.0f);
  // Thirty notches ask for 1800 more, far past the end, so the scroll stops at 399 - 100 = 299.
  for (int i = 0; i < 10; ++i) Send(Wheel(50, 50, -3));
  Frame();
  EXPECT_EQ(area->m_scrollY, 299.0f);  // content height - h
  EXPECT_FALSE(Send(Wheel(500, 50, 1)));  // outside: not taken
  // The handle follows: at the far end of the slider.
  EXPECT_EQ(area->m_vertical->m_handle->m_y, area->m_vertical->m_h - 48.0f);
  // Both values are out of range: the content is no wider than the area, so 50 falls to 0, and the
  // negative -20 is raised to 0.
  area->SetScroll(50.0f, -20.0f);
  Frame();
  EXPECT_EQ(area->m_scrollX, 0.0f);
  EXPECT_EQ(area->m_scrollY, 0.0f);
}

// Two entries need about 3 + 2 x 20 = 43 of the 100 available, so the client keeps the 18 that a
// vertical slider would take.
TEST_F(ScrollTest, ShortListHasNoSliderAndKeepsTheWidth) {
  cl_Edit* edit = MakeList(2, 100);
  cl_ScrollArea* area = edit->m_scrollArea;
  EXPECT_TRUE(area->m_vertical->HasFlag(cl_Window::DISABLED));
  EXPECT_EQ(area->m_client->m_w, 200.0f);
  EXPECT_EQ(area->m_vertical->m_right, 0.0f);  // never drawn, never hit
  Send(Wheel(50, 50, -5));
  Frame();
  EXPECT_EQ(area->m_scrollY, 0.0f);
}

TEST_F(ScrollTest, WideContentGetsNoHorizontalSlider) {
  cl_Edit* edit = MakeList(3, 100);
  cl_ScrollArea* area = edit->m_scrollArea;
  Frame();  // the entries size themselves to their texts
  area->m_client->GetChild(0)->m_w = 900.0f;  // an entry far wider than the area
  Frame();
  Frame();  // measured from the frame before
  EXPECT_GT(area->m_contentW, 200.0f);
  EXPECT_TRUE(area->m_horizontal->HasFlag(cl_Window::DISABLED));
  EXPECT_EQ(area->m_scrollX, 0.0f);
  area->SetScroll(5000.0f, 0.0f);  // set from outside: held within the content
  Frame();
  EXPECT_EQ(area->m_scrollX, area->m_contentW - 200.0f);
}

TEST_F(ScrollTest, DraggingTheHandleScrollsAndAShortSliderDividesByNothing) {
  cl_Edit* edit = MakeList(40, 150);
  cl_ScrollArea* area = edit->m_scrollArea;
  cl_Window* handle = area->m_vertical->m_handle;
  Frame();
  const int hx = int(handle->m_left) + 4, hy = int(handle->m_top) + 4;
  Send(Down(hx, hy));
  Send(Move(hx, hy + 40));
  const float room = area->m_vertical->m_h - 48.0f;
  // Checked without a frame in between, since the drag sets the scroll at once. The handle's 40
  // units are scaled by the hidden content height over the slider length left beside the 48 long
  // handle.
  EXPECT_FLOAT_EQ(area->m_scrollY, (area->m_contentH - 150.0f) * 40.0f / room);
  Send(Up(hx, hy + 40));
  // The next MakeList overwrites the panel member, so the first panel leaves the root here;
  // otherwise both would lie under the same pointer positions.
  root->RemoveChild(panel, false);
  // A scroll area so low that its slider is not longer than the handle.
  cl_Edit* low = MakeList(40, 40);
  cl_ScrollArea* lowArea = low->m_scrollArea;
  Frame();
  cl_Window* lowHandle = lowArea->m_vertical->m_handle;
  Send(Down(int(lowHandle->m_left) + 2, int(lowHandle->m_top) + 2));
  Send(Move(int(lowHandle->m_left) + 2, int(lowHandle->m_top) + 30));
  Frame();
  // With no room beside the handle, the scaling used above would divide by zero or a negative
  // length. Only finite results are required here, not a particular scroll.
  EXPECT_TRUE(std::isfinite(lowArea->m_scrollY));
  EXPECT_TRUE(std::isfinite(lowHandle->m_y));
}

}  // namespace
}  // namespace containers_test

}  // namespace toolkittest
