#pragma once
// A seam for tests of saving: makes a chosen step of the atomic writes fail, as a full
// disk or a lost folder would, so that callers show that the old file stays whole.

namespace sys {

enum class AtomicStep { WRITE, SYNC, RENAME };

// From now on the n-th (1 = the next) atomic write fails at that step; with `sticky`
// every later one fails too, until ClearAtomicWriteFaults. n <= 0 clears that step.
void FailAtomicStep(AtomicStep step, int n, bool sticky = false);
void ClearAtomicWriteFaults();
// Counts one step of a write; true when it is to fail.
bool AtomicStepFails(AtomicStep step);

}  // namespace sys
