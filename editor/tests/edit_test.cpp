// The list and tree control: the fill's positions and order, selection by click and
// Ctrl-click, trees opened by their toggles, typing with the caret and key repeat,
// and a panel that rebuilds the control from inside its entries' events.

#include "editor/tests/toolkit_fixture.h"

namespace toolkittest {

namespace edit_test {
namespace {

using base::cl_Edit;
using base::Variant;

// A key event carries the key code and the typed character separately, so kKeyA is sent below with
// u'd', u'x' or u'q', and code 0 serves for characters whose key does not matter.
constexpr uint8_t kBackspace = 14, kDelete = 211, kLeft = 203, kRight = 205, kReturn = 28, kKeyA = 30;

Variant List(std::initializer_list<const char*> labels) {
  Variant list;
  list.SetElement("List");
  for (const char* l : labels) base::AppendStringEntry(list, l);
  return list;
}

class EditTest : public ToolkitTest {
 protected:
  // A panel holding one edit of 200 x 100 at (10, 10).
  cl_Edit* MakeEdit(const Variant& value, const char* attributes = "") {
    // The attributes text goes into the tag as it stands, so it must be well-formed attribute text
    // such as selectable="multiple".
    panel = Build(std::string("<GUI><Edit label=\"P\" x=\"10\" y=\"10\" w=\"200\" h=\"100\" ") + attributes +
                  "/></GUI>");
    auto* edit = static_cast<cl_Edit*>(panel->GetChild(0));
    // The value is set before the first Frame, so events sent while the list is filled are already
    // in the panel's record when MakeEdit returns.
    edit->SetValue(value);
    Frame();
    Frame();  // the scroll area measures on its first pass
    return edit;
  }
  // Keeps the order of the selection, so the tests compare order as well as content.
  static std::vector<std::string> Labels(const Variant& selection) {
    std::vector<std::string> out;
    for (int i = 0; i < selection.Count(); ++i) out.push_back(selection.ChildAt(i)->AsCString());
    return out;
  }
  RecordingPanel* panel = nullptr;
};

TEST_F(EditTest, ListEntriesStandTwentyApartFromThreeInReverseOrder) {
  cl_Edit* edit = MakeEdit(List({"a", "b", "c"}));
  cl_Window* client = edit->m_content;
  ASSERT_EQ(client->GetChildCount(), 3);
  // The last list entry is the first child: "c" at index 0 stands at 3 + 2 * 20 = 43, and "a" at
  // index 2 stands at 3.
  EXPECT_STREQ(client->GetChild(0)->m_label.CStr(), "c");
  EXPECT_EQ(client->GetChild(0)->m_y, 43.0f);
  EXPECT_EQ(client->GetChild(2)->m_y, 3.0f);
  EXPECT_EQ(client->GetChild(2)->m_x, 4.0f);
  EXPECT_TRUE(edit->HasFlag(cl_Window::SELECTABLE));
  Variant value;
  edit->GetValue(value);
  EXPECT_STREQ(value.GetName(), "Selection");
  EXPECT_EQ(value.Count(), 0);
  // Selected in the order a, c but reported as c, a: the selection follows the child windows, not
  // the order of selecting.
  edit->SelectByLabel("a", true);
  edit->SelectByLabel("c", true);
  edit->GetValue(value);
  EXPECT_EQ(Labels(value), (std::vector<std::string>{"c", "a"}));
}

struct SelectCase {
  const char* name;
  const char* attributes;
  std::vector<std::pair<const char*, uint16_t>> clicks;  // label, modifiers
  // The panel's whole record after all clicks, with events joined by "; ". A missing or an extra
  // event both fail the comparison.
  const char* events;
  std::vector<std::string> selected;
};

class EditSelection : public EditTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(EditSelection, ClicksAndCtrlClicks) {
  cl_Edit* edit = MakeEdit(List({"a", "b", "c"}), GetParam().attributes);
  for (auto [label, modifiers] : GetParam().clicks) {
    cl_Window* entry = edit->FindByName(label);
    // One pixel inside the entry's top left corner. The position comes from the laid-out window,
    // which is why MakeEdit has to run its frames first.
    Click(int(entry->m_left) + 1, int(entry->m_top) + 1, modifiers);
  }
  EXPECT_EQ(panel->Take(), GetParam().events);
  Variant value;
  edit->GetValue(value);
  EXPECT_EQ(Labels(value), GetParam().selected);
}

constexpr uint16_t kCtrl = InputEvent::CONTROL;
// Deselecting with Ctrl sends the same SelectionChanged as selecting, while the entry cleared by a
// plain click on another sends none of its own. With "multiple", plain clicks add to the
// selection, and it is again reported last entry first.
INSTANTIATE_TEST_SUITE_P(
    Edit, EditSelection,
    ::testing::Values(
        SelectCase{"SingleClearsOthers", "", {{"a", 0}, {"b", 0}},
                   "SelectionChanged ctrl_label=P element_label=a; SelectionChanged ctrl_label=P element_label=b",
                   {"b"}},
        SelectCase{"CtrlTogglesOff", "", {{"a", 0}, {"a", kCtrl}},
                   "SelectionChanged ctrl_label=P element_label=a; SelectionChanged ctrl_label=P element_label=a",
                   {}},
        SelectCase{"SelectedAgainSendsNothing", "", {{"b", 0}, {"b", 0}},
                   "SelectionChanged ctrl_label=P element_label=b", {"b"}},
        SelectCase{"MultipleKeeps", "selectable=\"multiple\"", {{"a", 0}, {"c", 0}},
                   "SelectionChanged ctrl_label=P element_label=a; SelectionChanged ctrl_label=P element_label=c",
                   {"c", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditTest, SelectedInTheListIsReportedDuringTheFill) {
  Variant list = List({"a", "b"});
  // The attributes are set on the list before the control gets it, since the fill is what turns
  // them into window flags. Index 1 is "b" and index 0 is "a".
  list.ChildAt(1)->Attribute("selected")->SetInt(1);
  list.ChildAt(0)->Attribute("locked")->SetInt(1);
  cl_Edit* edit = MakeEdit(list);
  // No click has been made: this event comes from the fill alone.
  EXPECT_EQ(panel->Take(), "SelectionChanged ctrl_label=P element_label=b");
  EXPECT_TRUE(edit->FindByName("b")->HasFlag(cl_Window::SELECTED));
  EXPECT_TRUE(edit->FindByName("a")->HasFlag(cl_Window::LOCKED));
}

TEST_F(EditTest, StrayTextInAListMakesNoEntry) {
  // Bound to the whole list, such an entry would free every other entry's text when
  // typed into.
  Variant list = List({"a"});
  // A bare string without an element name, unlike the entries that List() builds.
  Variant stray;
  stray.SetString("stray");
  list.Append(stray);
  cl_Edit* edit = MakeEdit(list);
  ASSERT_EQ(edit->m_content->GetChildCount(), 1);
  EXPECT_FALSE(edit->m_content->GetChild(0)->HasFlag(cl_Window::EDITABLE));
  EXPECT_TRUE(edit->HasFlag(cl_Window::SELECTABLE));
}

TEST_F(EditTest, ToggleOpensTheTreeAtTheNextDraw) {
  // The tree is root > (leaf1, sub > deep), with no node marked open.
  Variant tree;
  tree.SetElement("Tree");
  tree.Attribute("label")->SetString("root");
  base::AppendStringEntry(tree, "leaf1");
  Variant& sub = tree.AppendElement("Tree");
  sub.Attribute("label")->SetString("sub");
  base::AppendStringEntry(sub, "deep");
  cl_Edit* edit = MakeEdit(tree);
  auto* node = static_cast<base::cl_TreeCtrl*>(edit->FindByName("root"));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->m_h, 20.0f);
  EXPECT_EQ(edit->FindByName("leaf1"), nullptr);
  EXPECT_FALSE(node->m_toggle->HasFlag(cl_Window::HIDDEN));
  // The press alone opens the node; no release is sent.
  Send(Down(int(node->m_toggle->m_left) + 2, int(node->m_toggle->m_top) + 2));
  // The open state lives in the bound value, not in the window, so it outlasts the windows that
  // the rebuild replaces.
  EXPECT_EQ(edit->m_value.FindAttribute("_open")->AsInt(), 1);
  EXPECT_TRUE(edit->HasFlag(cl_Window::REBUILD));
  Frame();
  // Looked up again because the draw has rebuilt the entries, and the pointer from before it may
  // no longer be valid.
  node = static_cast<base::cl_TreeCtrl*>(edit->FindByName("root"));
  cl_Window* leaf = edit->FindByName("leaf1");
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->m_x, 36.0f);
  EXPECT_EQ(leaf->m_y, 20.0f);
  auto* subNode = static_cast<base::cl_TreeCtrl*>(edit->FindByName("sub"));
  EXPECT_EQ(subNode->m_y, 40.0f);
  // Three rows of 20: the root's own, leaf1 at 20 and sub at 40. "deep" adds nothing because sub
  // is still closed.
  EXPECT_EQ(node->m_h, 60.0f);
  EXPECT_FALSE(edit->HasFlag(cl_Window::REBUILD));
}

TEST_F(EditTest, NestedTreeBeyondTheLimitIsCut) {
  Variant tree;
  tree.SetElement("Tree");
  Variant* at = &tree;
  for (int i = 0; i < 100; ++i) {
    at->Attribute("_open")->SetInt(1);
    // Steps into the new child before anything else is appended, giving one chain of 100 open
    // trees with a closed one at the end.
    at = &at->AppendElement("Tree");
  }
  cl_Edit* edit = MakeEdit(Variant());
  edit->m_value = tree;  // opened by hand: the fill walks every level
  edit->Rebuild();
  Frame();
  EXPECT_NE(Traces().find("nested deeper"), std::string::npos);
}

// Binds the edit to plain text instead of a list. The entry is then the edit's own first child,
// not a child of m_content, and each test starts with it focused and the caret at 3 behind "abc".
class TypingTest : public EditTest {
 protected:
  void SetUp() override {
    EditTest::SetUp();
    Variant text;
    text.SetString("abc");
    edit = MakeEdit(text);
    entry = static_cast<base::cl_StringCtrl*>(edit->GetChild(0));
    Frame();
    Click(int(entry->m_right) - 1, int(entry->m_top) + 1);  // caret after the text
  }
  // Guards against a null string, from which std::string must not be built.
  std::string Text() { return edit->m_value.AsCString() ? edit->m_value.AsCString() : ""; }
  cl_Edit* edit = nullptr;
  base::cl_StringCtrl* entry = nullptr;
};

TEST_F(TypingTest, EntryIsEditableSizedAndFocusedByClick) {
  EXPECT_TRUE(entry->HasFlag(cl_Window::EDITABLE));
  EXPECT_FALSE(edit->HasFlag(cl_Window::SELECTABLE));
  // Three characters of 7 each plus 16, so 37.
  EXPECT_EQ(entry->m_w, 3 * 7 + 16.0f);
  EXPECT_EQ(entry->m_h, 16.0f);
  EXPECT_EQ(cl_Window::GetFocusWindow(), entry);
  EXPECT_EQ(cl_Window::GetCaretPosition(), 3);
}

struct KeyCase {
  const char* name;
  // May lie outside the text on purpose; the cases with 40 and -1 expect it to be brought back
  // into 0 to 3 before the key acts.
  int caret;
  std::vector<InputEvent> keys;
  const char* text;
  int caretAfter;
};

class KeyEdits : public TypingTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyEdits, EditTheBoundValueAtOnce) {
  cl_Window::SetCaretPosition(GetParam().caret);
  // No Frame follows the keys, so the text must already have changed when Send returns.
  for (const InputEvent& k : GetParam().keys) Send(k);
  EXPECT_EQ(Text(), GetParam().text);
  EXPECT_EQ(cl_Window::GetCaretPosition(), GetParam().caretAfter);
}

// Delete with nothing behind the caret falls through to typing its character, hence "abc." from
// u'.'. The euro sign becomes the single byte 0x80; that literal is split because a, b and c are
// hex digits and would otherwise join the escape. A caret of 40 is clamped to 3, so Backspace
// removes "c" and leaves it at 2.
INSTANTIATE_TEST_SUITE_P(
    Edit, KeyEdits,
    ::testing::Values(KeyCase{"Type", 3, {Key(kKeyA, u'd')}, "abcd", 4},
                      KeyCase{"BackspaceAtStartChangesNothing", 0, {Key(kBackspace)}, "abc", 0},
                      KeyCase{"Backspace", 2, {Key(kBackspace)}, "ac", 1},
                      KeyCase{"Delete", 0, {Key(kDelete)}, "bc", 0},
                      KeyCase{"DeleteAtEndTypesItsCharacter", 3, {Key(kDelete, u'.')}, "abc.", 4},
                      KeyCase{"Arrows", 1, {Key(kLeft), Key(kLeft), Key(kRight)}, "abc", 1},
                      KeyCase{"ReturnDoesNothing", 1, {Key(kReturn, u'\r')}, "abc", 1},
                      KeyCase{"Cp1252Character", 0, {Key(0, u'\u20AC')}, "\x80" "abc", 1},
                      KeyCase{"NoEightBitFormIgnored", 0, {Key(0, u'\u4E2D')}, "abc", 0},
                      KeyCase{"ControlCharacterIgnored", 0, {Key(0, u'\t'), Key(0, 0x85)}, "abc", 0},
                      KeyCase{"CaretBeyondTheTextClamped", 40, {Key(kBackspace)}, "ab", 2},
                      KeyCase{"NegativeCaretClamped", -1, {Key(kKeyA, u'x')}, "xabc", 1},
                      KeyCase{"KeyUpDoesNothing", 3, {Key(kKeyA, u'd', false)}, "abc", 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TypingTest, HeldKeyRepeatsAfterThreeQuartersThenEveryEightyMilliseconds) {
  // Times in the update steps where the count of typed letters changes.
  struct Step {
    // The length of this step, not the time since the press. The sums are 0.5, 0.74, 0.76, 0.83,
    // 0.85 and 0.94, so the first repeat falls between 0.74 and 0.76.
    float dt;
    size_t letters;
  };
  Send(Key(kKeyA, u'x'));
  const Step steps[] = {{0.5f, 1}, {0.24f, 1}, {0.02f, 2}, {0.07f, 2}, {0.02f, 3}, {0.09f, 4}};
  for (const Step& s : steps) {
    Frame(s.dt);
    EXPECT_EQ(Text().size(), 3 + s.letters) << s.dt;
  }
  // Releasing the key ends the repeat: a whole further second leaves the length at 3 + 4 = 7.
  Send(Key(kKeyA, 0, false));
  Frame(1.0f);
  EXPECT_EQ(Text().size(), 7u);
}

TEST_F(TypingTest, CaretShowsInTheFirstHalfOfEachSecondAndIsClampedToShorterText) {
  edit->m_value.SetString("a");  // shortened from outside
  // A step of zero time still clamps the caret, from 3 to 1.
  Frame(0.0f);
  EXPECT_EQ(cl_Window::GetCaretPosition(), 1);
  EXPECT_LT(cl_Window::GetCaretTimer(), 0.5f);
  Frame(0.6f);
  EXPECT_GE(cl_Window::GetCaretTimer(), 0.5f);
  Frame(0.5f);
  // The timer wraps at one second: 0.6 + 0.5 = 1.1 becomes 0.1.
  EXPECT_NEAR(cl_Window::GetCaretTimer(), 0.1f, 1e-5);
}

TEST_F(EditTest, PanelRebuildingFromInsideAnEntryEventGetsItAtTheNextDraw) {
  cl_Edit* edit = MakeEdit(List({"a", "b"}));
  int rebuilds = 0;
  panel->onEvent = [&](Variant& e) {
    // What an editor panel does on a new selection: a fresh list, read again.
    ++rebuilds;
    // Runs while the clicked entry is still sending its event, and replaces the value that the
    // entry is bound to. Rebuilding the windows right here would delete the sender under its own
    // call.
    edit->SetValue(List({"x", "y", "z"}));
    edit->Rebuild();
  };
  cl_Window* a = edit->FindByName("a");
  Click(int(a->m_left) + 1, int(a->m_top) + 1);
  EXPECT_EQ(rebuilds, 1);
  // Still set after the click, which shows that Rebuild only asked for the work.
  EXPECT_TRUE(edit->HasFlag(cl_Window::REBUILD));
  // Before the draw the old entries ignore input (their values are gone).
  Send(Key(kKeyA, u'q'));
  Frame();
  EXPECT_EQ(edit->m_content->GetChildCount(), 3);
  EXPECT_NE(edit->FindByName("z"), nullptr);
}

TEST_F(EditTest, RereadingTheAttributesFromInsideTheFillIsDeferredToo) {
  Variant list = List({"a"});
  list.ChildAt(0)->Attribute("selected")->SetInt(1);
  // Starts empty so that the handler is in place before the fill that sends the event.
  cl_Edit* edit = MakeEdit(Variant());
  int calls = 0;
  panel->onEvent = [&](Variant&) {
    // Each fill reports the selected entry again and each report asks for another fill, so the
    // handler stops asking after three calls.
    if (++calls > 3) return;
    edit->Rebuild();
  };
  edit->SetValue(list);
  Frame();
  Frame();
  // A second call proves that the request made during the fill was kept, and the single child
  // proves that the fills did not pile up entries.
  EXPECT_GE(calls, 2);
  EXPECT_EQ(edit->m_content->GetChildCount(), 1);
}

}  // namespace
}  // namespace edit_test

}  // namespace toolkittest
