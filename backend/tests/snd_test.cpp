#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "backend/snd.h"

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
