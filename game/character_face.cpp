/*
 * Stacks several facial layers onto one body pose and gives callers a single place to control
 * them. Both constructors end in Setup, which builds the layers that the owner and actor allow.
 * Each frame calls Update and then ApplyToPose; the look-at changes nothing before its first
 * Update. The other calls pass straight to one layer.
 */
#include "game/character_face.h"

#include <cmath>

#include "game/actor.h"
#include "game/character.h"
#include "game/character_emotes.h"
#include "game/character_look_at.h"
#include "game/character_mouth.h"
#include "graphics/animation.h"

CharacterFace::CharacterFace(cl_Character* owner) : m_owner(owner), m_actor(owner ? owner->actor : nullptr) {
  Setup();
}

CharacterFace::CharacterFace(cl_Actor* actor) : m_actor(actor) { Setup(); }

// Defined here because the header only declares the layer types, and unique_ptr needs them
// complete to delete them.
CharacterFace::~CharacterFace() = default;

void CharacterFace::Setup() {
  // This stands before the actor check, so a character without an actor still has a look-at; its
  // Apply then returns early for want of a skeleton.
  if (m_owner) m_lookAt = std::make_unique<CharacterLookAt>(m_owner);
  if (!m_actor) return;
  m_emotes = std::make_unique<CharacterEmotes>(m_actor);
  m_mouth = std::make_unique<CharacterMouth>(m_actor);
  m_eyeAnimation = m_actor->GetAnimation("eyes_idle");
  m_eyeSubset = m_actor->FindSubset("eyes");
  base::cl_Skeleton* skeleton = m_actor->GetSkeleton();
  m_eyePose.assign(skeleton ? skeleton->bones.size() : 0, base::BonePose{});
}

void CharacterFace::Update(float dt) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  if (m_lookAt) m_lookAt->Update(dt);
  if (m_emotes) m_emotes->Update(dt);
  if (m_mouth) m_mouth->Advance(dt);
  if (m_eyeAnimation) {
    // One length back at most per frame: a long frame leaves the clock beyond the end
    // for a few frames, which sampling wraps anyway.
    m_eyeClock += dt * kEyeClockRate;
    // With a length of 2 and the clock at 1.99, a dt of 0.1 adds 0.16, and 2.15 becomes 0.15.
    if (m_eyeAnimation->length <= m_eyeClock) m_eyeClock -= m_eyeAnimation->length;
  }
}

void CharacterFace::ApplyToPose(base::Pose& pose) {
  if (m_mouth) m_mouth->Apply(pose);
  if (m_lookAt) m_lookAt->Apply(pose);
  if (m_emotes) m_emotes->Apply(pose);
  if (m_eyeAnimation && m_eyeSubset) {
    // Keeps the scratch pose as long as the pose it is laid over, should that differ from the
    // skeleton seen in Setup.
    if (m_eyePose.size() != pose.size()) m_eyePose.assign(pose.size(), base::BonePose{});
    base::AnimationSample(m_eyePose, m_eyeAnimation, m_eyeClock);
    base::ApplyPoseToBones(pose, m_eyePose, m_eyeSubset, 1.0f);
  }
}

void CharacterFace::StartLipSync(const char* fileName) {
  if (m_mouth) m_mouth->StartFromFile(fileName);
}

void CharacterFace::StartLipSyncFromBuffer(const char* data, int32_t size) {
  // The text is parsed before this returns and only numbers are kept, so the caller may free the
  // bytes right afterwards.
  if (m_mouth) m_mouth->StartFromBuffer(data, size);
}

void CharacterFace::StopLipSync() {
  if (m_mouth) m_mouth->Stop();
}

void CharacterFace::SetLookWeights(float value, float time) {
  if (m_lookAt) m_lookAt->SetWeights(value, time);
}

void CharacterFace::SetLookWeightH(float value, float time) {
  if (m_lookAt) m_lookAt->SetWeightH(value, time);
}

void CharacterFace::SetLookWeightV(float value, float time) {
  if (m_lookAt) m_lookAt->SetWeightV(value, time);
}

void CharacterFace::LookAtPoint(const Vector3& point, float blend, float hold) {
  if (m_lookAt) m_lookAt->LookAtPoint(point, blend, hold);
}

void CharacterFace::LookAtObject(const char* label, float blend, float hold) {
  if (m_lookAt) m_lookAt->LookAtObject(label, blend, hold);
}

const base::String* CharacterFace::GetLookTarget() const {
  // Points into the look-at, at whichever label was in use during the call. A new target can empty
  // that string and fill the other, so ask again instead of keeping the pointer.
  return m_lookAt ? &m_lookAt->GetTargetLabel() : nullptr;
}

void CharacterFace::PlayEmote(const char* name, float value, float fadeTime, float delay) {
  if (m_emotes) m_emotes->Request(name, value, fadeTime, delay);
}

void CharacterFace::DumpInfo(base::String&, const char*) const {}
