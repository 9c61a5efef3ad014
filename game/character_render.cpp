// The drawing passes of a character: the model with its attachments and particles,
// the blob shadow under hip and ankles, the planar shadow flattened along the light,
// and the mirrored copy for reflections. Each takes the character's world transform,
// poses the actor's skeleton from the character's pose and draws the actor.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/trace.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/movement_ctrl.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "graphics/particle_system.h"
#include "graphics/texture.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

constexpr float kPi = 3.14159265f;
const Vector3 kUp(0.0f, 1.0f, 0.0f);

// Where the blob shadow lies: the hip's spot first, then the ankles'; the list stops
// at the first bone a skeleton lacks.
struct BlobSpot {
  const char* bone;
  float edge;
};
constexpr BlobSpot kBlobSpots[] = {{"Game_Hip", 55.0f}, {"Game_Ankle_L", 38.0f}, {"Game_Ankle_R", 38.0f}};
constexpr float kBlobLift = 1.0f;  // above the ground, against z-fighting

// Movement debug: the heading lines.
constexpr float kHeadingLineLength = 100.0f;
constexpr uint32_t kCurrentHeadingColour = 0xFFFFFF00u;
constexpr uint32_t kTargetHeadingColour = 0xFFFF0000u;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

base::cl_Skeleton* SkeletonOf(const cl_Character& c) { return c.actor ? c.actor->GetSkeleton() : nullptr; }

// Nothing of an invisible or hidden character is drawn, nor of one without a figure.
bool IsDrawn(const cl_Character& c) { return c.visible && !c.hidden && SkeletonOf(c) != nullptr; }

// The skeleton takes the character's pose unless the editor poses it itself.
void PoseSkeleton(base::cl_Skeleton& skeleton, const base::Pose& pose) {
  if (!AnimationPreviewActive()) skeleton.UpdateHierarchy(pose);
}

// A bone's frame in the model's space as the last posing left it: its bind rotation
// and position carried along by its skinning matrix.
base::Matrix4 BoneFrame(const base::Bone& bone) {
  base::Matrix4 frame;
  frame.SetRotation(bone.bindRotation);
  frame.m[3][0] = bone.bindPosition.x;
  frame.m[3][1] = bone.bindPosition.y;
  frame.m[3][2] = bone.bindPosition.z;
  base::Matrix4 out;
  return frame.Multiply(out, bone.matrix);
}

// The reflection of the active scene: about the plane of its "verticalmirror"
// locator (through its position, facing along its z axis), else through the ground
// plane of the world's origin.
base::Matrix4 MirrorMatrix() {
  base::Matrix4 mirror;
  cl_Scene* scene = GetActiveScene();
  const SceneLocator* plane = scene ? scene->FindLocator("verticalmirror") : nullptr;
  if (plane) {
    const Vector3 normal = plane->locator.rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    grMakeReflectionMatrix(mirror, plane->locator.position, normal);
  } else {
    mirror.SetScaleXYZ(Vector3(1.0f, -1.0f, 1.0f));
  }
  return mirror;
}

// Flattens along the light onto the ground plane at the given height.
base::Matrix4 ShadowMatrix(const Vector3& lightDirection, float height) {
  base::Matrix4 shadow;
  grMakeGroundProjectionMatrix(shadow, lightDirection, kUp, Vector3(0.0f, height, 0.0f));
  return shadow;
}

uint32_t OpaqueColour(int r, int g, int b) {
  auto byte = [](int v) { return uint32_t(std::clamp(v, 0, 255)); };
  return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

// One attached object ready to draw: its character and the transform of its actor.
struct PlacedAttachment {
  cl_Character* character;
  base::Matrix4 transform;
};

// The attached objects in their bones' frames, each followed by `after` (null: none).
// All frames are taken before any attachment poses its own skeleton, which may be
// the owner's (two characters of one actor).
std::vector<PlacedAttachment> PlaceAttachments(cl_Character& owner, const base::Matrix4* after) {
  std::vector<PlacedAttachment> placed;
  base::cl_Skeleton* skeleton = SkeletonOf(owner);
  if (!skeleton || owner.attachedObjects.empty()) return placed;
  base::Matrix4 world;
  owner.GetWorldTransform(world);
  base::Matrix4 local;
  if (owner.actor->rotate) local.SetAxisAngle(kUp, kPi);  // handhelds made facing the other way
  for (const AttachedObject& a : owner.attachedObjects) {
    const base::Bone* bone = skeleton->GetBone(a.boneIndex);
    if (!bone) {
      base::Trace("ERROR: cl_Character::RenderAttachments(). Bone index %d not found", a.boneIndex);
      continue;
    }
    cl_Character* held = a.character;
    if (!held || held == &owner || !held->visible || !SkeletonOf(*held)) continue;
    base::Matrix4 scaled, m;
    scaled.SetScale(a.scale);
    m = scaled * local * BoneFrame(*bone) * world;
    if (after) m = m * *after;
    placed.push_back({held, m});
  }
  return placed;
}

void DrawAttachments(cl_Character& owner, base::cl_Camera* camera, const base::Matrix4* after, bool flat) {
  for (const PlacedAttachment& p : PlaceAttachments(owner, after)) {
    PoseSkeleton(*SkeletonOf(*p.character), p.character->GetPose());
    if (flat) p.character->actor->SetModelFlag(1);
    p.character->actor->Draw(p.transform, camera);
    if (flat) p.character->actor->SetModelFlag(0);
  }
}

}  // namespace

void cl_Character::Render(base::cl_Camera* camera) {
  if (!IsDrawn(*this)) return;
  const CharacterDeveloperDisplay& display = GetCharacterDeveloperDisplay();
  if (display.movementDebug && m_movement) DrawPathDebug(m_movement->GetPath().points);
  ApplyCustomLight();
  PoseSkeleton(*actor->GetSkeleton(), m_pose);
  grSetFilterLinear();
  // An occluder only hides what stands behind it: depth without colour.
  const bool depthOnly = IsOccluder() && !display.showOccluders;
  if (depthOnly) grSetColorWrite(false);
  base::Matrix4 world;
  GetWorldTransform(world);
  actor->Draw(world, camera);
  if (depthOnly) grSetColorWrite(true);
  RenderParticles(camera);
  RenderAttachments(camera);
  if (display.movementDebug && m_heading) {
    grSetWorldTransform(base::Matrix4::kIdentity);
    const Vector3& at = locator.position;
    grDrawLine3D(at, at + DirectionFromHeading(m_heading->current) * kHeadingLineLength,
                 kCurrentHeadingColour);
    grDrawLine3D(at, at + DirectionFromHeading(m_heading->target) * kHeadingLineLength, kTargetHeadingColour);
  }
}

void cl_Character::ApplyCustomLight() {
  const TiXmlElement* light = m_properties ? m_properties->FirstChildElement("CustomLight") : nullptr;
  if (!light) return;
  auto integer = [light](const char* name) {
    int v = 0;
    light->QueryIntAttribute(name, &v);
    return v;
  };
  auto real = [light](const char* name) {
    float v = 0.0f;
    light->QueryFloatAttribute(name, &v);
    return std::isfinite(v) ? v : 0.0f;
  };
  const Vector3 direction(real("directional_x"), real("directional_y"), real("directional_z"));
  grResetLights();
  grSetLightFactor(1.0f);
  grSetAmbient(OpaqueColour(integer("ambient_r"), integer("ambient_g"), integer("ambient_b")));
  grAddDirectionalLight(
      direction, OpaqueColour(integer("directional_r"), integer("directional_g"), integer("directional_b")));
}

void cl_Character::RenderBlobShadow(base::cl_Camera* /*camera*/) {
  if (!IsDrawn(*this) || IsOccluder()) return;
  gfx::cl_Texture* texture = base::tResourceType<gfx::cl_Texture>::Find("blobbshadow");
  if (!texture || !texture->EnsureCreated()) {
    static bool reported = false;
    if (!reported) base::Trace("cl_Character::RenderBlobShadow: no texture \"blobbshadow\"; no blob shadows");
    reported = true;
    return;
  }
  base::cl_Skeleton& skeleton = *actor->GetSkeleton();
  grSetCullMode(true, false);
  grSetZWrite(false);
  grSetTextureFactorAlpha(texture->GetD3DTexture(), 0xFFFFFFFFu);
  PoseSkeleton(skeleton, m_pose);
  base::Matrix4 world;
  GetWorldTransform(world);
  for (const BlobSpot& spot : kBlobSpots) {
    const base::Bone* bone = skeleton.FindBone(spot.bone);
    if (!bone) break;
    Vector3 foot, centre;
    bone->matrix.TransformPoint(foot, bone->bindPosition);
    foot.y = 0.0f;
    world.TransformPoint(centre, foot);
    centre.y += kBlobLift;
    const float half = spot.edge * 0.5f;
    // a along x and b along z: seen from above its corners wind as front faces do.
    grDrawQuad3D(centre, Vector3(half, 0.0f, 0.0f), Vector3(0.0f, 0.0f, half), 0.0f, 0.0f, 1.0f, 1.0f);
  }
  grSetZWrite(true);
  grSetCullMode(true, false);
}

void cl_Character::RenderPlanarShadow(base::cl_Camera* camera, const Vector3& lightDirection,
                                      uint32_t colour) {
  if (!IsDrawn(*this) || IsOccluder() || !Finite(lightDirection)) return;
  grSetTextureFactor(colour);
  actor->SetModelFlag(1);
  grSetCullMode(true, false);
  base::Matrix4 world;
  GetWorldTransform(world);
  const base::Matrix4 draw = world * ShadowMatrix(lightDirection, locator.position.y);
  PoseSkeleton(*actor->GetSkeleton(), m_pose);
  actor->Draw(draw, camera);
  RenderAttachmentShadows(camera, lightDirection);
  grSetCullMode(true, false);
  actor->SetModelFlag(0);
}

void cl_Character::RenderReflection(base::cl_Camera* camera, bool mirrorEnabled) {
  if (!mirrorEnabled || !IsDrawn(*this)) return;
  ApplyCustomLight();
  const bool depthOnly = IsOccluder() && !GetCharacterDeveloperDisplay().showOccluders;
  if (depthOnly) grSetColorWrite(false);
  const base::Matrix4 mirror = MirrorMatrix();
  // The mirrored copy stands upright by its heading alone, whatever tilt the
  // orientation carries.
  const base::Quaternion orientation = locator.rotation;
  locator.rotation = m_heading ? base::Quaternion::AxisAngle(kUp, m_heading->current) : base::Quaternion();
  base::Matrix4 world;
  GetWorldTransform(world);
  locator.rotation = orientation;
  PoseSkeleton(*actor->GetSkeleton(), m_pose);
  actor->Draw(world * mirror, camera);
  grSetColorWrite(true);
  RenderAttachmentsMirrored(camera, mirror);
}

void cl_Character::RenderAttachments(base::cl_Camera* camera) {
  if (!IsDrawn(*this)) return;
  grSetBlendAlpha(true);
  DrawAttachments(*this, camera, nullptr, false);
}

void cl_Character::RenderAttachmentsMirrored(base::cl_Camera* camera, const base::Matrix4& mirror) {
  if (!IsDrawn(*this)) return;
  DrawAttachments(*this, camera, &mirror, false);
}

void cl_Character::RenderAttachmentShadows(base::cl_Camera* camera, const Vector3& lightDirection) {
  if (!IsDrawn(*this) || !Finite(lightDirection)) return;
  const base::Matrix4 shadow = ShadowMatrix(lightDirection, locator.position.y);
  DrawAttachments(*this, camera, &shadow, true);
}

void cl_Character::RenderParticles(base::cl_Camera* /*camera*/) {
  if (!IsDrawn(*this)) return;
  base::cl_Skeleton& skeleton = *actor->GetSkeleton();
  base::Matrix4 world;
  bool haveWorld = false;
  for (const std::unique_ptr<AttachedParticle>& p : attachedParticles) {
    if (!p || !p->system) continue;
    if (p->mode != 1) {
      p->system->Render();
      continue;
    }
    const base::Bone* bone = skeleton.GetBone(p->boneIndex);
    if (!bone) {
      base::Trace("ERROR: cl_Character::RenderParticles(). Bone index %d not found", p->boneIndex);
      continue;
    }
    if (!haveWorld) GetWorldTransform(world);
    haveWorld = true;
    const base::Matrix4 frame = BoneFrame(*bone) * world;
    p->system->worldTransform = &frame;
    p->system->Render();
    p->system->worldTransform = nullptr;
  }
}
