// Text drawing: a page of about 2,000 characters of DejaVu Sans 16, wrapped and centred
// in a 900-pixel box, laid out and drawn every frame through cl_FreetypeFont::Print on
// the headless device, against a plain FreeType loop that renders the same text every
// frame (FT_Load_Char with rendering per character, the same wrapping at spaces), blits
// it into an 8-bit buffer, uploads that as one texture and draws it as one quad.
// Counter "x_of_freetype": our frame time over the loop's (medians of interleaved
// runs); at most 0.5 is the target.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "graphics/freetype_font.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace {

constexpr int kWidth = 960, kHeight = 480;
constexpr int kBox = 900, kBoxX = (kWidth - kBox) / 2, kBoxY = 30;
constexpr int kSize = 16;
const char* const kFontFile = QUARVEL_SOURCE_DIR "/data/fonts/DejaVuSans.ttf";

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("fonts", kWidth, kHeight) {}
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// About 2,000 characters of plain prose from a fixed list of words.
std::u16string PageOfText() {
  static const char* const words[] = {
      "the",     "lantern", "flickered",  "as",       "Marla",   "pushed",    "open", "door",
      "of",      "old",     "lighthouse", "keeper's", "cottage", "and",       "salt", "wind",
      "carried", "voices",  "from",       "harbour",  "below;",  "somewhere", "a",    "bell",
      "rang",    "twice,",  "then",       "fell",     "silent.", "Nobody"};
  std::u16string text;
  unsigned n = 7;
  while (text.size() < 2000) {
    n = n * 1103515245u + 12345u;
    const char* w = words[(n >> 16) % (sizeof words / sizeof words[0])];
    if (!text.empty()) text += u' ';
    for (const char* p = w; *p; ++p) text += char16_t(*p);
  }
  return text;
}

// ---- Ours ----------------------------------------------------------------------------

struct Ours {
  Ours() {
    const std::string xml = std::string("<FreetypeFont label=\"bench\" file=\"") + kFontFile +
                            "\" size=\"16\" alignment=\"center\"/>";
    base::PackedTree tree;
    tree.ScanXml(xml.c_str(), xml.size());
    font = new gfx::cl_FreetypeFont();
    font->Load(tree.Root(), 0);
  }
  void Frame(Platform& p, const std::u16string& text) {
    p.Begin2DFrame();
    font->Print(float(kBoxX), float(kBoxY), float(kBox), -1.0f, text.c_str(), 0xFFFFFFFF, 1.0f);
    p.FinishFrame();
  }
  ahead::tRefPtr<gfx::cl_FreetypeFont> font;
};

// ---- The plain FreeType loop ---------------------------------------------------------

struct Plain {
  Plain() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, kFontFile, 0, &face);
    FT_Set_Pixel_Sizes(face, kSize, kSize + 1);
    pixels.assign(size_t(kBox) * kPageHeight, 0);
    grGetD3DDevice()->CreateTexture(kBox, kPageHeight, 1, 0, gpu::Format::A8, gpu::Pool::Managed, &texture);
  }
  ~Plain() {
    if (texture) texture->Release();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }

  struct Glyph {
    int advance = 0, left = 0, top = 0, width = 0, rows = 0;
    std::vector<uint8_t> bitmap;
  };

  void Frame(Platform& p, const std::u16string& text) {
    p.Begin2DFrame();
    // Render every character, keeping its bitmap and metrics.
    glyphs.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      Glyph& g = glyphs[i];
      if (FT_Load_Char(face, text[i], FT_LOAD_RENDER) != 0) {
        g = Glyph();
        continue;
      }
      const FT_GlyphSlot slot = face->glyph;
      g.advance = int(slot->advance.x >> 6);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(slot->bitmap.width);
      g.rows = int(slot->bitmap.rows);
      g.bitmap.resize(size_t(g.width) * size_t(g.rows));
      for (int r = 0; r < g.rows; ++r)
        std::memcpy(&g.bitmap[size_t(r) * size_t(g.width)], slot->bitmap.buffer + r * slot->bitmap.pitch,
                    size_t(g.width));
    }
    // Wrap at spaces to the box, centre each line, blit.
    std::fill(pixels.begin(), pixels.end(), 0);
    const int lineHeight = int(face->size->metrics.height >> 6);
    size_t start = 0;
    int y = 0;
    while (start < text.size() && y + lineHeight <= kPageHeight) {
      size_t end = start, lastSpace = std::u16string::npos;
      int width = 0, widthAtSpace = 0;
      for (; end < text.size(); ++end) {
        if (text[end] == u' ') {
          lastSpace = end;
          widthAtSpace = width;
        }
        if (width + glyphs[end].advance > kBox && lastSpace != std::u16string::npos) break;
        width += glyphs[end].advance;
      }
      if (end < text.size()) {
        end = lastSpace;
        width = widthAtSpace;
      }
      int pen = (kBox - width) / 2;
      for (size_t i = start; i < end; ++i) {
        const Glyph& g = glyphs[i];
        const int gx = pen + g.left, gy = y + kSize - g.top;
        for (int r = 0; r < g.rows; ++r) {
          const int py = gy + r;
          if (py < 0 || py >= kPageHeight) continue;
          for (int c = 0; c < g.width; ++c) {
            const int px = gx + c;
            if (px < 0 || px >= kBox) continue;
            uint8_t& d = pixels[size_t(py) * kBox + size_t(px)];
            d = std::max(d, g.bitmap[size_t(r) * size_t(g.width) + size_t(c)]);
          }
        }
        pen += g.advance;
      }
      start = end < text.size() ? end + 1 : end;
      y += lineHeight;
    }
    // One texture, one quad.
    gpu::LockedRect locked;
    if (gpu::Succeeded(texture->LockRect(0, &locked, nullptr, gpu::kLockDiscard))) {
      for (int r = 0; r < kPageHeight; ++r)
        std::memcpy(static_cast<uint8_t*>(locked.bits) + r * locked.pitch, &pixels[size_t(r) * kBox], kBox);
      texture->UnlockRect(0);
    }
    grSetBlendNone();
    grSetTextureFactorAlpha(texture, 0xFFFFFFFF);
    grSetFilterLinear();
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    if (batch && batch->AddQuad()) {
      const float x0 = kBoxX - 0.5f, y0 = kBoxY - 0.5f, x1 = x0 + kBox, y1 = y0 + kPageHeight;
      win32dx9::AddBitmapVertex(x0, y0, 0, 0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x1, y0, 1, 0, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x1, y1, 1, 1, 0xFFFFFFFF);
      win32dx9::AddBitmapVertex(x0, y1, 0, 1, 0xFFFFFFFF);
      batch->Flush();
    }
    p.FinishFrame();
  }

  static constexpr int kPageHeight = 416;
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  gpu::Texture* texture = nullptr;
  std::vector<Glyph> glyphs;
  std::vector<uint8_t> pixels;
};

template <class F>
double Seconds(F run, int frames) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PrintPage(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  const std::u16string text = PageOfText();
  Ours ours;
  Plain plain;
  if (!ours.font->HasFace() || !plain.face || !plain.texture) {
    state.SkipWithError("DejaVu Sans could not be opened");
    return;
  }
  for (auto _ : state) ours.Frame(p, text);

  // Interleaved turns of a few frames each, after one warm-up turn of both.
  const int frames = 5;
  Seconds([&] { ours.Frame(p, text); }, frames);
  Seconds([&] { plain.Frame(p, text); }, frames);
  std::vector<double> to, tp;
  for (int round = 0; round < 7; ++round) {
    to.push_back(Seconds([&] { ours.Frame(p, text); }, frames));
    tp.push_back(Seconds([&] { plain.Frame(p, text); }, frames));
  }
  std::sort(to.begin(), to.end());
  std::sort(tp.begin(), tp.end());
  // What every frame costs without text: clearing and showing the window.
  std::vector<double> te;
  for (int round = 0; round < 7; ++round)
    te.push_back(Seconds(
        [&] {
          p.Begin2DFrame();
          p.FinishFrame();
        },
        frames));
  std::sort(te.begin(), te.end());
  state.counters["empty_frame_ms"] = te[te.size() / 2] * 1000.0 / frames;
  state.counters["x_of_freetype"] = to[to.size() / 2] / tp[tp.size() / 2];
  state.counters["chars"] = double(text.size());
  state.counters["lines"] = double(ours.font->Lines().size());
  state.counters["ours_frame_ms"] = to[to.size() / 2] * 1000.0 / frames;
  state.counters["freetype_frame_ms"] = tp[tp.size() / 2] * 1000.0 / frames;
}
BENCHMARK(BM_PrintPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
