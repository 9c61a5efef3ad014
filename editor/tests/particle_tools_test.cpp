// The particle tool and its chooser over a scratch "particles" folder: the file list,
// creating and deleting files, placing and committing, the sorting boxes, and reloads
// of a file that an outside editor is still writing.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "backend/sys/files.h"
#include "editor/editor_dialogs.h"
#include "editor/particle_chooser_panel.h"
#include "editor/particle_editor.h"
#include "editor/tests/particle_fixture.h"
#include "editor/tool_factories.h"
#include "game/scene_records.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace particle_tools_test {

namespace {

using toolkittest::Key;

// Runs the particle tool and its chooser against real files in a scratch folder and reads the
// results back from disk. Chooser tests build a panel on its own and send it button presses or
// answers. Tool tests write a project with one particle, open the scene editor, set the selection,
// press "Add" or "Edit", and then feed mouse and key events through the root window. A commit or
// cancel is judged after a Frame, by the windows left in the tree and by the project file. The
// fixture's files differ in emitter count, so the number of emitters shows which file is playing.
constexpr uint8_t kEscape = 0x01, kEnter = 0x1C, kSpace = 0x39, kA = 0x1E;

using editortest::ParticleEffect;

class ParticleToolTest : public editortest::ParticleFilesTest {
 protected:
  // The argument of ParticleEffect is the emitter count: 1 for a.xml, 2 for Test.xml, 3 for
  // Template.xml. Tests rely on these numbers to tell the files apart, so change them together
  // with the expectations.
  void SetUp() override {
    ParticleFilesTest::SetUp();
    Write("particles/a.xml", ParticleEffect(1));
    Write("particles/Test.xml", ParticleEffect(2));
    Write("particles/Template.xml", ParticleEffect(3));
    Write("particles/MyTemplate_old.xml", ParticleEffect(1));
    Write("particles/sub/b.xml", ParticleEffect(1));
  }
  // TearDown runs even after a failed ASSERT has ended the test early, so a write fault armed by
  // such a test is disarmed before the base class tidies up and the next test starts.
  void TearDown() override {
    sys::ClearAtomicFaults();
    ParticleFilesTest::TearDown();
  }
  // The file names the list shows, sorted (the scan's order is the folder's).
  static std::set<std::string> Listed(cl_ParticleChooserPanel& chooser) {
    std::set<std::string> out;
    base::cl_Window* list = chooser.FindByName("ParticleFile");
    // A chooser without its list gives an empty set, so a comparison with expected names fails as
    // a normal test failure instead of a crash.
    if (!list) return out;
    const base::Variant& value = list->m_value;
    for (int i = 0; i < value.Count(); ++i) {
      base::String label;
      // Entries without a label are skipped. Because the result is a set, a name listed twice
      // counts once, so this helper cannot show duplicates.
      if (value.ChildAt(i)->GetAttributeString("label", label)) out.insert(label.CStr());
    }
    return out;
  }
  // Every path below "particles" with the contents of its files.
  std::set<std::string> Folder() {
    // A file becomes its path, a colon and its contents; a directory becomes its path alone. Two
    // equal snapshots therefore mean that nothing was added, removed, renamed or rewritten,
    // subfolders included.
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "particles")) {
      std::string entry = e.path().lexically_relative(dir.path()).string();
      if (e.is_regular_file()) entry.append(":").append(Read(entry));
      out.insert(entry);
    }
    return out;
  }
  // Delivers an answer straight to the requester's OnEvent, without opening a dialog. A null label
  // leaves the attribute out altogether, which is a different case from an empty label.
  bool Answer(base::cl_Window* requester, const char* name, const char* label) {
    base::Variant e;
    e.SetElement(name);
    if (label) e.Attribute("label")->SetString(label);
    return requester->OnEvent(e);
  }
  // A scene particle in "s" and the scene editor on it; the camera looks level from
  // 100 units up, so the lower half of the screen meets the ground.
  cl_SceneEditorPanel* OpenWithParticle(int sortingMode, const char* extra = "") {
    std::string project = editortest::kProject;
    // The 12 is the length of "<Particles/>". The base project must contain that exact text, since
    // a failed find makes replace throw. The coordinates 0.1, 0.7 and 123.456 have no exact float
    // form, so writing them with too few digits would show up when they are read back.
    project.replace(project.find("<Particles/>"), 12,
                    "<Particles><Particle label=\"p1\" identifier=\"particles/a.xml\" filename=\"particles/a.xml\" "
                    "x=\"0.1\" y=\"0.7\" z=\"123.456\" render_sorting_mode=\"" +
                        std::to_string(sortingMode) + "\"" + extra + "/></Particles>");
    Write("Scenes/s/ProjectFile.xml", project);
    cl_SceneEditorPanel* panel = OpenSceneEditor();
    LevelCamera();
    return panel;
  }
  // Needs an open scene, as it writes to the scene's own camera. The viewport is set before
  // UpdateProjection so that the projection is made for 1280 by 720. The middle row is then 360,
  // and a pointer at y 600 lies well below it.
  void LevelCamera() {
    base::cl_Camera& c = editor->GetScene()->camera;
    c.position = base::Vector3(0.0f, 100.0f, 0.0f);
    c.rotation = base::Quaternion();
    c.SetViewport(0, 0, 1280, 720);
    c.UpdateProjection();
  }
  // The selection has to be set before the button is pressed, because the panel acts on what is
  // selected. An empty or null label presses "Add", any other "Edit". Returns null when no
  // particle tool came up, so callers assert on it.
  cl_ParticleEditor* OpenTool(cl_SceneEditorPanel* panel, const char* category, const char* label) {
    editor->SetSelection(category, label);
    Button(panel, label && *label ? "Edit" : "Add");
    return dynamic_cast<cl_ParticleEditor*>(root->FindByName("ParticleTool"));
  }
  // Reads the project from disk on each call, so it sees what was saved and not what the scene
  // holds in memory. The result points into m_project and is good until the next call; it is null
  // when the label is not found.
  const base::Variant* ProjectParticle(const char* label) {
    m_project = ReadTree("Scenes/s/ProjectFile.xml");
    base::Variant* particles = m_project.FindChild("Particles");
    return particles ? particles->FindChildWhere("label", label) : nullptr;
  }
  // Keeps the tree alive behind the pointer that ProjectParticle returns; a local there would
  // leave the caller with a dangling pointer.
  base::Variant m_project;
};

// ---- the chooser ----

TEST_F(ParticleToolTest, TheListHoldsTheFolderOwnFilesButNoTemplates) {
  cl_ParticleChooserPanel chooser(nullptr);
  // Three of the five files are left out: Template.xml and MyTemplate_old.xml, which have
  // "Template" in their names, and sub/b.xml, which lies in a subfolder.
  EXPECT_EQ(Listed(chooser), (std::set<std::string>{"Test.xml", "a.xml"}));
  EXPECT_EQ(chooser.GetLoadedParticle(), nullptr) << "nothing loads until asked";
}

TEST_F(ParticleToolTest, NewNamesMustBePlainFileNames) {
  // The limits sit side by side: 64 characters pass and 65 fail, and a dot is fine inside a name
  // but not at its start. The last entry holds UTF-8 letters outside ASCII, which are refused as
  // well.
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"Smoke", true},       {"smoke_2-b.v1", true},  {std::string(64, 'x'), true}, {"", false},
      {".x", false},         {"..", false},           {"../x", false},              {"a/b", false},
      {"a\\b", false},       {"/abs", false},         {std::string(65, 'x'), false}, {"sp ace", false},
      {"quo\"te", false},    {"tab\t", false},        {"\xC3\xA9t\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(cl_ParticleChooserPanel::IsPlainFileName(c.name.c_str()), c.plain) << c.name;
}

TEST_F(ParticleToolTest, CreatingCopiesTheTemplateSelectsAndLoadsTheNewFile) {
  cl_ParticleChooserPanel chooser(nullptr);
  Answer(&chooser, "ParticleCreated", "Smoke");
  EXPECT_EQ(ReadTree("particles/Smoke.xml").Count(), ReadTree("particles/Template.xml").Count());
  EXPECT_EQ(Listed(chooser), (std::set<std::string>{"Smoke.xml", "Test.xml", "a.xml"}));
  EXPECT_STREQ(chooser.GetSelectedFile().CStr(), "Smoke.xml");
  ASSERT_NE(chooser.GetLoadedParticle(), nullptr);
  EXPECT_STREQ(chooser.GetLoadedParticle()->path.CStr(), "particles/Smoke.xml");
  EXPECT_STREQ(chooser.GetLoadedParticle()->identifier.CStr(), "particles/Smoke.xml");
  // Three emitters can come from Template.xml alone, as the other files in the folder hold one or
  // two.
  EXPECT_EQ(chooser.GetLoadedParticle()->instance->Emitters().size(), 3u);
}

TEST_F(ParticleToolTest, CreatingIsRefusedWithoutTouchingTheFolder) {
  // Here "plain" separates the two kinds of refusal. "a" is a good name whose file a.xml already
  // exists, so it must be refused without the "no plain file name" trace; the other names must
  // leave that trace.
  const struct {
    std::string label;
    bool plain;
  } cases[] = {{"a", true},     {"../x", false}, {"a/b", false},
               {".x", false},   {"", false},     {std::string(300, 'y'), false}};
  cl_ParticleChooserPanel chooser(nullptr);
  const auto before = Folder();
  for (const auto& c : cases) {
    // Cleared for each case, or the message from an earlier name would still be found and hide a
    // case that traced nothing.
    Traces().clear();
    Answer(&chooser, "ParticleCreated", c.label.c_str());
    EXPECT_EQ(Folder(), before) << c.label;
    EXPECT_EQ(chooser.GetLoadedParticle(), nullptr) << c.label;
    EXPECT_EQ(Traces().find("no plain file name") == std::string::npos, c.plain) << c.label;
  }
  // "../x" would land beside the "particles" folder, where the Folder snapshot does not look, so
  // that place is checked on its own.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "x.xml"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "particles/.x.xml"));

  // No answer label, no template, and a write that fails half way.
  Answer(&chooser, "ParticleCreated", nullptr);
  EXPECT_EQ(Folder(), before);
  sys::InjectAtomicFault(sys::AtomicStep::Write, 1, 20);
  Answer(&chooser, "ParticleCreated", "Smoke");
  EXPECT_EQ(Folder(), before) << "a failed write leaves the folder as it was";
  EXPECT_EQ(chooser.GetLoadedParticle(), nullptr);
  // The fault has to be off before the next attempt, so that the refusal below comes from the
  // deleted template and not from a failing write.
  sys::ClearAtomicFaults();
  std::filesystem::remove(dir.path() / "particles/Template.xml");
  // A new snapshot is needed because the test itself has just removed Template.xml, so "before" no
  // longer describes the folder.
  const auto withoutTemplate = Folder();
  Answer(&chooser, "ParticleCreated", "Smoke");
  EXPECT_EQ(Folder(), withoutTemplate);
}

TEST_F(ParticleToolTest, DeletingNeverTakesTheLoadedFile) {
  cl_ParticleChooserPanel chooser(nullptr);
  Button(&chooser, "DeleteParticle");  // nothing selected
  EXPECT_EQ(Listed(chooser).size(), 2u);

  // Selecting and loading are separate steps: SelectFile marks the entry and "UseParticle" loads
  // it. After both, a.xml is selected as well as loaded, which is the case where deleting must be
  // refused.
  chooser.SelectFile("a.xml");
  Button(&chooser, "UseParticle");
  ASSERT_NE(chooser.GetLoadedParticle(), nullptr);
  Button(&chooser, "DeleteParticle");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "particles/a.xml")) << "the loaded file stays";

  // Moving the selection to Test.xml leaves a.xml loaded. The delete takes the selected file, and
  // the loaded particle is still a.xml afterwards.
  chooser.SelectFile("Test.xml");
  Button(&chooser, "DeleteParticle");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "particles/Test.xml"));
  EXPECT_EQ(Listed(chooser), (std::set<std::string>{"a.xml"}));
  EXPECT_STREQ(chooser.GetLoadedParticle()->path.CStr(), "particles/a.xml");
}

TEST_F(ParticleToolTest, EscapeAndEnterAreNeverSwallowedByTheChooser) {
  cl_ParticleChooserPanel chooser(nullptr);
  // Both windows are laid out before GetBounds is read, since the press coordinates are derived
  // from the panel's rectangle.
  root->Reposition(0.0f, 0.0f);
  chooser.Reposition(0.0f, 0.0f);
  base::cl_Window::Rect r;
  chooser.FindByName("ParticleEditor")->GetBounds(r);
  const int x = int(r.left + 5), y = int(r.top + 5);
  EXPECT_TRUE(chooser.HandleEvent(toolkittest::Down(x, y))) << "a press over the panel is its own";
  EXPECT_FALSE(chooser.HandleEvent(toolkittest::Down(int(r.right + 50), y)));
  for (uint8_t key : {kEscape, kEnter}) {
    base::InputEvent e = Key(key);
    // The key events carry the same point at which a mouse press was just taken, so their refusal
    // is due to the key and not to the pointer being elsewhere.
    e.x = int16_t(x), e.y = int16_t(y);
    EXPECT_FALSE(chooser.HandleEvent(e)) << int(key);
  }
}

// ---- the tool ----

TEST_F(ParticleToolTest, AddingPlacesTheEmitterWhereItWasDraggedAndAsksForALabel) {
  cl_SceneEditorPanel* panel = OpenWithParticle(5);
  ASSERT_NE(panel, nullptr);
  cl_ParticleEditor* tool = OpenTool(panel, "Particles", "");
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(panel->HasFlag(base::cl_Window::HIDDEN));
  tool->GetChooser()->SelectFile("Test.xml");
  Button(tool->GetChooser(), "UseParticle");
  ASSERT_NE(tool->GetChooser()->GetLoadedParticle(), nullptr);

  // A drag over the ground moves x and z; Left Ctrl raises by a tenth of the movement.
  base::Vector3 ground;
  // Works out the expected ground point from the pixel through the scene itself, so the checks
  // hold no fixed coordinates.
  ASSERT_TRUE(editor->GetScene()->RayIntersect({400.0f, 600.0f}, ground, false, false));
  root->HandleEvent(toolkittest::Down(400, 600));
  root->HandleEvent(toolkittest::Move(400, 600));
  EXPECT_FLOAT_EQ(tool->GetPosition().x, ground.x);
  EXPECT_FLOAT_EQ(tool->GetPosition().z, ground.z);
  base::InputEvent up = toolkittest::Move(400, 580);
  // Up on the screen is negative, so a dy of -20 raises the emitter from 0 to 2.0.
  up.dy = -20;
  up.modifiers = base::InputEvent::CONTROL;
  root->HandleEvent(up);
  EXPECT_FLOAT_EQ(tool->GetPosition().y, 2.0f);
  EXPECT_FLOAT_EQ(tool->GetPosition().x, ground.x) << "raising leaves x and z";
  // Over the chooser nothing moves.
  tool->Reposition(0.0f, 0.0f);
  // Read after Reposition, so that the rectangle is the laid-out one. The left button is still
  // down from the drag, which leaves the chooser under the pointer as the reason why nothing
  // moves.
  const base::cl_Window::Rect r = tool->GetChooserRect();
  root->HandleEvent(toolkittest::Move(int(r.left + 10), int(r.bottom - 10)));
  EXPECT_FLOAT_EQ(tool->GetPosition().x, ground.x);
  root->HandleEvent(toolkittest::Up(400, 580));
  // This point is in the lower half of the screen too, so with the button still held it would have
  // moved the emitter.
  root->HandleEvent(toolkittest::Move(100, 700));
  EXPECT_FLOAT_EQ(tool->GetPosition().x, ground.x) << "no button, no move";

  // The editor's toggle keys come first (Space among them while developer keys are on).
  const bool hotSpots = GetSceneDeveloperDisplay().hotSpots;
  // The key is used up by the hotspot toggle, so no waypoint appears although Space is also the
  // waypoint key.
  EXPECT_TRUE(tool->HandleEvent(Key(kSpace)));
  EXPECT_NE(GetSceneDeveloperDisplay().hotSpots, hotSpots);
  EXPECT_TRUE(tool->GetWaypoints().empty());
  // Without them Space drops one waypoint however often it comes; other keys are
  // swallowed.
  g_Debug_KeysEnabled = false;
  EXPECT_TRUE(tool->HandleEvent(Key(kSpace)));
  EXPECT_TRUE(tool->HandleEvent(Key(kSpace)));
  EXPECT_EQ(tool->GetWaypoints().size(), 1u);
  EXPECT_TRUE(tool->HandleEvent(Key(kA, 'a')));

  // The update hands the tool's position to the playing instance; the two are compared after a
  // frame has run.
  Frame(0.1f);
  EXPECT_EQ(tool->GetChooser()->GetLoadedParticle()->instance->position.x, tool->GetPosition().x);
  // Copied by value, because the tool is gone by the time the saved numbers are compared.
  const base::Vector3 placed = tool->GetPosition();
  // Enter with a particle loaded opens the label dialog for a new element. The tool is just hidden
  // meanwhile and ends once the dialog has been answered.
  root->HandleEvent(Key(kEnter));
  auto* dialog = dynamic_cast<cl_EnterLabelDialog*>(root->FindByName("EnterLabel"));
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(tool->HasFlag(base::cl_Window::HIDDEN));
  dialog->FindByName("Label")->m_value.SetString("smoke");
  Button(dialog, "Ok");
  Frame();
  EXPECT_EQ(root->FindByName("ParticleTool"), nullptr);
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));
  const base::Variant* p = ProjectParticle("smoke");
  ASSERT_NE(p, nullptr) << Project();
  float x = 0, y = 0, z = 0;
  p->GetAttributeFloat("x", x), p->GetAttributeFloat("y", y), p->GetAttributeFloat("z", z);
  EXPECT_NEAR(x, placed.x, 1e-3);
  EXPECT_NEAR(y, placed.y, 1e-3);
  EXPECT_NEAR(z, placed.z, 1e-3);
  base::String file, id;
  p->GetAttributeString("filename", file), p->GetAttributeString("identifier", id);
  EXPECT_STREQ(file.CStr(), "particles/Test.xml");
  EXPECT_STREQ(id.CStr(), "particles/Test.xml");
  // With no sorting box checked the attribute is left out of the record, which is not the same as
  // writing a mode of 0.
  int mode = 9;
  EXPECT_FALSE(p->GetAttributeInt("render_sorting_mode", mode)) << "no box checked";
}

TEST_F(ParticleToolTest, CancellingTheLabelOrEnterWithNothingLoadedSendsNothing) {
  cl_SceneEditorPanel* panel = OpenWithParticle(0);
  const std::string before = Project();
  cl_ParticleEditor* tool = OpenTool(panel, "Particles", "");
  ASSERT_NE(tool, nullptr);
  // The key passes through the root window, so this also shows that the chooser leaves Enter to
  // the tool.
  root->HandleEvent(Key(kEnter));  // nothing loaded: a cancel
  Frame();
  EXPECT_EQ(root->FindByName("ParticleTool"), nullptr);
  EXPECT_FALSE(panel->HasFlag(base::cl_Window::HIDDEN));

  // Opening a second time also shows that the cancel left the scene editor usable.
  tool = OpenTool(panel, "Particles", "");
  tool->GetChooser()->SelectFile("a.xml");
  Button(tool->GetChooser(), "UseParticle");
  root->HandleEvent(Key(kEnter));
  auto* dialog = dynamic_cast<cl_EnterLabelDialog*>(root->FindByName("EnterLabel"));
  ASSERT_NE(dialog, nullptr);
  // Cancelling the label ends the whole tool; it does not return to placing.
  Button(dialog, "Cancel");
  Frame();
  EXPECT_EQ(root->FindByName("ParticleTool"), nullptr);
  EXPECT_EQ(Project(), before);
}

TEST_F(ParticleToolTest, AnUnmovedCommitKeepsThePositionAndSendsTheOwnLabel) {
  cl_SceneEditorPanel* panel = OpenWithParticle(1);
  cl_ParticleEditor* tool = OpenTool(panel, "Particles", "p1");
  ASSERT_NE(tool, nullptr);
  SceneParticle* element = editor->GetScene()->FindParticle("p1");
  // While the tool is open the scene element has no particle system of its own, so the effect is
  // not played twice. Code that walks the scene's particles must expect a null system during
  // editing.
  EXPECT_EQ(element->system, nullptr) << "the tool's instance stands in";
  EXPECT_STREQ(tool->GetChooser()->GetSelectedFile().CStr(), "a.xml");
  // Only "AllwaysOnTop" is on; checking "PositionSort" wins at the next update.
  EXPECT_FALSE(tool->IsOptionChecked("AllwaysInBack"));
  EXPECT_FALSE(tool->IsOptionChecked("PositionSort"));
  EXPECT_TRUE(tool->IsOptionChecked("AllwaysOnTop"));
  // Sets the box's value directly, as a click would leave it. The boxes exclude each other, but
  // the old one is cleared in the next update and not at once, hence the Frame before the checks.
  tool->GetChooser()->FindByName("PositionSort")->m_value.SetInt(1);
  Frame(0.1f);
  EXPECT_TRUE(tool->IsOptionChecked("PositionSort"));
  EXPECT_FALSE(tool->IsOptionChecked("AllwaysOnTop"));

  // Three rounds on the same element: a loss of precision in saving or loading could add up from
  // one round to the next. Rounds two and three open what the round before has written.
  for (int commit = 0; commit < 3; ++commit) {
    tool = commit ? OpenTool(panel, "Particles", "p1") : tool;
    ASSERT_NE(tool, nullptr);
    Frame(0.1f);
    if (commit == 2) Button(tool->GetChooser(), "SaveParticle");  // as Enter
    else root->HandleEvent(Key(kEnter));  // editing: no dialog
    EXPECT_EQ(root->FindByName("EnterLabel"), nullptr);
    Frame();
    const base::Variant* p = ProjectParticle("p1");
    ASSERT_NE(p, nullptr) << Project();
    float x = 0, y = 0, z = 0;
    p->GetAttributeFloat("x", x), p->GetAttributeFloat("y", y), p->GetAttributeFloat("z", z);
    // Compared for exact equality, without a tolerance, since an element that was not dragged must
    // keep its position to the last bit.
    EXPECT_EQ(x, 0.1f) << commit;
    EXPECT_EQ(y, 0.7f) << commit;
    EXPECT_EQ(z, 123.456f) << commit;
    int mode = 9;
    EXPECT_TRUE(p->GetAttributeInt("render_sorting_mode", mode));
    // "PositionSort" is mode 0, and it is written out although it is zero. The start value 9
    // cannot be mistaken for a mode that was read.
    EXPECT_EQ(mode, 0);
  }
}

TEST_F(ParticleToolTest, EscapeWhileEditingRestoresTheElementInstanceWhereItWas) {
  cl_SceneEditorPanel* panel = OpenWithParticle(-1);
  const std::string before = Project();
  cl_ParticleEditor* tool = OpenTool(panel, "Particles", "p1");
  ASSERT_NE(tool, nullptr);
  EXPECT_TRUE(tool->IsOptionChecked("AllwaysInBack"));
  // The drag gives Escape something to undo; without it the position checks below would pass even
  // if nothing were restored.
  root->HandleEvent(toolkittest::Down(400, 600));
  root->HandleEvent(toolkittest::Move(400, 600));
  root->HandleEvent(Key(kEscape));
  Frame();
  EXPECT_EQ(root->FindByName("ParticleTool"), nullptr);
  // Looked up after the tool has closed: the element must have an instance again, at the
  // coordinates of its record and not where the drag left the tool.
  SceneParticle* element = editor->GetScene()->FindParticle("p1");
  ASSERT_NE(element->system, nullptr);
  EXPECT_EQ(element->system->position.x, 0.1f);
  EXPECT_EQ(element->system->position.y, 0.7f);
  EXPECT_EQ(element->system->position.z, 123.456f);
  EXPECT_EQ(Project(), before);
}

TEST_F(ParticleToolTest, WithoutAnOpenSceneClicksAndDragsDoNothing) {
  // No scene was opened and there is no owner, so both the ground drag and the Ctrl raise have
  // nothing to work on and the position stays at zero.
  cl_ParticleEditor* tool = cl_ParticleEditor::Create(nullptr, nullptr);
  root->AddModal(tool);
  root->HandleEvent(toolkittest::Down(400, 600));
  root->HandleEvent(toolkittest::Move(410, 610));
  base::InputEvent raise = toolkittest::Move(410, 590);
  raise.dy = -20;
  raise.modifiers = base::InputEvent::CONTROL;
  root->HandleEvent(raise);
  EXPECT_EQ(tool->GetPosition().x, 0.0f);
  EXPECT_EQ(tool->GetPosition().y, 0.0f);
  Frame(0.1f);
  root->HandleEvent(Key(kEscape));
  Frame();
  EXPECT_EQ(root->FindByName("ParticleTool"), nullptr);
}

TEST_F(ParticleToolTest, AHalfWrittenFileKeepsTheOldInstanceUntilItIsWhole) {
  cl_SceneEditorPanel* panel = OpenWithParticle(0);
  cl_ParticleEditor* tool = OpenTool(panel, "Particles", "p1");
  ASSERT_NE(tool, nullptr);
  // The list moves on to another entry: the reload still takes the loaded file.
  tool->GetChooser()->SelectFile("Test.xml");
  const std::string whole = ParticleEffect(4);
  // The file is cut at 0, 7, 14 and so on, always short of its full length, so the loop starts
  // with an empty file and never writes the whole effect.
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    Write("particles/a.xml", whole.substr(0, cut));
    Touch("particles/a.xml");
    Frame(0.05f);
    LoadedParticle* loaded = tool->GetChooser()->GetLoadedParticle();
    ASSERT_NE(loaded, nullptr) << cut;
    ASSERT_NE(loaded->instance, nullptr) << cut;
    // One emitter is the a.xml from SetUp; the new contents have four, so the count tells the old
    // instance from a reloaded one.
    ASSERT_EQ(loaded->instance->Emitters().size(), 1u) << "the old one plays at cut " << cut;
  }
  const int failed = tool->GetFailedReloads();
  EXPECT_GT(failed, 10);
  // This frame runs without a change to the file, so the counter must stand still. A broken file
  // is tried again when it changes, not on each frame.
  Frame(0.05f);
  EXPECT_EQ(tool->GetFailedReloads(), failed) << "tried once per change";
  Write("particles/a.xml", whole);
  Touch("particles/a.xml");
  Frame(0.05f);
  LoadedParticle* loaded = tool->GetChooser()->GetLoadedParticle();
  EXPECT_STREQ(loaded->path.CStr(), "particles/a.xml");
  // Four emitters rule out Test.xml, the selected entry, which has two. The new instance also
  // takes over the position of the one it replaces.
  EXPECT_EQ(loaded->instance->Emitters().size(), 4u);
  EXPECT_EQ(loaded->instance->position.z, 123.456f);
}

TEST_F(ParticleToolTest, TheFactoryTableMakesTheTool) {
  ASSERT_TRUE(Open());
  base::cl_Window* tool = editor::MakeTool("ParticleEditor");
  ASSERT_NE(tool, nullptr);
  EXPECT_NE(dynamic_cast<cl_ParticleEditor*>(tool), nullptr);
  // The tool was not added to the root window, so the test owns it and has to delete it.
  delete tool;
  EXPECT_EQ(Traces().find("not in this build"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ParticleToolTest, HostileRecordsOpenDrawAndEndSafely) {
  const std::string longLabel(300, 'q');
  // The first two load nothing: Enter ends the tool as a cancel, the record as it was.
  const struct {
    const char* name;
    std::string record;
    bool commits;
  } cases[] = {
      {"outside the data folder",
       "<Particle label=\"p1\" identifier=\"../../x.xml\" filename=\"../../x.xml\" x=\"1\" y=\"2\" z=\"3\"/>",
       false},
      {"short file name", "<Particle label=\"p1\" identifier=\"a.xml\" filename=\"a.xml\" x=\"1\" y=\"2\" z=\"3\"/>",
       false},
      {"not numbers",
       "<Particle label=\"p1\" identifier=\"particles/a.xml\" filename=\"particles/a.xml\" x=\"nan\" y=\"inf\" "
       "z=\"-1e40\" render_sorting_mode=\"99\"/>",
       true},
      {"long label", "<Particle label=\"" + longLabel +
                         "\" identifier=\"particles/a.xml\" filename=\"particles/a.xml\" x=\"1\" y=\"2\" z=\"3\"/>",
       true},
  };
  for (const auto& c : cases) {
    std::string project = editortest::kProject;
    project.replace(project.find("<Particles/>"), 12, "<Particles>" + c.record + "</Particles>");
    Write("Scenes/s/ProjectFile.xml", project);
    cl_SceneEditorPanel* panel = OpenSceneEditor();
    ASSERT_NE(panel, nullptr) << c.name;
    LevelCamera();
    // The label is taken from the loaded scene and not from the record, so the test does not
    // depend on how much of the 300 characters is kept.
    const std::string label = editor->GetScene()->particles.front()->label.CStr();
    const std::string before = Project();
    cl_ParticleEditor* tool = OpenTool(panel, "Particles", label.c_str());
    ASSERT_NE(tool, nullptr) << c.name;
    for (float v : {tool->GetPosition().x, tool->GetPosition().y, tool->GetPosition().z})
      EXPECT_TRUE(std::isfinite(v)) << c.name;
    Frame(0.1f);
    root->HandleEvent(Key(kEnter));
    Frame();
    EXPECT_EQ(root->FindByName("ParticleTool"), nullptr) << c.name;
    if (!c.commits) {
      EXPECT_EQ(Project(), before) << c.name;
    } else {
      const base::Variant* p = ProjectParticle(label.c_str());
      ASSERT_NE(p, nullptr) << c.name;
      float v = NAN;
      // Each axis must be present as well as finite; v keeps its last value between rounds, so the
      // result of GetAttributeFloat has to be part of the check.
      for (const char* axis : {"x", "y", "z"})
        EXPECT_TRUE(p->GetAttributeFloat(axis, v) && std::isfinite(v)) << c.name << " " << axis;
    }
    // The scene is dropped after each case, so the next project file is opened from scratch.
    editor->DeleteScene();
    Frame();
  }
}

}  // namespace

}  // namespace particle_tools_test
