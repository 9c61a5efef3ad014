/*
 * Builds a LightWave file in memory. Each element method encodes a body and passes it to Chunk,
 * which appends it to m_chunks; Finish puts the form header in front and Save writes the result.
 * Chunks keep the order of the calls, so points must come before the polygons and maps that refer
 * to them, and polygons and tags before SurfaceTags.
 */
#include "graphics/lightwave_writer.h"

#include <cstdio>
#include <cstring>

#include "foundation/file_helpers.h"

namespace base::lwo {

// id must have at least four characters.
void Writer::ID4(Bytes& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}

void Writer::U2(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Writer::U4(Bytes& out, uint32_t v) {
  U2(out, v >> 16);
  U2(out, v & 0xFFFFu);
}

void Writer::F4(Bytes& out, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  U4(out, bits);
}

void Writer::VX(Bytes& out, uint32_t v, bool wide) {
  // From 0xFF00 up the first byte would read as the long form's marker: 0xFEFF is written FE FF,
  // but 0xFF00 as FF 00 FF 00. Only the low 24 bits are kept.
  if (v < 0xFF00u && !wide) {
    U2(out, v);
    return;
  }
  out.push_back(0xFF);
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Writer::S0(Bytes& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  if ((text.size() + 1) & 1) out.push_back(0);
}

void Writer::Chunk(const char* id, const Bytes& body) {
  ID4(m_chunks, id);
  // The size leaves out the pad byte, which the reader adds back for odd sizes.
  U4(m_chunks, static_cast<uint32_t>(body.size()));
  m_chunks.insert(m_chunks.end(), body.begin(), body.end());
  if (body.size() & 1) m_chunks.push_back(0);
}

Writer::Bytes Writer::Finish() const {
  Bytes out;
  ID4(out, "FORM");
  // The 4 extra bytes are the form type, which the size includes.
  U4(out, static_cast<uint32_t>(m_chunks.size() + 4));
  ID4(out, m_type.c_str());
  out.insert(out.end(), m_chunks.begin(), m_chunks.end());
  return out;
}

bool Writer::Save(const char* path) const {
  const Bytes bytes = Finish();
  return WriteFile(path, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void Writer::Layer(uint32_t index, const std::string& name) {
  Bytes b;
  U2(b, index);
  U2(b, 0);
  for (int i = 0; i < 3; ++i) F4(b, 0.0f);
  S0(b, name);
  Chunk("LAYR", b);
}

void Writer::Points(const std::vector<float>& xyz) {
  Bytes b;
  for (float v : xyz) F4(b, v);
  Chunk("PNTS", b);
}

void Writer::Polygons(const std::vector<std::vector<uint32_t>>& polygons, bool wide) {
  Bytes b;
  ID4(b, "FACE");
  for (const auto& p : polygons) {
    // The count has ten bits, so a polygon may have at most 1023 corners; the flag bits above stay
    // 0.
    U2(b, static_cast<uint32_t>(p.size()) & 0x3FFu);
    for (uint32_t v : p) VX(b, v, wide);
  }
  Chunk("POLS", b);
}

void Writer::Tags(const std::vector<std::string>& tags) {
  Bytes b;
  for (const auto& t : tags) S0(b, t);
  Chunk("TAGS", b);
}

void Writer::SurfaceTags(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  Bytes b;
  ID4(b, "SURF");
  for (const auto& [polygon, tag] : pairs) {
    VX(b, polygon);
    VX(b, tag);
  }
  Chunk("PTAG", b);
}

void Writer::Surface(const std::string& name) {
  Bytes b;
  S0(b, name);
  // The empty source name still takes two zero bytes, which ReadSurface expects before the
  // records.
  S0(b, "");
  ID4(b, "COLR");
  // Three 4-byte floats and the closing 2-byte zero make 14.
  U2(b, 14);
  for (int i = 0; i < 3; ++i) F4(b, 0.8f);
  U2(b, 0);
  Chunk("SURF", b);
}

void Writer::TexCoords(const std::string& name,
                       const std::vector<std::pair<uint32_t, std::pair<float, float>>>& entries) {
  Bytes b;
  ID4(b, "TXUV");
  // Two values per entry, matching the u and v written below.
  U2(b, 2);
  S0(b, name);
  for (const auto& [point, uv] : entries) {
    VX(b, point);
    F4(b, uv.first);
    F4(b, uv.second);
  }
  Chunk("VMAP", b);
}

}  // namespace base::lwo
