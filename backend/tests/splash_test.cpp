#include "backend/splash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace splash_test {

namespace {

// A 24-bit bottom-up BMP of w by h pixels, all one colour.
void WriteBmp(const std::string& path, int w, int h) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + row * h;
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  b[26] = 1;
  b[28] = 24;
  put32(34, row * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b[54 + y * row + x * 3 + 2] = 200;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

TEST(Splash, ImagePathGetsBmpOnlyWithoutAnyDot) {
  const struct {
    const char* given;
    const char* used;
  } cases[] = {
      {"loca/splash", "loca/splash.bmp"},
      {"loca/splash.bmp", "loca/splash.bmp"},
      {"./loca/splash", "./loca/splash"},  // a dot anywhere keeps the path as it is
      {nullptr, ".bmp"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(splash::SplashImagePath(c.given), c.used) << (c.given ? c.given : "null");
}

TEST(Splash, ShowsThePictureOrAnEmptyWindowAndClosesOnce) {
  const std::string dir = std::filesystem::temp_directory_path() / "quarvel_splash_test";
  std::filesystem::create_directories(dir);
  WriteBmp(dir + "/splash.bmp", 64, 32);
  for (const char* image : {"splash", "missing.bmp"}) {
    SCOPED_TRACE(image);
    splash::SplashScreen s;
    EXPECT_FALSE(s.IsClosed());
    ASSERT_TRUE(s.Show("Quarvel", (dir + "/" + image).c_str()));
    EXPECT_TRUE(s.HasWindow());
    EXPECT_EQ(s.GetTitle(), "Quarvel");
    s.Close();
    EXPECT_TRUE(s.IsClosed());
    EXPECT_FALSE(s.HasWindow());
    s.Close();  // a second close does nothing; the destructor neither
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace splash_test
