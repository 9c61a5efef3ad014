// Fuzzes the key puzzle's pictures without a device: the first two bytes give the key
// picture's length, the key picture and the mask follow. Both go through the puzzle's
// TGA reader; a mask that reads is cut along with the key, or with a key made from the
// mask's own bytes, and small ones are checked against the pass-by-pass cutting: the
// same pieces in the same order, the same boxes, and only the key's pixels or 0.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/trace.h"
#include "game_api/key_puzzle_tga.h"

namespace {

using gameapi::KeyImage;
using gameapi::KeyPiece;

// One pass per piece: the first value not yet seen, then its box over the whole mask.
void CheckAgainstPasses(const KeyImage& key, const KeyImage& mask, const std::vector<KeyPiece>& pieces) {
  const int32_t w = mask.width, h = mask.height;
  bool seen[256] = {true};
  size_t n = 0;
  for (;;) {
    int32_t v = -1;
    for (int32_t i = 0; i < w * h && v < 0; ++i)
      if (!seen[mask.pixels[size_t(i)]]) v = mask.pixels[size_t(i)];
    if (v < 0) break;
    seen[v] = true;
    int32_t left = w, top = h, right = -1, bottom = -1;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (mask.pixels[size_t(y * w + x)] == v) {
          left = x < left ? x : left, right = x > right ? x : right;
          top = y < top ? y : top, bottom = y;
        }
    if (n >= pieces.size()) __builtin_trap();
    const KeyPiece& p = pieces[n++];
    if (p.value != v || p.left != left || p.top != top || p.width != right - left + 1 ||
        p.height != bottom - top + 1 || p.pixels.size() != size_t(p.width) * size_t(p.height))
      __builtin_trap();
    for (int32_t y = 0; y < p.height; ++y)
      for (int32_t x = 0; x < p.width; ++x) {
        const size_t at = size_t((top + y) * w + left + x);
        uint32_t c = 0;
        if (mask.pixels[at] == v) std::memcpy(&c, &key.pixels[at * 4], 4);
        if (p.pixels[size_t(y * p.width + x)] != c) __builtin_trap();
      }
  }
  if (n != pieces.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::SetTraceOutput([](const char*) {});
  if (size < 2) return 0;
  size_t keyBytes = size_t(data[0]) | size_t(data[1]) << 8;
  data += 2, size -= 2;
  if (keyBytes > size) keyBytes = size;
  KeyImage key, mask;
  const bool keyRead = gameapi::ParseKeyTga(data, keyBytes, "key", key);
  if (!gameapi::ParseKeyTga(data + keyBytes, size - keyBytes, "mask", mask)) return 0;
  if (!keyRead || key.depth != 32 || key.width != mask.width || key.height != mask.height) {
    // A key of the mask's size from the mask's own bytes, so the cutting always runs.
    key = KeyImage();
    key.width = mask.width, key.height = mask.height, key.depth = 32;
    for (uint8_t b : mask.pixels) key.pixels.insert(key.pixels.end(), {b, uint8_t(b * 7), 1, 255});
    if (mask.depth != 8) return 0;
  }
  std::vector<KeyPiece> pieces;
  if (!gameapi::CutKeyPieces(key, mask, pieces)) {
    if (mask.depth == 8) __builtin_trap();
    return 0;
  }
  if (pieces.size() > 255) __builtin_trap();
  if (mask.width * mask.height <= 4096) CheckAgainstPasses(key, mask, pieces);
  return 0;
}
