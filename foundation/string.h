// The engine's own strings: exact-size heap text for names, labels and paths
// (8-bit, Windows-1252 or UTF-8 bytes), 16-bit display text, and the growable
// output buffer `base::Text`, plus the small C-string helpers that the scanner
// and the typed parse of the property tree share.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace base {

struct BaseString {
  using char_type = char;
};
struct BaseUnicodeString {
  using char_type = char16_t;
};

// Null-safe comparisons: a null pointer counts as "". Result -1, 0 or 1 by
// unsigned character comparison.
int SafeStrCmp(const char* a, const char* b);
int SafeStrCmp(const char16_t* a, const char16_t* b);
int WStrLen(const char16_t* text);

// An exact-size string. Every change of length reallocates a block of exactly
// length + 1 characters; an empty string holds no block at all. New characters
// (from SetLength growing, or Assign without a source) are zero.
template <class Base>
class tString : public Base {
 public:
  using Char = typename Base::char_type;

  tString() = default;
  tString(const Char* text);  // NOLINT: implicit like a C string
  tString(const Char* text, int32_t n) { tString::Assign(text, n); }
  tString(const tString& other) { tString::Assign(other.m_buffer, other.m_length); }
  tString(tString&& other) noexcept : m_buffer(other.m_buffer), m_length(other.m_length) {
    other.m_buffer = nullptr;
    other.m_length = 0;
  }
  virtual ~tString() { tString::Free(); }

  tString& operator=(const tString& other) {
    if (this != &other) Assign(other.m_buffer, other.m_length);
    return *this;
  }
  tString& operator=(tString&& other) noexcept {
    if (this != &other) {
      Assign(other.m_buffer, other.m_length);
      other.Free();
    }
    return *this;
  }
  tString& operator=(const Char* text);

  // Virtual slots, in this order: Free, Assign, SetLength, destructor.
  virtual void Free();
  virtual void Assign(const Char* src, int32_t n);
  virtual void SetLength(int32_t n);

  // The block, or null for an empty string.
  const Char* Buffer() const { return m_buffer; }
  Char* Buffer() { return m_buffer; }
  // Never null: "" for an empty string.
  const Char* CStr() const { return m_buffer ? m_buffer : EmptyText(); }
  const Char* c_str() const { return CStr(); }
  int32_t Length() const { return m_length; }
  bool IsEmpty() const { return m_length == 0; }
  Char operator[](int32_t i) const { return m_buffer[i]; }
  Char& operator[](int32_t i) { return m_buffer[i]; }

  tString Right(int32_t n) const;
  // count characters from start; the whole string when the range leaves it.
  tString SubString(int32_t count, int32_t start) const;
  tString ToLower() const;
  void Append(const Char* text, int32_t n = -1);
  void Append(const tString& other) { Append(other.m_buffer, other.m_length); }

  // printf-style. AppendFormat grows through SetLength, so a Text doubles while
  // a plain string reallocates exactly. A 16-bit string receives the formatted
  // bytes widened as Windows-1252.
  __attribute__((format(printf, 2, 3))) void AppendFormat(const char* format, ...);
  void AppendFormatV(const char* format, va_list args);
  __attribute__((format(printf, 2, 3))) void Format(const char* format, ...);
  static tString FromInt(int value);

  bool operator<(const tString& other) const { return SafeStrCmp(m_buffer, other.m_buffer) < 0; }
  bool operator==(const tString& other) const { return SafeStrCmp(m_buffer, other.m_buffer) == 0; }
  bool operator==(const Char* text) const { return SafeStrCmp(m_buffer, text) == 0; }
  bool NotEqual(const Char* text) const { return SafeStrCmp(m_buffer, text) != 0; }
  // A string is also the ordering functor of maps keyed by strings.
  bool operator()(const tString& a, const tString& b) const { return a < b; }

 protected:
  static const Char* EmptyText();

  Char* m_buffer = nullptr;
  int32_t m_length = 0;
};

using String = tString<BaseString>;
using UnicodeString = tString<BaseUnicodeString>;

// The growable buffer: assigning allocates exactly when the text does not fit,
// lengthening grows the capacity to twice the new length; shrinking keeps it.
class Text : public String {
 public:
  Text() = default;
  Text(const char* text);  // NOLINT
  Text(const Text& other);
  Text(Text&& other) noexcept;
  ~Text() override { Text::Free(); }
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  Text& operator=(const char* text);

  void Free() override;
  void Assign(const char* src, int32_t n) override;
  void SetLength(int32_t n) override;

  int32_t Capacity() const { return m_capacity; }

 private:
  int32_t m_capacity = 0;
};

String operator+(const String& s, const char* text);
Text operator+(const Text& s, const char* text);
UnicodeString operator+(const UnicodeString& s, const char16_t* text);

// C-string helpers.
inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
const char* SkipSpace(const char* text);
bool StartsWith(const char* text, const char* prefix);
const char* SkipIdentifier(const char* text);
const char* FindChar(const char* text, char c);

// Number kinds of ClassifyNumber.
enum NumberKind { kNotANumber = 0, kIntegerNumber = 1, kRealNumber = 2 };
// Classifies the number at the start of text: kind 0 none (or a lone sign),
// 1 integer, 2 real; length is the number of bytes it takes. False only for null.
bool ClassifyNumber(const char* text, int& kind, int& length);
int ParseInt(const char* text);
float ParseFloat(const char* text);

// Bounded printf into a buffer (never writes past size); the result is what
// snprintf returns.
int SNPrintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
template <size_t N, class... Args>
int SPrintf(char (&buffer)[N], const char* format, Args... args) {
  return std::snprintf(buffer, N, format, args...);
}
int VSNPrintf(char* buffer, size_t size, const char* format, va_list args);
// Length of the formatted text without the terminator.
int VSCPrintf(const char* format, va_list args);
// The formatted text as a whole string, however long; empty for a null format.
std::string FormatV(const char* format, va_list args);
int AtoI(const char* text);
double AtoF(const char* text);

}  // namespace base
