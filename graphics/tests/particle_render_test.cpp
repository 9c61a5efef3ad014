// Particles drawn on the headless device: the renderers' pixels against the
// per-particle presets, alignments, world transforms, gathering, and a seeded effect
// end to end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "foundation/random.h"
#include "foundation/resource.h"
#include "foundation/variant.h"
#include "graphics/particle.h"
#include "graphics/particle_renderer.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/resource_lookup.h"
#include "graphics/tests/image_fixture.h"
#include "graphics/texture.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "testing/device_fixture.h"

namespace particle_render_test {

namespace {

using drawtest::Rgb;
using gfx::cl_Particle;
using gfx::cl_ParticleSystem;

// Builds one XML element with a Value attribute: Param("SizeX", "2") gives <SizeX Value="2"/>. The
// value goes in unescaped, so it must hold no quotes or markup.
std::string Param(const char* name, const std::string& value) {
  return std::string("<") + name + " Value=\"" + value + "\"/>";
}

// Puts the camera 10 units before the origin on a 160 × 120 picture, so that the world origin
// lands on pixel (80, 60), the pixel several tests read. Tests describe an effect as XML, build it
// with Make or OneParticle, render it and read pixels back.
class ParticleDrawTest : public imagetest::ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    camera.SetViewport(0, 0, 160, 120);
    camera.position = {0, 0, -10};
    camera.zNear = 0.5f;
    camera.zFar = 1000.0f;
    camera.UpdateProjection();
    // A test that changes the camera afterwards calls grSetCamera again before it draws.
    grSetCamera(&camera);
  }
  void TearDown() override {
    // The systems go before the textures, so no emitter is left pointing at a texture that has
    // been cleared.
    systems.clear();
    textureType.Clear();
    ImageTest::TearDown();
  }

  // A texture resource under `label` from a w × h picture of one ARGB colour, or of
  // two colours side by side.
  void MakeTextureResource(const char* label, int w, int h, uint32_t left, uint32_t right) {
    const std::string file = std::string(label) + ".tga";
    // The split is at w / 2: a picture 8 wide has columns 0 to 3 in the left colour and 4 to 7 in
    // the right. With Cols="2" each colour fills one cell.
    imagetest::WriteTga(file, w, h, [&](int x, int) { return x < w / 2 ? left : right; });
    auto* t = textureType.Create(label);
    t->SetFile(file.c_str());
  }

  // The fixture owns the system through `systems`; the returned pointer holds until that entry is
  // popped or TearDown clears the list. Bad XML is recorded as a failure, but the test runs on.
  cl_ParticleSystem* Make(const std::string& xml, const char* name = "fx") {
    base::Variant tree;
    EXPECT_TRUE(base::Variant::LoadXmlText(tree, xml.c_str()));
    systems.emplace_back(manager.Create(name, tree, false));
    return systems.back().get();
  }

  // One emitter whose single immortal particle sits at the origin.
  cl_ParticleSystem* OneParticle(const std::string& emitterExtra, const std::string& particleExtra,
                                 const char* name, int count = 1) {
    // Spawn count and living limit are the same number, so the first spawn fills the emitter and
    // later updates add nothing. emitterExtra may bring a Parameters block of its own, as the
    // textured blend rows do; the emitter then has two, and both must be read for the texture and
    // the count to be right.
    cl_ParticleSystem* s =
        Make("<P><Emitter>" + emitterExtra + "<Parameters>" +
                 Param("NumParticlesPerSpawn", std::to_string(count)) +
                 Param("MaxLivingParticles", std::to_string(count)) + "</Parameters><Particle>" +
                 Param("Lifetime", "-1") + particleExtra + "</Particle></Emitter></P>",
             name);
    // A step of zero seconds makes the particles spawn without ageing or moving them.
    s->Update(0.0f);
    EXPECT_EQ(s->LivingCount(), uint32_t(count));
    return s;
  }

  // Projects a world point to its nearest pixel and calls it lit when the three channels add up to
  // more than 300 of 765. This works against a black clear colour, where an undrawn pixel adds up
  // to 0.
  bool Lit(const base::Vector3& world) {
    float sx, sy, depth;
    camera.WorldToScreen(sx, sy, depth, world);
    const Rgb c = Pixel(int(std::lround(sx)), int(std::lround(sy)));
    return c.r + c.g + c.b > 300;
  }

  // Reads the whole picture at four bytes a pixel, 76800 bytes for 160 × 120.
  std::vector<uint8_t> Frame() {
    std::vector<uint8_t> out;
    EXPECT_TRUE(testdevice::ReadBgra(out, 160, 120));
    return out;
  }

  base::tResourceType<gfx::cl_Texture> textureType;  // clears the texture cache when it goes
  base::cl_Camera camera;
  gfx::cl_ParticleTemplateManager manager;
  // Declared after the manager, so the systems are destroyed before it even if TearDown has not
  // emptied the list.
  std::vector<std::unique_ptr<cl_ParticleSystem>> systems;
};

// ---- The blend table --------------------------------------------------------------

struct BlendRow {
  const char* name;
  bool additive, textured;
  // ARGB. The top byte chooses between the opaque and the translucent presets; 255 counts as
  // opaque.
  uint32_t color;
};

class ParticleBlendRows : public ParticleDrawTest, public ::testing::WithParamInterface<BlendRow> {};

// The per-particle presets of the blend table, drawn one quad at a time.
void ReferenceQuad(const BlendRow& row, gfx::cl_Texture* texture, const base::Vector3& up,
                   const base::Vector3& right, float sx, float sy) {
  // The branches below pick the blend preset by whether the row is additive, whether it is
  // textured and whether its alpha is 255. The texture itself is picked by the pointer, so the
  // caller must make sure that the pointer and row.textured agree.
  const uint32_t alpha = row.color >> 24;
  if (texture) {
    grSetBlendNone();
    texture->Bind(0);
  } else {
    grSetTexture(0, nullptr);
  }
  grSetFilterLinear();
  // Plain adding is set first and one of the next three lines then refines it. Both textured
  // presets get at most the alpha of the row's colour, so its red, green and blue play no part
  // there; the untextured preset takes the whole colour.
  if (row.additive) grSetBlendAdd();
  if (row.additive && row.textured && alpha == 255) grSetBlendAlphaAdd(true);
  if (row.additive && row.textured && alpha != 255) grSetBlendModeTexAlphaAdd(uint8_t(alpha), true);
  if (row.additive && !row.textured) grSetBlendAlphaAddFactor(row.color);
  if (!row.additive && row.textured) {
    if (alpha == 255)
      grSetBlendAlpha(true);
    else
      grSetBlendModeTexAlpha(uint8_t(alpha), true);
    grSetTextureFactorModulate(row.color);
  }
  if (!row.additive && !row.textured) grSetBlendMode(row.color);
  // The texture range 0 to 0.5 across is the left half, the first cell of a two-column texture.
  // The middle of the quad samples at a quarter of the width, between columns 1 and 2 of 8, so
  // linear filtering mixes in nothing from the right half.
  grDrawQuad3D(base::Vector3(), up * -sy, right * sx, 0.0f, 0.0f, 0.5f, 1.0f);
}

// Draws the same quad twice over the same background, once through the particle system and once
// with the presets of ReferenceQuad, and compares the middle pixels.
TEST_P(ParticleBlendRows, GiveThePixelsOfThePerParticlePresets) {
  const BlendRow& row = GetParam();
  // The left cell is half transparent, so the texture's own alpha counts in the blend; the right
  // cell is opaque blue and would show if the wrong cell were drawn.
  MakeTextureResource("tex", 8, 4, 0x80FFC040u, 0xFF0000FFu);
  // The colour is taken apart into decimal parameters: 0x8030A0F0 gives ColorR 48, ColorG 160,
  // ColorB 240 and ColorA 128.
  char c[16];
  std::snprintf(c, sizeof c, "%u", unsigned((row.color >> 16) & 0xFF));
  std::string colour = Param("ColorR", c);
  std::snprintf(c, sizeof c, "%u", unsigned((row.color >> 8) & 0xFF));
  colour += Param("ColorG", c);
  std::snprintf(c, sizeof c, "%u", unsigned(row.color & 0xFF));
  colour += Param("ColorB", c);
  std::snprintf(c, sizeof c, "%u", unsigned(row.color >> 24));
  colour += Param("ColorA", c);
  const std::string emitter =
      std::string("<RenderMode Type=\"Billboard\"/>") +
      (row.additive ? "<BlendMode Type=\"Additive\"/>" : "") +
      (row.textured ? "<Parameters><Texture Value=\"tex\" Cols=\"2\"/></Parameters>" : "");
  cl_ParticleSystem* s = OneParticle(emitter, Param("SizeX", "2") + Param("SizeY", "2") + colour, "row");
  // ReferenceQuad is handed this emitter's texture, so a texture that failed to load must stop the
  // test here; otherwise both pictures could lack it and still agree.
  ASSERT_EQ(s->Emitters()[0]->GetTexture() != nullptr, row.textured);

  const uint32_t background = 0xFF305070u;
  Clear(background);
  s->Render();
  // Both pixels must be read now, since the next Clear wipes the picture.
  const Rgb ours = Pixel(80, 60);
  const Rgb outside = Pixel(2, 2);

  Clear(background);
  ReferenceQuad(row, s->Emitters()[0]->GetTexture(), {0, 1, 0}, {1, 0, 0}, 2.0f, 2.0f);
  const Rgb theirs = Pixel(80, 60);
  EXPECT_TRUE(drawtest::Near(ours, theirs)) << row.name;
  EXPECT_TRUE(drawtest::Near(outside, Rgb{0x30, 0x50, 0x70}));
  EXPECT_FALSE(drawtest::Near(ours, Rgb{0x30, 0x50, 0x70}, 8)) << row.name;  // something was drawn
}

// The additive untextured case needs one row, as its preset takes the colour whole whatever the
// alpha. The other three pairings have a row with alpha 255 and one below it.
INSTANTIATE_TEST_SUITE_P(Rows, ParticleBlendRows,
                         ::testing::Values(BlendRow{"AddTexturedOpaque", true, true, 0xFF30A0F0u},
                                           BlendRow{"AddTexturedAlpha", true, true, 0x8030A0F0u},
                                           BlendRow{"AddPlain", true, false, 0x9030A0F0u},
                                           BlendRow{"NormalTexturedOpaque", false, true, 0xFF30A0F0u},
                                           BlendRow{"NormalTexturedAlpha", false, true, 0x8030A0F0u},
                                           BlendRow{"NormalPlainOpaque", false, false, 0xFF30A0F0u},
                                           BlendRow{"NormalPlainAlpha", false, false, 0x6030A0F0u}),
                         [](const auto& info) { return std::string(info.param.name); });

// Over black, green at alpha 128 gives (0, 128, 0); red at alpha 128 on top then gives 128 red and
// halves the green to 64. The opposite order would give (64, 128, 0).
TEST_F(ParticleDrawTest, ParticlesDrawInDepthOrder) {
  cl_ParticleSystem* s =
      OneParticle("<RenderMode Type=\"Billboard\"/>",
                  Param("SizeX", "1") + Param("SizeY", "1") + Param("ColorA", "128"), "two", 2);
  auto living = s->Emitters()[0]->Living();
  living[0]->position.z = 1.0f;  // listed first, lies behind: drawn last
  living[0]->color = 0x80FF0000u;
  living[1]->position.z = -1.0f;
  living[1]->color = 0x8000FF00u;
  // Sorts the list again without letting time pass. `living` was taken before this call, so its
  // second entry is expected to have moved to the front.
  s->Update(0.0f);
  ASSERT_EQ(s->Emitters()[0]->Living()[0], living[1]);
  Clear(0xFF000000u);
  s->Render();
  EXPECT_TRUE(drawtest::Near(Pixel(80, 60), Rgb{128, 64, 0}, 3));
}

// ---- Alignments and transforms ----------------------------------------------------

struct AlignCase {
  // Also the name of the generated test, so it must be unique and made of letters and digits.
  const char* name;
  const char* alignment;
  // In degrees: the cases with 90 swap the long and the short side of the quad.
  float rotation;
  bool fromAbove;
  // World points, not pixels: those in `inside` must come out lit, those in `outside` dark.
  std::vector<base::Vector3> inside, outside;
};

class ParticleAlignments : public ParticleDrawTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(ParticleAlignments, PlaceTheQuad) {
  const AlignCase& c = GetParam();
  if (c.fromAbove) {
    // A WorldY quad lies flat and would be edge-on from the usual place, so the camera goes 10
    // units up and a quarter turn about x points it straight down.
    camera.position = {0, 10, 0};
    camera.rotation = base::Quaternion::AxisAngle({1, 0, 0}, 1.5707964f);
    grSetCamera(&camera);
  }
  cl_ParticleSystem* s = OneParticle(
      std::string("<RenderMode Type=\"Billboard\" Alignment=\"") + c.alignment + "\"/>",
      Param("SizeX", "1") + Param("SizeY", "0.5") + Param("RotationAngle", std::to_string(c.rotation)),
      c.name);
  Clear(0xFF000000u);
  s->Render();
  for (const base::Vector3& p : c.inside)
    EXPECT_TRUE(Lit(p)) << c.name << " " << p.x << "," << p.y << "," << p.z;
  for (const base::Vector3& p : c.outside)
    EXPECT_FALSE(Lit(p)) << c.name << " " << p.x << "," << p.y << "," << p.z;
}

// WorldX faces along x and is seen edge-on by the default camera, so it has no lit points.
// Unturned, WorldY has its long side along z, which is why its points differ from those of the
// other alignments.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParticleAlignments,
    ::testing::Values(AlignCase{"Camera", "Camera", 0, false, {{0.7f, 0, 0}, {0, 0.3f, 0}}, {{0, 0.7f, 0}}},
                      AlignCase{"CameraTurned", "Camera", 90, false, {{0, 0.7f, 0}}, {{0.7f, 0, 0}}},
                      AlignCase{"WorldZ", "WorldZ", 0, false, {{0.7f, 0, 0}}, {{0, 0.7f, 0}}},
                      AlignCase{"WorldZTurned", "WorldZ", 90, false, {{0, 0.7f, 0}}, {{0.7f, 0, 0}}},
                      AlignCase{"WorldXEdgeOn", "WorldX", 0, false, {}, {{0.3f, 0, 0}, {0, 0.3f, 0}}},
                      AlignCase{"WorldY", "WorldY", 0, true, {{0, 0, 0.7f}}, {{0.8f, 0, 0}}},
                      AlignCase{"WorldYTurned", "WorldY", 90, true, {{0.8f, 0, 0}}, {{0, 0, 0.7f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParticleDrawTest, WorldTransformMovesCentresOnly) {
  cl_ParticleSystem* s =
      OneParticle("<RenderMode Type=\"Billboard\"/>", Param("SizeX", "1") + Param("SizeY", "0.5"), "moved");
  base::Matrix4 m;
  m.m[3][1] = 2.0f;  // row-vector translation
  // The system is given a pointer, so the matrix must live until Render has returned.
  s->worldTransform = &m;
  Clear(0xFF000000u);
  s->Render();
  // The centre is now at (0, 2, 0) and the quad keeps its reach about it: 0.7 to the side is lit,
  // 0.7 up is beyond the 0.5 of SizeY, and the old place is empty.
  EXPECT_TRUE(Lit({0, 2, 0}));
  EXPECT_TRUE(Lit({0.7f, 2, 0}));
  EXPECT_FALSE(Lit({0, 2.7f, 0}));
  EXPECT_FALSE(Lit({0, 0, 0}));
}

// Points are placed in pixels, and their size is the full width and height. A 10 × 4 point at (40,
// 30) covers columns 35 to 44 and rows 28 to 31; column 45 and row 32 are already outside. With
// ColorR 0 the expected colour is cyan.
TEST_F(ParticleDrawTest, PointsAreScreenRectanglesOfTheBaseSizeAndColour) {
  cl_ParticleSystem* s =
      OneParticle("<RenderMode Type=\"Points\"/>",
                  Param("SizeX", "10") + Param("SizeY", "4") + Param("ColorR", "0"), "pts");
  cl_Particle* p = s->Emitters()[0]->Living()[0];
  p->position = {40, 30, 0};
  p->color = 0xFF0000FFu;  // the drawn colour is not used
  Clear(0xFF000000u);
  s->Render();
  EXPECT_TRUE(drawtest::Near(Pixel(35, 28), Rgb{0, 255, 255}));
  EXPECT_TRUE(drawtest::Near(Pixel(44, 31), Rgb{0, 255, 255}));
  EXPECT_TRUE(drawtest::Near(Pixel(45, 30), Rgb{0, 0, 0}));
  EXPECT_TRUE(drawtest::Near(Pixel(40, 32), Rgb{0, 0, 0}));
}

// Colours change with age relative to lifetime, so differing lifetimes give the particles many
// colours. A renderer that started a new draw for each colour would go far past the limit of 4.
TEST_F(ParticleDrawTest, ManyColouredParticlesGoOutInAFewDraws) {
  cl_ParticleSystem* s =
      Make("<P><Emitter><RenderMode Type=\"Billboard\"/><EmitterType Type=\"Box\">" + Param("SizeX", "6") +
           Param("SizeY", "6") + Param("SizeZ", "6") + "</EmitterType><Parameters>" +
           Param("NumParticlesPerSpawn", "1000") + Param("MaxLivingParticles", "1000") +
           "</Parameters><Particle>" + "<Lifetime><Min Value=\"1\"/><Max Value=\"3\"/></Lifetime>" +
           Param("SizeX", "0.1") + Param("SizeY", "0.1") +
           "</Particle><Affector Type=\"Color\"><Time><ColorR Value=\"0\"/><ColorA "
           "Value=\"0\"/></Time></Affector></Emitter></P>");
  s->Update(0.0f);
  // At age 0.5 a particle has used between a sixth and a half of its 1 to 3 seconds, so the
  // colours have spread while none has died and the count is still 1000.
  s->Update(0.5f);
  ASSERT_EQ(s->LivingCount(), 1000u);
  Clear(0xFF000000u);
  Pixel(0, 0);  // sends what is pending
  const uint32_t before = device->Stats().drawCalls;
  s->Render();
  // Reading a pixel sends the draws still pending, so they are in the counter before it is
  // compared.
  Pixel(0, 0);
  EXPECT_LE(device->Stats().drawCalls - before, 4u);
  EXPECT_GE(device->Stats().drawCalls - before, 1u);
}

// ---- Files ------------------------------------------------------------------------

TEST_F(ParticleDrawTest, OutdatedWhenATextureChangesOrIsAdded) {
  MakeTextureResource("dot", 4, 4, 0xFFFFFFFFu, 0xFFFFFFFFu);
  cl_ParticleSystem* s =
      Make("<P><Emitter><Parameters><Texture Value=\"dot\"/></Parameters></Emitter><Emitter/></P>");
  // Two emitters but one time: an emitter without a texture adds no entry.
  ASSERT_EQ(s->TextureTimes().size(), 1u);
  EXPECT_NE(s->TextureTimes()[0], 0u);
  EXPECT_FALSE(s->IsOutdated());
  const auto t = std::filesystem::last_write_time("dot.tga");
  // Five milliseconds are enough to count as a change, so times must be compared finer than whole
  // seconds.
  std::filesystem::last_write_time("dot.tga", t + std::chrono::milliseconds(5));
  EXPECT_TRUE(s->IsOutdated());
  s->RecordSourceTimes();
  EXPECT_FALSE(s->IsOutdated());
  // No file has changed since the times were recorded; a second emitter with a texture is enough
  // to make the record out of date.
  s->Emitters()[1]->SetTexture(s->Emitters()[0]->GetTexture());
  EXPECT_TRUE(s->IsOutdated());
}

// With the last argument of Create true, a plain texture name is looked up as a .tga in
// resources/particle_textures. A name that climbs out of that folder and a name with no file both
// leave the emitter without a texture, and the system is still created.
TEST_F(ParticleDrawTest, EditorModeTexturesAreTheEmittersOwn) {
  std::filesystem::create_directories("resources/particle_textures");
  imagetest::WriteTga("resources/particle_textures/spark.tga", 4, 4, [](int, int) { return 0xFFFF0000u; });
  base::Variant tree;
  ASSERT_TRUE(base::Variant::LoadXmlText(
      tree,
      "<P><Emitter><Parameters><Texture Value=\"spark\"/></Parameters></Emitter>"
      "<Emitter><Parameters><Texture Value=\"../../../etc/passwd\"/></Parameters></Emitter>"
      "<Emitter><Parameters><Texture Value=\"missing\"/></Parameters></Emitter></P>"));
  std::unique_ptr<cl_ParticleSystem> s(manager.Create("editor", tree, true));
  ASSERT_NE(s->Emitters()[0]->GetTexture(), nullptr);
  EXPECT_NE(s->Emitters()[0]->GetTexture()->GetD3DTexture(), nullptr);
  EXPECT_EQ(s->Emitters()[1]->GetTexture(), nullptr);
  EXPECT_EQ(s->Emitters()[2]->GetTexture(), nullptr);
  // The picture was loaded for the emitter alone and did not become a shared resource under its
  // name.
  EXPECT_EQ(base::GetResource<gfx::cl_Texture>("spark"), nullptr);
}

// ---- End to end -------------------------------------------------------------------

const char* kTwoEmitters = R"(<Effect Seed="42">
  <Emitter>
    <EmitterType Type="Box"><SizeX Value="2"/><SizeY Value="1"/><SizeZ Value="0"/></EmitterType>
    <RenderMode Type="Billboard"/>
    <BlendMode Type="Additive"/>
    <Parameters>
      <DirZ Value="-1"/><XAngle Value="40"/><YAngle Value="40"/>
      <Runtime Value="-1"/><Spawntime Value="0.1"/>
      <NumParticlesPerSpawn Value="2"/><MaxLivingParticles Value="30"/>
      <Texture Value="glow" Rows="1" Cols="2"/>
    </Parameters>
    <Particle>
      <SizeX Value="0.2"/><SizeY Value="0.2"/>
      <Velocity><Min Value="0.5"/><Max Value="1"/></Velocity>
      <Lifetime Value="1"/>
    </Particle>
    <Affector Type="Color"><Time><ColorA Value="0"/></Time></Affector>
    <Affector Type="Scale"><Time><ScaleX Value="2"/><ScaleY Value="2"/></Time></Affector>
  </Emitter>
  <Emitter>
    <EmitterType Type="Box"><SizeX Value="100"/><SizeY Value="10"/></EmitterType>
    <RenderMode Type="Points"/>
    <Parameters>
      <PosX Value="80"/><PosY Value="110"/>
      <NumParticlesPerSpawn Value="6"/><MaxLivingParticles Value="6"/>
    </Parameters>
    <Particle>
      <SizeX Value="3"/><SizeY Value="3"/><Lifetime Value="2"/>
      <ColorR Value="0"/><ColorB Value="0"/>
    </Particle>
  </Emitter>
</Effect>)";

struct RunResult {
  // Five numbers for each living particle, emitter by emitter: position, width and colour.
  std::vector<float> state;
  std::vector<uint8_t> frame;
};

// Runs the same effect twice and demands identical particles and pixels, with no tolerance. This
// holds as long as everything random in the effect comes from its Seed attribute.
TEST_F(ParticleDrawTest, SeededEffectEndToEnd) {
  MakeTextureResource("glow", 8, 4, 0xFFFFFFFFu, 0xFF00FF00u);
  auto run = [&] {
    RunResult r;
    cl_ParticleSystem* s = Make(kTwoEmitters, "two_emitters.xml");
    // 24 steps make 0.8 seconds. At 2 particles every 0.1 seconds the first emitter has about 16,
    // below its limit of 30, and with a lifetime of 1 none has died yet.
    for (int i = 0; i < 24; ++i) s->Update(1.0f / 30.0f);
    for (const gfx::cl_ParticleEmitter* e : s->Emitters())
      for (const cl_Particle* p : e->Living())
        r.state.insert(r.state.end(),
                       {p->position.x, p->position.y, p->position.z, p->size.x, float(p->color)});
    // The point renderer leaves 2D mode behind: the camera goes on before each frame.
    grSetCamera(&camera);
    Clear(0xFF101010u);
    s->Render();
    const auto& billboards = s->Emitters()[0]->Living();
    const auto& points = s->Emitters()[1]->Living();
    EXPECT_GT(billboards.size(), 8u);
    EXPECT_EQ(points.size(), 6u);
    // The box is 100 wide around x = 80, hence 30 to 130. Each point is 3 pixels across, so
    // rounding its centre to a pixel, at most half a pixel off, stays inside it.
    for (const cl_Particle* p : points) {
      EXPECT_GE(p->position.x, 30.0f);
      EXPECT_LT(p->position.x, 130.0f);
      EXPECT_TRUE(drawtest::Near(Pixel(int(std::lround(p->position.x)), int(std::lround(p->position.y))),
                                 Rgb{0, 255, 0}, 3));
    }
    for (const cl_Particle* p : billboards) {
      // Particles fade towards alpha 0, and faint ones prove little. At alpha 150 white adds about
      // 150 to the background's 16, giving 166, well over the 116 asked for below.
      if ((p->color >> 24) < 150) continue;
      float sx, sy, depth;
      camera.WorldToScreen(sx, sy, depth, p->position);
      const Rgb c = Pixel(int(std::lround(sx)), int(std::lround(sy)));
      EXPECT_GT(c.r, 0x10 + 100) << sx << "," << sy;  // white texture cell added
      // The other cell of the texture is green and would raise g without r.
      EXPECT_NEAR(c.r, c.g, 2);
    }
    r.frame = Frame();
    // Stopped, it plays out and finishes.
    s->StopEmitters();
    int updates = 0;
    // The limit ends the loop if the effect does not finish; the check after it then fails instead
    // of the test hanging.
    while (!s->IsFinished() && updates < 200) {
      s->Update(1.0f / 30.0f);
      ++updates;
    }
    EXPECT_TRUE(s->IsFinished());
    // The points live 2 seconds, or 60 steps, of which 24 are done, so about 36 remain. The
    // billboards need at most 30 more.
    EXPECT_GT(updates, 30);
    // Drops this run's system, so the next one starts with its own; the result holds copies and
    // does not depend on it.
    systems.pop_back();
    return r;
  };
  const RunResult a = run();
  // Puts the shared generator in another state between the runs, so a draw taken from it instead
  // of from the effect's seed would make them differ.
  base::Random::Seed(5);
  const RunResult b = run();
  EXPECT_EQ(a.state, b.state);
  EXPECT_TRUE(a.frame == b.frame);
}

}  // namespace

namespace {

// The demo's effects load from the data folder, run and draw something.
class DemoParticles : public ParticleDrawTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoParticles, LoadRunAndDraw) {
  const std::filesystem::path data = std::filesystem::path(QUARVEL_SOURCE_DIR) / "data";
  // The effect is named by a path relative to the data folder, so that folder is current while it
  // loads. The test's own folder is restored before the first assertion, which could leave the
  // function early.
  std::filesystem::current_path(data);
  const std::string file = std::string("particles/") + GetParam() + ".xml";
  std::unique_ptr<cl_ParticleSystem> s(gfx::LoadParticleSystem(file.c_str(), true));
  std::filesystem::current_path(dir);
  ASSERT_TRUE(s) << file;
  // The loaded system is used on after its template is gone, so it must not depend on it.
  gfx::RemoveParticleTemplate(file.c_str());
  for (const gfx::cl_ParticleEmitter* e : s->Emitters()) {
    ASSERT_NE(e->GetRenderer(), nullptr);
    // An empty name is an emitter meant to have no texture; any other name must have led to one.
    if (!e->textureName.IsEmpty()) {
      EXPECT_NE(e->GetTexture(), nullptr) << e->textureName.CStr();
    }
  }
  camera.position = {0, 90, -200};
  camera.rotation = base::Quaternion::AxisAngle({1, 0, 0}, 0.3f);  // looking a little down
  grSetCamera(&camera);
  for (int i = 0; i < 45; ++i) s->Update(1.0f / 30.0f);
  EXPECT_GT(s->LivingCount(), 3u);
  Clear(0xFF000000u);
  s->Render();
  const std::vector<uint8_t> frame = Frame();
  int lit = 0;
  // Adds 1 for each pixel whose blue, green and red sum to more than 60; the fourth byte is left
  // out.
  for (size_t i = 0; i < frame.size(); i += 4) lit += frame[i] + frame[i + 1] + frame[i + 2] > 60;
  EXPECT_GT(lit, 10) << file;
  s->StopEmitters();
  // Gives the remaining particles up to 10 seconds to die out once spawning has stopped. An effect
  // with longer-lived particles would need a higher limit.
  for (int i = 0; i < 300 && !s->IsFinished(); ++i) s->Update(1.0f / 30.0f);
  EXPECT_TRUE(s->IsFinished());
}

// File names in data/particles without the .xml ending. An effect listed here must have more than
// 3 particles alive after 1.5 seconds and be in view of the camera set above.
INSTANTIATE_TEST_SUITE_P(Data, DemoParticles,
                         ::testing::Values("Template", "smoke", "sparks", "ring_of_dots"));

}  // namespace

}  // namespace particle_render_test
