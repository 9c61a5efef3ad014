// The byte buffers the script debugger and the outside tool exchange: u32 values
// least significant byte first, bools as one byte, strings NUL-terminated (an absent
// string is a lone NUL) and raw blocks as they are. Reading past the end gives 0 or an
// absent string, never a read outside the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace CSS {

class DebugMessage {
 public:
  DebugMessage() = default;
  DebugMessage(const uint8_t* bytes, size_t size) : m_Bytes(bytes, bytes + size) {}
  // A message that starts with its command or reply code.
  explicit DebugMessage(uint32_t code) { PutU32(code); }

  // ---- writing ------------------------------------------------------------------------
  DebugMessage& PutU32(uint32_t value);
  DebugMessage& PutI32(int32_t value) { return PutU32(static_cast<uint32_t>(value)); }
  DebugMessage& PutBool(bool value);
  // Null writes the absent string.
  DebugMessage& PutString(const char* text);
  DebugMessage& PutString(const std::string& text) { return PutString(text.c_str()); }
  DebugMessage& PutBytes(const void* bytes, size_t size);

  // ---- reading ------------------------------------------------------------------------
  // 0 (position unchanged) when fewer than 4 bytes are left.
  uint32_t GetU32();
  int32_t GetI32() { return static_cast<int32_t>(GetU32()); }
  bool GetBool();
  // False for an absent string: no NUL before the end (position moved to the end).
  bool GetString(std::string& out);

  const uint8_t* Data() const { return m_Bytes.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }
  int32_t Position() const { return m_Position; }
  void Rewind() { m_Position = 0; }
  uint32_t Remaining() const { return Size() - static_cast<uint32_t>(m_Position); }

 private:
  std::vector<uint8_t> m_Bytes;
  int32_t m_Position = 0;
};

}  // namespace CSS
