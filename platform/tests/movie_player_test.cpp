#include "platform/movie_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "backend/movie.h"
#include "backend/snd.h"
#include "foundation/random.h"
#include "platform/tests/draw_fixture.h"
#include "platform/tests/movie_clock.h"

namespace movie_player_test {

namespace {

using drawtest::Rgb;

const std::string kMovies = QUARVEL_TEST_MOVIES;
std::string MoviePath(const char* name) { return kMovies + "/" + name; }

uint64_t& g_now = movietest::ManualMovieClock::Now();

// The colour the movie shader makes of studio-range Y, Cb, Cr, in 0..1.
void Convert(int y, int cb, int cr, double out[3]) {
  const double Y = y / 255.0, B = cb / 255.0, R = cr / 255.0;
  out[0] = 1.164123535 * Y + 1.595794678 * R - 0.87065506;
  out[1] = 1.164123535 * Y - 0.813476563 * R - 0.391448975 * B + 0.529705048;
  out[2] = 1.164123535 * Y + 2.017822266 * B - 1.081668854;
  for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i], 0.0, 1.0);
}
Rgb Bytes(const double c[3]) {
  return Rgb{int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255))};
}

class MoviePlayerTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    if (HasFatalFailure()) return;
    clock.emplace();  // the platform opened a sound device; the clock closes it
  }
  void TearDown() override {
    clock.reset();
    DrawTest::TearDown();
  }
  std::optional<movietest::ManualMovieClock> clock;
  // The number a numbered movie's frame shows, drawn at (x, y) in 64 x 48.
  int ShownNumber(int x = 0, int y = 0) {
    int n = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (Pixel(x + bit * 8 + 4, y + 12).g > 128) n |= 1 << bit;
    return n;
  }
  void RenderAt(BinkVideoPlayer& p, int x = 0, int y = 0, float alpha = 1.0f) {
    p.Render(float(x), float(y), 64, 48, alpha);
  }
};

TEST_F(MoviePlayerTest, KnownColoursComeOutAsTheFormulaSays) {
  // The frames of "colors.mkv", in order.
  const int table[][3] = {{16, 128, 128}, {235, 128, 128}, {81, 90, 240},   {145, 54, 34},  {41, 240, 110},
                          {210, 16, 146}, {170, 166, 16},  {106, 202, 222}, {126, 128, 128}};
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("colors.mkv").c_str(), true));
  for (int k = 0; k < int(std::size(table)); ++k) {
    SCOPED_TRACE(k);
    player.Restart(uint32_t(k));
    Clear(0xFF000000);
    RenderAt(player);
    ASSERT_EQ(player.GetCurrentFrame(), uint32_t(k + 1));
    double want[3];
    Convert(table[k][0], table[k][1], table[k][2], want);
    EXPECT_TRUE(drawtest::Near(Pixel(20, 20), Bytes(want), 1));
  }
}

TEST_F(MoviePlayerTest, AlphaPlaneAndGlobalAlphaBlendAsDrawn) {
  const uint32_t background = 0xFF204080;
  const double bg[3] = {0x20 / 255.0, 0x40 / 255.0, 0x80 / 255.0};
  double grey[3];
  Convert(126, 128, 128, grey);
  {
    // Left half opaque, right half a quarter: the colour is added to what the plane
    // leaves of the background.
    BinkVideoPlayer player;
    ASSERT_TRUE(player.Open(MoviePath("alpha.mkv").c_str(), true));
    Clear(background);
    RenderAt(player);
    EXPECT_TRUE(drawtest::Near(Pixel(10, 20), Bytes(grey), 1));
    const double a = 64 / 255.0;
    double mixed[3];
    for (int i = 0; i < 3; ++i) mixed[i] = std::min(1.0, grey[i] + bg[i] * (1 - a));
    EXPECT_TRUE(drawtest::Near(Pixel(50, 20), Bytes(mixed), 2));
  }
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("colors.mkv").c_str(), true));
  player.Restart(8);  // the grey frame
  // Alpha 1.0 without an alpha plane draws without blending.
  Clear(background);
  RenderAt(player);
  EXPECT_EQ(device->GetRenderState(gpu::RenderState::AlphaBlendEnable), 0u);
  EXPECT_TRUE(drawtest::Near(Pixel(20, 20), Bytes(grey), 1));
  // Half alpha: colour and alpha scaled by the shader, added with source factor one.
  Clear(background);
  RenderAt(player, 0, 0, 0.5f);
  EXPECT_EQ(device->GetRenderState(gpu::RenderState::AlphaBlendEnable), 1u);
  EXPECT_EQ(device->GetRenderState(gpu::RenderState::SrcBlend), uint32_t(gpu::Blend::One));
  double half[3];
  for (int i = 0; i < 3; ++i) half[i] = grey[i] * 0.5 + bg[i] * 0.5;
  EXPECT_TRUE(drawtest::Near(Pixel(20, 20), Bytes(half), 2));
}

TEST_F(MoviePlayerTest, AnOddSizedMoviesLastColumnIsRight) {
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("odd.mkv").c_str(), true));
  double red[3], blue[3], green[3];
  Convert(81, 90, 240, red);
  Convert(41, 240, 110, blue);
  Convert(145, 54, 34, green);
  Clear(0xFF000000);
  player.Render(0, 0, 33, 17, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(2, 8), Bytes(red), 2));
  EXPECT_TRUE(drawtest::Near(Pixel(32, 8), Bytes(blue), 2));
  // Later frames reach the drawing textures through their changed rectangles only
  // (the third is the first whose frame buffer was uploaded before).
  g_now += 100;
  player.Render(0, 0, 33, 17, 1.0f);
  ASSERT_EQ(player.GetCurrentFrame(), 2u);
  EXPECT_TRUE(drawtest::Near(Pixel(32, 8), Bytes(green), 2));
  g_now += 100;
  player.Render(0, 0, 33, 17, 1.0f);
  ASSERT_EQ(player.GetCurrentFrame(), 3u);
  EXPECT_TRUE(drawtest::Near(Pixel(32, 8), Bytes(blue), 2));
  EXPECT_TRUE(drawtest::Near(Pixel(32, 16), Bytes(blue), 2));
}

TEST_F(MoviePlayerTest, StatesFollowTheCallsAndTheEnd) {
  enum Call { OpenWaiting, OpenPaused, RenderIt, PlayOnce, PauseIt, ResumeIt, RestartIt, RunToEnd };
  struct Case {
    const char* name;
    std::vector<Call> calls;
    uint32_t state;
  } cases[] = {
      {"opened to start at the first render", {OpenWaiting}, BinkVideoPlayer::WAITING},
      {"first render starts it", {OpenWaiting, RenderIt}, BinkVideoPlayer::PLAYING},
      {"opened paused", {OpenPaused}, BinkVideoPlayer::PAUSED},
      {"render keeps a paused movie paused", {OpenPaused, RenderIt}, BinkVideoPlayer::PAUSED},
      {"resume", {OpenPaused, ResumeIt}, BinkVideoPlayer::PLAYING},
      {"pause while waiting", {OpenWaiting, PauseIt}, BinkVideoPlayer::PAUSED},
      {"pause, resume", {OpenWaiting, RenderIt, PauseIt, ResumeIt}, BinkVideoPlayer::PLAYING},
      {"play", {OpenPaused, PlayOnce}, BinkVideoPlayer::PLAYING},
      {"restart", {OpenPaused, RestartIt}, BinkVideoPlayer::PLAYING},
      {"the end in mode 0", {OpenWaiting, PlayOnce, RunToEnd}, BinkVideoPlayer::FINISHED},
      {"play leaves the end", {OpenWaiting, PlayOnce, RunToEnd, PlayOnce}, BinkVideoPlayer::PLAYING},
      {"restart leaves the end", {OpenWaiting, PlayOnce, RunToEnd, RestartIt}, BinkVideoPlayer::PLAYING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BinkVideoPlayer player;
    EXPECT_EQ(player.GetState(), BinkVideoPlayer::NO_MOVIE);
    for (Call call : c.calls) {
      switch (call) {
        case OpenWaiting:
          ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), true));
          break;
        case OpenPaused:
          ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), false));
          break;
        case RenderIt:
          RenderAt(player);
          break;
        case PlayOnce:
          player.Play(BinkVideoPlayer::PLAY_ONCE);
          break;
        case PauseIt:
          EXPECT_TRUE(player.Pause());
          break;
        case ResumeIt:
          player.Resume();
          break;
        case RestartIt:
          player.Restart(0);
          break;
        case RunToEnd:
          for (int i = 0; i < 40; ++i) {
            g_now += 100;
            RenderAt(player);
            player.Update(0.1f);
          }
          EXPECT_EQ(player.GetCurrentFrame(), 30u);
          break;
      }
    }
    EXPECT_EQ(player.GetState(), c.state);
  }
  BinkVideoPlayer none;
  EXPECT_FALSE(none.Pause());
  EXPECT_FALSE(none.Open(nullptr, true));
  EXPECT_FALSE(none.Open(MoviePath("missing.bik").c_str(), true));
  float size[2] = {1, 1};
  none.GetSize(size);
  EXPECT_EQ(size[0], 0.0f);
  EXPECT_EQ(none.GetDuration(), 0.0f);
}

TEST_F(MoviePlayerTest, FramesAdvanceWhenDueLateOnesAreSkippedAndAPausedMovieStays) {
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), true));  // 10 frames a second
  float size[2];
  player.GetSize(size);
  EXPECT_EQ(size[0], 64.0f);
  EXPECT_EQ(size[1], 48.0f);
  EXPECT_FLOAT_EQ(player.GetDuration(), 3.0f);
  g_now += 5000;  // waiting for the first render costs nothing
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 1);
  EXPECT_FLOAT_EQ(player.GetPosition(), 0.1f);
  g_now += 99;
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 1);
  g_now += 1;
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 2);
  // 0.45 s later: frames 3 to 6 are due; 3, 4 and 5 are skipped.
  g_now += 450;
  RenderAt(player);
  EXPECT_EQ(player.GetCurrentFrame(), 6u);
  EXPECT_EQ(ShownNumber(), 6);
  EXPECT_FLOAT_EQ(player.GetPosition(), 0.6f);
  ASSERT_TRUE(player.Pause());
  g_now += 2000;
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 6);
  player.Resume();
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 6);
  g_now += 100;
  RenderAt(player);
  EXPECT_EQ(ShownNumber(), 7);
}

TEST_F(MoviePlayerTest, ADeviceResetReleasesTexturesAndTheNextRenderShowsTheSameFrame) {
  BinkVideoPlayer first, second;
  ASSERT_TRUE(first.Open(MoviePath("numbered.mkv").c_str(), true));
  ASSERT_TRUE(second.Open(MoviePath("lossy.mp4").c_str(), true));
  RenderAt(first);
  second.Render(64, 0, 64, 48, 1.0f);
  for (int i = 0; i < 12; ++i) {
    g_now += 100;
    RenderAt(first);
  }
  ASSERT_EQ(ShownNumber(), 13);
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 2u);

  device->SimulateDeviceLoss();
  EndFrame();  // the present finds the device lost
  ASSERT_EQ(Graphics()->GetState(), win32dx9::cl_DX9GraphicsDevice::LOST);
  EXPECT_FALSE(Graphics()->BeginFrame());  // brings it back, draws nothing
  // The reset went through: every movie texture was released first.
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 0u);
  EXPECT_FALSE(BinkVideoPlayer::SharedShadersExist());
  ASSERT_TRUE(Graphics()->BeginFrame());
  ASSERT_EQ(Graphics()->GetState(), win32dx9::cl_DX9GraphicsDevice::READY);
  inFrame = true;
  grSet2DMode();
  RenderAt(first);
  EXPECT_EQ(first.GetCurrentFrame(), 13u);
  EXPECT_EQ(ShownNumber(), 13);
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 1u);

  // Two players share the shaders: closing one keeps them, closing the last drops them.
  second.Render(64, 0, 64, 48, 1.0f);
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 2u);
  first.Close();
  EXPECT_TRUE(BinkVideoPlayer::SharedShadersExist());
  second.Render(64, 0, 64, 48, 1.0f);
  EXPECT_EQ(ShownNumber(64), 1);
  second.Close();
  EXPECT_FALSE(BinkVideoPlayer::SharedShadersExist());
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 0u);
}

TEST_F(MoviePlayerTest, LoopWithPauseRollsOnceAndRestartsFromTheFirstFrame) {
  base::Random::Seed(7);
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), true));
  player.SetPauseRange(1.9f, 3.7f);  // whole seconds 1 to 3
  player.Play(BinkVideoPlayer::LOOP_WITH_PAUSE);
  auto step = [&](uint64_t ms) {
    g_now += ms;
    RenderAt(player);
    player.Update(float(ms) / 1000.0f);
  };
  for (int i = 0; i < 40 && player.GetCurrentFrame() < 30; ++i) step(100);
  ASSERT_EQ(player.GetCurrentFrame(), 30u);
  const float pause = player.GetPauseTimer();
  EXPECT_TRUE(pause == 1.0f || pause == 2.0f || pause == 3.0f) << pause;
  // The pause runs down instead of being chosen anew, and the last frame stays.
  float left = pause;
  while (player.GetPauseTimer() > 0.0f) {
    step(100);
    EXPECT_LT(player.GetPauseTimer(), left + 1e-4f);
    left = player.GetPauseTimer();
    if (left > 0.0f) {
      EXPECT_EQ(ShownNumber(), 30);
    }
  }
  step(0);
  EXPECT_EQ(player.GetCurrentFrame(), 1u);
  EXPECT_EQ(ShownNumber(), 1);
  EXPECT_EQ(player.GetState(), BinkVideoPlayer::PLAYING);

  // Bounds 0 and 0: straight on with the first frame.
  player.SetPauseRange(0.0f, 0.0f);
  for (int i = 0; i < 40 && player.GetCurrentFrame() < 30; ++i) step(100);
  ASSERT_EQ(player.GetCurrentFrame(), 30u);
  step(100);
  EXPECT_EQ(player.GetPauseTimer(), 0.0f);
  EXPECT_EQ(player.GetCurrentFrame(), 1u);
  EXPECT_EQ(ShownNumber(), 1);
}

// A movie with sound on the loopback device: the tone plays on the player's voice,
// and the frames follow what has been mixed while the movie clock stands still.
class MovieSoundTest : public MoviePlayerTest {
 protected:
  static constexpr int32_t kMixRate = 44100;
  void SetUp() override {
    MoviePlayerTest::SetUp();
    if (HasFatalFailure()) return;
    snd::SetOutput(snd::Output::Loopback);
    ASSERT_TRUE(snd::Init(kMixRate, 32));
  }
  void TearDown() override {
    snd::Close();
    snd::SetOutput(snd::Output::Default);
    MoviePlayerTest::TearDown();
  }
  // Mixes `ms` of output in 10 ms steps, drawing and updating the player between
  // them as a game frame would, with the movie clock moving along when `tick`; the
  // level of what was heard.
  double Play(BinkVideoPlayer& player, int ms, bool tick = false) {
    std::vector<float> out(size_t(kMixRate / 100) * 2);
    double sum = 0.0;
    size_t count = 0;
    for (int t = 0; t < ms; t += 10) {
      if (tick) g_now += 10;
      RenderAt(player);
      player.Update(0.01f);
      EXPECT_TRUE(snd::Render(out.data(), kMixRate / 100));
      for (float v : out) sum += double(v) * v;
      count += out.size();
    }
    RenderAt(player);
    player.Update(0.0f);
    return std::sqrt(sum / double(count));
  }
};

TEST_F(MovieSoundTest, TheToneIsHeardWhilePlayingAndFramesFollowTheSound) {
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), false));  // 10 frames a second
  ASSERT_GE(player.SoundVoice(), 0);
  // Nothing is heard before Play, and the picture waits.
  EXPECT_LT(Play(player, 200), 1e-4);
  EXPECT_LE(player.GetCurrentFrame(), 1u);

  player.Play(BinkVideoPlayer::PLAY_ONCE);
  EXPECT_GT(Play(player, 250), 0.1);  // 440 Hz at half scale
  // 250 ms of sound: frame 3 (due at 200 ms) is shown; the movie clock never moved.
  EXPECT_EQ(player.GetCurrentFrame(), 3u);
  EXPECT_EQ(ShownNumber(), 3);
  EXPECT_GT(Play(player, 200), 0.1);
  EXPECT_EQ(player.GetCurrentFrame(), 5u);

  // Paused: silent, and the picture stays.
  ASSERT_TRUE(player.Pause());
  EXPECT_LT(Play(player, 300), 1e-4);
  EXPECT_EQ(player.GetCurrentFrame(), 5u);
  EXPECT_EQ(ShownNumber(), 5);
  player.Resume();
  EXPECT_GT(Play(player, 200), 0.1);  // 650 ms heard in all
  EXPECT_EQ(player.GetCurrentFrame(), 7u);

  // A restart drops the queued sound and plays from the first frame with it.
  player.Restart(0);
  EXPECT_GT(Play(player, 150), 0.1);
  EXPECT_EQ(player.GetCurrentFrame(), 2u);
  EXPECT_EQ(ShownNumber(), 2);

  // To the end: the movie finishes with its sound, and a closed player frees its voice.
  for (int i = 0; i < 40 && player.GetState() != BinkVideoPlayer::FINISHED; ++i) Play(player, 100);
  EXPECT_EQ(player.GetState(), BinkVideoPlayer::FINISHED);
  EXPECT_EQ(player.GetCurrentFrame(), 30u);
  player.Close();
  EXPECT_EQ(player.SoundVoice(), -1);
}

TEST_F(MovieSoundTest, ALoopingMovieStartsItsSoundAgainWithItsFirstFrame) {
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("numbered.mkv").c_str(), false));
  player.Play(BinkVideoPlayer::LOOP);
  EXPECT_GT(Play(player, 2900, true), 0.1);
  EXPECT_EQ(player.GetCurrentFrame(), 30u);
  // Over the end: the first frame comes when the last one's 100 ms are over, with
  // the sound's start.
  Play(player, 350, true);
  EXPECT_EQ(player.GetCurrentFrame(), 3u);
  EXPECT_EQ(ShownNumber(), 3);
  EXPECT_GT(Play(player, 300, true), 0.1);
  EXPECT_EQ(player.GetCurrentFrame(), 6u);
}

TEST_F(MovieSoundTest, ASilentMovieKeepsTheMovieClock) {
  BinkVideoPlayer player;
  ASSERT_TRUE(player.Open(MoviePath("colors.mkv").c_str(), true));
  EXPECT_EQ(player.SoundVoice(), -1);
  RenderAt(player);
  EXPECT_EQ(player.GetCurrentFrame(), 1u);
  EXPECT_LT(Play(player, 300), 1e-4);
  EXPECT_EQ(player.GetCurrentFrame(), 1u);  // the movie clock stood still
  g_now += 100;
  RenderAt(player);
  EXPECT_EQ(player.GetCurrentFrame(), 2u);
}

}  // namespace

}  // namespace movie_player_test
