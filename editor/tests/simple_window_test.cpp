/*
 * Checks the editor's labelled rows, their scroll bar and the question dialog by feeding them
 * input events and reading what reaches a recording panel. A row carries a prepared event and
 * sends it to its parent when pressed; a slider first replaces the value by the one under the
 * pointer. The scroll bar is tested alone, without a parent, through its position and offset. The
 * dialog turns button events into an event named after its title and sends that to the requester.
 * Closed windows go during a later frame, so tests run a frame before they look for them or build
 * the next.
 */
#include "editor/simple_window.h"

#include <gtest/gtest.h>

#include "editor/dialog_box.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/toolkit_fixture.h"

namespace simple_window_test {

namespace {

using toolkittest::Down;
using toolkittest::RecordingPanel;

class SimpleWindowTest : public toolkittest::ToolkitTest {
 protected:
  // The value 0.25 given by Row lies apart from every slider result expected below, so a press
  // that failed to replace it would show.
  base::Variant Event(const char* name, float value) {
    base::Variant e;
    e.SetElement(name);
    e.Attribute("label")->SetString("x");
    e.Attribute("value")->SetFloat(value);
    return e;
  }
  // A row of the given style at (100, 50), 200 wide, on a recording panel.
  cl_SimpleWindow* Row(int style, float minimum = 0.0f, float maximum = 0.0f) {
    // Every call makes a new panel and points the member at it, so Take reads the events of the
    // latest row alone.
    panel = new RecordingPanel();
    root->AddChild(panel);
    auto* row = new cl_SimpleWindow(Event("Set", 0.25f), "r", "Row", 100.0f, 50.0f, 200.0f, style);
    row->SetRange(minimum, maximum);
    panel->AddChild(row);
    Frame();
    return row;
  }
  RecordingPanel* panel = nullptr;
};

TEST_F(SimpleWindowTest, RowsDrawWhileTheirBottomIsOnTheScreen) {
  // The bottom edge must be above 0 and may equal the screen height: 0.5 and 800 are drawn on a
  // screen of 800, while 0 and 800.5 are not.
  struct Case {
    float bottom, screen;
    bool drawn;
  } cases[] = {{800.0f, 800.0f, true}, {800.5f, 800.0f, false}, {0.0f, 800.0f, false},
               {0.5f, 800.0f, true},   {1000.0f, 1080.0f, true}, {1081.0f, 1080.0f, false}};
  for (const Case& c : cases)
    EXPECT_EQ(cl_SimpleWindow::RowVisible(c.bottom, c.screen), c.drawn) << c.bottom << " on " << c.screen;
}

TEST_F(SimpleWindowTest, PressesSendTheRowsValue) {
  // The row spans x 100 to 300. A press at 200 is halfway, which in the range 0 to 2 gives 1, and
  // 100 still belongs to the row while 99 does not. Where the maximum is not above the minimum,
  // there is no span to divide by and the minimum is stored.
  struct Case {
    const char* name;
    int style;
    float minimum, maximum;
    int x;  // pressed at
    const char* sent;
  } cases[] = {
      {"button keeps its value", cl_SimpleWindow::BUTTON, 0.0f, 0.0f, 150, "Set label=x value=0.25"},
      {"folder sends too", cl_SimpleWindow::CLOSED_FOLDER, 0.0f, 0.0f, 150, "Set label=x value=0.25"},
      {"slider middle", cl_SimpleWindow::SLIDER, 0.0f, 2.0f, 200, "Set label=x value=1"},
      {"slider left edge", cl_SimpleWindow::SLIDER, 0.0f, 2.0f, 100, "Set label=x value=0"},
      {"empty range stores the minimum", cl_SimpleWindow::SLIDER, 0.5f, 0.5f, 250, "Set label=x value=0.5"},
      {"reversed range stores the minimum", cl_SimpleWindow::SLIDER, 1.0f, 0.0f, 250, "Set label=x value=1"},
  };
  for (const Case& c : cases) {
    cl_SimpleWindow* row = Row(c.style, c.minimum, c.maximum);
    EXPECT_TRUE(row->HandleEvent(Down(c.x, 58))) << c.name;
    EXPECT_EQ(panel->Take(), c.sent) << c.name;
    EXPECT_FALSE(row->HandleEvent(Down(99, 58))) << c.name << ": beside the row";
    EXPECT_EQ(panel->Take(), "") << c.name;
    // The next case puts its row at the same place, so this panel is closed and a frame run first.
    panel->Close();
    Frame();
  }
}

TEST_F(SimpleWindowTest, SliderValuesStayInTheirRange) {
  cl_SimpleWindow* row = Row(cl_SimpleWindow::SLIDER, 0.0f, 2.0f);
  EXPECT_FLOAT_EQ(row->ValueAt(-500.0f), 0.0f);
  EXPECT_FLOAT_EQ(row->ValueAt(5000.0f), 2.0f);
  // (150 - 100) / 200 is a quarter of the row, and a quarter of the range 0 to 2 is 0.5. Places
  // beyond either end are held to the range.
  EXPECT_FLOAT_EQ(row->ValueAt(150.0f), 0.5f);
  row->SetRange(3.0f, 3.0f);
  EXPECT_FLOAT_EQ(row->ValueAt(5000.0f), 3.0f);
}

TEST_F(SimpleWindowTest, ScrollBar) {
  cl_SimpleScrollBar bar;
  bar.SetRect(204.0f, 40.0f, 16.0f, 200.0f);
  bar.visibleExtent = 200.0f;
  bar.contentExtent = 200.0f;
  bar.Reposition(0.0f, 0.0f);
  // Content that fits: nothing is taken.
  for (const base::InputEvent& e : {Down(210, 50), toolkittest::Wheel(100, 50, 1), toolkittest::Move(210, 60)})
    EXPECT_FALSE(bar.HandleEvent(e));
  EXPECT_FLOAT_EQ(bar.ScrollOffset(), 0.0f);

  bar.contentExtent = 600.0f;
  EXPECT_FALSE(bar.HandleEvent(Down(300, 50))) << "a press beside the bar";
  EXPECT_TRUE(bar.HandleEvent(Down(210, 50)));
  EXPECT_TRUE(bar.dragging);
  base::InputEvent drag = toolkittest::Move(210, 150);
  drag.dy = 100;
  EXPECT_TRUE(bar.HandleEvent(drag));
  EXPECT_FLOAT_EQ(bar.position, 0.5f);
  // The position is a share of the hidden part: 600 of content less 200 visible leaves 400, and
  // half of that is 200. Dragging 100 along the bar's height of 200 gave that half.
  EXPECT_FLOAT_EQ(bar.ScrollOffset(), 200.0f);
  // The pointer's y stays at 150 while dy grows, so the bar must follow the relative movement. The
  // overshoot stops at 1.
  drag.dy = 1000;
  bar.HandleEvent(drag);
  EXPECT_FLOAT_EQ(bar.position, 1.0f);
  EXPECT_FALSE(bar.HandleEvent(toolkittest::Up(900, 700))) << "the release is passed on";
  EXPECT_FALSE(bar.dragging);
  EXPECT_FALSE(bar.HandleEvent(drag));

  // The wheel anywhere left of the bar's right edge.
  EXPECT_TRUE(bar.HandleEvent(toolkittest::Wheel(5, 400, 1)));
  // One wheel step is a tenth of the way, and a positive step goes towards the start.
  EXPECT_FLOAT_EQ(bar.position, 0.9f);
  // The bar ends at 204 + 16 = 220, and that edge itself no longer counts.
  EXPECT_FALSE(bar.HandleEvent(toolkittest::Wheel(220, 400, 1)));
  for (int i = 0; i < 20; ++i) bar.HandleEvent(toolkittest::Wheel(5, 400, 1));
  EXPECT_FLOAT_EQ(bar.position, 0.0f);
  bar.HandleEvent(toolkittest::Wheel(5, 400, -1));
  EXPECT_FLOAT_EQ(bar.position, 0.1f);
}

// ---- the dialog box ----

class DialogBoxTest : public editortest::EditorTest {};

TEST_F(DialogBoxTest, AnswersAreNamedAfterTheTitleAtThePress) {
  auto* requester = new RecordingPanel();
  root->AddChild(requester);
  cl_DialogBox* dialog = cl_DialogBox::Create(requester, "Delete Character", "Sure?", "Yes", "No");
  root->AddModal(dialog);
  ASSERT_NE(dialog->FindByName("TitleBar"), nullptr);
  EXPECT_EQ(dialog->FindByName("text")->m_text, "Sure?");
  EXPECT_EQ(dialog->FindByName("button0")->m_text, "Yes");
  EXPECT_EQ(dialog->FindByName("button1")->m_text, "No");

  struct Case {
    const char* button;  // null: no "ctrl_label"
    const char* eventName;
    const char* answer;
  } cases[] = {{"button0", "ButtonPressed", "Delete Character ctrl_label=button0"},
               {"button1", "ButtonPressed", "Delete Character ctrl_label=button1"},
               {nullptr, "ButtonPressed", ""},
               {"button0", "SelectionChanged", ""}};
  for (const Case& c : cases) {
    base::Variant e;
    e.SetElement(c.eventName);
    if (c.button) e.Attribute("ctrl_label")->SetString(c.button);
    // A case with an empty answer also expects the event to be reported as not handled.
    EXPECT_EQ(dialog->OnEvent(e), *c.answer != 0) << c.answer;
    EXPECT_EQ(requester->Take(), c.answer);
  }
  // The title is read when the button is pressed, not stored at creation, so the changed text must
  // name the answer.
  dialog->FindByName("TitleBar")->m_text = "Renamed";
  EXPECT_TRUE(Button(dialog, "button1"));
  EXPECT_EQ(requester->Take(), "Renamed ctrl_label=button1");

  // A requester that is gone hears nothing, and nothing breaks.
  requester->Close();
  Frame();
  // The dialog outlives its requester here. The press must find the requester gone and report that
  // nobody took it.
  EXPECT_FALSE(Button(dialog, "button0"));
}

TEST_F(DialogBoxTest, ItsButtonsAnswerAndClose) {
  auto* requester = new RecordingPanel();
  root->AddChild(requester);
  cl_DialogBox* dialog = cl_DialogBox::Create(requester, "Q", "?", "Yes", "No");
  root->AddModal(dialog);
  Frame();
  // Goes through the button itself instead of a hand-made event, so the closing that belongs to
  // the button takes place as well.
  dialog->FindByName("button0")->Activate();
  EXPECT_EQ(requester->Take(), "Q ctrl_label=button0");
  Frame();
  EXPECT_EQ(root->FindChildByLabel("DialogBox"), nullptr) << "close_panel closed it";
}

}  // namespace

}  // namespace simple_window_test
