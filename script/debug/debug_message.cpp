/*
 * Appends values to a byte buffer and reads them back from a moving position, checking the bytes
 * left before a read.
 */
#include "script/debug/debug_message.h"

#include <cstring>

#include "script/run/script_io.h"

namespace CSS {

DebugMessage& DebugMessage::PutU32(uint32_t value) {
  // 0x01020304 goes out as 04 03 02 01, whatever the machine's own byte order.
  for (int i = 0; i < 4; ++i) m_Bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return *this;
}

DebugMessage& DebugMessage::PutBool(bool value) {
  m_Bytes.push_back(value ? 1 : 0);
  return *this;
}

DebugMessage& DebugMessage::PutString(const char* text) {
  if (text) m_Bytes.insert(m_Bytes.end(), text, text + std::strlen(text));
  m_Bytes.push_back(0);
  return *this;
}

DebugMessage& DebugMessage::PutBytes(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (p && size) m_Bytes.insert(m_Bytes.end(), p, p + size);
  return *this;
}

uint32_t DebugMessage::GetU32() {
  // A short buffer and a stored zero both give 0, so a caller that must tell them apart has to
  // check Remaining first.
  if (Remaining() < 4) return 0;
  m_Position += 4;
  return LoadU32(m_Bytes.data() + m_Position - 4);
}

bool DebugMessage::GetBool() {
  if (Remaining() < 1) return false;
  return m_Bytes[m_Position++] != 0;
}

bool DebugMessage::GetString(std::string& out) {
  out.clear();
  const uint8_t* start = m_Bytes.data() + m_Position;
  const void* nul = Remaining() ? std::memchr(start, 0, Remaining()) : nullptr;
  if (!nul) {
    m_Position = static_cast<int32_t>(Size());
    return false;
  }
  const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
  out.assign(reinterpret_cast<const char*>(start), n);
  // One more than the text's length, to step over its NUL.
  m_Position += static_cast<int32_t>(n + 1);
  return true;
}

}  // namespace CSS
