// The stage drawn for real (software OpenGL, offscreen window, 640 x 360): the demo's
// harbour with "hero" and "keeper" on it, the passes in their order, and pixels read
// back where the characters, the crate, the shadows, the reflections, the water, the
// rain and the flash fall.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/tests/stage_fixture.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/particle_system.h"
#include "platform/render_state.h"
#include "testing/demo_stage_fixture.h"

namespace stage_render_test {

namespace {

namespace fs = std::filesystem;

using demostage::kHeight;
using demostage::kWidth;

struct Rgb {
  int r = 0, g = 0, b = 0;
  int Sum() const { return r + g + b; }
  bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
struct Frame {
  std::vector<uint32_t> pixels;
  Rgb At(int x, int y) const {
    const uint32_t p = pixels[size_t(y) * kWidth + size_t(x)];
    return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
  }
};

int Distance(const Rgb& a, const Rgb& b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// Pixels that differ by more than a rounding between two frames, within rows y0..y1.
int Changed(const Frame& a, const Frame& b, int y0 = 0, int y1 = kHeight) {
  int n = 0;
  for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
    for (int x = 0; x < kWidth; ++x) n += Distance(a.At(x, y), b.At(x, y)) > 12;
  return n;
}

class StageRenderTest : public demostage::DemoStageTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDemo(true));
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();

    // The demo's actors and an occluder without a body.
    {
      std::ifstream in("characters/characters.xml");
      std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      list.insert(list.rfind("</Characters>"), "<Character label=\"pillar\" type=\"occluder\"/>");
      std::ofstream("characters/characters.xml") << list;
    }
    ASSERT_NO_FATAL_FAILURE(LoadDemoStage(false));
    scene = stage->scene;
    hero = stage->AddCharacter("male", "hero", true);
    keeper = stage->AddCharacter("female", "keeper", true);
    ASSERT_TRUE(hero && keeper);
    hero->SetPosition(scene->FindLocator("start")->locator, 1, Vector3());
    keeper->SetPosition(scene->FindLocator("keeper_a")->locator, 1, Vector3());
    ASSERT_TRUE(stage->SetPlayerCharacter("hero"));
    stage->passLog = &passes;
    Draw();
  }
  void TearDown() override {
    GetStageDisplay() = StageDisplay();
    GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
    DemoStageTest::TearDown();
  }

  // One frame of the stage into the back buffer (the water moves a step at every draw).
  void Draw() {
    passes.clear();
    stage->UpdatePanFollow();
    DrawStage();
  }
  Rgb Pixel(int x, int y) {
    const std::optional<uint32_t> c = testdevice::ReadPixel(x, y);
    EXPECT_TRUE(c.has_value());
    const uint32_t v = c.value_or(0);
    return Rgb{int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
  }
  Frame Capture() {
    Frame f;
    EXPECT_TRUE(testdevice::ReadRgb(f.pixels, kWidth, kHeight));
    return f;
  }
  // The characters and the crate in the last frame's draw set, in drawing order.
  std::string Order() const {
    std::string s;
    for (const auto& e : stage->GetDrawSet()) {
      const char* name = e.character ? e.character->label.CStr() : e.layer && e.layer->label == "crate" ? "crate" : nullptr;
      if (name) s += std::string(s.empty() ? "" : ",") + name;
    }
    return s;
  }
  // Where the scene camera shows a world point (after a Draw).
  Vector2 Screen(const Vector3& world) const {
    float x, y, depth;
    scene->camera.WorldToScreen(x, y, depth, world);
    return {x, y};
  }
  Rgb At(const Vector3& world) {
    const Vector2 p = Screen(world);
    EXPECT_TRUE(p.x >= 0 && p.y >= 0 && p.x < kWidth && p.y < kHeight)
        << world.x << "," << world.y << "," << world.z << " at " << p.x << "," << p.y;
    return Pixel(int(p.x), int(p.y));
  }
  // Puts the character at a ground point facing the camera.
  static void Stand(cl_Character* c, float x, float z) {
    base::cl_Locator at;
    at.position = Vector3(x, 0, z);
    at.rotation = Quaternion::FromYawPitchRoll(3.1415927f, 0, 0);
    c->SetPosition(at, 1, Vector3());
  }
  // The frame's passes as one line.
  std::string Passes() const {
    std::string s;
    for (const char* p : passes) s += std::string(s.empty() ? "" : ",") + p;
    return s;
  }

  cl_Scene* scene = nullptr;
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
  std::vector<const char*> passes;
};

TEST_F(StageRenderTest, PassesFollowTheirOrderAndBlurLeavesOutLayersMasksAndOverlays) {
  EXPECT_EQ(Passes(),
            "watermap,background,reflections,mirrormask,blob shadow,projected shadow,blob shadow,projected shadow,"
            "shadowmask,water,draw set,foreground,flash,rain,dynamic light,overlay");

  // A particle of sorting mode 1 comes after the overlays; -1 leads the draw set.
  SceneParticle* chimney = scene->FindParticle("chimney");
  ASSERT_NE(chimney, nullptr);
  ASSERT_NE(chimney->system, nullptr);
  chimney->render_sorting_mode = 1;
  Draw();
  EXPECT_EQ(Passes().substr(Passes().size() - 22), "overlay,late particles");
  EXPECT_EQ(stage->GetDrawSet().back().particle, chimney);
  chimney->render_sorting_mode = -1;
  Draw();
  EXPECT_EQ(stage->GetDrawSet().front().particle, chimney);

  // The character boxes on key B, after everything.
  GetSceneDeveloperDisplay().layerOutlines = true;
  Draw();
  EXPECT_EQ(Passes().substr(Passes().size() - 15), "character boxes");
  const StageRect box = stage->GetCharacterScreenRect(hero);
  int white = 0;
  for (int dx = -1; dx <= 1; ++dx) white += Pixel(int(box.left) + dx, int((box.top + box.bottom) / 2)) == Rgb{255, 255, 255};
  EXPECT_GT(white, 0) << "the box's left edge";
  GetSceneDeveloperDisplay().layerOutlines = false;

  // The scene's overlays on their keys: N, L and H (hotspots with the debug option).
  Draw();
  const Frame plain = Capture();
  g_Debug_ShowDebugHotspots = true;
  for (bool SceneDeveloperDisplay::*key :
       {&SceneDeveloperDisplay::walkMesh, &SceneDeveloperDisplay::locators, &SceneDeveloperDisplay::hotSpots}) {
    GetSceneDeveloperDisplay().*key = true;
    Draw();
    EXPECT_GT(Changed(plain, Capture()), 100);
    GetSceneDeveloperDisplay().*key = false;
  }

  g_Debug_ShowDebugHotspots = false;

  // The editor's view of the scene.
  Draw();
  const Frame game = Capture();
  scene->DrawEditorView(0, 0, float(kWidth), float(kHeight));
  EXPECT_GT(Changed(game, Capture()), 1000);
  // The developer text with the hovered hero's (no font here: only its place moves on).
  GetStageDisplay().hoveredLabel = "hero";
  float at[2] = {10, 10};
  stage->DrawInfo(at);
  EXPECT_GE(at[1], 20.0f);
  GetStageDisplay().hoveredLabel = "";

  // An occluder sorts 10000 units nearer than it stands: after the nearer hero.
  cl_Character* pillar = stage->AddCharacter("pillar", "pillar", true);
  ASSERT_NE(pillar, nullptr);
  Stand(hero, -300, 150);
  Stand(pillar, -300, 480);
  Draw();
  std::string order;
  for (const auto& e : stage->GetDrawSet())
    if (e.character) order += std::string(e.character->label.CStr()) + ",";
  EXPECT_EQ(order, "keeper,hero,pillar,");
  stage->RemoveCharacter("pillar");

  auto blur = std::unique_ptr<cl_Layer>(scene->CreateLayer("Layer"));
  blur->label = "blur";
  scene->specialFx.push_back(std::move(blur));
  stage->blurEnabled = true;
  Draw();
  EXPECT_EQ(Passes(), "watermap,blur,blob shadow,projected shadow,blob shadow,projected shadow,water,draw set");
}

TEST_F(StageRenderTest, TheNearerCoversTheFartherAndStageLayersSortAmongThem) {
  // The crate stands at x 200..280, z 250..330, 80 high; its layer is sorted at its foot.
  cl_Layer* crate = scene->FindElement("crate");
  ASSERT_NE(crate, nullptr);
  stage->RemoveCharacter("hero");
  scene->SetPan(640, 0);  // the right end: no player to follow
  auto& list = scene->stageElements;
  const auto without = [&](cl_Layer* layer) {  // takes the layer out of the scene
    for (auto it = list.begin(); it != list.end(); ++it)
      if (it->get() == layer) {
        std::unique_ptr<cl_Layer> held = std::move(*it);
        list.erase(it);
        return held;
      }
    return std::unique_ptr<cl_Layer>();
  };
  keeper->visible = false;
  Draw();
  const Frame crateAlone = Capture();
  keeper->visible = true;
  const Vector2 a = scene->SceneToScreen({crate->bounds[0], crate->bounds[1]});
  const Vector2 b = scene->SceneToScreen({crate->bounds[2], crate->bounds[3]});
  const auto insideCrate = [&](int x, int y) { return x > a.x + 1 && x < b.x - 1 && y > a.y + 1 && y < b.y - 1; };

  // Just behind the crate: where she would show, the crate is drawn over her.
  Stand(keeper, 240, 345);
  Draw();
  const Frame behind = Capture();
  EXPECT_EQ(Order(), "keeper,crate");
  auto held = without(crate);
  Draw();
  const Frame uncovered = Capture();
  list.push_back(std::move(held));
  int hidden = 0, shown = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (!insideCrate(x, y) || uncovered.At(x, y) == crateAlone.At(x, y)) continue;
      ++hidden;
      shown += !(behind.At(x, y) == crateAlone.At(x, y));
    }
  EXPECT_GT(hidden, 100) << "she stands where the crate is painted";
  EXPECT_LT(shown, hidden / 50 + 2) << "the crate covers her";

  // In front of the crate she covers it.
  Stand(keeper, 240, 230);
  Draw();
  const Frame front = Capture();
  EXPECT_EQ(Order(), "crate,keeper");
  int over = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) over += insideCrate(x, y) && Distance(front.At(x, y), crateAlone.At(x, y)) > 20;
  EXPECT_GT(over, 100);

  // Two on one line of sight: the nearer covers the farther, and walking past swaps them.
  cl_Character* man = stage->AddCharacter("male", "hero", true);
  scene->SetPan(320, 0);
  stage->shadowsEnabled = stage->reflectionsEnabled = false;  // figures only: shadows overlap and add
  Stand(man, -100, 200);
  man->visible = keeper->visible = false;
  Draw();
  const Frame empty = Capture();
  const Vector3 chest(-100, 100, 200);
  const Vector3 eye = scene->camera.position;
  for (float t : {1.25f, 0.8f}) {
    keeper->locator.position = eye + (chest - eye) * t - Vector3(0, 100, 0);
    man->visible = true, keeper->visible = false;
    Draw();
    const Frame manAlone = Capture();
    man->visible = false, keeper->visible = true;
    Draw();
    const Frame keeperAlone = Capture();
    man->visible = true;
    Draw();
    const Frame both = Capture();
    EXPECT_EQ(Order(), t > 1 ? "keeper,crate,hero" : "crate,hero,keeper") << "the farther first";
    const Frame& nearer = t > 1 ? manAlone : keeperAlone;
    // Inside both boxes, where each alone changes the picture (the water moves on its own).
    const StageRect r1 = stage->GetCharacterScreenRect(man), r2 = stage->GetCharacterScreenRect(keeper);
    int overlap = 0, nearerShows = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Vector2 p{float(x), float(y)};
        if (!r1.Contains(p) || !r2.Contains(p)) continue;
        if (manAlone.At(x, y) == empty.At(x, y) || keeperAlone.At(x, y) == empty.At(x, y)) continue;
        ++overlap;
        nearerShows += Distance(both.At(x, y), nearer.At(x, y)) <= 6;
      }
    EXPECT_GT(overlap, 100) << "t " << t;
    EXPECT_GT(nearerShows, overlap * 97 / 100) << "t " << t;
  }
}

TEST_F(StageRenderTest, ShadowsReflectionsWaterRainAndAFlashThatFades) {
  keeper->visible = false;
  Stand(hero, 350, 115);  // at the quay's edge, over the sea's mirroring half
  Draw();
  const Frame lit = Capture();
  EXPECT_NE(Passes().find("blob shadow"), std::string::npos);

  // The blob shadow darkens the quay round the feet.
  stage->shadowsEnabled = false;
  Draw();
  const Frame bare = Capture();
  stage->shadowsEnabled = true;
  const Vector2 feet = Screen(hero->locator.position);
  int darker = 0;
  for (int dy = -8; dy <= 8; ++dy)
    for (int dx = -40; dx <= 40; ++dx)
      darker += lit.At(int(feet.x) + dx, int(feet.y) + dy).Sum() + 15 < bare.At(int(feet.x) + dx, int(feet.y) + dy).Sum();
  EXPECT_GT(darker, 20);

  // The reflection shows through the mirror mask's opening below the quay's edge only.
  stage->reflectionsEnabled = false;
  Draw();
  const Frame unreflected = Capture();
  stage->reflectionsEnabled = true;
  cl_Layer* mirror = scene->FindSpecialFx("mirrormask");
  ASSERT_NE(mirror, nullptr);
  const int edge = int(scene->SceneToScreen({0, mirror->bounds[3]}).y);
  EXPECT_GT(Changed(lit, unreflected, edge + 1, kHeight), 30);
  EXPECT_EQ(Changed(lit, unreflected, 0, edge - 1), 0);

  // The water effect covers the sea.
  gfx::cl_ImageFxWater* water = scene->waterFx;
  scene->waterFx = nullptr;
  Draw();
  const Frame dry = Capture();
  scene->waterFx = water;
  EXPECT_GT(Changed(lit, dry, edge + 1, kHeight), 1000);

  // Rain on the quay.
  auto* rain = static_cast<cl_RainLayer*>(scene->FindRainLayer("rainmask"));
  ASSERT_NE(rain, nullptr);
  rain->SetIntensity(200.0f, 1);
  for (int i = 0; i < 5; ++i) scene->Update(0.1f);
  Draw();
  const Frame rainy = Capture();
  EXPECT_GT(Changed(lit, rainy, 0, edge), 200);
  rain->SetIntensity(0.0f, 1);
  for (int i = 0; i < 5; ++i) scene->Update(0.1f);

  // A flash lights the sky and fades as exp(-dt × 15).
  const int skyRow = int(scene->SceneToScreen({0, 40}).y);
  Draw();
  const Rgb dark = Pixel(320, skyRow);
  GetStageDisplay().flashIntensity = 1.0f;
  Draw();
  const Rgb flash = Pixel(320, skyRow);
  EXPECT_GT(flash.Sum(), dark.Sum() + 300);
  stage->Update(0.1f);
  EXPECT_NEAR(GetStageDisplay().flashIntensity, std::exp(-1.5f), 1e-5f);
  Draw();
  const Rgb faded = Pixel(320, skyRow);
  // The flash map's sky is (190, 200, 255), added at the intensity.
  const float k = std::exp(-1.5f);
  EXPECT_NEAR(faded.r, dark.r + 190 * k, 4);
  EXPECT_NEAR(faded.g, dark.g + 200 * k, 4);
  EXPECT_NEAR(faded.b, std::min(255.0f, dark.b + 255 * k), 4);
}

// The savegame's preview is the scene as drawn, without the GUI, sampled down to
// 320 x 180 from an off-screen target, and the window's own target is left as it was.
TEST_F(StageRenderTest, TheSavegamePreviewShowsTheSceneAsDrawn) {
  const Frame frame = Capture();
  cl_Session session;
  session.stage = stage.get();
  gfx::cl_ImageFxWater::ResetAnimation();
  session.CreatePreview();
  session.stage = nullptr;
  ASSERT_EQ(session.preview.width, 320);
  ASSERT_EQ(session.preview.height, 180);
  int differing = 0, lit = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t* p = session.preview.Pixel(x, y);
      const Rgb preview{p[2], p[1], p[0]};
      differing += Distance(preview, frame.At(x * 2, y * 2)) > 24;
      lit += preview.Sum() > 30;
    }
  EXPECT_LT(differing, 320 * 180 / 50);
  EXPECT_GT(lit, 320 * 180 / 2);
  EXPECT_EQ(grGetRenderTarget(), nullptr);
}

}  // namespace

}  // namespace stage_render_test
