// Scene records: lights, locators, particles and hotspots from their description
// elements, and their bodies of the compiled scene file worked out byte by byte.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/tests/byte_builder.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/tests/scene_fixture.h"

namespace scene_records_test {

namespace {

using scenetest::BodyOf;
using scenetest::ReadBody;
using scenetest::Xml;
using testutil::Bytes;

// One row of the table test. When ok is false the test stops after the return value, so the
// remaining fields of such a row are only placeholders.
struct LightCase {
  const char* name;
  const char* xml;
  bool ok;
  float range;
  // Holds a place for the point types and a unit vector for the directional ones: x="4" alone
  // gives {4, 0, 0}, while the normal (1, -1, 0) is divided by its length 1.4142 to give 0.7071
  // and -0.7071.
  Vector3 direction;
  // Packed with alpha in the top byte, then red, green and blue.
  uint32_t colour;
};

// Channels are clamped to 0..1, scaled by 255 and cut, not rounded: 2 becomes FF, -1 becomes 00,
// 0.5 is 127.5 and becomes 7F, and 0.25 is 63.75 and becomes 3F. The directional rows expect range
// 0 even where 9 is given. With both angles, a rot_y of a quarter turn swings the forward axis (0,
// 0, 1) onto (1, 0, 0).
const LightCase kLights[] = {
    {"PointRangeRaisedToATenth", R"(<L type="point" x="1" y="2" z="3" range="0.05"/>)", true, 0.1f, {1, 2, 3}, 0xFFFFFFFF},
    {"PointWithoutRange", R"(<L type="pointclamplight" x="4"/>)", true, 0.1f, {4, 0, 0}, 0xFFFFFFFF},
    {"DirectionalFromTheNormal", R"(<L type="directional" nx="1" ny="-1" nz="0" range="9"/>)", true, 0.0f,
     {0.70710677f, -0.70710677f, 0}, 0xFFFFFFFF},
    {"RotXWithoutRotYTakesTheNormal", R"(<L type="projectionshadow" rot_x="1.2" nx="0" ny="-1" nz="0"/>)", true,
     0.0f, {0, -1, 0}, 0xFFFFFFFF},
    {"NoAnglesFacesForward", R"(<L type="directionalclamplight"/>)", true, 0.0f, {0, 0, 1}, 0xFFFFFFFF},
    {"BothAnglesAsGiven", R"(<L type="directional" rot_x="0" rot_y="1.5707964"/>)", true, 0.0f, {1, 0, 0},
     0xFFFFFFFF},
    {"SpecularHalfAlphaAndClampedColours", R"(<L type="pointspecular" color_r="2" color_g="-1" color_b="0.5"/>)",
     true, 0.1f, {0, 0, 0}, 0x7FFF007F},
    {"AmbientKeepsWhatItRead", R"(<L type="ambient" range="3" color_a="0.25"/>)", true, 3.0f, {0, 0, 0},
     0x3FFFFFFF},
    {"UnknownTypeIsRefused", R"(<L type="Point"/>)", false, 0.0f, {0, 0, 0}, 0xFFFFFFFF},
};

class SceneLightXml : public ::testing::TestWithParam<LightCase> {};

// The fixture body runs once for each row of kLights. A refused element promises nothing about the
// light's fields, hence the return before they are compared.
TEST_P(SceneLightXml, RangeDirectionAndColour) {
  const LightCase& c = GetParam();
  scenetest::DataFolder data;
  SceneLight light;
  EXPECT_EQ(light.ReadXml(Xml(c.xml), false, false), c.ok);
  if (!c.ok) return;
  EXPECT_FLOAT_EQ(light.range, c.range);
  // A tolerance is needed here because normalising and the sines of the angles do not give exact
  // floats.
  EXPECT_NEAR(light.direction.x, c.direction.x, 1e-5f);
  EXPECT_NEAR(light.direction.y, c.direction.y, 1e-5f);
  EXPECT_NEAR(light.direction.z, c.direction.z, 1e-5f);
  EXPECT_EQ(light.colour, c.colour);
}

// The row's name becomes part of the test's name, so names in kLights must be unique and hold only
// letters, digits and underscores; otherwise GoogleTest rejects the suite.
INSTANTIATE_TEST_SUITE_P(Cases, SceneLightXml, ::testing::ValuesIn(kLights),
                         [](const auto& info) { return std::string(info.param.name); });

// Pictures are reduced to an eighth on each side: 16 x 8 is kept as 2 x 1, and 32 x 32 as 4 x 4.
TEST(SceneLight, LightMapsAtAnEighthOnlyTheFirstEnabled) {
  scenetest::DataFolder data;
  picture_writer::Picture p(16, 8, picture_writer::Rgb(40, 80, 120));
  data.Picture("Scenes/demo/lamp.tga", p);
  data.Picture("Scenes/demo/lamp1.tga", picture_writer::Picture(32, 32, picture_writer::Rgb(8, 8, 8)));
  cl_Scene scene;
  // The label is what connects the bare file names in the elements to the Scenes/demo folder
  // filled above.
  scene.label = "demo";
  testutil::TraceCapture trace;
  SceneLight light(&scene);
  // "file1" without "file0" is never reached; a name leaving the folder is an empty map.
  ASSERT_TRUE(light.ReadXml(Xml(R"(<L type="point" file="lamp.tga" file1="lamp1.tga"/>)"), false, false));
  // One map, not two: numbered names are taken in sequence from file0, and the first gap ends the
  // search.
  ASSERT_EQ(light.lightMaps.size(), 1u);
  EXPECT_EQ(light.lightMaps[0].image->width, 2);
  EXPECT_EQ(light.lightMaps[0].image->height, 1);
  EXPECT_EQ(light.lightMaps[0].image->Pixel(1, 0)[2], 40);  // red, stored as blue-green-red
  // Here the sequence is complete, so "file" lands at index 0 and file0, file1 and file2 at 1, 2
  // and 3. The same light is read again, and four maps instead of five show that a new read
  // replaces the old list.
  ASSERT_TRUE(light.ReadXml(Xml(R"(<L type="point" file="lamp.tga" file0="lamp1.tga" file1="../x.tga" file2="no.tga"/>)"),
                            false, false));
  ASSERT_EQ(light.lightMaps.size(), 4u);
  EXPECT_EQ(light.lightMapFiles[2], "../x.tga");
  EXPECT_TRUE(trace.Contains("leaves the data folder"));
  EXPECT_EQ(light.lightMaps[1].image->width, 4);
  // A refused name and a missing picture still take their places as maps of width 0, which keeps
  // the later indices in step with the names.
  for (size_t i : {2u, 3u}) EXPECT_EQ(light.lightMaps[i].image->width, 0);
  const int enabled[] = {1, 0, 0, 0};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(light.lightMaps[i].enabled, enabled[i]);
  // Four maps have the indices 0 to 3, so only this call names one; 4 is just past the end and -1
  // before the start.
  light.SetLightMapState(2, true);
  light.SetLightMapState(4, true);
  light.SetLightMapState(-1, true);
  EXPECT_EQ(light.lightMaps[2].enabled, 1);
}

// The body is the label's length and characters, the type, three floats of direction, the range,
// the colour and the map count, then width, height and three bytes a pixel for each map.
TEST(SceneLight, BodyByteByByteAndOnlyTheFirstMapEnabledAfterReading) {
  SceneLight light;
  light.label = "lamp";
  light.type = kLightPoint;
  light.direction = {1, 2, 3};
  light.range = 5;
  light.colour = 0xFF102030;
  // Both maps are switched on although the body has no field for it. The reader has to choose the
  // states itself, and the test sees the second map come back as 0.
  for (int i = 0; i < 2; ++i) {
    SceneLight::LightMap map;
    map.image = std::make_unique<base::PixelBuffer24>();
    map.enabled = 1;
    light.lightMaps.push_back(std::move(map));
  }
  // Only the first map gets pixels. The second stays without any and is written as a width and
  // height of 0 with no bytes after them.
  ASSERT_TRUE(light.lightMaps[0].image->Create(1, 1));
  light.lightMaps[0].image->data[0] = 1, light.lightMaps[0].image->data[1] = 2, light.lightMaps[0].image->data[2] = 3;
  const auto want = Bytes()
                        .U32(4)
                        .Text("lamp")
                        .U32(2)
                        .F(1)
                        .F(2)
                        .F(3)
                        .F(5)
                        .U32(0xFF102030)
                        .U32(2)
                        .U32(1)
                        .U32(1)
                        .Hex("010203")
                        .U32(0)
                        .U32(0)
                        .b;
  EXPECT_EQ(BodyOf(light), want);
  SceneLight back;
  ASSERT_TRUE(ReadBody(back, want));
  EXPECT_EQ(back.label, "lamp");
  EXPECT_EQ(back.direction, Vector3(1, 2, 3));
  EXPECT_EQ(back.colour, 0xFF102030u);
  ASSERT_EQ(back.lightMaps.size(), 2u);
  EXPECT_EQ(back.lightMaps[0].enabled, 1);
  EXPECT_EQ(back.lightMaps[1].enabled, 0);
  // Writing the record just read must give the same bytes, which also covers the fields not
  // compared one by one above.
  EXPECT_EQ(BodyOf(back), want);
}

// With a radius, the angle is brought into 0..pi: for -7, taking one turn off its size gives 7 -
// 6.2831853 = 0.7168147. With radius 0 the given angle is not used and the default of pi / 4
// stays.
TEST(SceneLocator, SectorAngleAreaAndHeading) {
  const struct {
    const char* xml;
    float angle;
  } cases[] = {
      {R"(<L radius="0" angle="-7"/>)", 0.7853982f},
      {R"(<L radius="10" angle="-7"/>)", 0.7168147f},
      {R"(<L radius="10" angle="1e30"/>)", -1.0f},  // huge: ends at once, inside the range
      {R"(<L radius="10"/>)", 0.7853982f},
  };
  for (const auto& c : cases) {
    SceneLocator locator;
    ASSERT_TRUE(locator.ReadXml(Xml(c.xml), false, false));
    // A negative expected angle marks a row where only the range is checked, since the remainder
    // of a number as large as 1e30 has no useful exact value.
    if (c.angle >= 0)
      EXPECT_NEAR(locator.angle, c.angle, 1e-5f) << c.xml;
    else
      EXPECT_TRUE(locator.angle >= 0 && locator.angle <= 3.1416f) << locator.angle;
  }
  // A non-finite angle keeps the default.
  base::Variant node = Xml(R"(<L radius="10"/>)");
  // The value is set on the node directly, so the test does not depend on how a text such as "nan"
  // would be parsed.
  node.Attribute("angle")->SetFloat(NAN);
  SceneLocator locator;
  ASSERT_TRUE(locator.ReadXml(node, false, false));
  EXPECT_FLOAT_EQ(locator.angle, 0.7853982f);

  // The locator from the check above is read again. A yaw of a quarter turn carries forward (0, 0,
  // 1) onto the x axis, and the second point has no z, so it becomes (3, 0).
  ASSERT_TRUE(locator.ReadXml(Xml(R"(<L label="door" x="5" yaw="1.5707964"><p x="1" z="2"/><p x="3"/></L>)"), false,
                              false));
  EXPECT_EQ(locator.label, "door");
  EXPECT_FLOAT_EQ(locator.locator.position.x, 5);
  const Vector3 forward = locator.locator.rotation.Rotate({0, 0, 1});
  EXPECT_NEAR(forward.x, 1, 1e-5f);
  ASSERT_EQ(locator.area.GetCount(), 2);
  EXPECT_EQ(locator.area.points[1], Vector2(3, 0));
}

// Each record is written and compared with bytes put together by hand, then read back and written
// again. The second writing catches a field that the reader drops or misplaces.
TEST(SceneBodies, LocatorParticleAndHotSpotByteByByte) {
  scenetest::DataFolder data;
  SceneLocator locator;
  locator.label = "door";
  locator.locator.position = {1, 2, 3};
  locator.radius = 10;
  locator.angle = 0.5f;
  locator.area.Add({1, 2});
  locator.area.Add({3, 4});
  // After the label come the reserved word, the rotation as x, y, z, w (0, 0, 0, 1 when unturned),
  // the position, radius, angle, point count and the points as pairs of floats.
  const auto locatorBytes = Bytes()
                                .U32(4)
                                .Text("door")
                                .U32(0)
                                .F(0)
                                .F(0)
                                .F(0)
                                .F(1)
                                .F(1)
                                .F(2)
                                .F(3)
                                .F(10)
                                .F(0.5f)
                                .U32(2)
                                .F(1)
                                .F(2)
                                .F(3)
                                .F(4)
                                .b;
  EXPECT_EQ(BodyOf(locator), locatorBytes);
  // The reserved word is skipped whatever it holds.
  auto withReserved = locatorBytes;
  // Offset 8 is the first byte of the reserved word: four bytes of length and the four letters of
  // "door" come before it.
  withReserved[8] = 0x55;
  SceneLocator back;
  ASSERT_TRUE(ReadBody(back, withReserved));
  EXPECT_EQ(BodyOf(back), locatorBytes);

  SceneParticle particle;
  particle.label = "smoke";
  particle.position = {1, 2, 3};
  particle.render_sorting_mode = 1;
  particle.filename = "p.xml";
  // An empty text is written as a length of 0 with nothing after it, the last word of the expected
  // body.
  particle.identifier = "";
  const auto particleBytes =
      Bytes().U32(5).Text("smoke").F(1).F(2).F(3).U32(1).U32(5).Text("p.xml").U32(0).b;
  EXPECT_EQ(BodyOf(particle), particleBytes);
  SceneParticle particleBack;
  ASSERT_TRUE(ReadBody(particleBack, particleBytes));
  // Reading the body only fills in the description; no particle system is created by it.
  EXPECT_EQ(particleBack.system, nullptr);
  EXPECT_EQ(BodyOf(particleBack), particleBytes);

  SceneHotSpot hotspot;
  // The third point leaves out x, which counts as 0, so the body ends with 0 and 6.
  ASSERT_TRUE(hotspot.ReadXml(Xml(R"(<H label="crate"><p x="1" y="2"/><p x="3" y="4"/><p y="6"/></H>)"), false, false));
  const auto hotspotBytes = Bytes().U32(5).Text("crate").U32(3).F(1).F(2).F(3).F(4).F(0).F(6).b;
  EXPECT_EQ(BodyOf(hotspot), hotspotBytes);
  SceneHotSpot hotspotBack;
  ASSERT_TRUE(ReadBody(hotspotBack, hotspotBytes));
  EXPECT_EQ(BodyOf(hotspotBack), hotspotBytes);
  // A hotspot without points is accepted and has an empty area.
  SceneHotSpot empty;
  ASSERT_TRUE(empty.ReadXml(Xml(R"(<H label="x"/>)"), false, false));
  EXPECT_EQ(empty.area.GetCount(), 0);
}

// Every cut of every body, and counts the bytes cannot hold, are refused.
TEST(SceneBodies, ShortAndHostileBodiesAreRefused) {
  scenetest::DataFolder data;
  testutil::TraceCapture quiet;
  // The map is 2 x 1, so its six bytes end the body exactly. None of the four bodies has spare
  // bytes at its end, and so even a cut of one byte leaves something missing.
  const auto light = Bytes().U32(1).Text("a").U32(2).F(0).F(0).F(0).F(0).U32(0).U32(1).U32(2).U32(1).Hex("010203040506").b;
  const auto locator = Bytes().U32(1).Text("a").U32(0).F(0).F(0).F(0).F(1).F(0).F(0).F(0).F(0).F(0).U32(1).F(1).F(2).b;
  const auto hotspot = Bytes().U32(1).Text("a").U32(1).F(1).F(2).b;
  const auto particle = Bytes().U32(1).Text("a").F(1).F(2).F(3).U32(0).U32(1).Text("f").U32(1).Text("i").b;
  // The whole body has to be read first, or the refusals below would prove nothing. Each cut, from
  // no bytes at all to one byte short, gets a fresh record so that nothing read earlier can hide a
  // failure.
  auto cuts = [](const std::vector<uint8_t>& whole, auto make) {
    auto record = make();
    EXPECT_TRUE(ReadBody(*record, whole));
    for (size_t n = 0; n < whole.size(); ++n) {
      auto r = make();
      EXPECT_FALSE(ReadBody(*r, std::vector<uint8_t>(whole.begin(), whole.begin() + long(n)))) << n;
    }
  };
  cuts(light, [] { return std::make_unique<SceneLight>(); });
  cuts(locator, [] { return std::make_unique<SceneLocator>(); });
  cuts(hotspot, [] { return std::make_unique<SceneHotSpot>(); });
  cuts(particle, [] { return std::make_unique<SceneParticle>(); });

  SceneLight l;
  EXPECT_FALSE(ReadBody(l, Bytes().U32(0xFFFFFFF0u).b));                                        // label length
  EXPECT_FALSE(ReadBody(l, Bytes().U32(0).U32(2).F(0).F(0).F(0).F(0).U32(0).U32(0xFFFFFFFF).b));  // map count
  // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits. A size worked out in 32 bits would
  // take this picture for an empty one and accept it.
  EXPECT_FALSE(ReadBody(l, Bytes().U32(0).U32(2).F(0).F(0).F(0).F(0).U32(0).U32(1).U32(0x10000).U32(0x10000).b));
  // The three refused bodies went into the same light, and none may leave a map behind.
  EXPECT_TRUE(l.lightMaps.empty());
  SceneHotSpot h;
  // 0x80000000 is negative as a signed 32-bit number, and at eight bytes a point the total wraps
  // to 0 in 32 bits, so the count itself must be checked against the bytes left.
  EXPECT_FALSE(ReadBody(h, Bytes().U32(0).U32(0x80000000u).b));
}

}  // namespace

}  // namespace scene_records_test
