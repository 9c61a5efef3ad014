// Characters drawn for real (software OpenGL, offscreen window), pass by pass: the
// model with its attachments, the blob shadow, the planar shadow and the reflection,
// read back in pixels where the camera puts them.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/particle.h"
#include "graphics/particle_renderer.h"
#include "graphics/particle_system.h"
#include "graphics/texture.h"
#include "platform/render_state.h"
#include "platform/tests/draw_fixture.h"
#include "testing/device_fixture.h"
#include "testing/demo_folder.h"

namespace character_render_test {

namespace {

namespace fs = std::filesystem;
using drawtest::Rgb;

constexpr uint32_t kClear = 0xFF808080u;  // mid grey: shadows darken it, figures change it
constexpr int kSize = 160, kHeight = 120;

class CharacterRenderTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    demo.Enter(folder, {"characters", "pictures/blobbshadow.tga"});
    gfx::cl_Texture* blob = textures_.Create("blobbshadow");
    ASSERT_TRUE(blob->SetFile("pictures/blobbshadow.tga"));

    // Above and in front of the origin, looking down at the ground.
    camera.SetViewport(0, 0, kSize, kHeight);
    camera.position = Vector3(0, 400, -600);
    camera.rotation = base::Quaternion::AxisAngle(Vector3(1, 0, 0), 0.5235988f);
    camera.zNear = 10.0f;
    camera.zFar = 3000.0f;
    camera.UpdateProjection();

    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    male = manager->FindActor("male");
    female = manager->FindActor("female");
    ASSERT_TRUE(male && female);
    hero.label = "hero";
    hero.Setup(male, nullptr);
    ASSERT_NE(male->GetSkeleton(), nullptr);
  }
  void TearDown() override {
    SetActiveScene(nullptr);
    GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay{};
    manager.reset();
    demo.Leave();
    DrawTest::TearDown();
  }

  // A fresh frame for one pass: cleared, 3D, the camera, white light.
  void Begin() {
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    grSetAmbient(0xFFFFFFFF);
    grSetZWrite(true);
    grSetColorWrite(true);
    grSetBlendNone();
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, kClear, 1.0f, 0);
  }
  std::vector<uint32_t> Frame() {
    std::vector<uint32_t> pixels;
    testdevice::ReadRgb(pixels, kSize, kHeight);
    return pixels;
  }
  static size_t Changed(const std::vector<uint32_t>& pixels) {
    size_t n = 0;
    for (uint32_t p : pixels) n += p != (kClear & 0xFFFFFF);
    return n;
  }
  // The pixel where the camera shows the world point.
  Rgb At(const Vector3& world) {
    float sx = 0, sy = 0, depth = 0;
    camera.WorldToScreen(sx, sy, depth, world);
    const int x = int(sx), y = int(sy);
    if (x < 0 || y < 0 || x >= kSize || y >= kHeight) {
      ADD_FAILURE() << "off screen: " << world.x << ", " << world.y << ", " << world.z;
      return Rgb{};
    }
    return Pixel(x, y);
  }
  // The ground as cleared; a shadow's soft rim may leave a trace.
  static bool IsClear(Rgb c) { return drawtest::Near(c, Rgb{0x80, 0x80, 0x80}, 8); }
  static bool IsDark(Rgb c) { return c.r < 0x60 && c.g < 0x60 && c.b < 0x60; }

  // Whether a pixel next to where the camera shows the point passes (thin lines).
  template <class F>
  bool AnyNear(const Vector3& world, F test) {
    float sx = 0, sy = 0, depth = 0;
    camera.WorldToScreen(sx, sy, depth, world);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int x = int(sx) + dx, y = int(sy) + dy;
        if (x >= 0 && y >= 0 && x < kSize && y < kHeight && test(Pixel(x, y))) return true;
      }
    return false;
  }

  // The pose: the idle layer's, as the stage computes it before drawing.
  void Pose(cl_Character& c) {
    base::Pose pose;
    c.ComputePose(pose);
  }
  // With the pose frozen, the test poses the skeleton: every bone at rest, the named
  // ones moved by `offset`.
  static void RestSkeleton(base::cl_Skeleton& s) {
    for (base::Bone* b : s.bones) b->matrix = base::Matrix4();
  }
  static void MoveBone(base::cl_Skeleton& s, const char* name, const Vector3& offset) {
    base::Bone* b = s.FindBone(name);
    ASSERT_NE(b, nullptr) << name;
    b->matrix.SetTranslation(offset);
  }
  // The rest position of a bone.
  static Vector3 BindPosition(base::cl_Skeleton& s, const char* name) {
    base::Bone* b = s.FindBone(name);
    return b ? b->bindPosition : Vector3();
  }

  demofolder::DemoFolder demo;
  base::tResourceType<gfx::cl_Texture> textures_;
  base::cl_Camera camera;
  std::unique_ptr<cl_ActorManager> manager;
  cl_Actor* male = nullptr;
  cl_Actor* female = nullptr;
  cl_Character hero;
};

// ---- Every pass, shown and not shown -----------------------------------------------

struct PassRow {
  const char* name;
  void (*draw)(cl_Character&, base::cl_Camera*);
};

const PassRow kPasses[] = {
    {"model", [](cl_Character& c, base::cl_Camera* cam) { c.Render(cam); }},
    {"blob shadow", [](cl_Character& c, base::cl_Camera* cam) { c.RenderBlobShadow(cam); }},
    {"planar shadow",
     [](cl_Character& c, base::cl_Camera* cam) {
       c.RenderPlanarShadow(cam, Vector3(0.6f, -1, 0.3f), 0xFF000000);
     }},
    {"reflection", [](cl_Character& c, base::cl_Camera* cam) { c.RenderReflection(cam, true); }},
    {"attachments", [](cl_Character& c, base::cl_Camera* cam) { c.RenderAttachments(cam); }},
};

TEST_F(CharacterRenderTest, InvisibleOrHiddenDrawsNothingInAnyPassNorItsAttachments) {
  cl_Character lantern;
  lantern.Setup(female, nullptr);
  Pose(lantern);
  hero.attachedObjects.push_back({"lantern", male->GetSkeleton()->FindBoneIndex("R_Hand"), 0.4f, &lantern});
  Pose(hero);
  for (const PassRow& pass : kPasses) {
    SCOPED_TRACE(pass.name);
    Begin();
    pass.draw(hero, &camera);
    EXPECT_GT(Changed(Frame()), 30u) << "shown, it draws";
    for (int hide = 0; hide < 2; ++hide) {
      hero.visible = hide != 0;
      hero.hidden = hide != 0;
      Begin();
      pass.draw(hero, &camera);
      EXPECT_EQ(Changed(Frame()), 0u) << (hide ? "hidden" : "invisible");
    }
    hero.visible = true;
    hero.hidden = false;
  }
  // A character without an actor, or whose actor has no skeleton, has nothing to draw.
  cl_Actor empty;
  empty.type = "character";
  cl_Character bare;
  for (cl_Actor* actor : {static_cast<cl_Actor*>(nullptr), &empty}) {
    bare.Setup(actor, nullptr);
    for (const PassRow& pass : kPasses) {
      Begin();
      pass.draw(bare, &camera);
      EXPECT_EQ(Changed(Frame()), 0u) << pass.name;
    }
  }
  // Without a mirror in use, no reflection.
  Begin();
  hero.RenderReflection(&camera, false);
  EXPECT_EQ(Changed(Frame()), 0u);
}

// ---- Blob shadow --------------------------------------------------------------------

TEST_F(CharacterRenderTest, BlobShadowLiesUnderHipAndAnklesAndEndsAtTheFirstMissingBone) {
  // The test poses the skeleton: hip at rest, the ankles moved well apart.
  GetCharacterDeveloperDisplay().poseFrozen = true;
  base::cl_Skeleton& s = *male->GetSkeleton();
  base::cl_Locator at;
  at.position = Vector3(20, 0, 30);
  hero.SetPosition(at, 0, Vector3());
  const Vector3 hip = BindPosition(s, "Game_Hip");
  const Vector3 left = BindPosition(s, "Game_Ankle_L") + Vector3(-90, 0, 0);
  const Vector3 right = BindPosition(s, "Game_Ankle_R") + Vector3(90, 0, 0);
  auto ground = [&](Vector3 p) { return Vector3(p.x, 0, p.z) + at.position; };

  const struct {
    const char* missing;  // renamed away for the row
    bool hipSpot, ankleSpots;
  } rows[] = {{nullptr, true, true}, {"Game_Ankle_L", true, false}, {"Game_Hip", false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.missing ? row.missing : "all bones");
    RestSkeleton(s);
    MoveBone(s, "Game_Ankle_L", Vector3(-90, 0, 0));
    MoveBone(s, "Game_Ankle_R", Vector3(90, 0, 0));
    base::Bone* renamed = row.missing ? s.FindBone(row.missing) : nullptr;
    if (renamed) renamed->name = "Renamed";
    Begin();
    hero.RenderBlobShadow(&camera);
    EXPECT_EQ(IsDark(At(ground(hip))), row.hipSpot);
    EXPECT_EQ(IsDark(At(ground(left))), row.ankleSpots);
    EXPECT_EQ(IsDark(At(ground(right))), row.ankleSpots) << "the list ends at the first missing bone";
    // Soft at the rim: the spots' edges leave the ground as it was.
    EXPECT_TRUE(IsClear(At(ground(hip) + Vector3(0, 0, 27.4f))));
    if (!row.hipSpot) {
      EXPECT_EQ(Changed(Frame()), 0u);
    }
    if (renamed) renamed->name = row.missing;
  }
  // An occluder casts none.
  hero.actor->type = "occluder";
  RestSkeleton(s);
  Begin();
  hero.RenderBlobShadow(&camera);
  EXPECT_EQ(Changed(Frame()), 0u);
  hero.actor->type = "character";
}

// ---- Planar shadow ------------------------------------------------------------------

TEST_F(CharacterRenderTest, PlanarShadowLandsOnTheGroundAtTheCharactersHeight) {
  base::cl_Locator at;
  at.position = Vector3(-60, 50, 0);  // on a step 50 units up
  hero.SetPosition(at, 0, Vector3());
  Pose(hero);
  Begin();
  // Light from the left and above: the figure falls flat towards +x, one unit sideways
  // for each unit of height.
  hero.RenderPlanarShadow(&camera, Vector3(1, -1, 0), 0xFF0000FF);
  const auto blue = [](Rgb c) { return c.b > 0xC0 && c.r < 0x40 && c.g < 0x40; };
  for (float along : {20.0f, 80.0f, 140.0f}) {
    SCOPED_TRACE(along);
    EXPECT_TRUE(blue(At(at.position + Vector3(along, 0, 0)))) << "on the plane at the character's height";
    EXPECT_FALSE(blue(At(Vector3(at.position.x + along, 0, 0)))) << "not on the world's ground";
    if (along > 50.0f) {
      EXPECT_FALSE(blue(At(at.position + Vector3(0, along, 0)))) << "flat, not standing";
    }
  }
  EXPECT_FALSE(blue(At(at.position + Vector3(-60, 0, 0)))) << "nothing towards the light";
  // The model draws lit again afterwards.
  Begin();
  hero.Render(&camera);
  EXPECT_FALSE(blue(At(at.position + Vector3(0, 100, 0))));
}

// ---- Reflection ---------------------------------------------------------------------

TEST_F(CharacterRenderTest, ReflectionMirrorsThroughTheGroundOrTheScenesVerticalMirror) {
  Pose(hero);
  const Vector3 chest(0, 120, 0), mirroredChest(0, -120, 0);
  Begin();
  hero.Render(&camera);
  EXPECT_FALSE(IsClear(At(chest)));
  EXPECT_TRUE(IsClear(At(mirroredChest)));

  // No scene, or a scene without "verticalmirror": y negated.
  cl_Scene scene;
  for (cl_Scene* active : {static_cast<cl_Scene*>(nullptr), &scene}) {
    SetActiveScene(active);
    Begin();
    hero.RenderReflection(&camera, true);
    EXPECT_FALSE(IsClear(At(mirroredChest)));
    EXPECT_TRUE(IsClear(At(chest)));
  }

  // A mirror standing at x = 60, facing back along -x: the copy stands at x = 120.
  auto mirror = std::make_unique<SceneLocator>();
  mirror->label = "verticalmirror";
  mirror->locator.position = Vector3(60, 0, 0);
  mirror->locator.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), -1.5707964f);
  scene.locators.push_back(std::move(mirror));
  Begin();
  hero.RenderReflection(&camera, true);
  EXPECT_FALSE(IsClear(At(Vector3(120, 120, 0))));
  EXPECT_TRUE(IsClear(At(chest)));
  EXPECT_TRUE(IsClear(At(mirroredChest)));
}

// ---- Attachments --------------------------------------------------------------------

TEST_F(CharacterRenderTest, HandheldsHangFromTheirBoneAndTurnHalfRoundWithTheRotateFlag) {
  // The test poses both skeletons: the owner at rest, the held figure shifted 80
  // units along its own +x, so that a half turn puts it on the hand's other side.
  GetCharacterDeveloperDisplay().poseFrozen = true;
  cl_Character lantern;
  lantern.Setup(female, nullptr);
  base::cl_Skeleton& owner = *male->GetSkeleton();
  base::cl_Skeleton& held = *female->GetSkeleton();
  ASSERT_NE(&owner, &held);
  const int hand = owner.FindBoneIndex("R_Hand");
  ASSERT_GE(hand, 0);
  const Vector3 handAt = owner.bones[size_t(hand)]->bindPosition;
  hero.attachedObjects.push_back({"lantern", hand, 0.5f, &lantern});

  const bool rotateWas = male->rotate;
  for (bool rotate : {false, true}) {
    SCOPED_TRACE(rotate ? "rotate flag" : "no rotate flag");
    male->rotate = rotate;
    RestSkeleton(owner);
    for (base::Bone* b : held.bones) b->matrix.SetTranslation(Vector3(80, 0, 0));
    Begin();
    hero.RenderAttachments(&camera);
    const float side = rotate ? -1.0f : 1.0f;
    // The held figure at half size: its middle 45 units above the hand, 40 aside.
    EXPECT_FALSE(IsClear(At(handAt + Vector3(40 * side, 45, 0))));
    EXPECT_TRUE(IsClear(At(handAt + Vector3(-40 * side, 45, 0))));
  }
  male->rotate = rotateWas;

  // A bone the skeleton lacks: that attachment is left out, with a trace.
  hero.attachedObjects.back().boneIndex = 999;
  Begin();
  hero.RenderAttachments(&camera);
  EXPECT_EQ(Changed(Frame()), 0u);
}

// ---- Particles ------------------------------------------------------------------------

// Keeps the transform each draw of its emitter was given.
class RecordingRenderer : public gfx::i_ParticleRenderer {
 public:
  explicit RecordingRenderer(std::vector<const base::Matrix4*>& seen, std::vector<base::Matrix4>& values)
      : m_seen(seen), m_values(values) {}
  void Read(const base::Variant&) override {}
  void Render(gfx::cl_ParticleEmitter&, uint32_t, bool, const base::Matrix4* worldTransform) override {
    m_seen.push_back(worldTransform);
    if (worldTransform) m_values.push_back(*worldTransform);
  }

 private:
  std::vector<const base::Matrix4*>& m_seen;
  std::vector<base::Matrix4>& m_values;
};

TEST_F(CharacterRenderTest, BoneFrameParticlesDrawInTheBonesWorldFrameOnly) {
  GetCharacterDeveloperDisplay().poseFrozen = true;
  base::cl_Skeleton& s = *male->GetSkeleton();
  RestSkeleton(s);
  base::cl_Locator at;
  at.position = Vector3(50, 0, 20);
  at.rotation = base::Quaternion::AxisAngle(Vector3(0, 1, 0), 1.5707964f);
  hero.SetPosition(at, 1, Vector3());  // facing +x

  std::vector<const base::Matrix4*> seen;
  std::vector<base::Matrix4> values;
  const int hand = s.FindBoneIndex("R_Hand");
  // Mode 1 on the hand, mode 0, and mode 1 on a bone the skeleton lacks.
  for (const auto& [mode, bone] : {std::pair{1, hand}, std::pair{0, hand}, std::pair{1, 999}}) {
    auto attached = std::make_unique<AttachedParticle>();
    attached->mode = mode;
    attached->boneIndex = bone;
    attached->system = new gfx::cl_ParticleSystem();
    auto* emitter = new gfx::cl_ParticleEmitter();
    emitter->SetRenderer(new RecordingRenderer(seen, values));
    attached->system->AddEmitter(emitter);
    hero.attachedParticles.push_back(std::move(attached));
  }
  Begin();
  hero.RenderParticles(&camera);
  ASSERT_EQ(seen.size(), 2u) << "the particles of a missing bone are left out";
  ASSERT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[1], nullptr) << "mode 0 follows its bone in the update instead";
  // The hand in the world: its rest position turned a quarter towards +x, then moved.
  const Vector3 rest = s.bones[size_t(hand)]->bindPosition;
  const Vector3 expected = at.position + Vector3(rest.z, rest.y, -rest.x);
  const Vector3 got = values[0].GetTranslation();
  EXPECT_NEAR(got.x, expected.x, 0.01f);
  EXPECT_NEAR(got.y, expected.y, 0.01f);
  EXPECT_NEAR(got.z, expected.z, 0.01f);
  for (const auto& p : hero.attachedParticles)
    EXPECT_EQ(p->system->worldTransform, nullptr) << "cleared after";
}

// ---- The demo --------------------------------------------------------------------------

// The hero at "start" in the harbour, through the scene's own camera: each pass lands
// where that camera puts him.
TEST_F(CharacterRenderTest, TheHeroAtStartInTheHarbourThroughTheScenesCamera) {
  fs::create_directories(folder / "Scenes");
  fs::create_directory_symlink(fs::path(QUARVEL_SOURCE_DIR) / "data/Scenes/demo", folder / "Scenes/demo");
  cl_Scene harbour;
  ASSERT_TRUE(harbour.LoadProjectFile("demo"));
  g_Editor_LazyCompile = true;  // walk mesh, locators and camera; no pictures
  harbour.LoadXml(true);
  g_Editor_LazyCompile = false;
  ASSERT_NE(harbour.walkMesh, nullptr);
  const SceneLocator* start = harbour.FindLocator("start");
  ASSERT_NE(start, nullptr);
  SetActiveScene(&harbour);
  hero.Setup(male, harbour.walkMesh);
  hero.SetPosition(start->locator, 1, Vector3());
  Pose(hero);

  // The scene's camera on this small target, its middle moved over the hero's feet.
  camera = harbour.camera;
  camera.SetViewport(0, 0, kSize, kHeight);
  camera.UpdateProjection();
  const Vector3 feet = hero.locator.position;
  float sx = 0, sy = 0, depth = 0;
  camera.WorldToScreen(sx, sy, depth, feet);
  ASSERT_TRUE(std::isfinite(sx) && std::isfinite(sy));
  camera.centre = camera.centre + Vector2(80.0f - sx, 70.0f - sy);
  camera.UpdateProjection();

  const Vector3 chest = feet + Vector3(0, 120, 0);
  const struct {
    const char* pass;
    void (*draw)(cl_Character&, base::cl_Camera*);
    Vector3 at;  // a point that pass covers, from the feet
  } rows[] = {
      {"model", kPasses[0].draw, Vector3(0, 120, 0)},
      {"blob shadow", kPasses[1].draw, Vector3(0, 0, 0)},
      {"planar shadow", kPasses[2].draw, Vector3(0.6f, 0, 0.3f) * 60.0f},
      {"reflection", kPasses[3].draw, Vector3(0, -120, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pass);
    Begin();
    grSetCamera(&camera);
    row.draw(hero, &camera);
    EXPECT_FALSE(IsClear(At(feet + row.at)));
    EXPECT_TRUE(IsClear(At(feet + Vector3(160, 100, 0)))) << "nothing beside him";
  }
  // All four in the stage's order: the figure stands on its shadows, over its image.
  Begin();
  grSetCamera(&camera);
  for (int pass : {3, 1, 2, 0}) kPasses[pass].draw(hero, &camera);
  EXPECT_FALSE(IsClear(At(chest)));
  EXPECT_FALSE(IsClear(At(feet + Vector3(0, -120, 0))));
  SetActiveScene(nullptr);
}

// ---- Light and developer displays ----------------------------------------------------

TEST_F(CharacterRenderTest, CustomLightColoursTheFigure) {
  Pose(hero);
  const Vector3 chest(0, 120, 0);
  Begin();
  hero.Render(&camera);
  const Rgb plain = At(chest);
  EXPECT_GT(plain.g, 0x20);

  TiXmlElement light("CustomLight");
  const struct {
    const char* name;
    const char* value;
  } values[] = {{"ambient_r", "400"},     {"ambient_g", "0"},      {"ambient_b", "-3"},
                {"directional_x", "nan"}, {"directional_y", "-1"}, {"directional_z", "0"},
                {"directional_r", "0"},   {"directional_g", "0"},  {"directional_b", "0"}};
  for (const auto& v : values) light.SetAttribute(v.name, v.value);
  hero.GetProperties()->InsertEndChild(light);
  Begin();
  hero.Render(&camera);
  const Rgb red = At(chest);
  EXPECT_GT(red.r, 0x20) << "red ambient, held to 255";
  EXPECT_LT(red.g, 0x08);
  EXPECT_LT(red.b, 0x08);
  EXPECT_EQ(win32dx9::GetRenderStateBlock().lights.ambient, 0xFFFF0000u);
  EXPECT_EQ(win32dx9::GetRenderStateBlock().lights.count, 1);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().lights.factor, 1.0f);
}

TEST_F(CharacterRenderTest, OccludersDrawDepthOnlyUnlessShownAndMovementDebugDrawsTheHeadings) {
  Pose(hero);
  CharacterDeveloperDisplay& display = GetCharacterDeveloperDisplay();
  const Vector3 chest(0, 120, 0);
  hero.actor->type = "occluder";
  for (bool shown : {false, true}) {
    display.showOccluders = shown;
    Begin();
    hero.Render(&camera);
    EXPECT_EQ(IsClear(At(chest)), !shown);
  }
  hero.actor->type = "character";
  display.showOccluders = false;

  // Key N: the heading lines (current yellow, target red) from the feet, 100 long.
  display.movementDebug = true;
  hero.GetHeading()->current = 1.5707964f;  // towards +x
  hero.GetHeading()->target = -1.5707964f;  // towards -x
  Begin();
  hero.Render(&camera);
  EXPECT_TRUE(AnyNear(Vector3(80, 0, 0), [](Rgb c) { return c.r > 0xE0 && c.g > 0xE0 && c.b < 0x20; }));
  EXPECT_TRUE(AnyNear(Vector3(-80, 0, 0), [](Rgb c) { return c.r > 0xE0 && c.g < 0x20 && c.b < 0x20; }));
}

}  // namespace

}  // namespace character_render_test
