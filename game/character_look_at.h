#pragma once
// Head look-at: turns the bones of the actor's subsets "look_h" (about the vertical
// axis) and "look_v" (about each bone's own x axis) so that the head and eyes face a
// point, a scene locator or another character. Two fading weights, a blend from the
// previous look point to the new one, and an optional hold after which it lets go.

#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/skeleton.h"

class cl_Character;

// Finds a character by label for the look-at. Without one installed the current
// stage's characters are looked up; tests install their own.
using StageCharacterLookup = cl_Character* (*)(const char* label);
void SetStageCharacterLookup(StageCharacterLookup lookup);
StageCharacterLookup GetStageCharacterLookup();

class CharacterLookAt {
 public:
  static constexpr float kHeadHeight = 160.0f;
  static constexpr float kMaxYaw = 2.3561945f;    // 135 degrees
  static constexpr float kMaxPitch = 1.5707964f;  // 90 degrees
  static constexpr float kReleaseTime = 1.0f;

  // Resolves the owner's "look_h" and "look_v" once, each missing one traced once.
  explicit CharacterLookAt(cl_Character* owner);

  void SetWeights(float value, float time);
  void SetWeightH(float value, float time);
  void SetWeightV(float value, float time);
  void LookAtPoint(const Vector3& point, float blend, float hold);
  void LookAtObject(const char* label, float blend, float hold);
  // The character followed, else the locator followed; empty when neither.
  const base::String& GetTargetLabel() const;

  void Update(float dt);
  void Apply(base::Pose& pose);

  // Where the head looks now: along the blend from the start point to the target.
  Vector3 GetLookPoint() const;
  float GetWeightH() const { return m_h.current; }
  float GetWeightV() const { return m_v.current; }
  float GetHoldTimer() const { return m_hold; }

 private:
  struct Fader {
    float target = 0.0f;
    float current = 0.0f;
    float rate = 0.0f;
    void Set(float value, float time);
    void Step(float dt);
  };

  // The target of a fresh blend from where the head looks now.
  void StartBlend(const Vector3& point, float blend, float hold);
  // The subset when it can turn a head: at least three bones, all of the skeleton.
  const base::BoneSubset* Usable(const base::BoneSubset* subset, size_t boneCount) const;
  void Turn(base::Pose& pose, const base::BoneSubset& subset, const Vector3& local, bool horizontal);
  void DrawDebug(const base::Pose& pose);

  cl_Character* m_owner;
  bool m_active = false;
  Fader m_h, m_v;
  float m_hold = 0.0f;
  Vector3 m_target;
  Vector3 m_start;
  float m_blendDuration = 0.0f;
  float m_blendElapsed = 0.0f;
  base::String m_locatorLabel;
  base::String m_characterLabel;
  const base::BoneSubset* m_lookH = nullptr;
  const base::BoneSubset* m_lookV = nullptr;
};
