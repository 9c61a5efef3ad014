// Fuzzes text layout on DejaVu Sans: the input gives a box width, a box height, a
// scale, a y offset and alignments, then 16-bit text that is split, measured, laid
// out by Print (there is no device, so nothing is drawn) and asked for the line
// under the offset. Every split must cover the text in order and end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/trace.h"
#include "graphics/freetype_font.h"

namespace {

gfx::cl_FreetypeFont* Font() {
  static gfx::cl_FreetypeFont* font = [] {
    base::SetTraceOutput([](const char*) {});
    auto* f = new gfx::cl_FreetypeFont();
    f->AddRef();
    f->SetSize(16.0f);
    f->LoadFace(QUARVEL_SOURCE_DIR "/data/fonts/DejaVuSans.ttf");
    if (!f->HasFace()) std::abort();
    return f;
  }();
  return font;
}

// Scales a layout meets, and a few it should survive.
const float kScales[] = {1.0f,
                         0.5f,
                         2.0f,
                         3.0f,
                         0.0f,
                         -1.0f,
                         1e-6f,
                         1e30f,
                         0.75f,
                         1.25f,
                         8.0f,
                         -0.0f,
                         __builtin_nanf(""),
                         __builtin_inff(),
                         4.0f,
                         1.5f};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  gfx::cl_FreetypeFont* font = Font();
  int16_t box = 0, height = 0;
  std::memcpy(&box, data, 2);
  std::memcpy(&height, data + 2, 2);
  const float scale = kScales[data[4] & 15];
  const float yOffset = float(int8_t(data[5])) * 4.0f;
  font->SetAlignment(data[6] & 1 ? gfx::cl_Font::ALIGN_CENTER
                                 : (data[6] & 2 ? gfx::cl_Font::ALIGN_RIGHT : 0));
  font->SetVAlignment(data[6] & 4 ? gfx::cl_Font::VALIGN_CENTER
                                  : (data[6] & 8 ? gfx::cl_Font::VALIGN_BOTTOM : 2));
  font->SetWordBreak(!(data[6] & 16));
  std::vector<char16_t> text((size - 7) / 2 + 1, 0);
  std::memcpy(text.data(), data + 7, (size - 7) / 2 * 2);

  std::vector<gfx::TextLine> lines;
  if (!font->SplitLines(text.data(), box, lines, scale)) std::abort();
  // The lines follow one another through the text and none starts past its end.
  const char16_t* end = text.data();
  while (*end) ++end;
  const char16_t* previous = text.data();
  for (const gfx::TextLine& line : lines) {
    if (line.text < previous || line.text > end) std::abort();
    if (line.count > 0 && line.text + line.count > end) std::abort();
    previous = line.text;
  }
  font->GetTextWidth(text.data(), scale);
  font->GetTextHeight(text.data(), box, scale);
  float out[2];
  font->GetTextSize(out, text.data(), scale);
  int32_t top = 0, widest = 0;
  const int32_t at = font->GetLineAt(text.data(), box, yOffset, top, widest, scale);
  if (at < -1 || text.data() + (at < 0 ? 0 : at) > end) std::abort();
  font->Print(3.0f, 5.0f, float(box), float(height), text.data(), 0xFFFFFFFF, scale);
  return 0;
}
