#include "editor/viewer_character.h"

#include <cmath>

#include "foundation/camera.h"
#include "foundation/quaternion.h"
#include "graphics/resource_lookup.h"
#include "game/actor.h"
#include "game/character_face.h"
#include "graphics/animation.h"
#include "graphics/model.h"
#include "platform/draw.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kRed = 0xFFFF0000u, kYellow = 0xFFFFFF00u;

// A clock inside [0, length): the remainder, so that a step longer than the clip stays
// inside it, and a clip without length stays at its start.
float Wrap(float time, float length) {
  if (!(length > 0.0f) || !std::isfinite(time)) return 0.0f;
  const float t = std::fmod(time, length);
  return t < 0.0f ? t + length : t;
}

void DrawCross(const base::Vector3& p, uint32_t colour) {
  grDrawLine3D(p - base::Vector3(3.0f, 0.0f, 0.0f), p + base::Vector3(3.0f, 0.0f, 0.0f), colour);
  grDrawLine3D(p - base::Vector3(0.0f, 3.0f, 0.0f), p + base::Vector3(0.0f, 3.0f, 0.0f), colour);
  grDrawLine3D(p - base::Vector3(0.0f, 0.0f, 3.0f), p + base::Vector3(0.0f, 0.0f, 3.0f), colour);
}

void DrawBoneTree(const base::cl_Skeleton& skeleton, int32_t index, const base::Vector3& parentPoint, int depth) {
  const base::Bone* bone = skeleton.GetBone(index);
  if (!bone) return;
  base::Vector3 p;
  bone->matrix.TransformPoint(p, bone->bindPosition);
  if (depth <= 1) DrawCross({p.x, 0.0f, p.z}, depth == 0 ? kWhite : kRed);
  grDrawLine3D(parentPoint, p, kYellow);
  // The hierarchy was checked to be a forest when the skeleton was read.
  for (int32_t child : bone->children) DrawBoneTree(skeleton, child, p, depth + 1);
}

}  // namespace

cl_ViewerCharacter::cl_ViewerCharacter() = default;
cl_ViewerCharacter::~cl_ViewerCharacter() = default;

void cl_ViewerCharacter::SetActor(cl_Actor* actor, float x, float y, float z) {
  m_face.reset();
  m_fades.clear();
  m_actor = actor;
  position = base::Vector3(x, y, z);
  if (!actor) {
    m_animation = nullptr;
    return;
  }
  if (actor->FindSubset("facials")) m_face = std::make_unique<CharacterFace>(actor);
  Refresh();
}

void cl_ViewerCharacter::Refresh() {
  m_fades.clear();
  // The clip of the actor before may belong to a skeleton that is gone.
  m_animation = m_actor && !m_animationName.IsEmpty() ? m_actor->GetAnimation(m_animationName.CStr()) : nullptr;
}

void cl_ViewerCharacter::Release() {
  m_fades.clear();
  m_face.reset();
  m_animation = nullptr;
  m_actor = nullptr;
}

void cl_ViewerCharacter::PushFade(float duration) {
  if (m_animation && blendTime >= kMinBlendTime) m_fades.push_back({m_animation, time, 0.0f, duration});
}

void cl_ViewerCharacter::Play(int newMode, const char* name, bool fade) {
  if (fade) PushFade(blendTime);
  mode = newMode;
  m_animationName = name ? name : "";
  m_animation = m_actor ? m_actor->GetAnimation(m_animationName.CStr()) : nullptr;
  time = 0.0f;
}

void cl_ViewerCharacter::PlayIdle(bool fade) { Play(IDLE, "idle", fade); }
void cl_ViewerCharacter::PlayWalk() { Play(WALK, "walk", true); }
void cl_ViewerCharacter::PlayOnce(const char* name) { Play(ONCE, name, true); }
void cl_ViewerCharacter::PlayLoop(const char* name) { Play(LOOP, name, true); }

void cl_ViewerCharacter::Update(float dt) {
  if (!m_actor) return;
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  for (Fade& f : m_fades) {
    f.time += dt;
    if (f.animation && f.animation->length <= f.time) f.time = Wrap(f.time, f.animation->length);
    f.elapsed += dt;
  }
  std::erase_if(m_fades, [](const Fade& f) { return f.duration <= f.elapsed; });
  if (walking && m_animation) position -= m_animation->rootMotion * (dt * 2.0f);
  // Idle and walk follow the actor, so that a rebuilt actor shows at once.
  if (mode == IDLE || mode == WALK) {
    m_animationName = mode == IDLE ? "idle" : "walk";
    m_animation = m_actor->GetAnimation(m_animationName.CStr());
  }
  time += dt;
  if (m_animation && m_animation->length <= time) {
    if (mode == ONCE)
      PlayIdle(false);
    else
      time = Wrap(time, m_animation->length);
  }
  if (m_face) m_face->Update(dt);
}

void cl_ViewerCharacter::ComputePose(base::Pose& pose) {
  base::cl_Skeleton* skeleton = m_actor ? m_actor->GetSkeleton() : nullptr;
  if (!skeleton) return;
  if (pose.size() != skeleton->bones.size()) base::ResetPose(pose, skeleton->bones.size());
  if (!m_animation) return;
  base::SetPoseWeight(pose, 1.0f);
  base::AnimationSample(pose, m_animation, time);
  if (m_scratch.size() != pose.size()) base::ResetPose(m_scratch, pose.size());
  for (const Fade& f : m_fades) {
    base::AnimationSample(m_scratch, f.animation, f.time);
    const float r = f.elapsed / f.duration;
    base::SetPoseWeight(m_scratch, 1.0f - r);
    base::SetPoseWeight(pose, r);
    base::BlendPosesByWeight(pose, pose, m_scratch);
  }
  base::SetPoseWeight(pose, 1.0f);
  if (m_face) m_face->ApplyToPose(pose);
}

base::Matrix4 cl_ViewerCharacter::GetWorldMatrix() const {
  const base::Quaternion turn(0.0f, std::sin(heading * 0.5f), 0.0f, std::cos(heading * 0.5f));
  base::Matrix4 world = turn.ToMatrix();
  world.SetTranslation(position);
  return world;
}

bool cl_ViewerCharacter::PoseSkeleton() {
  base::cl_Skeleton* skeleton = m_actor ? m_actor->GetSkeleton() : nullptr;
  if (!skeleton) return false;
  ComputePose(m_pose);
  grSetFilterLinear();
  skeleton->UpdateHierarchy(m_pose);
  return true;
}

void cl_ViewerCharacter::Draw(base::cl_Camera& camera, bool showAxes, bool showBones) {
  if (!PoseSkeleton()) return;
  if (!showBones || m_actor->model) {
    const base::Matrix4 world = GetWorldMatrix();
    m_actor->Draw(world, &camera);
    if (showAxes)
      if (gfx::cl_Model* axis = base::GetResource<gfx::cl_Model>("axis")) {
        grDrawMesh(axis, world);
        grSetWorldTransform(base::Matrix4::kIdentity);
      }
  }
  if (!showBones) return;
  grSetZEnable(false);
  DrawBones();
  grSetZEnable(true);
}

void cl_ViewerCharacter::DrawSkeleton(base::cl_Camera& camera) {
  (void)camera;  // the lines are in world space, the camera is already current
  if (PoseSkeleton()) DrawBones();
}

void cl_ViewerCharacter::DrawBones() const {
  const base::cl_Skeleton& skeleton = *m_actor->GetSkeleton();
  for (size_t i = 0; i < skeleton.bones.size(); ++i)
    if (skeleton.bones[i]->parent == -1) DrawBoneTree(skeleton, int32_t(i), base::Vector3(), 0);
}

void cl_ViewerCharacter::StartLipSync(const char* path) {
  if (m_face) m_face->StartLipSync(path);
}
