#include "graphics/freetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "backend/gpu.h"
#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "platform/draw.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace gfx {

namespace {

// One FreeType library for every font: made with the first face, released after
// the last one closes.
FT_Library g_library = nullptr;
int32_t g_openFaces = 0;

bool AcquireLibrary() {
  if (g_library) return true;
  if (FT_Init_FreeType(&g_library) != 0) {
    g_library = nullptr;
    base::Trace("@Fonts #Fatal Unable to load the font library");
    return false;
  }
  return true;
}

// Lets the library go when no face needs it any more.
void ReleaseLibraryIfUnused() {
  if (g_openFaces == 0 && g_library) {
    FT_Done_FreeType(g_library);
    g_library = nullptr;
  }
}

// Float to int by truncation, as the layout measures do, without the undefined
// conversion of values out of range (scales and offsets come from callers).
int32_t Trunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 1.0e9f) return 1000000000;
  if (v <= -1.0e9f) return -1000000000;
  return int32_t(v);
}

int32_t ClampToInt(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The whole-pixel advance of a glyph at a scale, as the pen moves by it.
int32_t Advance(const GlyphInfo& g, float scale) { return Trunc(g.advanceX * scale); }

// A layout's page goes out in draws of at most this many quads, which 16-bit indices
// reach.
constexpr uint32_t kQuadsPerDraw = 16384;

// The indices of kQuadsPerDraw quads, two triangles each, for every layout's draws.
const uint16_t* QuadIndices() {
  static const std::vector<uint16_t> indices = [] {
    constexpr uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    std::vector<uint16_t> list(6 * size_t(kQuadsPerDraw));
    for (uint32_t q = 0; q < kQuadsPerDraw; ++q)
      for (uint32_t i = 0; i < 6; ++i) list[6 * q + i] = uint16_t(4 * q + kQuad[i]);
    return list;
  }();
  return indices.data();
}

int32_t NextPowerOfTwo(int64_t v, int32_t floor) {
  int32_t p = floor;
  while (p < v && p < (1 << 20)) p *= 2;
  return p;
}

// The quad of the bitmap batch over a screen rectangle, texture corners given.
void AddQuad(win32dx9::BitmapBatch* batch, float left, float top, float right, float bottom, float s0,
             float t0, float s1, float t1) {
  if (!batch->AddQuad()) return;
  win32dx9::AddBitmapVertex(left, top, s0, t0, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(right, top, s1, t0, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(right, bottom, s1, t1, 0xFFFFFFFF);
  win32dx9::AddBitmapVertex(left, bottom, s0, t1, 0xFFFFFFFF);
}

void SetClampAddressing(gpu::Device* device) {
  for (uint32_t stage = 0; stage < 2; ++stage) {
    device->SetSamplerState(stage, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    device->SetSamplerState(stage, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
  }
}

}  // namespace

// ---- Kept layouts ------------------------------------------------------------------

size_t cl_TextLayoutCache::KeyHash::operator()(const Key& key) const {
  uint64_t h = std::hash<std::u16string_view>()(key.text);
  for (const uint32_t v : {std::bit_cast<uint32_t>(key.width), std::bit_cast<uint32_t>(key.height),
                           std::bit_cast<uint32_t>(key.scale), uint32_t(key.size), uint32_t(key.alignment),
                           uint32_t(key.vAlignment), uint32_t(key.wordBreak)})
    h = (h ^ v) * 0x100000001B3ull;
  return size_t(h ^ (h >> 29));
}

bool cl_TextLayoutCache::KeyEqual::operator()(const Key& a, const Key& b) const {
  return std::bit_cast<uint32_t>(a.width) == std::bit_cast<uint32_t>(b.width) &&
         std::bit_cast<uint32_t>(a.height) == std::bit_cast<uint32_t>(b.height) &&
         std::bit_cast<uint32_t>(a.scale) == std::bit_cast<uint32_t>(b.scale) && a.size == b.size &&
         a.alignment == b.alignment && a.vAlignment == b.vAlignment && a.wordBreak == b.wordBreak &&
         a.text == b.text;
}

size_t cl_TextLayoutCache::BytesOf(const Entry& entry) {
  // The list node and the index node with its bucket, roughly, besides what they hold.
  constexpr size_t kNodes = sizeof(Entry) + 2 * sizeof(void*) + sizeof(Key) + 4 * sizeof(void*);
  return kNodes + entry.text.capacity() * sizeof(char16_t) +
         entry.layout.vertices.capacity() * sizeof(win32dx9::DIFFBITMAPVERTEX) +
         entry.layout.runs.capacity() * sizeof(TextLayout::Run);
}

TextLayout* cl_TextLayoutCache::Find(const Key& key) {
  const auto it = m_index.find(key);
  if (it == m_index.end()) return nullptr;
  m_entries.splice(m_entries.begin(), m_entries, it->second);
  return &it->second->layout;
}

void cl_TextLayoutCache::Store(const Key& key, const TextLayout& layout) {
  if (!Enabled()) return;
  auto it = m_index.find(key);
  const size_t need = sizeof(Entry) + key.text.size() * sizeof(char16_t) +
                      layout.vertices.size() * sizeof(win32dx9::DIFFBITMAPVERTEX) +
                      layout.runs.size() * sizeof(TextLayout::Run);
  if (need > m_maxBytes / 4) {
    // Too large to keep: placed again at every print, and nothing else pushed out for it.
    if (it != m_index.end()) {
      m_bytes -= it->second->bytes;
      m_entries.erase(it->second);
      m_index.erase(it);
    }
    return;
  }
  if (it != m_index.end()) {
    Entry& entry = *it->second;
    m_bytes -= entry.bytes;
    entry.layout = layout;
    entry.bytes = BytesOf(entry);
    m_bytes += entry.bytes;
    m_entries.splice(m_entries.begin(), m_entries, it->second);
  } else {
    Entry& entry = m_entries.emplace_front();
    entry.text.assign(key.text);
    entry.key = key;
    entry.key.text = entry.text;
    entry.layout = layout;
    entry.bytes = BytesOf(entry);
    m_bytes += entry.bytes;
    m_index.emplace(entry.key, m_entries.begin());
  }
  Trim();
}

void cl_TextLayoutCache::Clear() {
  m_index.clear();
  m_entries.clear();
  m_bytes = 0;
}

void cl_TextLayoutCache::SetLimits(size_t entries, size_t bytes) {
  m_maxEntries = entries;
  m_maxBytes = bytes;
  Trim();
}

void cl_TextLayoutCache::Trim() {
  while (!m_entries.empty() && (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes)) {
    const Entry& last = m_entries.back();
    m_index.erase(last.key);
    m_bytes -= last.bytes;
    m_entries.pop_back();
  }
}

// ---- The font ----------------------------------------------------------------------

cl_FreetypeFont::cl_FreetypeFont() = default;

cl_FreetypeFont::~cl_FreetypeFont() { ReleaseFace(); }

int32_t cl_FreetypeFont::OpenFaceCount() { return g_openFaces; }

void cl_FreetypeFont::ReleaseFace() {
  if (m_face) {
    FT_Done_Face(static_cast<FT_Face>(m_face));
    m_face = nullptr;
    --g_openFaces;
    ReleaseLibraryIfUnused();
  }
  for (Page& page : m_pages)
    if (page.texture) page.texture->Release();
  m_pages.clear();
  m_glyphs.clear();
  m_glyphOfIndex.clear();
  m_layouts.Clear();
  for (auto& block : m_blocks) block.reset();
  m_faceBytes.clear();
  m_currentPage = -1;
  m_rowHeight = 0;
  m_rowTallest = 0;
  m_glyphLoads = m_glyphRenders = 0;
  m_cursorX = m_cursorY = 0;
  m_pageSize = DEFAULT_PAGE_SIZE;
}

bool cl_FreetypeFont::Load(base::ResourceNode node, uint32_t extra) {
  if (!ReadProperties(node)) return false;
  ClearChanged();
  const base::String file = base::EntryAttribute(node, "file");
  LoadFace(file.IsEmpty() ? nullptr : file.CStr());
  return true;
}

void cl_FreetypeFont::LoadFace(const char* path) {
  if (!path) return;
  ReleaseFace();
  if (!AcquireLibrary()) return;
  // Content names files in any case and with either separator.
  const std::string resolved = sys::ResolvePath(path);
  FT_Face face = nullptr;
  const FT_Error error = FT_New_Face(g_library, resolved.c_str(), 0, &face);
  OpenedFace(face, error);
}

void cl_FreetypeFont::LoadFaceFromMemory(const uint8_t* data, size_t size) {
  ReleaseFace();
  if (!AcquireLibrary()) return;
  m_faceBytes.assign(data, data + size);
  FT_Face face = nullptr;
  const FT_Error error =
      FT_New_Memory_Face(g_library, m_faceBytes.data(), FT_Long(m_faceBytes.size()), 0, &face);
  OpenedFace(face, error);
}

void cl_FreetypeFont::OpenedFace(void* opened, int32_t error) {
  FT_Face face = static_cast<FT_Face>(opened);
  if (error != 0 || !face) {
    base::Trace(error == FT_Err_Unknown_File_Format ? "FreetypeFont: ERROR Unsupported font format"
                                                    : "FreetypeFont: ERROR Could not read font file");
    m_faceBytes.clear();
    ReleaseLibraryIfUnused();
    return;
  }
  m_face = face;
  ++g_openFaces;

  // A size the face cannot be set to leaves a font that draws nothing.
  if (m_size <= 0 || m_size > MAX_SIZE) {
    base::Trace("FreetypeFont: ERROR Unsupported font size %d", m_size);
    ReleaseFace();
    return;
  }
  if (FT_Set_Pixel_Sizes(face, FT_UInt(m_size), FT_UInt(m_size + 1)) != 0) {
    ReleaseFace();
    return;
  }

  // Pages hold the largest glyph the face can have, so that no bitmap is ever
  // written outside one; glyphs far beyond the size (a broken bounding box) are not
  // worth pages that large and are skipped instead.
  int64_t largest = 0;
  if (FT_IS_SCALABLE(face)) {
    const FT_Size_Metrics& m = face->size->metrics;
    const int64_t w = FT_MulFix(int64_t(face->bbox.xMax) - face->bbox.xMin, m.x_scale);
    const int64_t h = FT_MulFix(int64_t(face->bbox.yMax) - face->bbox.yMin, m.y_scale);
    largest = (std::max(w, h) + 63) / 64 + 2;
  }
  const int32_t cap = std::min(2048, NextPowerOfTwo(4 * int64_t(m_size + 1), DEFAULT_PAGE_SIZE));
  m_pageSize = std::min(cap, NextPowerOfTwo(largest, DEFAULT_PAGE_SIZE));

  m_rowHeight = 0;
  if (!NewPage()) return;
  PreloadGlyphs();
}

bool cl_FreetypeFont::CreatePageTexture(Page& page) {
  gpu::Device* device = grGetD3DDevice();
  if (!device) return false;
  const gpu::Result r = device->CreateTexture(uint32_t(m_pageSize), uint32_t(m_pageSize), 1, 0,
                                              gpu::Format::A8, gpu::Pool::Managed, &page.texture);
  if (gpu::Succeeded(r) && page.texture) return true;
  page.texture = nullptr;
  switch (r) {
    case gpu::Result::OutOfVideoMemory:
      base::Trace("Out of graphics memory");
      break;
    case gpu::Result::InvalidCall:
      base::Trace("Invalid Call");
      break;
    default:
      base::Trace("Unknown Error");
      break;
  }
  return false;
}

bool cl_FreetypeFont::NewPage() {
  Page page;
  // Without a device (tools, the headless platform) a page is kept in memory only;
  // its texture is made when it is first drawn from.
  if (grGetD3DDevice() && !CreatePageTexture(page)) return false;
  page.pixels.assign(size_t(m_pageSize) * size_t(m_pageSize), 0);
  page.dirty = true;
  m_pages.push_back(std::move(page));
  m_layouts.Clear();
  m_currentPage = int32_t(m_pages.size()) - 1;
  m_cursorX = m_cursorY = 0;
  m_rowTallest = 0;
  return true;
}

bool cl_FreetypeFont::ReserveCell(int32_t width, int32_t rows) {
  if (m_cursorX + float(width) > float(m_pageSize)) {
    m_cursorX = 0;
    m_cursorY += float(m_rowTallest + GLYPH_GAP);
    m_rowTallest = 0;
  }
  if (m_currentPage < 0 || m_cursorY + float(rows) > float(m_pageSize)) {
    if (!NewPage()) return false;
  }
  m_rowTallest = std::max(m_rowTallest, rows);
  return true;
}

const GlyphInfo* cl_FreetypeFont::FindGlyph(uint32_t code) const {
  if (code < 0x10000) {
    const auto& block = m_blocks[code >> 8];
    return block ? block[code & 0xFF] : nullptr;
  }
  auto it = m_glyphs.find(int32_t(code));
  return it == m_glyphs.end() ? nullptr : &it->second;
}

bool cl_FreetypeFont::EnsureGlyph(uint32_t code) {
  if (FindGlyph(code)) return true;
  if (!m_face || code > 0x7FFFFFFF) return false;
  FT_Face face = static_cast<FT_Face>(m_face);
  const FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
  // Codes of one glyph (every code the face lacks shows its missing-glyph box) share
  // its cell: a page holds more glyphs and a text spreads over fewer pages. An index
  // refused once is not loaded again (a damaged face can send every code it lacks to
  // one huge glyph).
  if (const auto shared = m_glyphOfIndex.find(uint32_t(index)); shared != m_glyphOfIndex.end()) {
    if (!shared->second) return false;
    StoreGlyph(code, *shared->second);
    return true;
  }
  const auto refuse = [&] {
    m_glyphOfIndex[uint32_t(index)] = nullptr;
    return false;
  };
  ++m_glyphLoads;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return refuse();
  // An outline whose box is wider or taller than a page is refused before it is
  // rasterised (FreeType would fill a bitmap of that size only for it to be dropped).
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const int64_t limit = (int64_t(m_pageSize) + 2) * 64;
    if (int64_t(box.xMax) - int64_t(box.xMin) > limit || int64_t(box.yMax) - int64_t(box.yMin) > limit)
      return refuse();
  }
  ++m_glyphRenders;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return refuse();
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  // 8-bit coverage, or 1-bit strikes widened to it; anything else (colour bitmaps) is
  // not drawn from.
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && !mono && bitmap.rows > 0 && bitmap.width > 0)
    return refuse();
  const int32_t width = int32_t(bitmap.width), rows = int32_t(bitmap.rows);

  if (width > m_pageSize || rows > m_pageSize) return refuse();
  if (!ReserveCell(width, rows)) return false;  // (tried again later)
  if (m_currentPage < 0 || m_currentPage >= int32_t(m_pages.size())) return false;
  Page& page = m_pages[size_t(m_currentPage)];
  const int32_t cx = int32_t(m_cursorX), cy = int32_t(m_cursorY);
  // A damaged face can hand out a bitmap with rows but no width or no pixels.
  const int32_t copyRows = (bitmap.buffer && width > 0) ? rows : 0;
  for (int32_t r = 0; r < copyRows; ++r) {
    const uint8_t* src = bitmap.pitch >= 0 ? bitmap.buffer + ptrdiff_t(r) * bitmap.pitch
                                           : bitmap.buffer + ptrdiff_t(rows - 1 - r) * -bitmap.pitch;
    uint8_t* dst = &page.pixels[size_t(cy + r) * size_t(m_pageSize) + size_t(cx)];
    if (mono)
      for (int32_t c = 0; c < width; ++c) dst[c] = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
    else
      std::memcpy(dst, src, size_t(width));
  }
  if (rows > 0 && width > 0) page.dirty = true;

  const float ps = float(m_pageSize);
  GlyphInfo info;
  info.s0 = m_cursorX / ps;
  info.t0 = m_cursorY / ps;
  info.s1 = info.s0 + float(width) / ps;
  info.t1 = info.t0 + float(rows) / ps;
  info.top = face->glyph->bitmap_top;
  info.advanceX = float(face->glyph->advance.x >> 6);
  info.advanceY = float(face->glyph->advance.y >> 6);
  info.width = float(width);
  info.height = float(rows);
  info.page = m_currentPage;
  info.glyphIndex = int32_t(index);
  m_rowHeight = std::max(m_rowHeight, 2 * rows - info.top);
  m_cursorX += float(width + GLYPH_GAP);
  m_glyphOfIndex[uint32_t(index)] = &StoreGlyph(code, info);
  return true;
}

const GlyphInfo& cl_FreetypeFont::StoreGlyph(uint32_t code, const GlyphInfo& info) {
  const GlyphInfo& stored = m_glyphs[int32_t(code)] = info;
  if (code < 0x10000) {
    auto& block = m_blocks[code >> 8];
    if (!block) {
      block.reset(new const GlyphInfo*[256]);
      std::fill_n(block.get(), 256, nullptr);
    }
    block[code & 0xFF] = &stored;
  }
  // A new glyph can raise the line height, which every kept layout was placed with.
  m_layouts.Clear();
  return stored;
}

const GlyphInfo* cl_FreetypeFont::Glyph(uint32_t code) {
  if (const GlyphInfo* g = FindGlyph(code)) return g;
  return EnsureGlyph(code) ? FindGlyph(code) : nullptr;
}

void cl_FreetypeFont::PreloadGlyphs() {
  for (uint32_t code = 0; code < 256; ++code) EnsureGlyph(code);
}

bool cl_FreetypeFont::UploadPage(Page& page) {
  if (!page.texture) {
    if (!CreatePageTexture(page)) return false;
    page.dirty = true;
  }
  if (!page.dirty) return true;
  gpu::LockedRect locked;
  const gpu::Result r = page.texture->LockRect(0, &locked, nullptr, gpu::kLockDiscard);
  if (!gpu::Succeeded(r)) {
    base::Trace(r == gpu::Result::WasStillDrawing ? "Was still drawing"
                : r == gpu::Result::InvalidCall   ? "Invalid call"
                                                  : "Could not lock texture");
    return false;
  }
  for (int32_t y = 0; y < m_pageSize; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.bits) + ptrdiff_t(y) * locked.pitch,
                &page.pixels[size_t(y) * size_t(m_pageSize)], size_t(m_pageSize));
  const gpu::Result u = page.texture->UnlockRect(0);
  if (!gpu::Succeeded(u)) {
    base::Trace(u == gpu::Result::InvalidCall ? "Invalid call" : "Could not unlock texture");
    return false;
  }
  page.dirty = false;
  return true;
}

int32_t cl_FreetypeFont::LineWidth(const char16_t* text, int32_t count, float scale) {
  if (!text) return 0;
  int64_t width = 0;
  for (int32_t i = 0; text[i] != 0 && (count < 0 || i < count); ++i)
    if (const GlyphInfo* g = Glyph(text[i])) width += Advance(*g, scale);
  return ClampToInt(width);
}

int32_t cl_FreetypeFont::LineWidth(const TextLine& line, float scale) {
  return line.width >= 0 ? line.width : LineWidth(line.text, line.count, scale);
}

bool cl_FreetypeFont::SplitLines(const char16_t* text, int32_t boxWidth, std::vector<TextLine>& lines,
                                 float scale) {
  if (!text) return false;
  lines.clear();
  if (boxWidth >= 0 && boxWidth < m_size) {
    lines.push_back({text, -1});
    return true;
  }
  enum class Break { Space, Hyphen };
  const char16_t* start = text;
  int32_t count = 0;
  // The widths of the characters looked at on this line, and of the line up to the
  // break, so that a centred or right-aligned line is not measured again.
  int64_t width = 0, widthAtBreak = 0;
  const char16_t* breakAt = nullptr;
  Break kind = Break::Space;
  const char16_t* p = text;
  // Set when the last line was one character taken alone: the text may end there
  // without an empty line after it.
  bool tookOne = false;
  auto restart = [&](const char16_t* next) {
    start = p = next;
    count = 0;
    width = 0;
    breakAt = nullptr;
    tookOne = false;
  };
  auto add = [&](int32_t n, int64_t w) { lines.push_back({start, n, ClampToInt(w)}); };
  for (;;) {
    const char16_t c = *p;
    if (c == 0) {
      if (count > 0 || !tookOne) add(count, width);
      return true;
    }
    const GlyphInfo* g = Glyph(c);
    if (c == u'\n') {
      add(count, width);
      restart(p + 1);
      continue;
    }
    const int64_t before = width;
    if (g) width += Advance(*g, scale);
    if (c == u' ') {
      const char16_t n = p[1];
      if (n != u';' && n != u'?' && n != u'!' && n != u':') {
        breakAt = p;
        kind = Break::Space;
        widthAtBreak = before;
      }
    } else if (c == u'-') {
      breakAt = p;
      kind = Break::Hyphen;
      widthAtBreak = width;
    }
    if (boxWidth != -1 && width > boxWidth) {
      if (!breakAt) {
        // Every line takes at least one character, so that a character
        // wider than the box cannot stop the split from moving on.
        if (count == 0) {
          add(1, width);
          restart(p + 1);
          tookOne = true;
        } else {
          add(count, before);
          restart(p);
        }
      } else {
        add(int32_t(breakAt - start) + (kind == Break::Hyphen ? 1 : 0), widthAtBreak);
        restart(breakAt + 1);
      }
      continue;
    }
    ++count;
    ++p;
  }
}

void cl_FreetypeFont::DrawRun(const char16_t* text, int32_t count, int32_t x, int32_t y, uint32_t color,
                              float scale) {
  if (!text || !grGetD3DDevice() || !win32dx9::GetBitmapBatch()) return;
  m_quads.clear();
  m_quadsReach = 0;
  GatherRun(text, count, x, y, scale);
  m_placed.scaled = scale != 1.0f;
  GroupQuads(m_placed);
  DrawLayout(m_placed, color);
}

bool cl_FreetypeFont::GatherRun(const char16_t* text, int32_t count, int32_t x, int32_t y, float scale) {
  // Glyphs first met here are rasterised now; DrawLayout sends their pages to the
  // device before anything is drawn from them.
  const float fsize = float(m_size);
  float pen = float(x);
  float reach = std::abs(pen);
  for (const char16_t* p = text; *p && (count < 0 || p - text < count); ++p) {
    const GlyphInfo* g = Glyph(*p);
    if (!g) continue;
    if (g->page < 0 || g->page >= int32_t(m_pages.size())) return false;
    Page& page = m_pages[size_t(g->page)];
    if (!page.texture && !UploadPage(page)) return false;
    if (g->width > 0 && g->height > 0) {
      const float left = pen - 0.5f;
      const float top = float(y) - 0.5f + (fsize - float(g->top)) * scale;
      const float right = left + g->width * scale, bottom = top + g->height * scale;
      m_quads.push_back({g, left, top, right, bottom});
      reach = std::max({reach, std::abs(top), std::abs(right), std::abs(bottom)});
    }
    pen = float(Trunc(pen + g->advanceX * scale));
    reach = std::max(reach, std::abs(pen));
  }
  m_quadsReach = std::max(m_quadsReach, reach);
  return true;
}

void cl_FreetypeFont::GroupQuads(TextLayout& out) {
  // A counting sort by page, filled backwards from each page's end so that text order
  // holds within a page.
  const size_t pages = m_pages.size();
  m_pageStarts.assign(pages, 0);
  for (const Quad& q : m_quads) ++m_pageStarts[size_t(q.glyph->page)];
  out.runs.clear();
  uint32_t run = 0;
  for (size_t page = 0; page < pages; ++page) {
    if (m_pageStarts[page] == 0) continue;
    m_pageStarts[page] = run += m_pageStarts[page];  // the page's end, for now
    out.runs.push_back({int32_t(page), run});
  }
  out.vertices.resize(4 * m_quads.size());
  for (auto q = m_quads.rbegin(); q != m_quads.rend(); ++q) {
    const GlyphInfo& g = *q->glyph;
    win32dx9::DIFFBITMAPVERTEX* v = &out.vertices[4 * size_t(--m_pageStarts[size_t(g.page)])];
    v[0] = {q->left, q->top, 0.5f, 0.5f, 0xFFFFFFFF, g.s0, g.t0};
    v[1] = {q->right, q->top, 0.5f, 0.5f, 0xFFFFFFFF, g.s1, g.t0};
    v[2] = {q->right, q->bottom, 0.5f, 0.5f, 0xFFFFFFFF, g.s1, g.t1};
    v[3] = {q->left, q->bottom, 0.5f, 0.5f, 0xFFFFFFFF, g.s0, g.t1};
  }
  out.reach = m_quadsReach;
}

void TextLayout::Move(int32_t dx, int32_t dy) {
  const float fx = float(dx), fy = float(dy);
  for (win32dx9::DIFFBITMAPVERTEX& v : vertices) {
    v.x += fx;
    v.y += fy;
  }
  x += dx;
  y += dy;
  reach += float(std::max(std::abs(dx), std::abs(dy)));
}

void cl_FreetypeFont::DrawLayout(const TextLayout& layout, uint32_t color) {
  gpu::Device* device = grGetD3DDevice();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!device || !batch || layout.vertices.empty()) return;
  for (Page& page : m_pages)
    if (page.dirty && page.texture) UploadPage(page);
  // Quads others left in the batch go out first, as they would have with ours.
  batch->Flush();

  grSetBlendNone();
  grSetTextureFactorAlpha(nullptr, color);
  // Unscaled quads put every pixel centre on a texel centre, where linear filtering
  // reads exactly the texel: point sampling gives the same picture for less work.
  if (layout.scaled)
    grSetFilterLinear();
  else
    grSetFilterPoint();
  SetClampAddressing(device);
  device->SetFVF(win32dx9::DIFFBITMAPVERTEX::FVF);

  // Drawn page by page, one draw for each page the glyphs lie on, straight from the
  // layout's vertices. All the quads have one colour, and blending one colour over
  // itself gives the same result in any order, so overlapping glyphs look as they
  // would drawn one after the other.
  uint32_t begin = 0;
  for (const TextLayout::Run& run : layout.runs) {
    device->SetTexture(0, m_pages[size_t(run.page)].texture);
    for (uint32_t first = begin; first < run.end;) {
      const uint32_t quads = std::min(run.end - first, kQuadsPerDraw);
      device->DrawIndexedPrimitiveUP(gpu::PrimitiveType::TriangleList, 0, 4 * quads, 2 * quads, QuadIndices(),
                                     gpu::Format::Index16, &layout.vertices[4 * size_t(first)],
                                     sizeof(win32dx9::DIFFBITMAPVERTEX));
      first += quads;
    }
    begin = run.end;
  }
}

void cl_FreetypeFont::Print(float x, float y, const char16_t* text, uint32_t color, float scale) {
  Print(x, y, -1.0f, -1.0f, text, color, scale);
}

bool cl_FreetypeFont::LayOut(float x, float y, float width, float height, const char16_t* text, float scale,
                             bool gather, TextLayout& out) {
  if (!text) return false;
  m_quads.clear();
  m_quadsReach = 0;
  out.yShift = 0;
  out.scaled = scale != 1.0f;
  out.complete = true;
  if (!m_wordBreak) {
    out.x = Trunc(x);
    out.y = Trunc(y);
    if (gather) out.complete = GatherRun(text, -1, out.x, out.y, scale);
    GroupQuads(out);
    return true;
  }
  const int32_t boxWidth = Trunc(width);
  if (!SplitLines(text, boxWidth, m_lines, scale)) return false;
  const int32_t lineHeight = Trunc(float(m_rowHeight) * scale);
  const float lineCount = float(m_lines.size());
  if (height != -1.0f) {
    if (m_vAlignment == VALIGN_BOTTOM)
      out.yShift = float(Trunc(std::max(0.0f, height - lineCount * float(lineHeight))));
    else if (m_vAlignment == VALIGN_CENTER)
      out.yShift = float(Trunc(std::max(0.0f, (height - lineCount * float(lineHeight)) * 0.5f)));
  }
  // Every line's glyphs are gathered and drawn together, page by page.
  out.x = Trunc(x);
  out.y = Trunc(y + out.yShift);
  int64_t offset = 0;
  for (const TextLine& line : m_lines) {
    if (height != -1.0f && float(offset + lineHeight) > height + 0.5f) break;
    int32_t lx = out.x;
    if (width != -1.0f) {
      if (m_alignment == ALIGN_RIGHT)
        lx += Trunc(std::max(0.0f, width - float(LineWidth(line, scale))));
      else if (m_alignment == ALIGN_CENTER)
        lx += Trunc(std::max(0.0f, (width - float(LineWidth(line, scale))) * 0.5f));
    }
    if (gather && !GatherRun(line.text, line.count, lx, Trunc(float(int64_t(out.y) + offset)), scale))
      out.complete = false;
    offset += lineHeight;
  }
  GroupQuads(out);
  return true;
}

const TextLayout* cl_FreetypeFont::PrintLayout(float x, float y, float width, float height,
                                               const char16_t* text, float scale) {
  // Unscaled, every coordinate is a whole number or one plus a half, so moving a kept
  // layout by whole pixels gives exactly what placing it there gives, as long as the
  // sums stay well inside a float's whole numbers.
  constexpr float kExact = float(1 << 22);
  const cl_TextLayoutCache::Key key{
      std::u16string_view(text), width, height, scale, m_size, m_alignment, m_vAlignment, m_wordBreak};
  if (m_layouts.Enabled())
    if (TextLayout* kept = m_layouts.Find(key)) {
      const int64_t dx = int64_t(Trunc(x)) - kept->x, dy = int64_t(Trunc(y + kept->yShift)) - kept->y;
      if (dx == 0 && dy == 0) return kept;
      if (scale == 1.0f && kept->reach + float(std::max(std::abs(dx), std::abs(dy))) < kExact) {
        kept->Move(int32_t(dx), int32_t(dy));
        return kept;
      }
    }
  // Placing may add glyphs, which empties the cache: the layout is kept afterwards.
  if (!LayOut(x, y, width, height, text, scale, true, m_placed)) return nullptr;
  // A print that stopped short is placed again next time, when its page may be had.
  if (m_placed.complete) m_layouts.Store(key, m_placed);
  return &m_placed;
}

void cl_FreetypeFont::Print(float x, float y, float width, float height, const char16_t* text, uint32_t color,
                            float scale) {
  if (!text) return;
  if (!grGetD3DDevice() || !win32dx9::GetBitmapBatch()) {
    // Nothing to draw on; the split still caches the text's glyphs.
    LayOut(x, y, width, height, text, scale, false, m_placed);
    return;
  }
  if (const TextLayout* layout = PrintLayout(x, y, width, height, text, scale)) DrawLayout(*layout, color);
  if (m_wordBreak && m_debugView) DrawPages(25, 400, 256);
}

int32_t cl_FreetypeFont::GetTextWidth(const char16_t* text, float scale) {
  if (!text || !SplitLines(text, -1, m_lines, scale)) return 0;
  int32_t widest = 0;
  for (const TextLine& line : m_lines) widest = std::max(widest, LineWidth(line, scale));
  return widest;
}

int32_t cl_FreetypeFont::GetTextHeight(const char16_t* text, int32_t boxWidth, float scale) {
  if (boxWidth == 0) return Trunc(float(m_rowHeight) * scale);
  if (!SplitLines(text, boxWidth, m_lines, scale)) return 0;
  return Trunc(float(m_lines.size()) * float(m_rowHeight) * scale);
}

void cl_FreetypeFont::GetTextSize(float out[2], const char16_t* text, float scale) {
  const int32_t width = GetTextWidth(text, scale);
  out[0] = float(width);
  out[1] = float(GetTextHeight(text, width, scale));
}

int32_t cl_FreetypeFont::GetLineAt(const char16_t* text, int32_t boxWidth, float yOffset, int32_t& lineTop,
                                   int32_t& widest, float scale) {
  if (!SplitLines(text, boxWidth, m_lines, scale)) return -1;
  widest = 0;
  for (const TextLine& line : m_lines) widest = std::max(widest, LineWidth(line, scale));
  const float lineHeight = float(m_rowHeight) * scale;
  // A font without a face has no line height: no line lies under any point.
  const int64_t k = lineHeight > 0.0f ? Trunc(yOffset / lineHeight) : -1;
  if (yOffset != -1.0f && k >= 0 && k < int64_t(m_lines.size())) {
    lineTop = Trunc(float(k) * lineHeight);
    return int32_t(m_lines[size_t(k)].text - text);
  }
  lineTop = Trunc(float(m_lines.size()) * lineHeight);
  return -1;
}

void cl_FreetypeFont::DrawPages(int32_t x, int32_t y, int32_t size) {
  gpu::Device* device = grGetD3DDevice();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  if (!device || !batch) return;
  for (Page& page : m_pages) {
    UploadPage(page);
    grSetBlendNone();
    grSetTextureFactorAlpha(nullptr, 0xFFFFFFFF);
    SetClampAddressing(device);
    device->SetTexture(0, page.texture);
    const float left = float(x) - 0.5f, top = float(y) - 0.5f;
    AddQuad(batch, left, top, left + float(size), top + float(size), 0, 0, 1, 1);
    batch->Flush();
    grDrawRect(x, y, x + size, y + size, 0xFFFFFFFF);
    x += size + 5;
  }
}

}  // namespace gfx
