/*
 * Checks the movie library from opening through decoding, timing and sound to damaged input. Test
 * movies draw their frame number into the picture, so a test can compare the frame actually
 * decoded with the one the library reports. Playback goes through DoFrame to decode and NextFrame
 * to advance, while Wait and ShouldSkip consult a clock that the tests move by hand. The fixture
 * closes the movie held in m; movies opened into local variables are closed by the tests
 * themselves.
 */
#include "backend/movie.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace movie_test {

namespace {

const std::string kMovies = QUARVEL_TEST_MOVIES;

// Milliseconds, moved only by the tests, so timing results do not depend on the machine's speed.
// It is a global because SetClock is given a plain function, which cannot carry state.
uint64_t g_now = 0;
uint64_t TestClock() { return g_now; }

// A file that cannot be opened gives an empty vector, not an error, so callers that need the
// content must check the size.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frame buffers in plain memory.
struct Buffers {
  movie::FrameBuffers fb;
  std::vector<uint8_t> planes[2][4];
  // Allocates only the planes the movie asks for and registers them without row padding (pitch
  // equals width). The movie writes through these pointers, so this object must outlive the last
  // DoFrame made on it.
  explicit Buffers(movie::Movie* m) {
    movie::GetFrameBuffersInfo(m, &fb);
    for (int i = 0; i < 2; ++i) {
      movie::Plane* p[4] = {&fb.frames[i].y, &fb.frames[i].cr, &fb.frames[i].cb, &fb.frames[i].a};
      for (int k = 0; k < 4; ++k) {
        if (!p[k]->allocate) continue;
        const bool chroma = k == 1 || k == 2;
        const uint32_t w = chroma ? fb.cWidth : fb.yWidth, h = chroma ? fb.cHeight : fb.yHeight;
        planes[i][k].assign(size_t(w) * h, 0);
        p[k]->buffer = planes[i][k].data();
        p[k]->pitch = w;
      }
    }
    movie::RegisterFrameBuffers(m, &fb);
  }
  const std::vector<uint8_t>& Plane(movie::Movie* m, int k) {
    movie::FrameBuffers now;
    // Asks again each time because decoding changes which of the two frames is current; the copy
    // in fb dates from construction.
    movie::GetFrameBuffersInfo(m, &now);
    return planes[now.current][k];
  }
  // The number the frame shows: eight blocks across the top half of the luma.
  int Number(movie::Movie* m) {
    const std::vector<uint8_t>& y = Plane(m, 0);
    int n = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Samples the middle of each block: with a width of 64 the columns are 4, 12, up to 60, and
      // with a height of 48 the row is 12. The leftmost block is the lowest bit, so frame 5 lights
      // blocks 0 and 2. The threshold of 128 leaves room for the errors of lossy compression.
      const uint32_t x = (2 * bit + 1) * fb.yWidth / 16, row = fb.yHeight / 4;
      if (y[row * fb.yWidth + x] > 128) n |= 1 << bit;
    }
    return n;
  }
};

class MovieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000;
    movie::SetClock(&TestClock);
  }
  void TearDown() override {
    // m is still null in tests that use only local movies, so Close has to accept null.
    movie::Close(m);
    movie::SetClock(nullptr);
  }
  // Replaces m without closing the old movie; a test that opens several must close each one first.
  movie::Movie* OpenMovie(const char* name) {
    m = movie::Open((kMovies + "/" + name).c_str(), movie::kOpenOwnFrameBuffersWithAlpha);
    return m;
  }
  movie::Movie* m = nullptr;
};

TEST_F(MovieTest, OpensByContentWithSizeRateCountAndPlanes) {
  struct Case {
    const char* name;
    uint32_t w, h, frames, rate;
    bool alpha, audio;
  } cases[] = {
      {"numbered.mkv", 64, 48, 30, 10, false, true},
      {"alpha.mkv", 64, 48, 4, 10, true, false},
      {"odd.mkv", 33, 17, 3, 10, false, false},
      {"lossy.mp4", 160, 128, 60, 25, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(OpenMovie(c.name), nullptr) << movie::GetError();
    EXPECT_EQ(m->width, c.w);
    EXPECT_EQ(m->height, c.h);
    EXPECT_EQ(m->frames, c.frames);
    EXPECT_EQ(double(m->frameRate) / m->frameRateDiv, double(c.rate));
    EXPECT_EQ(m->frameNum, 0u);
    movie::FrameBuffers fb;
    movie::GetFrameBuffersInfo(m, &fb);
    EXPECT_EQ(fb.count, 2u);
    // Chroma is half size, rounded up: the 33 x 17 movie needs 17 x 9.
    EXPECT_EQ(fb.cWidth, (c.w + 1) / 2);
    EXPECT_EQ(fb.cHeight, (c.h + 1) / 2);
    EXPECT_TRUE(fb.frames[0].y.allocate && fb.frames[0].cr.allocate && fb.frames[0].cb.allocate);
    EXPECT_EQ(fb.frames[0].a.allocate, c.alpha);
    EXPECT_EQ(movie::HasAudio(m), c.audio);
    movie::Close(m);
    m = nullptr;
  }
  // A name says nothing: the same bytes under another name play the same.
  const std::string renamed = ::testing::TempDir() + "/quarvel_movie_named.bik";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(renamed, std::ios::binary)
      << std::ifstream(kMovies + "/numbered.mkv", std::ios::binary).rdbuf();
  m = movie::Open(renamed.c_str(), 0);
  ASSERT_NE(m, nullptr) << movie::GetError();
  EXPECT_EQ(m->frames, 30u);
  std::remove(renamed.c_str());
}

TEST_F(MovieTest, FramesDecodeInOrderIntoTheRegisteredPlanesAndLoop) {
  ASSERT_NE(OpenMovie("numbered.mkv"), nullptr);
  Buffers b(m);
  movie::Pause(m, false);
  for (int n = 1; n <= 30; ++n) {
    // The clock never moves in this test, yet all frames decode: DoFrame does not wait for a frame
    // to be due, the caller asks Wait for that.
    ASSERT_TRUE(movie::DoFrame(m));
    EXPECT_EQ(m->frameNum, uint32_t(n));
    EXPECT_EQ(b.Number(m), n);
    // The changed area is handed out once per frame; a second call returns 0 until another frame
    // is decoded.
    EXPECT_EQ(movie::GetRects(m, 0), 1u);
    EXPECT_EQ(m->rects[0].width, 64);
    EXPECT_EQ(movie::GetRects(m, 0), 0u);
    movie::NextFrame(m);
  }
  // The end of a movie that does not loop: nothing more, the last frame stays.
  EXPECT_FALSE(movie::DoFrame(m));
  EXPECT_EQ(m->frameNum, 30u);
  // At the end Wait keeps saying true, so a playback loop idles on the last frame.
  EXPECT_TRUE(movie::Wait(m));
  movie::SetWillLoop(m, true);
  ASSERT_TRUE(movie::DoFrame(m));
  EXPECT_EQ(m->frameNum, 1u);
  EXPECT_EQ(b.Number(m), 1);
}

TEST_F(MovieTest, GotoLandsExactlyOnItsFrameInALossyMovie) {
  ASSERT_NE(OpenMovie("lossy.mp4"), nullptr);
  Buffers b(m);
  // Key frames every 12 frames. (The encoder's last packet holds no picture: the
  // movie ends at frame 59.)
  for (uint32_t target : {1u, 13u, 37u, 58u, 5u, 24u, 25u, 2u}) {
    movie::Goto(m, target, 0);
    ASSERT_TRUE(movie::DoFrame(m)) << target;
    EXPECT_EQ(m->frameNum, target);
    EXPECT_EQ(b.Number(m), int(target));
    movie::NextFrame(m);
    ASSERT_TRUE(movie::DoFrame(m));
    EXPECT_EQ(b.Number(m), int(target + 1)) << "after " << target;
  }
  // Setting the number to 0 means that no frame has been shown, so the next one decoded is frame
  // 1.
  movie::SetFrameNumber(m, 0);
  ASSERT_TRUE(movie::DoFrame(m));
  EXPECT_EQ(b.Number(m), 1);
}

TEST_F(MovieTest, TheClockDecidesWhenFramesAreDueAndLateOnesAreSkipped) {
  ASSERT_NE(OpenMovie("numbered.mkv"), nullptr);  // 10 frames a second
  Buffers b(m);
  EXPECT_TRUE(movie::Wait(m));  // opened paused
  // Time that passes before the first unpause must not count, or the movie would start out 5000 ms
  // late.
  g_now += 5000;
  movie::Pause(m, false);
  EXPECT_FALSE(movie::Wait(m));  // frame 1 is due at once
  ASSERT_TRUE(movie::DoFrame(m));
  EXPECT_FALSE(movie::ShouldSkip(m));
  movie::NextFrame(m);
  EXPECT_TRUE(movie::Wait(m));
  g_now += 99;
  EXPECT_TRUE(movie::Wait(m));
  // At 10 frames a second frame 2 is due exactly 100 ms after frame 1.
  g_now += 1;
  EXPECT_FALSE(movie::Wait(m));
  // Paused, the clock stands still for the movie.
  movie::Pause(m, true);
  g_now += 10000;
  EXPECT_TRUE(movie::Wait(m));
  movie::Pause(m, false);
  EXPECT_FALSE(movie::Wait(m));
  ASSERT_TRUE(movie::DoFrame(m));
  EXPECT_EQ(m->frameNum, 2u);
  movie::NextFrame(m);
  // 350 ms late: frames 3, 4 and 5 are past; 3 and 4 are skipped, 6 is not due yet.
  g_now += 450;
  ASSERT_FALSE(movie::Wait(m));
  movie::DoFrame(m);
  // Movie time is now 100 + 450 = 550 ms. Frames 3, 4 and 5 were due at 200, 300 and 400 and their
  // time is over; frame 6 covers 500 to 600, so the loop stops there. Skipped frames are decoded
  // too, which makes four.
  int decoded = 1;
  while (movie::ShouldSkip(m)) {
    movie::NextFrame(m);
    movie::DoFrame(m);
    ++decoded;
  }
  EXPECT_EQ(m->frameNum, 6u);
  EXPECT_EQ(b.Number(m), 6);
  EXPECT_EQ(decoded, 4);
}

TEST_F(MovieTest, SoundIsATonePulledAsPcmOnlyWhilePlaying) {
  ASSERT_NE(OpenMovie("numbered.mkv"), nullptr);
  ASSERT_TRUE(movie::HasAudio(m));
  EXPECT_EQ(movie::AudioChannels(m), 1u);
  EXPECT_EQ(movie::AudioRate(m), 22050u);
  std::vector<int16_t> pcm(22050);
  EXPECT_EQ(movie::ReadAudio(m, pcm.data(), 2205), 0u);  // paused: silent
  movie::Pause(m, false);
  size_t got = 0;
  // A read may return fewer samples than asked for, so the loop collects one second's worth; the
  // break keeps a stream that ends early from looping forever.
  while (got < pcm.size()) {
    size_t n = movie::ReadAudio(m, pcm.data() + got, pcm.size() - got);
    if (n == 0) break;
    got += n;
  }
  ASSERT_EQ(got, pcm.size());
  int crossings = 0, peak = 0;
  for (size_t i = 1; i < got; ++i) {
    crossings += (pcm[i - 1] < 0) != (pcm[i] < 0);
    peak = std::max(peak, std::abs(int(pcm[i])));
  }
  // A sine crosses zero twice per cycle, so 440 Hz gives 880 crossings in a second. The peak below
  // is half of the 16-bit full scale.
  EXPECT_NEAR(crossings, 880, 4);  // 440 Hz over one second
  EXPECT_NEAR(peak, 16384, 64);
  // Video still decodes after the sound was read ahead.
  Buffers b(m);
  ASSERT_TRUE(movie::DoFrame(m));
  EXPECT_EQ(b.Number(m), 1);
}

// A stream of raw frames with a text header: sizes and rates as written.
std::string RawStream(const std::string& header, size_t frameBytes, int frames) {
  std::string s = "YUV4MPEG2 " + header + "\n";
  for (int i = 0; i < frames; ++i) s += "FRAME\n" + std::string(frameBytes, '\x80');
  return s;
}

TEST_F(MovieTest, BadInputIsRefusedWithTheLibrarysText) {
  const std::vector<uint8_t> good = ReadBytes(kMovies + "/numbered.mkv");
  ASSERT_GT(good.size(), 1000u);
  // A plain sound file: 16-bit mono at 22050 Hz.
  const uint8_t wavHeader[44] = {'R', 'I', 'F',  'F',  0x24, 0x08, 0,    0,    'W',  'A', 'V',
                                 'E', 'f', 'm',  't',  ' ',  16,   0,    0,    0,    1,   0,
                                 1,   0,   0x22, 0x56, 0,    0,    0x44, 0xAC, 0,    0,   2,
                                 0,   16,  0,    'd',  'a',  't',  'a',  0,    0x08, 0,   0};
  // The length is passed explicitly because the header contains zero bytes, at which a plain C
  // string would end.
  std::string wav(reinterpret_cast<const char*>(wavHeader), sizeof wavHeader);
  wav += std::string(2048, '\0');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated header", std::string(good.begin(), good.begin() + 64)},
      {"garbage", std::string(4096, '\x5A')},
      {"sound without video", wav},
      {"zero size", RawStream("W0 H0 F10:1 C420jpeg", 0, 2)},
      {"huge size", RawStream("W100000 H100000 F10:1 C420jpeg", 16, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    movie::Movie* bad = movie::OpenMemory(c.bytes.data(), c.bytes.size(), 0);
    EXPECT_EQ(bad, nullptr);
    EXPECT_STRNE(movie::GetError(), "");
    movie::Close(bad);
  }
  EXPECT_EQ(movie::Open((kMovies + "/missing.mkv").c_str(), 0), nullptr);
  // The wording comes from the system's own error text, so a search allows for anything the
  // library puts around it.
  EXPECT_NE(std::string(movie::GetError()).find("No such file"), std::string::npos) << movie::GetError();
  // A well-formed raw stream plays, so the cases above fail for their fault.
  const std::string raw = RawStream("W16 H16 F10:1 C420jpeg", 384, 2);
  m = movie::OpenMemory(raw.data(), raw.size(), 0);
  ASSERT_NE(m, nullptr) << movie::GetError();
  EXPECT_EQ(m->frames, 2u);
}

// Pictures that must be converted end exactly at the planes' edges: the converter's
// block writes stay out of the memory after each plane.
TEST_F(MovieTest, ConvertedPicturesStayInsideTheirPlanes) {
  struct Case {
    const char* header;
    size_t frameBytes;
  } cases[] = {
      {"W5 H3 F10:1 C444", 45},
      {"W4 H4 F10:1 C411", 24},
      {"W33 H7 F10:1 C422", 469},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string raw = RawStream(c.header, c.frameBytes, 2);
    // The variable does not hide the namespace: before :: only namespaces and types are looked up.
    movie::Movie* movie = movie::OpenMemory(raw.data(), raw.size(), 0);
    ASSERT_NE(movie, nullptr) << movie::GetError();
    movie::FrameBuffers fb;
    movie::GetFrameBuffersInfo(movie, &fb);
    constexpr size_t kGuard = 256;
    const size_t luma = size_t(fb.yWidth) * fb.yHeight, chroma = size_t(fb.cWidth) * fb.cHeight;
    std::vector<uint8_t> memory[3];
    for (int k = 0; k < 3; ++k) memory[k].assign((k ? chroma : luma) + kGuard, 0xEE);
    // Both frames share the same memory, since only the bytes past each plane matter here, not the
    // pictures.
    for (movie::PlaneSet& set : fb.frames) {
      set.y = {true, memory[0].data(), fb.yWidth};
      set.cr = {true, memory[1].data(), fb.cWidth};
      set.cb = {true, memory[2].data(), fb.cWidth};
      set.a = {false, nullptr, 0};
    }
    movie::RegisterFrameBuffers(movie, &fb);
    movie::Pause(movie, false);
    for (int i = 0; i < 2 && movie::DoFrame(movie); ++i) movie::NextFrame(movie);
    // The source is filled with 0x80, so 0xEE left here would mean that nothing was drawn and the
    // guard check below proved nothing.
    EXPECT_NE(memory[0][0], 0xEE) << "the picture was drawn";
    for (int k = 0; k < 3; ++k) {
      const size_t size = k ? chroma : luma;
      for (size_t i = size; i < size + kGuard; ++i) {
        ASSERT_EQ(memory[k][i], 0xEE) << "plane " << k << " written " << i - size << " bytes past its end";
      }
    }
    movie::Close(movie);
  }
}

TEST_F(MovieTest, AMovieFileCannotMakeTheLibraryOpenOtherFiles) {
  // A movie that does play, so if either text were followed to it, opening would succeed and the
  // test would fail.
  const std::string target = kMovies + "/numbered.mkv";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"playlist.bik", "#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n" + target + "\n#EXT-X-ENDLIST\n"},
      {"concat.bik", "ffconcat version 1.0\nfile '" + target + "'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = ::testing::TempDir() + "/quarvel_movie_" + c.name;
    std::ofstream(path, std::ios::binary) << c.text;
    movie::Movie* opened = movie::Open(path.c_str(), 0);
    EXPECT_EQ(opened, nullptr);
    movie::Close(opened);
    opened = movie::OpenMemory(c.text.data(), c.text.size(), 0);
    EXPECT_EQ(opened, nullptr);
    movie::Close(opened);
    std::remove(path.c_str());
  }
}

TEST_F(MovieTest, ABrokenTailEndsTheMovieAtItsLastGoodFrame) {
  std::vector<uint8_t> bytes = ReadBytes(kMovies + "/numbered.mkv");
  for (size_t keep : {bytes.size() * 7 / 10, bytes.size() * 9 / 10}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + ptrdiff_t(keep));
    // Scramble a stretch too, as a damaged disc would.
    for (size_t i = keep / 2; i < keep / 2 + 200; ++i) cut[i] ^= 0xA5;
    movie::Movie* broken = movie::OpenMemory(cut.data(), cut.size(), 0);
    if (!broken) continue;  // refused at open: also fine
    Buffers b(broken);
    movie::Pause(broken, false);
    int shown = 0;
    // The intact movie has 30 frames, so reaching 100 would mean that the damaged one never ends;
    // the limit turns that into a failure instead of a hang.
    while (shown < 100 && movie::DoFrame(broken)) {
      ++shown;
      movie::NextFrame(broken);
    }
    EXPECT_LT(shown, 100);
    EXPECT_LE(broken->frameNum, broken->frames);
    EXPECT_FALSE(movie::DoFrame(broken));
    movie::Close(broken);
  }
}

}  // namespace

}  // namespace movie_test
