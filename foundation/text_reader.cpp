#include "foundation/text_reader.h"

#include <cstdlib>
#include <cstring>

#include "foundation/file.h"

namespace base {

namespace {

bool IsTokenSeparator(char c) { return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r' || c == '\0'; }

}  // namespace

int32_t cl_TokenLine::CountTokens() const {
  int32_t n = 0;
  for (const char* p = m_line; *p;) {
    while (*p && IsTokenSeparator(*p)) ++p;
    if (!*p) break;
    ++n;
    while (*p && !IsTokenSeparator(*p)) ++p;
  }
  return n;
}

const char* cl_TokenLine::GetToken(int32_t index) const {
  if (index < 0) return nullptr;
  const char* p = m_line;
  for (int32_t i = 0;; ++i) {
    while (*p && IsTokenSeparator(*p)) ++p;
    if (!*p) return nullptr;
    const char* end = p;
    while (*end && !IsTokenSeparator(*end)) ++end;
    if (i == index) {
      size_t n = static_cast<size_t>(end - p);
      std::memcpy(m_scratch, p, n);
      m_scratch[n] = 0;
      return m_scratch;
    }
    p = end;
  }
}

int32_t cl_TokenLine::GetTokenInt(int32_t index) const {
  const char* t = GetToken(index);
  return t ? static_cast<int32_t>(std::strtol(t, nullptr, 10)) : 0;
}

float cl_TokenLine::GetTokenFloat(int32_t index) const {
  const char* t = GetToken(index);
  return t ? static_cast<float>(std::strtod(t, nullptr)) : 0.0f;
}

String cl_TokenLine::GetTokenString(int32_t index) const {
  const char* t = GetToken(index);
  return t ? String(t) : String();
}

// ---- file reader ----

cl_TextFileReader::~cl_TextFileReader() { Close(); }

bool cl_TextFileReader::Open(const char* path) {
  Close();
  m_line[0] = 0;
  m_file = path ? OpenStdioFile(path, "rb") : nullptr;
  return m_file != nullptr;
}

void cl_TextFileReader::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool cl_TextFileReader::ReadLine() {
  m_line[0] = 0;
  if (!m_file) return false;
  // 255 characters and the terminator, as the line has always held.
  return std::fgets(m_line, kLineChars, m_file) != nullptr;
}

// ---- buffer reader ----

cl_TextBufferReader::cl_TextBufferReader(const char* text, int32_t size)
    : m_text(text), m_size(text && size > 0 ? size : 0) {}

bool cl_TextBufferReader::ReadLine() {
  m_line[0] = 0;
  if (m_size == 0 || m_pos >= m_size) return false;
  int32_t n = 0;
  while (m_pos + n < m_size && n < kLineChars && !IsLineEnd(m_text[m_pos + n])) ++n;
  std::memcpy(m_line, m_text + m_pos, static_cast<size_t>(n));
  m_line[n] = 0;
  m_pos += n;
  while (m_pos < m_size && IsLineEnd(m_text[m_pos])) ++m_pos;
  return true;
}

}  // namespace base
