/*
 * Describes vertex layouts as a byte size together with the matching fixed-function flags, and
 * fills device vertex and index buffers. The Add calls build up a layout after Reset, and their
 * order matters because some assign the flags while later ones add bits. The buffers share one
 * pattern: Fill drops the old contents, optionally keeps a copy in memory, and uploads when there
 * is a device. Write needs that copy, since it does not read the device buffer back.
 */
#include "graphics/vertex_format.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"
#include "platform/graphics_device.h"

namespace gfx {

VertexFormat& VertexFormat::Reset() {
  *this = VertexFormat();
  fvfFlag = 1;
  return *this;
}

VertexFormat& VertexFormat::AddPosition() {
  vertexSize += 12;
  position = 1;
  if (fvfFlag) fvf = gpu::kFvfXyz;
  return *this;
}

// Call it after AddPosition and before AddNormals: it replaces fvf, so bits added earlier would be
// lost. Four values add 16 bytes, three weights and the index bytes.
VertexFormat& VertexFormat::AddBlendWeights(uint32_t n) {
  vertexSize += 4 * n;
  position = 1;
  blend = uint8_t(n | 0x20);
  // The last value carries the four bone index bytes.
  if (fvfFlag) fvf = gpu::kFvfXyzB4 | gpu::kFvfLastBetaUByte4;
  return *this;
}

VertexFormat& VertexFormat::AddNormals(uint32_t n) {
  vertexSize += 12 * n;
  normals = uint8_t(n);
  if (fvfFlag) fvf |= gpu::kFvfNormal;
  return *this;
}

// The count is put in with OR, so all sets belong in one call. Two floats are the default size and
// need no size bits.
VertexFormat& VertexFormat::AddTexCoordSets(uint32_t n) {
  vertexSize += 8 * n;
  for (uint32_t i = 0; i < n && i < 8; ++i) texSizes[i] = 2;
  if (fvfFlag) fvf |= n << gpu::kFvfTexCountShift;
  return *this;
}

VertexFormat& VertexFormat::SetTexCoordSize(uint32_t set, uint32_t components) {
  if (set >= 8) return *this;
  // Swaps the 8 bytes already counted by AddTexCoordSets for the new size. For one component the
  // unsigned term wraps, but the sum is right: 32 becomes 28.
  vertexSize += 4 * components - 8;
  texSizes[set] = uint8_t(components);
  if (fvfFlag) {
    if (components == 1) fvf |= gpu::kFvfTexSize1 << gpu::FvfTexSizeShift(set);
    if (components == 3) fvf |= gpu::kFvfTexSize3 << gpu::FvfTexSizeShift(set);
    if (components == 4) fvf |= gpu::kFvfTexSize4 << gpu::FvfTexSizeShift(set);
  }
  return *this;
}

// Returns the place after the last byte written, 32 bytes on for the Static layout.
uint8_t* VertexFormat::WriteVertex(uint8_t* out, const float p[3], const float n[3], const float t[2]) const {
  if (position) {
    std::memcpy(out, p, 12);
    out += 12;
  }
  if (normals) {
    std::memcpy(out, n, 12);
    out += 12;
  }
  for (int i = 0; i < 8 && texSizes[i]; ++i) {
    if (texSizes[i] != 2) continue;
    std::memcpy(out, t, 8);
    out += 8;
  }
  return out;
}

VertexFormat VertexFormat::Static() {
  VertexFormat f;
  f.Reset().AddPosition().AddNormals(1).AddTexCoordSets(1).SetTexCoordSize(0, 2);
  return f;
}

// 12 bytes of position, 16 of blend data, 12 of normal and 8 of texture coordinates make 48.
VertexFormat VertexFormat::Skinned() {
  VertexFormat f;
  f.Reset().AddPosition().AddBlendWeights(4).AddNormals(1).AddTexCoordSets(1).SetTexCoordSize(0, 2);
  return f;
}

// A fixed 24-byte record, with both numbers lowest byte first whatever the machine's own order.
void VertexFormat::ToBytes(uint8_t out[24]) const {
  out[0] = fvfFlag, out[1] = position, out[2] = reserved0, out[3] = blend, out[4] = normals;
  std::memcpy(out + 5, reserved1, 3);
  std::memcpy(out + 8, texSizes, 8);
  for (int i = 0; i < 4; ++i) {
    out[16 + i] = uint8_t(vertexSize >> (8 * i));
    out[20 + i] = uint8_t(fvf >> (8 * i));
  }
}

void VertexFormat::FromBytes(const uint8_t in[24]) {
  fvfFlag = in[0], position = in[1], reserved0 = in[2], blend = in[3], normals = in[4];
  std::memcpy(reserved1, in + 5, 3);
  std::memcpy(texSizes, in + 8, 8);
  // Cleared because the loop below only adds bits.
  vertexSize = fvf = 0;
  for (int i = 0; i < 4; ++i) {
    vertexSize |= uint32_t(in[16 + i]) << (8 * i);
    fvf |= uint32_t(in[20 + i]) << (8 * i);
  }
}

// Comparing the records leaves out padding but includes the reserved bytes.
bool VertexFormat::operator==(const VertexFormat& o) const {
  uint8_t a[24], b[24];
  ToBytes(a);
  o.ToBytes(b);
  return std::memcmp(a, b, 24) == 0;
}

bool VertexBuffer::Fill(uint32_t count, uint32_t stride, uint32_t fvf, const void* data, bool keep) {
  // Empties m_copy first, so data must not point into it. No count or no data then leaves an empty
  // buffer and success.
  Release();
  if (!count || !data) return true;
  const size_t bytes = size_t(count) * stride;
  // Write passes the size as int32_t, hence the upper limit.
  if (bytes == 0 || bytes > 0x7FFFFFFFu) return false;
  m_count = count, m_stride = stride, m_fvf = fvf;
  if (keep) m_copy.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  // Without a device (tools, headless runs) the data is only kept.
  gpu::Device* device = grGetD3DDevice();
  if (!device) return true;
  if (!gpu::Succeeded(device->CreateVertexBuffer(uint32_t(bytes), 0, fvf, gpu::Pool::Managed, &m_buffer))) {
    m_buffer = nullptr;
    Release();
    return false;
  }
  void* p = nullptr;
  if (!gpu::Succeeded(m_buffer->Lock(0, 0, &p, 0)) || !p) {
    base::Trace("VertexBuffer Lock failed\n");
    // Releasing also resets the counts and the copy, so a failed fill leaves an empty buffer.
    Release();
    return false;
  }
  std::memcpy(p, data, bytes);
  m_buffer->Unlock();
  return true;
}

bool VertexBuffer::FillFormatted(uint32_t count, const VertexFormat* format, const void* data, bool keep) {
  if (!count || !format || !data) return true;
  return Fill(count, format->GetVertexSize(), format->GetFVF(), data, keep);
}

bool VertexBuffer::Write(base::File& file) const {
  if (!HasCopy()) return false;
  bool ok = cache::WriteU32(file, m_count) && cache::WriteU32(file, m_stride) && cache::WriteU32(file, m_fvf);
  if (ok && m_count) ok = file.Write(m_copy.data(), int32_t(m_copy.size()));
  return ok;
}

void VertexBuffer::Release() {
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
  m_count = m_stride = m_fvf = 0;
  m_copy.clear();
  // clear alone would keep the memory reserved.
  m_copy.shrink_to_fit();
}

bool IndexBuffer::Fill(uint32_t count, const uint16_t* data, bool keep) {
  Release();
  if (!count || !data) return true;
  // Two bytes per index keep the size within int32_t: 0x3FFFFFFF * 2 is 0x7FFFFFFE.
  if (count > 0x3FFFFFFFu) return false;
  m_count = count;
  if (keep) m_copy.assign(data, data + count);
  gpu::Device* device = grGetD3DDevice();
  if (!device) return true;
  if (!gpu::Succeeded(
          device->CreateIndexBuffer(count * 2, 0, gpu::Format::Index16, gpu::Pool::Managed, &m_buffer))) {
    m_buffer = nullptr;
    Release();
    return false;
  }
  void* p = nullptr;
  if (!gpu::Succeeded(m_buffer->Lock(0, 0, &p, 0)) || !p) {
    base::Trace("IndexBuffer Lock failed\n");
    Release();
    return false;
  }
  std::memcpy(p, data, size_t(count) * 2);
  m_buffer->Unlock();
  return true;
}

bool IndexBuffer::Write(base::File& file) const {
  if (!HasCopy()) return false;
  if (!cache::WriteU32(file, m_count)) return false;
  if (!m_count) return true;
  // Lowest byte first on any machine: index 258 is written as 2, 1.
  std::vector<uint8_t> bytes(size_t(m_count) * 2);
  for (size_t i = 0; i < m_copy.size(); ++i) {
    bytes[2 * i] = uint8_t(m_copy[i]);
    bytes[2 * i + 1] = uint8_t(m_copy[i] >> 8);
  }
  return file.Write(bytes.data(), int32_t(bytes.size()));
}

void IndexBuffer::Release() {
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
  m_count = 0;
  m_copy.clear();
  m_copy.shrink_to_fit();
}

}  // namespace gfx
