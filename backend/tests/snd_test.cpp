#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "backend/ogg_headers.h"
#include "backend/snd.h"

namespace snd_test {

namespace {

std::vector<uint8_t> Wav(int32_t rate, int32_t channels, float seconds) {
  return snd::EncodeWav(snd::Tone(rate, channels, 440.0f, seconds, 0.5f));
}

TEST(SndDecode, ReadsWhatTheFileHoldsAndRefusesDamagedOrHostileInput) {
  snd::Pcm pcm;
  int32_t error = -1;
  const std::vector<uint8_t> good = Wav(22050, 2, 0.5f);
  ASSERT_TRUE(snd::DecodeMemory(good.data(), good.size(), false, pcm, &error));
  EXPECT_EQ(pcm.rate, 22050);
  EXPECT_EQ(pcm.channels, 2);
  EXPECT_EQ(pcm.Frames(), 11025);
  ASSERT_TRUE(snd::DecodeMemory(good.data(), good.size(), true, pcm, &error));
  EXPECT_EQ(pcm.channels, 1) << "forced mono folds the channels";
  EXPECT_EQ(pcm.Frames(), 11025);

  std::vector<uint8_t> truncated = good;
  truncated.resize(good.size() - 1000);
  std::vector<uint8_t> claims = Wav(44100, 1, 0.01f);
  const uint32_t huge = 0xFFFFFFF0u;
  std::memcpy(claims.data() + 40, &huge, 4);  // the data chunk's size
  std::vector<uint8_t> rate0 = good;
  std::memset(rate0.data() + 24, 0, 4);
  std::vector<uint8_t> noChannels = good;
  std::memset(noChannels.data() + 22, 0, 2);
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } bad[] = {{"truncated", &truncated},
             {"billions of frames claimed", &claims},
             {"rate 0", &rate0},
             {"no channels", &noChannels},
             {"garbage", &garbage}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(snd::DecodeMemory(b.bytes->data(), b.bytes->size(), false, pcm, &error));
    EXPECT_NE(error, snd::kErrNone);
    EXPECT_STRNE(snd::ErrorString(error), "No errors");
  }
  EXPECT_FALSE(snd::DecodeMemory(nullptr, 0, false, pcm, &error));
  // A limit below the file's length refuses it instead of growing without bound.
  EXPECT_FALSE(snd::DecodeMemory(good.data(), good.size(), false, pcm, &error, 1000));
}

// One second of a 440 Hz tone at half level, as Ogg Vorbis, written by the decoder
// library itself.
std::vector<uint8_t> OggTone(const std::filesystem::path& path) {
  SF_INFO info{};
  info.samplerate = 11025;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return {};
  const snd::Pcm tone = snd::Tone(11025, 1, 440.0f, 1.0f, 0.5f);
  sf_writef_float(file, tone.samples.data(), tone.Frames());
  sf_close(file);
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where each Ogg page starts, and the end.
std::vector<size_t> PageStarts(const std::vector<uint8_t>& ogg) {
  std::vector<size_t> starts;
  for (size_t pos = 0; pos + 27 <= ogg.size();) {
    starts.push_back(pos);
    size_t length = 27 + ogg[pos + 26];
    for (size_t i = 0; i < ogg[pos + 26]; ++i) length += ogg[pos + 27 + i];
    pos += length;
  }
  return starts;
}

void SealPage(std::vector<uint8_t>& ogg, size_t start, size_t end) {
  const uint32_t crc = snd::OggPageCrc(ogg.data() + start, end - start);
  for (int i = 0; i < 4; ++i) ogg[start + 22 + size_t(i)] = static_cast<uint8_t>(crc >> (8 * i));
}

// The decoder library leaks its codec set-up whenever an Ogg Vorbis open fails inside
// the headers; such files are refused before it sees them. The leak checker at the end
// of this test's process is what fails if one still reaches it.
TEST(SndDecode, OggVorbisCutOrDamagedInItsHeadersIsRefusedCleanly) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quarvel_snd_" + std::to_string(getpid()) + ".ogg");
  const std::vector<uint8_t> good = OggTone(path);
  std::filesystem::remove(path);
  ASSERT_GT(good.size(), 1000u);
  snd::Pcm pcm;
  int32_t error = -1;
  ASSERT_TRUE(snd::DecodeMemory(good.data(), good.size(), false, pcm, &error));
  EXPECT_EQ(pcm.rate, 11025);
  EXPECT_EQ(pcm.Frames(), 11025);
  float peak = 0.0f;
  for (float v : pcm.samples) peak = std::max(peak, std::fabs(v));
  EXPECT_NEAR(peak, 0.5f, 0.05f);
  EXPECT_EQ(snd::CheckOggVorbisHeaders(good.data(), good.size()), snd::OggHeaders::Complete);

  // The identification page, the comment and set-up pages, then the sound.
  const std::vector<size_t> pages = PageStarts(good);
  ASSERT_GE(pages.size(), 3u);
  const size_t headersEnd = pages[2];
  // Below four bytes there is no Ogg signature to know it by.
  for (size_t cut = 4; cut < good.size(); cut += cut < headersEnd + 64 ? 1 : 97) {
    const bool ok = snd::DecodeMemory(good.data(), cut, false, pcm, &error);
    if (cut < headersEnd) {
      ASSERT_FALSE(ok) << "cut at " << cut;
      ASSERT_EQ(error, snd::kErrFileBad) << "cut at " << cut;
    } else {
      ASSERT_TRUE(ok || error != snd::kErrNone) << "cut at " << cut;
      ASSERT_LE(pcm.Frames(), 11025) << "cut at " << cut;
    }
  }

  // A header page damaged, one missing, an identification the decoder would refuse.
  std::vector<uint8_t> damaged = good;
  damaged[pages[1] + 40] ^= 0x20;
  std::vector<uint8_t> missing = good;
  missing.erase(missing.begin() + static_cast<std::ptrdiff_t>(pages[1]),
                missing.begin() + static_cast<std::ptrdiff_t>(pages[2]));
  std::vector<uint8_t> blocks = good;
  blocks[pages[0] + 27 + good[pages[0] + 26] + 28] = 0x55;  // both blocks 32 samples
  SealPage(blocks, pages[0], pages[1]);
  for (const auto* bad : {&damaged, &missing, &blocks}) {
    EXPECT_FALSE(snd::DecodeMemory(bad->data(), bad->size(), false, pcm, &error));
    EXPECT_EQ(error, snd::kErrFileBad);
  }
}

TEST(SndDecode, ErrorTextsAndUnknownCodes) {
  EXPECT_STREQ(snd::ErrorString(0), "No errors");
  EXPECT_STREQ(snd::ErrorString(10), "Unknown file format");
  EXPECT_STREQ(snd::ErrorString(16), " Failed to allocate a new channel ");
  EXPECT_STREQ(snd::ErrorString(11), "Unknown Error");
  EXPECT_STREQ(snd::ErrorString(-3), "Unknown Error");
}

class SndLoopback : public testing::Test {
 protected:
  void SetUp() override {
    snd::SetOutput(snd::Output::Loopback);
    ASSERT_TRUE(snd::Init(44100, 32));
  }
  void TearDown() override {
    snd::Close();
    snd::SetOutput(snd::Output::Default);
  }
};

TEST_F(SndLoopback, CodeFedVoicePlaysQueuedPcmInOrderWithoutGapsAndCountsWhatItPlayed) {
  const int32_t voice = snd::PcmVoiceCreate(44100, 1);
  ASSERT_GE(voice, 0);
  std::vector<float> ones(1000, 0.25f);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(snd::PcmVoiceQueue(voice, ones.data(), 1000));
  EXPECT_EQ(snd::PcmVoicePendingFrames(voice), 5000);
  std::vector<float> out(2 * 4000);
  ASSERT_TRUE(snd::Render(out.data(), 4000));
  for (int i = 100; i < 4000; ++i) ASSERT_GT(out[2 * i], 0.1f) << "frame " << i;
  EXPECT_EQ(snd::PcmVoicePlayedFrames(voice), 4000);
  EXPECT_EQ(snd::PcmVoicePendingFrames(voice), 1000);
  // Running dry and being fed again carries on.
  ASSERT_TRUE(snd::Render(out.data(), 2000));
  EXPECT_EQ(snd::PcmVoicePlayedFrames(voice), 5000);
  ASSERT_TRUE(snd::PcmVoiceQueue(voice, ones.data(), 1000));
  ASSERT_TRUE(snd::Render(out.data(), 500));
  EXPECT_GT(out[2 * 400], 0.1f);
  ASSERT_TRUE(snd::PcmVoiceQueue(voice, ones.data(), 1000));
  ASSERT_TRUE(snd::PcmVoiceSetGain(voice, 0.0f));
  ASSERT_TRUE(snd::Render(out.data(), 400));  // the gain glides down within this block
  ASSERT_TRUE(snd::Render(out.data(), 400));
  for (int i = 0; i < 400; ++i) ASSERT_LT(std::fabs(out[2 * i]), 1e-6f);
  snd::PcmVoiceDestroy(voice);
  EXPECT_FALSE(snd::PcmVoiceQueue(voice, ones.data(), 1000));
}

TEST_F(SndLoopback, AStreamOfAnOggVorbisFileCutInItsHeadersFailsToOpen) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("quarvel_stream_" + std::to_string(getpid()) + ".ogg");
  std::vector<uint8_t> ogg = OggTone(path);
  ASSERT_FALSE(ogg.empty());
  snd::Stream* stream = snd::StreamOpen(path.c_str(), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_GT(snd::StreamGetLengthMs(stream), 900);
  EXPECT_TRUE(snd::StreamClose(stream));

  ogg.resize(PageStarts(ogg)[2] - 1);
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(ogg.data()),
                                                                 static_cast<std::streamsize>(ogg.size()));
  EXPECT_EQ(snd::StreamOpen(path.c_str(), 0), nullptr);
  stream = snd::StreamOpen(path.c_str(), snd::kNonBlocking);
  ASSERT_NE(stream, nullptr);
  while (snd::StreamGetOpenState(stream) == snd::kStreamOpening) std::this_thread::yield();
  EXPECT_EQ(snd::StreamGetOpenState(stream), snd::kStreamFailed);
  EXPECT_TRUE(snd::StreamClose(stream));
  std::filesystem::remove(path);
}

TEST_F(SndLoopback, StaleVoiceHandlesRefuseEveryChange) {
  const std::vector<uint8_t> wav = Wav(44100, 1, 0.1f);
  snd::Sample* sample = snd::SampleLoad(wav.data(), wav.size(), snd::kLoadMemory | snd::k2D);
  ASSERT_NE(sample, nullptr);
  const int32_t first = snd::PlaySound(sample, false);
  ASSERT_GE(first, 0);
  ASSERT_TRUE(snd::StopSound(first));
  const int32_t second = snd::PlaySound(sample, false);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_FALSE(snd::IsPlaying(first));
  EXPECT_FALSE(snd::SetVolume(first, 10));
  EXPECT_TRUE(snd::IsPlaying(second));
  EXPECT_EQ(snd::GetVolume(second), 255);
  EXPECT_FALSE(snd::FxEnable(second, snd::kFxEcho, std::vector<float>(12).data()))
      << "effects need a sample loaded for them";
  snd::SampleFree(sample);
  EXPECT_FALSE(snd::IsPlaying(second));
}

}  // namespace

}  // namespace snd_test
