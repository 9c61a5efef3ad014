// Skeletal animation: bones with their hierarchy and bind pose, named
// animations kept in a compact key form, named bone subsets, and the skinning
// matrices of the pose last evaluated. Poses belong to their callers; the
// per-frame operations (animation.h) work in place and allocate nothing.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/resource.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/mesh.h"

namespace base {

// One bone's record of a pose (44 bytes).
struct BonePose {
  float weight = 1.0f;
  Vector3 translation;
  Vector3 scale{1.0f, 1.0f, 1.0f};
  Quaternion rotation;
};
static_assert(sizeof(BonePose) == 44, "a pose record is 44 bytes");

// A key of a track: the pose record's layout with a time in the first word.
struct AnimationKey {
  float time = 0.0f;
  Vector3 translation;
  Vector3 scale{1.0f, 1.0f, 1.0f};
  Quaternion rotation;
};
static_assert(sizeof(AnimationKey) == 44, "a key record is 44 bytes");

// Hamilton's product p ⊗ q: q applied first, then p.
inline Quaternion Hamilton(const Quaternion& p, const Quaternion& q) {
  return Quaternion(
      p.x * q.w + p.w * q.x + p.y * q.z - p.z * q.y, p.y * q.w - p.x * q.z + p.w * q.y + p.z * q.x,
      p.z * q.w + p.x * q.y - p.y * q.x + p.w * q.z, p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z));
}

// One record per bone, in bone order.
using Pose = std::vector<BonePose>;

struct Bone {
  String name;
  uint32_t id = 0;  // the bone's number in the file that defined it
  int32_t parent = -1;
  std::vector<int32_t> children;
  Vector3 localPosition;
  Quaternion localRotation;
  Vector3 bindPosition;
  Quaternion bindRotation;
  Matrix4 matrix;
};

struct AnimationTrack {
  String name;
  std::vector<AnimationKey> keys;
};

struct AnimationEvent {
  String name;
  float time = 0.0f;
  float duration = 0.0f;
  float value = 0.0f;
};

// Channels of a bone in the compact form.
enum : uint8_t {
  ANIM_TRANSLATION = 0x01,
  ANIM_TRANSLATION_CONST = 0x02,
  ANIM_SCALE = 0x04,
  ANIM_SCALE_CONST = 0x08,
  ANIM_ROTATION = 0x10,
  ANIM_ROTATION_CONST = 0x20,
};

// All bones share one list of key times; each bone stores only the channels
// that move (one value for a constant channel, one per time otherwise).
struct CompactAnimation {
  float length = 0.0f;
  std::vector<float> times;
  std::vector<uint8_t> flags;
  std::vector<uint32_t> offsets;
  std::vector<float> data;
};

class Animation {
 public:
  Animation() = default;
  ~Animation();
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  // Moves the root's travel out of its keys into rootMotion (key tracks only).
  void Reposition();
  // Builds the compact form from the key tracks and drops the tracks.
  void Compact();
  void ClearTracks();

  String name;
  float length = 0.0f;
  std::vector<AnimationTrack*> tracks;
  std::vector<AnimationEvent> events;
  CompactAnimation* compact = nullptr;
  Vector3 rootMotion;
};

struct BoneSubset {
  std::vector<int32_t> boneIndices;
  std::vector<float> weights;
};

class cl_Skeleton : public i_Resource, public tMultiFileFormatLoader<cl_Skeleton> {
 public:
  static constexpr uint32_t CACHE_VERSION = 0x10007;

  cl_Skeleton() = default;
  ~cl_Skeleton() override;
  cl_Skeleton(const cl_Skeleton&) = delete;
  cl_Skeleton& operator=(const cl_Skeleton&) = delete;

  // The resource slot: resource lists pass no context.
  bool Load(ResourceNode node, uint32_t extra) override;
  // Loads from the cache or imports the description's "file" and applies its
  // instructions; the context (for a "ParentSkeleton") goes to the importer.
  bool Load(ResourceNode node, Variant* context);
  bool ReadCache(File& file) override;
  bool WriteCache(File& file) override;
  bool ImportSource(const char* file, Variant* context);
  void LoadSubsets(const char* file, String& protocol);
  void Clear();

  Bone* GetBone(int32_t index) const {
    return index < 0 || index >= static_cast<int32_t>(bones.size()) ? nullptr
                                                                    : bones[static_cast<size_t>(index)];
  }
  int32_t FindBoneIndex(const char* boneName) const;
  Bone* FindBone(const char* boneName) const { return GetBone(FindBoneIndex(boneName)); }
  Animation* FindAnimation(const String& animationName) const;
  BoneSubset* FindSubset(const String& subsetName) const;
  // Adds under the animation's name unless taken; false (nothing owned) then.
  bool InsertAnimation(Animation* animation);

  const Matrix4& ComputeBoneMatrix(int32_t index, const Pose& pose, const Matrix4& parent);
  void UpdateHierarchy(const Pose& pose);
  void UpdateHierarchyFrom(int32_t index, const Pose& pose, const Matrix4& parent);
  const Matrix4& ComputeBoneMatrixRecursive(int32_t index, const Pose& pose);
  // A half turn about the vertical axis, bind positions and compact data.
  void RotateY180();
  // Checks that parents and children form a forest (every index in range,
  // children listed under their parent once, no cycles) and prepares the
  // walk order of the matrix updates. False for a hierarchy that is not.
  bool FinishHierarchy();
  // Bones in walk order: each root in index order, then its subtree depth
  // first, children in list order.
  const std::vector<int32_t>& WalkOrder() const { return m_order; }

  std::vector<Bone*> bones;
  std::map<String, BoneSubset*, String> subsets;
  std::map<String, Animation*, String> animations;

 private:
  std::vector<int32_t> m_order;
  std::vector<int32_t> m_position;    // of each bone in m_order
  std::vector<int32_t> m_subtreeEnd;  // one past its subtree in m_order
  std::vector<int32_t> m_scratch;     // reserved once, so updates allocate nothing
};

}  // namespace base
