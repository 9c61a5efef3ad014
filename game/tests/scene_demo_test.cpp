// The demo's scenes as the game loads them from the data folder: lists in file order,
// the camera of "nav.scene", the walk mesh with its zones, the hud told of the pan,
// fog and clamp values at the device, water and smoke; every locator stands on its
// walk mesh inside its painted floor.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/random.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_fixture.h"
#include "graphics/mesh.h"
#include "graphics/particle_system.h"
#include "graphics/texture_strip.h"
#include "platform/render_state.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace scene_demo_test {

namespace {

// Loads two real scenes from the source tree's data folder and checks what loading leaves in the
// scene, in the script context and in the render state block. SetUp makes the data folder current,
// because scene paths are relative to it, and gives the shared script context a compiler, a print
// callback and an OnPanChange function. When a load reports its pan, that function prints it and
// the text lands in said(). Each test calls LoadProjectFile, then LoadXml, then compares lists and
// single values, and has every locator checked against the walk mesh and the step mask. TearDown
// puts back the directory and empties the context, since both outlive the fixture.
class SceneDemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_old = std::filesystem::current_path();
    std::filesystem::current_path(std::string(QUARVEL_SOURCE_DIR) + "/data");
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    ResetGameOptions();
    // The lines are kept in a static, so without this a test would still see the pan printed by
    // the one before it.
    said().clear();
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
    context.Init(new CSS::Compiler, [](const char* text) { said().push_back(text); }, nullptr);
    // The x comes first in the printed text, so a test can check the pan by the first characters
    // alone. A result of 0 means the text compiled.
    ASSERT_EQ(static_cast<CSS::Compiler*>(context.GetCompiler())
                  ->CompileText("hud.cis", "function OnPanChange(float x, float y) { Debugout(x, \",\", y); }\n"),
              0);
  }
  void TearDown() override {
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetOutputs(nullptr, nullptr);
    context.SetCompiler(nullptr);
    std::filesystem::current_path(m_old);
  }
  // A static reached through a function, so the print callback in SetUp can use it without
  // capturing anything.
  static std::vector<std::string>& said() {
    static std::vector<std::string> lines;
    return lines;
  }
  // Puts a comma after each label, in list order. A layer without a label therefore shows as two
  // commas in a row, and an empty list gives an empty string.
  static std::string Labels(const LayerList& list) {
    std::string s;
    for (const auto& l : list) s += std::string(l->label.CStr()) + ",";
    return s;
  }
  template <class T>
  static std::string RecordLabels(const SceneList<T>& list) {
    std::string s;
    for (const auto& r : list) s += std::string(r->label.CStr()) + ",";
    return s;
  }
  // Every locator on a face of the walk mesh, and, through the game's view at the
  // middle pan, on the step mask's painted floor.
  static void ExpectLocatorsOnTheFloor(cl_Scene& scene) {
    // An ASSERT here leaves only this helper; the test that called it runs on.
    ASSERT_NE(scene.walkMesh, nullptr);
    const cl_Layer* step = scene.FindSpecialFx("stepmask");
    ASSERT_NE(step, nullptr);
    // A copy, so the viewport, zoom and projection set below do not change the scene's own camera.
    base::cl_Camera view = scene.camera;
    view.SetViewport(0, 0, 1280, 720);
    // A scene 1920 units wide gives a zoom of 1.5 on the 1280 pixel viewport.
    view.zoom = scene.width / 1280.0f;
    view.UpdateProjection();
    for (const auto& locator : scene.locators) {
      const Vector3 p = locator->locator.position;
      Vector3 hit;
      // The ray starts 100 units above the locator and points straight down, so the locator need
      // not lie exactly on the face. Null means there is no walk mesh under it.
      EXPECT_NE(scene.walkMesh->RayIntersect({p + Vector3(0, 100, 0), {0, -1, 0}}, hit), nullptr)
          << locator->label.CStr();
      float sx, sy, depth;
      view.WorldToScreen(sx, sy, depth, p);
      // The mask covers the whole scene while sx counts from the view's left edge, so the pan is
      // added: with viewX 320, sx 100 reads column 420.
      const int x = int(scene.viewX + sx), y = int(sy);
      // This has to stop the helper, because the pixel is read next at these coordinates.
      ASSERT_TRUE(x >= 0 && y >= 0 && x < step->stepPixels.width && y < step->stepPixels.height)
          << locator->label.CStr() << " at " << x << "," << y;
      const uint8_t* px = step->stepPixels.Pixel(x, y);
      // Bytes 0 and 2 are blue and red; a pixel with green alone does not count as floor.
      EXPECT_TRUE(px[0] > 0 || px[2] > 0) << locator->label.CStr() << " off the floor at " << x << "," << y;
    }
  }
  std::filesystem::path m_old;
};

TEST_F(SceneDemoTest, TheHarbour) {
  cl_Scene scene;
  ASSERT_TRUE(scene.LoadProjectFile("demo"));
  scene.LoadXml(false);
  EXPECT_EQ(Labels(scene.heavenElements), "sky,");
  EXPECT_EQ(Labels(scene.backgroundElements), "backdrop,");
  EXPECT_EQ(Labels(scene.stageElements), "sea,window,crate,bollard,brazier,flag,");
  EXPECT_EQ(scene.stageElements.front()->GetTypeName(), "ScrollingLayer");
  // The brazier's fire is a movie; the flag waves through the eight frames of its strip,
  // placed where the scene's picture has them.
  ASSERT_NE(scene.FindVideoLayer("brazier"), nullptr);
  const auto* flag = dynamic_cast<const cl_TextureStripLayer*>(scene.FindTextureStripLayer("flag"));
  ASSERT_TRUE(flag && flag->strip);
  EXPECT_EQ(flag->strip->Frames().size(), 8u);
  EXPECT_GT(flag->x, 1000.0f);
  EXPECT_GT(flag->w, 50.0f);
  EXPECT_EQ(Labels(scene.dynamicLight), "dynlight,");
  EXPECT_EQ(scene.dynamicLight.front()->GetTypeName(), "Layer");
  const base::Variant* lights = scene.description.FindChild("Lights");
  float exposure = 0.0f;
  EXPECT_TRUE(lights && lights->GetAttributeFloat("exposure", exposure));
  EXPECT_EQ(Labels(scene.foregroundElements), "net,");
  // The fourth layer has no label, hence the empty place between the commas.
  EXPECT_EQ(Labels(scene.specialFx), "stepmask,fogmap,watermap,,mirrormask,shadowmask,flashmap,");
  EXPECT_EQ(Labels(scene.rain), "rainmask,");
  EXPECT_EQ(RecordLabels(scene.lights), "ambient,dusk,lamp,shadow,blob,");
  EXPECT_EQ(RecordLabels(scene.locators), "start,door,keeper_a,keeper_b,");
  EXPECT_EQ(RecordLabels(scene.hotSpots), "door,crate,");
  EXPECT_EQ(RecordLabels(scene.particles), "chimney,");
  ASSERT_NE(scene.particles.front()->system, nullptr);  // the chimney smoke
  EXPECT_NE(scene.waterFx, nullptr);
  EXPECT_EQ(scene.FindLight("lamp")->lightMaps.size(), 2u);
  EXPECT_EQ(scene.FindLight("lamp")->lightMaps[0].image->width, 30);
  // The script must hear of the pan exactly once during the load.
  ASSERT_EQ(said().size(), 1u);
  EXPECT_EQ(said()[0].substr(0, 3), "320");
  EXPECT_NEAR(scene.viewX, 320.0f, 1e-3f);
  EXPECT_NEAR(scene.camera.fov, 0.8659f, 1e-4f);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().groundFogHeight, 120);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().groundFogWeight, 0.6f);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().clampLightWidth, 800);
  ASSERT_NE(scene.walkMesh, nullptr);
  int zoneOne = 0;
  // Each comparison adds 0 or 1, so this counts the faces of zone 1. The two checks below need at
  // least one face inside the zone and at least one outside it.
  for (auto* face : scene.walkMesh->faces) zoneOne += face->zone == 1;
  EXPECT_GT(zoneOne, 0);
  EXPECT_LT(size_t(zoneOne), scene.walkMesh->faces.size());
  ExpectLocatorsOnTheFloor(scene);
  // The crate's hotspot is its painted outline: the props picture is opaque inside it.
  const SceneHotSpot* crate = scene.FindHotSpot("crate");
  const cl_Layer* crateLayer = scene.FindElement("crate");
  ASSERT_TRUE(crate && crateLayer);
  EXPECT_TRUE(crate->Contains(crate->GetCentre()));
  // Byte 3 is alpha, read at the middle of the crate's own cut picture.
  EXPECT_EQ(crateLayer->pixels.Pixel(crateLayer->pixels.width / 2, crateLayer->pixels.height / 2)[3], 255);
}

TEST_F(SceneDemoTest, TheHouse) {
  cl_Scene scene;
  ASSERT_TRUE(scene.LoadProjectFile("house"));
  scene.LoadXml(false);
  EXPECT_EQ(Labels(scene.backgroundElements), "room,");
  EXPECT_EQ(Labels(scene.stageElements), "chest,");
  EXPECT_EQ(Labels(scene.dynamicLight), "candlelight,");
  // The harbour's light is a plain Layer; this one is the special kind, and hasDynamicLights is
  // expected along with it.
  EXPECT_EQ(scene.dynamicLight.front()->GetTypeName(), "DynLightLayer");
  EXPECT_TRUE(scene.hasDynamicLights);
  EXPECT_EQ(RecordLabels(scene.lights), "ambient,candle,");
  EXPECT_EQ(RecordLabels(scene.locators), "entry,");
  EXPECT_EQ(RecordLabels(scene.hotSpots), "exit,chest,");
  EXPECT_NEAR(scene.viewX, 0.0f, 1e-3f);
  // At pan 0 the script may have been told or not; if it was, the text must begin with 0.
  EXPECT_TRUE(said().empty() || said()[0].substr(0, 1) == "0");
  ExpectLocatorsOnTheFloor(scene);
}

}  // namespace

}  // namespace scene_demo_test
