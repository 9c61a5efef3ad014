// Linked into every fuzz target. The engine installs its crash reporter while static
// objects are built; libFuzzer then leaves the fatal signals to it, and a fault ends
// the run without the input being saved. Taking the reporter out before fuzzing
// starts hands the signals back to libFuzzer and the sanitizers, which save it.
#include "backend/crash.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  crash::Uninstall();
  return 0;
}
