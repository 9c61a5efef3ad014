/*
 * Runs each test on a real editor inside a temporary folder that becomes the current directory.
 * SetUp writes the data first, then makes the root, the font and the trace capture, and creates
 * the editor last, because its constructor already reads the scene list. TearDown undoes this in
 * reverse and restores the old directory. Tests drive the editor either through input events in
 * screen pixels or through picks and drags in scene units, which go through the open scene's
 * camera. They check results in memory with Desc and Attr, and on disk with Read, Project and
 * ReadTree.
 */
#pragma once
// The editor over a scratch data folder: the editor's layouts, a scene list and one
// small scene "s", a skinned root as the system GUI, developer keys on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "editor/editor_state.h"
#include "editor/scene_editor_panel.h"
#include "editor/tests/toolkit_fixture.h"
#include "foundation/refobj.h"
#include "foundation/tests/scratch_dir.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer.h"

namespace editortest {

// Two stage layers overlapping (b locked), a background, a hotspot square and a
// walk-mesh entry.
inline const char* const kProject =
    "<Project name=\"s\" w=\"1920\" h=\"720\">"
    "<HeavenElements/>"
    "<BackgroundElements><Layer label=\"back\" file=\"none.tga\" x=\"0\" y=\"0\" w=\"1920\" h=\"720\"/>"
    "</BackgroundElements>"
    "<StageElements>"
    "<Layer label=\"a\" file=\"a.tga\" x=\"100\" y=\"100\" w=\"100\" h=\"100\" ysort=\"200\"/>"
    "<Layer label=\"c\" file=\"c.tga\" x=\"300\" y=\"100\" w=\"100\" h=\"100\" ysort=\"200\"/>"
    "<Layer label=\"b\" file=\"b.tga\" x=\"120\" y=\"120\" w=\"100\" h=\"100\" locked=\"1\"/>"
    "</StageElements>"
    "<ForegroundElements/><SpecialFX/><EnvironmentMap/><NavMeshes/><Lights/><DynamicLight/><Locators/>"
    "<HotSpots><HotSpot label=\"door\"><Point x=\"500\" y=\"300\"/><Point x=\"600\" y=\"300\"/>"
    "<Point x=\"600\" y=\"400\"/><Point x=\"500\" y=\"400\"/></HotSpot></HotSpots>"
    "<Particles/><FrontFogElements/><Rain/></Project>";

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Paths such as "Scenes/scenes.xml" are relative, so the whole process moves into the scratch
    // folder, and TearDown needs the old path to move back.
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    std::filesystem::create_directories(dir.path() / "editor");
    std::filesystem::create_directories(dir.path() / "Data");
    // The source is opened after the directory change, so its path has to be absolute.
    std::filesystem::copy_file(std::filesystem::path(QUARVEL_SOURCE_DIR) / "data/editor/GUI.xml",
                               dir.path() / "editor/GUI.xml");
    Write("Scenes/scenes.xml", "<Scenes><Scene label=\"s\"/></Scenes>");
    Write("Scenes/s/ProjectFile.xml", kProject);
    ResetGameOptions();
    g_Debug_KeysEnabled = true;
    // The developer displays are global, so they are reset here and again in TearDown to keep one
    // test's switches out of the next.
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay();
    root = std::make_unique<cl_SystemGUI>();
    cl_SystemGUI::SetDefault(root.get());
    font.MakeCurrent();
    base::SetTraceOutput([](const char* text) { Traces() += text; });
    // Cleared before the editor is made, so traces from its constructor are kept.
    Traces().clear();
    editor = new cl_Editor();
  }
  void TearDown() override {
    // The editor goes first, while the root holding its windows still exists.
    editor = nullptr;
    root.reset();
    base::SetTraceOutput(nullptr);
    std::filesystem::current_path(m_old);
    ResetGameOptions();
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay();
  }
  // The trace callback captures nothing and cannot reach the fixture, so the text is gathered in a
  // static string that the tests share.
  static std::string& Traces() {
    static std::string traces;
    return traces;
  }
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir.path() / name).parent_path());
    testutil::WriteText(dir.path() / name, text);
  }
  std::string Read(const std::string& name) {
    // Binary, so that saved files compare byte for byte. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(dir.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  base::Variant ReadTree(const std::string& name) {
    base::Variant v;
    // Does not stop the test: after a failed load the caller still gets a tree, though not a
    // usable one.
    EXPECT_TRUE(base::Variant::LoadXml(v, (dir.path() / name).c_str())) << name;
    return v;
  }
  std::string Project() { return Read("Scenes/s/ProjectFile.xml"); }
  base::Variant* Desc(const char* category, const char* label) { return editor->FindElementDesc(category, label); }
  float Attr(const char* category, const char* label, const char* name) {
    // Returned for a missing element, so that it cannot pass for a real 0.
    float v = -12345.0f;
    if (base::Variant* d = Desc(category, label)) d->GetAttributeFloat(name, v);
    return v;
  }
  void Frame(float dt = 0.0f) {
    editor->Update(1.0f, dt);
    root->Reposition(0.0f, 0.0f);
  }
  // Opens "s" on a 1280 x 720 view.
  bool Open(const char* name = "s") {
    if (!editor->OpenScene(name)) return false;
    // Needs the open scene, and must come before any ToScreen, whose results depend on this view.
    editor->GetScene()->camera.SetViewport(0, 0, 1280, 720);
    return true;
  }
  base::Vector2 ToScreen(float x, float y) { return editor->GetScene()->SceneToScreen({x, y}); }
  // Picks and drags at scene points.
  bool PickS(float x, float y, uint16_t modifiers) {
    const base::Vector2 p = ToScreen(x, y);
    return editor->PickAt(p.x, p.y, modifiers);
  }
  void DragS(float x, float y) {
    const base::Vector2 p = ToScreen(x, y);
    editor->Drag(p.x, p.y);
  }
  bool Press(float sx, float sy, uint16_t modifiers = 0) {
    // Screen positions are cut to whole pixels here, unlike in PickS and DragS, which pass
    // fractions on.
    return editor->HandleEvent(toolkittest::Down(int(sx), int(sy), modifiers));
  }
  void MoveTo(float sx, float sy) { editor->HandleEvent(toolkittest::Move(int(sx), int(sy))); }
  void Release(float sx, float sy) { editor->HandleEvent(toolkittest::Up(int(sx), int(sy))); }
  bool Button(base::cl_Window* panel, const char* label) {
    // Hands the panel the event a button would send, so neither a layout nor a mouse position is
    // involved.
    base::Variant e;
    e.SetElement("ButtonPressed");
    e.Attribute("ctrl_label")->SetString(label);
    return panel->OnEvent(e);
  }
  cl_SceneEditorPanel* OpenSceneEditor() {
    EXPECT_TRUE(Open());
    // Null when the panel could not be opened or has another type, so callers check it before use.
    return dynamic_cast<cl_SceneEditorPanel*>(editor->OpenMainPanel("Scene Editor"));
  }
  // Makes the scene folder unwritable (or writable again).
  void ReadOnly(bool on) {
    std::filesystem::permissions(dir.path() / "Scenes/s",
                                 on ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
                                    : std::filesystem::perms::owner_all);
    std::filesystem::permissions(dir.path() / "Scenes",
                                 on ? std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec
                                    : std::filesystem::perms::owner_all);
  }

  // Declared first and so destroyed last: the folder outlives the root and the editor even if
  // SetUp stops early.
  testutil::ScratchDir dir;
  std::unique_ptr<cl_SystemGUI> root;
  toolkittest::FixedFont font;
  ahead::tRefPtr<cl_Editor> editor;

 private:
  std::filesystem::path m_old;
};

}  // namespace editortest
