/*
 * Checks pixel buffers (BMP writing, blended sampling, clipping, halving, copying and wrapped
 * access) and the choice of an image loader by file extension. The BMP test reads the written file
 * back with stb_image, so the writer is not judged by the project's own code. Fill24 paints a
 * pattern that depends on position and channel, so swapped rows, columns or channels show up.
 */
#include "foundation/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "foundation/image_file.h"
#include "foundation/tests/scratch_dir.h"

// An independent decoder, to check the BMP writer against.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#include <stb/stb_image.h>

namespace pixel_buffer_test {

using namespace base;

namespace {

void Fill24(PixelBuffer24& b, int32_t w, int32_t h) {
  ASSERT_TRUE(b.Create(w, h));
  // Sums above 255 wrap: channel 2 at (4, 2) is 160 + 14 + 180 = 354, stored as 98.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) b.Pixel(x, y)[c] = static_cast<uint8_t>(x * 40 + y * 7 + c * 90);
}

TEST(PixelBuffer, BmpIsReadBackByAnIndependentDecoder) {
  testutil::ScratchDir dir;
  struct Case {
    int32_t w, h;
    size_t fileSize;
  };
  // A file is a 54-byte header plus rows padded to multiples of four. Width 2 gives 6 bytes padded
  // to 8, so 54 + 2 * 8 = 70; width 4 gives 12 without padding, so 66.
  for (const Case& c : {Case{2, 2, 70}, Case{4, 1, 66}, Case{5, 3, 54 + 3 * 16}, Case{1, 1, 58}}) {
    PixelBuffer24 b;
    Fill24(b, c.w, c.h);
    const std::string path = dir / "shot.bmp";
    ASSERT_TRUE(b.SaveBmp(path.c_str()));
    std::vector<uint8_t> bytes = testutil::ReadBytes(path);
    ASSERT_EQ(bytes.size(), c.fileSize) << c.w << "x" << c.h;
    EXPECT_EQ(bytes[0], 'B');
    // Byte 28 holds the bits per pixel, and byte 38 is the low byte of the horizontal resolution
    // in pixels per metre.
    EXPECT_EQ(bytes[28], 24);
    EXPECT_EQ(bytes[38], 2953 & 0xFF);
    // The bottom row comes first, padded with 255.
    size_t row = (size_t(c.w) * 3 + 3) & ~size_t(3);
    EXPECT_EQ(0, std::memcmp(bytes.data() + 54, b.Pixel(0, c.h - 1), size_t(c.w) * 3));
    for (size_t i = size_t(c.w) * 3; i < row; ++i) EXPECT_EQ(bytes[54 + i], 255);

    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 3);
    ASSERT_NE(rgb, nullptr) << stbi_failure_reason();
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) {
        const uint8_t* p = b.Pixel(x, y);  // blue, green, red
        const uint8_t* q = rgb + (size_t(y) * w + x) * 3;
        ASSERT_EQ(q[0], p[2]) << x << "," << y;
        ASSERT_EQ(q[1], p[1]);
        ASSERT_EQ(q[2], p[0]);
      }
    stbi_image_free(rgb);
  }
  PixelBuffer24 b;
  Fill24(b, 2, 2);
  EXPECT_FALSE(b.SaveBmp((dir / "missing/folder/x.bmp").c_str()));
}

TEST(PixelBuffer, Sampling) {
  PixelBuffer24 b;
  ASSERT_TRUE(b.Create(2, 1));
  std::memset(b.Pixel(1, 0), 255, 3);  // black, white
  struct Case {
    float x, y;
    uint8_t rgb;
    float grey;
  };
  // Neighbours outside the buffer count as black. At x = 1.5 half of the white pixel mixes with
  // that, giving 127.5, which the byte result cuts to 127 and the grey result keeps. 1e30 does not
  // fit an int32_t and must still give black.
  for (const Case& c : {Case{0.5f, 0, 127, 127.5f}, Case{0, 0, 0, 0}, Case{1, 0, 255, 255},
                        Case{1.5f, 0, 127, 127.5f},  // the last column mixes with black
                        Case{1, 0.5f, 127, 127.5f}, Case{-5, -5, 0, 0}, Case{1e30f, 0, 0, 0}}) {
    uint8_t out[3];
    b.SampleBilinearRGB(c.x, c.y, out);
    EXPECT_EQ(out[0], c.rgb) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(b.SampleBilinearGrey(c.x, c.y), c.grey) << c.x << "," << c.y;
  }
  PixelBuffer32 p;
  ASSERT_TRUE(p.Create(2, 2));
  // Just one corner has alpha, and the centre weighs it by a quarter: 200 / 4 = 50. This relies on
  // Create clearing the pixels.
  p.Pixel(1, 1)[3] = 200;
  uint8_t out[4];
  p.SampleBilinear(0.5f, 0.5f, out);
  EXPECT_EQ(out[3], 50);
}

TEST(PixelBuffer, SizesRectanglesHalvingAndAlpha) {
  PixelBuffer32 p;
  EXPECT_EQ(p.AverageAlpha(), 0u) << "no pixels";
  EXPECT_FALSE(p.Create(-1, 4));
  EXPECT_EQ(p.data, nullptr);
  EXPECT_FALSE(p.Create(std::numeric_limits<int32_t>::max(), 3));
  EXPECT_EQ(p.data, nullptr);
  EXPECT_EQ(p.width, 0);
  ASSERT_TRUE(p.Create(4, 3));
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      p.Pixel(x, y)[0] = static_cast<uint8_t>(10 * y + x);
      p.Pixel(x, y)[3] = static_cast<uint8_t>(x == 0 ? 255 : 0);
    }
  // Three of the 12 pixels are opaque, and 765 / 12 is cut to 63.
  EXPECT_EQ(p.AverageAlpha(), 255u * 3 / 12);

  struct Rect {
    int32_t x0, y0, x1, y1, w, h, first;
  };
  // x1 and y1 are exclusive, and the rectangle is clipped to the 4x3 source: (-2, -2) to (2, 1)
  // keeps columns 0 and 1 of row 0. The first pixel is 10 * y + x, so 23 means (3, 2), and -1
  // marks an empty result. The reversed x range gives width 0 but keeps its height of 1.
  for (const Rect& r : {Rect{1, 1, 3, 3, 2, 2, 11}, Rect{-2, -2, 2, 1, 2, 1, 0}, Rect{3, 2, 10, 10, 1, 1, 23},
                        Rect{5, 5, 9, 9, 0, 0, -1}, Rect{3, 1, 1, 2, 0, 1, -1}}) {
    PixelBuffer32 part;
    part.CreateFromRect(p, r.x0, r.y0, r.x1, r.y1);
    EXPECT_EQ(part.width, r.w) << r.x0 << "," << r.y0;
    EXPECT_EQ(part.height, r.h);
    if (r.first >= 0) {
      ASSERT_NE(part.data, nullptr);
      EXPECT_EQ(part.Pixel(0, 0)[0], r.first);
    }
  }

  PixelBuffer24 rgb;
  rgb.AssignFromRGBA(p);
  EXPECT_EQ(rgb.width, 4);
  EXPECT_EQ(rgb.Pixel(3, 2)[0], 23);
  PixelBuffer24 copy;
  copy = rgb;
  EXPECT_EQ(copy.Pixel(3, 2)[0], 23);
  EXPECT_NE(copy.data, rgb.data);

  PixelBuffer24 odd;
  Fill24(odd, 5, 3);
  odd.HalveSize();
  EXPECT_EQ(odd.width, 2);
  EXPECT_EQ(odd.height, 1);
  // (0,0),(1,0),(0,1),(1,1) of channel 0: 0, 40, 7, 47 -> 94 >> 2 = 23
  EXPECT_EQ(odd.Pixel(0, 0)[0], 23);
}

bool FakeLoader(const char* path, uint32_t option, PixelBuffer32& buffer) {
  // The option comes back as the width, so a test can see that this loader ran and with which
  // option.
  buffer.Create(static_cast<int32_t>(option), 1);
  return true;
}

TEST(ImageFile, LoaderByExtension) {
  RegisterImageLoader("tga", FakeLoader);
  PixelBuffer32 b;
  EXPECT_TRUE(LoadImageFile("Art/Picture.TGA", 3, b));
  EXPECT_EQ(b.width, 3);
  // The dot in the folder name must not be taken for the start of the extension.
  EXPECT_TRUE(LoadImageFile("a.v2/picture.tga", 5, b));
  EXPECT_EQ(b.width, 5);
  EXPECT_FALSE(LoadImageFile("picture.png", 9, b));
  EXPECT_FALSE(LoadImageFile(nullptr, 9, b));
  EXPECT_EQ(b.width, 5) << "untouched";
  // Registering null takes the loader out, and the upper-case name reaches the entry made as
  // "tga".
  RegisterImageLoader("TGA", nullptr);
  EXPECT_FALSE(LoadImageFile("picture.tga", 1, b));
}

}  // namespace

TEST(PixelBuffer, WrappedPixels) {
  base::PixelBuffer32 b;
  EXPECT_EQ(b.GetPixelWrapped(0, 0), nullptr);
  ASSERT_TRUE(b.Create(3, 2));
  // Negative positions wrap from the far edge, where the % operator would give -1: x = -4 in width
  // 3 is 2, and y = -3 in height 2 is 1.
  const struct {
    int x, y, wx, wy;
  } cases[] = {{0, 0, 0, 0}, {4, 0, 1, 0}, {-1, 0, 2, 0}, {-4, -3, 2, 1}, {7, 5, 1, 1}};
  for (const auto& c : cases) EXPECT_EQ(b.GetPixelWrapped(c.x, c.y), b.Pixel(c.wx, c.wy)) << c.x << "," << c.y;
}

}  // namespace pixel_buffer_test
