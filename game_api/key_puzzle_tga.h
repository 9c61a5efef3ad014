#pragma once
// The key puzzle's pictures: its own small TGA reader for the key picture and the piece
// mask, and the cutting of the key into pieces, one per mask value. Neither needs a
// device, so the fuzzer and the benchmark run them alone.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gameapi {

// A picture as the puzzle reads it: depth 8 (one byte a pixel, the stored indices) or
// 32 (B, G, R, A bytes: one little-endian A8R8G8B8 word a pixel), rows in stored order.
struct KeyImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  std::vector<uint8_t> pixels;
};

// Reads an uncompressed TGA of depth 8, 24 or 32 from memory (24 gains an opaque alpha
// and becomes 32). Compressed, short or other pictures: a trace naming `name` and false.
bool ParseKeyTga(const uint8_t* data, size_t size, const char* name, KeyImage& out);
// The same for an entry of the GUI archive.
bool LoadKeyTga(const char* name, KeyImage& out);

// One piece: its value in the mask, its box in mask pixels and its picture, the key's
// pixels where the mask holds the value and 0 (transparent black) elsewhere.
struct KeyPiece {
  int32_t value = 0;
  int32_t left = 0, top = 0;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width x height, rows from the box's first
};

// Cuts the key (depth 32) along the mask (depth 8, same size) in one scan of the mask:
// pieces in the order in which their values first appear, row by row from the first.
// False, with nothing cut, when the pictures do not fit together.
bool CutKeyPieces(const KeyImage& key, const KeyImage& mask, std::vector<KeyPiece>& out);

}  // namespace gameapi
