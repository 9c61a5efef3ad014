#pragma once
// One weighted layer of a character's body animation: plays a clip in a loop or once,
// cross-fades from the clip before, keeps two locomotion cycles in step while it
// cross-fades (footsteps), fades its own weight, reports the clip's events and yields
// the clip's root motion. A character owns five, in the order neutral, idle, talk,
// walk and action, and adds their poses by their weights.

#include <initializer_list>
#include <vector>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/skeleton.h"

class cl_Actor;

// What a layer reads of its character: the label (which names its script module) and
// the actor whose clips it plays.
class cl_AnimLayerOwner {
 public:
  virtual ~cl_AnimLayerOwner() = default;
  base::String label;
  cl_Actor* actor = nullptr;
};

class CharacterAnimLayer {
 public:
  explicit CharacterAnimLayer(cl_AnimLayerOwner* owner = nullptr) : m_owner(owner) {}

  // Starts a clip (or "name()": the owner's script function chooses it; "": none),
  // cross-fading from the clip playing for crossFadeTime seconds. False when no clip
  // was found.
  bool Play(const char* name, float crossFadeTime, bool restart);
  bool PlayBlended(const char* name, bool blend, bool restart) {
    return Play(name, blend ? 0.5f : 0.0f, restart);
  }
  // Plays the clip once at `speed`, fading in over fadeTime and out over the last
  // fadeOutTime seconds.
  bool PlayOnce(const char* name, float speed, float fadeTime, float fadeOutTime);
  // Play, then, when cross-fading, puts the new clip at the phase of the old one by the
  // nearest of the named events and warps both speeds so they stay in step.
  bool PlaySynchronized(const char* name, float crossFadeTime, std::initializer_list<const char*> events);
  void SetFunction(const char* name);
  // With a function: runs it and plays the clip it names. The current clip.
  base::Animation* ResolveFunction();
  void RandomizeTime();
  void CancelCrossFade() { m_fadeAnimation = nullptr; }
  // Advances by dt; the current clip's events of the step are appended to `events`
  // (when given), as addresses into the clip.
  void Update(std::vector<const base::AnimationEvent*>* events, float dt);
  // The root travel of dt seconds, weighted, in the character's frame.
  base::Vector3 GetRootMotion(float dt) const;
  // The clip (and the one fading out) at their times into the pose.
  void Sample(base::Pose& pose);
  void BlendFadingOut(base::Pose& pose);
  // The layer, by its weight, over the base pose (`pose` is scratch of the same size).
  void ApplyWeighted(base::Pose& basePose, base::Pose& pose);
  // Two lines of debug text while the layer plays; y moves below them.
  void DrawDebug(float x, float& y, const char* label) const;
  // The weight fader: with rate 0 weight and target take the value at once.
  void SetWeight(float value, float rate);

  void SetCrossFade(bool on) { m_crossFade = on; }
  void SetSpeed(float speed) { m_speed = speed; }
  void SetTime(float time) { m_time = time; }

  bool IsCrossFading() const { return m_fadeAnimation != nullptr; }
  const base::Animation* GetAnimation() const { return m_animation; }
  const base::Animation* GetFadingAnimation() const { return m_fadeAnimation; }
  const base::String& GetAnimationName() const { return m_animationName; }
  const base::String& GetFunctionName() const { return m_functionName; }
  float GetTime() const { return m_time; }
  float GetFadingTime() const { return m_fadeTime; }
  float GetSpeed() const { return m_speed; }
  float GetFadingSpeed() const { return m_fadeSpeed; }
  float GetCrossFadeWeight() const { return m_crossFadeWeight; }
  float GetWeight() const { return m_weight; }
  float GetWeightTarget() const { return m_weightTarget; }
  float GetEndTime() const { return m_endTime; }

 private:
  base::Animation* Lookup(const char* name) const;

  cl_AnimLayerOwner* m_owner;
  bool m_crossFade = false;
  base::Animation* m_fadeAnimation = nullptr;
  float m_fadeTime = 0.0f;
  float m_fadeSpeed = 1.0f;
  float m_fadeStartSpeed = 0.0f, m_fadeEndSpeed = 0.0f;
  float m_crossFadeRate = 0.0f;
  float m_crossFadeWeight = 0.0f;
  base::String m_animationName = "idle";
  base::Animation* m_animation = nullptr;
  base::String m_functionName;
  bool m_function = false;
  bool m_fresh = true;
  float m_time = 0.0f;
  // Played once: the layer fades out from m_endTime on (a looping layer has neither).
  bool m_once = false;
  float m_endTime = 0.0f;
  float m_speed = 1.0f;
  float m_warpStartSpeed = 0.0f, m_warpEndSpeed = 0.0f;
  float m_weight = 0.0f, m_weightTarget = 0.0f, m_weightRate = 1.0f;
  // The fading-out clip's pose, sized on first use, so frames allocate nothing.
  base::Pose m_fadePose;
};
