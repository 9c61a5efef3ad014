#include "backend/sys/clock.h"

#include <sched.h>
#include <atomic>
#include <cerrno>
#include <ctime>

namespace sys {
namespace {
std::atomic<uint32_t> g_offset{0};
}

uint32_t Milliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Unsigned arithmetic: the truncation to 32 bits is the wrap.
  const uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
  return uint32_t(ms) + g_offset.load(std::memory_order_relaxed);
}

void SetClockOffset(uint32_t offset) { g_offset.store(offset, std::memory_order_relaxed); }

void Sleep(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec req{time_t(ms / 1000), long(ms % 1000) * 1000000L};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}

}  // namespace sys
