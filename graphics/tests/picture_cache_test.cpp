// The decoded-picture cache: a picture read again is copied from memory, a changed file
// is decoded afresh, and the entries stay within their budget.
#include "graphics/picture_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/tests/image_fixture.h"

namespace picture_cache_test {

namespace {

namespace fs = std::filesystem;
using gfx::GetPictureCache;
using gfx::PictureCache;

uint32_t At(const base::PixelBuffer32& b, int x, int y) {
  uint32_t p = 0;
  std::memcpy(&p, b.Pixel(x, y), 4);
  return p;
}

class PictureCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("quarvel_pictures_" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
    old = fs::current_path();
    fs::current_path(dir);
    GetPictureCache().Clear();
  }
  void TearDown() override {
    GetPictureCache().Clear();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, old;
};

TEST_F(PictureCacheTest, ARereadIsServedFromMemoryUntilTheFileChangesEvenWithinOneTimeTick) {
  imagetest::WriteTga("a.tga", 2, 1, [](int x, int) { return x ? 0xFF405060u : 0x80102030u; });
  base::PixelBuffer32 first, again;
  ASSERT_TRUE(gfx::LoadPictureFile("a.tga", 0, first));
  ASSERT_EQ(GetPictureCache().Count(), 1u);
  // The same file by its full path is the same entry.
  ASSERT_TRUE(gfx::LoadPictureFile((dir / "." / "a.tga").string().c_str(), 0, again));
  EXPECT_EQ(GetPictureCache().Count(), 1u);
  ASSERT_EQ(again.width, 2);
  ASSERT_EQ(again.height, 1);
  EXPECT_EQ(At(again, 0, 0), 0x80102030u);
  EXPECT_EQ(At(again, 1, 0), 0xFF405060u);
  // The copy handed out is the caller's own.
  std::memset(again.data, 0, 8);
  base::PixelBuffer32 third;
  ASSERT_TRUE(gfx::LoadPictureFile("a.tga", 0, third));
  EXPECT_EQ(At(third, 0, 0), 0x80102030u);

  // Rewritten with the same size and given back its old time: the new pixels show.
  const auto time = fs::last_write_time("a.tga");
  imagetest::WriteTga("a.tga", 2, 1, [](int x, int) { return x ? 0xFF000001u : 0xFF000002u; });
  fs::last_write_time("a.tga", time);
  base::PixelBuffer32 changed;
  ASSERT_TRUE(gfx::LoadPictureFile("a.tga", 0, changed));
  EXPECT_EQ(At(changed, 0, 0), 0xFF000002u);
  EXPECT_EQ(At(changed, 1, 0), 0xFF000001u);
  // Another size.
  imagetest::WriteTga("a.tga", 1, 2, [](int, int y) { return y ? 0xFF0000FFu : 0xFF00FF00u; });
  ASSERT_TRUE(gfx::LoadPictureFile("a.tga", 0, changed));
  ASSERT_EQ(changed.width, 1);
  ASSERT_EQ(changed.height, 2);
  EXPECT_EQ(At(changed, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(GetPictureCache().Count(), 1u);
}

TEST_F(PictureCacheTest, ADamagedFileIsNotKeptAndMissesTheGoodEntryOfItsPath) {
  imagetest::WriteTga("b.tga", 1, 1, [](int, int) { return 0xFF112233u; });
  base::PixelBuffer32 p;
  ASSERT_TRUE(gfx::LoadPictureFile("b.tga", 0, p));
  imagetest::WriteBytes("b.tga", {0, 0, 2, 0, 0, 0, 0});  // a header cut short
  base::PixelBuffer32 damaged;
  EXPECT_FALSE(gfx::LoadPictureFile("b.tga", 0, damaged));
  EXPECT_EQ(damaged.data, nullptr);
  EXPECT_EQ(GetPictureCache().Count(), 1u) << "the good entry stays until a good read replaces it";
  imagetest::WriteTga("b.tga", 1, 1, [](int, int) { return 0xFF445566u; });
  ASSERT_TRUE(gfx::LoadPictureFile("b.tga", 0, p));
  EXPECT_EQ(At(p, 0, 0), 0xFF445566u);
}

TEST(PictureCache, KeepsTheRecentlyUsedWithinItsBudget) {
  // Each entry: 8 x 8 pixels (256 bytes) and 10 file bytes, 266 in all; 4 fit in 1200.
  PictureCache cache(1200);
  const std::vector<uint8_t> file(10, 7);
  base::PixelBuffer32 pixels;
  ASSERT_TRUE(pixels.Create(8, 8));
  for (int i = 0; i < 4; ++i) {
    pixels.data[0] = uint8_t(i);
    cache.Store("p" + std::to_string(i), file.data(), file.size(), pixels);
  }
  EXPECT_EQ(cache.Count(), 4u);
  EXPECT_EQ(cache.Bytes(), 4u * 266u);
  base::PixelBuffer32 out;
  ASSERT_TRUE(cache.Find("p0", file.data(), file.size(), out));  // p1 is now the oldest
  EXPECT_EQ(out.data[0], 0);
  cache.Store("p4", file.data(), file.size(), pixels);
  EXPECT_EQ(cache.Count(), 4u);
  EXPECT_FALSE(cache.Find("p1", file.data(), file.size(), out));
  EXPECT_TRUE(cache.Find("p0", file.data(), file.size(), out));
  EXPECT_TRUE(cache.Find("p2", file.data(), file.size(), out));
  // Other bytes at a known path are no hit.
  const std::vector<uint8_t> other(10, 8);
  EXPECT_FALSE(cache.Find("p2", other.data(), other.size(), out));
  EXPECT_FALSE(cache.Find("p2", file.data(), 9, out));

  // 9 x 9 pixels and 10 bytes (334) pass a quarter of the budget: not kept, and the
  // path's older entry is dropped.
  base::PixelBuffer32 large;
  ASSERT_TRUE(large.Create(9, 9));
  cache.Store("p2", file.data(), file.size(), large);
  EXPECT_FALSE(cache.Find("p2", file.data(), file.size(), out));
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Bytes(), 3u * 266u);
}

}  // namespace

}  // namespace picture_cache_test
