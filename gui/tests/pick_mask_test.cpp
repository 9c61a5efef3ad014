// Pick masks: run-length rows byte for byte, the alpha threshold, edges and layouts that
// must not be read.
#include <gtest/gtest.h>

#include <vector>

#include "gui/gui_texture.h"

namespace pick_mask_test {

namespace {

using ahead::PickMask;

// Pixels take four bytes with alpha in the fourth, so the loop starts at 3 and steps by 4; the
// colour bytes stay 0.
std::vector<uint8_t> Pixels(int width, int height, uint8_t alpha) {
  std::vector<uint8_t> p(size_t(width) * height * 4, 0);
  for (size_t i = 3; i < p.size(); i += 4) p[i] = alpha;
  return p;
}

// Each row record starts with its own length, low byte first and counting those two bytes. Run
// bytes follow: the top bit marks opaque pixels and the low seven bits hold the run length, at
// most 127. So 300 clear pixels give 127 + 127 + 46, or 7F 7F 2E, and 5 bytes in all.
struct RowCase {
  const char* name;
  uint8_t alpha;
  std::vector<uint8_t> bytes;
};

class PickMaskRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(PickMaskRows, Encodes300PixelRow) {
  const RowCase& c = GetParam();
  std::vector<uint8_t> pixels = Pixels(300, 1, c.alpha);
  PickMask mask;
  ASSERT_TRUE(mask.Build(pixels.data(), 300, 1, 300 * 4, pixels.size()));
  EXPECT_EQ(mask.Bytes(), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Rows, PickMaskRows,
                         ::testing::Values(RowCase{"Transparent", 0, {0x05, 0x00, 0x7F, 0x7F, 0x2E}},
                                           RowCase{
                                               "Alpha32IsTransparent", 32, {0x05, 0x00, 0x7F, 0x7F, 0x2E}},
                                           RowCase{"Alpha33IsOpaque", 33, {0x05, 0x00, 0xFF, 0xFF, 0xAE}},
                                           RowCase{"Opaque", 255, {0x05, 0x00, 0xFF, 0xFF, 0xAE}}),
                         [](const auto& info) { return info.param.name; });

TEST(PickMask, TestsRunsRowsAndEdges) {
  // Row 0: 2 opaque, 3 clear; row 1: 1 clear, 4 opaque; padded pitch.
  const int w = 5, h = 2, pitch = 24;
  // The fill value 0xEE is over the alpha threshold. Each row has 20 pixel bytes and 4 of padding,
  // so a build that ignored the pitch would take fill bytes for opaque alpha.
  std::vector<uint8_t> pixels(size_t(pitch) * h, 0xEE);
  const uint8_t alphas[2][5] = {{255, 200, 0, 32, 10}, {0, 33, 90, 255, 255}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[size_t(y) * pitch + size_t(x) * 4 + 3] = alphas[y][x];
  PickMask mask;
  ASSERT_TRUE(mask.Build(pixels.data(), w, h, pitch, pixels.size()));
  EXPECT_EQ(mask.Bytes(), (std::vector<uint8_t>{4, 0, 0x82, 0x03, 4, 0, 0x01, 0x84}));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(mask.Test(x, y), alphas[y][x] > 32) << x << "," << y;
  EXPECT_FALSE(mask.Test(w, 0));
  EXPECT_FALSE(mask.Test(-1, 0));
  EXPECT_FALSE(mask.Test(0, -1));
  EXPECT_FALSE(mask.Test(0, h));
}

TEST(PickMask, EmptyAndRefusedLayouts) {
  // The buffer holds 4 x 4 x 4 = 64 bytes. A pitch of 32 would put the last row at byte 96, past
  // its end.
  std::vector<uint8_t> pixels = Pixels(4, 4, 255);
  PickMask empty;
  EXPECT_TRUE(empty.Build(pixels.data(), 4, 0, 16, pixels.size()));
  EXPECT_TRUE(empty.Bytes().empty());
  EXPECT_FALSE(empty.Test(0, 0));

  struct Layout {
    int w, h, pitch;
  };
  // Pitch past the buffer, a negative pitch or width, a row too wide for its record.
  for (Layout l : {Layout{4, 4, 32}, Layout{4, 4, -16}, Layout{-4, 4, 16}, Layout{70000, 1, 280000}}) {
    PickMask mask;
    EXPECT_FALSE(mask.Build(pixels.data(), l.w, l.h, l.pitch, pixels.size()))
        << l.w << "x" << l.h << "/" << l.pitch;
    // A refused build leaves a mask that hits nothing.
    EXPECT_FALSE(mask.Test(0, 0));
  }
}

}  // namespace

}  // namespace pick_mask_test
