// Scene layers drawn for real through their slots (software OpenGL, offscreen window),
// their pixels read back where the view puts them.
#include <gtest/gtest.h>

#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_draw_fixture.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace scene_draw_test {

namespace {

using drawtest::Near;
using drawtest::Rgb;
using picture_writer::Picture;
using scenetest::Xml;

class SceneDrawTest : public scenetest::SceneDrawFixture {
 protected:
  void SetUp() override {
    SetUpScene(9.0f);  // a view scale of 1.5
    if (HasFatalFailure()) return;
    FlatPicture("red.tga", picture_writer::Rgb(255, 0, 0));
    FlatPicture("white.tga", picture_writer::Rgb(255, 255, 255));
    Picture sea(16, 4);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 16; ++i) sea.at(i, j) = i < 8 ? picture_writer::Rgb(0, 255, 0) : picture_writer::Rgb(0, 0, 255);
    data.Picture("Scenes/d/sea.tga", sea);
  }
};

TEST_F(SceneDrawTest, LayersLandWherePaintedAtTheViewScaleAndFade) {
  auto red = Layer("Layer", R"(file="red.tga" x="10" y="10" w="8" h="8")");
  red->Draw(0, 0);
  EXPECT_TRUE(Near(Pixel(16, 16), {255, 0, 0}));
  EXPECT_TRUE(Near(Pixel(26, 26), {255, 0, 0}));  // 8 units are 12 pixels
  EXPECT_TRUE(Near(Pixel(13, 20), {0, 0, 0}));
  EXPECT_TRUE(Near(Pixel(28, 20), {0, 0, 0}));

  scene.viewX = 10;  // scrolled: the same layer at the left edge
  Clear(0xff000000);
  red->Draw(0, 0);
  EXPECT_TRUE(Near(Pixel(1, 16), {255, 0, 0}));
  scene.viewX = 0;

  auto white = Layer("Layer", R"(file="white.tga" x="40" y="10" w="8" h="8")");
  white->fade.SetTarget(0.5f, -1.0f);
  white->Draw(0, 0);
  EXPECT_TRUE(Near(Pixel(66, 20), {128, 128, 128}, 3));
  white->fade.SetTarget(0.0f, -1.0f);
  Clear(0xff000000);
  white->Draw(0, 0);
  EXPECT_TRUE(Near(Pixel(66, 20), {0, 0, 0}));
}

TEST_F(SceneDrawTest, TheSeaWrapsWithoutAGap) {
  auto sea = Layer("ScrollingLayer", R"(file="sea.tga" x="0" y="40" w="16" h="4" scroll="1" scroll_step="0.04")");
  sea->Update(2.0f);  // offset 4
  auto* scrolling = static_cast<cl_ScrollingLayer*>(sea.get());
  ASSERT_FLOAT_EQ(scrolling->offset, 4.0f);
  sea->Draw(0, 0);
  for (int x = 0; x < 30; ++x) {
    const Rgb p = Pixel(x, 62);
    EXPECT_TRUE(p.g > 200 || p.b > 200) << "gap at " << x;
  }
  EXPECT_TRUE(Near(Pixel(3, 62), {0, 0, 255}));   // the wrapped copy's right half
  EXPECT_TRUE(Near(Pixel(8, 62), {0, 255, 0}));   // the strip's start, 4 units in
  EXPECT_TRUE(Near(Pixel(32, 62), {0, 0, 0}));
}

TEST_F(SceneDrawTest, RainAtIntensityZeroAddsNothing) {
  Clear(0xff404040);
  auto rain = Layer("RainLayer",
                    R"(file="white.tga" w="8" h="8" texture="Scenes/d/white.tga" splashtexture="Scenes/d/white.tga" intensity="0")");
  static_cast<cl_RainLayer*>(rain.get())->phase = 0.5f;
  // The device merges what it is handed; EndScene sends it, so the count is this draw's.
  device->EndScene();
  const uint32_t before = device->Stats().drawCalls;
  device->BeginScene();
  rain->Draw(0, 0);
  device->EndScene();
  // Some 200 repeats a pass over the 160 x 120 target: a few draw calls each.
  EXPECT_LE(device->Stats().drawCalls - before, 6u);
  device->BeginScene();
  for (int x : {0, 40, 90, 150}) EXPECT_TRUE(Near(Pixel(x, 60), {64, 64, 64})) << x;
  static_cast<cl_RainLayer*>(rain.get())->intensity = 200.0f;
  rain->Draw(0, 0);
  EXPECT_GT(Pixel(40, 60).r, 100);
}

}  // namespace

namespace {

TEST_F(SceneDrawTest, HotSpotOutlinesThroughTheViewAndNoneWithoutPoints) {
  SceneHotSpot empty;
  empty.label = "nothing";
  empty.DrawDebug(scene);  // no points: no centre, no label
  for (int x : {0, 80, 159})
    for (int y : {0, 60, 119}) EXPECT_TRUE(Near(Pixel(x, y), {0, 0, 0})) << x << "," << y;

  SceneHotSpot crate;
  crate.area.Add({20, 20});
  crate.area.Add({60, 20});
  crate.area.Add({60, 50});
  crate.DrawDebug(scene);
  // Corner squares of 12 pixels round each point at view scale 1.5.
  EXPECT_TRUE(Near(Pixel(30, 30), {255, 170, 170}));
  EXPECT_TRUE(Near(Pixel(90, 75), {255, 170, 170}));
  EXPECT_TRUE(Near(Pixel(60, 60), {0, 0, 0}));
}

}  // namespace

namespace {

// Looking straight down on the ground around (20, 0, 10): a locator's zone outline is
// filled where its points lie, its sector fans out along its heading.
TEST_F(SceneDrawTest, LocatorGizmoZonesAndSectors) {
  base::cl_Camera top;
  top.position = {20, 60, 10};
  top.rotation = Quaternion::AxisAngle({1, 0, 0}, 1.5707964f);
  top.SetViewport(0, 0, 160, 120);
  top.zNear = 1;
  top.zFar = 1000;
  top.UpdateProjection();
  auto at = [&](float x, float z) {
    float sx, sy, depth;
    top.WorldToScreen(sx, sy, depth, {x, 0, z});
    return Pixel(int(std::lround(sx)), int(std::lround(sy)));
  };
  grSet3DMode();
  grSetCamera(&top);
  grSetZEnable(false);
  grSetCullMode(false, false);
  SceneLocator zone;
  ASSERT_TRUE(zone.ReadXml(Xml(R"(<L><p x="0" z="0"/><p x="20" z="0"/><p x="20" z="20"/><p x="0" z="20"/></L>)"), false, false));
  zone.DrawGizmo();
  EXPECT_TRUE(Near(at(10, 10), {0, 100, 100}, 4));
  EXPECT_TRUE(Near(at(30, 10), {0, 0, 0}));

  Clear(0xff000000);
  SceneLocator door;  // facing +x: the sector lies to the right of it only
  ASSERT_TRUE(door.ReadXml(Xml(R"(<L x="20" z="10" yaw="1.5707964" radius="15" angle="0.5"/>)"), false, false));
  door.DrawGizmo();
  EXPECT_TRUE(Near(at(30, 10), {0, 100, 100}, 4));
  EXPECT_TRUE(Near(at(10, 10), {0, 0, 0}));
  grSet2DMode();
}

}  // namespace

namespace {

// The demo harbour loaded from the data folder and drawn through its layers' slots:
// the door and the crate land where their hotspots outline them.
TEST_F(SceneDrawTest, TheHarbourDrawsWhereItsHotSpotsAre) {
  data.LinkDemoScene();
  cl_Scene harbour;
  ASSERT_TRUE(harbour.LoadProjectFile("demo"));
  harbour.LoadXml(false);
  harbour.camera.SetViewport(0, 0, 160, 120);
  harbour.zoom = 9.0f;  // view scale 1.5
  const struct {
    const char* hotspot;
    Rgb colour;
  } cases[] = {{"door", {70, 44, 30}}, {"crate", {150, 100, 50}}};
  for (const auto& c : cases) {
    const SceneHotSpot* spot = harbour.FindHotSpot(c.hotspot);
    ASSERT_NE(spot, nullptr);
    const Vector2 centre = spot->GetCentre();
    // The hotspot's middle brought to screen (80, 60).
    harbour.viewX = centre.x - 80 / 1.5f;
    harbour.viewY = centre.y - 60 / 1.5f;
    Clear(0xff000000);
    for (LayerList* list : {&harbour.backgroundElements, &harbour.stageElements})
      for (const auto& layer : *list) layer->Draw(0, 0);
    EXPECT_TRUE(Near(Pixel(80, 60), c.colour, 8)) << c.hotspot;
  }
}

}  // namespace

}  // namespace scene_draw_test
