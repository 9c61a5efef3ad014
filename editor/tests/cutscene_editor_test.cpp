// The cutscene editor without scripts: the sub-panel base (its layout window, list
// refill keeping the selection, control values), the scene manager's list, buttons and
// requests, and the main panel's preview stage, view, input, scene switch and clean-up
// over the editor's scratch scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "editor/cutscene_character_list.h"
#include "editor/cutscene_editor_panel.h"
#include "editor/cutscene_panel_interface.h"
#include "editor/cutscene_scene_manager.h"
#include "editor/cutscene_script_manager.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/held_input.h"
#include "editor/toolkit/buttons.h"
#include "editor/toolkit/gui_root.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"

namespace cutscene_editor_test {

namespace {

using editortest::EditorTest;
using toolkittest::RecordingPanel;

// This fragment takes the place of the closing tag in the fixture's GUI.xml, so it ends with a
// closing tag of its own to keep the document well formed. "Items" takes one selection and "Many"
// several, which gives the selection tests both kinds of list over the same entries.
const char* const kTestLayout =
    "  <Sheet label=\"CutsceneTestPanel\" x=\"0\" y=\"0\" w=\"300\" h=\"300\">\n"
    "    <Edit label=\"Items\" x=\"0\" y=\"0\" w=\"100\" h=\"100\" selectable=\"1\"/>\n"
    "    <Edit label=\"Many\" x=\"110\" y=\"0\" w=\"100\" h=\"100\" selectable=\"1\" multiple=\"1\"/>\n"
    "    <Text label=\"Value\" text=\"\" x=\"0\" y=\"110\" w=\"100\" h=\"16\"/>\n"
    "    <CheckBox label=\"Box\" text=\"Box\" x=\"0\" y=\"140\"/>\n"
    "  </Sheet>\n</GUI>";

// The smallest concrete sub-panel: it binds the interface to the test layout, and a test decides
// what a refill writes by setting `entries` before it calls RefreshList.
class ListPanel : public i_CutsceneEditorPanelInterface {
 public:
  explicit ListPanel(base::cl_Window* owner) : i_CutsceneEditorPanelInterface(owner, "CutsceneTestPanel") {}
  // The list name is ignored, so "Items" and "Many" receive the same entries. Entries are
  // appended, which means the lists stay free of duplicates because the caller hands over an
  // emptied list.
  void FillList(base::Variant& list, const char*) override {
    for (const std::string& e : entries) base::AppendStringEntry(list, e.c_str());
  }
  using i_CutsceneEditorPanelInterface::FindControl;
  std::vector<std::string> entries;
};

class CutsceneEditorTest : public EditorTest {
 protected:
  // The order matters here: the base set-up must have written GUI.xml before it can be read and
  // extended, and both the layout and the scene list must be on disk before the editor is built
  // again. An editor made earlier would not know scene "t".
  void SetUp() override {
    EditorTest::SetUp();
    std::string gui = Read("editor/GUI.xml");
    // The search runs from the back to hit the closing tag of the document, and 6 is the length of
    // that tag. If the tag were absent, the position would lie past the end and replace would
    // throw, failing the set-up instead of running with a broken layout.
    gui.replace(gui.rfind("</GUI>"), 6, kTestLayout);
    Write("editor/GUI.xml", gui);
    Write("Scenes/scenes.xml", "<Scenes><Scene label=\"s\"/><Comment/><Scene label=\"t\"/></Scenes>");
    Write("Scenes/t/ProjectFile.xml", editortest::kProject);
    editor = nullptr;
    editor = new cl_Editor();  // reads the list above
  }
  // A session left current would carry over into the next test, so it is cleared before the base
  // fixture takes down the editor and the root.
  void TearDown() override {
    if (cl_Session::GetCurrent()) cl_Session::SetCurrent(nullptr);
    EditorTest::TearDown();
  }
  // Goes through the editor's own opening path, as the menu does, so a second call brings back a
  // panel that is still there. The cast yields null when no panel of this type came back; tests
  // that skip that check rely on Open() having succeeded.
  cl_CutsceneEditorPanel* OpenPanel() {
    return dynamic_cast<cl_CutsceneEditorPanel*>(editor->OpenMainPanel("Cutscene Editor"));
  }
  // Closing a window queues it and a later root update removes it, so a test can look at the queue
  // between the two. The pointer is compared and not followed.
  bool PendingClose(base::cl_Window* w) {
    const auto& pending = root->GetPendingCloses();
    return std::find(pending.begin(), pending.end(), w) != pending.end();
  }
  // Builds an event as a control or sub-panel would send it, with text attributes. A number has to
  // be set by the caller afterwards, as the "State" of "FreeMove" is below.
  static base::Variant Event(const char* name, std::vector<std::pair<const char*, const char*>> attributes = {}) {
    base::Variant e;
    e.SetElement(name);
    for (auto& [key, value] : attributes) e.Attribute(key)->SetString(value);
    return e;
  }
};

// ---- the sub-panel base ----

TEST_F(CutsceneEditorTest, SubPanelKeepsAnEmptyLabelAndItsLayoutWindowCarriesTheName) {
  RecordingPanel owner;
  ListPanel panel(&owner);
  EXPECT_TRUE(panel.m_label.IsEmpty());
  base::cl_Window* layout = panel.FindByName("CutsceneTestPanel");
  ASSERT_NE(layout, nullptr);
  // The name belongs to the child window built from the layout. A match on the panel itself would
  // mean its own label had been filled, which the check above rules out as well.
  EXPECT_NE(layout, static_cast<base::cl_Window*>(&panel));
  EXPECT_EQ(layout->GetParent(), &panel);
  EXPECT_EQ(panel.GetOwner(), &owner);
  // No list name yet: nothing is found, not the panel itself by its empty label.
  EXPECT_EQ(panel.FindControl(""), nullptr);
  EXPECT_EQ(panel.GetListSelection(), "");
}

TEST_F(CutsceneEditorTest, RefreshListKeepsTheSelectionWhileTheLabelIsListed) {
  ListPanel panel(nullptr);
  panel.entries = {"a", "b", "c"};
  panel.RefreshList("Items");
  panel.SetListSelection("b", "Items");
  EXPECT_EQ(panel.GetListSelection("Items"), "b");
  // The selection is carried over by label. "b" survives the refill from three entries to two
  // because it is still listed; once "c" stands alone, the selection becomes empty text and does
  // not slide to the entry that is left.
  panel.entries = {"c", "b"};
  panel.RefreshList("Items");
  EXPECT_EQ(panel.GetListSelection("Items"), "b");
  panel.entries = {"c"};
  panel.RefreshList("Items");
  EXPECT_EQ(panel.GetListSelection("Items"), "");
  // A missing list: nothing to fill, nothing selected, no harm.
  panel.RefreshList("Nowhere");
  panel.SetListSelection("c", "Nowhere");
  EXPECT_EQ(panel.GetListSelection("Nowhere"), "");
}

TEST_F(CutsceneEditorTest, SelectionAddsInAListThatAllowsSeveral) {
  ListPanel panel(nullptr);
  panel.entries = {"a", "b"};
  panel.RefreshList("Many");
  panel.RefreshList("Items");
  // The flag is set by hand, so the result does not hang on how the layout's attribute is read.
  // With it, choosing "a" and then "b" leaves both selected; in "Items" the second choice replaces
  // the first.
  panel.FindByName("Many")->SetFlag(base::cl_Window::MULTIPLE, true);
  panel.SetListSelection("a", "Many");
  panel.SetListSelection("b", "Many");
  // Collecting the labels in a set makes the comparison independent of the order in which the
  // window reports its selection.
  auto selected = [&](const char* list) {
    base::cl_Window::WindowList chosen;
    panel.FindByName(list)->GetSelection(chosen);
    std::set<std::string> labels;
    for (base::cl_Window* w : chosen) labels.insert(w->m_label.CStr());
    return labels;
  };
  EXPECT_EQ(selected("Many"), (std::set<std::string>{"a", "b"}));
  panel.SetListSelection("a", "Items");
  panel.SetListSelection("b", "Items");
  EXPECT_EQ(selected("Items"), (std::set<std::string>{"b"}));
}

TEST_F(CutsceneEditorTest, ControlValuesAsText) {
  ListPanel panel(nullptr);
  base::cl_Window* value = panel.FindByName("Value");
  ASSERT_NE(value, nullptr);
  struct Case {
    const char* name;
    void (*set)(base::Variant&);
    const char* text;
  };
  // One case for each kind of value a control can hold here. 0.25 has an exact binary form, so its
  // expected text needs no rounding, and a cleared value must read as empty text, not as "0".
  const Case cases[] = {
      {"int", [](base::Variant& v) { v.SetInt(42); }, "42"},
      {"negative int", [](base::Variant& v) { v.SetInt(-3); }, "-3"},
      {"float", [](base::Variant& v) { v.SetFloat(0.25f); }, "0.25"},
      {"text", [](base::Variant& v) { v.SetString("harbour"); }, "harbour"},
      {"nothing", [](base::Variant& v) { v.Clear(); }, ""},
  };
  for (const Case& c : cases) {
    c.set(value->m_value);
    EXPECT_EQ(std::string(panel.GetControlValue("Value").CStr()), c.text) << c.name;
  }
  auto* box = dynamic_cast<base::cl_CheckBox*>(panel.FindByName("Box"));
  ASSERT_NE(box, nullptr);
  // A check box keeps its state in the bound variable, so the test writes there and not into
  // m_value. The answer is reduced to "0" or "1": a bound 5 reads as "1".
  box->m_bound->SetInt(0);
  EXPECT_EQ(panel.GetControlValue("Box"), "0");
  box->m_bound->SetInt(5);
  EXPECT_EQ(panel.GetControlValue("Box"), "1");
  EXPECT_EQ(panel.GetControlValue("Missing"), "");
  EXPECT_EQ(panel.GetControlValue(nullptr), "");
  panel.EnableControl("Box", false);
  EXPECT_TRUE(box->HasFlag(base::cl_Window::DISABLED));
  // Unknown and null names must be accepted quietly, because callers address controls by name and
  // a layout may lack one of them.
  panel.EnableControl("Missing", false);
  panel.EnableControl(nullptr, false);
}

// ---- the scene manager ----

TEST_F(CutsceneEditorTest, SceneManagerListsTheEditorsScenesInOrderAndMirrorsLazyCompile) {
  RecordingPanel owner;
  g_Editor_LazyCompile = true;
  cl_CutsceneEditorSceneManagerPanel panel(&owner, "CutsceneEditorSceneManager");
  base::cl_Window* list = panel.FindByName("SceneList");
  ASSERT_NE(list, nullptr);
  // The Comment element between the two scenes is counted as a child too, so the list has three
  // entries and "t" stands at index 2. Filtering it out would shift the indices.
  ASSERT_EQ(list->m_value.Count(), 3);
  base::String first, last;
  list->m_value.ChildAt(0)->GetAttributeString("label", first);
  list->m_value.ChildAt(2)->GetAttributeString("label", last);
  EXPECT_EQ(first, "s");
  EXPECT_EQ(last, "t");
  EXPECT_EQ(panel.GetControlValue("LazyCompile"), "1");
  // Changed elsewhere: the box follows at the next refresh, never the other way.
  g_Editor_LazyCompile = false;
  EXPECT_EQ(panel.GetControlValue("LazyCompile"), "1");
  panel.RefreshList(nullptr);
  EXPECT_EQ(panel.GetControlValue("LazyCompile"), "0");
  g_Editor_LazyCompile = true;
  // The global was set back to true while the box still shows "0". The button event must copy the
  // global into the box; copying the other way would turn the global off, which the last check
  // would catch.
  base::Variant compile = Event("ButtonPressed", {{"ctrl_label", "Compile"}});
  panel.OnEvent(compile);
  EXPECT_EQ(panel.GetControlValue("LazyCompile"), "1");
  EXPECT_TRUE(g_Editor_LazyCompile);
}

TEST_F(CutsceneEditorTest, SceneManagerButtonsFollowTheSessionAndTheSelection) {
  RecordingPanel owner;
  cl_CutsceneEditorSceneManagerPanel panel(&owner, "CutsceneEditorSceneManager");
  cl_Session::SetCurrent(nullptr);
  panel.Update(0.0f);
  for (const char* name : {"Compile", "StartSceneEditor", "Select"})
    EXPECT_TRUE(panel.FindByName(name)->HasFlag(base::cl_Window::DISABLED)) << name;
  // "Select" needs a chosen scene and nothing more, while "Compile" also needs a session and so
  // stays disabled. The flags change in Update, hence the call after the selection.
  panel.SetListSelection("t");
  panel.Update(0.0f);
  EXPECT_FALSE(panel.FindByName("Select")->HasFlag(base::cl_Window::DISABLED));
  EXPECT_TRUE(panel.FindByName("Compile")->HasFlag(base::cl_Window::DISABLED));

  // The events go straight to OnEvent, past the disabled flags, so this checks the requests
  // themselves. Take() hands over what the owner has recorded and empties it, which is why each
  // check sees one request.
  base::Variant select = Event("ButtonPressed", {{"ctrl_label", "Select"}});
  EXPECT_TRUE(panel.OnEvent(select));
  EXPECT_EQ(owner.Take(), "SelectScene SceneLabel=t");
  base::Variant start = Event("ButtonPressed", {{"ctrl_label", "StartSceneEditor"}});
  EXPECT_TRUE(panel.OnEvent(start));
  EXPECT_EQ(owner.Take(), "StartSceneEditor");
  // Without a session "Compile" writes nothing; other buttons and events are not its.
  base::Variant compile = Event("ButtonPressed", {{"ctrl_label", "Compile"}});
  EXPECT_TRUE(panel.OnEvent(compile));
  base::Variant other = Event("ButtonPressed", {{"ctrl_label", "Other"}});
  EXPECT_FALSE(panel.OnEvent(other));
  base::Variant stray = Event("SelectionChanged");
  EXPECT_FALSE(panel.OnEvent(stray));
  EXPECT_EQ(owner.Take(), "");
  // "Compile" reports itself handled even without a session, so the return value proves nothing
  // about output. The empty Data folder does.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "Data"));
}

// ---- the main panel ----

TEST_F(CutsceneEditorTest, OpensOnTheEditorsSceneWithAStageOfItsOwn) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->m_label, "Cutscene Editor");
  EXPECT_EQ(panel->GetTransportState(), cl_CutsceneEditorPanel::STOPPED);
  ASSERT_NE(panel->GetSession(), nullptr);
  EXPECT_EQ(cl_Session::GetCurrent(), panel->GetSession());
  ASSERT_NE(panel->GetStage(), nullptr);
  // The panel, its session and the editor must agree: the session holds the panel's stage, and
  // that stage shows the scene the editor owns instead of a second copy of it.
  EXPECT_EQ(panel->GetSession()->stage, panel->GetStage());
  EXPECT_EQ(panel->GetStage()->scene, editor->GetScene());
  // While the panel is shown, the editor stops running the scene by itself, since the preview does
  // it. Hiding the panel below hands that back, and opening it again must return the same object.
  EXPECT_FALSE(editor->sceneRunning);
  ASSERT_NE(panel->GetSceneManager(), nullptr);
  EXPECT_EQ(panel->GetSceneManager()->GetListSelection(), "s");
  // The menu shows the same panel again.
  panel->Show(false);
  EXPECT_TRUE(editor->sceneRunning);
  EXPECT_EQ(OpenPanel(), panel);
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));
  Frame(0.02f);
  Frame(0.02f);
  // The step is the mean of the frame times seen so far: two frames of 0.02 give 0.04 / 2 = 0.02.
  EXPECT_NEAR(panel->GetStep(), (0.02f * 2) / 2, 1e-6f);
}

TEST_F(CutsceneEditorTest, TheCastAndTheCutscenesComeFirstAndHearTheSessionAndTheProgress) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  ASSERT_NE(panel, nullptr);
  // The child order is part of the contract, because children hear forwarded events and updates
  // through it. A new sub-panel has to be placed deliberately, and this count changed with it.
  ASSERT_EQ(panel->GetChildCount(), 3);
  EXPECT_EQ(panel->GetChild(0), static_cast<base::cl_Window*>(panel->GetCharacterList()));
  EXPECT_EQ(panel->GetChild(1), static_cast<base::cl_Window*>(panel->GetScriptManager()));
  EXPECT_EQ(panel->GetChild(2), static_cast<base::cl_Window*>(panel->GetSceneManager()));
  EXPECT_NE(panel->FindByName("CutsceneEditorCharacterList"), nullptr);
  EXPECT_NE(panel->FindByName("CutsceneEditorScriptManager"), nullptr);
  EXPECT_EQ(panel->GetCharacterList()->GetStage(), panel->GetStage());
  EXPECT_EQ(panel->GetScriptManager()->GetSession(), panel->GetSession());

  // The progress the panel sends moves the slider's handle; a rewind puts it back.
  auto* progress = dynamic_cast<base::cl_Slider*>(panel->GetScriptManager()->FindByName("Progress"));
  ASSERT_TRUE(progress && progress->m_handle);
  // The handle is moved away by hand first, so that finding it at 0 afterwards can come from the
  // rewind alone and not from its starting place.
  progress->m_handle->m_x = 50.0f;
  base::Variant rewind = Event("ScriptRewind");
  panel->OnEvent(rewind);
  EXPECT_EQ(progress->m_handle->m_x, 0.0f);
  EXPECT_EQ(panel->GetLastProgress(), 0.0f);

  // "FreeMove" from the cast's box reaches the panel once.
  panel->GetCharacterList()->FindByName("FreeMove")->m_value.SetInt(1);
  Frame(0.02f);
  EXPECT_FALSE(panel->IsInputBlocked());
}

TEST_F(CutsceneEditorTest, CtrlWheelZoomsAroundThePointerAndDownAtZeroResetsTheZoom) {
  heldinput::HeldInput input;
  base::cl_System::SetScreenSize(1280, 720);
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  cl_Scene* scene = editor->GetScene();
  // The zoom starts at 2 so that the reset to 1 can be seen. Wheeling down at step 0 keeps the
  // count at 0, not at -1, and restores the plain view.
  scene->zoom = 2.0f;
  base::InputEvent down = toolkittest::Wheel(400, 300, -1);
  down.modifiers = base::InputEvent::CONTROL;
  EXPECT_TRUE(panel->HandleEvent(down));
  EXPECT_EQ(panel->GetZoomSteps(), 0);
  EXPECT_EQ(scene->zoom, 1.0f);

  base::InputEvent up = toolkittest::Wheel(400, 300, 1);
  up.modifiers = base::InputEvent::CONTROL;
  EXPECT_TRUE(panel->HandleEvent(up));
  EXPECT_EQ(panel->GetZoomSteps(), 1);
  const ScreenRect r = GetScreenToVirtualScale();
  // One step takes 20 units off the width and the height, and the rectangle is centred on the
  // pointer. For a 1280 by 720 rectangle that leaves 1260 by 700, so around (400, 300) the view
  // runs from (-230, -50) to (1030, 650).
  const float w = r.right - r.left - 20.0f, h = r.bottom - r.top - 20.0f;
  const float* view = panel->GetView();
  EXPECT_FLOAT_EQ(view[0], 400.0f - w / 2);
  EXPECT_FLOAT_EQ(view[1], 300.0f - h / 2);
  EXPECT_FLOAT_EQ(view[2], 400.0f + w / 2);
  EXPECT_FLOAT_EQ(view[3], 300.0f + h / 2);
  EXPECT_GT(scene->zoom, 1.0f);

  // Far in, the rectangle shrinks to nothing: the scene keeps its last view.
  for (int i = 0; i < 100; ++i) panel->HandleEvent(up);
  EXPECT_FLOAT_EQ(panel->GetView()[0], panel->GetView()[2]);
  EXPECT_TRUE(std::isfinite(scene->zoom));
  EXPECT_GT(scene->zoom, 1.0f);
}

TEST_F(CutsceneEditorTest, CtrlDragBeforeAnyZoomStartsFromTheZeroView) {
  heldinput::HeldInput input;
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  cl_Scene* scene = editor->GetScene();
  const float zoom = scene->zoom, left = scene->viewLeft;
  // The button is held in the input state, as the move event does not name it, and is released
  // after the drag so that no later event counts as one.
  input.Button(0, true);
  base::InputEvent drag = toolkittest::Move(300, 300);
  drag.dx = 10;
  drag.dy = 4;
  drag.modifiers = base::InputEvent::CONTROL;
  EXPECT_TRUE(panel->HandleEvent(drag));
  input.Button(0, false);
  const float* view = panel->GetView();
  // The view moves by half the pointer's travel: 10 / 2 = 5 across and 4 / 2 = 2 down. Both
  // corners shift alike, so the size stays zero.
  EXPECT_EQ(std::vector<float>(view, view + 4), (std::vector<float>{5.0f, 2.0f, 5.0f, 2.0f}));
  // A view of no size never reaches the scene.
  EXPECT_EQ(scene->zoom, zoom);
  EXPECT_EQ(scene->viewLeft, left);
}

TEST_F(CutsceneEditorTest, WithoutFreeMoveClicksAreDroppedAndKeysReachTheSession) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  EXPECT_TRUE(panel->IsInputBlocked());
  // The click is reported as handled although the session does not get it; otherwise it would go
  // on to windows below. The key press and the key release that follow are both passed on, which
  // makes two.
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Down(900, 500)));
  EXPECT_EQ(panel->GetEventsToSession(), 0);
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Key(30, 'a')));
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Key(30, 0, false)));
  EXPECT_EQ(panel->GetEventsToSession(), 2);
  // F1 stays the editor's: the session would push another editor.
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Key(59)));
  EXPECT_EQ(panel->GetEventsToSession(), 2);
  base::Variant freeMove = Event("FreeMove");
  freeMove.Attribute("State")->SetInt(1);
  panel->OnEvent(freeMove);
  EXPECT_FALSE(panel->IsInputBlocked());
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Down(900, 500)));
  EXPECT_EQ(panel->GetEventsToSession(), 3);
  // Without a "State" the event must leave the setting alone. Reading the missing value as 0 would
  // block input again.
  base::Variant noState = Event("FreeMove");
  panel->OnEvent(noState);
  EXPECT_FALSE(panel->IsInputBlocked());
}

TEST_F(CutsceneEditorTest, BadTransportEventsChangeNothing) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  const float time = panel->GetScriptTime();
  // Each event lacks something it needs: a file, a function or a frame number, a script to pause,
  // or a scene label. "nan" parses as a number yet names no frame. They count as handled and leave
  // the transport stopped.
  std::vector<base::Variant> events;
  events.push_back(Event("ScriptPlay", {{"ScriptFile", "x"}}));
  events.push_back(Event("ScriptPlay", {{"ScriptFunction", "harbour"}}));
  events.push_back(Event("ScriptStop", {{"ScriptFunction", "harbour"}}));
  events.push_back(Event("ScriptForward", {{"ScriptFile", "x"}}));
  events.push_back(Event("InitScript", {{"ScriptFunction", "harbour"}}));
  events.push_back(Event("ScriptSkip", {{"ScriptFile", "x"}, {"ScriptFunction", "harbour"}}));
  events.push_back(Event("ScriptSkip", {{"ScriptFile", "x"}, {"ScriptFunction", "harbour"}, {"Frame", "nan"}}));
  events.push_back(Event("ScriptPause"));
  events.push_back(Event("SelectScene"));
  for (base::Variant& e : events) {
    EXPECT_TRUE(panel->OnEvent(e)) << e.GetName();
    EXPECT_EQ(panel->GetTransportState(), cl_CutsceneEditorPanel::STOPPED) << e.GetName();
  }
  EXPECT_EQ(panel->GetScriptTime(), time);
  EXPECT_EQ(panel->GetStage()->scene, editor->GetScene());
}

TEST_F(CutsceneEditorTest, SelectSceneSwitchesThePreviewAndKeepsThePanelOpen) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  base::Variant select = Event("SelectScene", {{"SceneLabel", "t"}});
  panel->OnEvent(select);
  ASSERT_NE(editor->GetScene(), nullptr);
  EXPECT_EQ(editor->GetScene()->label, "t");
  EXPECT_EQ(panel->GetStage()->scene, editor->GetScene());
  // Opening another scene normally closes the editor's main panels, as the next test shows. A
  // switch asked for by the panel must spare it, and the frame below would carry out a close that
  // had been queued after all.
  EXPECT_FALSE(PendingClose(panel));
  Frame(0.01f);
  EXPECT_EQ(root->FindChildByLabel("Cutscene Editor"), panel);

  // An unknown scene: traced, the preview empty, the panel still there.
  base::Variant unknown = Event("SelectScene", {{"SceneLabel", "nowhere"}});
  panel->OnEvent(unknown);
  EXPECT_EQ(editor->GetScene(), nullptr);
  EXPECT_EQ(panel->GetStage()->scene, nullptr);
  EXPECT_NE(Traces().find("cannot open scene nowhere"), std::string::npos);
  Frame(0.01f);
  EXPECT_EQ(root->FindChildByLabel("Cutscene Editor"), panel);
}

TEST_F(CutsceneEditorTest, ASceneTheEditorDropsIsLetGoBeforeThePreviewDrawsIt) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  // Another window opens a scene: the editor deletes the old one at once and closes
  // its main panels at the next update.
  ASSERT_TRUE(editor->OpenScene("t"));
  // Reposition comes before Update on purpose: the stage may still point at the deleted scene at
  // this moment, so the panel has to compare it with the editor's scene before it draws.
  panel->Reposition(0.0f, 0.0f);
  panel->Update(0.01f);
  EXPECT_EQ(panel->GetStage()->scene, nullptr);
  EXPECT_TRUE(PendingClose(panel));
  Frame(0.01f);
  EXPECT_EQ(root->FindChildByLabel("Cutscene Editor"), nullptr);
  // The editor's scene survived the panel's stage.
  EXPECT_EQ(editor->GetScene()->label, "t");
}

TEST_F(CutsceneEditorTest, StartSceneEditorHidesThePanelAndSwapsTheSceneWindows) {
  ASSERT_TRUE(Open());
  editor->OpenMainPanel("Scene Manager");
  cl_CutsceneEditorPanel* panel = OpenPanel();
  base::Variant start = Event("StartSceneEditor");
  panel->OnEvent(start);
  EXPECT_TRUE(panel->HasFlag(base::cl_Window::HIDDEN));
  EXPECT_TRUE(editor->sceneRunning);
  // The scene manager window is replaced by the scene editor, while this panel is merely hidden.
  // That is why opening it again gives the same panel with its state.
  EXPECT_TRUE(PendingClose(root->FindChildByLabel("Scene Manager")));
  ASSERT_NE(root->FindChildByLabel("Scene Editor"), nullptr);
  // Hidden, it takes no input.
  EXPECT_FALSE(panel->HandleEvent(toolkittest::Key(30, 'a')));
  EXPECT_EQ(OpenPanel(), panel);
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));
}

TEST_F(CutsceneEditorTest, EscapeAndLeavingTheEditorLeaveTheSceneAndNoStage) {
  ASSERT_TRUE(Open());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  cl_Session* session = panel->GetSession();
  EXPECT_TRUE(panel->HandleEvent(toolkittest::Key(1, 0, false)));
  // The key queues the close, and the panel goes during the frame. Its session must stop being
  // current then, while the scene belongs to the editor, stays and runs again.
  EXPECT_TRUE(PendingClose(panel));
  Frame(0.01f);
  EXPECT_EQ(root->FindChildByLabel("Cutscene Editor"), nullptr);
  EXPECT_EQ(cl_Session::GetCurrent(), nullptr);  // its own session went with it
  (void)session;
  ASSERT_NE(editor->GetScene(), nullptr);
  EXPECT_TRUE(editor->sceneRunning);

  // Open again, then the editor goes with the panel open.
  ASSERT_NE(OpenPanel(), nullptr);
  // Shutdown has to remove the panel at once, as no further frame is run here, and must do so
  // without taking the editor's scene along.
  editor->Shutdown();
  EXPECT_EQ(root->FindChildByLabel("Cutscene Editor"), nullptr);
  ASSERT_NE(editor->GetScene(), nullptr);
  EXPECT_EQ(editor->GetScene()->label, "s");
}

TEST_F(CutsceneEditorTest, AGameBelowKeepsItsStage) {
  ASSERT_TRUE(Open());
  ahead::tRefPtr<cl_Session> game(new cl_Session());
  auto* gameStage = new cl_Stage();
  game->SetStage(gameStage);
  // The game's session is current before the panel opens, so the panel has to put its own on top
  // and bring this one back on closing. The stage pointer must be the same before, during and
  // after.
  cl_Session::SetCurrent(game.Get());
  cl_CutsceneEditorPanel* panel = OpenPanel();
  ASSERT_NE(panel->GetSession(), nullptr);
  EXPECT_NE(panel->GetSession(), game.Get());
  EXPECT_EQ(game->stage, gameStage);
  panel->Close();
  Frame(0.0f);
  EXPECT_EQ(cl_Session::GetCurrent(), game.Get());
  EXPECT_EQ(game->stage, gameStage);
  EXPECT_EQ(GetCurrentStage(), gameStage);
  // The session is released at the end of this test, so it is withdrawn as the current one while
  // the reference still holds it.
  cl_Session::SetCurrent(nullptr);
}

}  // namespace

namespace {

// Binary mode keeps line endings as they are, so the comparison is byte for byte. A file that
// cannot be opened gives an empty string, and the first search in it then fails the test.
std::string ReadSource(const char* path) {
  std::ifstream in(std::string(QUARVEL_SOURCE_DIR) + "/" + path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The guide's "Staging cutscenes" shows the shipped set-up as the file holds it.
TEST(CutsceneGuide, TheShippedHarbourSetUpIsTheFilesBlock) {
  const std::string guide = ReadSource("docs/making-a-game.md");
  const size_t section = guide.find("\n### Staging cutscenes\n");
  ASSERT_NE(section, std::string::npos);
  const size_t open = guide.find("```c\n", section);
  ASSERT_NE(open, std::string::npos);
  // The opening fence with its language letter and newline is 5 characters long, so the search for
  // the closing fence starts behind it and cannot find the opening one again.
  const size_t close = guide.find("```", open + 5);
  ASSERT_NE(close, std::string::npos);
  const std::string shown = guide.substr(open + 5, close - open - 5);

  const std::string file = ReadSource("data/scripts/System/editor_cutscenes.cis");
  const size_t start = file.find("function harbour_InitCharacter()");
  ASSERT_NE(start, std::string::npos);
  // The block ends at the newline in front of the next function, so the set-up must not be the
  // last function of its file. The loop below leaves a single newline at the end, matching the
  // line break before the closing fence.
  const size_t end = file.find("\nfunction ", start);
  ASSERT_NE(end, std::string::npos);
  std::string block = file.substr(start, end - start);
  while (block.size() > 1 && block[block.size() - 2] == '\n') block.pop_back();  // the blank line after it
  EXPECT_EQ(shown, block);
}

}  // namespace

}  // namespace cutscene_editor_test
