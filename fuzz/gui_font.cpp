// Fuzzes the GUI's fonts: the bytes are opened as a face at a size taken from their
// length, plainly and with an outline, and a range of codes is cached, measured and
// released, with the caret. There is no device, so no glyph reaches an atlas; the
// rendering, stroking and span collection still run, and the copy into a cell is
// driven with the rendered geometry into a guarded scratch cell.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "gui/gui_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  const int32_t pixels = 8 + int32_t(size % 40);
  for (int32_t outline : {0, 64 * int32_t(1 + size % 3)}) {
    ahead::tRefPtr<ahead::Font> font(new ahead::Font);
    if (!font->InitFromMemory(data, size, pixels, outline)) continue;
    for (uint32_t code = 32; code < 160; ++code) {
      if (font->AddGlyph(code)) font->ReleaseGlyph(code);
      font->GetAdvance(code);
    }
    font->AddCaret(30);
    if (font->HasKerning()) {
      int32_t x = 0, y = 0;
      font->GetKerning(font->GetCharIndex('A'), font->GetCharIndex('V'), x, y);
    }
  }
  // The cell copy with hostile geometry: nothing may land outside the cell.
  if (size >= 8) {
    const int32_t rows = data[0] % 40, width = data[1] % 40, cellW = 1 + data[2] % 20,
                  cellH = 1 + data[3] % 20;
    const int32_t left = int32_t(int8_t(data[4])), top = int32_t(int8_t(data[5]));
    const int32_t pitch = (data[6] & 1 ? -1 : 1) * (width + data[7] % 4);
    std::vector<uint8_t> bitmap(size_t(rows) * size_t(width + 4) + 1, 0x5A);
    std::vector<uint8_t> cell(size_t(cellW + 2) * size_t(cellH + 2), 0);
    ahead::CopyGlyphBitmap(bitmap.data(), rows, width, pitch, &cell[size_t(cellW + 2) + 1], cellW + 2, cellW,
                           cellH, left, top);
    for (int32_t y = 0; y < cellH + 2; ++y)
      for (int32_t x = 0; x < cellW + 2; ++x)
        if ((y == 0 || y == cellH + 1 || x == 0 || x == cellW + 1) && cell[size_t(y * (cellW + 2) + x)] != 0)
          std::abort();
  }
  return 0;
}
