// Picture files for the tools that paint the demo's art and the tests' fixtures: ARGB
// pixels written as 32-bit TGA, rows from the top (descriptor 0x28), plain or run-length.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace picture_writer {

// ARGB pixels, rows from the top.
struct Picture {
  // px holds w * h pixels row after row; changing w or h alone would break the indexing.
  int w, h;
  std::vector<uint32_t> px;
  Picture(int width, int height, uint32_t fill = 0) : w(width), h(height), px(size_t(width) * height, fill) {}
  // Unchecked: x equal to w lands on the next row's first pixel.
  uint32_t& at(int x, int y) { return px[size_t(y) * w + x]; }
};

inline uint32_t Rgb(int r, int g, int b, int a = 255) {
  // Clamping keeps a channel from spilling into its neighbours: 300 becomes 255, -5 becomes 0.
  auto c = [](int v) { return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Writes the bytes, making the file's folder first.
inline bool WriteFile(const std::string& path, const void* data, size_t size) {
  // With an error code the call doesn't throw; if the folder can't be made, the fopen below fails.
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  // Closes even after a short write, and counts a failed close as failure because buffered bytes
  // may only go out then.
  return std::fclose(f) == 0 && ok;
}

inline bool WriteTga(const std::string& path, const Picture& p, bool rle = false) {
  // The 18-byte header: type 10 is run-length, 2 plain. Width and height take two bytes each, low
  // byte first, so neither may exceed 65535.
  std::vector<uint8_t> out = {0,
                              0,
                              uint8_t(rle ? 10 : 2),
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              uint8_t(p.w),
                              uint8_t(p.w >> 8),
                              uint8_t(p.h),
                              uint8_t(p.h >> 8),
                              32,
                              0x28};
  auto pixel = [&out](uint32_t v) {
    // Low byte first turns ARGB into the file's blue, green, red, alpha: 0xFF3A7A5A goes out as 5A
    // 7A 3A FF.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
  };
  for (int y = 0; y < p.h; ++y) {
    const uint32_t* row = &p.px[size_t(y) * p.w];
    // Starting afresh on each row means no packet crosses a row's end.
    int x = 0;
    while (x < p.w) {
      if (!rle) {
        pixel(row[x++]);
        continue;
      }
      int run = 1;
      while (x + run < p.w && run < 128 && row[x + run] == row[x]) ++run;
      if (run > 1) {
        // The high bit marks a run and the low seven bits hold its length less one, hence the
        // limit of 128: five equal pixels give 0x84 and one pixel.
        out.push_back(uint8_t(0x80 | (run - 1)));
        pixel(row[x]);
        x += run;
        continue;
      }
      // Literal pixels stop before a pair of equal ones, leaving it to a run packet. A B C C C
      // gives 0x01 A B, then 0x82 C.
      int raw = 1;
      while (x + raw < p.w && raw < 128 && !(x + raw + 1 < p.w && row[x + raw] == row[x + raw + 1])) ++raw;
      out.push_back(uint8_t(raw - 1));
      for (int i = 0; i < raw; ++i) pixel(row[x + i]);
      x += raw;
    }
  }
  return WriteFile(path, out.data(), out.size());
}

// `argb(x, y)` gives each pixel.
inline bool WriteTga(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& argb,
                     bool rle = false) {
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.at(x, y) = argb(x, y);
  return WriteTga(path, p, rle);
}

}  // namespace picture_writer
