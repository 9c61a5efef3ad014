// The window tree and the root: attributes, hit tests, routing (modal windows,
// popups, hidden and disabled windows), deferred closes and the lifetime rules.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <typeinfo>

#include <unistd.h>

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {

namespace window_test {
namespace {

using base::cl_GUI;
using base::cl_Panel;

// A window that counts its updates and the events offered to it.
class Probe : public cl_Window {
 public:
  // The base handler runs first and its result is dropped, so a test picks through answer what the
  // caller is told, whatever the base decided.
  bool HandleEvent(const InputEvent& e) override {
    ++offered;
    cl_Window::HandleEvent(e);
    return answer;
  }
  // Counts without calling the base, so a Probe's children are not updated through it. A test that
  // wants them updated calls cl_Window::Update on the parent by its qualified name.
  void Update(float dt) override { ++updates; }
  int offered = 0, updates = 0;
  bool answer = true;
};

// The parent owns the new probe. The returned pointer is borrowed and dangles once the parent
// removes or deletes the window.
Probe* AddProbe(cl_Window& parent, float x, float y, float w, float h) {
  auto* p = new Probe();
  p->SetRect(x, y, w, h);
  parent.AddChild(p);
  return p;
}

// ---- hit tests -------------------------------------------------------------------------

struct HitCase {
  // Doubles as the test name suffix, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  int x, y;
  bool hit;
};

class HitTestEdges : public ToolkitTest, public ::testing::WithParamInterface<HitCase> {};

// The rectangle is half open: x 10 with width 30 covers 10 to 39, and y 20 with height 40 covers
// 20 to 59. Pixel 39,59 is therefore a hit, while x 40 or y 60 is not.
TEST_P(HitTestEdges, LeftAndTopInsideRightAndBottomOutside) {
  Probe* p = AddProbe(*root, 10, 20, 30, 40);
  // Hit tests use the rectangle computed by the layout pass, so a frame has to run before the
  // first one.
  Frame();
  EXPECT_EQ(p->HitTest(Move(GetParam().x, GetParam().y)), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(Window, HitTestEdges,
                         ::testing::Values(HitCase{"LeftEdge", 10, 30, true}, HitCase{"TopEdge", 20, 20, true},
                                           HitCase{"RightEdge", 40, 30, false},
                                           HitCase{"BottomEdge", 20, 60, false},
                                           HitCase{"LastPixel", 39, 59, true}, HitCase{"LeftOf", 9, 30, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The point 0,0 lies inside the rectangle that was set, so the miss comes only from the frame that
// has not run.
TEST_F(ToolkitTest, NeverDrawnWindowIsNeverHit) {
  auto* p = new Probe();
  p->SetRect(0, 0, 50, 50);
  root->AddChild(p);
  EXPECT_FALSE(p->HitTest(Move(0, 0)));
}

// ---- attributes ------------------------------------------------------------------------

struct AttributeCase {
  const char* name;
  const char* attributes;
  uint32_t flags;
  float x, y, w, h;
};

class ReadAttributesTable : public ToolkitTest, public ::testing::WithParamInterface<AttributeCase> {};

// The attribute text is pasted unchanged into a Window element, and the window built from it is
// the panel's first child. Exact float comparison works here because every expected value is
// exactly representable.
TEST_P(ReadAttributesTable, FlagsAndRectangle) {
  const AttributeCase& c = GetParam();
  RecordingPanel* panel = Build(std::string("<GUI><Window label=\"P\" ") + c.attributes + "/></GUI>");
  cl_Window* w = panel->GetChild(0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->m_flags, c.flags);
  EXPECT_EQ(w->m_x, c.x);
  EXPECT_EQ(w->m_y, c.y);
  EXPECT_EQ(w->m_w, c.w);
  EXPECT_EQ(w->m_h, c.h);
}

// The rows fix three rules. Flag attributes such as disable and close_panel count by being
// present, so "0" sets them too. Unparsable numbers leave the field at 0. Values are held in
// range: 1e30 becomes 100000, and a negative size becomes 0 while a negative position is kept.
// "multiple" yields 0x300, which includes the 0x100 that "yes" gives.
INSTANTIATE_TEST_SUITE_P(
    Window, ReadAttributesTable,
    ::testing::Values(
        AttributeCase{"Position", "x=\"1.5\" y=\"2\" w=\"30\" h=\"40\"", 0, 1.5f, 2, 30, 40},
        AttributeCase{"DisableZeroStillDisables", "disable=\"0\"", 0x1000, 0, 0, 0, 0},
        AttributeCase{"DisableWithText", "disable=\"yes\"", 0x1000, 0, 0, 0, 0},
        AttributeCase{"SelectableYes", "selectable=\"yes\"", 0x100, 0, 0, 0, 0},
        AttributeCase{"SelectableMultiple", "selectable=\"multiple\"", 0x300, 0, 0, 0, 0},
        AttributeCase{"ClosePanelAndDefault", "close_panel=\"0\" default=\"\"", 0x6, 0, 0, 0, 0},
        AttributeCase{"NotANumberIgnored", "x=\"nan\" w=\"abc\" h=\"5\"", 0, 0, 0, 0, 5},
        AttributeCase{"HugeHeld", "x=\"1e30\" w=\"1e30\"", 0, 100000, 0, 100000, 0},
        AttributeCase{"NegativeSizeIsZero", "x=\"-5\" w=\"-10\" h=\"-1\"", 0, -5, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolkitTest, TextLabelImageValueAndFocus) {
  RecordingPanel* panel =
      Build("<GUI><Window label=\"P\" text=\"12\" image=\"pic\" value=\"7\" focus=\"1\"/>"
            "<Window label=\"Q\" value=\"\"/></GUI>");
  cl_Window* w = panel->GetChild(0);
  EXPECT_STREQ(w->m_text.CStr(), "12");  // numbers stay text as written
  EXPECT_STREQ(w->m_label.CStr(), "P");
  EXPECT_STREQ(w->m_image.CStr(), "pic");
  // Unlike text, a value that looks like a number is stored as an integer.
  EXPECT_TRUE(w->m_value.IsInt());
  EXPECT_EQ(w->m_value.AsInt(), 7);
  EXPECT_EQ(cl_Window::GetFocusWindow(), w);
  // Focus given by the layout places no caret, which reads as -1.
  EXPECT_EQ(cl_Window::GetCaretPosition(), -1);
  RecordingPanel* q = Build("<GUI><Window label=\"Q\" value=\"\"/></GUI>", "Q");
  EXPECT_TRUE(q->GetChild(0)->m_value.IsVoid());  // an empty value is not stored
}

// A null element reports failure and must leave existing fields alone, hence the 3 set beforehand.
TEST_F(ToolkitTest, EmptyElementReadsNothing) {
  cl_Window w;
  w.m_x = 3;
  EXPECT_FALSE(w.ReadAttributes(nullptr));
  EXPECT_EQ(w.m_x, 3);
}

// ---- layout file -----------------------------------------------------------------------

class LayoutFileTest : public ToolkitTest {
 protected:
  // The tests pass paths relative to the working directory, so the process moves into a directory
  // of its own. The process id in the name keeps test processes running side by side from sharing
  // one GUI.xml.
  void SetUp() override {
    ToolkitTest::SetUp();
    m_cwd = std::filesystem::current_path();
    m_dir = std::filesystem::temp_directory_path() / ("quarvel_editor_" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir / "editor");
    std::filesystem::current_path(m_dir);
  }
  // Steps out of the directory before removing it, then lets the base fixture finish, in the
  // reverse order of SetUp.
  void TearDown() override {
    std::filesystem::current_path(m_cwd);
    std::filesystem::remove_all(m_dir);
    ToolkitTest::TearDown();
  }
  // The stream is a temporary, so the file is flushed and closed when the statement ends and the
  // next load sees all of it. Opening truncates, so each call replaces the previous layout.
  void Write(const std::string& text) { std::ofstream(m_dir / "editor" / "GUI.xml") << text; }
  std::filesystem::path m_cwd, m_dir;
};

TEST_F(LayoutFileTest, FirstMatchingPanelWinsAndUnknownTypesArePlain) {
  Write("<GUI><Button label=\"A\" text=\"first\"/><Thing label=\"B\" x=\"4\"><Button/></Thing>"
        "<Button label=\"A\" text=\"second\"/></GUI>");
  cl_Panel a, b;
  ASSERT_TRUE(a.LoadChildren("editor/GUI.xml", "A"));
  EXPECT_STREQ(a.GetChild(0)->m_text.CStr(), "first");
  ASSERT_TRUE(b.LoadChildren("editor\\gui.XML", "B"));  // found through the resolver
  // typeid on a reference gives the dynamic type, so this demands exactly cl_Window. A
  // dynamic_cast would also accept any derived widget.
  const cl_Window& made = *b.GetChild(0);
  EXPECT_EQ(typeid(made), typeid(cl_Window));
  EXPECT_EQ(b.GetChild(0)->m_x, 4);
  EXPECT_EQ(b.GetChild(0)->GetChildCount(), 0);  // a plain window reads no children
}

// Goes through the failures in turn: no file, an unclosed element, a label not in the layout, a
// path climbing out with "..", and an absolute path. The child count is taken after all of them,
// so a half-built child left by any one would show.
TEST_F(LayoutFileTest, MissingMalformedOrOutsideLayoutsLeaveThePanelEmpty) {
  cl_Panel p;
  EXPECT_FALSE(p.LoadChildren("editor/GUI.xml", "A"));  // no file yet
  Write("<GUI><Button label=\"A\"></GUI>");
  EXPECT_FALSE(p.LoadChildren("editor/GUI.xml", "A"));
  Write("<GUI><Button label=\"A\"/></GUI>");
  EXPECT_FALSE(p.LoadChildren("editor/GUI.xml", "Z"));
  EXPECT_FALSE(p.LoadChildren("../editor/GUI.xml", "A"));
  EXPECT_FALSE(p.LoadChildren("/etc/passwd", "A"));
  EXPECT_EQ(p.GetChildCount(), 0);
  // Read at each call: a changed file shows.
  EXPECT_TRUE(p.LoadChildren("editor/GUI.xml", "A"));
}

// Builds 200 groups inside one another and follows the first child down from the panel. The panel
// itself is counted, which is why the bound sits a little above kMaxDepth.
TEST_F(ToolkitTest, NestingBeyondTheLimitIsCutWithATrace) {
  std::string layout = "<GUI><Group label=\"P\">";
  for (int i = 0; i < 200; ++i) layout += "<Group>";
  for (int i = 0; i < 200; ++i) layout += "</Group>";
  layout += "</Group></GUI>";
  RecordingPanel* panel = Build(layout);
  int depth = 0;
  for (cl_Window* w = panel; w; w = w->GetChild(0)) ++depth;
  EXPECT_LE(depth, cl_Window::kMaxDepth + 2);
  // The cut must be reported as well, so that a layout does not lose windows silently.
  EXPECT_NE(Traces().find("nested deeper"), std::string::npos);
}

// ---- routing ---------------------------------------------------------------------------

TEST_F(ToolkitTest, NewestModalAloneGetsInputAndClosingItHandsBackAtOnce) {
  Probe* plain = AddProbe(*root, 0, 0, 100, 100);
  auto* first = new Probe();
  auto* second = new Probe();
  first->Enable(false);  // even a disabled modal window hears its input
  root->AddModal(first);
  root->AddModal(second);
  EXPECT_TRUE(Send(Move(1, 1)));
  EXPECT_EQ(second->offered, 1);
  EXPECT_EQ(first->offered, 0);
  EXPECT_EQ(plain->offered, 0);
  // Close only queues the window, yet it stops receiving input from this moment. The next move
  // already goes to the older modal window, before any frame has deleted this one.
  second->Close();
  Send(Move(1, 1));
  EXPECT_EQ(first->offered, 1);
  EXPECT_EQ(second->offered, 1);
  Frame();
  // The two left are the plain probe and the first modal window.
  EXPECT_EQ(root->GetChildCount(), 2);  // the closed one is gone at the update
}

TEST_F(ToolkitTest, RightPressDeletesTopLevelPopupsBeforeAnyoneSeesIt) {
  Probe* probe = AddProbe(*root, 0, 0, 100, 100);
  probe->answer = false;
  auto* popup = new Probe();
  popup->m_flags |= cl_Window::POPUP;
  root->AddChild(popup);
  // The raw pointer dangles once the popup is deleted, so the reference is what can still be asked
  // afterwards.
  base::cl_WindowRef ref(popup);
  Send(Mouse(InputEvent::BUTTON_DOWN, 5, 5, 0));  // left: nothing happens
  EXPECT_TRUE(ref);
  EXPECT_EQ(popup->offered, 1);
  Send(Mouse(InputEvent::BUTTON_DOWN, 5, 5, 1));
  EXPECT_FALSE(ref);
  // One offer for each press: deleting the popup does not use up the right press, which still
  // reaches the windows that remain.
  EXPECT_EQ(probe->offered, 2);
}

TEST_F(ToolkitTest, HiddenWindowsAreNeitherDrawnNorOfferedButStillUpdated) {
  Probe* parent = AddProbe(*root, 0, 0, 10, 10);
  parent->answer = false;
  // Placed to reach 150 on the right, far outside its parent, so that it would show in the bounds
  // checked below if hidden windows were counted.
  Probe* hidden = AddProbe(*parent, 50, 50, 100, 100);
  Probe* disabled = AddProbe(*parent, 0, 0, 5, 5);
  hidden->Show(false);
  disabled->Enable(false);
  Frame();
  EXPECT_EQ(hidden->m_right, 0.0f);    // not laid out
  EXPECT_EQ(disabled->m_right, 5.0f);  // disabled windows still draw
  cl_Window::Rect bounds;
  parent->GetBounds(bounds);
  EXPECT_EQ(bounds.right, 10.0f);
  Send(Move(1, 1));
  EXPECT_EQ(hidden->offered + disabled->offered, 0);
  // The qualified call bypasses Probe::Update, which would only count. The frame above did not
  // reach the children for the same reason, so the hidden window's count is exactly 1.
  parent->cl_Window::Update(0.1f);
  EXPECT_EQ(hidden->updates, 1);
}

TEST_F(ToolkitTest, MovesSetHoverOnTheWindowsTheyReach) {
  Probe* a = AddProbe(*root, 0, 0, 10, 10);
  Probe* b = AddProbe(*root, 20, 0, 10, 10);
  // The first probe declines, so the move can go on to the second one. Hover has to follow the
  // pointer's position, not merely the offer.
  a->answer = false;
  Frame();
  Send(Move(2, 2));
  EXPECT_EQ(a->m_hovered, 1);
  EXPECT_EQ(b->m_hovered, 0);
  b->answer = true;
  // Point 22,2 is inside the second probe, which covers x 20 to 29. The first must lose its hover
  // on the same move.
  Send(Move(22, 2));
  EXPECT_EQ(a->m_hovered, 0);
  EXPECT_EQ(b->m_hovered, 1);
}

// ---- events ----------------------------------------------------------------------------

TEST_F(ToolkitTest, PanelSwallowsEventsAndTheRootAnswersTrue) {
  cl_Panel* panel = new cl_Panel();
  root->AddChild(panel);
  cl_Window* inner = panel->AddChild(new cl_Window());
  base::Variant e;
  e.SetElement("ButtonPressed");
  EXPECT_TRUE(inner->OnEvent(e));
  // Has no parent, so its events and GetGUI fall back to the default root, while GetPanel finds
  // nothing.
  cl_Window loose;
  EXPECT_TRUE(loose.OnEvent(e));
  EXPECT_EQ(inner->GetPanel(), panel);
  EXPECT_EQ(loose.GetPanel(), nullptr);
  EXPECT_EQ(loose.GetGUI(), root.get());
}

TEST_F(ToolkitTest, SelectionAndLookUps) {
  RecordingPanel* panel =
      Build("<GUI><Group label=\"P\"><Group label=\"x\"><Window label=\"y\"/></Group><Window label=\"y\" "
            "text=\"second\"/></Group></GUI>");
  cl_Window* group = panel->GetChild(0);
  EXPECT_EQ(group->GetSelectedLabel(), base::String(""));
  // Two windows are labelled y. The depth-first search enters group x before looking at the next
  // sibling and finds the nested one, whereas FindChildByLabel looks at direct children only.
  EXPECT_EQ(group->FindByName("y"), group->GetChild(0)->GetChild(0));  // depth first
  EXPECT_EQ(group->FindChildByLabel("y"), group->GetChild(1));
  EXPECT_EQ(group->GetChild(-1), nullptr);
  EXPECT_EQ(group->GetChild(2), nullptr);
  group->SelectByLabel("y", true);
  cl_Window::WindowList selected;
  group->GetSelection(selected);
  // Both windows labelled y are selected, the nested one and the direct one.
  EXPECT_EQ(selected.size(), 2u);
  EXPECT_EQ(group->GetSelectedLabel(), base::String("y"));
  group->ClearSelection();
  EXPECT_EQ(group->GetSelectedLabel(), base::String(""));
  base::Variant list;
  base::AppendStringEntry(list, "a");
  // Fixes the shape of a list entry: a child element named String that carries its text in the
  // attribute "value".
  EXPECT_STREQ(list.ChildAt(0)->GetName(), "String");
  EXPECT_STREQ(list.ChildAt(0)->FindAttribute("value")->AsCString(), "a");
}

// ---- lifetime --------------------------------------------------------------------------

TEST_F(ToolkitTest, ClosingTwiceDeletesOnce) {
  Probe* p = AddProbe(*root, 0, 0, 1, 1);
  base::cl_WindowRef ref(p);
  p->Close();
  p->Close();
  EXPECT_TRUE(ref);  // alive until the update
  Frame();
  EXPECT_FALSE(ref);
  EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(ToolkitTest, WindowDestroyedByAnyRouteLeavesTheQueueAndModalList) {
  // RemoveChild, a parent's destructor, the popup rule: none leaves a stale entry
  // that would delete or feed a later window at the same address.
  Probe* parent = AddProbe(*root, 0, 0, 1, 1);
  Probe* child = AddProbe(*parent, 0, 0, 1, 1);
  // Queued, then destroyed along with its parent below, so its entry has to vanish without the
  // update ever handling it.
  child->Close();
  auto* modal = new Probe();
  root->AddModal(modal);
  modal->AddChild(new Probe())->Close();
  root->RemoveChild(parent, false);
  // The entry left belongs to the modal window's child. The other one went when its parent was
  // removed.
  EXPECT_TRUE(root->GetPendingCloses().size() == 1u);
  root->RemoveChild(modal, true);
  EXPECT_TRUE(root->GetPendingCloses().empty());
  EXPECT_TRUE(root->GetModals().empty());
  auto* popup = new Probe();
  popup->m_flags |= cl_Window::POPUP;
  root->AddModal(popup);
  root->GetModals();
  root->DeleteChildrenIf(&cl_Window::IsPopup);
  EXPECT_TRUE(root->GetModals().empty());
  // Runs an update and a dispatch over the emptied lists, where a leftover pointer would be
  // followed.
  Frame();
  Send(Move(0, 0));
}

TEST_F(ToolkitTest, AWindowHasOneOwnerAndNeverOwnsItsAncestors) {
  Probe* a = AddProbe(*root, 0, 0, 1, 1);
  Probe* b = AddProbe(*root, 0, 0, 1, 1);
  Probe* child = AddProbe(*a, 0, 0, 1, 1);
  EXPECT_EQ(b->AddChild(child), child);  // moved, not shared
  EXPECT_EQ(a->GetChildCount(), 0);
  EXPECT_EQ(child->GetParent(), b);
  // The child now sits under b, so taking b as its own child would close a loop of owners.
  // AddChild refuses with null and changes nothing.
  EXPECT_EQ(child->AddChild(b), nullptr);
  EXPECT_EQ(b->AddChild(b), nullptr);
  root->AddModal(b);  // already a child of the root: moved to the end, not doubled
  // Only a and b: the modal call moved b within the root's children.
  EXPECT_EQ(root->GetChildCount(), 2);
}

TEST_F(ToolkitTest, DetachedWindowThatClosesItselfIsDeletedOnce) {
  auto* loose = new Probe();  // no parent: queued on the default root
  base::cl_WindowRef ref(loose);
  loose->Close();
  loose->Close();
  Frame();
  EXPECT_FALSE(ref);
}

TEST_F(ToolkitTest, DetachedWindowClosedJustBeforeTheRootEndsIsDeletedWithIt) {
  auto* loose = new Probe();
  loose->Close();
  // No frame runs after the close, so the root's own destruction has to delete what is still
  // queued.
  root.reset();  // LeakSanitizer would see the window otherwise
}

TEST_F(ToolkitTest, RootNeverQueuesItselfAndAnswersGoneRequesters) {
  root->Close();
  // Asks directly as well, because QueueClose must refuse the root even when Close is not the
  // caller.
  root->QueueClose(root.get());
  EXPECT_TRUE(root->GetPendingCloses().empty());
  auto* panel = new RecordingPanel();
  root->AddChild(panel);
  base::cl_WindowRef requester(panel);
  // Copies follow the window independently, and each must turn false when it is deleted.
  base::cl_WindowRef copy = requester;
  base::Variant answer;
  answer.SetElement("AddElement");
  EXPECT_TRUE(requester.Send(answer));
  EXPECT_EQ(panel->Take(), "AddElement");
  root->DeleteChildren();
  EXPECT_FALSE(requester);
  EXPECT_FALSE(copy);
  EXPECT_FALSE(copy.Send(answer));
  EXPECT_NE(Traces().find("answer 'AddElement' to a window that is gone"), std::string::npos);
}

TEST_F(ToolkitTest, FocusLeavesWithItsWindowAndWithoutADefaultRootNothingIsQueued) {
  Probe* p = AddProbe(*root, 0, 0, 1, 1);
  p->SetFocus();
  // The probe holds the focus, not the root: HasFocus is also true for a window above the focused
  // one.
  EXPECT_TRUE(root->HasFocus());
  root->RemoveChild(p, true);
  EXPECT_EQ(cl_Window::GetFocusWindow(), nullptr);
  cl_GUI::SetDefault(nullptr);
  // Lives on the stack and has neither a parent nor a default root, so its Close finds no queue to
  // enter.
  Probe loose;
  loose.Close();
  EXPECT_TRUE(root->GetPendingCloses().empty());
}

}  // namespace
}  // namespace window_test

}  // namespace toolkittest
