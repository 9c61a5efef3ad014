#pragma once
// Line-and-token readers for simple text formats such as lip-sync files. Tokens
// are separated by any run of blank, comma, line feed, carriage return and tab.
// ReadLine returns true whenever it read a line, the last one included, so
// `while (reader.ReadLine())` sees every line.

#include <cstdint>
#include <cstdio>

#include "foundation/string.h"

namespace base {

class cl_TokenLine {
 public:
  static constexpr int kLineChars = 256;

  int32_t CountTokens() const;
  // The token with that index (0-based) or null. Points into this reader's
  // scratch buffer, valid until its next token call.
  const char* GetToken(int32_t index) const;
  int32_t GetTokenInt(int32_t index) const;
  float GetTokenFloat(int32_t index) const;
  String GetTokenString(int32_t index) const;
  const char* GetLine() const { return m_line; }

 protected:
  char m_line[kLineChars + 1] = {};

 private:
  mutable char m_scratch[kLineChars + 1] = {};
};

class cl_TextFileReader : public cl_TokenLine {
 public:
  cl_TextFileReader() = default;
  ~cl_TextFileReader();
  cl_TextFileReader(const cl_TextFileReader&) = delete;
  cl_TextFileReader& operator=(const cl_TextFileReader&) = delete;

  bool Open(const char* path);
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  // Reads the next line (up to 255 characters; its line end stays in the line).
  bool ReadLine();

  int32_t CountTokens() const { return m_file ? cl_TokenLine::CountTokens() : 0; }
  const char* GetToken(int32_t index) const { return m_file ? cl_TokenLine::GetToken(index) : nullptr; }
  int32_t GetTokenInt(int32_t index) const { return m_file ? cl_TokenLine::GetTokenInt(index) : 0; }
  float GetTokenFloat(int32_t index) const { return m_file ? cl_TokenLine::GetTokenFloat(index) : 0.0f; }
  String GetTokenString(int32_t index) const {
    return m_file ? cl_TokenLine::GetTokenString(index) : String();
  }

 private:
  FILE* m_file = nullptr;
};

class cl_TextBufferReader : public cl_TokenLine {
 public:
  // The text is not owned and must outlive the reader.
  cl_TextBufferReader(const char* text, int32_t size);

  // Reads up to 256 characters to the next line end; runs of line ends (and zero
  // bytes) count as one, so empty lines are skipped.
  bool ReadLine();
  int32_t CountTokens() const { return m_size > 0 ? cl_TokenLine::CountTokens() : 0; }

 private:
  const char* m_text;
  int32_t m_size;
  int32_t m_pos = 0;
};

}  // namespace base
