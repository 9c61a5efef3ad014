#include "backend/sys/date_text.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cstring>
#include <ctime>

#include "backend/sys/cp1252.h"

namespace sys {

namespace {

// The locale's bytes as Windows-1252: UTF-8 decoded character by character (a broken
// sequence gives '?'), any other code set taken byte for byte.
std::string ToCp1252(const char* text, bool utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p && out.size() < kMaxDateText) {
    if (!utf8 || *p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    int extra = *p >= 0xF8 ? -1 : *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : -1;
    char32_t c = extra == 3 ? (*p & 0x07) : extra == 2 ? (*p & 0x0F) : (*p & 0x1F);
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) {
        extra = -1;
        break;
      }
      c = (c << 6) | (*p & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are broken too.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (extra > 0 && (c < kLeast[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) extra = -1;
    out.push_back(extra < 0 ? '?' : static_cast<char>(CharToCp1252(c)));
  }
  return out;
}

std::string Format(const char* pattern, const std::tm& tm, locale_t loc, bool utf8) {
  char buffer[256];
  const size_t n = strftime_l(buffer, sizeof buffer, pattern, &tm, loc);
  buffer[n] = '\0';
  return ToCp1252(buffer, utf8);
}

int Clamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void FormatDateTime(const LocalDateTime& when, std::string& date, std::string& time, const char* locale) {
  locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, locale && *locale ? locale : "", nullptr);
  if (!loc) loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, "C", nullptr);
  // The fields may come from a file: out-of-range ones are brought into range, so that no
  // locale's name tables are indexed outside.
  std::tm tm{};
  tm.tm_year = Clamp(when.year, 0, 9999) - 1900;
  tm.tm_mon = Clamp(when.month, 1, 12) - 1;
  tm.tm_mday = Clamp(when.day, 1, 31);
  tm.tm_hour = Clamp(when.hour, 0, 23);
  tm.tm_min = Clamp(when.minute, 0, 59);
  tm.tm_sec = Clamp(when.second, 0, 60);
  tm.tm_isdst = -1;
  const char* codeset = loc ? nl_langinfo_l(CODESET, loc) : "";
  const bool utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
  date = Format("%x", tm, loc ? loc : LC_GLOBAL_LOCALE, utf8);
  time = Format("%X", tm, loc ? loc : LC_GLOBAL_LOCALE, utf8);
  if (loc) freelocale(loc);
}

}  // namespace sys
