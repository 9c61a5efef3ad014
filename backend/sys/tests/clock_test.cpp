#include "backend/sys/clock.h"

#include <gtest/gtest.h>

namespace clock_test {

namespace {

TEST(Clock, IntervalsSurviveTheWrap) {
  // Put the clock a few milliseconds before 2^32 and sleep across the wrap.
  sys::SetClockOffset(0u - sys::Milliseconds() - 5u);
  const uint32_t before = sys::Milliseconds();
  sys::Sleep(20);
  const uint32_t after = sys::Milliseconds();
  sys::SetClockOffset(0);

  EXPECT_GT(before, 0xFFFF0000u);
  EXPECT_LT(after, 0x10000u) << "the count did not wrap";
  EXPECT_GE(uint32_t(after - before), 20u);
  EXPECT_LT(uint32_t(after - before), 5000u);
}

TEST(Clock, SleepZeroReturnsAndClockNeverGoesBack) {
  uint32_t last = sys::Milliseconds();
  for (int i = 0; i < 1000; ++i) {
    sys::Sleep(0);
    const uint32_t now = sys::Milliseconds();
    EXPECT_LT(uint32_t(now - last), 0x80000000u);
    last = now;
  }
}

}  // namespace

}  // namespace clock_test
