#pragma once
// A speaking character's mouth: reads a lip-sync text (timed phonemes, one
// "phn <start ms> <end ms> <weight %> <label>" line each) into frames of 1/20 s,
// plays them against its own clock and lays the phoneme pose of the frame under the
// clock, blended with its neighbour's, over the bones of the actor's subset "mouth".

#include <cstdint>
#include <vector>

#include "graphics/skeleton.h"

class cl_Actor;

struct LipSyncFrame {
  float start = 0.0f;
  float end = 0.0f;
  float weight = 0.0f;
  int32_t pose = 0;
};

class CharacterMouth {
 public:
  static constexpr int kPoseCount = 10;
  // Lines that end later than this are not speech but damage: they are skipped, so
  // one bad time cannot make millions of frames.
  static constexpr float kMaxLineSeconds = 600.0f;
  static constexpr float kMouthStrength = 0.7f;

  // Samples the phoneme poses from the actor's clips (none without an actor: the
  // mouth then only reads and plays its frames).
  explicit CharacterMouth(cl_Actor* actor);
  CharacterMouth(const CharacterMouth&) = delete;
  CharacterMouth& operator=(const CharacterMouth&) = delete;

  // False, with a trace line, only when the file cannot be opened.
  bool LoadLipSyncFile(const char* fileName);
  bool LoadLipSyncMemory(const char* data, int32_t size);
  // Clock 0, then plays what the load gave. The text is not kept.
  void StartFromFile(const char* fileName);
  void StartFromBuffer(const char* data, int32_t size);
  void Stop() { m_playing = false; }
  void Advance(float dt) { m_clock += dt; }
  // Adds the current mouth shape to the pose; stops the line once the clock has left it.
  void Apply(base::Pose& pose);

  // The pose of a phoneme label, -1 for a label the table lacks.
  static int32_t PoseOfLabel(const char* label);

  const std::vector<LipSyncFrame>& GetFrames() const { return m_frames; }
  float GetClock() const { return m_clock; }
  float GetDuration() const { return m_duration; }
  bool IsPlaying() const { return m_playing; }
  const base::Pose& GetPhonemePose(int index) const { return m_poses[index]; }
  bool HasMouthSubset() const { return m_subset != nullptr; }
  // Index of the frame under the clock, -1 when the clock lies outside the line.
  int32_t FindFrame(float clock) const;

 private:
  template <class Reader>
  void Parse(Reader& reader);
  void Resample();

  std::vector<LipSyncFrame> m_frames;
  float m_clock = 0.0f;
  float m_duration = 0.0f;
  bool m_playing = false;
  base::Pose m_poses[kPoseCount];
  base::BoneSubset* m_subset = nullptr;  // "mouth", looked up once
  // The records of the text before resampling, kept for their capacity.
  std::vector<LipSyncFrame> m_records;
  std::vector<int32_t> m_nextFree;
  // Scratch of the per-frame blend, sized once.
  base::Pose m_a, m_b, m_mouth;
};
