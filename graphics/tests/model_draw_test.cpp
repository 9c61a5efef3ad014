// Models drawn for real: a two-bone character loaded through a resource list and
// drawn in two poses, from its cache and after a device reset; what each technique
// bit shows; static materials; the effect's failure.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "foundation/resource_mgr.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/animation.h"
#include "graphics/effect_error.h"
#include "graphics/image_resources.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/model_draw.h"
#include "graphics/resource_lookup.h"
#include "graphics/skeleton.h"
#include "graphics/tests/image_fixture.h"
#include "graphics/tests/mesh_test_util.h"
#include "graphics/tests/model_test_util.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"
#include "testing/device_fixture.h"

namespace model_draw_test {

namespace {

using drawtest::Near;
using drawtest::Rgb;
using gfx::cl_Model;

// A flat bar from y = 0 to 2, x in -0.25..0.25: the lower half follows bone 0, the
// upper half bone 1 (its joint at y = 1).
std::string BarMesh() {
  // Vertices are numbered row by row: row r holds vertex 2r at x = -0.25 and 2r + 1 at x = 0.25.
  // The face loop below relies on this numbering.
  std::string v, bones;
  // The two middle rows lie just below and just above the joint at y = 1, so a bend distorts only
  // the thin strip between 0.95 and 1.05 and the rest of each half stays rigid.
  const float ys[4] = {0.0f, 0.95f, 1.05f, 2.0f};
  int n = 0;
  for (float y : ys)
    for (float x : {-0.25f, 0.25f}) {
      v += "<vertex><position x='" + std::to_string(x) + "' y='" + std::to_string(y) +
           "' z='0'/><normal x='0' y='0' z='1'/><texcoord u='" + std::to_string(x + 0.25f) + "' v='" +
           std::to_string(y / 2) + "'/></vertex>\n";
      // Each vertex gets a single bone with full weight: y = 0.95 goes to bone 0, y = 1.05 to bone
      // 1.
      bones += "<vertexboneassignment vertexindex='" + std::to_string(n) + "' boneindex='" +
               std::to_string(y > 1.0f ? 1 : 0) + "' weight='1'/>\n";
      ++n;
    }
  std::string faces;
  for (int r = 0; r < 3; ++r) {
    // Each strip between two rows becomes two triangles. For r = 1 the corners are 2, 3, 4, 5 and
    // the faces (2, 4, 3) and (3, 4, 5). Three strips give the six faces declared in the XML and
    // counted by the draw tests.
    const int a = 2 * r, b = a + 1, c = a + 2, d = a + 3;
    faces += "<face v1='" + std::to_string(a) + "' v2='" + std::to_string(c) + "' v3='" + std::to_string(b) +
             "'/>";
    faces += "<face v1='" + std::to_string(b) + "' v2='" + std::to_string(c) + "' v3='" + std::to_string(d) +
             "'/>";
  }
  return "<mesh><submeshes><submesh material='body'><geometry vertexcount='8'><vertexbuffer>\n" + v +
         "</vertexbuffer></geometry><faces count='6'>" + faces + "</faces><boneassignments>" + bones +
         "</boneassignments></submesh></submeshes></mesh>";
}

// The limb's position is relative to its parent, which puts the joint at y = 1. The animation is
// straight at time 0, turned furthest (1.3 rad about z) at 0.5 and straight again at 1. Only the
// limb has a track.
const char* kRig = R"(<skeleton><bones>
<bone id='0' name='Base'><position x='0' y='0' z='0'/><rotation angle='0'><axis x='0' y='1' z='0'/></rotation></bone>
<bone id='1' name='Limb'><position x='0' y='1' z='0'/><rotation angle='0'><axis x='0' y='1' z='0'/></rotation></bone>
</bones><bonehierarchy><boneparent bone='Limb' parent='Base'/></bonehierarchy>
<animations><animation name='bend' length='1'><tracks><track bone='Limb'><keyframes>
<keyframe time='0'><translate x='0' y='0' z='0'/><rotate angle='0'><axis x='0' y='0' z='1'/></rotate></keyframe>
<keyframe time='0.5'><translate x='0' y='0' z='0'/><rotate angle='1.3'><axis x='0' y='0' z='1'/></rotate></keyframe>
<keyframe time='1'><translate x='0' y='0' z='0'/><rotate angle='0'><axis x='0' y='0' z='1'/></rotate></keyframe>
</keyframes></track></tracks></animation></animations></skeleton>)";

// Collects the texts of the error box. It is a global because the lambda handed to
// SetShaderErrorBox captures nothing and so cannot reach the fixture's members.
std::vector<std::string> g_boxes;

// Each test writes its files with WriteCharacter, loads them with LoadList, then pairs Begin3D
// with one or more Draw calls and probes the frame with At or Picture. The base fixture supplies
// the device and the open frame.
class ModelDrawTest : public imagetest::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    g_boxes.clear();
    gfx::SetShaderErrorBox([](const char* text) { g_boxes.emplace_back(text); });
    // The effect and its statistics are shared by the whole process, so they are reset here as
    // well as in TearDown; otherwise a test would start with what an earlier one left behind.
    gfx::ResetSkinningEffect();
    gfx::GetSkinningStats() = gfx::SkinningStats();
    mgr = std::make_unique<base::cl_ResourceMgr>();
    gfx::RegisterImageResources(*mgr);
    base::RegisterMeshResourceTypes(*mgr);
    gfx::RegisterModelResourceType(*mgr);
    width = device->Width(), height = device->Height();
    camera.SetViewport(0, 0, float(width), float(height));
    // The camera sits five units in front of the bar at half its height, so y = 0..2 lies evenly
    // around the view's centre. The projection is updated last because it depends on the viewport
    // and clip distances set here.
    camera.position = base::Vector3(0, 1, -5);
    camera.zNear = 0.5f;
    camera.zFar = 100.0f;
    camera.UpdateProjection();
  }
  void TearDown() override {
    gfx::ResetSkinningEffect();
    gfx::SetShaderErrorBox(nullptr);
    // The caches are static per resource type and outlive the fixture. They are emptied while the
    // manager and the base fixture's device still exist, so the next test loads its own files
    // under the same labels.
    base::tResourceType<cl_Model>::GetCache().clear();
    base::tResourceType<base::cl_Skeleton>::GetCache().clear();
    base::tResourceType<gfx::cl_Texture>::GetCache().clear();
    mgr.reset();
    ImageTest::TearDown();
  }

  // The material text is spliced into the Material element as attributes, so a test can choose
  // texture, alpha or reflection. The label 'body' has to match the submesh material in BarMesh.
  // The texture has one colour throughout, which makes texture coordinates irrelevant to the
  // probes.
  void WriteCharacter(uint32_t color = 0xFF20C040,
                      const char* material = "texture='limbtex' doublesided='1'") {
    imagetest::WriteTga("limb.tga", 8, 8, [color](int, int) { return color; });
    meshtest::Write("rig_mesh.xml", BarMesh());
    meshtest::Write("rig.xml", kRig);
    meshtest::Write("res.xml",
                    std::string("<Resources><Texture label='limbtex' file='limb.tga'/>"
                                "<Skeleton label='rig' file='rig.xml'/>"
                                "<Model label='rig_model' file='rig_mesh.xml'><Material label='body' ") +
                        material + "/></Model></Resources>");
  }
  // Returns void because the ASSERT macros leave the function with a plain return. Called again
  // after the model cache was emptied, it replaces the old pointer with the newly loaded model.
  void LoadList() {
    ASSERT_TRUE(mgr->LoadGroup("res.xml"));
    model = base::GetResource<cl_Model>("rig_model");
    skeleton = base::GetResource<base::cl_Skeleton>("rig");
    ASSERT_NE(model, nullptr);
    ASSERT_NE(skeleton, nullptr);
  }
  void Pose(float time) {
    base::Pose pose;
    // The reset gives every bone a starting value before sampling, since the animation moves only
    // the limb. The hierarchy is updated last, because the draw call takes the pose from the
    // skeleton.
    base::ResetPose(pose, skeleton->bones.size());
    base::AnimationSample(pose, skeleton->FindAnimation("bend"), time);
    skeleton->UpdateHierarchy(pose);
  }
  void Begin3D() {
    grSet3DMode();
    grSetCamera(&camera);
    grResetLights();
    // White ambient with no lights leaves the texture colour unchanged on screen. A test that
    // wants another ambient must set it after this call, as each Begin3D puts it back to white.
    grSetAmbient(0xFFFFFFFF);
    device->Clear(0, nullptr, gpu::kClearTarget | gpu::kClearZBuffer | gpu::kClearStencil, 0xFF000000, 1.0f,
                  0);
  }
  uint32_t Draw(float time) {
    Pose(time);
    // The triangle counter keeps running across draws, so the result is the difference: 6 for one
    // pass over the bar, 0 when nothing was drawn.
    const int before = grGetTLTriangleCount();
    grDrawSkinnedModel(model, skeleton, base::Matrix4::kIdentity, &camera);
    return uint32_t(grGetTLTriangleCount() - before);
  }
  // Projects a point of the bar's plane z = 0 to the screen and reads the nearest pixel, so the
  // probes are written in world units and don't depend on the window size.
  Rgb At(float x, float y) {
    float sx, sy, depth;
    camera.WorldToScreen(sx, sy, depth, base::Vector3(x, y, 0));
    return Pixel(int(sx + 0.5f), int(sy + 0.5f));
  }
  std::vector<uint8_t> Picture() {
    std::vector<uint8_t> px;
    EXPECT_TRUE(testdevice::ReadBgra(px, int(width), int(height)));
    return px;
  }

  std::unique_ptr<base::cl_ResourceMgr> mgr;
  base::cl_Camera camera;
  uint32_t width = 0, height = 0;
  // Not owned here: LoadList looks both up by label after the group has loaded.
  cl_Model* model = nullptr;
  base::cl_Skeleton* skeleton = nullptr;
};

const Rgb kGreen{0x20, 0xC0, 0x40}, kBlack{0, 0, 0};

TEST_F(ModelDrawTest, CharacterBendsAndDrawsTheSameFromItsCacheAndAfterAReset) {
  WriteCharacter();
  LoadList();
  // The first load built the model from XML and left this cache file beside the source; the second
  // load further down depends on it.
  ASSERT_TRUE(std::filesystem::exists("rig_mesh.bmo"));
  EXPECT_EQ(model->skinned, 1);

  Begin3D();
  EXPECT_EQ(Draw(0.0f), 6u);
  EXPECT_TRUE(Near(At(0, 0.5f), kGreen, 3));
  EXPECT_TRUE(Near(At(0, 1.7f), kGreen, 3));
  const std::vector<uint8_t> straight = Picture();

  Begin3D();
  // Time 0.5 is the keyframe with the full turn of 1.3 rad.
  Draw(0.5f);
  EXPECT_TRUE(Near(At(0, 0.5f), kGreen, 3)) << "the lower half stays";
  EXPECT_TRUE(Near(At(0, 1.7f), kBlack, 3)) << "the limb has moved away";
  // Turned by 1.3 rad about z, the limb's middle lies left of the joint.
  EXPECT_TRUE(Near(At(-0.5f * std::sin(1.3f), 1.0f + 0.5f * std::cos(1.3f)), kGreen, 3));

  // The second load reads the cache and draws the same picture.
  const auto cacheTime = std::filesystem::last_write_time("rig_mesh.bmo");
  // Without emptying the cache in memory, the label would still lead to the model already loaded,
  // and the file on disk would not be tested.
  base::tResourceType<cl_Model>::GetCache().clear();
  meshtest::WriteRaw("rig_mesh.xml", "<mesh");  // the source is not read again
  LoadList();
  // An unchanged time shows that the load neither rebuilt nor rewrote the cache file.
  EXPECT_EQ(std::filesystem::last_write_time("rig_mesh.bmo"), cacheTime);
  Begin3D();
  Draw(0.0f);
  EXPECT_EQ(Picture(), straight);

  // After a device loss and reset as well.
  device->SimulateDeviceLoss();
  EndFrame();
  // The first frame after the loss is refused; the one after it succeeds, with the device reset in
  // between.
  EXPECT_FALSE(Graphics()->BeginFrame());
  Graphics()->EndFrame();
  ASSERT_TRUE(Graphics()->BeginFrame());
  // The frame was opened directly and not through the fixture, so the fixture's flag is set by
  // hand. The device pointer is fetched anew for the same reason.
  inFrame = true;
  device = grGetD3DDevice();
  Begin3D();
  Draw(0.0f);
  EXPECT_EQ(Picture(), straight);
}

TEST_F(ModelDrawTest, MissingTextureDrawsMagentaAndRestoresTheAmbient) {
  // No resource carries the label 'nowhere', so the part has a texture name that leads to nothing.
  WriteCharacter(0xFF20C040, "texture='nowhere' doublesided='1'");
  LoadList();
  Begin3D();
  // The dark ambient would dim an ordinary texture to a quarter. The expected magenta is at full
  // strength, so the substitute is drawn independently of the scene's ambient.
  grSetAmbient(0xFF404040);
  Draw(0.0f);
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{255, 0, 255}, 3));
  // Drawn again with a texture that exists, the ambient is the scene's again.
  model->parts[0].material.Attribute("texture")->SetString("limbtex");
  Begin3D();
  // Half ambient halves the green (0x20, 0xC0, 0x40) to (0x10, 0x60, 0x20). An ambient left over
  // from the magenta draw would miss these values.
  grSetAmbient(0xFF808080);
  Draw(0.0f);
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{0x10, 0x60, 0x20}, 4));
}

TEST_F(ModelDrawTest, ColorTextureIsSetOnceForTwoParts) {
  WriteCharacter();
  LoadList();
  // Two parts over the same range and texture.
  model->parts.push_back(model->parts[0]);
  // The count has to grow with the list, so that the copied part also belongs to the opaque ones
  // at the front.
  model->opaquePartCount = 2;
  Begin3D();
  // Cleared just before the draw, so the counts below belong to this draw alone: two parts of 6
  // triangles, but one texture and one technique set.
  gfx::GetSkinningStats() = gfx::SkinningStats();
  EXPECT_EQ(Draw(0.0f), 12u);
  EXPECT_EQ(gfx::GetSkinningStats().textureSets, 1u);
  EXPECT_EQ(gfx::GetSkinningStats().techniqueSets, 1u);
}

// Each technique bit shows in the pixels against plain "Skinned".
TEST_F(ModelDrawTest, FlagBitsShow) {
  WriteCharacter(0xFF808080);
  LoadList();
  Begin3D();
  // Grey 0x80 under ambient 0x40 gives 128 * 64 / 255, about 32, which is the 0x20 expected here.
  // The dark start leaves room for the light and the fog to raise it.
  grSetAmbient(0xFF404040);
  Draw(0.0f);
  const Rgb plain = At(0, 0.5f);
  EXPECT_TRUE(Near(plain, Rgb{0x20, 0x20, 0x20}, 3));

  // A directional clamp light shining at the bar's front brightens it.
  Begin3D();
  grSetAmbient(0xFF404040);
  // The light travels along +z, away from the camera, and meets the bar's normals, which point to
  // -z. The check asks only for a clear rise, not for an exact value.
  grSetSpecialLight7(base::Vector3(0, 0, 1), 0xFF808080);
  Draw(0.0f);
  const Rgb lit = At(0, 0.5f);
  EXPECT_GT(lit.r, plain.r + 20);

  // Fog pulls toward the fog colour.
  Begin3D();
  grSetAmbient(0xFF404040);
  // The alpha of the fog colour is the share of fog, here about half. Green and blue drop to half,
  // while red becomes about 16 + 128 = 144, well above the plain 32 plus 50.
  grSetFogColor(0x80FF0000);
  Draw(0.0f);
  const Rgb fogged = At(0, 0.5f);
  // Begin3D does not set the fog colour, so it is cleared by hand once the pixel has been read.
  grSetFogColor(0);
  EXPECT_GT(fogged.r, plain.r + 50);
  // Red is zeroed on both sides, so this compares green and blue only.
  EXPECT_TRUE(Near(Rgb{0, fogged.g, fogged.b}, Rgb{0, plain.g / 2, plain.b / 2}, 3));
}

TEST_F(ModelDrawTest, ReflectionShowsTheEnvironmentCube) {
  // The material names a reflection map, yet two conditions must hold for the reflection
  // technique: this map and an environment texture set on the scene. The white map lets the whole
  // reflection through.
  WriteCharacter(0xFF808080, "texture='limbtex' refmap='white' doublesided='1'");
  imagetest::WriteTga("white.tga", 4, 4, [](int, int) { return 0xFFFFFFFFu; });
  meshtest::Write("more.xml", "<Resources><Texture label='white' file='white.tga'/></Resources>");
  ASSERT_TRUE(mgr->LoadGroup("more.xml"));
  LoadList();
  // Without an environment texture the reflection bit is dropped.
  Begin3D();
  grSetAmbient(0xFF404040);
  Draw(0.0f);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "Skinned");
  const Rgb plain = At(0, 0.5f);
  gfx::cl_CubeTexture cube;
  // The cube's file name "env" is completed to names such as "env_Right.tga". All faces share one
  // colour, so the direction of the reflected ray does not affect the result.
  for (const char* face : {"Right", "Left", "Up", "Down", "Back", "Front"})
    imagetest::WriteTga(std::string("env_") + face + ".tga", 4, 4, [](int, int) { return 0xFFC00000u; });
  cube.SetFile("env");
  ASSERT_TRUE(cube.LoadFaces());
  ASSERT_TRUE(cube.CreateFromMemory());
  grSetEnvironmentTexture(&cube);
  Begin3D();
  grSetAmbient(0xFF404040);
  Draw(0.0f);
  // The environment texture is a local of this test, so the global pointer is cleared before the
  // cube goes out of scope.
  grSetEnvironmentTexture(nullptr);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "SkinnedRef");
  // The reflection is added to the lit colour: red goes from about 0x20 to 0xE0, green and blue
  // stay as they were.
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{plain.r + 0xC0, plain.g, plain.b}, 4));
}

TEST_F(ModelDrawTest, DebugKeysSwitchTheNormalDisplay) {
  WriteCharacter();
  LoadList();
  gfx::SetNormalDisplayEnabled(true);
  platformtest::FakeClock::Install(0, 10);
  // Key events reach the game only through its main loop, so the helper closes the frame, queues
  // the events, lets the system run for one more update and opens a new frame for drawing.
  auto keys = [&](std::initializer_list<std::pair<SDL_Scancode, bool>> events) {
    EndFrame();
    for (const auto& [code, down] : events) platformtest::PushKey(code, down);
    QuitAfter(app->updates + 1);
    // The quit request that ended an earlier run is withdrawn first, so that the loop can run
    // again.
    system->SetQuit(false);
    system->Run();
    ASSERT_TRUE(Graphics()->BeginFrame());
    inFrame = true;
  };
  Begin3D();
  Draw(0.0f);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "Skinned");
  keys({{SDL_SCANCODE_P, true}});
  Begin3D();
  Draw(0.0f);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "SkinnedDbgNormals");
  // The normal faces the camera (0, 0, -1): shown as (0.5, 0.5, 0).
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{128, 128, 0}, 3));
  keys({{SDL_SCANCODE_X, true}});
  Begin3D();
  Draw(0.0f);
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{128, 0, 0}, 3)) << "x held: red only";
  // Releasing X brings back all channels, and pressing R selects the other display without P
  // having to be pressed a second time.
  keys({{SDL_SCANCODE_X, false}, {SDL_SCANCODE_P, false}, {SDL_SCANCODE_R, true}});
  Begin3D();
  Draw(0.0f);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "SkinnedDbgRefNormals");
  // The key is released, a frame is drawn, and the key is pressed again, so the second press
  // counts as a new one and not as the same key held down. Pixels of the draw in between are not
  // checked, hence no Begin3D.
  keys({{SDL_SCANCODE_R, false}});
  Draw(0.0f);
  keys({{SDL_SCANCODE_R, true}});
  Begin3D();
  Draw(0.0f);
  EXPECT_STREQ(gfx::GetSkinningTechnique(), "Skinned") << "pressed again: off";
  // The switch is global and would otherwise stay on for later tests.
  gfx::SetNormalDisplayEnabled(false);
}

TEST_F(ModelDrawTest, TransparentFirstPartPutsAllPartsInTheFourPasses) {
  // The alpha attribute makes the only part transparent, so no opaque part stands in front of it
  // and the opaque count is 0.
  WriteCharacter(0x80FFFFFF, "texture='limbtex' alpha='1'");
  LoadList();
  EXPECT_EQ(model->opaquePartCount, 0u);
  Begin3D();
  // Each of the four passes draws the 6 triangles, 24 in all. The pixel still shows a single
  // blend: 0x80 over black, where two blends would reach about 0xC0.
  EXPECT_EQ(Draw(0.0f), 4 * 6u);
  // Half-transparent white over black.
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{0x80, 0x80, 0x80}, 6));
}

TEST_F(ModelDrawTest, UnlitModelTakesTheTextureFactor) {
  WriteCharacter();
  LoadList();
  model->unlit = 1;
  Begin3D();
  // The blue factor replaces the texture colour. Multiplied with the green texture it would leave
  // only 0x40 in blue.
  grSetTextureFactor(0xFF0000FF);
  Draw(0.0f);
  EXPECT_TRUE(Near(At(0, 0.5f), Rgb{0, 0, 255}, 3));
}

TEST_F(ModelDrawTest, EffectFailureIsShownOnceAndDrawsNothing) {
  // Swaps the registered source for one whose only technique cannot be compiled. This must come
  // before the first draw, since SetUp reset the effect and the next draw creates it again.
  gpu::RegisterEffectSource(
      gfx::kSkinningEffectFile,
      {gpu::EffectTechniqueSource{"Skinned", {gpu::EffectPassSource{"bad", "bad", {}}}}});
  WriteCharacter();
  LoadList();
  Begin3D();
  EXPECT_EQ(Draw(0.0f), 0u);
  EXPECT_EQ(Draw(0.0f), 0u);
  // Two failed draws, one message: the failure is remembered and not reported for each draw.
  EXPECT_EQ(g_boxes.size(), 1u);
  EXPECT_TRUE(Near(At(0, 0.5f), kBlack, 1));
  // Source registration is global, so the real effect is put back for the tests that follow.
  gfx::RegisterSkinningEffect();
}

TEST_F(ModelDrawTest, PaletteBeyondThePoseSkipsThePart) {
  testutil::TraceCapture trace;
  WriteCharacter();
  LoadList();
  // The skeleton has two bones, so entry 40 has no matrix in the pose. The model's only part is
  // left out as a whole, which gives zero triangles.
  model->parts[0].bonePalette.push_back(40);
  Begin3D();
  EXPECT_EQ(Draw(0.0f), 0u);
  EXPECT_TRUE(trace.Contains("part skipped"));
}

// ---- Static models -----------------------------------------------------------------

struct StaticCase {
  // Becomes the last piece of the test's name, so it must be unique and hold only characters that
  // gtest accepts in names.
  const char* name;
  const char* attributes;
  Rgb want;
};
// The colours are those on a black background. In the last row, blue 255 with alpha 128 blends to
// 255 * 128 / 255 = 128.
const StaticCase kStatic[] = {
    {"ColorIsRed", "shader='color'", {255, 0, 0}},
    {"UnknownShaderIsWhite", "shader='chalk'", {255, 255, 255}},
    {"DiffuseColorHalfAlphaBlends", "shader='diffusecolor' r='0' g='0' b='255' a='128'", {0, 0, 128}},
};
class StaticMaterial : public ModelDrawTest, public ::testing::WithParamInterface<StaticCase> {};
TEST_P(StaticMaterial, DrawsItsColour) {
  cl_Model m;
  base::cl_Mesh mesh;
  base::Variant material;
  material.SetElement("Material");
  // Turns the attribute text into a variant the same way a resource list would supply it, so the
  // model can be built in memory without any file.
  base::PackedTree tree = meshtest::Node(std::string("<Material ") + GetParam().attributes + "/>");
  base::PackedTree::ToVariant(tree.Root(), material);
  auto* r = modeltest::Region(mesh, "a", material);
  // The rectangle spans x = -1..1 and y = 0..2 with normals toward the camera. As one face with
  // four corners it is split into a fan of two triangles, the number checked after the draw.
  auto* a = mesh.AddVertex(-1, 0, 0, 0, 0, -1, 0, 0);
  auto* b = mesh.AddVertex(1, 0, 0, 0, 0, -1, 1, 0);
  auto* c = mesh.AddVertex(1, 2, 0, 0, 0, -1, 1, 1);
  auto* d = mesh.AddVertex(-1, 2, 0, 0, 0, -1, 0, 1);
  modeltest::Face(mesh, r, {a, b, c, d});
  ASSERT_TRUE(m.BuildPartitions(mesh));
  Begin3D();
  // With lighting off, the pixel depends on the material alone and not on Begin3D's ambient.
  device->SetRenderState(gpu::RenderState::Lighting, 0);
  const int before = grGetTLTriangleCount();
  grDrawMesh(&m, base::Matrix4::kIdentity);
  EXPECT_EQ(grGetTLTriangleCount() - before, 2);
  EXPECT_TRUE(Near(At(0, 1), GetParam().want, 3));
}
INSTANTIATE_TEST_SUITE_P(Models, StaticMaterial, ::testing::ValuesIn(kStatic),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace model_draw_test
