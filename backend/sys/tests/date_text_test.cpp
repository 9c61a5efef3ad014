// Date and time texts: the C locale's forms, and what a locale that is not there or
// a date out of every range still gives.

#include <gtest/gtest.h>

#include "backend/sys/date_text.h"

namespace date_text_test {

namespace {

TEST(DateText, CLocaleShortDateAndTimeWithSeconds) {
  struct Case {
    sys::LocalDateTime when;
    const char* date;
    const char* time;
  };
  const Case cases[] = {
      {{2011, 12, 24, 14, 5, 9}, "12/24/11", "14:05:09"},
      {{2000, 1, 1, 0, 0, 0}, "01/01/00", "00:00:00"},
      {{1999, 7, 4, 23, 59, 59}, "07/04/99", "23:59:59"},
  };
  for (const Case& c : cases) {
    std::string date, time;
    sys::FormatDateTime(c.when, date, time, "C");
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
  }
}

TEST(DateText, UnknownLocaleAndHostileFieldsStillGiveShortTexts) {
  std::string date, time;
  sys::FormatDateTime({2011, 12, 24, 14, 5, 9}, date, time, "xx_NOWHERE.UTF-8");
  EXPECT_EQ(date, "12/24/11");
  EXPECT_EQ(time, "14:05:09");
  sys::FormatDateTime({2147483647, -5, 99, -1, 1000, 2147483647}, date, time, "C");
  EXPECT_LE(date.size(), sys::kMaxDateText);
  EXPECT_LE(time.size(), sys::kMaxDateText);
}

}  // namespace

}  // namespace date_text_test
