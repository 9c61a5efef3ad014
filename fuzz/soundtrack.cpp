// Parses arbitrary text as a soundtrack file: malformed input is refused with a fault
// named, accepted input has unique theme ids, intensities in 0..1 and a sane format.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "backend/music.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<music::Theme> themes;
  std::vector<std::string> faults;
  int32_t rate = 0, channels = 0;
  bool fatal = false;
  const bool ok = music::Core::Parse(text.c_str(), themes, rate, channels, faults, fatal);
  if (ok == fatal) std::abort();
  if (!ok) {
    if (faults.empty() || !themes.empty()) std::abort();
    return 0;
  }
  if (rate < 1 || rate > 384000 || channels < 1 || channels > 2) std::abort();
  std::set<int32_t> ids;
  for (const music::Theme& t : themes) {
    if (!ids.insert(t.id).second) std::abort();
    for (const music::Segment& s : t.segments)
      if (s.file.empty() || !(s.intensity >= 0.0f && s.intensity <= 1.0f) || s.role < 0 || s.role > 2)
        std::abort();
  }
  return 0;
}
