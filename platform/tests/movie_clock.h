#pragma once
// For movie tests on a running device: the movie clock moved by hand, no sound device
// (frames then follow this clock), and players dropping their textures on a device
// reset as the program has them do. Made after the device, dropped before it.

#include <cstdint>

#include "backend/movie.h"
#include "backend/snd.h"
#include "platform/graphics_device.h"
#include "platform/movie_player.h"

namespace movietest {

class ManualMovieClock {
 public:
  ManualMovieClock() {
    win32dx9::DeviceHooks hooks = win32dx9::GetDeviceHooks();
    hooks.releaseMovieResources = &BinkVideoPlayer::ReleaseAllDeviceResources;
    win32dx9::SetDeviceHooks(hooks);
    Now() = 10000;
    movie::SetClock(&Read);
    snd::Close();
  }
  ~ManualMovieClock() { movie::SetClock(nullptr); }
  ManualMovieClock(const ManualMovieClock&) = delete;
  ManualMovieClock& operator=(const ManualMovieClock&) = delete;

  // Milliseconds; tests move it forward.
  static uint64_t& Now() {
    static uint64_t now = 0;
    return now;
  }

 private:
  static uint64_t Read() { return Now(); }
};

}  // namespace movietest
