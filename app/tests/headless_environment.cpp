// The headless drivers for every test of this program, set in the program itself: the
// ENVIRONMENT list handed to the test discovery reaches ctest as its first entry only,
// and without these the tests would look for a sound card and a display.
#include <cstdlib>
#include <string>

namespace {

const bool kHeadless = [] {
  for (const char* setting : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "ALSOFT_DRIVERS=null",
                              "LP_NUM_THREADS=0", "MESA_SHADER_CACHE_DISABLE=true"}) {
    const char* cut = setting;
    while (*cut != '=') ++cut;
    const std::string name(setting, cut);
    setenv(name.c_str(), cut + 1, 1);
  }
  return true;
}();

}  // namespace
