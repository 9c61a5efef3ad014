#pragma once
// The vertex layout of models, from which both the vertex size and the device's
// vertex-format code follow, and the model's vertex and index buffers, which can keep
// a copy of their data for writing the model cache.

#include <cstdint>
#include <vector>

#include "backend/gpu.h"

namespace base {
class File;
}

namespace gfx {

class VertexFormat {
 public:
  // Builders: each adds its bytes behind what was added before.
  VertexFormat& Reset();
  VertexFormat& AddPosition();
  VertexFormat& AddBlendWeights(uint32_t n);
  VertexFormat& AddNormals(uint32_t n);
  VertexFormat& AddTexCoordSets(uint32_t n);
  VertexFormat& SetTexCoordSize(uint32_t set, uint32_t components);

  uint32_t GetVertexSize() const { return vertexSize; }
  uint32_t GetFVF() const { return fvf; }
  // Position, normal and the one texture pair per set of size 2, as the builders
  // laid them out; no blend values. Returns the byte after the vertex.
  uint8_t* WriteVertex(uint8_t* destination, const float position[3], const float normal[3],
                       const float texCoord[2]) const;

  static VertexFormat Static();   // 32 bytes, 0x112
  static VertexFormat Skinned();  // 48 bytes, 0x111C

  // The 24-byte record of the model cache.
  void ToBytes(uint8_t out[24]) const;
  void FromBytes(const uint8_t in[24]);
  bool operator==(const VertexFormat& o) const;

  uint8_t fvfFlag = 0;
  uint8_t position = 0;
  uint8_t reserved0 = 0;
  uint8_t blend = 0;
  uint8_t normals = 0;
  uint8_t reserved1[3] = {};
  uint8_t texSizes[8] = {};
  uint32_t vertexSize = 0;
  uint32_t fvf = 0;
};

class VertexBuffer {
 public:
  VertexBuffer() = default;
  ~VertexBuffer() { Release(); }
  VertexBuffer(const VertexBuffer&) = delete;
  VertexBuffer& operator=(const VertexBuffer&) = delete;

  // Replaces the contents; with count and data non-zero, a managed device buffer of
  // count x stride bytes (and a kept copy when keep). False when the buffer could not
  // be made (the buffer is then empty).
  bool Fill(uint32_t count, uint32_t stride, uint32_t fvf, const void* data, bool keep);
  bool FillFormatted(uint32_t count, const VertexFormat* format, const void* data, bool keep);
  // Count, stride and format code, then the kept copy; false without a kept copy.
  bool Write(base::File& file) const;
  void Release();

  gpu::VertexBuffer* GetD3DBuffer() const { return m_buffer; }
  uint32_t GetCount() const { return m_count; }
  uint32_t GetStride() const { return m_stride; }
  uint32_t GetFVF() const { return m_fvf; }
  const std::vector<uint8_t>& GetCopy() const { return m_copy; }
  bool HasCopy() const { return m_count == 0 || !m_copy.empty(); }

 private:
  gpu::VertexBuffer* m_buffer = nullptr;
  uint32_t m_count = 0, m_stride = 0, m_fvf = 0;
  std::vector<uint8_t> m_copy;
};

class IndexBuffer {
 public:
  IndexBuffer() = default;
  ~IndexBuffer() { Release(); }
  IndexBuffer(const IndexBuffer&) = delete;
  IndexBuffer& operator=(const IndexBuffer&) = delete;

  bool Fill(uint32_t count, const uint16_t* data, bool keep);
  bool Write(base::File& file) const;
  void Release();

  gpu::IndexBuffer* GetD3DBuffer() const { return m_buffer; }
  uint32_t GetCount() const { return m_count; }
  const std::vector<uint16_t>& GetCopy() const { return m_copy; }
  bool HasCopy() const { return m_count == 0 || !m_copy.empty(); }

 private:
  gpu::IndexBuffer* m_buffer = nullptr;
  uint32_t m_count = 0;
  std::vector<uint16_t> m_copy;
};

}  // namespace gfx
