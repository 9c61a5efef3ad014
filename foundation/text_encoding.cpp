#include "foundation/text_encoding.h"

#include <cstring>

namespace base {

namespace {

// Bytes 0x80 to 0x9F; every other byte is the character of the same code.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

}  // namespace

char16_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
  return byte;
}

unsigned char UnicodeToCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] == c) return static_cast<unsigned char>(0x80 + i);
  return '?';
}

UnicodeString ToUnicodeString(const char* text) {
  UnicodeString out;
  if (!text) return out;
  int32_t n = static_cast<int32_t>(std::strlen(text));
  out.Assign(nullptr, n);
  for (int32_t i = 0; i < n; ++i) out[i] = Cp1252ToUnicode(static_cast<unsigned char>(text[i]));
  return out;
}

UnicodeString ToUnicodeString(const String& text) {
  UnicodeString out;
  out.Assign(nullptr, text.Length());
  for (int32_t i = 0; i < text.Length(); ++i) out[i] = Cp1252ToUnicode(static_cast<unsigned char>(text[i]));
  return out;
}

String ToCp1252String(const char16_t* text) {
  String out;
  int32_t n = WStrLen(text);
  out.Assign(nullptr, n);
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<char>(UnicodeToCp1252(text[i]));
  return out;
}

String ToCp1252String(const UnicodeString& text) {
  String out;
  out.Assign(nullptr, text.Length());
  for (int32_t i = 0; i < text.Length(); ++i) out[i] = static_cast<char>(UnicodeToCp1252(text[i]));
  return out;
}

}  // namespace base
