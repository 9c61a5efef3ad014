// The editor's menu, scene editor, scene manager and dialogs, and what every saving
// action does when writing fails.

#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>

#include "backend/sys/files.h"
#include "editor/character_viewer.h"
#include "editor/editor_dialogs.h"
#include "editor/editor_menu.h"
#include "editor/scene_manager_panel.h"
#include "editor/tests/editor_fixture.h"
#include "game/scene_records.h"
#include "graphics/particle_system.h"

namespace editortest {

namespace editor_panels_test {
namespace {

using base::InputEvent;

// Looks at the root's direct children only. A window that is closing may still be among them until
// the next Frame, which is why the tests run one before counting.
int CountTop(cl_SystemGUI& root, const char* label) {
  int n = 0;
  for (base::cl_Window* w : root.Children()) n += w->m_label == label;
  return n;
}

// Builds the event a dialog sends to add an element: the category as an attribute and the new
// element as the only child. The node is XML source, so special characters in a label must be
// escaped by the caller.
base::Variant AddEvent(const char* category, const std::string& node) {
  base::Variant e;
  e.SetElement("AddElement");
  e.Attribute("category")->SetString(category);
  base::Variant n;
  EXPECT_TRUE(base::Variant::LoadXmlText(n, node.c_str()));
  e.Append(n);
  return e;
}

// ---- menu ----

TEST_F(EditorTest, ARightPressOpensOneMenuAtThePointerAndAPressOutsideClosesIt) {
  // The last argument is the button; 1 is the right one.
  editor->HandleEvent(toolkittest::Mouse(InputEvent::BUTTON_DOWN, 300, 200, 1));
  ASSERT_EQ(CountTop(*root, "TestMenu"), 1);
  base::cl_Window* first = root->FindChildByLabel("TestMenu");
  EXPECT_EQ(first->m_x, 300.0f);
  EXPECT_EQ(first->m_y, 200.0f);
  Frame();
  // This press lies outside the open menu and is also a right press, so it has to close the old
  // menu and open a new one. One menu at x = 1000 shows that both happened.
  editor->HandleEvent(toolkittest::Mouse(InputEvent::BUTTON_DOWN, 1000, 650, 1));
  Frame();
  ASSERT_EQ(CountTop(*root, "TestMenu"), 1);
  EXPECT_EQ(root->FindChildByLabel("TestMenu")->m_x, 1000.0f);
  // The shipped layout holds every entry.
  std::set<std::string> labels;
  // The entries are not direct children of the menu window but sit in its first child.
  for (base::cl_Window* w : root->FindChildByLabel("TestMenu")->Children()[0]->Children())
    labels.insert(w->m_label.CStr());
  for (const char* entry : {"Manager", "Editor", "CutsceneEditor", "ExportAllCharacters", "ExportAllScenes",
                            "CharacterViewer", "ParticleTest", "Exit"})
    EXPECT_TRUE(labels.count(entry)) << entry;
}

TEST_F(EditorTest, MenuEntriesShowOneMainPanelAndToolsNotInThisBuildChangeNothing) {
  // Not added to the root: it only receives the button events, and the editor does the rest.
  cl_EditorMenu menu;
  ASSERT_TRUE(Open());
  Button(&menu, "Editor");
  base::cl_Window* panel = root->FindChildByLabel("Scene Editor");
  ASSERT_NE(panel, nullptr);
  Frame();
  Button(&menu, "Editor");  // again while it is open: it stays, shown, the same one
  Frame();
  Frame();
  // The same pointer, not merely the same label, shows that the open panel was kept. The two
  // frames before it give a pending close or a second panel time to show up.
  EXPECT_EQ(root->FindChildByLabel("Scene Editor"), panel);
  EXPECT_EQ(CountTop(*root, "Scene Editor"), 1);
  Button(&menu, "Manager");
  Frame();
  EXPECT_EQ(CountTop(*root, "Scene Editor"), 0);
  EXPECT_EQ(CountTop(*root, "Scene Manager"), 1);
  Traces().clear();
  // A tool that is not in the build changes nothing.
  editor::SetToolFactory("CharacterViewer", nullptr);
  // Without a factory the button only leaves a trace; the scene and the Scene Manager must both
  // survive.
  Button(&menu, "CharacterViewer");
  // The factories are not part of the fixture and TearDown does not restore them, so the entry is
  // put back here for the tests that follow.
  editor::SetToolFactory("CharacterViewer", [] { return static_cast<editor::cl_EditorPanel*>(new cl_CharacterViewer()); });
  EXPECT_NE(Traces().find("CharacterViewer is not in this build"), std::string::npos);
  EXPECT_NE(editor->GetScene(), nullptr);
  EXPECT_EQ(CountTop(*root, "Scene Manager"), 1);
  // The viewer is: it takes the place of the scene and its panels.
  Button(&menu, "CharacterViewer");
  Frame();
  EXPECT_EQ(CountTop(*root, "CharacterViewer"), 1);
  EXPECT_EQ(editor->GetScene(), nullptr);
  EXPECT_EQ(CountTop(*root, "Scene Manager"), 0);
  // Opened again because the viewer has just dropped the scene.
  ASSERT_TRUE(Open());
  Button(&menu, "Manager");
  Button(&menu, "CutsceneEditor");
  Frame();
  EXPECT_EQ(CountTop(*root, "Scene Manager"), 0);  // the other main panels still close
}

TEST_F(EditorTest, LeavingDeletesTheEditorsWindowsAndKeepsOthers) {
  // The editor from SetUp is released first, so that the next one starts on a root that already
  // holds a window it did not make.
  editor = nullptr;
  auto* other = new base::cl_Panel();
  other->m_label = "Other";
  root->AddChild(other);
  editor = new cl_Editor();
  ASSERT_TRUE(Open());
  editor->OpenMainPanel("Scene Editor");
  editor->HandleEvent(toolkittest::Mouse(InputEvent::BUTTON_DOWN, 10, 10, 1));
  editor->Shutdown();
  // No Frame comes between Shutdown and this count, so the editor's windows must be gone by the
  // time Shutdown returns.
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(root->FindChildByLabel("Other"), other);
  // Opening another scene closes every window on the old one.
  editor->OpenMainPanel("Scene Editor");
  // Opening the same scene again counts too: it is loaded anew, and a panel made for the old one
  // must not stay.
  ASSERT_TRUE(Open());
  Frame();
  EXPECT_EQ(CountTop(*root, "Scene Editor"), 0);
}

// ---- scene editor ----

TEST_F(EditorTest, AddingElementsAppliesEachCategorysRules) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  cl_Scene* scene = editor->GetScene();
  // The first background fixes the scene size, a second does not.
  editor->SetSelection("BackgroundElements", "back");
  // Empties the category, so that the background added next is the first one.
  Button(panel, "Remove");
  base::Variant e = AddEvent("BackgroundElements", "<Layer label=\"bg0\" file=\"x.tga\" w=\"2000\" h=\"800\"/>");
  panel->OnEvent(e);
  EXPECT_EQ(scene->width, 2000.0f);
  EXPECT_EQ(Attr("BackgroundElements", "bg0", "w"), 2000.0f);
  e = AddEvent("BackgroundElements", "<Layer label=\"bg1\" file=\"x.tga\" w=\"3000\" h=\"900\"/>");
  panel->OnEvent(e);
  // Still 2000: the 3000 wide background came second.
  EXPECT_EQ(scene->width, 2000.0f);
  float w = 0;
  // The file is read back as well, since the new scene size must be saved and not only held in
  // memory.
  ReadTree("Scenes/s/ProjectFile.xml").GetAttributeFloat("w", w);
  EXPECT_EQ(w, 2000.0f);

  e = AddEvent("HeavenElements", "<ScrollingLayer label=\"sky\" file=\"x.tga\" use_background_pixels=\"1\"/>");
  panel->OnEvent(e);
  EXPECT_EQ(Attr("HeavenElements", "sky", "scroll"), 1.0f);
  // The event asked for 1, but a scrolling layer has this forced to 0; scroll and scroll_step were
  // not given and get defaults.
  EXPECT_EQ(Attr("HeavenElements", "sky", "use_background_pixels"), 0.0f);
  EXPECT_NEAR(Attr("HeavenElements", "sky", "scroll_step"), 0.1f, 1e-6);

  e = AddEvent("TextureStrip", "<TextureStripLayer label=\"waves\" file=\"w.tst\" y=\"100\" ys=\"50\"/>");
  panel->OnEvent(e);
  // The event's category is TextureStrip, yet the element is stored under StageElements.
  ASSERT_NE(Desc("StageElements", "waves"), nullptr);
  for (auto [name, value] : {std::pair{"playmode", 1.0f}, {"frame_step", 0.1f}, {"min_time", 0.0f},
                             {"max_time", 0.0f}, {"use_blur", 1.0f}, {"zref", 145.0f}})
    EXPECT_NEAR(Attr("StageElements", "waves", name), value, 1e-6) << name;

  e = AddEvent("NavMeshes", "<Node label=\"default\" file=\"nav.scene\"/>");
  panel->OnEvent(e);
  ASSERT_NE(Desc("NavMeshes", "default"), nullptr);
  // The element arrives as a Node and is renamed to the name used by its category.
  EXPECT_STREQ(Desc("NavMeshes", "default")->GetName(), "NavMesh");

  // Refused: a duplicate label, no label, no category; the file stays as it was.
  const std::string before = Project();
  // The label "a" is already taken in StageElements by the fixture's project.
  for (const auto& [category, node] : {std::pair{"StageElements", "<Layer label=\"a\" file=\"q.tga\"/>"},
                                       {"StageElements", "<Layer file=\"q.tga\"/>"},
                                       {"Nowhere", "<Layer label=\"n\" file=\"q.tga\"/>"}}) {
    e = AddEvent(category, node);
    panel->OnEvent(e);
  }
  EXPECT_EQ(Project(), before);
  // XML specials in a label are written and read back as they were.
  e = AddEvent("ForegroundElements", "<Layer label=\"a&amp;&lt;b&gt;&quot;\" file=\"q.tga\"/>");
  panel->OnEvent(e);
  // Parsing the saved file again covers both directions: the writer has to escape the label and
  // the reader has to turn it back into a&<b>".
  base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
  EXPECT_NE(file.FindChild("ForegroundElements")->FindChildWhere("label", "a&<b>\""), nullptr);
}

TEST_F(EditorTest, LabelProposalsTakeTheFirstFreeNameAndGoOnPast127) {
  // Builds a category with the given labels, followed by bg0 to bg<upTo> inclusive. The default of
  // -1 adds none of the numbered ones.
  auto category = [](std::initializer_list<std::string> labels, int upTo = -1) {
    base::Variant c;
    c.SetElement("BackgroundElements");
    for (const std::string& l : labels) c.AppendElement("Layer").Attribute("label")->SetString(l.c_str());
    for (int i = 0; i <= upTo; ++i)
      c.AppendElement("Layer").Attribute("label")->SetString(("bg" + std::to_string(i)).c_str());
    return c;
  };
  base::Variant empty = category({});
  base::Variant four = category({"default", "bg0", "bg1", "bg2", "bg3"});
  base::Variant gap = category({"default", "bg1"});
  base::Variant full = category({"default"}, 127);
  // An empty or absent category gives "default". Once that is taken, the lowest free number after
  // the prefix wins: default and bg1 leave bg0 free, and default with bg0 to bg127 leads to bg128.
  EXPECT_EQ(cl_SceneEditorPanel::ProposeLabel(&empty, "bg"), "default");
  EXPECT_EQ(cl_SceneEditorPanel::ProposeLabel(nullptr, "elem"), "default");
  EXPECT_EQ(cl_SceneEditorPanel::ProposeLabel(&four, "bg"), "bg4");
  EXPECT_EQ(cl_SceneEditorPanel::ProposeLabel(&gap, "bg"), "bg0");
  EXPECT_EQ(cl_SceneEditorPanel::ProposeLabel(&full, "bg"), "bg128");
}

TEST_F(EditorTest, LockHideReorderAndRemoveKeepTheTreesOpenCategoriesAndSelection) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  base::cl_Window* list = panel->FindByName("ResourceList");
  // Open "StageElements" as the tree's toggle would.
  list->m_value.FindChildWhere("label", "StageElements")->Attribute("_open")->SetInt(1);
  editor->SetSelection("StageElements", "c");
  // The stage order is a, c, b, so one step up makes "c" the first child.
  Button(panel, "Up");
  base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
  base::Variant* stage = file.FindChild("StageElements");
  base::String first;
  stage->ChildAt(0)->GetAttributeString("label", first);
  EXPECT_EQ(first, "c");
  // Fetched again after the button, because the panel may have refilled its list. The open mark
  // and the selection have to be carried over into the new nodes.
  base::Variant* node = list->m_value.FindChildWhere("label", "StageElements");
  int open = 0, selected = 0;
  node->GetAttributeInt("_open", open);
  node->FindChildWhere("label", "c")->GetAttributeInt("selected", selected);
  EXPECT_EQ(open, 1);
  EXPECT_EQ(selected, 1);
  // A category that was not opened gets no "_open" attribute at all, rather than one set to 0.
  EXPECT_EQ(list->m_value.FindChildWhere("label", "HotSpots")->FindAttribute("_open"), nullptr);

  // Hide flips and writes nothing by itself; Lock writes, once.
  const std::string before = Project();
  Button(panel, "Hide");
  EXPECT_TRUE(editor->IsElementInvisible("StageElements", "c"));
  Button(panel, "Hide");
  EXPECT_FALSE(editor->IsElementInvisible("StageElements", "c"));
  Button(panel, "Hide");
  // Three presses leave "c" hidden in memory while the file has not changed by a single byte.
  EXPECT_EQ(Project(), before);
  Button(panel, "Lock");
  EXPECT_TRUE(editor->IsElementLocked("StageElements", "c"));
  const std::string locked = Project();
  EXPECT_NE(locked.find("invisible"), std::string::npos);  // saved with the lock
  Button(panel, "Lock");
  Button(panel, "Remove");  // locked: refused
  EXPECT_EQ(Project(), locked);
  editor->SetSelection("StageElements", "a");
  Button(panel, "Remove");
  // "a" is not locked, so it goes from the description in memory and from the file.
  EXPECT_EQ(Desc("StageElements", "a"), nullptr);
  EXPECT_EQ(Project().find("label=\"a\""), std::string::npos);

  // Without a scene every action does nothing.
  editor->DeleteScene();
  // The panel is still there, so each button must cope with a null scene, and the event still
  // counts as handled.
  for (const char* b : {"Add", "Remove", "Edit", "Up", "Down", "Lock", "Hide", "Reload", "Compile"})
    EXPECT_TRUE(Button(panel, b)) << b;
  base::Variant e = AddEvent("StageElements", "<Layer label=\"z\" file=\"q.tga\"/>");
  panel->OnEvent(e);
  EXPECT_EQ(panel->GetInfoText(), "");
}

TEST_F(EditorTest, TheInformationTextReadsACopyWithMissingNumbersAsZero) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  editor->SetSelection("StageElements", "a");
  // The layer has no use_background_pixels attribute, which is why the text shows 0 for it. The
  // background below has no YSort line at all.
  EXPECT_EQ(panel->GetInfoText(),
            "ElementLabel: a\nFile: a.tga\nx:100 y:100 w:100 h:100\nUseBackgroundPixel:0\nYSort:200");
  editor->SetSelection("BackgroundElements", "back");
  EXPECT_EQ(panel->GetInfoText(), "ElementLabel: back\nFile: none.tga\nx:0 y:0 w:1920 h:720\nUseBackgroundPixel:0");
}

// Counts the opens of watched files (each parse opens its file once).
class OpenCounter {
 public:
  // Nonblocking, because Take reads until nothing is left, and a blocking read would hang there.
  OpenCounter() : m_fd(inotify_init1(IN_NONBLOCK)) {}
  ~OpenCounter() { close(m_fd); }
  void Watch(const std::filesystem::path& file) {
    // Maps the watch descriptor back to a name, since events carry only the descriptor. The watch
    // follows the file itself and not its path, so a file replaced by a rename would no longer be
    // counted.
    m_names[inotify_add_watch(m_fd, file.c_str(), IN_OPEN)] = file.filename();
  }
  // Opens per file name since the last call.
  std::map<std::string, int> Take() {
    std::map<std::string, int> seen;
    // Aligned for inotify_event because the bytes are read through a pointer to that type.
    alignas(inotify_event) char buffer[4096];
    // One read may return several events. The loop ends when read gives 0 or an error, which is
    // what an empty queue gives here.
    for (ssize_t n; (n = read(m_fd, buffer, sizeof buffer)) > 0;)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        ++seen[m_names[event->wd]];
        // Records vary in size: the header is followed by len bytes of name.
        at += sizeof(inotify_event) + event->len;
      }
    return seen;
  }

 private:
  int m_fd;
  std::map<int, std::string> m_names;
};

TEST_F(EditorTest, ChangedParticleFilesAreParsedOnceAFrameHoweverManyParticlesUseThem) {
  // The number of emitters marks the version of the file: one at the start, two after the change.
  auto particleFile = [](int emitters) {
    std::string text = "<ParticleSystem>";
    for (int i = 0; i < emitters; ++i)
      text += "<Emitter><Parameters><Runtime Value=\"-1\"/><MaxLivingParticles Value=\"4\"/></Parameters></Emitter>";
    return text + "</ParticleSystem>";
  };
  Write("particles/a.xml", particleFile(1));
  Write("particles/b.xml", particleFile(1));
  std::string project = kProject;
  // 12 is the length of "<Particles/>". Two particles share a.xml and one uses b.xml, so counting
  // by file and counting by particle give different results.
  project.replace(project.find("<Particles/>"), 12,
                  "<Particles><Particle label=\"p1\" identifier=\"particles/a.xml\" filename=\"particles/a.xml\"/>"
                  "<Particle label=\"p2\" identifier=\"particles/a.xml\" filename=\"particles/a.xml\"/>"
                  "<Particle label=\"p3\" identifier=\"particles/b.xml\" filename=\"particles/b.xml\"/></Particles>");
  Write("Scenes/s/ProjectFile.xml", project);
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  cl_Scene* scene = editor->GetScene();
  ASSERT_EQ(scene->particles.size(), 3u);
  for (auto& p : scene->particles) ASSERT_NE(p->system, nullptr) << p->label.CStr();
  Frame();
  // Nothing has changed since the load, so this frame must not reload anything.
  EXPECT_EQ(panel->GetLastReloadCount(), 0);
  ASSERT_EQ(scene->particles.size(), 3u) << "they run on";

  OpenCounter opens;
  // Watched only after the scene was loaded, so the opens of the load itself are not counted.
  opens.Watch(dir.path() / "particles/a.xml");
  opens.Watch(dir.path() / "particles/b.xml");
  // Both files change before one frame; each gains an emitter.
  for (const char* name : {"particles/a.xml", "particles/b.xml"}) {
    Write(name, particleFile(2));
    const auto path = dir.path() / name;
    // Moves the time stamp clearly ahead, as a rewrite this soon after the load could otherwise
    // end up with the same time.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  }
  // Throws away the opens caused by writing the files just above.
  opens.Take();
  Frame();
  // Two files, not three particles.
  EXPECT_EQ(panel->GetLastReloadCount(), 2);
  EXPECT_EQ(opens.Take(), (std::map<std::string, int>{{"a.xml", 1}, {"b.xml", 1}}));
  // All three systems must have the second emitter, including both that share the one parse of
  // a.xml.
  for (auto& p : scene->particles) {
    ASSERT_NE(p->system, nullptr) << p->label.CStr();
    EXPECT_EQ(p->system->Emitters().size(), 2u) << p->label.CStr();
    EXPECT_FALSE(p->system->IsOutdated()) << p->label.CStr();
  }
  // The new time stamps must have been remembered, or this frame would load both files again.
  Frame();
  EXPECT_EQ(panel->GetLastReloadCount(), 0);
  EXPECT_TRUE(opens.Take().empty());

  // A file that no longer parses keeps its systems and is tried once, not every frame.
  Write("particles/b.xml", "<ParticleSystem");
  const auto b = dir.path() / "particles/b.xml";
  // The write sets the time back to the present, while the last one seen was five seconds ahead of
  // its own write. Ten seconds puts it past that.
  std::filesystem::last_write_time(b, std::filesystem::last_write_time(b) + std::chrono::seconds(10));
  Frame();
  // The second frame is the one that would try the broken file again.
  Frame();
  // The last particle is p3, the one using b.xml; it keeps the two emitters of the last good load.
  EXPECT_EQ(scene->particles.back()->system->Emitters().size(), 2u);
  const std::string& traces = Traces();
  const std::string said = "particles/b.xml does not load";
  const size_t first = traces.find(said);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(traces.find(said, first + 1), std::string::npos) << "tried once";
}

// ---- scene manager ----

TEST_F(EditorTest, TheManagerOffersUnregisteredFoldersAndKeepsTheListSorted) {
  std::filesystem::create_directories(dir.path() / "Scenes/A");
  std::filesystem::create_directories(dir.path() / "Scenes/B");
  // Registered in memory only. Of the folders A, B and s this leaves just B to offer, so the check
  // goes by the editor's list and not by the file on disk.
  editor->GetSceneList()->AppendElement("Scene").Attribute("label")->SetString("A");
  base::Variant offered;
  cl_SceneManagerPanel::ListUnregisteredScenes(offered);
  ASSERT_EQ(offered.Count(), 1);
  base::String label;
  offered.ChildAt(0)->GetAttributeString("label", label);
  EXPECT_EQ(label, "B");

  auto* panel = dynamic_cast<cl_SceneManagerPanel*>(editor->OpenMainPanel("Scene Manager"));
  ASSERT_NE(panel, nullptr);
  base::Variant answer;
  answer.SetElement("NewScene");
  answer.Attribute("name")->SetString("");
  panel->OnEvent(answer);  // nothing chosen: nothing registered
  // Still s and A.
  EXPECT_EQ(editor->GetSceneList()->Count(), 2);
  answer.Attribute("name")->SetString("B");
  panel->OnEvent(answer);
  base::Variant saved = ReadTree("Scenes/scenes.xml");
  ASSERT_EQ(saved.Count(), 3);
  std::string order;
  for (int i = 0; i < 3; ++i) {
    saved.ChildAt(i)->GetAttributeString("label", label);
    order += label.CStr();
  }
  // The list was s, A and then B, so this order can only come from sorting before the save.
  EXPECT_EQ(order, "ABs");

  // Remove unregisters only.
  Frame();
  // The list windows exist only after the Frame above; before it there would be no entry to
  // select.
  panel->FindByName("SceneList")->SelectByLabel("B", true);
  Button(panel, "Remove");
  EXPECT_EQ(ReadTree("Scenes/scenes.xml").Count(), 2);
  // The folder and its contents stay on disk, so the scene can be registered again.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Scenes/B"));
}

TEST_F(EditorTest, TheManagerCompilesWithoutKeepingASceneAndEditsWithTheLazySetting) {
  auto* panel = dynamic_cast<cl_SceneManagerPanel*>(editor->OpenMainPanel("Scene Manager"));
  ASSERT_NE(panel, nullptr);
  Frame();
  Button(panel, "Compile");  // nothing selected: nothing happens
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Data/s.dat"));
  panel->FindByName("SceneList")->SelectByLabel("s", true);
  Button(panel, "Compile");
  // Compiling needs the scene loaded, but the next check shows that none stays open in the editor
  // afterwards.
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Data/s.dat"));
  EXPECT_EQ(editor->GetScene(), nullptr);

  // Set to the opposite of the checkbox, so that the change to false can only come from the Edit
  // button reading it.
  g_Editor_LazyCompile = true;
  panel->FindByName("LazyCompile")->m_value.SetInt(0);
  Button(panel, "Edit");
  EXPECT_FALSE(g_Editor_LazyCompile);
  EXPECT_NE(editor->GetScene(), nullptr);
  Frame();
  // Editing swaps the panels: the manager closes and the scene editor takes its place.
  EXPECT_EQ(CountTop(*root, "Scene Manager"), 0);
  EXPECT_EQ(CountTop(*root, "Scene Editor"), 1);
}

// ---- dialogs ----

TEST_F(EditorTest, TheEnterLabelDialogAnswersOnceAndRefusesBadText) {
  toolkittest::RecordingPanel requester;
  base::Variant prepared;
  // The requester prepares the answer and the dialog only adds the label to it. The "type"
  // attribute therefore comes back untouched and can tell the requester what the label is for.
  prepared.SetElement("LabelEntered");
  prepared.Attribute("type")->SetString("x");
  cl_EnterLabelDialog* dialog = cl_EnterLabelDialog::Create(&requester, prepared, "default");
  root->AddModal(dialog);
  base::cl_Window* field = dialog->FindByName("Label");
  ASSERT_NE(field, nullptr);
  // Empty text, a tab and a line break are refused without an answer. The dialog stays open, as
  // the same one accepts "tree" afterwards.
  for (const char* bad : {"", "a\tb", "a\nb"}) {
    field->m_value.SetString(bad);
    Button(dialog, "Ok");
    EXPECT_EQ(requester.Take(), "") << bad;
  }
  field->m_value.SetString("tree");
  Button(dialog, "Ok");
  EXPECT_EQ(requester.Take(), "LabelEntered type=x label=tree");
  Frame();
  EXPECT_EQ(CountTop(*root, "EnterLabel"), 0);

  dialog = cl_EnterLabelDialog::Create(&requester, prepared, "default");
  root->AddModal(dialog);
  Button(dialog, "Cancel");
  // Cancelling is answered too, by an event of its own instead of the prepared one.
  EXPECT_EQ(requester.Take(), "Cancel");
  Frame();

  // A requester that is gone gets nothing and nothing breaks.
  auto* gone = new toolkittest::RecordingPanel();
  dialog = cl_EnterLabelDialog::Create(gone, prepared, "default");
  root->AddModal(dialog);
  // Deleted while the dialog still waits for an answer, so the dialog must notice that its
  // requester is gone before it sends anything.
  delete gone;
  dialog->FindByName("Label")->m_value.SetString("tree");
  Button(dialog, "Ok");
  Frame();
  EXPECT_EQ(CountTop(*root, "EnterLabel"), 0);
}

TEST_F(EditorTest, TheSelectItemDialogAnswersAddElementWithTheChosenFile) {
  toolkittest::RecordingPanel requester;
  base::Variant answer;
  // The record keeps only the event's name and attributes, so the event is copied here to look at
  // its child later.
  requester.onEvent = [&](base::Variant& e) { answer = e; };
  cl_SelectItemDialog* dialog = cl_SelectItemDialog::Create(&requester, "NavMeshes", "default");
  root->AddModal(dialog);
  base::Variant list;
  list.SetElement("List");
  base::AppendStringEntry(list, "nav.scene");
  base::cl_Window* items = dialog->FindByName("Items");
  ASSERT_NE(items, nullptr);
  // The scratch folder has no walk mesh to list, so the entries are put into the control by hand.
  // It then needs SELECTABLE and REBUILD set as well, and a Frame to create the windows.
  items->m_value = list;
  items->SetFlag(base::cl_Window::SELECTABLE | base::cl_Window::REBUILD, true);
  Frame();
  Button(dialog, "Ok");  // nothing chosen: stays open, sends nothing
  EXPECT_EQ(requester.Take(), "");
  items->SelectByLabel("nav.scene", true);
  base::Variant changed;
  changed.SetElement("SelectionChanged");
  // Tells the dialog about the selection directly, in place of the event a click would lead to.
  dialog->OnEvent(changed);
  Button(dialog, "Ok");
  EXPECT_EQ(requester.Take(), "AddElement category=NavMeshes");
  ASSERT_EQ(answer.Count(), 1);
  const base::Variant* node = answer.ChildAt(0);
  EXPECT_STREQ(node->GetName(), "Node");
  // Exactly these two attributes in this order, as the node is what the scene editor adds to the
  // project.
  ASSERT_EQ(node->AttributeCount(), 2);
  EXPECT_STREQ(node->AttributeName(0), "label");
  EXPECT_STREQ(node->AttributeName(1), "file");
  EXPECT_STREQ(node->AttributeAt(1)->AsCString(), "nav.scene");

  dialog = cl_SelectItemDialog::Create(&requester, "NavMeshes", "default");
  root->AddModal(dialog);
  // Unlike the label dialog, this one sends nothing when cancelled.
  Button(dialog, "Cancel");
  EXPECT_EQ(requester.Take(), "");
  Frame();
}

// ---- failed writes ----

class FailedSaveTest : public EditorTest {
 protected:
  void TearDown() override {
    // An assertion may leave a test while a fault is still set, and the fault would then hit the
    // saves of the next test.
    sys::ClearAtomicFaults();
    EditorTest::TearDown();
  }
};

// Runs each action once for each failing step of a save. Every round checks that the file is
// unchanged, that the error names it, and that the next successful save also contains the change
// that could not be written.
TEST_F(FailedSaveTest, EverySavingActionKeepsTheOldFileShowsTheFailureAndWritesOnceWritingWorks) {
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  struct Action {
    const char* name;
    std::function<void()> run;
  };
  const Action actions[] = {
      {"nudge", [&] { editor->SetSelection("StageElements", "a"), editor->NudgeSelected(205, 0); }},
      {"drag end",
       [&] {
         editor->SetSelection("StageElements", "a");
         // The point lies in both "a" (100 to 200) and "b" (120 to 220), but "b" is locked.
         PickS(150, 150, InputEvent::CONTROL);
         DragS(170, 170);
         editor->EndDrag();
       }},
      {"add",
       [&] {
         // Static, so that each round adds a new label: f0, f1, then f2. A repeated one would be
         // refused as a duplicate and nothing would be saved.
         static int n = 0;
         base::Variant e = AddEvent("ForegroundElements",
                                    "<Layer label=\"f" + std::to_string(n++) + "\" file=\"q.tga\"/>");
         panel->OnEvent(e);
       }},
      {"up", [&] { editor->SetSelection("StageElements", "c"), Button(panel, "Up"); }},
      {"down",
       [&] {
         base::String first;  // the first moves down, whatever the actions before did
         editor->GetScene()->description.FindChild("StageElements")->ChildAt(0)->GetAttributeString("label", first);
         editor->SetSelection("StageElements", first.CStr());
         Button(panel, "Down");
       }},
      {"y-sort",
       [&] {
         editor->SetSelection("StageElements", "a");
         const cl_Layer* a = editor->GetScene()->FindElementInCategory("StageElements", "a");
         // The sort line is taken at the layer's middle, x = 150, and at its current ysort,
         // because earlier rounds have already moved it.
         const base::Vector2 line = ToScreen(150, float(a->ysort));
         editor->PickAt(line.x, line.y, 0);
         editor->Drag(line.x, line.y + 10);
         editor->EndDrag();
       }},
      {"lock",
       [&] {
         // Takes l0, l1 and l2 in turn, so each press locks a fresh layer instead of unlocking the
         // one before.
         static int n = 0;
         editor->SetSelection("ForegroundElements", std::string("l").append(std::to_string(n++)).c_str());
         Button(panel, "Lock");
       }},
      {"remove", [&] { editor->SetSelection("StageElements", "c"), Button(panel, "Remove"); }},
      {"hotspot",
       [&] {
         editor->SetSelection("HotSpots", "door");
         PickS(500, 300, 0);
         DragS(480, 290);
         editor->EndDrag();
       }},
  };
  // One layer for each of the three rounds of the "lock" action.
  for (int i = 0; i < 3; ++i) {
    base::Variant e = AddEvent("ForegroundElements", "<Layer label=\"l" + std::to_string(i) + "\" file=\"q.tga\"/>");
    panel->OnEvent(e);
  }
  int fresh = 0;
  for (sys::AtomicStep step : {sys::AtomicStep::Write, sys::AtomicStep::Sync, sys::AtomicStep::Rename}) {
    for (const Action& a : actions) {
      // Read anew for each action, as the file has changed since the last one.
      const std::string before = Project();
      sys::InjectAtomicFault(step, 1, 0, true);
      a.run();
      EXPECT_EQ(Project(), before) << a.name << " " << int(step);
      EXPECT_NE(editor->GetSaveError().find("ProjectFile.xml"), std::string::npos) << a.name;
      sys::ClearAtomicFaults();
      // Writing works again: the next change writes the kept one with it.
      const base::Variant kept = editor->GetScene()->description;
      // An unrelated element triggers the next save. The description was copied just before it, so
      // the copy holds the action's change but not this extra layer.
      base::Variant e = AddEvent("SpecialFX", "<Layer label=\"w" + std::to_string(fresh++) + "\" file=\"q.tga\"/>");
      panel->OnEvent(e);
      EXPECT_EQ(editor->GetSaveError(), "") << a.name;
      base::Variant written = ReadTree("Scenes/s/ProjectFile.xml");
      base::Variant* fx = written.FindChild("SpecialFX");
      // Takes the extra layer out of the saved tree again, so that it can be compared with the
      // copy. The counter has already moved on, hence fresh - 1.
      fx->RemoveChildrenWhere("label", std::string("w").append(std::to_string(fresh - 1)).c_str());
      fx->CompactChildren();
      base::Text want, got;
      // Both trees are turned into XML text, so one string comparison covers names, attributes and
      // order.
      base::Variant::WriteXmlNode(want, kept, 0);
      base::Variant::WriteXmlNode(got, written, 0);
      EXPECT_STREQ(got.CStr(), want.CStr()) << a.name;
      // The "remove" action deletes "c", which "up" and "remove" need again in the next round.
      if (!Desc("StageElements", "c")) {
        e = AddEvent("StageElements", "<Layer label=\"c\" file=\"c.tga\" x=\"300\" y=\"100\" w=\"100\" h=\"100\"/>");
        panel->OnEvent(e);
      }
    }
  }
  // Nothing was left behind in the folder but the file itself.
  int files = 0;
  // A temporary file left by one of the failed saves would raise the count.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "Scenes/s")) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(FailedSaveTest, TheSceneListIsKeptOnAFailedWriteAndNeverWrittenOverWhenItDidNotParse) {
  const std::string before = Read("Scenes/scenes.xml");
  // Only one rename fails: the second SaveSceneList below succeeds without the fault being
  // cleared.
  sys::InjectAtomicFault(sys::AtomicStep::Rename, 1);
  editor->GetSceneList()->AppendElement("Scene").Attribute("label")->SetString("x");
  EXPECT_FALSE(editor->SaveSceneList());
  EXPECT_EQ(Read("Scenes/scenes.xml"), before);
  EXPECT_NE(editor->GetSaveError().find("scenes.xml"), std::string::npos);
  // The entry was kept in memory after the failure, and a good save also clears the error.
  EXPECT_TRUE(editor->SaveSceneList());
  EXPECT_EQ(editor->GetSaveError(), "");

  Write("Scenes/scenes.xml", "<Scenes><Scene label=\"s\"></Scenes");
  // The old editor is released before a new one is made, and the new one reads the broken list as
  // it is constructed.
  editor = nullptr;
  editor = new cl_Editor();
  EXPECT_TRUE(editor->IsSceneListUnreadable());
  EXPECT_FALSE(editor->SaveSceneList());
  // Compared as bytes: the damaged text is left exactly as it was, so whatever it still holds can
  // be repaired by hand.
  EXPECT_EQ(Read("Scenes/scenes.xml"), "<Scenes><Scene label=\"s\"></Scenes");
}

}  // namespace
}  // namespace editor_panels_test

}  // namespace editortest
