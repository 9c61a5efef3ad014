// The zone editor over walk meshes written into the scratch scene "s": keys, painting,
// saving and what a failed save keeps, and meshes and zone files that are damaged.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/nav_mesh_editor.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/held_input.h"
#include "foundation/tests/run_unprivileged.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"

namespace nav_mesh_editor_test {

namespace {

using base::InputEvent;

constexpr uint8_t kUp = 0xC8, kDown = 0xD0, kS = 0x1F, kEscape = 0x01;

struct Tri {
  int a, b, c;
};

// A mesh file in the format the walk-mesh loader reads.
std::string MeshXml(const std::vector<base::Vector3>& points, const std::vector<Tri>& faces) {
  // Both count attributes are taken from the vectors, so they match the elements written, and an
  // empty face list gives a count of 0.
  std::string s = "<mesh><sharedgeometry vertexcount=\"" + std::to_string(points.size()) +
                  "\"><vertexbuffer positions=\"true\">";
  for (const base::Vector3& p : points) {
    char line[160];
    // Nine significant digits bring a float back unchanged. The longest such number takes 15
    // characters, so a line stays under 100 and fits the buffer; a NaN is written as text too.
    std::snprintf(line, sizeof line, "<vertex><position x=\"%.9g\" y=\"%.9g\" z=\"%.9g\"/></vertex>", p.x, p.y, p.z);
    s += line;
  }
  s += "</vertexbuffer></sharedgeometry><submeshes><submesh material=\"Walk\"><faces count=\"" +
       std::to_string(faces.size()) + "\">";
  for (const Tri& f : faces)
    s += "<face v1=\"" + std::to_string(f.a) + "\" v2=\"" + std::to_string(f.b) + "\" v3=\"" + std::to_string(f.c) +
         "\"/>";
  return s + "</faces></submesh></submeshes></mesh>";
}

// Two 100-unit squares side by side, each two triangles: four faces.
std::string TwoSquares() {
  // Points 0 to 2 lie along z = 0 and points 3 to 5 along z = 100. Face 0 is the left square's
  // half where z exceeds x, face 1 its other half; faces 2 and 3 split the right square in the
  // same way. The expected zone lists in the tests below follow this order.
  return MeshXml({{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {0, 0, 100}, {100, 0, 100}, {200, 0, 100}},
                 {{0, 3, 4}, {0, 4, 1}, {1, 4, 5}, {1, 5, 2}});
}

InputEvent Key(uint8_t key, uint16_t character = 0, uint16_t modifiers = 0) {
  InputEvent e;
  e.type = InputEvent::KEY_DOWN;
  e.key = key;
  e.character = character;
  e.modifiers = modifiers;
  return e;
}
// The digits 1 to 9 have consecutive key codes from 0x02, while 0 comes after 9 at 0x0B. For '7'
// this gives 0x02 + 6 = 0x08, with the character '7' sent along.
InputEvent Digit(char d) { return Key(uint8_t(d == '0' ? 0x0B : 0x02 + (d - '1')), uint16_t(d)); }

class NavMeshEditorTest : public editortest::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    base::RegisterMeshImporters();
    Write("Scenes/s/walk.xml", TwoSquares());
    requester = new toolkittest::RecordingPanel();
    root->AddChild(requester);
    // Hidden from the start, so that a test can see the tool show it again on closing.
    requester->Show(false);
  }
  void TearDown() override {
    // A test that stops at a fatal assertion may leave faults set or the folder read-only, so both
    // are undone here before the base fixture cleans up.
    sys::ClearAtomicFaults();
    ReadOnly(false);
    // Windows closed during the test are destroyed on the root's next update, so one is run while
    // the root still exists.
    root->Update(0.0f);
    EditorTest::TearDown();
  }
  // Makes the tool and lays it over the root as a modal window. The pointer kept in the fixture is
  // good until the tool has been closed and the root updated; calling Start again replaces it.
  cl_NavMeshEditor* Start(const char* file = "Scenes/s/walk.xml") {
    tool = cl_NavMeshEditor::Create(requester, file);
    root->AddModal(tool);
    return tool;
  }
  // The view point of a point (x, z) of the mesh file (the loader turns z round).
  base::Vector2 View(float x, float z) {
    base::Vector2 v;
    // For example (170, 20) in the mesh file is looked up at (170, -20) in the loaded mesh, which
    // is also how the zone file's hints give a place.
    return tool->GetView().WorldToView(v, x, -z);
  }
  void PaintWorld(float x, float z) {
    const base::Vector2 v = View(x, z);
    tool->PaintAt(v.x, v.y);
  }
  // Lists the zone of each face in mesh order, so a whole painting can be compared with one
  // vector.
  std::vector<uint32_t> Zones() const {
    std::vector<uint32_t> z;
    for (const base::cl_Mesh::Face* f : tool->GetMesh().faces) z.push_back(f->zone);
    return z;
  }
  // The zones a fresh load of the mesh with its zone file gives.
  std::vector<uint32_t> ZonesOnDisk() {
    base::cl_Mesh mesh;
    EXPECT_TRUE(base::cl_Mesh::Import("Scenes/s/walk.xml", nullptr, &mesh));
    ZoneInfo::Read(mesh, "Scenes/s/walk_zoneinfo.xml");
    std::vector<uint32_t> z;
    for (const base::cl_Mesh::Face* f : mesh.faces) z.push_back(f->zone);
    return z;
  }

  toolkittest::RecordingPanel* requester = nullptr;
  cl_NavMeshEditor* tool = nullptr;
};

TEST_F(NavMeshEditorTest, OpensWithZoneOneAndTheZonesOfItsFile) {
  // The hint at z = -20 is z = 20 in the mesh file. There x - 100 = 70 is greater than z, so it
  // falls in face 3, and the other faces keep zone 0.
  Write("Scenes/s/walk_zoneinfo.xml", "<ZoneInfo><Hint x=\"170\" z=\"-20\" zone=\"4\"/></ZoneInfo>");
  Start();
  EXPECT_EQ(tool->GetCurrentZone(), 1);
  EXPECT_EQ(tool->GetMessageTime(), 0.0f);
  EXPECT_EQ(tool->GetZoneFile(), "Scenes/s/walk_zoneinfo.xml");
  EXPECT_EQ(Zones(), (std::vector<uint32_t>{0, 0, 0, 4}));
}

// Each row: keys pressed from the start, the zone they leave and whether the file got
// written.
struct KeyCase {
  const char* name;
  std::vector<InputEvent> keys;
  int zone;
  bool saved;
};

class NavMeshEditorKeys : public NavMeshEditorTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(NavMeshEditorKeys, ChooseZonesAndSave) {
  Start();
  // Every key of the table has to be taken, including those that change nothing, such as Up at
  // zone 0 or S without Ctrl.
  for (const InputEvent& e : GetParam().keys) EXPECT_TRUE(tool->HandleEvent(e));
  EXPECT_EQ(tool->GetCurrentZone(), GetParam().zone);
  // The fixture writes no zone file, so its existence alone tells whether a save took place.
  EXPECT_EQ(std::filesystem::exists(dir.path() / "Scenes/s/walk_zoneinfo.xml"), GetParam().saved);
  EXPECT_EQ(tool->GetMessageTime() > 0.0f, GetParam().saved);
}

// Appends n copies of the event to the keys in "before", so a row can first choose a zone by digit
// and then step from it.
std::vector<InputEvent> Repeat(InputEvent e, int n, std::vector<InputEvent> before = {}) {
  for (int i = 0; i < n; ++i) before.push_back(e);
  return before;
}

// Down adds one and Up takes one away, within 0 to 19: from 9, ten steps give 19, and fourteen
// give 19 as well instead of 23. The three S rows show that only Ctrl saves, whatever character
// comes with the key.
INSTANTIATE_TEST_SUITE_P(
    Table, NavMeshEditorKeys,
    ::testing::Values(KeyCase{"Digit", {Digit('7')}, 7, false}, KeyCase{"DigitZero", {Digit('0')}, 0, false},
                      KeyCase{"UpAtZero", {Digit('0'), Key(kUp)}, 0, false},
                      KeyCase{"UpFromFive", {Digit('5'), Key(kUp)}, 4, false},
                      KeyCase{"DownToNineteen", Repeat(Key(kDown), 10, {Digit('9')}), 19, false},
                      KeyCase{"DownAtNineteen", Repeat(Key(kDown), 14, {Digit('9')}), 19, false},
                      KeyCase{"SWithoutCtrl", {Key(kS, 's')}, 1, false},
                      KeyCase{"CtrlS", {Key(kS, 0, InputEvent::CONTROL)}, 1, true},
                      KeyCase{"ShiftS", {Key(kS, 'S', InputEvent::SHIFT)}, 1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The pointer stays with the tool, so that the editor beneath picks nothing in the
// hidden scene; a key release is not the tool's.
TEST_F(NavMeshEditorTest, PointerEventsStayWithTheTool) {
  ASSERT_TRUE(Open());
  editor->SetSelection("HotSpots", "door");
  const base::Vector2 a = ToScreen(500, 300);  // a corner of the hotspot
  editor->HandleEvent(toolkittest::Down(int(a.x), int(a.y)));
  ASSERT_TRUE(editor->IsDragging()) << "without the tool the press grabs the corner";
  // Ends the first drag, so that the check after the second press can only be about that press.
  editor->HandleEvent(toolkittest::Up(int(a.x), int(a.y)));
  Start();
  // The same press goes to the editor at the same place, and now has to be taken without starting
  // a drag.
  EXPECT_TRUE(editor->HandleEvent(toolkittest::Down(int(a.x), int(a.y))));
  EXPECT_FALSE(editor->IsDragging());
  EXPECT_TRUE(tool->HandleEvent(toolkittest::Move(10, 10)));
  EXPECT_TRUE(tool->HandleEvent(toolkittest::Up(10, 10)));
  // The release is of a key whose press would raise the zone, so an unchanged zone 1 shows that it
  // had no effect.
  InputEvent up = Key(kDown);
  up.type = InputEvent::KEY_UP;
  EXPECT_FALSE(tool->HandleEvent(up));
  EXPECT_EQ(tool->GetCurrentZone(), 1);
}

TEST_F(NavMeshEditorTest, PaintsTheFacesUnderThePointer) {
  Start();
  tool->HandleEvent(Digit('6'));
  PaintWorld(170, 20);  // inside the right square's lower triangle only
  EXPECT_EQ(Zones(), (std::vector<uint32_t>{0, 0, 0, 6}));
  // On the diagonal shared by the left square's triangles: one of them or both, and
  // no face of the other square.
  tool->HandleEvent(Digit('3'));
  PaintWorld(50, 50);
  const std::vector<uint32_t> z = Zones();
  EXPECT_TRUE(z[0] == 3 || z[1] == 3);
  EXPECT_EQ(z[2], 0u);
  EXPECT_EQ(z[3], 6u);
  // Outside the mesh nothing changes.
  PaintWorld(500, 500);
  EXPECT_EQ(Zones(), z);
}

TEST_F(NavMeshEditorTest, HeldLeftButtonPaintsAtTheMouseWhenDrawn) {
  // The mouse events below go to the system object and not to the tool, so the painting can only
  // come from the tool reading the held button and the pointer while it is drawn.
  heldinput::HeldInput input;
  Start();
  const base::Vector2 v = View(30, 80);
  base::cl_System::Get()->HandleEvent(toolkittest::Move(int(v.x), int(v.y)));
  // Drawn once with the pointer over the mesh but no button held, to show that hovering paints
  // nothing.
  tool->Reposition(0, 0);
  EXPECT_EQ(Zones(), (std::vector<uint32_t>{0, 0, 0, 0}));
  base::cl_System::Get()->HandleEvent(toolkittest::Down(int(v.x), int(v.y)));
  tool->Reposition(0, 0);
  base::cl_System::Get()->HandleEvent(toolkittest::Up(int(v.x), int(v.y)));
  // The point (30, 80) has z greater than x, so it lies in face 0, which gets the starting zone 1.
  EXPECT_EQ(Zones(), (std::vector<uint32_t>{1, 0, 0, 0}));
}

TEST_F(NavMeshEditorTest, SavedMessageLastsTwoSecondsOfUpdates) {
  Start();
  tool->HandleEvent(Key(kS, 0, InputEvent::CONTROL));
  EXPECT_FALSE(tool->LastSaveFailed());
  EXPECT_FLOAT_EQ(tool->GetMessageTime(), 2.0f);
  // The message counts down by the time passed to Update: 2.0 - 1.5 leaves 0.5, and the next 0.5
  // uses it up.
  tool->Update(1.5f);
  EXPECT_GT(tool->GetMessageTime(), 0.0f);
  tool->Update(0.5f);
  EXPECT_LE(tool->GetMessageTime(), 0.0f);
}

TEST_F(NavMeshEditorTest, SavedZonesComeBackOnTheNextOpen) {
  Start();
  // Twelve steps down from the starting zone 1 give 13.
  for (int i = 0; i < 12; ++i) tool->HandleEvent(Key(kDown));  // 13: only the arrows reach it
  PaintWorld(20, 80);
  tool->HandleEvent(Digit('2'));
  PaintWorld(180, 20);
  ASSERT_TRUE(tool->Save());
  EXPECT_EQ(ZonesOnDisk(), (std::vector<uint32_t>{13, 0, 0, 2}));
  tool->HandleEvent(Key(kEscape));
  // Destroys the closed tool, so the next Start reads the zones from the file and not from a
  // window still open.
  root->Update(0.0f);
  Start();
  EXPECT_EQ(Zones(), (std::vector<uint32_t>{13, 0, 0, 2}));
}

TEST_F(NavMeshEditorTest, EscapeAndCancelCloseAndShowTheRequester) {
  for (int way = 0; way < 2; ++way) {
    // Hidden again for each way of closing, or the second pass would find it still shown by the
    // first.
    requester->Show(false);
    Start();
    // The tool is deleted by the update below, so its end is watched through a reference that
    // turns null and not through the raw pointer.
    base::cl_WindowRef ref(tool);
    if (way == 0) {
      EXPECT_TRUE(tool->HandleEvent(Key(kEscape)));
    } else {
      base::Variant cancel;
      cancel.SetElement("Cancel");
      EXPECT_TRUE(tool->OnEvent(cancel));
    }
    EXPECT_FALSE(requester->HasFlag(base::cl_Window::HIDDEN)) << way;
    root->Update(0.0f);
    EXPECT_EQ(ref.Get(), nullptr) << way;
  }
  Start();
  base::Variant other;
  other.SetElement("ButtonPressed");
  EXPECT_FALSE(tool->OnEvent(other));
}

// A save that cannot happen leaves the file as it was, says so naming the file, keeps
// the painted zones and writes them once it can.
struct FailCase {
  const char* name;
  bool readOnly;
  // Used only when readOnly is false, as is keep; in the read-only row neither has an effect.
  sys::AtomicStep step;
  size_t keep;
};

class NavMeshEditorSaveFailure : public NavMeshEditorTest, public ::testing::WithParamInterface<FailCase> {};

TEST_P(NavMeshEditorSaveFailure, KeepsTheFileAndThePaintedZones) {
  const std::string before = "<ZoneInfo><Hint x=\"170\" z=\"-20\" zone=\"4\"/></ZoneInfo>";
  Write("Scenes/s/walk_zoneinfo.xml", before);
  Start();
  tool->HandleEvent(Digit('8'));
  PaintWorld(20, 80);
  // Face 3 has zone 4 from the file and face 0 the zone 8 just painted, so a failed save must lose
  // neither the loaded nor the painted zones.
  const std::vector<uint32_t> painted = {8, 0, 0, 4};
  // 0 when Ctrl+S failed, said so naming the file and kept every painted zone.
  auto attempt = [&] {
    // Emptied first, so that a file name found afterwards was reported by this very save.
    Traces().clear();
    const bool taken = tool->HandleEvent(Key(kS, 0, InputEvent::CONTROL));
    const bool said = Traces().find("walk_zoneinfo.xml") != std::string::npos;
    // The conditional applies to the whole chain: 0 only if every condition holds, otherwise 1.
    return taken && tool->LastSaveFailed() && tool->GetMessageTime() > 0.0f && said && Zones() == painted ? 0 : 1;
  };
  if (GetParam().readOnly) {
    // Root writes anywhere: the save runs as a user the folder refuses.
    ReadOnly(true);
    EXPECT_EQ(testutil::RunUnprivileged(attempt), 0);
  } else {
    sys::InjectAtomicFault(GetParam().step, 1, GetParam().keep, true);
    EXPECT_EQ(attempt(), 0) << Traces();
  }
  EXPECT_EQ(Read("Scenes/s/walk_zoneinfo.xml"), before);
  EXPECT_EQ(Zones(), painted);

  ReadOnly(false);
  // Both obstacles are removed whichever row ran. The same tool then saves without painting again,
  // which proves that the zones were kept in memory.
  sys::ClearAtomicFaults();
  ASSERT_TRUE(tool->Save());
  EXPECT_FALSE(tool->LastSaveFailed());
  EXPECT_EQ(ZonesOnDisk(), painted);
}

INSTANTIATE_TEST_SUITE_P(Table, NavMeshEditorSaveFailure,
                         ::testing::Values(FailCase{"ReadOnlyFolder", true, sys::AtomicStep::Write, 0},
                                           FailCase{"WriteFailsHalfway", false, sys::AtomicStep::Write, 40},
                                           FailCase{"RenameFails", false, sys::AtomicStep::Rename, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Meshes that give nothing to paint: only the palette, no fitted view, no painting,
// and no save that would empty a zone file.
struct EmptyCase {
  const char* name;
  const char* file;
  // Empty when the mesh file is not to be written at all.
  std::string text;
};

class NavMeshEditorNoMesh : public NavMeshEditorTest, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(NavMeshEditorNoMesh, ShowsOnlyThePaletteAndSavesNothing) {
  const std::string zones = "<ZoneInfo><Hint x=\"1\" z=\"1\" zone=\"4\"/></ZoneInfo>";
  if (!GetParam().text.empty()) Write(std::string("Scenes/s/") + GetParam().file, GetParam().text);
  const std::string path = std::string("Scenes/s/") + GetParam().file;
  // A zone file is in place before the tool starts, so a save that wrote an empty list over it
  // would show in the comparison below.
  Write(ZoneInfo::FileNameFor(path), zones);
  Traces().clear();
  Start(path.c_str());
  EXPECT_FALSE(tool->HasMesh());
  EXPECT_NE(Traces().find(path), std::string::npos) << Traces();
  // Zoom 1 at position 0 is the view as it stands when it has not been fitted to a mesh.
  EXPECT_EQ(tool->GetView().zoom, 1.0f);
  EXPECT_EQ(tool->GetView().position.x, 0.0f);
  tool->PaintAt(0, 0);
  EXPECT_FALSE(tool->Save());
  EXPECT_TRUE(tool->LastSaveFailed());
  EXPECT_EQ(Read(ZoneInfo::FileNameFor(path)), zones);
  tool->Reposition(0, 0);  // the palette without a device: nothing to crash on
}

// The rows are a file that does not exist, XML that breaks off inside a tag, a file type other
// than the XML one, and a well-formed mesh with one vertex and no faces.
INSTANTIATE_TEST_SUITE_P(Table, NavMeshEditorNoMesh,
                         ::testing::Values(EmptyCase{"Missing", "none.xml", ""},
                                           EmptyCase{"Garbage", "bad.xml", "<mesh><sharedgeometry"},
                                           EmptyCase{"NoLoader", "walk.obj", "v 0 0 0"},
                                           EmptyCase{"NoFaces", "empty.xml", MeshXml({{0, 0, 0}}, {})}),
                         [](const auto& info) { return std::string(info.param.name); });

// Damaged geometry and hostile zone numbers: a trace or nothing, never a crash; what
// is sound still paints and saves.
TEST_F(NavMeshEditorTest, DamagedMeshesAndHostileZoneFilesStayUsable) {
  const float nan = std::nanf("");
  // The first mesh has a face whose three points coincide, the second lists a face twice and one
  // face with a single vertex three times, the third has a coordinate that is not a number. The
  // last spans 6e38, beyond the float maximum of about 3.4e38, so a width computed as a float
  // overflows to infinity. Each also has an ordinary triangle near the origin.
  struct Mesh {
    const char* name;
    std::string xml;
  } meshes[] = {
      {"degenerate", MeshXml({{5, 0, 5}, {5, 0, 5}, {5, 0, 5}, {0, 0, 0}, {10, 0, 0}, {0, 0, 10}},
                             {{0, 1, 2}, {3, 5, 4}})},
      {"repeated", MeshXml({{0, 0, 0}, {0, 0, 10}, {10, 0, 0}}, {{0, 1, 2}, {0, 1, 2}, {0, 0, 0}})},
      {"nan", MeshXml({{nan, 0, 0}, {0, 0, 10}, {10, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 1, 2}})},
      {"huge", MeshXml({{-3e38f, 0, 0}, {0, 0, 10}, {3e38f, 0, 0}, {0, 0, 0}}, {{0, 1, 2}, {3, 1, 2}})},
  };
  // The hints hold the largest signed 32-bit zone, a negative one, one too large for 32 bits and
  // one in hexadecimal, then coordinates that are not a number or exceed the float range, and a
  // hint with no place at all.
  const char* hostile =
      "<ZoneInfo><Hint x=\"2\" z=\"2\" zone=\"2147483647\"/><Hint x=\"2\" z=\"2\" zone=\"-5\"/>"
      "<Hint x=\"nan\" z=\"2\" zone=\"3\"/><Hint x=\"1e39\" z=\"1e39\" zone=\"3\"/>"
      "<Hint x=\"2\" z=\"2\" zone=\"99999999999999\"/><Hint zone=\"1\"/><Hint x=\"2\" z=\"2\" zone=\"0x10\"/>"
      "</ZoneInfo>";
  for (const Mesh& m : meshes) {
    SCOPED_TRACE(m.name);
    Write("Scenes/s/walk.xml", m.xml);
    Write("Scenes/s/walk_zoneinfo.xml", hostile);
    Start();
    const base::Vector2& at = tool->GetView().position;
    // The view is fitted to the mesh's extent, so a NaN or an overflow in the geometry would show
    // up here first.
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
    EXPECT_TRUE(std::isfinite(tool->GetView().zoom) && tool->GetView().zoom > 0.0f);
    tool->HandleEvent(Digit('9'));
    PaintWorld(2, 2);
    tool->PaintAt(1e30f, -1e30f);
    tool->Reposition(0, 0);
    // The result is left unchecked, since this loop only asks that painting, drawing and saving
    // get through each mesh.
    tool->Save();
    tool->HandleEvent(Key(kEscape));
    // The tool must be gone before the next round rewrites the same two files and starts another.
    root->Update(0.0f);
  }
}

TEST_F(NavMeshEditorTest, TheSceneEditorOpensTheSelectedWalkMesh) {
  ASSERT_TRUE(Open());
  base::Variant* meshes = editor->GetScene()->description.FindChild("NavMeshes");
  ASSERT_NE(meshes, nullptr);
  base::Variant& mesh = meshes->AppendElement("NavMesh");
  mesh.Attribute("label")->SetString("walk");
  mesh.Attribute("file")->SetString("walk.xml");
  base::Variant& bad = meshes->AppendElement("NavMesh");
  bad.Attribute("label")->SetString("up");
  // This path leads out of the scene's folder, and the tool has to be refused for it.
  bad.Attribute("file")->SetString("../walk.xml");

  editor->SetSelection("NavMeshes", "walk");
  base::cl_Window* made = editor::MakeTool("NavMeshEditor");
  auto* opened = dynamic_cast<cl_NavMeshEditor*>(made);
  ASSERT_NE(opened, nullptr);
  // The scene names the mesh relative to its own folder; the tool gets the path with that folder
  // in front.
  EXPECT_EQ(opened->GetMeshFile(), "Scenes/s/walk.xml");
  EXPECT_TRUE(opened->HasMesh());
  // The window was never added to the root, so the test has to delete it itself.
  delete made;

  base::Variant& empty = meshes->AppendElement("NavMesh");
  empty.Attribute("label")->SetString("empty");
  empty.Attribute("file")->SetString("");
  for (const char* refused : {"up", "empty"}) {
    editor->SetSelection("NavMeshes", refused);
    EXPECT_EQ(editor::MakeTool("NavMeshEditor"), nullptr) << refused;
  }
  // No mesh has this label, so the selection names nothing that could be opened.
  editor->SetSelection("NavMeshes", "none");
  EXPECT_EQ(editor::MakeTool("NavMeshEditor"), nullptr);
}

}  // namespace

}  // namespace nav_mesh_editor_test
