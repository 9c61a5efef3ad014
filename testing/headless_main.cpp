// The main() of every test program. Drawing, sound and input are tested for real on
// headless drivers; the program chooses them itself, so a test run needs no variables
// from outside. A variable already set (a developer watching on a real display) wins.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  static const char* const kHeadless[][2] = {
      {"SDL_VIDEODRIVER", "offscreen"},
      {"SDL_AUDIODRIVER", "dummy"},
      {"ALSOFT_DRIVERS", "null"},
      // Software OpenGL draws on the calling thread and keeps no shader cache on disk:
      // no driver threads left winding down while LeakSanitizer scans at exit, and
      // pixels do not depend on thread timing.
      {"LP_NUM_THREADS", "0"},
      {"MESA_SHADER_CACHE_DISABLE", "true"},
  };
  for (const auto& [name, value] : kHeadless) setenv(name, value, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
