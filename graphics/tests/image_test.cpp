// Images: the tile grid, drawing with clipping and scale, the cache record and bad input.
#include <gtest/gtest.h>

#include <cstring>

#include "backend/dds_format.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/dxt_convert.h"
#include "graphics/image.h"
#include "graphics/tests/image_fixture.h"
#include "platform/render_state.h"

namespace image_test {

namespace {

using gfx::cl_Image;
using imagetest::ImageTest;

struct SplitCase {
  const char* name;
  int32_t extent;
  std::vector<std::pair<int32_t, int32_t>> tiles;  // position, size
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, CutsTheAxis) {
  const SplitCase& c = GetParam();
  // SplitAxis fills at most sixteen entries, so both arrays must hold that many.
  int32_t pos[16], size[16];
  const int n = cl_Image::SplitAxis(c.extent, pos, size);
  // Stops on a wrong count, since the loop could otherwise index past the expected tiles.
  ASSERT_EQ(n, int(c.tiles.size()));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(pos[i], c.tiles[size_t(i)].first) << i;
    EXPECT_EQ(size[i], c.tiles[size_t(i)].second) << i;
  }
}

// The widest extent sixteen tiles hold: fifteen steps of 1023 reach 15345, and a last tile of 1024
// ends at 16369.
std::vector<std::pair<int32_t, int32_t>> Largest() {
  std::vector<std::pair<int32_t, int32_t>> t;
  for (int i = 0; i < 15; ++i) t.emplace_back(i * 1023, 1023);
  t.emplace_back(15 * 1023, 1024);
  return t;
}

// In these cases a tile before the last is one less than a power of two, and the last is a full
// power of two of at least 32, even when less is left. For 800, 511 + 255 + 31 = 797 leaves 3
// columns, which get a tile of 32; for 1300, 22 columns are left after 1278.
INSTANTIATE_TEST_SUITE_P(
    Image, Split,
    ::testing::Values(SplitCase{"Exactly1024", 1024, {{0, 1024}}},
                      SplitCase{"Width1025", 1025, {{0, 1023}, {1023, 32}}},
                      SplitCase{"Width1300", 1300, {{0, 1023}, {1023, 255}, {1278, 32}}},
                      SplitCase{"Width800", 800, {{0, 511}, {511, 255}, {766, 31}, {797, 32}}},
                      SplitCase{"Narrow20", 20, {{0, 32}}}, SplitCase{"Largest16369", 16369, Largest()}),
    [](const auto& info) { return std::string(info.param.name); });

// One past the largest extent would need a seventeenth tile, so the answer is -1 and not a count.
TEST(ImageSplit, BeyondSixteenTilesIsRefused) {
  int32_t pos[16], size[16];
  EXPECT_EQ(cl_Image::SplitAxis(16370, pos, size), -1);
}

// Red runs with the column, green with the row: every source pixel is told apart.
uint32_t Gradient(int x, int y) {
  // x = 3, y = 5 gives 0xFF031420. Red repeats after 256 columns and green after 64 rows, so
  // pixels are distinct only within that size.
  return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t((y * 4) & 0xFF) << 8 | 0x20;
}

base::PixelBuffer32 GradientPixels(int w, int h) {
  base::PixelBuffer32 p;
  p.Create(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t v = Gradient(x, y);
      std::memcpy(p.Pixel(x, y), &v, 4);
    }
  return p;
}

TEST_F(ImageTest, UncompressedPictureIsSeamlessAtScaleOneAndTwo) {
  // 200 wide: tiles of 127, 63 and 32 (the last cut to 10 columns).
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(200, 30), 0, 0, 200, 30, false, true));
  ASSERT_EQ(image.GetColumns(), 3);
  // Without blending and with point sampling a screen pixel is exactly one source pixel, so the
  // check below allows no tolerance.
  grSetBlendNone();
  grSetFilterPoint();
  Clear(0xFF0000FF);
  // Screen column x shows source column x + 30, so the seam at 127 falls on column 97. Row 15
  // shows source row 5, whose green is 20.
  image.Draw(-30, 10, 1.0f);
  for (int x = 0; x < 160; ++x) {
    const int sx = x + 30;
    const drawtest::Rgb want{sx < 200 ? sx & 0xFF : 0, sx < 200 ? 5 * 4 : 0, sx < 200 ? 0x20 : 255};
    ASSERT_TRUE(drawtest::Near(Pixel(x, 15), want, 0)) << "x " << x;
  }
  // Scale 2, linear: neighbours differ by at most one step, across every seam.
  grSetFilterLinear();
  Clear(0xFF0000FF);
  // Source column 50 sits at the left edge and a source column covers two on screen, so red rises
  // by half a step per column and the seam at 127 lands on column 154.
  image.Draw(-100, 0, 2.0f);
  for (int x = 1; x < 160; ++x) {
    const int a = Pixel(x - 1, 20).r, b = Pixel(x, 20).r;
    ASSERT_GE(b, a) << "x " << x;
    ASSERT_LE(b - a, 1) << "x " << x;
  }
  EXPECT_EQ(Pixel(79, 20).r, 89);  // source column (79 + 100.5) / 2 - 0.5
}

TEST_F(ImageTest, NarrowPictureDrawsOnlyItsOwnWidth) {
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(20, 8), 0, 0, 20, 8, false, true));
  EXPECT_EQ(image.GetColumnWidth(0), 32);
  EXPECT_EQ(image.GetTileTexture(0)->Width(), 32u);
  grSetBlendNone();
  Clear(0xFF0000FF);
  // The 20 columns sit in a texture 32 wide. Column 19 shows the last source pixel and column 20
  // still the clear colour, so the padding must not reach the screen.
  image.Draw(0, 0, 1.0f);
  EXPECT_TRUE(drawtest::Near(Pixel(19, 3), drawtest::Rgb{19, 12, 0x20}, 0));
  EXPECT_TRUE(drawtest::Near(Pixel(20, 3), drawtest::Rgb{0, 0, 255}, 0));
}

TEST_F(ImageTest, TilesOffScreenIssueNoDraw) {
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(200, 30), 0, 0, 200, 30, false, true));
  grSetBlendNone();
  const uint32_t before = Primitives();
  image.Draw(-500, 0, 1.0f);
  image.Draw(0, 300, 1.0f);
  EXPECT_EQ(Primitives(), before);
  // The second tile would start at 100 + 127 = 227. A drawn tile counts as two primitives.
  image.Draw(100, 0, 1.0f);  // only the first tile reaches the screen
  EXPECT_EQ(Primitives(), before + 2);
  // The first tile ends at column -24; the others start at -23 and 40 and add four primitives.
  image.Draw(-150, 0, 1.0f);  // only the last two
  EXPECT_EQ(Primitives(), before + 6);
}

TEST_F(ImageTest, OffsetsMoveWithTheScale) {
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(8, 8), 0, 0, 8, 8, false, true));
  // The offset is scaled along with the picture: 10 and 5 at scale 2 move it by 20 and 10.
  image.SetOffset(10, 5);
  grSetBlendNone();
  Clear(0xFF0000FF);
  image.Draw(0, 0, 2.0f);  // the picture covers 20..35 across, 10..25 down
  EXPECT_TRUE(drawtest::Near(Pixel(19, 12), drawtest::Rgb{0, 0, 255}, 0));
  EXPECT_TRUE(drawtest::Near(Pixel(20, 10), drawtest::Rgb{0, 0, 0x20}, 0));
  // The last source pixel, (7, 7): red 7, green 7 * 4 = 28.
  EXPECT_TRUE(drawtest::Near(Pixel(35, 25), drawtest::Rgb{7, 28, 0x20}, 0));
  EXPECT_TRUE(drawtest::Near(Pixel(36, 25), drawtest::Rgb{0, 0, 255}, 0));
}

TEST_F(ImageTest, DrawingAnImageNeverBuiltTraces) {
  testutil::TraceCapture trace;
  cl_Image image;
  // Draw has to return without a picture, leaving a message in the trace as its only report.
  image.Draw(0, 0, 1.0f);
  EXPECT_TRUE(trace.Contains("Image  is not Initialized"));
}

// Gives 0 for a tile whose format flags carry no four-character code, whatever the code field
// holds. The 4 skips the magic word ahead of the DDS header, and memcpy reads the fields at any
// alignment.
uint32_t FourCc(const base::Blob& tile) {
  uint32_t flags = 0, cc = 0;
  std::memcpy(&flags, tile.data + 4 + dds::kOffPf + dds::kPfFlags, 4);
  std::memcpy(&cc, tile.data + 4 + dds::kOffPf + dds::kPfFourCc, 4);
  return (flags & dds::kFourCc) ? cc : 0;
}

TEST_F(ImageTest, CacheRecordRoundTripsWithoutConverting) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed);
    cl_Image image;
    // 1030 columns split into a tile of 1023 and one of 32 that holds the remaining 7.
    ASSERT_TRUE(image.Build(GradientPixels(1030, 40), 0, 0, 1030, 40, compressed, true));
    image.SetOffset(3, 4);
    EXPECT_EQ(FourCc(image.GetTileBytes(0)), compressed ? dds::kDxt5 : 0u);
    const std::vector<uint8_t> first =
        imagetest::Record("a.bin", [&](base::File& f) { return image.WriteCache(f); });
    // 285 fixed bytes come before the tiles, and each tile adds a 4-byte length and its data.
    size_t expected = 285;
    for (size_t i = 0; i < image.GetTileCount(); ++i) expected += 4 + image.GetTileBytes(i).size;
    ASSERT_EQ(first.size(), expected);
    // Taken after the build, so a conversion made by ReadCache would show as a difference.
    const unsigned conversions = gfx::GetConversionCount();
    cl_Image back;
    ASSERT_TRUE(imagetest::ReadRecord("a.bin", [&](base::File& f) { return back.ReadCache(f); }));
    EXPECT_EQ(gfx::GetConversionCount(), conversions);
    EXPECT_EQ(back.GetColumns(), 2);
    EXPECT_EQ(back.GetColumnWidth(1), 32);
    EXPECT_TRUE(back.IsInitialised());
    for (size_t i = 0; i < back.GetTileCount(); ++i) EXPECT_NE(back.GetTileTexture(i), nullptr);
    // Writing the reloaded image must give the same bytes, which catches a stored field that
    // reading drops or changes.
    EXPECT_EQ(imagetest::Record("b.bin", [&](base::File& f) { return back.WriteCache(f); }), first);
    if (!compressed) continue;
    // Compressed tiles decode close to the picture.
    grSetBlendNone();
    grSetFilterPoint();
    Clear(0);
    // With a zero offset, source pixel (x, 17) lies at screen (x, 17).
    back.SetOffset(0, 0);
    back.Draw(0, 0, 1.0f);
    for (int x = 0; x < 160; x += 7) {
      // Green is 17 * 4 = 68. DXT5 is lossy, so the comparison accepts a difference of up to 12.
      const drawtest::Rgb want{x & 0xFF, (17 * 4) & 0xFF, 0x20};
      EXPECT_TRUE(drawtest::Near(Pixel(x, 17), want, 12)) << "x " << x;
    }
  }
}

TEST_F(ImageTest, FastConversionSettingGivesUncompressedTiles) {
  // The hook installed by SetUp reads this flag, which overrides the request for compression
  // passed to Build. The next SetUp clears it.
  imagetest::g_fastConversion = true;
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(40, 40), 0, 0, 40, 40, true, true));
  EXPECT_EQ(FourCc(image.GetTileBytes(0)), 0u);
}

TEST_F(ImageTest, BuildRefusesWhatTheGridCannotHold) {
  testutil::TraceCapture trace;
  cl_Image image;
  base::PixelBuffer32 small = GradientPixels(4, 4), empty;
  // In turn: too wide for sixteen tiles, a negative height, a start left of the picture, and a
  // source without pixels. The image must still be without tiles after all four.
  EXPECT_FALSE(image.Build(small, 0, 0, 16370, 4, false, true));
  EXPECT_FALSE(image.Build(small, 0, 0, 4, -2, false, true));
  EXPECT_FALSE(image.Build(small, -1, 0, 4, 4, false, true));
  EXPECT_FALSE(image.Build(empty, 0, 0, 4, 4, false, true));
  EXPECT_FALSE(image.IsInitialised());
  EXPECT_EQ(image.GetTileCount(), 0u);
  EXPECT_TRUE(trace.Contains("exceed the largest picture"));
}

TEST_F(ImageTest, LoadFromFilesAndDescriptions) {
  imagetest::WriteTga("pic.tga", 40, 10, Gradient);
  // The header promises 40 x 10 pixels of four bytes, 1600 in all, and two bytes follow.
  imagetest::WriteBytes("broken.tga", {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 10, 0, 32, 0x28, 1, 2});
  cl_Image image;
  EXPECT_TRUE(image.Load("pic.tga"));
  EXPECT_EQ(image.GetWidth(), 40);
  EXPECT_EQ(FourCc(image.GetTileBytes(0)), 0u);
  // A failed load also drops the picture loaded before, so the image is uninitialised afterwards.
  EXPECT_FALSE(image.Load("missing.tga"));
  EXPECT_FALSE(image.IsInitialised());
  EXPECT_FALSE(image.Load("broken.tga"));
  EXPECT_FALSE(image.IsInitialised());

  // Compression is asked for by the attribute and is off without it, as the last load shows. That
  // load also proves that an image can be used again after a failure.
  imagetest::Entry compressed("<Image label=\"p\" file=\"pic.tga\" compressed=\"1\"/>");
  EXPECT_TRUE(image.Load(compressed.Node(), 0));
  EXPECT_EQ(FourCc(image.GetTileBytes(0)), dds::kDxt5);
  imagetest::Entry broken("<Image label=\"p\" file=\"broken.tga\" compressed=\"1\"/>");
  EXPECT_FALSE(image.Load(broken.Node(), 0));
  imagetest::Entry plain("<Image label=\"p\" file=\"pic.tga\"/>");
  EXPECT_TRUE(image.Load(plain.Node(), 0));
  EXPECT_EQ(FourCc(image.GetTileBytes(0)), 0u);
}

TEST_F(ImageTest, PictureLoaderKeepsTheFileSize) {
  imagetest::WriteTga("odd.tga", 37, 5, Gradient);
  base::PixelBuffer32 p;
  ASSERT_TRUE(gfx::LoadPictureFile("odd.tga", 0, p));
  EXPECT_EQ(p.width, 37);
  EXPECT_EQ(p.height, 5);
  uint32_t v = 0;
  // The last pixel checks row and channel order together: flipped rows would give green 0 instead
  // of 16, and swapped red and blue would exchange 36 and 32.
  std::memcpy(&v, p.Pixel(36, 4), 4);
  EXPECT_EQ(v, Gradient(36, 4));
  EXPECT_FALSE(gfx::LoadPictureFile("nothing.tga", 0, p));
}

TEST_F(ImageTest, DamagedCacheRecordsAreRefused) {
  cl_Image image;
  ASSERT_TRUE(image.Build(GradientPixels(40, 40), 0, 0, 40, 40, false, true));
  const std::vector<uint8_t> good =
      imagetest::Record("a.bin", [&](base::File& f) { return image.WriteCache(f); });
  struct Spoil {
    const char* name;
    size_t at;
    uint32_t value;
  };
  // Offsets of 32-bit fields in a good record: columns at 273, rows at 277, tile count at 281 and
  // the first tile's length at 285, right after the fixed part. Each entry spoils one field of a
  // new copy.
  const Spoil spoils[] = {{"columns above 16", 273, 17},
                          {"negative rows", 277, 0xFFFFFFFF},
                          {"tile count not columns x rows", 281, 2},
                          {"tile bigger than the file", 285, 0x7FFFFFFF},
                          {"tile wider than 1024", 145, 4096}};
  for (const Spoil& s : spoils) {
    SCOPED_TRACE(s.name);
    std::vector<uint8_t> bad = good;
    std::memcpy(bad.data() + s.at, &s.value, 4);
    imagetest::WriteBytes("bad.bin", bad);
    cl_Image back;
    EXPECT_FALSE(imagetest::ReadRecord("bad.bin", [&](base::File& f) { return back.ReadCache(f); }));
    EXPECT_EQ(back.GetTileCount(), 0u);
  }
  // An empty file, two cuts inside the 285 fixed bytes, the second one byte short of their end,
  // and a record that lacks its last byte.
  for (size_t cut : {size_t(0), size_t(100), size_t(284), good.size() - 1}) {
    imagetest::WriteBytes("cut.bin", std::vector<uint8_t>(good.begin(), good.begin() + long(cut)));
    cl_Image back;
    EXPECT_FALSE(imagetest::ReadRecord("cut.bin", [&](base::File& f) { return back.ReadCache(f); })) << cut;
  }
}

}  // namespace

}  // namespace image_test
