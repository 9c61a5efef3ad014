/*
 * Assembles numbers byte by byte with shifts, so a record does not depend on the host's byte
 * order. The functions pass on the file call's success, and reads have to follow the order of the
 * writes.
 */
#pragma once
// Field-by-field reading and writing of the graphics caches' records: little-endian
// integers and floats, at the current position of a base::File.

#include <cstdint>
#include <cstring>

#include "foundation/file.h"

namespace gfx::cache {

inline bool WriteU32(base::File& f, uint32_t v) {
  // Low byte first: 0x11223344 is stored as 44 33 22 11.
  const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  return f.Write(b, 4);
}
inline bool WriteI32(base::File& f, int32_t v) { return WriteU32(f, uint32_t(v)); }
inline bool WriteF32(base::File& f, float v) {
  uint32_t u;
  // Copies the bit pattern; a cast would convert the value and lose the fraction.
  std::memcpy(&u, &v, 4);
  return WriteU32(f, u);
}
inline bool WriteU8(base::File& f, uint8_t v) { return f.Write(&v, 1); }
inline bool ReadU32(base::File& f, uint32_t& v) {
  uint8_t b[4];
  if (!f.Read(b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}
inline bool ReadI32(base::File& f, int32_t& v) {
  uint32_t u;
  if (!ReadU32(f, u)) return false;
  v = int32_t(u);
  return true;
}
inline bool ReadF32(base::File& f, float& v) {
  uint32_t u;
  if (!ReadU32(f, u)) return false;
  std::memcpy(&v, &u, 4);
  return true;
}
inline bool ReadU8(base::File& f, uint8_t& v) { return f.Read(&v, 1); }

}  // namespace gfx::cache
