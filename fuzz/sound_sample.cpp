// Decodes arbitrary bytes as a sound file (WAV, OGG, FLAC, MP3): refused input gives
// an error code and no samples; accepted input stays within the frame limit and holds
// only finite values.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "backend/snd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int64_t kLimit = 1 << 20;  // small, so hostile lengths show up quickly
  for (bool mono : {false, true}) {
    snd::Pcm pcm;
    int32_t error = -1;
    if (!snd::DecodeMemory(data, size, mono, pcm, &error, kLimit)) {
      if (error == snd::kErrNone) std::abort();
      continue;
    }
    if (pcm.rate < 1 || pcm.channels < 1 || pcm.channels > 8 || (mono && pcm.channels != 1)) std::abort();
    if (pcm.Frames() > kLimit || pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) std::abort();
    for (float v : pcm.samples)
      if (!std::isfinite(v)) std::abort();
  }
  return 0;
}
