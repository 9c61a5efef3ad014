// The byte stream that script objects write themselves to. Objects met more than once
// are written once; every later occurrence is their stream number alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/refobj.h"

namespace CSS {

class VarExtension;

// The little-endian u32 at `p`, and storing one there.
inline uint32_t LoadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

class ScriptIO {
 public:
  virtual ~ScriptIO();

  virtual bool OpenRead(const char* path) = 0;
  virtual void Read(void* buffer, uint32_t count) = 0;
  virtual void Close() = 0;
  virtual bool OpenWrite(const char* path) = 0;
  virtual void Write(const void* buffer, uint32_t count) = 0;

  // Little-endian fields.
  void WriteU8(uint8_t v) { Write(&v, 1); }
  void WriteU16(uint16_t v);
  void WriteU32(uint32_t v);
  // The object's stream number and, the first time it occurs in this stream, its own
  // serialisation. Numbers count from 1 in order of first occurrence: addresses never
  // reach the stream.
  void WriteObject(VarExtension* object);
  // The stream number of any other address that the stream refers to (a referenced
  // cell); shared with the objects' numbering.
  uint32_t IdOf(const void* address);

  bool HasError() const { return m_Error; }
  uint32_t Size() const { return m_Size; }
  // Forgets the objects written so far (and lets go of them).
  void ResetObjects();

 protected:
  bool m_Error = false;
  uint32_t m_Size = 0;

 private:
  std::map<const void*, uint32_t> m_Ids;
  // Written objects are held so that no other object can take their address, and so
  // their number, while the stream lives.
  std::vector<ahead::RefPtr> m_Held;
};

// A stream over bytes in memory: for tests, and for callers that want the bytes.
class MemoryIO : public ScriptIO {
 public:
  MemoryIO() = default;
  explicit MemoryIO(std::vector<uint8_t> bytes);

  bool OpenRead(const char* path) override;
  void Read(void* buffer, uint32_t count) override;
  void Close() override {}
  bool OpenWrite(const char* path) override;
  void Write(const void* buffer, uint32_t count) override;

  const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

 private:
  std::vector<uint8_t> m_Bytes;
  size_t m_Position = 0;
};

}  // namespace CSS
