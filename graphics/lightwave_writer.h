// A small writer of LightWave object files, chunk by chunk, for tools and
// test fixtures: the caller decides every chunk, so odd sizes, long indices,
// extra layers and damaged files are as easy to make as plain ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base::lwo {

class Writer {
 public:
  using Bytes = std::vector<uint8_t>;

  // "LWO2" or "LWOB".
  explicit Writer(const char* formType = "LWO2") : m_type(formType) {}

  // A chunk with its header, padded to an even size.
  void Chunk(const char* id, const Bytes& body);
  // The whole file: "FORM", the size and the form type before the chunks.
  Bytes Finish() const;
  bool Save(const char* path) const;

  // Value writers (big-endian) for building chunk bodies.
  static void ID4(Bytes& out, const char* id);
  static void U2(Bytes& out, uint32_t v);
  static void U4(Bytes& out, uint32_t v);
  static void F4(Bytes& out, float v);
  // An index: two bytes below 0xFF00, else 0xFF and three bytes (or always
  // four bytes when `wide`).
  static void VX(Bytes& out, uint32_t v, bool wide = false);
  static void S0(Bytes& out, const std::string& text);

  // Common chunks.
  void Layer(uint32_t index, const std::string& name = "");
  void Points(const std::vector<float>& xyz);
  // Polygons of type "FACE" from corner lists (LWO2 form).
  void Polygons(const std::vector<std::vector<uint32_t>>& polygons, bool wide = false);
  void Tags(const std::vector<std::string>& tags);
  // "PTAG" of type "SURF": polygon and tag number pairs.
  void SurfaceTags(const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
  // A surface with one colour sub-chunk.
  void Surface(const std::string& name);
  // A "VMAP" of type "TXUV": point number and (u, v) per entry.
  void TexCoords(const std::string& name,
                 const std::vector<std::pair<uint32_t, std::pair<float, float>>>& entries);

 private:
  std::string m_type;
  Bytes m_chunks;
};

}  // namespace base::lwo
