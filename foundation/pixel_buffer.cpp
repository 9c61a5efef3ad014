/*
 * Creates, copies, moves and samples raw pixel buffers of 4 or 3 bytes a pixel, and encodes the
 * 3-byte kind as BMP. Both classes run on the templates at the top, which take the pixel size as
 * an argument, so they share one ownership rule: a buffer owns its calloc block, and Free releases
 * it and resets the size. CreatePixels frees the old pixels before it allocates, so code that
 * reads from the buffer it rebuilds needs a second buffer. Create can succeed and still leave data
 * null, when a side is 0, so the code after it tests data as well.
 */
#include "foundation/pixel_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "backend/sys/files.h"

namespace base {

namespace {

// Allocates w x h pixels of `bpp` bytes, zeroed; null for a size that is negative
// or does not fit in memory arithmetic.
uint8_t* AllocPixels(int32_t w, int32_t h, int bpp) {
  if (w <= 0 || h <= 0) return nullptr;
  // The product cannot wrap: even two sides of 2^31 - 1 at 4 bytes a pixel stay below 2^64. The
  // limit on the next line then refuses anything above 2^31 - 1 bytes.
  uint64_t bytes = uint64_t(w) * uint64_t(h) * uint64_t(bpp);
  if (bytes > uint64_t(std::numeric_limits<int32_t>::max())) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
}

template <class Buffer>
bool CreatePixels(Buffer& b, int32_t w, int32_t h, int bpp) {
  b.Free();
  // An empty size counts as success and keeps the other side, so 0 x 5 gives width 0, height 5 and
  // null data. A negative side is stored as 0 and reported as false.
  if (w == 0 || h == 0) {
    b.width = std::max(w, 0);
    b.height = std::max(h, 0);
    return w >= 0 && h >= 0;
  }
  b.data = AllocPixels(w, h, bpp);
  if (!b.data) return false;
  b.width = w;
  b.height = h;
  return true;
}

template <class Buffer>
void CopyPixels(Buffer& to, const Buffer& from, int bpp) {
  if (&to == &from) return;
  to.Free();
  to.width = from.width;
  to.height = from.height;
  // If the allocation fails, the Free inside CreatePixels has already cleared the size set above,
  // so the copy ends as 0 x 0 and never claims pixels it lacks.
  if (from.data && CreatePixels(to, from.width, from.height, bpp))
    std::memcpy(to.data, from.data, size_t(from.width) * size_t(from.height) * size_t(bpp));
}

template <class Buffer>
void MovePixels(Buffer& to, Buffer& from) {
  if (&to == &from) return;
  // Harmless in the move constructors too, because the member initializers have set data to null
  // by then. Clearing the source afterwards keeps its destructor from freeing the same block
  // again.
  to.Free();
  to.width = from.width;
  to.height = from.height;
  to.data = from.data;
  from.width = from.height = 0;
  from.data = nullptr;
}

// Byte `c` of pixel (x, y), 0 outside the buffer.
template <int Bpp>
int At(const uint8_t* data, int32_t w, int32_t h, int64_t x, int64_t y, int c) {
  if (!data || x < 0 || y < 0 || x >= w || y >= h) return 0;
  return data[(size_t(y) * size_t(w) + size_t(x)) * Bpp + c];
}

template <int Bpp, int Channels>
void SampleBytes(const uint8_t* data, int32_t w, int32_t h, float x, float y, uint8_t* out) {
  // The range check comes before the casts because converting NaN, infinity or a value beyond
  // int64_t to an integer is undefined.
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) {
    std::memset(out, 0, Channels);
    return;
  }
  int64_t x0 = static_cast<int64_t>(x), y0 = static_cast<int64_t>(y);  // toward zero
  float fx = x - float(x0), fy = y - float(y0);
  for (int c = 0; c < Channels; ++c) {
    // Blends along x on the upper and lower row, then along y, dropping the fraction each time.
    // With a = 10, b = 20, d = 30, e = 50 and both fractions 0.5, top is 15, bottom is 40 and the
    // byte is 27.
    int a = At<Bpp>(data, w, h, x0, y0, c), b = At<Bpp>(data, w, h, x0 + 1, y0, c);
    int d = At<Bpp>(data, w, h, x0, y0 + 1, c), e = At<Bpp>(data, w, h, x0 + 1, y0 + 1, c);
    int top = static_cast<int>(a + (b - a) * fx);
    int bottom = static_cast<int>(d + (e - d) * fx);
    out[c] = static_cast<uint8_t>(static_cast<int>(top + (bottom - top) * fy));
  }
}

// Stores x low byte first, whatever the processor's byte order. The caller must have sized v to at
// least at + 4 bytes.
void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

}  // namespace

// ---- 32-bit ----

PixelBuffer32::~PixelBuffer32() { Free(); }
PixelBuffer32::PixelBuffer32(const PixelBuffer32& other) { CopyPixels(*this, other, 4); }
PixelBuffer32& PixelBuffer32::operator=(const PixelBuffer32& other) {
  CopyPixels(*this, other, 4);
  return *this;
}
PixelBuffer32::PixelBuffer32(PixelBuffer32&& other) noexcept { MovePixels(*this, other); }
PixelBuffer32& PixelBuffer32::operator=(PixelBuffer32&& other) noexcept {
  MovePixels(*this, other);
  return *this;
}

void PixelBuffer32::Free() {
  std::free(data);
  data = nullptr;
  width = height = 0;
}

bool PixelBuffer32::Create(int32_t w, int32_t h) { return CreatePixels(*this, w, h, 4); }

void PixelBuffer32::CreateFromRect(const PixelBuffer32& source, int32_t x0, int32_t y0, int32_t x1,
                                   int32_t y1) {
  // Create would free the very pixels to be read, so a rectangle of the buffer itself is taken
  // from a copy.
  if (&source == this) {
    PixelBuffer32 copy(source);
    CreateFromRect(copy, x0, y0, x1, y1);
    return;
  }
  x0 = std::clamp(x0, 0, source.width);
  // Using x0 as the lower bound turns a reversed rectangle into an empty one: with a source width
  // of 10, x0 = 8 and x1 = 3 become 8 and 8. It also keeps the bounds in the order std::clamp
  // requires.
  x1 = std::clamp(x1, x0, source.width);
  y0 = std::clamp(y0, 0, source.height);
  y1 = std::clamp(y1, y0, source.height);
  if (!Create(x1 - x0, y1 - y0) || !data || !source.data) return;
  for (int32_t y = y0; y < y1; ++y) std::memcpy(Pixel(0, y - y0), source.Pixel(x0, y), size_t(x1 - x0) * 4);
}

void PixelBuffer32::SampleBilinear(float x, float y, uint8_t out[4]) const {
  SampleBytes<4, 4>(data, width, height, x, y, out);
}

uint32_t PixelBuffer32::AverageAlpha() const {
  if (!data || width <= 0 || height <= 0) return 0;
  uint64_t n = uint64_t(width) * uint64_t(height);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum += data[i * 4 + 3];
  return static_cast<uint32_t>(sum / n);
}

// ---- 24-bit ----

PixelBuffer24::~PixelBuffer24() { Free(); }
PixelBuffer24::PixelBuffer24(const PixelBuffer24& other) { CopyPixels(*this, other, 3); }
PixelBuffer24& PixelBuffer24::operator=(const PixelBuffer24& other) {
  CopyPixels(*this, other, 3);
  return *this;
}
PixelBuffer24::PixelBuffer24(PixelBuffer24&& other) noexcept { MovePixels(*this, other); }
PixelBuffer24& PixelBuffer24::operator=(PixelBuffer24&& other) noexcept {
  MovePixels(*this, other);
  return *this;
}

void PixelBuffer24::Free() {
  std::free(data);
  data = nullptr;
  width = height = 0;
}

bool PixelBuffer24::Create(int32_t w, int32_t h) { return CreatePixels(*this, w, h, 3); }

void PixelBuffer24::AssignFromRGBA(const PixelBuffer32& source) {
  if (!Create(source.width, source.height) || !data || !source.data) return;
  size_t n = size_t(width) * size_t(height);
  for (size_t i = 0; i < n; ++i) std::memcpy(data + i * 3, source.data + i * 4, 3);
}

bool PixelBuffer24::SaveBmp(const char* path) const {
  std::vector<uint8_t> bmp;
  return path && EncodeBmp(bmp) && sys::WriteFileAtomic(path, bmp.data(), bmp.size());
}

bool PixelBuffer24::EncodeBmp(std::vector<uint8_t>& bmp) const {
  if (width < 0 || height < 0 || (!data && width * int64_t(height) > 0)) return false;
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16, width 4 needs
  // 12 and takes 12.
  const uint64_t row = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  const uint64_t fileSize = 54 + row * uint64_t(height);
  // Tested before bmp is touched, so a refused size leaves the caller's vector as it was.
  if (fileSize > std::numeric_limits<int32_t>::max()) return false;
  bmp.assign(static_cast<size_t>(fileSize), 255);  // padding bytes are 255
  std::memset(bmp.data(), 0, 54);
  bmp[0] = 'B';
  bmp[1] = 'M';
  // The 54 bytes are a 14-byte file header and a 40-byte info header. Fields not set here stay 0,
  // which means no compression and no palette.
  PutU32(bmp, 2, static_cast<uint32_t>(fileSize));
  PutU32(bmp, 10, 54);
  PutU32(bmp, 14, 40);
  PutU32(bmp, 18, static_cast<uint32_t>(width));
  // A positive height declares the rows bottom-up, so it must agree with the row order of the loop
  // below.
  PutU32(bmp, 22, static_cast<uint32_t>(height));
  bmp[26] = 1;
  bmp[28] = 24;
  // Pixels per metre, across and down, about 75 to the inch.
  PutU32(bmp, 38, 2953);
  PutU32(bmp, 42, 2953);
  for (int32_t y = 0; y < height; ++y) {
    // Bottom-up: the last buffer row comes first.
    uint8_t* out = bmp.data() + 54 + size_t(row) * size_t(height - 1 - y);
    std::memcpy(out, Pixel(0, y), size_t(width) * 3);
  }
  return true;
}

void PixelBuffer24::SampleBilinearRGB(float x, float y, uint8_t out[3]) const {
  SampleBytes<3, 3>(data, width, height, x, y, out);
}

float PixelBuffer24::SampleBilinearGrey(float x, float y) const {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9f || std::fabs(y) > 1e9f) return 0.0f;
  int64_t x0 = static_cast<int64_t>(x), y0 = static_cast<int64_t>(y);
  float fx = x - float(x0), fy = y - float(y0);
  // Averages the three bytes before blending and stays in float, so nothing is truncated as it is
  // in SampleBytes. Neighbours outside the buffer count as 0 and darken the edge.
  auto grey = [this](int64_t px, int64_t py) {
    return (At<3>(data, width, height, px, py, 0) + At<3>(data, width, height, px, py, 1) +
            At<3>(data, width, height, px, py, 2)) /
           3.0f;
  };
  float a = grey(x0, y0), b = grey(x0 + 1, y0), d = grey(x0, y0 + 1), e = grey(x0 + 1, y0 + 1);
  float top = a + (b - a) * fx;
  float bottom = d + (e - d) * fx;
  return top + (bottom - top) * fy;
}

void PixelBuffer24::HalveSize() {
  PixelBuffer24 half;
  // Odd sizes lose their last column or row, so 5 x 3 becomes 2 x 1 and 2 * x + 1 stays inside the
  // source. If the allocation fails, the buffer keeps its full size.
  if (!half.Create(width / 2, height / 2)) return;
  if (half.data && data) {
    for (int32_t y = 0; y < half.height; ++y)
      for (int32_t x = 0; x < half.width; ++x)
        for (int c = 0; c < 3; ++c) {
          // The sum of four bytes is at most 1020, and the shift drops the remainder: 10, 11, 12
          // and 13 add up to 46 and give 11.
          int s = Pixel(2 * x, 2 * y)[c] + Pixel(2 * x + 1, 2 * y)[c] + Pixel(2 * x, 2 * y + 1)[c] +
                  Pixel(2 * x + 1, 2 * y + 1)[c];
          half.Pixel(x, y)[c] = static_cast<uint8_t>(s >> 2);
        }
  }
  *this = std::move(half);
}

}  // namespace base
