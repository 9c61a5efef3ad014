#include "backend/sys/write_faults.h"

#include <atomic>

namespace sys {

namespace {

struct Fault {
  std::atomic<int> countdown{0};  // 0: none armed
  std::atomic<bool> sticky{false};
  std::atomic<bool> failing{false};
};
Fault g_faults[3];

}  // namespace

void FailAtomicStep(AtomicStep step, int n, bool sticky) {
  Fault& f = g_faults[int(step)];
  f.countdown = n > 0 ? n : 0;
  f.sticky = n > 0 && sticky;
  f.failing = false;
}

void ClearAtomicWriteFaults() {
  for (AtomicStep s : {AtomicStep::WRITE, AtomicStep::SYNC, AtomicStep::RENAME}) FailAtomicStep(s, 0);
}

bool AtomicStepFails(AtomicStep step) {
  Fault& f = g_faults[int(step)];
  if (f.failing) return true;
  if (f.countdown <= 0) return false;
  if (--f.countdown > 0) return false;
  f.failing = f.sticky.load();
  return true;
}

}  // namespace sys
