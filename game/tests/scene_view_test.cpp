// The scene's view, ground ray, look-ups and object values, with stand-ins for the
// stage, the session and the editor plugged into the scene's hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/tests/scratch_dir.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_fixture.h"
#include "graphics/mesh.h"
#include "script/run/named.h"

namespace scene_view_test {

namespace {

using scenetest::Xml;

// What the stand-in session and stage answer; reset by each test.
struct StandIns {
  SceneStageInfo stage;
  bool haveStage = true;
  std::map<std::string, int32_t> states;  // label -> "state"
  std::vector<std::string> filled;        // "module:label" per fill
};
// Global because the hooks are lambdas without captures and need a fixed place to read their
// answers from and record their calls in.
StandIns g_standIns;

void InstallStandIns() {
  g_standIns = StandIns();
  SceneHooks hooks;
  hooks.getStage = [](SceneStageInfo& out) {
    if (g_standIns.haveStage) out = g_standIns.stage;
    return g_standIns.haveStage;
  };
  hooks.getObjectInfoValue = [](const char* module, const char* label, const char* key, int32_t def) {
    EXPECT_STREQ(key, "state");
    // Checks the caller as well as answering it: each query has to ask for "state" and pass the
    // current stage's module name, or an empty string when there is no stage.
    EXPECT_STREQ(module, g_standIns.haveStage ? g_standIns.stage.moduleName.CStr() : "");
    auto it = g_standIns.states.find(label);
    // A label without an entry returns the caller's own default, so the tests also cover what the
    // scene assumes about objects the session does not know.
    return it == g_standIns.states.end() ? def : it->second;
  };
  hooks.fillObjectInfo = [](CSS::t_Named*, const char* module, const char* label) {
    // A null module is recorded as "(null)", which keeps it apart from an empty name and lets the
    // tests tell characters from hotspots.
    g_standIns.filled.push_back(std::string(module ? module : "(null)") + ":" + label);
    return true;
  };
  SetSceneHooks(hooks);
}

class SceneViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.camera.SetViewport(0, 0, 1280, 720);
    InstallStandIns();
  }
  // The hooks outlive the fixture, so they are put back to their defaults for whichever test runs
  // next.
  void TearDown() override { SetSceneHooks(SceneHooks()); }
  // Adds a rectangle whose corners run round the outline, as crossed corners would enclose a
  // different area. The scene's list owns the hotspot, and the returned pointer is valid as long
  // as it stays in there.
  SceneHotSpot* AddHotSpot(const char* label, float x0, float y0, float x1, float y1) {
    auto spot = std::make_unique<SceneHotSpot>();
    spot->label = label;
    for (Vector2 p : {Vector2(x0, y0), Vector2(x1, y0), Vector2(x1, y1), Vector2(x0, y1)}) spot->area.Add(p);
    scene.hotSpots.push_back(std::move(spot));
    return scene.hotSpots.back().get();
  }

  scenetest::DataFolder data;
  cl_Scene scene;
};

TEST_F(SceneViewTest, SetViewZoomsCentresAndClampsTheLeftEdgeOnly) {
  // The zoom is 1280 divided by the rectangle's width, so 160 gives 8. The left edge is kept
  // between 0 and the scene's width less the visible width: 2560 - 160 = 2400 turns the 2500 of
  // "past the right edge" into 2400. For the wide case the middle, y 250, less half of 720 gives a
  // top of -110.
  const struct {
    const char* name;
    float x0, y0, x1, y1;
    float zoom, left, top;
  } cases[] = {
      {"half the screen", 0, 0, 640, 360, 2.0f, 0.0f, 0.0f},
      {"right edge", 2400, 0, 2560, 90, 8.0f, 2400.0f, 0.0f},
      {"past the left edge", -100, 0, 540, 360, 2.0f, 0.0f, 0.0f},
      {"past the right edge", 2500, 0, 2660, 90, 8.0f, 2400.0f, 0.0f},
      {"wider than 16:9 centres vertically", 0, 100, 1280, 400, 1.0f, 0.0f, -110.0f},
      {"the top is not clamped", 100, -50, 740, 310, 2.0f, 100.0f, -50.0f},
  };
  scene.width = 2560, scene.height = 720;
  for (const auto& c : cases) {
    // Set to a value other than 0 so that the check below sees SetView restart the timer.
    scene.viewTimer = 3.0f;
    scene.SetView(c.x0, c.y0, c.x1, c.y1);
    EXPECT_FLOAT_EQ(scene.zoom, c.zoom) << c.name;
    EXPECT_FLOAT_EQ(scene.viewLeft, c.left) << c.name;
    EXPECT_FLOAT_EQ(scene.viewTop, c.top) << c.name;
    EXPECT_EQ(scene.viewTimer, 0.0f) << c.name;
  }

  // Rectangles without a size have no zoom: the view stays as it was.
  const float nan = std::nanf("");
  // No width, no height, left and right swapped, a corner that is not a number, and an infinite
  // one. Each would give a zoom that is zero, negative or not finite, so SetView must return
  // before it changes anything, the timer included.
  const float degenerate[][4] = {
      {100, 0, 100, 360}, {0, 100, 640, 100}, {640, 0, 0, 360}, {0, 0, nan, 360}, {0, 0, 640, INFINITY}};
  scene.SetView(0, 0, 640, 360);
  scene.viewTimer = 3.0f;
  for (const auto& r : degenerate) {
    scene.SetView(r[0], r[1], r[2], r[3]);
    EXPECT_EQ(scene.zoom, 2.0f);
    EXPECT_EQ(scene.viewLeft, 0.0f);
    EXPECT_EQ(scene.viewTop, 0.0f);
    EXPECT_EQ(scene.viewTimer, 3.0f);
  }
}

TEST_F(SceneViewTest, TheProjectionCentreFollowsTheViewAndTheWorldLandsOnTheScene) {
  scene.width = 1920, scene.height = 720;  // a scroll range of 640
  scene.camera.position = {0, 200, -800};
  scene.camera.SetViewport(0, 0, 1280, 720);
  // Following the player at zoom 1: the middle of the range is the middle of the screen.
  scene.viewX = 320;
  scene.ApplyView();
  // The centre moves against the pan: 640 + (320 - viewX). At 320 that is the middle of the
  // screen, and at 0 it is 960.
  EXPECT_FLOAT_EQ(scene.camera.centre.x, 640.0f);
  EXPECT_FLOAT_EQ(scene.camera.centre.y, 360.0f);
  // The scene is 1.5 times as wide as the 1280 it is shown in, and the camera's zoom carries that
  // factor: 1.5 at a scene zoom of 1, and 3 at the zoom of 2 set below.
  EXPECT_FLOAT_EQ(scene.camera.zoom, 1.5f);
  scene.viewX = 0;  // scrolled to the left end: the picture's centre moves right
  scene.ApplyView();
  EXPECT_FLOAT_EQ(scene.camera.centre.x, 960.0f);

  // Zoomed on the scene's middle: the camera looks through the middle of the screen at
  // twice the zoom, and the scene point under the camera's axis is the window's middle.
  scene.SetView(640, 180, 1280, 540);
  scene.ApplyView();
  EXPECT_FLOAT_EQ(scene.camera.centre.x, 640.0f);
  EXPECT_FLOAT_EQ(scene.camera.centre.y, 360.0f);
  EXPECT_FLOAT_EQ(scene.camera.zoom, 3.0f);
  // WorldToScene goes through the pan, so viewX and viewY have to match the window that ApplyView
  // just used. The point is straight ahead of the camera at its own height and must land on the
  // window's middle, 640 + 320 and 180 + 180.
  scene.viewX = scene.viewLeft, scene.viewY = scene.viewTop;
  const Vector2 middle = scene.WorldToScene({0, 200, 0});
  EXPECT_NEAR(middle.x, 960.0f, 1e-2f);
  EXPECT_NEAR(middle.y, 360.0f, 1e-2f);

  // Not following: the window decides even at zoom 1.
  scene.trackCharacter = false;
  scene.SetView(0, 0, 1280, 720);
  scene.ApplyView();
  // viewX is still 640 from above, and following it would put the centre at 320. The 960 comes
  // from the window's left edge of 0.
  EXPECT_FLOAT_EQ(scene.camera.centre.x, 960.0f);
}

// A camera 100 above the ground looking along +z; the walk mesh is the square x 0..100,
// z 100..200.
class SceneRayTest : public SceneViewTest {
 protected:
  void SetUp() override {
    SceneViewTest::SetUp();
    scene.camera.position = {50, 100, 0};
    // The position is written directly to the camera, so the projection has to be brought up to
    // date before points are converted with it.
    scene.camera.UpdateProjection();
    // Built but not given to the scene yet, so the tests of the bare ground run without a walk
    // mesh.
    mesh = new base::cl_Mesh;
    auto* a = mesh->AddVertex(0, 0, 100, 0, 1, 0, 0, 0);
    auto* b = mesh->AddVertex(100, 0, 100, 0, 1, 0, 0, 0);
    auto* c = mesh->AddVertex(100, 0, 200, 0, 1, 0, 0, 0);
    auto* d = mesh->AddVertex(0, 0, 200, 0, 1, 0, 0, 0);
    // The two triangles share the diagonal from a to c and are wound the same way, so both face up
    // like the normals of their vertices.
    mesh->AddFace(a, c, b);
    mesh->AddFace(a, d, c);
  }
  void TearDown() override {
    // A mesh assigned to the scene is left for the scene to free. Only one that was never handed
    // over is deleted here, as doing both would free it twice.
    if (scene.walkMesh != mesh) delete mesh;
    SceneViewTest::TearDown();
  }
  // Gives the screen point under which a world point is seen. A ray cast back through it should
  // return to the same place, so the tests can be written in world coordinates.
  Vector2 ScreenOf(const Vector3& world) {
    float sx, sy, depth;
    scene.camera.WorldToScreen(sx, sy, depth, world);
    return {sx, sy};
  }
  base::cl_Mesh* mesh = nullptr;
};

TEST_F(SceneRayTest, GroundRaysHitOnlyGoingDown) {
  // The camera looks level, so the screen's middle row at 360 is the horizon. A ray just below it
  // would meet the ground only at an enormous distance, and that counts as a miss as well.
  const struct {
    const char* name;
    Vector2 screen;
    bool hit;
  } cases[] = {
      {"below the horizon", {640, 600}, true},
      {"level with the camera", {640, 360}, false},
      {"above the horizon", {640, 100}, false},
      {"a hair below level", {640, 360.01f}, false},
  };
  for (const auto& c : cases) {
    // Filled with sevens so that a miss is seen to clear the result to zero instead of leaving it
    // as it was.
    Vector3 out{7, 7, 7};
    EXPECT_EQ(scene.RayIntersect(c.screen, out, true, true), c.hit) << c.name;  // no walk mesh: the ground
    if (c.hit) {
      EXPECT_NEAR(out.y, 0.0f, 1e-3f) << c.name;
      EXPECT_GT(out.z, 0.0f) << c.name;
    } else {
      EXPECT_EQ(out.x, 0.0f) << c.name;
      EXPECT_EQ(out.y, 0.0f) << c.name;
      EXPECT_EQ(out.z, 0.0f) << c.name;
    }
  }
  const Vector2 far = ScreenOf({80, 0, 900});
  Vector3 out;
  // The first flag asks for the walk mesh, the second for its nearest edge when the mesh is
  // missed. With both off only the ground plane at y 0 is used.
  ASSERT_TRUE(scene.RayIntersect(far, out, false, false));
  EXPECT_NEAR(out.x, 80.0f, 0.05f);
  EXPECT_NEAR(out.z, 900.0f, 0.5f);
}

TEST_F(SceneRayTest, TheWalkMeshFirstThenItsNearestEdgeOrTheGround) {
  scene.walkMesh = mesh;
  Vector3 out;
  ASSERT_TRUE(scene.RayIntersect(ScreenOf({30, 0, 150}), out, true, false));
  EXPECT_NEAR(out.x, 30.0f, 0.05f);
  EXPECT_NEAR(out.z, 150.0f, 0.1f);

  // Straight behind the square, 200 past its far edge at z 200, so the ray misses the mesh but
  // still meets the ground.
  const Vector2 beyond = ScreenOf({50, 0, 400});
  ASSERT_TRUE(scene.RayIntersect(beyond, out, true, false));  // missed: the ground
  EXPECT_NEAR(out.z, 400.0f, 0.5f);
  ASSERT_TRUE(scene.RayIntersect(beyond, out, true, true));  // missed: the mesh's far edge
  EXPECT_NEAR(out.z, 200.0f, 0.5f);
  EXPECT_NEAR(out.x, 50.0f, 0.5f);
  // The edge flag has no effect on its own: without the mesh flag the result is the ground again.
  ASSERT_TRUE(scene.RayIntersect(beyond, out, false, true));  // the mesh not asked for
  EXPECT_NEAR(out.z, 400.0f, 0.5f);
}

TEST_F(SceneViewTest, HotSpotPicksSkipStateZeroAndKeepTheOutlinesEdges) {
  // The two squares overlap between 50 and 100. Earlier hotspots in the list win, so the order of
  // these calls decides what the overlap picks.
  AddHotSpot("shade", 0, 0, 100, 100);
  AddHotSpot("door", 50, 50, 150, 150);
  g_standIns.stage.moduleName = "demo";
  const struct {
    const char* name;
    Vector2 p;
    const char* want;  // null: none
  } cases[] = {
      {"inside the first only", {20, 20}, "shade"},
      {"the overlap picks the first", {75, 75}, "shade"},
      {"inside the second only", {120, 120}, "door"},
      {"left edge", {0, 20}, "shade"},
      {"top edge", {20, 0}, "shade"},
      {"right edge", {150, 120}, nullptr},
      {"bottom edge", {120, 150}, nullptr},
      {"outside", {200, 20}, nullptr},
  };
  auto check = [&](const char* stateNote) {
    for (const auto& c : cases) {
      SceneHotSpot* got = scene.FindHotSpotAt(c.p);
      EXPECT_STREQ(got ? got->label.CStr() : nullptr, c.want) << c.name << stateNote;
    }
  };
  check(" (no states)");

  // "state" 0 lets clicks through to the hotspot below; any other value picks.
  g_standIns.states["shade"] = 0;
  EXPECT_STREQ(scene.FindHotSpotAt({75, 75})->label.CStr(), "door");
  // Only the hotspot with state 0 lies here, so skipping it leaves nothing to pick.
  EXPECT_EQ(scene.FindHotSpotAt({20, 20}), nullptr);
  g_standIns.states["shade"] = 2;
  EXPECT_STREQ(scene.FindHotSpotAt({75, 75})->label.CStr(), "shade");

  // Without a session every hotspot counts as state 1.
  SetSceneHooks(SceneHooks());
  // With the hooks taken out this entry is no longer asked for. The table of cases must give the
  // same answers as at the start, the overlap included.
  g_standIns.states["shade"] = 0;
  check(" (no session)");
}

TEST_F(SceneViewTest, LocatorsWithinFifteenPixelsAndStageElementsNearTheirSortLine) {
  scene.width = 1280, scene.height = 720;
  scene.camera.position = {0, 0, -500};
  scene.camera.UpdateProjection();
  // "far" is put in the list first, so finding the door means that the search went past a locator
  // that is too far away.
  for (const char* name : {"far", "door"}) {
    auto locator = std::make_unique<SceneLocator>();
    locator->label = name;
    locator->locator.position = std::string(name) == "door" ? Vector3(0, 0, 0) : Vector3(400, 200, 0);
    scene.locators.push_back(std::move(locator));
  }
  // The door sits at the screen's middle.
  const struct {
    float dx, dy;
    bool found;
  } cases[] = {{0, 0, true},   {-14, 0, true},  {-15, 0, false}, {14.9f, 14.9f, true},
               {15, 0, false}, {0, -15, false}, {0, 14, true}};
  for (const auto& c : cases) {
    SceneLocator* got = scene.FindLocatorAt({640 + c.dx, 360 + c.dy});
    EXPECT_EQ(got != nullptr && got->label == "door", c.found) << c.dx << "," << c.dy;
  }

  auto layer = std::make_unique<cl_Layer>(&scene);
  layer->label = "wall";
  layer->ysort = 300;
  // Elements 0 and 2 are the left and right sides of the bounds. A hit needs an x strictly between
  // them and a y less than 5 from ysort, so 304.9 is found and 305 is not.
  layer->bounds[0] = 100, layer->bounds[2] = 200;
  scene.stageElements.push_back(std::move(layer));
  EXPECT_NE(scene.FindStageElementAt(150, 304.9f), nullptr);
  EXPECT_EQ(scene.FindStageElementAt(150, 305), nullptr);
  EXPECT_EQ(scene.FindStageElementAt(100, 300), nullptr);  // the side edges are outside
  EXPECT_EQ(scene.FindStageElementAt(200, 300), nullptr);
}

TEST_F(SceneViewTest, LookUpsByCategoryAndType) {
  // Makes the layer through the scene's own factory, so its type is the one the typed look-ups
  // below search for. The list takes ownership of it.
  auto add = [&](LayerList& list, const char* type, const char* label) {
    cl_Layer* layer = scene.CreateLayer(type);
    ASSERT_NE(layer, nullptr) << type;
    layer->label = label;
    list.emplace_back(layer);
  };
  add(scene.stageElements, "TextureStripLayer", "strip");
  add(scene.backgroundElements, "ScrollingLayer", "sea");
  add(scene.rain, "RainLayer", "drops");
  add(scene.foregroundElements, "Layer", "drops");
  EXPECT_EQ(scene.FindTextureStripLayer("strip"), scene.stageElements.front().get());
  EXPECT_EQ(scene.FindScrollingLayer("sea"), scene.backgroundElements.front().get());
  // The label exists, but on a layer of another type, and the typed look-ups then return null
  // instead of a pointer of the wrong kind.
  EXPECT_EQ(scene.FindScrollingLayer("strip"), nullptr);
  EXPECT_EQ(scene.FindVideoLayer("sea"), nullptr);
  // The rain list only, though the foreground's layer of that label is found first overall.
  EXPECT_EQ(scene.FindRainLayer("drops"), scene.rain.front().get());
  EXPECT_EQ(scene.FindElement("drops"), scene.foregroundElements.front().get());
  EXPECT_EQ(scene.FindElementInCategory("ForegroundElements", "drops"),
            scene.foregroundElements.front().get());
  // "Locators" is a real category, but its elements are not layers, so the look-up gives null just
  // as it does for a null category.
  EXPECT_EQ(scene.FindElementInCategory("Locators", "drops"), nullptr);
  EXPECT_EQ(scene.FindElementInCategory(nullptr, "drops"), nullptr);
  EXPECT_EQ(scene.CountTextureStrips(), 1);
}

TEST_F(SceneViewTest, ObjectIndicesCountHotSpotsThenIndexedCharacters) {
  AddHotSpot("door", 0, 0, 10, 10);
  AddHotSpot("crate", 20, 0, 30, 10);
  g_standIns.stage.moduleName = "demo";
  // "lantern" is on the stage but not indexed. It takes no number, so "keeper" directly follows
  // "hero": the hotspots are 0 and 1, and the characters 2 and 3.
  const std::pair<const char*, bool> characters[] = {{"hero", true}, {"lantern", false}, {"keeper", true}};
  for (auto [label, indexed] : characters) {
    SceneStageCharacter c;
    c.label = label;
    c.indexed = indexed;
    g_standIns.stage.characters.push_back(c);
  }
  CSS::t_Named object;
  const struct {
    int32_t index;
    const char* filled;  // null: false
  } cases[] = {{-1, nullptr},      {0, "demo:door"},     {1, "demo:crate"},
               {2, "(null):hero"}, {3, "(null):keeper"}, {4, nullptr}};
  for (const auto& c : cases) {
    g_standIns.filled.clear();
    EXPECT_EQ(scene.FillObjectValueByIndex(&object, c.index), c.filled != nullptr) << c.index;
    if (c.filled) {
      ASSERT_EQ(g_standIns.filled.size(), 1u);
      EXPECT_EQ(g_standIns.filled[0], c.filled);
    }
  }
  g_standIns.filled.clear();
  EXPECT_TRUE(scene.FillObjectValueByName(&object, "crate"));
  EXPECT_TRUE(scene.FillObjectValueByName(&object, "lantern"));  // by name any stage character
  EXPECT_FALSE(scene.FillObjectValueByName(&object, "nobody"));
  EXPECT_FALSE(scene.FillObjectValueByName(&object, nullptr));
  // Just the two matches were filled. The unknown and the null name return false without calling
  // the hook.
  EXPECT_EQ(g_standIns.filled, (std::vector<std::string>{"demo:crate", "(null):lantern"}));

  g_standIns.haveStage = false;  // no stage: no index, and only hotspots by name
  // Index 0 would be the door, but numbering depends on the stage, so without one even the
  // hotspots cannot be reached by index.
  EXPECT_FALSE(scene.FillObjectValueByIndex(&object, 0));
  EXPECT_FALSE(scene.FillObjectValueByName(&object, "hero"));
  EXPECT_TRUE(scene.FillObjectValueByName(&object, "door"));
}

TEST_F(SceneViewTest, SceneInfoCountsAndTheLayerListsCompiledForm) {
  scene.label = "harbour";
  scene.stageElements.emplace_back(scene.CreateLayer("TextureStripLayer"));
  scene.stageElements.emplace_back(scene.CreateLayer("Layer"));
  scene.stageElements.emplace_back(scene.CreateLayer("Layer"));
  scene.specialFx.emplace_back(scene.CreateLayer("Layer"));
  scene.locators.push_back(std::make_unique<SceneLocator>());
  // The whole text is compared, so wording, spelling, order and tabs are all fixed by this test.
  // The stage count of 3 is split into 2 plain layers and 1 strip.
  EXPECT_EQ(
      std::string(scene.GetSceneInfoText().CStr()),
      "SceneInfo:\nLabel: harbour\nHeavenLayerCnt: 0\nBackgroundLayerCnt: 0\nStageElementsCnt: 3\n"
      "\tStageLayersCnt: 2, TextureStripsCnt: 1\nForegroundElementsCnt: 0\nSpezialFXCnt: 1\nLightsCnt: 0\n"
      "LocatorsCnt: 1\nHotspotsCnt: 0\nFrontFogElementsCnt: 0\nRainLayersCnt: 0\nParticlesCnt: 0\n");

  // Count, then per layer its type name and its own body.
  scene.stageElements.front()->label = "a";
  const std::string path = data / "layers.bin";
  base::File f;
  ASSERT_TRUE(f.Open(path.c_str(), base::File::WRITING));
  ASSERT_TRUE(cl_Scene::WriteLayerList(f, scene.stageElements));
  // Closed before it is opened again for reading, so that everything written has reached the file.
  ASSERT_TRUE(f.Close());
  ASSERT_TRUE(f.Open(path.c_str(), base::File::READING));
  int32_t count = 0;
  base::String type;
  ASSERT_TRUE(scene_io::ReadI32(f, count));
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(scene_io::ReadString(f, type));
  EXPECT_EQ(type, "TextureStripLayer");
  // The type name is stored ahead of the body because the reader has to create the right kind of
  // layer before that layer can read its own data. Only the first of the three is read back here.
  std::unique_ptr<cl_Layer> back(scene.CreateLayer(type.CStr()));
  ASSERT_TRUE(back->ReadBinary(f));
  EXPECT_EQ(back->label, "a");
  f.Close();
}

}  // namespace

}  // namespace scene_view_test
