// The hotspot outline tool: corners by click, Backspace, the three-corner rule for
// Enter, the label dialog's answers, and the hotspot arriving in the project file.

#include <string>
#include <vector>

#include "editor/editor_dialogs.h"
#include "editor/place_hotspot_tool.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tool_factories.h"

namespace place_hotspot_tool_test {

namespace {

using editortest::EditorTest;
using toolkittest::Key;

// Draws hotspot outlines by sending clicks and keys through the root window and looks at the event
// the tool sends to its owner. Most tests use a recording panel as the owner, hidden at the start
// as the scene editor is while a tool runs. Clicks collect corners, Enter passes on to the label
// dialog, and the dialog's answer or Escape ends the tool and shows the owner again. A Frame must
// run before the end of the tool can be seen. The last test uses the real scene editor and reads
// the project file.
constexpr uint8_t kEscape = 0x01, kBackspace = 0x0E, kEnter = 0x1C, kH = 35;

// Keeps every event it is sent.
class Recorder : public base::cl_Panel {
 public:
  bool OnEvent(base::Variant& event) override {
    // Stores a copy, so a test can look into the event after the sender has let go of it.
    events.push_back(event);
    return true;
  }
  std::vector<base::Variant> events;
};

class HotspotToolTest : public EditorTest {
 protected:
  // Makes a new recorder and a new tool on each call, so a test that loops begins each round with
  // an empty event list. The owner is hidden here so that a test can see the tool show it again.
  cl_PlaceHotspotTool* Start() {
    owner = new Recorder();
    root->AddChild(owner);
    owner->Show(false);
    tool = cl_PlaceHotspotTool::Create(owner);
    root->AddModal(tool);
    return tool;
  }
  // Takes scene coordinates and rounds them to whole screen pixels. The corners that come back can
  // be slightly off, which is why the checks allow a difference of 1.0.
  void Click(float sceneX, float sceneY, uint8_t button = 0) {
    const base::Vector2 p = ToScreen(sceneX, sceneY);
    root->HandleEvent(toolkittest::Mouse(base::InputEvent::BUTTON_DOWN, int(std::lround(p.x)),
                                         int(std::lround(p.y)), button));
  }
  cl_EnterLabelDialog* Dialog() { return dynamic_cast<cl_EnterLabelDialog*>(root->FindByName("EnterLabel")); }
  Recorder* owner = nullptr;
  cl_PlaceHotspotTool* tool = nullptr;
};

TEST_F(HotspotToolTest, EnterAsksForALabelOnlyFromThreeCorners) {
  ASSERT_TRUE(Open());
  Start();
  Click(100, 100);
  Click(200, 100);
  root->HandleEvent(Key(kEnter));
  EXPECT_EQ(Dialog(), nullptr) << "two points and Enter do nothing";
  EXPECT_FALSE(tool->HasFlag(base::cl_Window::HIDDEN));
  // Right clicks, moves and toggle keys add nothing; toggle keys still toggle.
  Click(300, 300, 1);
  root->HandleEvent(toolkittest::Move(10, 10));
  const bool hotSpots = GetSceneDeveloperDisplay().hotSpots;
  root->HandleEvent(Key(kH));
  EXPECT_NE(GetSceneDeveloperDisplay().hotSpots, hotSpots);
  EXPECT_EQ(tool->GetPoints().size(), 2u);

  // The third corner; the right click at (300, 300) did not count, so the outline is (100,100),
  // (200,100), (200,200).
  Click(200, 200);
  root->HandleEvent(Key(kEnter));
  cl_EnterLabelDialog* dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  base::String proposal;
  dialog->FindByName("Label")->m_value.ToString(proposal);
  EXPECT_STREQ(proposal.CStr(), "Locator");
  EXPECT_TRUE(tool->HasFlag(base::cl_Window::HIDDEN));
  dialog->FindByName("Label")->m_value.SetString("gate");
  Button(dialog, "Ok");
  Frame();
  EXPECT_EQ(root->FindByName("PlaceHotspotTool"), nullptr);
  EXPECT_FALSE(owner->HasFlag(base::cl_Window::HIDDEN));
  ASSERT_EQ(owner->events.size(), 1u);
  // The event holds the category and one HotSpot child, which carries the label and one Point per
  // corner in the order of the clicks.
  base::Variant& add = owner->events[0];
  EXPECT_STREQ(add.GetName(), "AddElement");
  base::String category, label;
  add.GetAttributeString("category", category);
  EXPECT_STREQ(category.CStr(), "HotSpots");
  ASSERT_EQ(add.Count(), 1);
  base::Variant* hotspot = add.ChildAt(0);
  EXPECT_STREQ(hotspot->GetName(), "HotSpot");
  hotspot->GetAttributeString("label", label);
  EXPECT_STREQ(label.CStr(), "gate");
  const float expected[3][2] = {{100, 100}, {200, 100}, {200, 200}};
  ASSERT_EQ(hotspot->Count(), 3);
  for (int i = 0; i < 3; ++i) {
    base::Variant* p = hotspot->ChildAt(i);
    EXPECT_STREQ(p->GetName(), "Point");
    float x = 0, y = 0;
    ASSERT_TRUE(p->GetAttributeFloat("x", x) && p->GetAttributeFloat("y", y));
    EXPECT_NEAR(x, expected[i][0], 1.0f) << i;
    EXPECT_NEAR(y, expected[i][1], 1.0f) << i;
  }
}

TEST_F(HotspotToolTest, BackspaceTakesCornersBackFromTheEnd) {
  ASSERT_TRUE(Open());
  Start();
  root->HandleEvent(Key(kBackspace));  // nothing to take
  for (float x : {100.0f, 200.0f, 300.0f}) Click(x, 150);
  root->HandleEvent(Key(kBackspace));
  ASSERT_EQ(tool->GetPoints().size(), 2u);
  EXPECT_NEAR(tool->GetPoints().back().x, 200.0f, 1.0f);
  // Two corners are left after the Backspace, so Enter is refused again: the rule looks at the
  // current count, not at how many were ever placed.
  root->HandleEvent(Key(kEnter));
  EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(HotspotToolTest, EscapeAndCancelLeaveWithoutSending) {
  ASSERT_TRUE(Open());
  const struct {
    const char* name;
    bool viaDialog;
  } cases[] = {{"Escape", false}, {"Cancel", true}};
  for (const auto& c : cases) {
    Start();
    // The corners (100,100), (200,200) and (300,300) lie on one line, and Enter still opens the
    // dialog: the tool counts corners and does not ask for an area.
    for (float x : {100.0f, 200.0f, 300.0f}) Click(x, x);
    if (c.viaDialog) {
      root->HandleEvent(Key(kEnter));
      ASSERT_NE(Dialog(), nullptr) << c.name;
      Button(Dialog(), "Cancel");
    } else {
      root->HandleEvent(Key(kEscape));
    }
    Frame();
    EXPECT_EQ(root->FindByName("PlaceHotspotTool"), nullptr) << c.name;
    EXPECT_FALSE(owner->HasFlag(base::cl_Window::HIDDEN)) << c.name;
    EXPECT_TRUE(owner->events.empty()) << c.name;
  }
}

TEST_F(HotspotToolTest, WithoutASceneClicksAddNothingAndDrawingIsSafe) {
  Start();
  // Sent in raw screen coordinates instead of through Click, since there is no scene to convert
  // from.
  root->HandleEvent(toolkittest::Down(100, 100));
  EXPECT_TRUE(tool->GetPoints().empty());
  tool->Reposition(0.0f, 0.0f);
  root->HandleEvent(Key(kEscape));
  Frame();
  EXPECT_EQ(root->FindByName("PlaceHotspotTool"), nullptr);
}

TEST_F(HotspotToolTest, TheSceneEditorsAddPlacesTheHotspotInTheProject) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  // An empty label selects the category without an element, ready for "Add".
  editor->SetSelection("HotSpots", "");
  Button(panel, "Add");
  tool = dynamic_cast<cl_PlaceHotspotTool*>(root->FindByName("PlaceHotspotTool"));
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(panel->HasFlag(base::cl_Window::HIDDEN));
  for (auto [x, y] : {std::pair{700.0f, 100.0f}, {800.0f, 100.0f}, {750.0f, 200.0f}}) Click(x, y);
  Frame();
  root->HandleEvent(Key(kEnter));
  ASSERT_NE(Dialog(), nullptr);
  Dialog()->FindByName("Label")->m_value.SetString("well");
  Button(Dialog(), "Ok");
  Frame();
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));
  base::Variant project = ReadTree("Scenes/s/ProjectFile.xml");
  base::Variant* hotspots = project.FindChild("HotSpots");
  ASSERT_NE(hotspots, nullptr);
  base::Variant* well = hotspots->FindChildWhere("label", "well");
  ASSERT_NE(well, nullptr) << Project();
  EXPECT_EQ(well->Count(), 3);
  // The factory traces this message when it cannot make a tool by name.
  EXPECT_EQ(Traces().find("PlaceHotspotTool is not in this build"), std::string::npos);
}

}  // namespace

}  // namespace place_hotspot_tool_test
