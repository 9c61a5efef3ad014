#pragma once
// The program's millisecond clock and sleep.
//
// Milliseconds() is a free-running 32-bit count: it starts at an arbitrary value and
// wraps around after about 49.7 days, so callers measure intervals with unsigned
// subtraction (`now - then`), which stays right across the wrap.

#include <cstdint>

namespace sys {

// Monotonic milliseconds, truncated to 32 bits (plus the test offset below).
uint32_t Milliseconds();

// Shifts every later Milliseconds() result by `offset` (wrapping), so tests can put
// the clock just before the wrap. 0 restores the plain clock.
void SetClockOffset(uint32_t offset);

// Blocks the calling thread for at least `ms` milliseconds (0 yields the time slice).
void Sleep(uint32_t ms);

}  // namespace sys
