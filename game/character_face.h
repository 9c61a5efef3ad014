#pragma once
// A character's face: the head look-at, the emotes, the lip-synced mouth and a looping
// eye idle, advanced once per frame and laid over the body pose in that order (mouth,
// look-at, emotes, eyes). Built for a character (with look-at) or for an actor alone
// (the character viewer, without). Every forwarding call does nothing when its layer
// is absent.

#include <cstdint>
#include <memory>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/skeleton.h"

class cl_Actor;
class cl_Character;
class CharacterEmotes;
class CharacterLookAt;
class CharacterMouth;

class CharacterFace {
 public:
  static constexpr float kEyeClockRate = 1.6f;

  explicit CharacterFace(cl_Character* owner);
  explicit CharacterFace(cl_Actor* actor);
  ~CharacterFace();
  CharacterFace(const CharacterFace&) = delete;
  CharacterFace& operator=(const CharacterFace&) = delete;

  void Update(float dt);
  void ApplyToPose(base::Pose& pose);

  void StartLipSync(const char* fileName);
  // The lip-sync text as bytes (the speech archive's ".lipsync" of the line); the
  // caller keeps and frees them.
  void StartLipSyncFromBuffer(const char* data, int32_t size);
  void StopLipSync();
  void SetLookWeights(float value, float time);
  void SetLookWeightH(float value, float time);
  void SetLookWeightV(float value, float time);
  void LookAtPoint(const Vector3& point, float blend, float hold);
  void LookAtObject(const char* label, float blend, float hold);
  // Null without a look-at.
  const base::String* GetLookTarget() const;
  void PlayEmote(const char* name, float value, float fadeTime, float delay);
  // A hook of the character's debug text; the face has nothing to add.
  void DumpInfo(base::String& output, const char* label) const;

  CharacterLookAt* GetLookAt() const { return m_lookAt.get(); }
  CharacterEmotes* GetEmotes() const { return m_emotes.get(); }
  CharacterMouth* GetMouth() const { return m_mouth.get(); }
  float GetEyeClock() const { return m_eyeClock; }
  const base::Animation* GetEyeAnimation() const { return m_eyeAnimation; }

 private:
  void Setup();

  std::unique_ptr<CharacterLookAt> m_lookAt;
  std::unique_ptr<CharacterEmotes> m_emotes;
  std::unique_ptr<CharacterMouth> m_mouth;
  cl_Character* m_owner = nullptr;
  cl_Actor* m_actor = nullptr;
  float m_eyeClock = 0.0f;
  const base::Animation* m_eyeAnimation = nullptr;
  const base::BoneSubset* m_eyeSubset = nullptr;
  base::Pose m_eyePose;  // scratch, sized on first use
};
