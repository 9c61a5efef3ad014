/*
 * Turns chains of bones towards a world point that may follow a character or a scene locator.
 * LookAtPoint and LookAtObject start a blend to a new point, while the weights set separately
 * decide how strongly the bones obey, so a target alone moves nothing at weight 0. Update
 * refreshes the followed position and advances hold, weights and blend. Apply brings the point
 * into the character's frame and calls Turn, first for yaw and then for pitch, so the pitch is
 * measured on the pose already turned sideways.
 */
#include "game/character_look_at.h"

#include <algorithm>
#include <cmath>

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/scene_records.h"
#include "game/stage.h"
#include "platform/draw.h"

namespace {

StageCharacterLookup g_stageCharacterLookup = nullptr;

// Targets are looked up while a stage plays: through the installed look-up, else on
// the current stage.
bool StagePlays() { return g_stageCharacterLookup || GetCurrentStage(); }
cl_Character* FindTarget(const char* label) {
  // An installed look-up replaces the stage entirely: when it finds nobody, the stage is not asked
  // as well.
  if (g_stageCharacterLookup) return g_stageCharacterLookup(label);
  const cl_Stage* stage = GetCurrentStage();
  return stage ? stage->FindCharacter(label) : nullptr;
}

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// v turned about the vertical axis by the angle (0 along +z, positive towards +x).
Vector3 TurnY(const Vector3& v, float angle) {
  // For example, a quarter turn takes (0, 0, 1) to (1, 0, 0), and the negative angle takes it
  // back.
  const float c = std::cos(angle), s = std::sin(angle);
  return Vector3(c * v.x + s * v.z, v.y, c * v.z - s * v.x);
}

float Heading(const cl_Character& c) {
  const HeadingInterpolator* heading = c.GetHeading();
  return heading ? heading->current : 0.0f;
}

// Where a bone stands and looks in model space, from its matrix as computed last.
void BoneFrame(const base::Bone& bone, Vector3& position, Vector3& forward) {
  // The matrix carries points from the bind pose to the current one. Moving the bone's origin and
  // a point one unit ahead of it, then subtracting, cancels the translation and leaves the
  // direction.
  bone.matrix.TransformPoint(position, bone.bindPosition);
  Vector3 ahead;
  bone.matrix.TransformPoint(ahead, bone.bindPosition + Vector3(0.0f, 0.0f, 1.0f));
  forward = (ahead - position).Normalized();
}

}  // namespace

void SetStageCharacterLookup(StageCharacterLookup lookup) { g_stageCharacterLookup = lookup; }
StageCharacterLookup GetStageCharacterLookup() { return g_stageCharacterLookup; }

// ---- weights -------------------------------------------------------------------------------

void CharacterLookAt::Fader::Set(float value, float time) {
  if (!std::isfinite(value) || !std::isfinite(time)) return;
  // A time of 2 gives a rate of 0.5 per second, so a change from 0 to 1 takes 2 s and one of a
  // half takes 1 s. Time 0 jumps at once, which also avoids dividing by zero.
  target = value;
  if (time == 0.0f)
    current = value;
  else
    rate = 1.0f / std::fabs(time);
}

// The min and max stop the weight exactly on its target, so a long frame cannot overshoot and
// swing back.
void CharacterLookAt::Fader::Step(float dt) {
  if (current < target)
    current = std::min(target, current + rate * dt);
  else if (current > target)
    current = std::max(target, current - rate * dt);
}

CharacterLookAt::CharacterLookAt(cl_Character* owner) : m_owner(owner) {
  // Once here, so a head without these bones is told once and not every frame.
  cl_Actor* actor = owner ? owner->actor : nullptr;
  if (!actor) return;
  m_lookH = actor->FindSubset("look_h");
  m_lookV = actor->FindSubset("look_v");
}

void CharacterLookAt::SetWeights(float value, float time) {
  m_h.Set(value, time);
  m_v.Set(value, time);
}
void CharacterLookAt::SetWeightH(float value, float time) { m_h.Set(value, time); }
void CharacterLookAt::SetWeightV(float value, float time) { m_v.Set(value, time); }

// ---- targets -------------------------------------------------------------------------------

Vector3 CharacterLookAt::GetLookPoint() const {
  // Without a blend the fraction below would be 0 / 0. With one of 2 s and 0.5 s elapsed, the
  // point lies a quarter of the way along.
  if (m_blendDuration == 0.0f) return m_target;
  return m_start + (m_target - m_start) * (m_blendElapsed / m_blendDuration);
}

void CharacterLookAt::StartBlend(const Vector3& point, float blend, float hold) {
  // The first target after creation starts at itself: the head does not sweep in
  // from the world's origin.
  m_start = m_blendDuration == 0.0f ? point : GetLookPoint();
  // Overwritten only after m_start is taken, because GetLookPoint reads the old target, duration
  // and elapsed time.
  m_target = point;
  m_blendDuration = std::isfinite(blend) && blend > 0.0f ? blend : 0.0f;
  m_blendElapsed = 0.0f;
  // A hold of 0 or less never runs out, since Update counts down only positive ones; a value that
  // is not finite is treated the same way.
  m_hold = std::isfinite(hold) ? hold : 0.0f;
}

void CharacterLookAt::LookAtPoint(const Vector3& point, float blend, float hold) {
  m_locatorLabel.Free();
  m_characterLabel.Free();
  // The labels are already cleared here, so even a rejected point ends the following and the head
  // stays on the last position.
  if (!Finite(point)) return;
  StartBlend(point, blend, hold);
}

void CharacterLookAt::LookAtObject(const char* label, float blend, float hold) {
  m_locatorLabel.Free();
  m_characterLabel.Free();
  if (!StagePlays() || !label) return;
  Vector3 point;
  // Characters go before locators, so a label shared by both means the character. Its position is
  // raised by kHeadHeight, while a locator is looked at exactly where it stands.
  if (cl_Character* other = FindTarget(label)) {
    point = other->locator.position + Vector3(0.0f, kHeadHeight, 0.0f);
    m_characterLabel = label;
  } else if (cl_Scene* scene = GetActiveScene();
             SceneLocator* locator = scene ? scene->FindLocator(label) : nullptr) {
    point = locator->locator.position;
    m_locatorLabel = label;
  } else {
    return;
  }
  StartBlend(point, blend, hold);
}

const base::String& CharacterLookAt::GetTargetLabel() const {
  return m_characterLabel.IsEmpty() ? m_locatorLabel : m_characterLabel;
}

// ---- per frame -----------------------------------------------------------------------------

void CharacterLookAt::Update(float dt) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  m_active = true;
  if (m_hold > 0.0f) {
    m_hold -= dt;
    if (m_hold <= 0.0f) {
      // Only the weights fade out. The look point stays where it was, so the head eases back to
      // the body animation instead of swinging to another target.
      SetWeights(0.0f, kReleaseTime);
      m_locatorLabel.Free();
      m_characterLabel.Free();
      m_hold = 0.0f;
    }
  }
  if (StagePlays()) {
    // A followed target moves the end of the running blend.
    if (!m_characterLabel.IsEmpty()) {
      // A followed character that can no longer be found just loses its label: m_target keeps the
      // last known position and the head goes on looking there.
      if (cl_Character* other = FindTarget(m_characterLabel.CStr()))
        m_target = other->locator.position + Vector3(0.0f, kHeadHeight, 0.0f);
      else
        m_characterLabel.Free();
    } else if (!m_locatorLabel.IsEmpty()) {
      cl_Scene* scene = GetActiveScene();
      if (SceneLocator* locator = scene ? scene->FindLocator(m_locatorLabel.CStr()) : nullptr)
        m_target = locator->locator.position;
      else
        m_locatorLabel.Free();
    }
  }
  m_h.Step(dt);
  m_v.Step(dt);
  // The cap keeps the fraction in GetLookPoint at 1 or below, so the point cannot run past the
  // target.
  m_blendElapsed = std::min(m_blendDuration, m_blendElapsed + dt);
}

const base::BoneSubset* CharacterLookAt::Usable(const base::BoneSubset* subset, size_t boneCount) const {
  // Turn reads the third bone from the end and the last two, and takes one weight per bone, so
  // shorter lists would be read out of bounds.
  if (!subset || subset->boneIndices.size() < 3 || subset->weights.size() < subset->boneIndices.size())
    return nullptr;
  for (int32_t b : subset->boneIndices)
    if (b < 0 || size_t(b) >= boneCount) return nullptr;
  return subset;
}

void CharacterLookAt::Apply(base::Pose& pose) {
  cl_Actor* actor = m_owner ? m_owner->actor : nullptr;
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  if (!m_active || !skeleton || skeleton->bones.empty() || pose.size() < skeleton->bones.size()) return;

  // The look point in the character's own frame (forward +z).
  const Vector3 local = TurnY(GetLookPoint() - m_owner->locator.position, -Heading(*m_owner));
  if (!Finite(local)) return;
  if (m_h.current > 0.0f) {
    const base::BoneSubset* subset = Usable(m_lookH, skeleton->bones.size());
    if (!subset) return;
    Turn(pose, *subset, local, true);
  }
  if (m_v.current > 0.0f) {
    const base::BoneSubset* subset = Usable(m_lookV, skeleton->bones.size());
    if (!subset) return;
    Turn(pose, *subset, local, false);
  }
  if (GetCharacterDeveloperDisplay().movementDebug) DrawDebug(pose);
}

void CharacterLookAt::Turn(base::Pose& pose, const base::BoneSubset& subset, const Vector3& local,
                           bool horizontal) {
  base::cl_Skeleton& skeleton = *m_owner->actor->GetSkeleton();
  const size_t n = subset.boneIndices.size();
  // Uses the matrix stored on the parent, so that one must already be up to date when this is
  // called.
  auto compute = [&](int32_t b) -> const base::Matrix4& {
    const int32_t parent = skeleton.bones[size_t(b)]->parent;
    return skeleton.ComputeBoneMatrix(
        b, pose, parent < 0 ? base::Matrix4::kIdentity : skeleton.bones[size_t(parent)]->matrix);
  };
  // The stored matrices may belong to an earlier state of the pose, such as before the horizontal
  // turn, so they are renewed before the eyes are measured.
  skeleton.ComputeBoneMatrixRecursive(subset.boneIndices[n - 3], pose);

  // How far the last two bones (the eyes) are from the target now, on average.
  float sum = 0.0f;
  for (size_t i = n - 2; i < n; ++i) {
    const int32_t b = subset.boneIndices[i];
    compute(b);
    Vector3 position, forward;
    BoneFrame(*skeleton.bones[size_t(b)], position, forward);
    if (horizontal) {
      sum += forward.GetYaw();
    } else {
      // Pitch is the angle between the line from the eye to the target and its level projection,
      // positive for a target below. A target 45 degrees up gives about -0.785. The clamp keeps
      // rounding from pushing the cosine past 1, where acos yields NaN.
      const Vector3 v = (local - position).Normalized();
      const Vector3 w = Vector3(v.x, 0.0f, v.z).Normalized();
      const float c = std::clamp(w.x * v.x + w.y * v.y + w.z * v.z, -1.0f, 1.0f);
      sum += v.y <= 0.0f ? std::acos(c) : -std::acos(c);
    }
  }
  float angle;
  if (horizontal) {
    // The limit applies to the target's yaw, not to the turn. With a target at 0.8, eyes at 0.1
    // and 0.3 and a weight of 0.5, the angle is (0.8 - 0.2) * 0.5 = 0.3.
    const float yaw = std::clamp(local.GetYaw(), -kMaxYaw, kMaxYaw);
    angle = (yaw - sum * 0.5f) * m_h.current;
  } else {
    angle = std::clamp(sum * 0.5f * m_v.current, -kMaxPitch, kMaxPitch);
  }
  // A NaN written into the rotations would spoil the pose, so the bones are left as they were.
  if (!std::isfinite(angle)) return;

  // Each bone turns by its share on top of what its parents turned in this pass.
  for (size_t i = 0; i < n; ++i) {
    const int32_t b = subset.boneIndices[i];
    base::Quaternion q;
    q.FromMatrix(compute(b));
    // Shares of 0.2, 0.3 and 0.5 split an angle of 0.6 into 0.12, 0.18 and 0.3, which add up along
    // a chain of bones. A quaternion takes half of each angle.
    const float a = subset.weights[i] * angle;
    const float s = std::sin(a * 0.5f), c = std::cos(a * 0.5f);
    const base::Quaternion r =
        horizontal ? base::Quaternion(0.0f, s, 0.0f, c) : base::Quaternion(s, 0.0f, 0.0f, c);
    const base::Quaternion turned = base::Hamilton(q, r);
    const int32_t parent = skeleton.bones[size_t(b)]->parent;
    if (parent >= 0) {
      base::Quaternion p;
      p.FromMatrix(skeleton.bones[size_t(parent)]->matrix);
      // Pose rotations are relative to the parent, so its rotation is taken out again through the
      // conjugate, the inverse of a unit quaternion. The parent matrix is the one compute has just
      // used, so the two cancel. A root bone has no parent to remove.
      pose[size_t(b)].rotation = base::Hamilton(p.Conjugate(), turned);
    } else {
      pose[size_t(b)].rotation = turned;
    }
  }
}

void CharacterLookAt::DrawDebug(const base::Pose& pose) {
  base::cl_Skeleton& skeleton = *m_owner->actor->GetSkeleton();
  const float heading = Heading(*m_owner);
  const Vector3& at = m_owner->locator.position;
  if (const base::BoneSubset* subset = Usable(m_lookH, skeleton.bones.size())) {
    for (int32_t b : subset->boneIndices) {
      skeleton.ComputeBoneMatrixRecursive(b, pose);
      Vector3 position, forward;
      BoneFrame(*skeleton.bones[size_t(b)], position, forward);
      // Goes the opposite way to Apply: turned by the positive heading and moved by the
      // character's position, the bone's model-space frame lands in the world.
      const Vector3 from = TurnY(position, heading) + at;
      grDrawLine3D(from, from + TurnY(forward, heading) * 50.0f, 0xff00ff00);
    }
  }
  const bool looking = m_h.current > 0.0f || m_v.current > 0.0f;
  grDrawCross3D(GetLookPoint(), looking ? 0xff00ff00 : 0xffff0000, 10.0f);
}
