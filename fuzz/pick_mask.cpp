// Fuzzes pick masks: width, height and pitch (16-bit each, signed) come first, the
// pixels follow; the mask is built over exactly the bytes given and tested at the
// corners, outside them and at points from the input.
#include <cstdint>
#include <cstring>

#include "gui/gui_texture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  int16_t fields[5];
  std::memcpy(fields, data, sizeof fields);
  const uint8_t* pixels = data + sizeof fields;
  const size_t bytes = size - sizeof fields;
  ahead::PickMask mask;
  mask.Build(pixels, fields[0], fields[1], fields[2], bytes);
  const int32_t w = mask.GetWidth(), h = mask.GetHeight();
  const int32_t points[][2] = {{0, 0}, {w - 1, h - 1}, {w, 0}, {0, h}, {-1, -1}, {fields[3], fields[4]}};
  for (const auto& p : points) mask.Test(p[0], p[1]);
  // Every pixel agrees with its alpha byte.
  if (!mask.Bytes().empty() && w > 0 && w <= 64 && h <= 64)
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (mask.Test(x, y) != (pixels[size_t(y) * size_t(fields[2]) + size_t(x) * 4 + 3] > 32))
          __builtin_trap();
  return 0;
}
