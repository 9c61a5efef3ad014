// 8-bit engine text is Windows-1252. Widening to 16-bit display text and
// narrowing back go through an explicit table, never through the C locale,
// so bytes from 0x80 up mean the same on every machine.
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace base {

// The character of one Windows-1252 byte. The five bytes the code page leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control character of the
// same code, so every byte survives a round trip.
char16_t Cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a character; '?' when the code page has none.
unsigned char UnicodeToCp1252(char16_t c);

// 16-bit string from 8-bit text, one character per byte.
UnicodeString ToUnicodeString(const String& text);
UnicodeString ToUnicodeString(const char* text);
// 8-bit string from 16-bit text; characters outside Windows-1252 become '?'.
String ToCp1252String(const UnicodeString& text);
String ToCp1252String(const char16_t* text);

}  // namespace base
