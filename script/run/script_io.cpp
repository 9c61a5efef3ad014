/*
 * Gives every address met in a stream a number in order of first occurrence, with an object's own
 * serialisation following only its first number. MemoryIO supplies the bytes behind that
 * interface: writes append, reads advance a position, and an error sticks until the stream is
 * opened again.
 */
#include "script/run/script_io.h"

#include <cstring>

#include "script/run/var_extension.h"

namespace CSS {

ScriptIO::~ScriptIO() = default;

void ScriptIO::WriteU16(uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  Write(b, 2);
}

void ScriptIO::WriteU32(uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  Write(b, 4);
}

uint32_t ScriptIO::IdOf(const void* address) {
  // The new number is worked out before the insertion, so the first address gets 1, which leaves 0
  // for a null object. A known address keeps its entry.
  auto [it, added] = m_Ids.emplace(address, static_cast<uint32_t>(m_Ids.size() + 1));
  return it->second;
}

void ScriptIO::WriteObject(VarExtension* object) {
  if (!object) return WriteU32(0);
  bool first = m_Ids.find(object) == m_Ids.end();
  // Numbered before it is serialised, so an object that reaches itself through its members writes
  // only its number there and the recursion ends.
  WriteU32(IdOf(object));
  if (!first) return;
  m_Held.emplace_back(object);
  object->Serialize(*this);  // objects without a serialisation add nothing
}

void ScriptIO::ResetObjects() {
  m_Ids.clear();
  m_Held.clear();
}

MemoryIO::MemoryIO(std::vector<uint8_t> bytes) : m_Bytes(std::move(bytes)) {
  m_Size = static_cast<uint32_t>(m_Bytes.size());
}

bool MemoryIO::OpenRead(const char* path) {
  m_Position = 0;
  m_Error = false;
  m_Size = static_cast<uint32_t>(m_Bytes.size());
  return true;
}

void MemoryIO::Read(void* buffer, uint32_t count) {
  if (m_Error) return;
  if (count > m_Bytes.size() - m_Position) {
    m_Error = true;
    return;
  }
  std::memcpy(buffer, m_Bytes.data() + m_Position, count);
  m_Position += count;
}

bool MemoryIO::OpenWrite(const char* path) {
  m_Bytes.clear();
  m_Position = 0;
  m_Error = false;
  ResetObjects();
  return true;
}

void MemoryIO::Write(const void* buffer, uint32_t count) {
  if (m_Error || count == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  m_Bytes.insert(m_Bytes.end(), p, p + count);
}

}  // namespace CSS
