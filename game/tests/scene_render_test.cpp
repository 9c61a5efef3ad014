// The scene's drawing passes and overlays drawn for real (software OpenGL, offscreen
// window) and read back, and the lights a character takes from the scene.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_draw_fixture.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"

namespace scene_render_test {

namespace {

using drawtest::Near;
using drawtest::Rgb;
using picture_writer::Picture;
using scenetest::Xml;

// A light map of one colour (bytes in the buffer's order: blue, green, red).
std::unique_ptr<base::PixelBuffer24> FlatMap(uint8_t b, uint8_t g, uint8_t r, int w = 8, int h = 8) {
  // The pixels lie without padding between rows, three bytes each, so one running index covers the
  // whole map. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
  // function that returns a value.
  auto map = std::make_unique<base::PixelBuffer24>();
  EXPECT_TRUE(map->Create(w, h));
  for (int i = 0; i < w * h; ++i) map->data[i * 3] = b, map->data[i * 3 + 1] = g, map->data[i * 3 + 2] = r;
  return map;
}

// These tests draw nothing: they call the scene's light methods and read the values left in the
// render state block. That block is shared, so each check sees the result of the latest call.
class SceneLightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene.width = 1280, scene.height = 720;
    scene.camera.SetViewport(0, 0, 1280, 720);
    scene.camera.position = {0, 0, -500};
    scene.camera.UpdateProjection();
  }
  // The scene owns the light through a pointer, so the returned reference stays good when more
  // lights are added, but not after scene.lights is cleared. All lights get the same direction and
  // range, which the tests compare later.
  SceneLight& AddLight(int32_t type, uint32_t colour) {
    auto light = std::make_unique<SceneLight>(&scene);
    light->type = type;
    light->colour = colour;
    light->direction = {1, 2, 3};
    light->range = 250;
    scene.lights.push_back(std::move(light));
    return *scene.lights.back();
  }
  // The map takes over the image. A light starts without maps here, and one without an enabled map
  // ends up black, so most tests need this call.
  static void AddMap(SceneLight& light, std::unique_ptr<base::PixelBuffer24> image, bool enabled) {
    SceneLight::LightMap map;
    map.image = std::move(image);
    map.enabled = enabled ? 1 : 0;
    light.lightMaps.push_back(std::move(map));
  }
  static const win32dx9::LightState& Lights() { return win32dx9::GetRenderStateBlock().lights; }

  cl_Scene scene;
};

// The enabled maps are added channel by channel and capped at 255, then each byte of the light is
// multiplied by the sum and divided by 255. In the grey case the sums are red 100, green 200 and
// blue 300, capped to 255; 128 x 100 / 255 gives 50 (32), 128 x 200 / 255 gives 100 (64) and blue
// stays 128 (80).
TEST_F(SceneLightTest, LightMapsWeighTheColourPerChannelCappedAt255) {
  const struct {
    const char* name;
    uint32_t colour;
    // Light maps as (blue, green, red, enabled).
    std::vector<std::array<int, 4>> maps;
    uint32_t want;
  } cases[] = {
      {"no map gives no colour", 0xFF80C0FF, {}, 0xFF000000},
      {"a disabled map counts for nothing", 0xFF80C0FF, {{255, 255, 255, 0}}, 0xFF000000},
      {"a white map gives the full colour", 0xFF80C0FF, {{255, 255, 255, 1}}, 0xFF80C0FF},
      {"two maps add, capped per channel", 0xFFFFFFFF, {{200, 100, 50, 1}, {100, 100, 50, 1}}, 0xFF64C8FF},
      {"integer division of the light's bytes",
       0xFF808080,
       {{200, 100, 50, 1}, {100, 100, 50, 1}},
       0xFF326480},
      {"alpha stays", 0x40FFFFFF, {{0, 0, 0, 1}}, 0x40000000},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty scene; a light left from the case before would take slot 0.
    scene.lights.clear();
    SceneLight& light = AddLight(kLightPoint, c.colour);
    for (const auto& m : c.maps)
      AddMap(light, FlatMap(uint8_t(m[0]), uint8_t(m[1]), uint8_t(m[2])), m[3] != 0);
    // The maps are of one colour, so the place asked for makes no difference here.
    scene.ApplyLightsAt({0, 0, 0});
    // A light weighed down to black still takes a slot, which is why the count is 1 even without a
    // map.
    ASSERT_EQ(Lights().count, 1) << c.name;
    EXPECT_EQ(Lights().colors[0], c.want) << c.name << std::hex << " got " << Lights().colors[0];
    EXPECT_EQ(Lights().ranges[0], 250.0f) << c.name;
  }
}

TEST_F(SceneLightTest, TypesGoToTheirSlotsShadowsAreSkippedAndTheMapFollowsThePlace) {
  scene.exposure = 1.5f;
  scene.ApplyLightsAt({0, 0, 0});  // no lights: a dim grey and a key along the view
  EXPECT_EQ(Lights().ambient, 0xFF3C3C3Cu);
  ASSERT_EQ(Lights().count, 1);
  EXPECT_EQ(Lights().colors[0], 0xFFB4A0A0u);
  EXPECT_FLOAT_EQ(Lights().vectors[0].z, 1.0f);
  EXPECT_FLOAT_EQ(Lights().factor, 1.5f);

  // Six types with the same colour and a full white map, so any difference in the result comes
  // from the type alone.
  for (int32_t type : {kLightAmbient, kLightDirectional, kLightBlobShadow, kLightProjectionShadow,
                       kLightPointSpecular, kLightDirectionalClamp})
    AddMap(AddLight(type, 0xFF102030), FlatMap(255, 255, 255), true);
  scene.ApplyLightsAt({0, 0, 0});
  EXPECT_EQ(Lights().ambient, 0xFF102030u);
  // Of the six only the plain directional light is counted. The ambient one goes to its own field,
  // while the specular and clamp lights have fixed slots that the count does not include.
  EXPECT_EQ(Lights().count, 1);  // the shadows light nothing
  EXPECT_EQ(Lights().colors[0], 0xFF102030u);
  EXPECT_EQ(Lights().colors[win32dx9::kSpecularLightSlot], 0xFF102030u);
  EXPECT_EQ(Lights().ranges[win32dx9::kSpecularLightSlot], 250.0f);
  EXPECT_EQ(Lights().colors[win32dx9::kClampLightSlot], 0xFF102030u);

  // A map dark on the scene's left half and lit on its right.
  scene.lights.clear();
  // Only the blue byte of the right half is raised, which is enough because the light added below
  // is pure blue.
  auto map = FlatMap(0, 0, 0, 16, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 8; x < 16; ++x) map->data[(y * 16 + x) * 3] = 255;
  AddMap(AddLight(kLightDirectional, 0xFF0000FF), std::move(map), true);
  // The places at -5000 and 5000 show that going far out still reads the map's left or right side,
  // instead of failing or losing the light.
  const struct {
    Vector3 place;
    uint32_t want;
  } places[] = {{{-500, 0, 0}, 0xFF000000},
                {{500, 0, 0}, 0xFF0000FF},
                {{-5000, 0, 0}, 0xFF000000},
                {{5000, 0, 0}, 0xFF0000FF}};
  for (const auto& p : places) {
    scene.ApplyLightsAt(p.place);
    EXPECT_EQ(Lights().colors[0], p.want) << p.place.x;
  }

  // This replaces the scene's own lights: the ambient is the last argument, slot 0 turns black and
  // the given light with its range goes into slot 1.
  EXPECT_TRUE(scene.ApplySingleLight(1, 2, 3, 40, 0xFF00FF00, 0xFF111111));
  EXPECT_EQ(Lights().ambient, 0xFF111111u);
  ASSERT_EQ(Lights().count, 2);
  EXPECT_EQ(Lights().colors[0], 0xFF000000u);
  EXPECT_EQ(Lights().colors[1], 0xFF00FF00u);
  EXPECT_EQ(Lights().ranges[1], 40.0f);
}

// The harbour's lamp is weighed by its two maps: lit where they are bright, round the
// lamp on the quay's right, dark far to the left.
TEST(SceneDemoLightTest, TheHarbourLampFollowsItsMaps) {
  scenetest::DataFolder data;
  data.LinkDemoScene();
  cl_Scene harbour;
  ASSERT_TRUE(harbour.LoadProjectFile("demo"));
  harbour.LoadXml(false);
  harbour.camera.SetViewport(0, 0, 1280, 720);
  harbour.ApplyView();
  const SceneLight* lamp = harbour.FindLight("lamp");
  ASSERT_NE(lamp, nullptr);
  ASSERT_EQ(lamp->lightMaps.size(), 2u);
  // The light state has no names, so the lamp is recognised by its range; this works only while no
  // other counted light of the scene has the same one. After the failure 0 is returned, as the
  // helper must give a value.
  auto lampColour = [&](const Vector3& place) {
    harbour.ApplyLightsAt(place);
    const win32dx9::LightState& lights = win32dx9::GetRenderStateBlock().lights;
    for (int i = 0; i < lights.count; ++i)
      if (lights.ranges[i] == lamp->range) return lights.colors[i];
    ADD_FAILURE() << "no lamp";
    return 0u;
  };
  // The maps are warm: full red, less green, less blue.
  const uint32_t near = lampColour(lamp->position - Vector3(0, lamp->position.y, 0));
  // The upper half of the word is alpha and red, both full; the check after it only asks that some
  // blue remains.
  EXPECT_EQ(near >> 16, 0xFFFFu);
  EXPECT_GT(near & 0xFFu, 0u);
  // Where the maps are dark all colour is gone and just the lamp's alpha is left.
  EXPECT_EQ(lampColour({-500, 0, 200}), lamp->colour & 0xFF000000u);
}

// ---- drawn ----------------------------------------------------------------------------

class SceneRenderTest : public scenetest::SceneDrawFixture {
 protected:
  // The hooks, the developer display and the hotspot option are global. They are put back before
  // and after each test, so that one test's settings do not show up in the next.
  void SetUp() override {
    SetUpScene(6.0f);  // one pixel a unit
    // A fatal failure in SetUpScene leaves only that function, so without this check the set-up
    // would go on with a scene that is not ready.
    if (HasFatalFailure()) return;
    FlatPicture("red.tga", picture_writer::Rgb(255, 0, 0));
    FlatPicture("white.tga", picture_writer::Rgb(255, 255, 255));
    FlatPicture("green.tga", picture_writer::Rgb(0, 255, 0));
    g_Debug_ShowDebugHotspots = false;
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
  }
  void TearDown() override {
    // The hooks are replaced by empty ones so that nothing set by a test is called once it has
    // ended.
    SetSceneHooks(SceneHooks());
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
    g_Debug_ShowDebugHotspots = false;
    DrawTest::TearDown();
  }
  // The list owns the layer; the pointer is for adjusting it and is good as long as the layer
  // stays in the list.
  cl_Layer* Add(LayerList& list, const char* type, const std::string& attributes) {
    list.push_back(Layer(type, attributes));
    return list.back().get();
  }
  // Stencil 0 everywhere and a test that passes only where it is 1: guarded draws vanish.
  void StencilBlocksEverything() {
    Clear(0xff000000);
    grSetStencilEnable(true);
    grSetStencilTest(1, 0xFF);
  }
};

// Layer positions are relative to the rectangle's corner: x 10 in a rectangle starting at 20 is
// pixel 30. The sky covers 30 to 37 and the background 34 to 41, so pixel 32 shows only the sky
// and pixel 36 shows which was drawn last.
TEST_F(SceneRenderTest, PassesDrawTheirListsInOrderAtTheRectanglesCorner) {
  Add(scene.heavenElements, "Layer", R"(file="white.tga" x="10" y="10" w="8" h="8")");
  Add(scene.backgroundElements, "Layer", R"(file="red.tga" x="14" y="10" w="8" h="8")");
  Add(scene.dynamicLight, "Layer", R"(file="green.tga" x="40" y="10" w="8" h="8")");
  scene.Render(20, 30, 180, 150);
  EXPECT_TRUE(Near(Pixel(32, 44), {255, 255, 255}));  // the sky's uncovered part
  EXPECT_TRUE(Near(Pixel(36, 44), {255, 0, 0}));      // the background over it
  // The dynamic light is not part of Render; its pixels stay black until its own pass is called.
  EXPECT_TRUE(Near(Pixel(64, 44), {0, 0, 0}));
  scene.DrawDynamicLight(20, 30, 180, 150);
  EXPECT_TRUE(Near(Pixel(64, 44), {0, 255, 0}));
}

TEST_F(SceneRenderTest, FrontFogAndRainIgnoreTheStencilAndGiveItBack) {
  Add(scene.foregroundElements, "Layer", R"(file="red.tga" x="10" y="10" w="8" h="8")");
  Add(scene.frontFogElements, "Layer", R"(file="white.tga" x="40" y="10" w="8" h="8")");
  auto* rain = static_cast<cl_RainLayer*>(Add(
      scene.rain, "RainLayer",
      R"(file="white.tga" w="8" h="8" texture="Scenes/d/white.tga" splashtexture="Scenes/d/white.tga" intensity="200")"));
  rain->phase = 0.5f;

  StencilBlocksEverything();
  scene.DrawForeground(0, 0, 160, 120);
  EXPECT_TRUE(Near(Pixel(14, 14), {0, 0, 0}));        // the foreground keeps the caller's test
  EXPECT_TRUE(Near(Pixel(44, 14), {255, 255, 255}));  // the fog does not
  EXPECT_TRUE(grGetStencilEnable());

  // Blocked anew, with a cleared picture, so the fog drawn before cannot be counted as rain.
  StencilBlocksEverything();
  scene.DrawRain(0, 0, 160, 120);
  // The drops' exact places are not fixed by the test. Every fourth pixel of one row is sampled,
  // and a single bright one is enough.
  int lit = 0;
  for (int x = 0; x < 160; x += 4) lit += Pixel(x, 60).r > 100;
  EXPECT_GT(lit, 0);
  EXPECT_TRUE(grGetStencilEnable());

  grSetStencilEnable(false);  // off stays off, and the layers after the rain keep their colours
  scene.DrawForeground(0, 0, 160, 120);
  EXPECT_TRUE(Near(Pixel(14, 14), {255, 0, 0}));
  scene.DrawRain(0, 0, 160, 120);
  EXPECT_FALSE(grGetStencilEnable());
  // The red from the check above is wiped first; otherwise the last check would pass without
  // anything being drawn after the rain.
  Clear(0xff000000);
  scene.DrawForeground(0, 0, 160, 120);
  EXPECT_TRUE(Near(Pixel(14, 14), {255, 0, 0}));
}

// The flash adds grey to what is there. On a ground of 32, intensity 0.5 adds 128 and gives 160,
// while 1 and 3 both reach 255. At 0.001 and below, negative values included, the ground stays as
// it was.
TEST_F(SceneRenderTest, TheFlashAddsTheFlashMapClampedAndNotBelowAThousandth) {
  scene.DrawFlash(0, 0, 160, 120, 3.0f);  // no "flashmap": nothing
  EXPECT_TRUE(Near(Pixel(14, 14), {0, 0, 0}));
  // The pass finds its layer by the label "flashmap" among the special effects.
  Add(scene.specialFx, "Layer", R"(file="white.tga" label="flashmap" x="10" y="10" w="8" h="8")");
  const struct {
    float intensity;
    int grey;
  } cases[] = {{0.0005f, 0}, {0.001f, 0}, {1.0f, 255}, {3.0f, 255}, {-2.0f, 0}, {0.5f, 128}};
  for (const auto& c : cases) {
    Clear(0xff202020);
    scene.DrawFlash(0, 0, 160, 120, c.intensity);
    const int want = std::min(255, 32 + c.grey);
    EXPECT_TRUE(Near(Pixel(14, 14), {want, want, want}, 3)) << c.intensity;
    // A pixel beside the 8 x 8 layer must keep the ground colour, so the flash is limited to the
    // map and does not cover the screen.
    EXPECT_TRUE(Near(Pixel(30, 14), {32, 32, 32})) << c.intensity;
  }
  // A layer drawn after the flash keeps its own colour.
  Add(scene.foregroundElements, "Layer", R"(file="red.tga" x="40" y="10" w="8" h="8")");
  scene.DrawForeground(0, 0, 160, 120);
  EXPECT_TRUE(Near(Pixel(44, 14), {255, 0, 0}));
}

// Looking straight down on the ground: locators "door" and "start" with zones drawn as
// filled outlines, hotspots in scene units at one pixel a unit.
class SceneOverlayTest : public SceneRenderTest {
 protected:
  // The camera hangs 60 units above (20, 0, 10) and is pitched a quarter turn to look down, so
  // that ground point falls on the middle of the window, pixel (80, 60).
  void SetUp() override {
    SceneRenderTest::SetUp();
    if (HasFatalFailure()) return;
    scene.camera.position = {20, 60, 10};
    scene.camera.rotation = Quaternion::AxisAngle({1, 0, 0}, 1.5707964f);
    scene.camera.zNear = 1;
    scene.camera.zFar = 1000;
    scene.camera.UpdateProjection();
    // Two squares of 10 units from z 5 to 15: "door" from x 0 to 10 and "start" from 30 to 40. The
    // gap keeps the one from lighting the other's test point.
    for (auto [name, x] : {std::pair{"door", 0}, std::pair{"start", 30}}) {
      auto locator = std::make_unique<SceneLocator>();
      const std::string xml = "<L label=\"" + std::string(name) + "\"><p x=\"" + std::to_string(x) +
                              "\" z=\"5\"/><p x=\"" + std::to_string(x + 10) + "\" z=\"5\"/><p x=\"" +
                              std::to_string(x + 10) + "\" z=\"15\"/><p x=\"" + std::to_string(x) +
                              "\" z=\"15\"/></L>";
      EXPECT_TRUE(locator->ReadXml(Xml(xml), false, false));
      scene.locators.push_back(std::move(locator));
    }
    auto spot = std::make_unique<SceneHotSpot>();
    spot->label = "crate";
    for (Vector2 p : {Vector2(20, 80), Vector2(60, 80), Vector2(60, 100)}) spot->area.Add(p);
    scene.hotSpots.push_back(std::move(spot));
  }
  // Projects a ground point through the scene's own camera and reads the nearest pixel, so the
  // tests can name places in world units.
  Rgb At(float x, float z) {
    float sx, sy, depth;
    scene.camera.WorldToScreen(sx, sy, depth, {x, 0, z});
    return Pixel(int(std::lround(sx)), int(std::lround(sy)));
  }
  // The ground is cleared to black, so a low threshold also finds a zone that is only blended in
  // faintly.
  bool Lit(Rgb p) { return p.r + p.g + p.b > 60; }
  // Colour and depth are cleared each time, so a case cannot see what the one before it drew.
  void Overlay() {
    Clear(0xff000000);
    grClearZ();
    scene.DrawDebugOverlay(0, 0, 160, 120);
  }
};

// Read by the hooks from InstallEditor at each call, so a test can change the editor's answers
// without installing the hooks again.
bool g_editor = false;
std::string g_invisible;  // "category/label"

void InstallEditor() {
  SceneHooks hooks;
  hooks.editorExists = [] { return g_editor; };
  // Category and label are joined with a slash and compared as a whole; an empty g_invisible
  // therefore hides nothing.
  hooks.isElementInvisible = [](const char* category, const char* label) {
    return g_invisible == std::string(category) + "/" + label;
  };
  SetSceneHooks(hooks);
}

// A locator shows either by the key or by being selected, and the selection counts only if its
// category is "Locators". The editor's hidden list is applied only while the editor exists, which
// the last two rows compare with the same hidden name.
TEST_F(SceneOverlayTest, LocatorsByTheKeyOrTheEditorsSelectionAlone) {
  InstallEditor();
  SceneDeveloperDisplay& display = GetSceneDeveloperDisplay();
  const struct {
    const char* name;
    bool key;
    const char* selected;
    const char* category;
    bool editor;
    const char* invisible;
    bool door, start;
  } cases[] = {
      {"nothing asked", false, "", "", false, "", false, false},
      {"key L", true, "", "", false, "", true, true},
      {"selected locator alone", false, "door", "Locators", false, "", true, false},
      {"a selection of another category", false, "door", "HotSpots", false, "", false, false},
      {"hidden in the editor", true, "", "", true, "Locators/door", false, true},
      {"hidden only while the editor exists", true, "", "", false, "Locators/door", true, true},
  };
  for (const auto& c : cases) {
    display.locators = c.key;
    display.selectedLabel = c.selected;
    display.selectedCategory = c.category;
    g_editor = c.editor;
    g_invisible = c.invisible;
    Overlay();
    // (5, 10) and (35, 10) are the centres of the two squares, away from their outlines, so this
    // tests the filling.
    EXPECT_EQ(Lit(At(5, 10)), c.door) << c.name;
    EXPECT_EQ(Lit(At(35, 10)), c.start) << c.name;
  }
  // TearDown does not reset this flag, so it has to be done here.
  g_editor = false;
}

// The key is always required, and besides it either the editor or the debug option.
TEST_F(SceneOverlayTest, HotSpotsInTheEditorOrWithDebugHotSpotsWithTheSafeAreaLine) {
  InstallEditor();
  SceneDeveloperDisplay& display = GetSceneDeveloperDisplay();
  const struct {
    const char* name;
    bool key, editor, debugOption;
    const char* invisible;
    bool drawn;
  } cases[] = {
      {"key alone", true, false, false, "", false},
      {"with the debug option", true, false, true, "", true},
      {"in the editor", true, true, false, "", true},
      {"editor without the key", false, true, false, "", false},
      {"hidden in the editor", true, true, false, "HotSpots/crate", false},
  };
  for (const auto& c : cases) {
    display.hotSpots = c.key;
    g_editor = c.editor;
    g_Debug_ShowDebugHotspots = c.debugOption;
    g_invisible = c.invisible;
    Overlay();
    // The crate's first corner is at (20, 80), so this pixel lies in the mark drawn there. The
    // line checked next belongs to the overlay and not to a hotspot: it must stay even in the row
    // where the crate is hidden.
    EXPECT_EQ(Near(Pixel(21, 81), {255, 170, 170}), c.drawn) << c.name;  // the first corner's square
    // 100 reference pixels above the bottom of the 160 x 90 safe area: y 105 - 100.
    EXPECT_EQ(Near(Pixel(80, 5), {255, 200, 200}), c.key && (c.editor || c.debugOption)) << c.name;
  }
  g_editor = false;
}

TEST_F(SceneOverlayTest, TheStepMaskShowsHalfThroughWhereThePictureIs) {
  Add(scene.specialFx, "Layer", R"(file="white.tga" label="stepmask" x="10" y="10" w="8" h="8")");
  // Drawn once with the switch off, to show that the layer alone is not enough.
  Overlay();
  EXPECT_TRUE(Near(Pixel(14, 14), {0, 0, 0}));
  GetSceneDeveloperDisplay().stepMask = true;
  // Scrolling by 5 moves the layer from 10..17 to 5..12, so pixel 9 is covered and 15 no longer
  // is. White at half strength over black gives 128.
  scene.viewX = 5;  // scrolled with the scene
  Overlay();
  EXPECT_TRUE(Near(Pixel(9, 14), {128, 128, 128}, 3));
  EXPECT_TRUE(Near(Pixel(15, 14), {0, 0, 0}));
}

TEST_F(SceneOverlayTest, TheWalkMeshAndTheStageCharactersPlaces) {
  // Static, so the hook's lambda can use it without a capture. It therefore outlives the test and
  // is emptied below before use.
  static SceneStageInfo stage;
  stage = SceneStageInfo();
  SceneStageCharacter hero;
  hero.label = "hero";
  hero.position = {20, 0, 10};  // the screen's middle
  stage.characters.push_back(hero);
  SceneHooks hooks;
  hooks.getStage = [](SceneStageInfo& out) {
    out = stage;
    return true;
  };
  SetSceneHooks(hooks);
  scene.walkMesh = new base::cl_Mesh;  // an empty mesh: only the characters show
  Clear(0xff000000);
  scene.DrawWalkMeshOverlay(0);
  EXPECT_TRUE(Near(Pixel(90, 60), {0, 0, 0}));  // key N off
  GetSceneDeveloperDisplay().walkMesh = true;
  scene.DrawWalkMeshOverlay(0);
  // The hero is projected to (80, 60), and this point is 10 pixels along the cross's arm.
  EXPECT_TRUE(Near(Pixel(90, 60), {255, 255, 255}));  // the cross
  EXPECT_TRUE(Near(Pixel(80, 90), {255, 255, 255}));  // the ring of 30 pixels
  // 20 pixels across and 20 down is about 28 from the centre: inside the ring, off its line and
  // off the arms of the cross.
  EXPECT_TRUE(Near(Pixel(100, 80), {0, 0, 0}));
}

// The rectangle starts at (20, 10), so the layers at x 0, 20 and 40 land at pixels 20, 40 and 60.
// The clear colour differs from black to tell the rectangle's own clear from the surroundings.
TEST_F(SceneRenderTest, TheEditorViewDrawsIntoItsRectangleAndGivesTheTargetBack) {
  Add(scene.backgroundElements, "Layer", R"(file="green.tga" label="hidden" x="40" y="0" w="8" h="8")");
  Add(scene.backgroundElements, "Layer", R"(file="red.tga" x="0" y="0" w="8" h="8")");
  Add(scene.frontFogElements, "Layer", R"(file="white.tga" x="20" y="0" w="8" h="8")");
  InstallEditor();
  g_editor = true;
  g_invisible = "BackgroundElements/hidden";
  scene.zoom = 7.2f;  // 100 / 720 × 7.2: one pixel a unit in a rectangle 100 high
  Clear(0xff404040);
  scene.DrawEditorView(20, 10, 140, 110);
  EXPECT_TRUE(Near(Pixel(24, 14), {255, 0, 0}));      // the layer at the rectangle's corner
  EXPECT_TRUE(Near(Pixel(44, 14), {255, 255, 255}));  // the fog with the stencil off
  EXPECT_TRUE(Near(Pixel(64, 14), {0, 0, 0}));        // hidden by the editor: the clear
  EXPECT_TRUE(Near(Pixel(100, 100), {0, 0, 0}));      // cleared inside
  EXPECT_TRUE(Near(Pixel(10, 50), {64, 64, 64}));     // untouched outside
  EXPECT_TRUE(Near(Pixel(150, 50), {64, 64, 64}));
  // The frame lies just outside the view, which covers the rows 10 to 109, so it does not hide any
  // of the picture.
  EXPECT_TRUE(Near(Pixel(80, 9), {255, 255, 255}));  // the frame's lines
  EXPECT_TRUE(Near(Pixel(80, 110), {255, 255, 255}));
  EXPECT_TRUE(Near(Pixel(80, 5), {64, 64, 64}));
  // The editor's horizon across the rectangle, where the camera's level axis lands: the
  // window's middle (scene y 50) is 10 units above the picture's (60).
  EXPECT_TRUE(Near(Pixel(30, 70), {255, 255, 255}));
  EXPECT_TRUE(Near(Pixel(130, 70), {255, 255, 255}));
  // Two pixels lower the ground is black again: the horizon is a thin line, not a filled area.
  EXPECT_TRUE(Near(Pixel(130, 72), {0, 0, 0}));
  // The viewport has to be the whole window again, or whatever is drawn next would be squeezed
  // into the editor's rectangle.
  uint32_t x, y, w, h;
  float minZ, maxZ;
  grGetViewport(x, y, w, h, minZ, maxZ);
  EXPECT_EQ(x, 0u);
  EXPECT_EQ(y, 0u);
  EXPECT_EQ(w, 160u);
  EXPECT_EQ(h, 120u);
  // The camera, unlike the render target, keeps the rectangle it was given.
  EXPECT_FLOAT_EQ(scene.camera.x0, 20.0f);
  EXPECT_FLOAT_EQ(scene.camera.y1, 110.0f);
  g_editor = false;

  // The position is passed in and moved on by the call: y starts at 100 and comes back below the
  // text that was drawn, so more lines can follow.
  float position[2] = {8, 100};
  scene.DrawSceneInfo(position);
  EXPECT_GE(position[1], 125.0f);  // the text's height and 10, then 15 for the particles' title
}

}  // namespace

}  // namespace scene_render_test
