// Fuzzes font files: the bytes are opened as a face at a fixed size, the first 256
// codes are cached into pages kept in memory (there is no device), and a fixed text
// is measured and laid out. Every cached glyph must lie inside its page.
#include <cstdint>
#include <cstdlib>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "graphics/freetype_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  ahead::tRefPtr<gfx::cl_FreetypeFont> font(new gfx::cl_FreetypeFont());
  font->SetSize(size > 0 ? float(8 + data[0] % 40) : 16.0f);
  font->LoadFaceFromMemory(data, size);

  static const char16_t kText[] =
      u"Hello, world! A well-known text; wrapped at \u00e9t\u00e9 \u20ac5.\nSecond line \u03a9\u0416";
  font->GetTextWidth(kText, 1.0f);
  font->GetTextHeight(kText, 60, 1.0f);
  int32_t top = 0, widest = 0;
  font->GetLineAt(kText, 50, 20.0f, top, widest, 1.5f);
  std::vector<gfx::TextLine> lines;
  font->SplitLines(kText, 30, lines, 2.0f);
  font->Print(10.0f, 10.0f, 200.0f, 100.0f, kText, 0xFFFFFFFF, 1.0f);

  const size_t page = size_t(font->GetPageSize());
  for (const auto& [code, g] : font->Glyphs()) {
    const float x0 = g.s0 * float(page), y0 = g.t0 * float(page);
    if (g.page < 0 || size_t(g.page) >= font->Pages().size() || x0 < 0 || y0 < 0 ||
        x0 + g.width > float(page) + 0.01f || y0 + g.height > float(page) + 0.01f)
      std::abort();
  }
  return 0;
}
