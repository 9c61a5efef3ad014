// Texture strips: playback, blur, compiling cropped frames, the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "foundation/random.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/dxt_convert.h"
#include "graphics/image.h"
#include "graphics/tests/image_fixture.h"
#include "graphics/texture_strip.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"

namespace texture_strip_test {

namespace {

using gfx::cl_TextureStrip;
using imagetest::ImageTest;

// Frames f_0 .. f_{n-1}: an opaque square of colour i at (2 + i, 3), 4 + i wide,
// the rest transparent; frames listed in `empty` have no opaque pixel.
void WriteFrames(int n, std::vector<int> empty = {}) {
  for (int i = 0; i < n; ++i) {
    const bool none = std::find(empty.begin(), empty.end(), i) != empty.end();
    imagetest::WriteTga("f_" + std::to_string(i) + ".tga", 16, 16, [=](int x, int y) {
      const bool in = !none && x >= 2 + i && x < 6 + 2 * i && y >= 3 && y < 9;
      return in ? 0xFF000000u | uint32_t(40 * (i + 1)) << 16 : 0x00FFFFFFu;
    });
  }
}

// A strip of `n` frames that are plain images (no files).
void AddPlainFrames(cl_TextureStrip& strip, int n) {
  WriteFrames(n);
  for (int i = 0; i < n; ++i) strip.AddFrame(("f_" + std::to_string(i) + ".tga").c_str());
}

TEST_F(ImageTest, StripAdvanceCases) {
  cl_TextureStrip strip;
  AddPlainFrames(strip, 5);
  strip.Start(cl_TextureStrip::ONCE, 0.1f);
  strip.Advance(0.2f);
  EXPECT_NEAR(strip.GetPosition(), 1.0f, 1e-5);  // one frame every 0.2 s
  strip.Advance(0.79f);
  EXPECT_TRUE(strip.IsPlaying());  // 4.95: not yet past the count
  strip.Advance(0.2f);
  EXPECT_FALSE(strip.IsPlaying());

  strip.SetPosition(4.9f);
  strip.Start(cl_TextureStrip::LOOP, 0.1f);
  strip.Advance(0.04f);
  EXPECT_NEAR(strip.GetPosition(), 0.1f, 1e-4);  // 5.1 wraps by the count
  EXPECT_TRUE(strip.IsPlaying());

  // A stop frame stops exactly on it.
  strip.SetPosition(1.5f);
  strip.SetPlaying(false, 3, false);
  EXPECT_EQ(strip.GetStopFrame(), 3);
  for (int i = 0; i < 20 && strip.IsPlaying(); ++i) strip.Advance(0.05f);
  EXPECT_FALSE(strip.IsPlaying());
  EXPECT_EQ(strip.GetPosition(), 3.0f);
  EXPECT_EQ(strip.GetStopFrame(), -1);
  // Immediate: the position jumps, playing is left alone.
  strip.SetPlaying(false, 1, true);
  EXPECT_EQ(strip.GetPosition(), 1.0f);
  strip.SetPlaying(true, -1, false);
  EXPECT_TRUE(strip.IsPlaying());
}

TEST_F(ImageTest, StripRandomModeWaitsFadesInAndOut) {
  base::Random::Seed(7);
  cl_TextureStrip strip;
  AddPlainFrames(strip, 3);
  strip.SetPause(1.0f, 1.0f);  // a pause between 1 and 2 s
  strip.Start(cl_TextureStrip::RANDOM, 0.1f);
  EXPECT_FALSE(strip.IsPlaying());
  strip.Advance(0.01f);
  EXPECT_EQ(strip.GetAlpha(), 0.0f);  // invisible from the first advance
  float t = 0;
  while (strip.GetFadeState() != cl_TextureStrip::FADING_IN && t < 3) strip.Advance(0.05f), t += 0.05f;
  EXPECT_GE(t, 0.95f);
  EXPECT_FALSE(strip.IsPlaying());
  while (strip.GetFadeState() == cl_TextureStrip::FADING_IN) strip.Advance(0.05f);
  EXPECT_TRUE(strip.IsPlaying());
  EXPECT_EQ(strip.GetAlpha(), 255.0f);
  // At the last frame it fades out, then waits again from frame 0.
  while (strip.GetFadeState() != cl_TextureStrip::FADING_OUT) strip.Advance(0.05f);
  while (strip.GetFadeState() == cl_TextureStrip::FADING_OUT) strip.Advance(0.05f);
  EXPECT_FALSE(strip.IsPlaying());
  EXPECT_EQ(strip.GetPosition(), 0.0f);
}

TEST_F(ImageTest, StripCallsOfTheGuiAndScenes) {
  cl_TextureStrip strip;
  AddPlainFrames(strip, 4);
  // Hidden with fade: fades out over a second, never fades in.
  strip.SetVisible(false, true);
  EXPECT_EQ(strip.GetFadeState(), cl_TextureStrip::FADING_OUT);
  strip.Advance(0.5f);
  EXPECT_NEAR(strip.GetAlpha(), 127.5f, 0.01f);
  strip.Advance(0.6f);
  EXPECT_EQ(strip.GetAlpha(), 0.0f);
  EXPECT_EQ(strip.GetFadeState(), cl_TextureStrip::STEADY);
  // Mode 3, "stopped": not playing, at frame 0, and it stays there.
  strip.SetPosition(2.5f);
  strip.Start(cl_TextureStrip::STOPPED, 0.1f);
  EXPECT_FALSE(strip.IsPlaying());
  EXPECT_EQ(strip.GetPosition(), 0.0f);
  strip.Advance(1.0f);
  EXPECT_EQ(strip.GetPosition(), 0.0f);
  // The panel's stop: not playing at once.
  strip.Start(cl_TextureStrip::LOOP, 0.1f);
  strip.SetPlaying(false, -1, true);
  strip.Advance(1.0f);
  EXPECT_EQ(strip.GetPosition(), 0.0f);
  // Offsets are relative to the origin, scaled.
  strip.SetOffset(10, 20, 2.0f);
  EXPECT_EQ(strip.GetOffsetX(), 20.0f);
  EXPECT_EQ(strip.GetOffsetY(), 40.0f);
}

TEST_F(ImageTest, StripBlurCrossFadesIntoTheNextFrame) {
  cl_TextureStrip strip;
  WriteFrames(2);
  imagetest::WriteTga("r_0.tga", 4, 4, [](int, int) { return 0xFFFF0000u; });
  imagetest::WriteTga("r_1.tga", 4, 4, [](int, int) { return 0xFF00FF00u; });
  strip.AddFrame("r_0.tga");
  strip.AddFrame("r_1.tga");
  strip.Start(cl_TextureStrip::ONCE, 0.1f);
  Clear(0xFF000000);
  strip.DrawAt(10, 10, 0.25f, 1.0f);  // blend 191: the next frame at 64
  EXPECT_TRUE(drawtest::Near(Pixel(11, 11), drawtest::Rgb{191, 64, 0}, 3));
  EXPECT_EQ(strip.GetCurrentFrame(), strip.Frames()[0]);
  EXPECT_EQ(strip.GetNextFrame(), strip.Frames()[1]);
  strip.SetUseBlur(false);
  Clear(0xFF000000);
  strip.DrawAt(10, 10, 0.25f, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(11, 11), drawtest::Rgb{255, 0, 0}, 1));
  // Hidden: drawn at its own alpha (0 here), so nothing shows.
  strip.SetVisible(false, false);
  Clear(0xFF000000);
  strip.DrawAt(10, 10, 0.0f, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(11, 11), drawtest::Rgb{0, 0, 0}, 1));
  // Past the end, not looping: the last frame and no next one.
  strip.DrawAt(10, 10, 7.0f, 1.0f);
  EXPECT_EQ(strip.GetCurrentFrame(), strip.Frames()[1]);
  EXPECT_EQ(strip.GetNextFrame(), nullptr);
}

TEST_F(ImageTest, StripDrawKeepsTheCallersFilter) {
  cl_TextureStrip strip;
  AddPlainFrames(strip, 2);
  strip.Start(cl_TextureStrip::LOOP, 0.1f);
  gpu::Device* device = grGetD3DDevice();
  ASSERT_NE(device, nullptr);
  using SS = gpu::SamplerState;
  for (bool linear : {false, true}) {
    linear ? grSetFilterLinear() : grSetFilterPoint();
    const uint32_t before[3] = {device->GetSamplerState(0, SS::MinFilter),
                                device->GetSamplerState(0, SS::MagFilter),
                                device->GetSamplerState(0, SS::MipFilter)};
    strip.DrawAt(10, 10, 0.5f, 1.0f);
    EXPECT_EQ(device->GetSamplerState(0, SS::MinFilter), before[0]) << linear;
    EXPECT_EQ(device->GetSamplerState(0, SS::MagFilter), before[1]) << linear;
    EXPECT_EQ(device->GetSamplerState(0, SS::MipFilter), before[2]) << linear;
  }
}

TEST_F(ImageTest, StripCompileCropsFrames) {
  WriteFrames(3, {1});
  testutil::TraceCapture trace;
  base::Variant description;
  ASSERT_TRUE(base::Variant::LoadXmlText(description, "<Strip name=\"f\" path=\"\"/>"));
  cl_TextureStrip strip;
  strip.Compile(description, true);
  ASSERT_EQ(strip.Frames().size(), 3u);
  const gfx::cl_Image& f0 = *strip.Frames()[0];
  EXPECT_EQ(f0.GetWidth(), 4);
  EXPECT_EQ(f0.GetHeight(), 6);
  EXPECT_EQ(f0.GetOffsetX(), 2.0f);
  EXPECT_EQ(f0.GetOffsetY(), 3.0f);
  // The empty frame keeps its number as a 1 x 1 transparent picture.
  EXPECT_EQ(strip.Frames()[1]->GetWidth(), 1);
  EXPECT_TRUE(
      trace.Contains("cl_TextureStrip::Compile Error at f_1.tga. MinX: 16, MaxX: 0, MinY: 16, MaxY: 0"));
  // Frame 2 covers x 4 .. 9; origin and extent span frames 0 and 2 only.
  EXPECT_EQ(strip.GetOriginX(), 2.0f);
  EXPECT_EQ(strip.GetOriginY(), 3.0f);
  EXPECT_EQ(strip.GetExtentX(), 8.0f);
  EXPECT_EQ(strip.GetExtentY(), 6.0f);
  EXPECT_STREQ(strip.FrameFileName(12).CStr(), "f_12.tga");
}

TEST_F(ImageTest, StripLoadsFromADescriptionAndItsRecordRoundTrips) {
  WriteFrames(3);
  imagetest::Entry e("<TextureStrip label=\"s\" file=\"f_0.tga\" playmode=\"2\" useblur=\"0\"/>");
  cl_TextureStrip strip;
  ASSERT_TRUE(strip.Load(e.Node(), 0));
  EXPECT_EQ(strip.Frames().size(), 3u);
  EXPECT_FALSE(strip.GetUseBlur());
  EXPECT_FALSE(strip.IsPlaying());
  EXPECT_EQ(strip.GetExtentX(), 16.0f);
  EXPECT_STREQ(strip.GetBaseName().CStr(), "f");
  EXPECT_STREQ(strip.GetExtension().CStr(), "tga");

  const auto first = imagetest::Record("s.bin", [&](base::File& f) { return strip.WriteCache(f); });
  const unsigned conversions = gfx::GetConversionCount();
  cl_TextureStrip back;
  ASSERT_TRUE(imagetest::ReadRecord("s.bin", [&](base::File& f) { return back.ReadCache(f); }));
  EXPECT_EQ(gfx::GetConversionCount(), conversions);
  EXPECT_EQ(back.Frames().size(), 3u);
  EXPECT_FALSE(back.IsPlaying());  // random mode waits
  EXPECT_EQ(imagetest::Record("t.bin", [&](base::File& f) { return back.WriteCache(f); }), first);

  // Mode 3 read back is stopped at frame 0.
  back.Start(cl_TextureStrip::STOPPED, 0.1f);
  imagetest::Record("m3.bin", [&](base::File& f) { return back.WriteCache(f); });
  cl_TextureStrip stopped;
  stopped.SetPosition(2);
  ASSERT_TRUE(imagetest::ReadRecord("m3.bin", [&](base::File& f) { return stopped.ReadCache(f); }));
  EXPECT_FALSE(stopped.IsPlaying());
  EXPECT_EQ(stopped.GetPosition(), 0.0f);

  // Damaged: a frame count beyond the file, a cut record.
  std::vector<uint8_t> bad = first;
  const size_t countAt = 4 + 1 + 4 + 3 + 4 + 16 + 12 + 1;
  const uint32_t many = 100000;
  std::memcpy(bad.data() + countAt, &many, 4);
  imagetest::WriteBytes("bad.bin", bad);
  EXPECT_FALSE(imagetest::ReadRecord("bad.bin", [&](base::File& f) { return back.ReadCache(f); }));
  EXPECT_TRUE(back.Frames().empty());
  imagetest::WriteBytes("cut.bin", std::vector<uint8_t>(first.begin(), first.end() - 10));
  EXPECT_FALSE(imagetest::ReadRecord("cut.bin", [&](base::File& f) { return back.ReadCache(f); }));
}

TEST_F(ImageTest, StripWithoutFileOrFramesIsHarmless) {
  cl_TextureStrip strip;
  EXPECT_FALSE(strip.Setup("", 1, 0.1f, false));
  EXPECT_TRUE(strip.Setup("none_0.tga", 1, 0.1f, false));
  EXPECT_TRUE(strip.Frames().empty());
  strip.Advance(1.0f);
  strip.Draw(0, 0, 1.0f);
  EXPECT_EQ(strip.GetCurrentFrame(), nullptr);
}

}  // namespace

}  // namespace texture_strip_test
