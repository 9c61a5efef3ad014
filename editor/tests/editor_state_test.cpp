// The editor state: toggle keys, edge scrolling, nudges, picks and drags, and what
// each writes to the project file.

#include <cmath>

#include "editor/tests/editor_fixture.h"
#include "game/scene_records.h"

namespace editortest {

namespace editor_state_test {
namespace {

using base::InputEvent;

TEST_F(EditorTest, ToggleKeysFlipTheDrawingSwitchesOnlyWithDeveloperKeysAndWithoutCtrl) {
  struct Case {
    uint8_t key;
    bool* target;
  } cases[] = {
      {0x23, &GetSceneDeveloperDisplay().hotSpots}, {0x31, &GetSceneDeveloperDisplay().walkMesh},
      {0x26, &GetSceneDeveloperDisplay().locators}, {0x30, &GetSceneDeveloperDisplay().layerOutlines},
      {0x1F, &GetSceneDeveloperDisplay().stepMask}, {0x18, &GetCharacterDeveloperDisplay().showOccluders},
  };
  for (const Case& c : cases) {
    InputEvent e = toolkittest::Key(c.key);
    e.modifiers = InputEvent::CONTROL;
    EXPECT_FALSE(editor->HandleEvent(e)) << int(c.key);
    EXPECT_FALSE(*c.target);
    EXPECT_TRUE(editor->HandleEvent(toolkittest::Key(c.key))) << int(c.key);
    EXPECT_TRUE(*c.target) << int(c.key);
  }
  EXPECT_TRUE(GetCharacterDeveloperDisplay().movementDebug);  // N shows the walking too
  EXPECT_EQ(editor->GetStatusText(),
            "Show HotSpots=1 Show NavMesh=1 Show Locators=1 Show Boundaries=1 Show Stepmask=1");
  g_Debug_KeysEnabled = false;
  EXPECT_FALSE(editor->HandleEvent(toolkittest::Key(0x23)));
  EXPECT_TRUE(GetSceneDeveloperDisplay().hotSpots);
  EXPECT_FALSE(editor->HandleEvent(toolkittest::Key(0x23, 0, false)));  // releases do nothing
  EXPECT_TRUE(editor->HandleEvent(toolkittest::Key(59)));               // F1 stops here
}

TEST_F(EditorTest, EdgeScrollStaysWithinZeroAndTheWideSceneLimit) {
  ASSERT_TRUE(Open());
  cl_Scene* scene = editor->GetScene();
  const float limit = 1920.0f - 1.7777778f * 720.0f;
  struct Case {
    float start, mouseX, dt, expected;
  } cases[] = {
      {100, 2, 0.1f, 40},               // left edge: 60 units at 600 a second
      {30, 2, 0.1f, 0},                 // never below 0
      {100, 1278, 0.1f, 160},           // right edge
      {limit - 10, 1278, 0.1f, limit},  // never past the limit
      {100, 640, 0.1f, 100},            // middle: no pan
  };
  uint32_t sequence = 0;
  for (const Case& c : cases) {
    scene->viewX = c.start;
    InputEvent move = toolkittest::Move(int(c.mouseX), 300);
    move.sequence = ++sequence;  // the mouse's own record
    editor->HandleEvent(move);
    Frame(c.dt);
    EXPECT_NEAR(scene->viewX, c.expected, 0.01f) << c.start << " " << c.mouseX;
  }
}

// A pointer that never entered the window sits at the default 0: keys and synthetic
// moves repeat that position, and the view stays until the mouse reports one.
TEST_F(EditorTest, EdgeScrollWaitsForTheMouseToReportThePointer) {
  ASSERT_TRUE(Open());
  cl_Scene* scene = editor->GetScene();
  scene->viewX = 100.0f;
  Frame(0.1f);
  InputEvent key = toolkittest::Key(0x1E);
  key.sequence = 7;
  editor->HandleEvent(key);
  Frame(0.1f);
  editor->HandleEvent(toolkittest::Move(0, 0));  // synthetic: sequence 0
  Frame(0.1f);
  EXPECT_FLOAT_EQ(scene->viewX, 100.0f);
  InputEvent move = toolkittest::Move(2, 300);
  move.sequence = 8;
  editor->HandleEvent(move);
  Frame(0.1f);
  EXPECT_NEAR(scene->viewX, 40.0f, 0.01f);
}

TEST_F(EditorTest, NudgesMoveTheSelectionAndWriteItsPlacement) {
  ASSERT_TRUE(Open());
  editor->SetSelection("StageElements", "a");
  struct Case {
    uint8_t key;
    uint16_t modifiers;
    float dx, dy;
  } cases[] = {{203, 0, -1, 0},
               {205, 0, 1, 0},
               {200, 0, 0, -1},
               {208, 0, 0, 1},
               {203, InputEvent::SHIFT, -10, 0},
               {200, InputEvent::SHIFT, 0, -10}};
  cl_Layer* a = editor->GetScene()->FindElementInCategory("StageElements", "a");
  for (const Case& c : cases) {
    const float x = a->x, y = a->y;
    const int32_t ysort = a->ysort;
    InputEvent e = toolkittest::Key(c.key);
    e.modifiers = c.modifiers;
    editor->HandleEvent(e);
    EXPECT_EQ(a->x, x + c.dx);
    EXPECT_EQ(a->y, y + c.dy);
    EXPECT_EQ(a->ysort, ysort + int32_t(c.dy));
    base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
    const base::Variant* d = file.FindChild("StageElements")->FindChildWhere("label", "a");
    float xo = 0, yo = 0;
    d->GetAttributeFloat("xoffset", xo);
    d->GetAttributeFloat("yoffset", yo);
    EXPECT_EQ(xo, a->x - 100.0f);
    EXPECT_EQ(yo, a->y - 100.0f);
  }
  // A sort line at the end of the int range stays there.
  for (const auto& [start, key] : {std::pair{INT32_MAX, uint8_t(208)}, std::pair{INT32_MIN, uint8_t(200)}}) {
    a->ysort = start;
    EXPECT_TRUE(editor->NudgeSelected(key, InputEvent::SHIFT));
    EXPECT_EQ(a->ysort, start);
  }
  editor->SetSelection("StageElements", "b");  // locked
  const std::string before = Project();
  EXPECT_FALSE(editor->NudgeSelected(205, 0));
  EXPECT_EQ(Project(), before);
}

TEST_F(EditorTest, ACtrlDragResizesAndAMoveDragWritesOnlyThePlacementOnceAtRelease) {
  ASSERT_TRUE(Open());
  base::Variant original = editor->GetScene()->description;
  editor->SetSelection("StageElements", "a");
  cl_Layer* a = editor->GetScene()->FindElementInCategory("StageElements", "a");

  // Without Ctrl (or Shift with layer drag) stage layers are not taken.
  g_Editor_UseLayerDrag = false;
  EXPECT_FALSE(PickS(150, 150, InputEvent::SHIFT));
  g_Editor_UseLayerDrag = true;
  EXPECT_TRUE(PickS(150, 150, InputEvent::SHIFT));  // move: grabbed at the centre
  const std::string before = Project();
  DragS(170, 140);
  DragS(180, 160);
  EXPECT_EQ(a->x, 130.0f);
  EXPECT_EQ(a->y, 110.0f);
  EXPECT_EQ(a->ysort, 210);
  EXPECT_EQ(Project(), before);  // nothing written while dragging
  editor->EndDrag();
  base::Variant after = ReadTree("Scenes/s/ProjectFile.xml");
  base::Variant* d = after.FindChild("StageElements")->FindChildWhere("label", "a");
  float v = 0;
  EXPECT_TRUE(d->GetAttributeFloat("xoffset", v) && v == 30.0f);
  EXPECT_TRUE(d->GetAttributeFloat("yoffset", v) && v == 10.0f);
  // Every other attribute and element is as it was.
  base::Variant* was = original.FindChild("StageElements")->FindChildWhere("label", "a");
  for (const char* name : {"xoffset", "yoffset", "w", "h"}) *was->Attribute(name) = *d->FindAttribute(name);
  base::Text want, got;
  base::Variant::WriteXmlNode(want, original, 0);
  base::Variant::WriteXmlNode(got, after, 0);
  EXPECT_STREQ(got.CStr(), want.CStr());

  // Ctrl: the bottom-right corner follows the pointer.
  EXPECT_TRUE(PickS(220, 200, InputEvent::CONTROL));
  DragS(260, 230);
  editor->EndDrag();
  EXPECT_EQ(a->w, 140.0f);
  EXPECT_EQ(a->h, 130.0f);
  EXPECT_EQ(Attr("StageElements", "a", "w"), 140.0f);

  // On a half-size view a pixel is two scene units: the corner still follows the pointer.
  editor->GetScene()->camera.SetViewport(0, 0, 640, 360);
  EXPECT_TRUE(PickS(265, 235, InputEvent::CONTROL));
  DragS(300, 260);
  editor->EndDrag();
  EXPECT_EQ(a->w, 175.0f);
  EXPECT_EQ(a->h, 155.0f);
}

TEST_F(EditorTest, OverlappingCandidatesGoToTheNearerCentreAndTiesToTheEarlier) {
  ASSERT_TRUE(Open());
  GetSceneDeveloperDisplay().layerOutlines = true;  // every label may be picked
  cl_Scene* scene = editor->GetScene();
  cl_Layer* a = scene->FindElementInCategory("StageElements", "a");
  cl_Layer* c = scene->FindElementInCategory("StageElements", "c");
  // The locked b is never taken, however near.
  EXPECT_FALSE(PickS(215, 215, InputEvent::CONTROL));
  // c moved onto a: the same bounds, so a tie.
  c->x = a->x, c->y = a->y;
  for (int i = 0; i < 4; ++i) c->bounds[i] = a->bounds[i];
  editor->SetSelection("StageElements", "x");
  ASSERT_TRUE(PickS(150, 150, InputEvent::CONTROL));
  DragS(300, 300);
  EXPECT_EQ(a->w, 250.0f);  // the earlier one
  EXPECT_EQ(c->w, 100.0f);
  editor->EndDrag();
  // c a little right: a point right of both centres is nearer c's.
  c->x = 110;
  c->bounds[0] = 110, c->bounds[2] = 210;
  a->w = a->h = 100, a->bounds[2] = 200, a->bounds[3] = 200;
  ASSERT_TRUE(PickS(190, 150, InputEvent::CONTROL));
  DragS(300, 300);
  EXPECT_NE(c->w, 100.0f);
  EXPECT_EQ(a->w, 100.0f);
  editor->EndDrag();
}

TEST_F(EditorTest, AHotspotVertexWithinSixUnitsIsDraggedAndWritten) {
  ASSERT_TRUE(Open());
  editor->SetSelection("HotSpots", "door");
  cl_Scene* scene = editor->GetScene();
  // Exactly six units away is not a vertex grab; it is inside the polygon though.
  ASSERT_TRUE(PickS(506, 300, 0));
  editor->EndDrag();
  EXPECT_EQ(scene->hotSpots.front()->area.points[0].x, 500.0f);
  ASSERT_TRUE(PickS(505.9f, 300, 0));
  DragS(525.9f, 330);
  editor->EndDrag();
  const base::Vector2 p = scene->hotSpots.front()->area.points[0];
  EXPECT_NEAR(p.x, 520.0f, 0.01f);
  EXPECT_NEAR(p.y, 330.0f, 0.01f);
  base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
  const base::Variant* point = file.FindChild("HotSpots")->FindChildWhere("label", "door")->ChildAt(0);
  float x = 0, y = 0;
  point->GetAttributeFloat("x", x);
  point->GetAttributeFloat("y", y);
  EXPECT_NEAR(x, 520.0f, 0.01f);
  EXPECT_NEAR(y, 330.0f, 0.01f);
  // Hotspots are not picked when neither selected nor shown.
  editor->SetSelection("StageElements", "a");
  EXPECT_FALSE(PickS(505.9f, 300, 0));
}

TEST_F(EditorTest, AYSortLineIsDraggedAndWrittenAtRelease) {
  ASSERT_TRUE(Open());
  editor->SetSelection("StageElements", "a");
  cl_Scene* scene = editor->GetScene();
  cl_Layer* a = scene->FindElementInCategory("StageElements", "a");
  const base::Vector2 line = ToScreen(150, float(a->ysort));
  ASSERT_TRUE(Press(line.x, line.y));
  EXPECT_TRUE(editor->IsDraggingYSort());
  MoveTo(line.x, line.y + 10 * scene->GetViewScale());
  Release(line.x, line.y);
  EXPECT_EQ(a->ysort, 210);
  EXPECT_EQ(Attr("StageElements", "a", "ysort"), 210.0f);
  EXPECT_EQ(ReadTree("Scenes/s/ProjectFile.xml")
                .FindChild("StageElements")
                ->FindChildWhere("label", "a")
                ->FindAttribute("ysort")
                ->AsFloat(),
            210.0f);
}

TEST_F(EditorTest, BadPositionsAndMissingPlacesNeverSpoilTheFile) {
  ASSERT_TRUE(Open());
  editor->SetSelection("StageElements", "a");
  ASSERT_TRUE(PickS(150, 150, InputEvent::CONTROL));
  DragS(NAN, 10);
  DragS(1e30f, 1e30f);
  editor->EndDrag();
  base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
  float w = 0;
  file.FindChild("StageElements")->FindChildWhere("label", "a")->GetAttributeFloat("w", w);
  EXPECT_TRUE(std::isfinite(w));
  // A description without "x" and "y" counts them 0.
  editor->GetScene()->description.FindChild("StageElements")->FindChildWhere("label", "c")->SetName("Layer");
  base::Variant* c = Desc("StageElements", "c");
  c->Attribute("x")->SetString("abc");
  editor->SetSelection("StageElements", "c");
  EXPECT_TRUE(editor->NudgeSelected(205, 0));
  EXPECT_EQ(Attr("StageElements", "c", "xoffset"), 301.0f);
  // No scene: everything answers no.
  editor->DeleteScene();
  EXPECT_FALSE(editor->NudgeSelected(205, 0));
  EXPECT_FALSE(editor->PickAt(1, 1, 0));
  editor->Drag(1, 1);
  editor->EndDrag();
}

TEST_F(EditorTest, ADragWhoseTargetWasRemovedMeanwhileLetsGo) {
  ASSERT_TRUE(Open());
  cl_Scene* scene = editor->GetScene();
  g_Editor_UseLayerDrag = true;
  // An element, a hotspot and a y-sort line, each removed between the press and the moves.
  struct Case {
    const char* category;
    const char* label;
    float x, y;
    uint16_t modifiers;
  };
  const Case cases[] = {{"StageElements", "a", 150, 150, InputEvent::SHIFT},
                        {"HotSpots", "door", 505, 300, 0}};
  for (const Case& c : cases) {
    editor->SetSelection(c.category, c.label);
    ASSERT_TRUE(PickS(c.x, c.y, c.modifiers)) << c.category;
    scene->RemoveElement(c.category, c.label, true);
    DragS(c.x + 20, c.y + 20);
    EXPECT_FALSE(editor->IsDragging()) << c.category;
    editor->EndDrag();
    EXPECT_EQ(Desc(c.category, c.label), nullptr) << c.category;
  }
  editor->SetSelection("StageElements", "c");
  const base::Vector2 line = ToScreen(350, float(scene->FindElementInCategory("StageElements", "c")->ysort));
  ASSERT_TRUE(Press(line.x, line.y));
  ASSERT_TRUE(editor->IsDraggingYSort());
  scene->RemoveElement("StageElements", "c", true);
  MoveTo(line.x, line.y + 10);
  editor->Render();
  Release(line.x, line.y);
  EXPECT_FALSE(editor->IsDragging());
}

TEST_F(EditorTest, HotspotsOfNoneOrTenThousandPointsAndMissingCategoriesAreEditedSafely) {
  // A project of hotspots only: one without points, one of a hundred rows of a hundred.
  std::string project = "<Project name=\"s\" w=\"1280\" h=\"720\"><HotSpots><HotSpot label=\"none\"/>";
  project += "<HotSpot label=\"big\">";
  for (int i = 0; i < 10000; ++i)
    project +=
        "<Point x=\"" + std::to_string(200 + i % 100) + "\" y=\"" + std::to_string(200 + i / 100) + "\"/>";
  project += "</HotSpot></HotSpots></Project>";
  Write("Scenes/s/ProjectFile.xml", project);
  cl_SceneEditorPanel* panel = OpenSceneEditor();
  ASSERT_NE(panel, nullptr);
  GetSceneDeveloperDisplay().hotSpots = true;
  editor->SetSelection("HotSpots", "none");
  EXPECT_FALSE(PickS(10, 10, 0));
  EXPECT_TRUE(PickS(250, 250, 0));  // the first vertex within reach moves by (10, 5)
  DragS(260, 255);
  editor->EndDrag();
  // Actions on categories that are not there do nothing.
  GetSceneDeveloperDisplay().hotSpots = false;
  editor->SetSelection("StageElements", "a");
  EXPECT_FALSE(editor->NudgeSelected(205, 0));
  EXPECT_FALSE(PickS(250, 250, InputEvent::CONTROL));
  for (const char* b : {"Up", "Down", "Remove", "Lock", "Hide", "Add", "Edit"}) Button(panel, b);
  Frame();
  // What was saved reads back as the description holds it.
  base::Variant file = ReadTree("Scenes/s/ProjectFile.xml");
  base::Text saved, held;
  base::Variant::WriteXmlNode(saved, file, 0);
  base::Variant::WriteXmlNode(held, editor->GetScene()->description, 0);
  EXPECT_STREQ(saved.CStr(), held.CStr());
  const base::Variant* big = file.FindChild("HotSpots")->FindChildWhere("label", "big");
  ASSERT_EQ(big->Count(), 10000);
  int moved = 0;
  for (int i = 0; i < 10000; ++i) {
    const float gx = float(200 + i % 100), gy = float(200 + i / 100);
    float x = 0, y = 0;
    big->ChildAt(i)->GetAttributeFloat("x", x);
    big->ChildAt(i)->GetAttributeFloat("y", y);
    if (x == gx && y == gy) continue;
    ++moved;
    EXPECT_LT((gx - 250) * (gx - 250) + (gy - 250) * (gy - 250), 36.0f);
    EXPECT_EQ(x, gx + 10.0f);
    EXPECT_EQ(y, gy + 5.0f);
  }
  EXPECT_EQ(moved, 1);
}

TEST_F(EditorTest, OpeningRefusesMissingAndUnparsableProjectsAndSavesNothingUnchanged) {
  EXPECT_FALSE(editor->OpenScene(""));
  EXPECT_FALSE(editor->OpenScene("nothing"));
  EXPECT_FALSE(editor->OpenScene("../Scenes/s"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Scenes/nothing"));
  Write("Scenes/broken/ProjectFile.xml", "<Project><Lights></Project");
  EXPECT_FALSE(editor->OpenScene("broken"));
  EXPECT_EQ(editor->GetScene(), nullptr);
  EXPECT_NE(editor->GetNotice().find("broken"), std::string::npos);
  EXPECT_EQ(Read("Scenes/broken/ProjectFile.xml"), "<Project><Lights></Project");

  ASSERT_TRUE(Open());
  EXPECT_TRUE(editor->SaveProjectFile());
  EXPECT_EQ(Project(), kProject);  // unchanged: the file keeps its bytes
}

TEST_F(EditorTest, ExportSkipsCompiledScenesOfTheCurrentVersionOnly) {
  ASSERT_TRUE(Open());
  ASSERT_TRUE(editor->GetScene()->ExportDat());
  editor->DeleteScene();
  Traces().clear();
  editor->ExportAllScenes();
  EXPECT_NE(Traces().find("exporting s"), std::string::npos);
  EXPECT_NE(Traces().find("skipping... dat file exists."), std::string::npos);
  // Another version is written again.
  std::string bytes = Read("Data/s.dat");
  ASSERT_GE(bytes.size(), 4u);
  bytes[0] = char(0x02);
  Write("Data/s.dat", bytes);
  Traces().clear();
  editor->ExportAllScenes();
  EXPECT_NE(Traces().find("scene complete."), std::string::npos);
  EXPECT_EQ(Traces().find("skipping"), std::string::npos);
}

}  // namespace
}  // namespace editor_state_test

}  // namespace editortest
