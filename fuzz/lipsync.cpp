// Reads arbitrary bytes as a lip-sync text, from memory and from a file: every line is
// parsed and the frames resampled, then the line plays to its end. The frames must lie
// end to end from 0, each with one of the ten poses, and the line must stop.
#include <cstdint>
#include <string>

#include "fuzz/input_file.h"
#include "game/character_mouth.h"

namespace {

void Check(CharacterMouth& mouth) {
  const auto& frames = mouth.GetFrames();
  // Ten minutes of speech at most, whatever the text says.
  if (frames.size() > 12100) __builtin_trap();
  for (size_t k = 0; k < frames.size(); ++k) {
    if (frames[k].pose < 0 || frames[k].pose >= CharacterMouth::kPoseCount) __builtin_trap();
    if (frames[k].start != float(k) / 20.0f || frames[k].end != float(k + 1) / 20.0f) __builtin_trap();
  }
  base::Pose pose;
  for (size_t step = 0; step <= frames.size() + 2 && mouth.IsPlaying(); ++step) {
    mouth.Apply(pose);
    mouth.Advance(0.05f);
  }
  mouth.Apply(pose);
  if (mouth.IsPlaying()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("lipsync", ".lipsync");
  if (size > (1u << 20)) return 0;
  CharacterMouth mouth(nullptr);
  mouth.StartFromBuffer(reinterpret_cast<const char*>(data), int32_t(size));
  Check(mouth);
  if (WriteFuzzInput(path, data, size)) {
    mouth.StartFromFile(path.c_str());
    Check(mouth);
  }
  return 0;
}
