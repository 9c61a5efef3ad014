// Little-endian field writers and bounded readers for the mesh and skeleton
// caches. The writer gathers fields and hands them to the file in blocks; the
// reader checks every count against what the file still holds, so a damaged
// cache reads as "bad" instead of allocating or reading past its end.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "foundation/string.h"
#include "foundation/vector.h"

namespace base {

class CacheWriter {
 public:
  explicit CacheWriter(File& file) : m_file(file) { m_buffer.reserve(1 << 16); }

  void U8(uint8_t v) { m_buffer.push_back(v); }
  void U32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    Bytes(b, 4);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Vec3(const Vector3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_buffer.insert(m_buffer.end(), p, p + n);
    if (m_buffer.size() >= (1 << 16)) Flush();
  }
  // Length, then the bytes without terminator.
  void String(const base::String& text) {
    U32(static_cast<uint32_t>(text.Length()));
    Bytes(text.CStr(), static_cast<size_t>(text.Length()));
  }
  void Flush() {
    if (!m_buffer.empty() && !m_file.Write(m_buffer.data(), static_cast<int32_t>(m_buffer.size())))
      m_ok = false;
    m_buffer.clear();
  }
  void Fail() { m_ok = false; }
  // Writes what is pending; true when every write succeeded.
  bool Finish() {
    Flush();
    return m_ok;
  }

 private:
  File& m_file;
  std::vector<uint8_t> m_buffer;
  bool m_ok = true;
};

class CacheReader {
 public:
  explicit CacheReader(File& file) : m_file(file) {}

  bool Ok() const { return m_ok; }
  void Fail() { m_ok = false; }

  bool Bytes(void* out, int64_t n) {
    if (!m_ok || n < 0 || n > m_file.GetRemaining() || !m_file.Read(out, static_cast<int32_t>(n))) {
      m_ok = false;
      std::memset(out, 0, n > 0 ? static_cast<size_t>(n) : 0);
      return false;
    }
    return true;
  }
  uint8_t U8() {
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  uint32_t U32() {
    uint8_t b[4] = {};
    if (!m_ok || !Bytes(b, 4)) return 0;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t bits = U32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  Vector3 Vec3() {
    const float x = F32(), y = F32();
    return Vector3(x, y, F32());
  }
  // A stored count (signed; below 1 means none) whose elements take at least
  // `minBytes` each: more than the rest of the file can hold fails the read.
  int32_t Count(int64_t minBytes) {
    const int32_t n = I32();
    if (!m_ok || n < 1) return 0;
    if (static_cast<int64_t>(n) * minBytes > m_file.GetRemaining()) {
      m_ok = false;
      return 0;
    }
    return n;
  }
  void String(base::String& out) {
    const int32_t n = Count(1);
    out = base::String();
    if (n <= 0) return;
    std::vector<char> text(static_cast<size_t>(n));
    if (Bytes(text.data(), n)) out.Assign(text.data(), n);
  }

 private:
  File& m_file;
  bool m_ok = true;
};

}  // namespace base
