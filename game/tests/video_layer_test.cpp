// The video layer on the real drawing device: frames in its rectangle through the
// scene's view, the three play modes, the script commands, the compiled record, and
// elements and records that are broken or hostile.
#include "game/video_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "game/tests/scene_draw_fixture.h"
#include "platform/tests/movie_clock.h"

namespace video_layer_test {

namespace {

using scenetest::BodyOf;
using scenetest::ReadBody;
using scenetest::Xml;

// A reference, not a copy: adding to g_now moves the very time that ManualMovieClock holds, so
// movies advance exactly as far as a test says.
uint64_t& g_now = movietest::ManualMovieClock::Now();

// A test builds a layer from attributes with Video, moves time and draws with Step, then reads the
// frame number back from the screen with ShownNumber. Commands go in through Send.
class VideoLayerTest : public scenetest::SceneDrawFixture {
 protected:
  void SetUp() override {
    SetUpScene(6.0f);  // one scene unit a pixel
    // A fatal assertion inside SetUpScene returns from that function alone, so the rest of the
    // set-up has to be skipped here by hand.
    if (HasFatalFailure()) return;
    // Set up before any movie is opened, so that a layer made by a test runs on the manual time
    // from its first frame.
    clock.emplace();
    // Movies are judged by their content: the numbered test movie under .bik names.
    std::filesystem::create_directories(data / "movie");
    // The layer accepts file names by their .bik ending, in either case, so the same movie is
    // copied under a lower-case and an upper-case name.
    for (const char* name : {"movie/fire.bik", "movie/FIRE2.BIK"})
      std::filesystem::copy_file(std::string(QUARVEL_TEST_MOVIES) + "/numbered.mkv", data / name);
  }
  void TearDown() override {
    // The clock is taken down while the drawing set-up still stands. The base call has to be
    // explicit, as this override replaces it.
    clock.reset();
    DrawTest::TearDown();
  }
  std::unique_ptr<cl_VideoLayer> Video(const std::string& attributes) {
    std::unique_ptr<cl_VideoLayer> layer(new cl_VideoLayer(&scene));
    // An EXPECT, since a function that returns a value can't use ASSERT. The layer comes back even
    // after a refusal, and an accepted element may still have a movie that did not open.
    EXPECT_TRUE(layer->ReadXml(Xml("<VideoLayer " + attributes + "/>"), false, false)) << attributes;
    return layer;
  }
  // The number a frame of the numbered movie shows, drawn at (x, y) at `scale` pixels
  // a movie pixel.
  int ShownNumber(int x, int y, int scale = 1) {
    // The movie shows its number as eight blocks, each 8 pixels wide, lowest bit at the left; a
    // bright green channel is a 1. Each block is sampled at its middle: for 3, the blocks at 4 and
    // 12 pixels are lit. A black screen reads as 0, which the tests use for "nothing drawn".
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (Pixel(x + (bit * 8 + 4) * scale, y + 12 * scale).g > 128) n |= 1 << bit;
    return n;
  }
  // Advances the clock, draws the layer and updates it, as a scene frame does.
  void Step(cl_VideoLayer& layer, uint64_t ms) {
    // Time moves first, so that Draw already sees the new moment; Update then gets the same span
    // in seconds.
    g_now += ms;
    layer.Draw(0.0f, 0.0f);
    layer.Update(float(ms) / 1000.0f);
  }
  std::optional<movietest::ManualMovieClock> clock;

  static CSS::Var Send(cl_VideoLayer& layer, const char* command) { return layer.HandleCommand(command); }
};

TEST_F(VideoLayerTest, FramesChangeInTheLayersRectangleWithScrollAndZoom) {
  auto layer = Video(R"(file="movie/fire.bik" label="fire" x="10" y="4" w="64" h="48" xoffset="20" yoffset="6")");
  // Left is x + xoffset = 10 + 20 = 30; bottom is y + yoffset + h = 4 + 6 + 48 = 58.
  EXPECT_FLOAT_EQ(layer->bounds[0], 30.0f);
  EXPECT_FLOAT_EQ(layer->bounds[3], 58.0f);
  Step(*layer, 0);
  // Frames are numbered from 1 and last 100 ms each: 1 is shown at 0 ms, 2 at 100 ms, 3 at 200 ms.
  EXPECT_EQ(ShownNumber(30, 10), 1);
  EXPECT_EQ(Pixel(2, 2).g, 0) << "nothing outside the rectangle";
  Step(*layer, 100);
  EXPECT_EQ(ShownNumber(30, 10), 2);

  // The view's corner is subtracted from the layer's: (30, 10) - (20, 10) puts the picture at (10,
  // 0).
  scene.viewX = 20.0f, scene.viewY = 10.0f;
  // Without clearing, the frame drawn at the old place would stay on the target and could be read
  // by mistake.
  Clear(0xff000000);
  Step(*layer, 100);
  EXPECT_EQ(ShownNumber(10, 0), 3);

  scene.viewX = 30.0f, scene.viewY = 10.0f;
  scene.zoom = 12.0f;  // two pixels a scene unit
  Clear(0xff000000);
  Step(*layer, 100);
  // With the view's corner on the layer's and the zoom doubled, the picture starts at (0, 0) and
  // every movie pixel covers 2 x 2, so bit 0 is sampled at (8, 24).
  EXPECT_EQ(ShownNumber(0, 0, 2), 4);

  // A layer faded out draws nothing.
  layer->fade.SetTarget(0.0f, -1.0f);
  // Cleared to black first, otherwise the 4 from the step before would still be read.
  Clear(0xff000000);
  Step(*layer, 100);
  EXPECT_EQ(ShownNumber(0, 0, 2), 0);
}

TEST_F(VideoLayerTest, PlayModesAndTheirWaits) {
  // A fixed seed keeps the run repeatable where mode 2 picks its pause from a range.
  base::Random::Seed(11);
  const struct {
    const char* attributes;
    uint32_t mode;
    int minPause, maxPause;  // whole seconds the pause at the end may last
  } cases[] = {
      {R"(playmode="0")", 0, 0, 0},
      {R"(playmode="1")", 1, 0, 0},
      {R"(playmode="2" min_time="1.9" max_time="3.5")", 2, 1, 3},
      {R"(playmode="2")", 2, 0, 0},  // waits 0: loops at once
  };
  // The limits are the waits with their fraction dropped: 1.9 and 3.5 allow pauses of 1, 2 or 3
  // seconds.
  for (const auto& c : cases) {
    auto layer = Video(std::string(R"(file="movie/fire.bik" w="64" h="48" )") + c.attributes);
    EXPECT_EQ(layer->GetPlayMode(), c.mode) << c.attributes;
    // The movie has 30 frames, so about 30 steps reach the end. The cap of 40 makes a movie that
    // stalls fail the assertion below instead of looping for ever.
    for (int i = 0; i < 40 && layer->GetPlayer().GetCurrentFrame() < 30; ++i) Step(*layer, 100);
    ASSERT_EQ(layer->GetPlayer().GetCurrentFrame(), 30u) << c.attributes;
    const float pause = layer->GetPlayer().GetPauseTimer();
    EXPECT_GE(pause, float(c.minPause)) << c.attributes;
    EXPECT_LE(pause, float(c.maxPause)) << c.attributes;
    EXPECT_EQ(pause, std::floor(pause));
    if (c.mode == 0) {
      for (int i = 0; i < 5; ++i) Step(*layer, 100);
      EXPECT_EQ(ShownNumber(0, 0), 30) << "single shot stays on its last frame";
      EXPECT_FALSE(Send(*layer, "playing").GetBool());
      continue;
    }
    // Looping: the first frame comes back once the pause has run out.
    int steps = 0;
    // The longest pause, 3 seconds, takes 30 steps, so 45 leaves room. A pause of 2 seconds must
    // take 20 to 22 steps; the two spare ones allow for the step in which the pause ends and the
    // one that brings the new frame.
    for (; steps < 45 && layer->GetPlayer().GetCurrentFrame() == 30; ++steps) Step(*layer, 100);
    // Frame 2 is allowed as well, as the movie may already have moved on within the step that
    // ended the pause.
    EXPECT_LE(layer->GetPlayer().GetCurrentFrame(), 2u) << c.attributes;
    EXPECT_GE(steps, int(pause * 10.0f)) << c.attributes;
    EXPECT_LE(steps, int(pause * 10.0f) + 2) << c.attributes;
    EXPECT_TRUE(Send(*layer, "playing").GetBool());
  }
}

TEST_F(VideoLayerTest, ScriptCommands) {
  auto layer = Video(R"(file="movie/FIRE2.BIK" label="fire" w="64" h="48" playmode="0")");
  EXPECT_FLOAT_EQ(Send(*layer, "length").GetFloat(), 3.0f);
  // 0 means that no frame has been shown yet; after the first draw the index counts from 1.
  EXPECT_EQ(Send(*layer, "index").GetInt(), 0);
  Step(*layer, 0);
  for (int i = 0; i < 22; ++i) Step(*layer, 100);  // 2.3 s, and 70 ms more:
  Step(*layer, 70);
  // 22 steps after frame 1 the movie is at frame 23, and 70 ms is short of the 100 ms the next one
  // needs.
  EXPECT_EQ(Send(*layer, "index").GetInt(), 23);

  EXPECT_TRUE(Send(*layer, "pause").GetBool());
  EXPECT_FALSE(Send(*layer, "playing").GetBool());
  EXPECT_FLOAT_EQ(Send(*layer, "play").GetFloat(), 3.0f);
  EXPECT_TRUE(Send(*layer, "playing").GetBool());

  // To the end in single shot; "play" leaves it finished, "restart" plays again.
  for (int i = 0; i < 20; ++i) Step(*layer, 100);
  EXPECT_EQ(layer->GetPlayer().GetState(), BinkVideoPlayer::FINISHED);
  Send(*layer, "play");
  EXPECT_FALSE(Send(*layer, "playing").GetBool());
  EXPECT_FLOAT_EQ(Send(*layer, "restart").GetFloat(), 3.0f);
  EXPECT_TRUE(Send(*layer, "playing").GetBool());
  Clear(0xff000000);
  Step(*layer, 100);
  EXPECT_LE(ShownNumber(0, 0), 2);

  EXPECT_TRUE(Send(*layer, "loop").GetBool());
  EXPECT_EQ(layer->GetPlayMode(), 1u);
  EXPECT_TRUE(Send(*layer, "singleshot").GetBool());
  EXPECT_EQ(layer->GetPlayMode(), 0u);
  // Commands are matched exactly: another case, an empty string or a trailing space gives nil, as
  // does a null pointer.
  for (const char* other : {"Play", "", "stop", "index "}) EXPECT_TRUE(Send(*layer, other).IsNil()) << other;
  EXPECT_TRUE(layer->HandleCommand(nullptr).IsNil());
}

TEST_F(VideoLayerTest, AMovieThatCannotOpenDrawsNothingAndAnswersZero) {
  // The name itself is valid, so ReadXml accepts the element and the layer exists without a movie.
  // Its commands still answer with their usual types, holding zero or false.
  auto layer = Video(R"(file="movie/none.bik" w="64" h="48" playmode="1")");
  EXPECT_FALSE(layer->IsOpen());
  Step(*layer, 100);
  EXPECT_EQ(Pixel(10, 10).g, 0);
  EXPECT_EQ(Send(*layer, "length").GetFloat(), 0.0f);
  EXPECT_EQ(Send(*layer, "index").GetInt(), 0);
  EXPECT_FALSE(Send(*layer, "playing").GetBool());
  EXPECT_EQ(Send(*layer, "restart").GetFloat(), 0.0f);
}

TEST_F(VideoLayerTest, ElementsThatAreRefusedOrBroughtIntoRange) {
  const struct {
    const char* attributes;
    bool accepted;
    uint32_t mode;
    float minWait, maxWait;
  } cases[] = {
      {R"(w="64" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.mkv" w="64" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire" w="64" h="48")", false, 0, 0, 0},
      {R"(file="../movie/fire.bik" w="64" h="48")", false, 0, 0, 0},
      {R"(file="/tmp/fire.bik" w="64" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="-64" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="64" h="0")", false, 0, 0, 0},
      // No size to fall back on; any size a place can have, beyond any picture's.
      {R"(file="movie/fire.bik" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="64")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="100000" h="48")", true, 0, 0, 0},
      {R"(file="movie/fire.bik" w="1e6" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="1e30" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" x="1e30" w="64" h="48")", false, 0, 0, 0},
      {R"(file="movie/fire.bik" w="64" h="48" playmode="9")", true, 0, 0, 0},
      {R"(file="movie/fire.bik" w="64" h="48" playmode="-1")", true, 0, 0, 0},
      {R"(file="movie/fire.bik" w="64" h="48" playmode="2" min_time="5" max_time="2")", true, 2, 2, 5},
      {R"(file="movie/fire.bik" w="64" h="48" playmode="2" min_time="-3" max_time="1e9")", true, 2, 0,
       cl_VideoLayer::kMaxWait},
      {R"(file="movie/fire.BiK" w="64" h="48" playmode="1" min_time="1" max_time="2")", true, 1, 1, 2},
  };
  // A refused element is checked for the refusal alone. For accepted ones, an unknown play mode
  // becomes 0, waits of 5 and 2 are swapped to 2 and 5, and -3 and 1e9 are held to 0 and kMaxWait.
  for (const auto& c : cases) {
    cl_VideoLayer layer(&scene);
    ASSERT_EQ(layer.ReadXml(Xml(std::string("<VideoLayer ") + c.attributes + "/>"), false, false), c.accepted)
        << c.attributes;
    if (!c.accepted) continue;
    EXPECT_EQ(layer.GetPlayMode(), c.mode) << c.attributes;
    EXPECT_EQ(layer.GetMinWait(), c.minWait) << c.attributes;
    EXPECT_EQ(layer.GetMaxWait(), c.maxWait) << c.attributes;
  }
}

TEST_F(VideoLayerTest, TheCacheRecordRoundTripsAndRefusesShortOrHostileBodies) {
  auto layer =
      Video(R"(file="movie/fire.bik" label="fire" x="3" y="4" w="64" h="48" ysort="90" playmode="2" min_time="1.5" max_time="2.5")");
  const std::vector<uint8_t> body = BodyOf(*layer);
  ASSERT_GE(body.size(), 12u);
  // The tail: u32 play mode, f32 minimum and maximum wait, little-endian.
  const uint8_t tail[12] = {2, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x20, 0x40};
  // The waits are stored as given, 1.5 and 2.5; dropping the fraction belongs to the pause, not to
  // the record.
  EXPECT_EQ(std::memcmp(body.data() + body.size() - 12, tail, 12), 0);

  cl_VideoLayer copy(&scene);
  ASSERT_TRUE(ReadBody(copy, body));
  // Writing the copy again and comparing bytes covers every stored field at once.
  EXPECT_EQ(BodyOf(copy), body);
  EXPECT_EQ(copy.label, "fire");
  EXPECT_TRUE(copy.IsOpen());
  EXPECT_EQ(copy.GetPlayer().GetLoopMode(), 2u);

  // Cuts the record at each length from 0 to one byte short. All are refused, so no trailing field
  // is optional.
  for (size_t n = 0; n < body.size(); ++n) {
    cl_VideoLayer cut(&scene);
    EXPECT_FALSE(ReadBody(cut, std::vector<uint8_t>(body.begin(), body.begin() + long(n)))) << n;
  }
  // Play mode 9 and a not-a-number wait are brought into range.
  std::vector<uint8_t> hostile = body;
  // The play mode starts 12 bytes before the end, lowest byte first, so this one byte turns mode 2
  // into 9.
  hostile[body.size() - 12] = 9;
  const uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F};
  std::memcpy(hostile.data() + body.size() - 4, nan, 4);
  cl_VideoLayer odd(&scene);
  ASSERT_TRUE(ReadBody(odd, hostile));
  EXPECT_EQ(odd.GetPlayMode(), 0u);
  EXPECT_EQ(odd.GetMaxWait(), 1.5f) << "the not-a-number maximum became 0, then the range swapped";

  // A rectangle that is not a size: the record is refused (the scene reads the XML).
  layer->w = std::nanf("");
  cl_VideoLayer broken(&scene);
  EXPECT_FALSE(ReadBody(broken, BodyOf(*layer)));
  // The width is put back so that the file name's ending is the sole reason for the second
  // refusal.
  layer->w = 64.0f;
  layer->path = "movie/fire.avi";
  EXPECT_FALSE(ReadBody(broken, BodyOf(*layer)));
}

TEST_F(VideoLayerTest, TheCompiledSceneKeepsItsVideoLayers) {
  std::filesystem::create_directories(data / "Scenes/v");
  data.Write("Scenes/v/ProjectFile.xml",
             "<Project name=\"v\" w=\"160\" h=\"120\"><StageElements>"
             "<VideoLayer label=\"fire\" file=\"movie/fire.bik\" x=\"4\" y=\"6\" w=\"64\" h=\"48\" "
             "playmode=\"2\" min_time=\"1\" max_time=\"3\"/></StageElements></Project>");
  cl_Scene xml;
  ASSERT_TRUE(xml.LoadProjectFile("v"));
  ASSERT_TRUE(xml.ExportDat());
  // A second scene, so that what is checked below comes from the compiled file and not from the
  // scene that read the XML.
  cl_Scene compiled;
  ASSERT_TRUE(compiled.OpenCompiled("v"));
  auto* fire = dynamic_cast<cl_VideoLayer*>(compiled.FindVideoLayer("fire"));
  ASSERT_NE(fire, nullptr);
  EXPECT_EQ(fire->GetPlayMode(), 2u);
  EXPECT_EQ(fire->GetMaxWait(), 3.0f);
  EXPECT_FLOAT_EQ(fire->bounds[2], 68.0f);
  EXPECT_TRUE(fire->IsOpen());
  EXPECT_EQ(compiled.FindVideoLayer("nothing"), nullptr);
}

// The harbour's brazier as the demo scene names it: its fire leaps inside the layer's
// rectangle, and the movie's clear ground leaves the scene behind it showing.
TEST_F(VideoLayerTest, TheDemoBraziersFireLeaps) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/data/Scenes/demo/ProjectFile.xml");
  const std::string project((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cuts the element out of the project text, which keeps the test on the attributes the demo
  // really uses. The search expects label to be the first attribute.
  const size_t from = project.find("<VideoLayer label=\"brazier\""), to = project.find("/>", from);
  ASSERT_NE(from, std::string::npos);
  std::filesystem::create_directories(data / "movie/scenes/demo");
  // The copy has to lie at the path the element names, or the layer would be accepted but not
  // open.
  std::filesystem::copy_file(QUARVEL_SOURCE_DIR "/data/movie/scenes/demo/brazier.bik",
                             data / "movie/scenes/demo/brazier.bik");
  cl_VideoLayer layer(&scene);
  ASSERT_TRUE(layer.ReadXml(Xml(project.substr(from, to + 2 - from)), false, false));
  ASSERT_TRUE(layer.IsOpen());
  EXPECT_EQ(layer.GetPlayMode(), uint32_t(BinkVideoPlayer::LOOP));
  // The rectangle 10 pixels from the view's corner.
  scene.viewX = layer.x - 10.0f, scene.viewY = layer.y - 10.0f;
  const int w = int(layer.w), h = int(layer.h);
  // Samples every second pixel in both directions and leaves out alpha, so two pictures compare by
  // visible colour.
  const auto picture = [&] {
    std::vector<uint32_t> rgb;
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2) {
        const auto p = Pixel(10 + x, 10 + y);
        rgb.push_back(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b);
      }
    return rgb;
  };
  Clear(0xff000000);
  Step(layer, 0);
  const std::vector<uint32_t> first = picture();
  int lit = 0;
  // The target was cleared to black, so any other colour comes from the movie.
  for (uint32_t c : first) lit += c != 0;
  EXPECT_GT(lit, int(first.size()) / 8) << "the bowl and the flames";
  EXPECT_LT(Pixel(11, 11).r, 8) << "clear above the flames";
  int changes = 0;
  for (int i = 0; i < 3; ++i) {
    // The movie is partly clear, so flames of the former frame would show through without this.
    Clear(0xff000000);
    Step(layer, 100);
    const std::vector<uint32_t> next = picture();
    changes += next != first;
  }
  EXPECT_EQ(changes, 3) << "every frame differs from the first";
}

TEST_F(VideoLayerTest, TheSceneMakesVideoLayersAndFindsThemByLabel) {
  // The caller owns what CreateLayer returns, hence the unique_ptr.
  std::unique_ptr<cl_Layer> made(scene.CreateLayer("VideoLayer"));
  EXPECT_TRUE(cl_Layer::IsOfType(made.get(), "VideoLayer"));
  EXPECT_NE(dynamic_cast<cl_VideoLayer*>(made.get()), nullptr);
  // The ending is compared without regard to case and must close the whole path; a .bik on a
  // directory does not count.
  EXPECT_TRUE(IsVideoLayerFileName("a/b.Bik"));
  EXPECT_FALSE(IsVideoLayerFileName("a.bik/b"));
  EXPECT_FALSE(IsVideoLayerFileName(nullptr));
}

}  // namespace

}  // namespace video_layer_test
