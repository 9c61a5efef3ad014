// Text drawing: a page of about 2,000 characters of DejaVu Sans 16, wrapped and centred
// in a 900-pixel box, drawn every frame through cl_FreetypeFont::Print on the headless
// device (which keeps the page laid out between frames), against what a program drawing
// text with FreeType writes: each code point rendered once, on first use, into an alpha
// atlas, its metrics kept in a hash map, and every frame the text laid out from the
// cached advances (wrapped at spaces, each line centred) and drawn as one quad per glyph
// in one draw.
// Counter "x_of_freetype": our frame time over the peer's (the median over interleaved
// rounds); at most 1.0 is the target.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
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
    draws = p.FinishFrame();
  }
  ahead::tRefPtr<gfx::cl_FreetypeFont> font;
  uint32_t draws = 0;
};

// ---- The FreeType peer ---------------------------------------------------------------

struct Cached {
  static constexpr int kAtlas = 512;

  Cached() {
    FT_Init_FreeType(&library);
    FT_New_Face(library, kFontFile, 0, &face);
    if (face) FT_Set_Pixel_Sizes(face, kSize, kSize + 1);
    atlas.assign(size_t(kAtlas) * kAtlas, 0);
    grGetD3DDevice()->CreateTexture(kAtlas, kAtlas, 1, 0, gpu::Format::A8, gpu::Pool::Managed, &texture);
  }
  ~Cached() {
    if (texture) texture->Release();
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }

  struct Glyph {
    float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    int advance = 0, left = 0, top = 0, width = 0, rows = 0;
  };

  // The cached glyph of a code point, rendered into the atlas the first time.
  const Glyph& Get(char16_t code) {
    if (auto it = glyphs.find(code); it != glyphs.end()) return it->second;
    Glyph g;
    if (FT_Load_Char(face, code, FT_LOAD_RENDER) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const int width = int(slot->bitmap.width), rows = int(slot->bitmap.rows);
      g.advance = int(slot->advance.x >> 6);
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      if (penX + width > kAtlas) {
        penX = 0;
        penY += rowHeight + 1;
        rowHeight = 0;
      }
      if (penY + rows <= kAtlas) {
        for (int r = 0; r < rows; ++r)
          std::memcpy(&atlas[size_t(penY + r) * kAtlas + size_t(penX)], slot->bitmap.buffer + r * slot->bitmap.pitch,
                      size_t(width));
        g.width = width;
        g.rows = rows;
        g.s0 = float(penX) / kAtlas;
        g.t0 = float(penY) / kAtlas;
        g.s1 = float(penX + width) / kAtlas;
        g.t1 = float(penY + rows) / kAtlas;
        penX += width + 1;
        rowHeight = std::max(rowHeight, rows);
        dirty = true;
      }
    }
    return glyphs.emplace(code, g).first->second;
  }

  void Frame(Platform& p, const std::u16string& text) {
    p.Begin2DFrame();
    line.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) line[i] = &Get(text[i]);
    if (dirty) {
      gpu::LockedRect locked;
      if (gpu::Succeeded(texture->LockRect(0, &locked, nullptr, 0))) {
        for (int r = 0; r < kAtlas; ++r)
          std::memcpy(static_cast<uint8_t*>(locked.bits) + r * locked.pitch, &atlas[size_t(r) * kAtlas], kAtlas);
        texture->UnlockRect(0);
        dirty = false;
      }
    }
    grSetBlendNone();
    grSetTextureFactorAlpha(texture, 0xFFFFFFFF);
    // Quads on whole pixels read texel centres: nearest sampling gives the picture.
    grSetFilterPoint();
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    const int lineHeight = int(face->size->metrics.height >> 6);
    size_t start = 0;
    int y = kBoxY;
    while (start < text.size()) {
      // Wrap at the last space that fits.
      size_t end = start, lastSpace = std::u16string::npos;
      int width = 0, widthAtSpace = 0;
      for (; end < text.size(); ++end) {
        if (text[end] == u' ') {
          lastSpace = end;
          widthAtSpace = width;
        }
        if (width + line[end]->advance > kBox && lastSpace != std::u16string::npos) break;
        width += line[end]->advance;
      }
      if (end < text.size()) {
        end = lastSpace;
        width = widthAtSpace;
      }
      int pen = kBoxX + (kBox - width) / 2;
      for (size_t i = start; i < end; ++i) {
        const Glyph& g = *line[i];
        if (g.width > 0 && batch && batch->AddQuad()) {
          const float x0 = float(pen + g.left) - 0.5f, y0 = float(y + kSize - g.top) - 0.5f;
          const float x1 = x0 + float(g.width), y1 = y0 + float(g.rows);
          win32dx9::AddBitmapVertex(x0, y0, g.s0, g.t0, 0xFFFFFFFF);
          win32dx9::AddBitmapVertex(x1, y0, g.s1, g.t0, 0xFFFFFFFF);
          win32dx9::AddBitmapVertex(x1, y1, g.s1, g.t1, 0xFFFFFFFF);
          win32dx9::AddBitmapVertex(x0, y1, g.s0, g.t1, 0xFFFFFFFF);
        }
        pen += g.advance;
      }
      start = end < text.size() ? end + 1 : end;
      y += lineHeight;
    }
    if (batch) batch->Flush();
    draws = p.FinishFrame();
  }

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  gpu::Texture* texture = nullptr;
  std::unordered_map<char16_t, Glyph> glyphs;
  std::vector<const Glyph*> line;  // the text's glyphs, looked up once a frame
  std::vector<uint8_t> atlas;
  int penX = 0, penY = 0, rowHeight = 0;
  bool dirty = false;
  uint32_t draws = 0;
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
  Cached peer;
  if (!ours.font->HasFace() || !peer.face || !peer.texture) {
    state.SkipWithError("DejaVu Sans could not be opened");
    return;
  }
  for (auto _ : state) ours.Frame(p, text);

  // Interleaved turns of a few frames each, after one warm-up turn of both, the side
  // that goes first alternating. On a shared machine the load changes from turn to
  // turn, so the ratio is the median of each round's own ratio.
  const int frames = 3;
  Seconds([&] { ours.Frame(p, text); }, frames);
  Seconds([&] { peer.Frame(p, text); }, frames);
  std::vector<double> to, tp, ratios;
  for (int round = 0; round < 21; ++round) {
    double o = 0, q = 0;
    if (round % 2) q = Seconds([&] { peer.Frame(p, text); }, frames);
    o = Seconds([&] { ours.Frame(p, text); }, frames);
    if (round % 2 == 0) q = Seconds([&] { peer.Frame(p, text); }, frames);
    to.push_back(o);
    tp.push_back(q);
    ratios.push_back(o / q);
  }
  std::sort(to.begin(), to.end());
  std::sort(tp.begin(), tp.end());
  std::sort(ratios.begin(), ratios.end());
  // What every frame costs without text: clearing and showing the window.
  std::vector<double> te;
  for (int round = 0; round < 9; ++round)
    te.push_back(Seconds(
        [&] {
          p.Begin2DFrame();
          p.FinishFrame();
        },
        frames));
  std::sort(te.begin(), te.end());
  state.counters["empty_frame_ms"] = te[te.size() / 2] * 1000.0 / frames;
  state.counters["x_of_freetype"] = ratios[ratios.size() / 2];
  state.counters["chars"] = double(text.size());
  state.counters["lines"] = double(ours.font->Lines().size());
  state.counters["ours_line_height"] = double(ours.font->GetRowHeight());
  state.counters["freetype_line_height"] = double(peer.face->size->metrics.height >> 6);
  // The glyph pages the text's characters lie on: ours draws once a page.
  std::vector<bool> used(ours.font->Pages().size());
  for (char16_t c : text)
    if (const gfx::GlyphInfo* g = ours.font->FindGlyph(c); g && g->width > 0) used[size_t(g->page)] = true;
  state.counters["ours_pages"] = double(std::count(used.begin(), used.end(), true));
  state.counters["ours_frame_ms"] = to[to.size() / 2] * 1000.0 / frames;
  state.counters["ours_draws"] = double(ours.draws);
  state.counters["freetype_draws"] = double(peer.draws);
  state.counters["freetype_frame_ms"] = tp[tp.size() / 2] * 1000.0 / frames;
}
BENCHMARK(BM_PrintPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
