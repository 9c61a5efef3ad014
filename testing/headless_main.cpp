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
      // Software OpenGL draws on the calling thread: pixels do not depend on thread
      // timing.
      {"LP_NUM_THREADS", "0"},
      // Its compiled shaders are kept in one cache of the build tree that every test
      // program shares: compiling them anew took a third of each end-to-end test's
      // start. The cache is keyed by the shader and the driver's build, so it never
      // stands in for another shader. (The home folder's cache would not do: the demo
      // tests give each run a home of its own.)
      {"MESA_SHADER_CACHE_DIR", QUARVEL_SHADER_CACHE},
  };
  for (const auto& [name, value] : kHeadless) setenv(name, value, 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
