// Scene layers and their kinds: the fader, cutting pictures, the compiled bodies
// worked out by hand, scrolling, rain and the strip and dynamic-light rules.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/random.h"
#include "foundation/tests/byte_builder.h"
#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_fixture.h"
#include "graphics/image.h"

namespace scene_layer_test {

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using scenetest::BodyOf;
using scenetest::ReadBody;
using scenetest::Xml;
using testutil::Bytes;

// Checks scene layers one rule at a time on tiny pictures whose colours tell which source pixel
// was taken. Most tests build a layer on the fixture's scene, feed it one line of XML through
// ReadXml and look at its pixels, rectangle or counters, some after calls to Update. The compiled
// form is checked by writing a layer's body to bytes, reading it into a fresh layer and writing it
// again. The fader is tested alone, without a scene or files. A few tests change globals, which
// are shared by the whole process, so their order of setting and resetting matters.
TEST(FloatFader, JumpsWaitsAndFades) {
  const struct {
    float target, duration;
    // The values after one and two updates of a second each, starting from 1. The speed is 1 /
    // duration per second whatever the target: 0.5 over 4 seconds loses 0.25 a second and so
    // arrives after two seconds, not four.
    float afterOne, afterTwo;
  } cases[] = {
      {0.0f, -1.0f, 0.0f, 0.0f},  // negative: at once
      {0.0f, 0.0f, 1.0f, 1.0f},   // 0: neither jumps nor fades
      {0.0f, 2.0f, 0.5f, 0.0f},
      {0.5f, 4.0f, 0.75f, 0.5f},
  };
  for (const auto& c : cases) {
    FloatFader f;
    f.SetTarget(c.target, c.duration);
    f.Update(1.0f);
    EXPECT_FLOAT_EQ(f.value, c.afterOne) << c.duration;
    f.Update(1.0f);
    EXPECT_FLOAT_EQ(f.value, c.afterTwo) << c.duration;
  }
  FloatFader f;
  f.SetTarget(0.0f, 2.0f);
  f.Update(5.0f);
  // An update longer than the fade ends it, and the duration goes back to the negative value that
  // means no fade is running.
  EXPECT_FLOAT_EQ(f.duration, -1.0f);
}

class SceneLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The label names the folder the pictures are read from, "Scenes/demo". The size of 16 x 8 is
    // twice that of the picture, so a layer that takes the scene's size has to repeat it.
    scene.label = "demo";
    scene.width = 16;
    scene.height = 8;
    // Column i has red 10 i, row j green 10 j; the right half is half transparent.
    Picture p(8, 4);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 8; ++i) p.at(i, j) = Rgb(10 * i, 10 * j, 0, i < 4 ? 255 : 128);
    data.Picture("Scenes/demo/pic.tga", p);
  }
  // Pixels lie as blue, green, red, alpha, so red is byte 2. Divided by 10 it gives the source
  // column, as green gives the source row.
  static int Red(const cl_Layer& l, int i, int j) { return l.pixels.Pixel(i, j)[2]; }
  static int Green(const cl_Layer& l, int i, int j) { return l.pixels.Pixel(i, j)[1]; }

  // Declared before the scene so that the scratch folder is current before the scene is built and
  // is left only after the scene is gone.
  scenetest::DataFolder data;
  cl_Scene scene;
};

TEST_F(SceneLayerTest, CutsWrapOffsetsAndSizes) {
  cl_Layer layer(&scene);
  ASSERT_TRUE(layer.ReadXml(Xml(R"(<Layer file="pic.tga" label="a" x="2" y="1" w="4" h="2" xoffset="10" ysort="7"/>)"),
                            false, true));
  EXPECT_EQ(layer.path, "Scenes/demo/pic.tga");
  ASSERT_EQ(layer.pixels.width, 4);
  // The cut starts at column 2, row 1 of the picture: red 20, green 10.
  EXPECT_EQ(Red(layer, 0, 0), 20);
  EXPECT_EQ(Green(layer, 0, 0), 10);
  EXPECT_FLOAT_EQ(layer.x, 12);  // drawn 10 further right, cut from x 2
  // The right edge is the shifted x plus the width, 12 + 4.
  EXPECT_FLOAT_EQ(layer.bounds[2], 16);
  EXPECT_EQ(layer.ysort, 7);
  ASSERT_NE(layer.image, nullptr);

  cl_Layer wrapped(&scene);
  ASSERT_TRUE(wrapped.ReadXml(Xml(R"(<Layer file="pic.tga" x="6" y="3" w="4" h="2"/>)"), false, true));
  // Four columns from 6 on in a picture of 8 are 6, 7, 0 and 1.
  const int reds[] = {60, 70, 0, 10};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Red(wrapped, i, 0), reds[i]);
  EXPECT_EQ(Green(wrapped, 0, 1), 0);  // row 4 wraps to row 0

  cl_Layer whole(&scene);  // no size: the scene's
  ASSERT_TRUE(whole.ReadXml(Xml(R"(<Layer file="pic.tga"/>)"), false, true));
  EXPECT_EQ(whole.pixels.width, 16);

  testutil::TraceCapture trace;
  for (const char* bad : {R"(<Layer file="pic.tga" w="0"/>)", R"(<Layer file="pic.tga" h="-3"/>)",
                          R"(<Layer file="pic.tga" w="nan"/>)", R"(<Layer file="pic.tga" w="100000"/>)"}) {
    cl_Layer l(&scene);
    EXPECT_FALSE(l.ReadXml(Xml(bad), false, true)) << bad;
  }
  // Only the width was given as 0; the 8.00 is the scene's height, taken because the XML names
  // none.
  EXPECT_TRUE(trace.Contains("ERROR: Invalid dimension(0.00x8.00) for pic.tga"));
}

TEST_F(SceneLayerTest, MissingFileLocalisedPathsAndRefusedNames) {
  testutil::TraceCapture trace;
  cl_Layer nothing(&scene);
  // Without a "file" attribute nothing is loaded, even with a "locapath", and that is not a
  // failure.
  EXPECT_TRUE(nothing.ReadXml(Xml(R"(<Layer locapath="loca/pic.tga"/>)"), false, true));
  EXPECT_TRUE(nothing.path.IsEmpty());

  cl_Layer missing(&scene);
  // A missing picture is traced but the layer is still accepted, so one lost file does not stop
  // the scene from loading.
  EXPECT_TRUE(missing.ReadXml(Xml(R"(<Layer file="none.tga" label="m"/>)"), false, true));
  EXPECT_TRUE(trace.Contains("Error: Scene demo, File Scenes/demo/none.tga not found."));
  EXPECT_EQ(missing.image, nullptr);

  data.Picture("loca/pic.tga", Picture(4, 4, Rgb(1, 2, 3)));
  cl_Layer loca(&scene);
  // The localised path wins over "file"; there is no picture called "x".
  EXPECT_TRUE(loca.ReadXml(Xml(R"(<Layer file="x" locapath="loca/pic.tga" w="4" h="4"/>)"), false, true));
  EXPECT_TRUE(loca.localised);
  EXPECT_EQ(loca.path, "loca/pic.tga");
  EXPECT_NE(loca.image, nullptr);

  // A "locapath" without the prefix is an ordinary picture of the scene folder.
  cl_Layer notLoca(&scene);
  EXPECT_TRUE(notLoca.ReadXml(Xml(R"(<Layer file="x" locapath="pic.tga" w="4" h="4"/>)"), false, true));
  EXPECT_FALSE(notLoca.localised);
  EXPECT_EQ(notLoca.path, "Scenes/demo/pic.tga");
  EXPECT_TRUE(trace.Contains("does not begin with \"loca\""));

  // A step up, an absolute path, a step up hidden further in and a drive letter. Each layer is
  // still accepted but ends without an image.
  for (const char* bad : {"../pic.tga", "/etc/passwd", "a/../../b.tga", "C:\\x.tga"}) {
    cl_Layer l(&scene);
    base::Variant node = Xml(R"(<Layer w="4" h="4"/>)");
    node.Attribute("file")->SetString(bad);
    EXPECT_TRUE(l.ReadXml(node, false, true));
    EXPECT_EQ(l.image, nullptr) << bad;
  }
  EXPECT_TRUE(trace.Contains("leaves the data folder"));
}

TEST_F(SceneLayerTest, BackgroundPixelsStepMaskAndFogMap) {
  auto* background = new cl_Layer(&scene);
  ASSERT_TRUE(background->ReadXml(Xml(R"(<Layer file="pic.tga" w="8" h="4"/>)"), false, true));
  // The layer has to be in this list before the next one is read, because that is where the
  // background's pixels are looked up.
  scene.backgroundElements.emplace_back(background);
  data.Picture("Scenes/demo/white.tga", Picture(8, 8, Rgb(255, 255, 255, 200)));
  cl_Layer over(&scene);
  ASSERT_TRUE(over.ReadXml(Xml(R"(<Layer file="white.tga" x="6" y="2" w="4" h="4" use_background_pixels="1"/>)"),
                           false, true));
  // The cut begins at x 6, so its column 1 is background column 7, red 70. Column 2 would be
  // column 8, past the background's 8 columns, and here nothing wraps.
  EXPECT_EQ(Red(over, 1, 0), 70);         // the background's colour
  EXPECT_EQ(Red(over, 2, 0), 0);          // outside it: black
  EXPECT_EQ(over.pixels.Pixel(1, 0)[3], 200);  // its own alpha

  cl_Layer step(&scene);
  // The label "stepmask" is what makes the layer keep its picture in stepPixels.
  ASSERT_TRUE(step.ReadXml(Xml(R"(<Layer file="pic.tga" label="stepmask" w="2" h="1"/>)"), false, true));
  ASSERT_EQ(step.stepPixels.width, 2);
  EXPECT_EQ(step.stepPixels.Pixel(1, 0)[2], 10);
}

// Hand-worked bodies of every kind without images, plus the localised form.
TEST_F(SceneLayerTest, BodiesOfEveryKindByteByByte) {
  // The part every kind begins with: label with its length, ysort, x, y, w, h, the four bounds,
  // and path with its length. The numbers must match those set by fill below.
  auto head = [](const char* label, const char* path) {
    Bytes b;
    b.U32(uint32_t(std::strlen(label))).Text(label).U32(3).F(1).F(2).F(4).F(5).F(1).F(2).F(5).F(7);
    b.U32(uint32_t(std::strlen(path))).Text(path);
    return b;
  };
  auto fill = [](cl_Layer& l, const char* label, const char* path) {
    l.label = label, l.path = path, l.ysort = 3, l.x = 1, l.y = 2, l.w = 4, l.h = 5;
    l.bounds[0] = 1, l.bounds[1] = 2, l.bounds[2] = 5, l.bounds[3] = 7;
  };
  // An empty image's compiled form: offsets, flag, size, four tile tables, grid, count.
  Bytes emptyImage;
  emptyImage.F(0).F(0).U8(0).U32(0).U32(0);
  for (int i = 0; i < 64; ++i) emptyImage.U32(0);
  emptyImage.U32(0).U32(0).U32(0);

  const struct {
    const char* name;
    std::function<cl_Layer*(cl_Scene*)> make;
    const char* label;
    const char* path;
    // What follows the common part. It is empty for the localised layer, whose body ends after the
    // path without even the byte that says whether an image follows.
    std::vector<uint8_t> tail;
  } cases[] = {
      {"plain", [](cl_Scene* s) { return new cl_Layer(s); }, "a", "p.tga", Bytes().U8(0).b},
      {"localised", [](cl_Scene* s) { return new cl_Layer(s); }, "a", "loca/p.tga", {}},
      {"fogmap", [](cl_Scene* s) {
         auto* l = new cl_Layer(s);
         l->pixels.Create(1, 1);
         // One pixel of four bytes, blue 9 and alpha 255, which gives "090000ff" after the width
         // and height.
         l->pixels.data[0] = 9, l->pixels.data[3] = 255;
         return l;
       },
       "fogmap", "f.tga", Bytes().U8(0).U32(1).U32(1).Hex("090000ff").b},
      {"stepmask", [](cl_Scene* s) {
         auto* l = new cl_Layer(s);
         l->stepPixels.Create(2, 1);
         // Step pixels have three bytes each, so index 5 is the last byte of the second pixel.
         l->stepPixels.data[5] = 7;
         return l;
       },
       "stepmask", "s.tga", Bytes().U8(0).U32(2).U32(1).Hex("000000000007").b},
      {"scrolling", [](cl_Scene* s) {
         auto* l = new cl_ScrollingLayer(s);
         l->scroll = true, l->scroll_step = 0.5f;
         return static_cast<cl_Layer*>(l);
       },
       "sea", "sea.tga", Bytes().U8(0).U8(1).F(0.5f).b},
      {"dynlight", [](cl_Scene* s) -> cl_Layer* { return new cl_DynLightLayer(s); }, "c", "c.tga", Bytes().U8(0).b},
      {"strip", [](cl_Scene* s) -> cl_Layer* { return new cl_TextureStripLayer(s); }, "t", "t.tst",
       Bytes().U8(0).U8(0).b},
      {"rain", [](cl_Scene* s) -> cl_Layer* {
         auto* l = new cl_RainLayer(s);
         // Six different values, so that two fields written in the wrong order would show in the
         // bytes.
         l->scale = 2, l->intensity = 3, l->speed = 4, l->splashscale = 5, l->splashfactor = 6, l->splashspeed = 7;
         return l;
       },
       "r", "r.tga",
       Bytes().U8(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Raw(emptyImage.b).Raw(emptyImage.b).F(2).F(3).F(4).F(5).F(6).F(7).b},
  };
  for (const auto& c : cases) {
    std::unique_ptr<cl_Layer> layer(c.make(&scene));
    fill(*layer, c.label, c.path);
    const auto want = head(c.label, c.path).Raw(c.tail).b;
    EXPECT_EQ(BodyOf(*layer), want) << c.name;
    // Read into a fresh layer, so the second writing can only repeat what came from the bytes.
    std::unique_ptr<cl_Layer> back(c.make(&scene));
    ASSERT_TRUE(ReadBody(*back, want)) << c.name;
    EXPECT_EQ(BodyOf(*back), want) << c.name;
    // Every shorter piece of the body, from no bytes up to one byte less than the whole, must be
    // refused.
    for (size_t n = 0; n < want.size(); ++n) {
      std::unique_ptr<cl_Layer> cut(c.make(&scene));
      EXPECT_FALSE(ReadBody(*cut, std::vector<uint8_t>(want.begin(), want.begin() + long(n)))) << c.name << " " << n;
    }
  }
  // The rain's splashes are rebuilt from what was read: 6 × 3.
  cl_RainLayer rain(&scene);
  fill(rain, "r", "r.tga");
  // The body holds intensity and splash factor but not the splash positions, so the count after
  // reading shows that they were made anew.
  rain.splashfactor = 6, rain.intensity = 3;
  ASSERT_TRUE(ReadBody(rain, BodyOf(rain)));
  EXPECT_EQ(rain.GetSplashCount(), 18);
}

TEST_F(SceneLayerTest, LayersWithImagesWriteReadWriteTheSameBytes) {
  const char* const kinds[][2] = {{"Layer", R"(file="pic.tga" label="fogmap")"},
                                  {"Layer", R"(file="pic.tga" label="stepmask" w="4")"},
                                  {"ScrollingLayer", R"(file="pic.tga" scroll="1" scroll_step="0.3")"},
                                  {"RainLayer", R"(file="pic.tga" texture="Scenes/demo/pic.tga" splashtexture="Scenes/demo/pic.tga" intensity="2")"},
                                  {"DynLightLayer", R"(file="pic.tga")"}};
  for (const auto& k : kinds) {
    std::unique_ptr<cl_Layer> layer(scene.CreateLayer(k[0]));
    ASSERT_TRUE(layer->ReadXml(Xml(std::string("<") + k[0] + " " + k[1] + "/>"), false, true)) << k[1];
    // Without an image the bodies below would be the short form already covered by the test
    // before.
    ASSERT_NE(layer->image, nullptr) << k[1];
    const auto bytes = BodyOf(*layer);
    std::unique_ptr<cl_Layer> back(scene.CreateLayer(k[0]));
    ASSERT_TRUE(ReadBody(*back, bytes)) << k[1];
    EXPECT_EQ(BodyOf(*back), bytes) << k[1];
  }
}

TEST_F(SceneLayerTest, ScrollWrapsByTheImageWidth) {
  // The offset grows by 50 × step × seconds and wraps at the width of 8. Two updates of 0.1 reach
  // 10, which leaves 2, or -2 when scrolling backwards; 0.16 reaches exactly 8, which leaves 0.
  const struct {
    float step;
    std::vector<float> dts;
    float offset;
  } cases[] = {
      {1.0f, {0.1f}, 5.0f},
      {1.0f, {0.1f, 0.1f}, 2.0f},
      {-1.0f, {0.1f, 0.1f}, -2.0f},
      {1.0f, {0.16f}, 0.0f},
  };
  for (const auto& c : cases) {
    cl_ScrollingLayer sea(&scene);
    ASSERT_TRUE(sea.ReadXml(Xml(R"(<ScrollingLayer file="pic.tga" w="8" scroll="1"/>)"), false, true));
    sea.scroll_step = c.step;
    for (float dt : c.dts) sea.Update(dt);
    EXPECT_NEAR(sea.offset, c.offset, 1e-4f) << c.step;
  }
  cl_ScrollingLayer sea(&scene);
  ASSERT_TRUE(sea.ReadXml(Xml(R"(<ScrollingLayer file="pic.tga" w="8" scroll="1" scroll_step="1e30"/>)"), false, true));
  sea.Update(1e30f);  // ends at once, inside the strip
  // The product of step and time is beyond the range of a float. Both comparisons are false for a
  // NaN, so this also asks for a real number.
  EXPECT_TRUE(sea.offset > -8 && sea.offset < 8) << sea.offset;
  cl_ScrollingLayer still(&scene);
  ASSERT_TRUE(still.ReadXml(Xml(R"(<ScrollingLayer file="pic.tga" scroll="0"/>)"), false, true));
  still.Update(1.0f);
  EXPECT_EQ(still.offset, 0.0f);
}

TEST_F(SceneLayerTest, RainSplashCountsFollowTheIntensity) {
  // A fixed seed gives the same splash positions on every run.
  base::Random::Seed(7);
  // The count is intensity times splash factor with the fraction dropped, and the factor is 4
  // unless given: 10 × 4 is 40, 2.9 × 2 is 5.8 and gives 5. It is held between 0 and 4096.
  const struct {
    const char* attributes;
    int splashes;
  } cases[] = {{R"(intensity="0")", 0}, {R"(intensity="10")", 40}, {R"(intensity="2.9" splashfactor="2")", 5},
               {R"(intensity="1e9")", 4096}, {R"(intensity="-3")", 0}};
  for (const auto& c : cases) {
    cl_RainLayer rain(&scene);
    ASSERT_TRUE(rain.ReadXml(Xml(std::string("<RainLayer file=\"pic.tga\" ") + c.attributes + "/>"), false, true));
    EXPECT_EQ(rain.GetSplashCount(), c.splashes) << c.attributes;
    for (float p : rain.splashPositions) EXPECT_TRUE(p >= 0.0f && p <= 1.0f) << p;
  }
  cl_RainLayer rain(&scene);
  ASSERT_TRUE(rain.ReadXml(Xml(R"(<RainLayer file="pic.tga" intensity="0"/>)"), false, true));
  // The change is spread over 4 updates, 2.5 each, whatever time they take. With a factor of 4
  // that is 10, 20, 30 and 40 splashes, and a fifth update adds nothing.
  rain.SetIntensity(10.0f, 4);
  const int counts[] = {10, 20, 30, 40, 40};
  for (int n : counts) {
    rain.Update(0.01f);
    EXPECT_EQ(rain.GetSplashCount(), n);
  }
  // Just below the end of the cycle, so this one update carries the phase past 1 and it has to
  // wrap.
  rain.phase = 0.99f;
  rain.speed = 10;
  rain.Update(0.1f);
  EXPECT_TRUE(rain.phase >= 0 && rain.phase < 1);
  EXPECT_TRUE(rain.current[0] >= 0 && rain.current[0] <= 512);
}

TEST_F(SceneLayerTest, StripAndDynamicLightRules) {
  cl_TextureStripLayer notStrip(&scene);
  // A name that is not a ".tst" is read as an ordinary picture, so the layer has an image and no
  // strip.
  ASSERT_TRUE(notStrip.ReadXml(Xml(R"(<TextureStripLayer file="pic.tga" label="s"/>)"), false, false));
  EXPECT_EQ(notStrip.strip, nullptr);
  EXPECT_NE(notStrip.image, nullptr);
  // With lazy compiling on, reading a ".tst" gives false. The flag is global and is reset right
  // after, or the eager layers below would be refused too.
  g_Editor_LazyCompile = true;
  cl_TextureStripLayer lazy(&scene);
  EXPECT_FALSE(lazy.ReadXml(Xml(R"(<TextureStripLayer file="fire.tst"/>)"), true, false));
  g_Editor_LazyCompile = false;
  // The ".tst" names the frames' folder: nothing is asked for as a picture, so nothing is
  // missing, and the rectangle is the frames' opaque one (the editor writes w="0").
  Picture frame(8, 8);
  // Two opaque pixels at opposite corners: columns 2 to 5 and rows 3 to 6, a rectangle of 4 x 4 at
  // (2, 3).
  frame.at(2, 3) = frame.at(5, 6) = Rgb(200, 0, 0, 255);
  data.Picture("Scenes/demo/TextureStrips/fire/fire_0.tga", frame);
  for (const char* size : {"", R"(w="0" h="0")"}) {
    testutil::TraceCapture trace;
    cl_TextureStripLayer eager(&scene);
    EXPECT_TRUE(eager.ReadXml(
        Xml(std::string(R"(<TextureStripLayer label="flame" file="fire.tst" )") + size + "/>"), true, false))
        << size;
    ASSERT_NE(eager.strip, nullptr) << size;
    EXPECT_FALSE(trace.Contains("not found")) << trace.All();
    EXPECT_STREQ(eager.label.CStr(), "flame");
    EXPECT_EQ(eager.image, nullptr);
    EXPECT_STREQ(eager.path.CStr(), "Scenes/demo/fire.tst");
    EXPECT_FLOAT_EQ(eager.x, 2.0f);
    EXPECT_FLOAT_EQ(eager.h, 4.0f);
    // No ysort is given, so it is the rectangle's lower edge: 3 + 4.
    EXPECT_EQ(eager.ysort, 7);
  }

  // Set away from 1 first, so that the reset done by building a dynamic light layer can be seen.
  g_DynamicLightColorScale = 3.0f;
  g_DynamicLightSizeScale = 2.0f;
  cl_DynLightLayer light(&scene);
  EXPECT_EQ(g_DynamicLightColorScale, 1.0f);
  EXPECT_EQ(g_DynamicLightSizeScale, 1.0f);
  light.fade.SetTarget(0.0f, 1.0f);
  light.Update(1.0f);
  // The fade should have reached 0 by now, but Update on this kind leaves it where it was.
  EXPECT_EQ(light.fade.value, 1.0f);
}

TEST_F(SceneLayerTest, FactoryByTypeName) {
  // The name asked for and the type that comes back. Names are compared with case, and an unknown
  // or empty one gives a plain Layer, not null.
  const char* const names[][2] = {{"TextureStripLayer", "TextureStripLayer"}, {"ScrollingLayer", "ScrollingLayer"},
                                  {"RainLayer", "RainLayer"},                 {"DynLightLayer", "DynLightLayer"},
                                  {"VideoLayer", "VideoLayer"},               {"Layer", "Layer"},
                                  {"scrollinglayer", "Layer"},                {"", "Layer"}};
  for (const auto& n : names) {
    std::unique_ptr<cl_Layer> layer(scene.CreateLayer(n[0]));
    EXPECT_EQ(layer->GetTypeName(), n[1]) << n[0];
  }
  // A null layer is of no type, so callers may ask without checking first.
  EXPECT_FALSE(cl_Layer::IsOfType(nullptr, "Layer"));
}

}  // namespace

}  // namespace scene_layer_test
