/*
 * Turns TGA bytes into flat pixel buffers and cuts a 32-bit picture into pieces along an 8-bit
 * mask. Loading reads an archive entry, passes it to the parser and then frees the raw bytes. The
 * parser checks the header and the promised size before it copies a pixel. The cutter works on two
 * parsed pictures: it first measures a box for each nonzero mask value, then copies that box out
 * of the key. Each public function empties its output first, so a refused call never leaves old
 * results behind.
 */
#include "game_api/key_puzzle_tga.h"

#include <cstring>

#include "foundation/archive.h"
#include "foundation/trace.h"
#include "gui/gui_main.h"

namespace gameapi {

namespace {

constexpr size_t kHeaderSize = 18;

// Low byte first, so the bytes 0x00, 0x02 give 512. Reading byte by byte also works at odd offsets
// such as 5.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// Bytes of one colour-map entry of `bits`.
size_t MapEntryBytes(uint32_t bits) {
  switch (bits) {
    case 15:
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

bool ParseKeyTga(const uint8_t* data, size_t size, const char* name, KeyImage& out) {
  out = KeyImage();
  if (!name) name = "";
  if (!data || size < kHeaderSize) {
    base::TraceTagged("KeyParts", "Unable to load tga %s", name);
    return false;
  }
  // Image types 1 to 3 are stored plainly; 9 to 11 run-length and the rest unknown.
  const uint8_t type = data[2];
  const uint32_t depth = data[16];
  if (type < 1 || type > 3 || (depth != 8 && depth != 24 && depth != 32)) {
    base::TraceTagged("KeyParts", "Unsupported Format in %s\n", name);
    return false;
  }
  const size_t idBytes = data[0];
  // The colour map is only stepped over, since 8-bit pixels stay indices: 256 entries of 24 bits
  // skip 768 bytes.
  const size_t mapBytes = size_t(Le16(data + 5)) * MapEntryBytes(data[7]);
  const size_t width = Le16(data + 12), height = Le16(data + 14);
  const size_t stored = depth / 8;
  const size_t offset = kHeaderSize + idBytes + mapBytes;
  // Sizes come from the file: it must hold every byte they promise.
  if (offset > size || width * height * stored > size - offset) {
    base::TraceTagged("KeyParts", "Unable to load tga %s (the file ends before its pixels)", name);
    return false;
  }
  const uint8_t* src = data + offset;
  const size_t count = width * height;
  out.width = int32_t(width);
  out.height = int32_t(height);
  out.depth = depth == 8 ? 8 : 32;
  if (depth == 24) {
    out.pixels.resize(count * 4);
    uint8_t* dst = out.pixels.data();
    for (size_t i = 0; i < count; ++i, src += 3, dst += 4) {
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      dst[3] = 255;
    }
  } else {
    out.pixels.assign(src, src + count * stored);
  }
  return true;
}

bool LoadKeyTga(const char* name, KeyImage& out) {
  out = KeyImage();
  uint32_t size = 0;
  uint8_t* data = ahead::GuiMain::Get().ReadGuiFile(name, &size);
  if (!data) {
    base::TraceTagged("KeyParts", "Unable to load tga %s", name ? name : "");
    return false;
  }
  const bool ok = ParseKeyTga(data, size, name, out);
  base::FileArchive::FreeBuffer(data);
  return ok;
}

bool CutKeyPieces(const KeyImage& key, const KeyImage& mask, std::vector<KeyPiece>& out) {
  out.clear();
  if (key.depth != 32 || mask.depth != 8 || key.width != mask.width || key.height != mask.height)
    return false;
  const int32_t w = mask.width, h = mask.height;
  if (size_t(w) * size_t(h) > mask.pixels.size() || size_t(w) * size_t(h) * 4 > key.pixels.size())
    return false;

  // One pass: runs of one value widen that value's box, and a value met for the first
  // time takes the next place in the order.
  struct Box {
    int32_t left, top, right, bottom;
  };
  Box boxes[256];
  int16_t slot[256];
  // Filling the bytes with 0xFF makes every int16_t -1, meaning not met yet. An entry of boxes
  // holds nothing valid until its slot is set.
  std::memset(slot, -1, sizeof slot);
  // 255 places are enough, because the value 0 is background and never gets one.
  uint8_t order[255];
  int32_t found = 0;
  const uint8_t* m = mask.pixels.data();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = m + size_t(y) * size_t(w);
    int32_t x = 0;
    while (x < w) {
      const uint8_t v = row[x];
      const int32_t first = x;
      while (x < w && row[x] == v) ++x;
      if (v == 0) continue;
      if (slot[v] < 0) {
        slot[v] = int16_t(found);
        order[found++] = v;
        boxes[v] = Box{first, y, x - 1, y};
        continue;
      }
      // Rows are scanned downwards, so top stays as first set and bottom needs no comparison. Runs
      // 4..6 on row 2 and 3..5 on row 3 give left 3, right 6: a box 4 wide and 2 high.
      Box& b = boxes[v];
      if (first < b.left) b.left = first;
      if (x - 1 > b.right) b.right = x - 1;
      b.bottom = y;
    }
  }

  out.resize(size_t(found));
  const uint8_t* keyBytes = key.pixels.data();
  for (int32_t i = 0; i < found; ++i) {
    const uint8_t v = order[i];
    const Box& b = boxes[v];
    KeyPiece& piece = out[size_t(i)];
    piece.value = v;
    piece.left = b.left, piece.top = b.top;
    piece.width = b.right - b.left + 1, piece.height = b.bottom - b.top + 1;
    piece.pixels.resize(size_t(piece.width) * size_t(piece.height));
    uint32_t* dst = piece.pixels.data();
    for (int32_t y = b.top; y <= b.bottom; ++y) {
      const size_t at = size_t(y) * size_t(w) + size_t(b.left);
      const uint8_t* mrow = m + at;
      const uint8_t* krow = keyBytes + at * 4;
      for (int32_t x = 0; x < piece.width; ++x) {
        uint32_t c;
        std::memcpy(&c, krow + size_t(x) * 4, 4);
        // Boxes of neighbouring pieces may overlap, so the mask is asked again for each pixel.
        dst[x] = mrow[x] == v ? c : 0u;
      }
      dst += piece.width;
    }
  }
  // A mask of zeros alone also succeeds, with no pieces.
  return true;
}

}  // namespace gameapi
