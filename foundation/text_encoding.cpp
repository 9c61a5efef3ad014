#include "foundation/text_encoding.h"

#include <cstring>

#include "backend/sys/cp1252.h"

namespace base {

char16_t Cp1252ToUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return sys::kCp1252High[byte - 0x80];
  return byte;
}

unsigned char UnicodeToCp1252(char16_t c) { return sys::CharToCp1252(c); }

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
