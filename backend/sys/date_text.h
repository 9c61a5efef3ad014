#pragma once
// A local date and time as the user reads it: the short date and the time with seconds
// of the user's LC_TIME locale, as Windows-1252 text.

#include <string>

namespace sys {

struct LocalDateTime {
  int year = 0, month = 0, day = 0;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
};

// At most this many characters per text; a longer one is cut.
constexpr size_t kMaxDateText = 63;

// "%x" and "%X" of the locale: `locale` names one ("C" in tests); null or empty takes
// the user's (LC_ALL, LC_TIME, LANG). A locale that cannot be opened falls back to "C".
// Characters outside Windows-1252 become '?'.
void FormatDateTime(const LocalDateTime& when, std::string& date, std::string& time,
                    const char* locale = nullptr);

}  // namespace sys
