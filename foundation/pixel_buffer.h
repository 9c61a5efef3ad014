#pragma once
// Raw pixels on the processor: 32-bit buffers (4 bytes a pixel, byte 3 alpha) read
// from image files, and 24-bit buffers (3 bytes a pixel) for screenshots and
// previews written as BMP. Rows run from the top, pixels left to right; bytes keep
// the source's order (blue, green, red from the graphics device, as BMP stores them).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace base {

class PixelBuffer32 {
 public:
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data = nullptr;  // null when empty or when the size was refused

  PixelBuffer32() = default;
  ~PixelBuffer32();
  PixelBuffer32(const PixelBuffer32& other);
  PixelBuffer32& operator=(const PixelBuffer32& other);
  PixelBuffer32(PixelBuffer32&& other) noexcept;
  PixelBuffer32& operator=(PixelBuffer32&& other) noexcept;

  // Zeroed pixels. A negative size, or one whose byte count overflows, or a
  // failed allocation leaves an empty buffer (0 x 0, data null); false then.
  bool Create(int32_t w, int32_t h);
  void Free();
  // Copies the rectangle [x0, x1) x [y0, y1) of the source, clipped to it.
  void CreateFromRect(const PixelBuffer32& source, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
  // Per byte, bilinear between the four neighbours; pixels outside count as 0.
  void SampleBilinear(float x, float y, uint8_t out[4]) const;
  // Mean of byte 3 over all pixels (0 for an empty buffer).
  uint32_t AverageAlpha() const;
  uint8_t* Pixel(int32_t x, int32_t y) { return data + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* Pixel(int32_t x, int32_t y) const { return data + (static_cast<size_t>(y) * width + x) * 4; }
  // Both coordinates wrapped into the buffer, negative ones from the far side; null
  // for an empty buffer.
  const uint8_t* GetPixelWrapped(int32_t x, int32_t y) const {
    if (!data || width <= 0 || height <= 0) return nullptr;
    int32_t wx = x % width, wy = y % height;
    if (wx < 0) wx += width;
    if (wy < 0) wy += height;
    return Pixel(wx, wy);
  }
};

class PixelBuffer24 {
 public:
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* data = nullptr;

  PixelBuffer24() = default;
  ~PixelBuffer24();
  PixelBuffer24(const PixelBuffer24& other);
  PixelBuffer24& operator=(const PixelBuffer24& other);
  PixelBuffer24(PixelBuffer24&& other) noexcept;
  PixelBuffer24& operator=(PixelBuffer24&& other) noexcept;

  bool Create(int32_t w, int32_t h);
  void Free();
  // Takes bytes 0, 1 and 2 of every source pixel.
  void AssignFromRGBA(const PixelBuffer32& source);
  // A 24-bit bottom-up BMP, written to a temporary file and renamed into place.
  bool SaveBmp(const char* path) const;
  // The same file's bytes; false (nothing made) for a size BMP cannot hold.
  bool EncodeBmp(std::vector<uint8_t>& bmp) const;
  void SampleBilinearRGB(float x, float y, uint8_t out[3]) const;
  float SampleBilinearGrey(float x, float y) const;
  // (width / 2) x (height / 2), each pixel the mean of a 2 x 2 block.
  void HalveSize();
  uint8_t* Pixel(int32_t x, int32_t y) { return data + (static_cast<size_t>(y) * width + x) * 3; }
  const uint8_t* Pixel(int32_t x, int32_t y) const { return data + (static_cast<size_t>(y) * width + x) * 3; }
};

}  // namespace base
