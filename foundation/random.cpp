#include "foundation/random.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace base::Random {
namespace {

constexpr int kWords = 624;
constexpr int kUnseeded = 625;  // index value: the state must be rebuilt from the seed
constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

struct Generator {
  uint32_t seedWord = 1234567890u;
  uint32_t state[kWords];
  int index = kUnseeded;

  void Initialise() {
    state[0] = seedWord;
    for (int i = 1; i < kWords; ++i)
      state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + static_cast<uint32_t>(i);
  }

  void Regenerate() {
    int i = 0;
    for (; i < kWords - kShift; ++i) {
      const uint32_t y = (state[i] & kUpper) | (state[i + 1] & kLower);
      state[i] = state[i + kShift] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    for (; i < kWords - 1; ++i) {
      const uint32_t y = (state[i] & kUpper) | (state[i + 1] & kLower);
      state[i] = state[i + kShift - kWords] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    }
    const uint32_t y = (state[kWords - 1] & kUpper) | (state[0] & kLower);
    state[kWords - 1] = state[kShift - 1] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    index = 0;
  }

  uint32_t Next() {
    if (index >= kWords) [[unlikely]] {
      if (index == kUnseeded) Initialise();
      Regenerate();
    }
    uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }
};

Generator g;

// Truncates towards zero and keeps the result strictly inside the width: a draw of
// exactly 1.0 would otherwise give the width itself, one past the documented range,
// and callers index arrays with it.
int64_t Scaled(int64_t width) {
  if (width == 0) return 0;
  const float product = Float() * static_cast<float>(width);
  const int64_t t = static_cast<int64_t>(product);  // |product| ≤ 2³², fits
  const int64_t limit = std::llabs(width) - 1;
  return std::clamp<int64_t>(t, -limit, limit);
}

}  // namespace

void Seed(int32_t s) {
  const float f = static_cast<float>(s);
  g.seedWord = (f == 0.0f) ? 987654321u : std::bit_cast<uint32_t>(f);
  g.index = kUnseeded;
}

uint32_t Word() { return g.Next(); }

uint32_t SeedWord() { return g.seedWord; }

float Float() { return static_cast<float>(static_cast<double>(g.Next()) / 4294967296.0); }

float Angle() { return Float() * 6.2831855f - 3.1415927f; }

int32_t Int(int32_t n) { return static_cast<int32_t>(Scaled(n)); }

int32_t RangeInt(int32_t a, int32_t b) {
  const int64_t width = std::llabs(static_cast<int64_t>(b) - a) + 1;
  const int64_t r = a + Scaled(width);
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

float Range(float a, float b) { return a + Float() * (std::fabs(b - a) + 1.0f); }

}  // namespace base::Random
