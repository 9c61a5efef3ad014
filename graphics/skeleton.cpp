/*
 * Holds a skeleton's bones, animations and bone subsets, and turns a pose into one matrix per
 * bone. The bones are laid out depth first, so a parent comes before its children and a subtree is
 * one unbroken run; the hierarchy updates walk that order. Each result is stored in its bone,
 * where the children's computation reads it.
 */
#include "graphics/skeleton.h"

#include <cmath>

namespace base {

cl_Skeleton::~cl_Skeleton() { Clear(); }

void cl_Skeleton::Clear() {
  for (auto& [name, a] : animations) delete a;
  animations.clear();
  for (Bone* b : bones) delete b;
  bones.clear();
  for (auto& [name, s] : subsets) delete s;
  subsets.clear();
  m_order.clear();
  m_position.clear();
  m_subtreeEnd.clear();
}

// A linear search by name: the first of several equal names wins, and -1 means none.
int32_t cl_Skeleton::FindBoneIndex(const char* boneName) const {
  for (size_t i = 0; i < bones.size(); ++i)
    if (SafeStrCmp(bones[i]->name.Buffer(), boneName) == 0) return static_cast<int32_t>(i);
  return -1;
}

Animation* cl_Skeleton::FindAnimation(const String& animationName) const {
  auto it = animations.find(animationName);
  return it == animations.end() ? nullptr : it->second;
}

BoneSubset* cl_Skeleton::FindSubset(const String& subsetName) const {
  auto it = subsets.find(subsetName);
  return it == subsets.end() ? nullptr : it->second;
}

// False means that the name is taken. The animation is then not stored, so Clear will not delete
// it and it stays with the caller.
bool cl_Skeleton::InsertAnimation(Animation* animation) {
  return animations.emplace(animation->name, animation).second;
}

// Checks the links and builds the depth-first order. If bone 0 has the children 2 and 1, and bone
// 2 has the child 3, the order is 0, 2, 3, 1. Bone 2 then has position 1 and subtree end 3, so its
// subtree fills positions 1 and 2.
bool cl_Skeleton::FinishHierarchy() {
  const int32_t n = static_cast<int32_t>(bones.size());
  m_order.clear();
  m_position.assign(static_cast<size_t>(n), -1);
  m_subtreeEnd.assign(static_cast<size_t>(n), -1);
  for (int32_t i = 0; i < n; ++i) {
    const Bone* b = bones[static_cast<size_t>(i)];
    // A parent of -1 marks a root. A parent may have a higher index than its child, which is why
    // updates follow the order and not the indices.
    if (b->parent < -1 || b->parent >= n || b->parent == i) return false;
    for (int32_t c : b->children)
      if (c < 0 || c >= n || bones[static_cast<size_t>(c)]->parent != i) return false;
  }
  // Depth first from every root; a bone met twice or never is a broken forest.
  std::vector<std::pair<int32_t, size_t>> stack;
  for (int32_t root = 0; root < n; ++root) {
    if (bones[static_cast<size_t>(root)]->parent != -1) continue;
    stack.emplace_back(root, 0);
    m_position[static_cast<size_t>(root)] = static_cast<int32_t>(m_order.size());
    m_order.push_back(root);
    while (!stack.empty()) {
      auto& [bone, next] = stack.back();
      const std::vector<int32_t>& children = bones[static_cast<size_t>(bone)]->children;
      if (next < children.size()) {
        // The index is advanced before the push, because emplace_back may move the stack's storage
        // and leave both references dangling.
        const int32_t c = children[next++];
        if (m_position[static_cast<size_t>(c)] != -1) return false;
        m_position[static_cast<size_t>(c)] = static_cast<int32_t>(m_order.size());
        m_order.push_back(c);
        stack.emplace_back(c, 0);
      } else {
        // All descendants have been appended by now, so the order's size is the position just past
        // the subtree.
        m_subtreeEnd[static_cast<size_t>(bone)] = static_cast<int32_t>(m_order.size());
        stack.pop_back();
      }
    }
  }
  // Catches bones that no root reaches, such as two bones that are each other's parent, or a bone
  // missing from its parent's child list.
  if (static_cast<int32_t>(m_order.size()) != n) return false;
  m_scratch.reserve(static_cast<size_t>(n));
  return true;
}

// Moves the bind position to the origin, scales, rotates, moves back with the pose's translation
// added, then applies the parent. Without scale or rotation, a bind x of 5 and a translation of 2
// give -5 + 5 + 2 = 2, so the bind offset cancels and only the pose's change remains.
const Matrix4& cl_Skeleton::ComputeBoneMatrix(int32_t index, const Pose& pose, const Matrix4& parent) {
  Bone& bone = *bones[static_cast<size_t>(index)];
  const BonePose& r = pose[static_cast<size_t>(index)];
  Matrix4 m;
  m.SetTranslation(-bone.bindPosition);
  if (!r.scale.EqualsWithin(Vector3(1.0f, 1.0f, 1.0f), 0.0001f)) {
    // A uniform scale is the same along any axes, so it can skip the change into the bone's frame.
    if (std::fabs(r.scale.x - r.scale.y) <= 0.0001f && std::fabs(r.scale.y - r.scale.z) <= 0.0001f) {
      m.ScaleBy(r.scale);
    } else {
      // Scale along the bone's own axes.
      Matrix4 frame, s, back, tmp, scaled;
      frame.SetRotation(bone.bindRotation);
      s.SetScaleXYZ(r.scale);
      back.SetRotation(bone.bindRotation.Conjugate());
      // Multiply writes its product into the first argument, so scaled becomes frame times s times
      // back.
      frame.Multiply(tmp, s);
      tmp.Multiply(scaled, back);
      m *= scaled;
    }
  }
  m.RotateBy(r.rotation);
  // Added after the rotation, so the bone's own rotation does not turn the translation; the
  // parent's matrix still does.
  m.m[3][0] += r.translation.x + bone.bindPosition.x;
  m.m[3][1] += r.translation.y + bone.bindPosition.y;
  m.m[3][2] += r.translation.z + bone.bindPosition.z;
  m.Multiply(bone.matrix, parent);
  return bone.matrix;
}

void cl_Skeleton::UpdateHierarchy(const Pose& pose) {
  if (pose.size() < bones.size()) return;
  // The order is built on first need, and only the bone count is compared. After changing parents
  // without changing the count, call FinishHierarchy.
  if (m_order.size() != bones.size() && !FinishHierarchy()) return;
  for (int32_t b : m_order) {
    const int32_t p = bones[static_cast<size_t>(b)]->parent;
    ComputeBoneMatrix(b, pose, p < 0 ? Matrix4::kIdentity : bones[static_cast<size_t>(p)]->matrix);
  }
}

// Recomputes one bone and its descendants, leaving all other matrices as they are. The given
// parent matrix stands in for that of the bone's real parent; the descendants use the matrices
// stored just before them in the order.
void cl_Skeleton::UpdateHierarchyFrom(int32_t index, const Pose& pose, const Matrix4& parent) {
  if (index < 0 || static_cast<size_t>(index) >= bones.size() || pose.size() < bones.size()) return;
  if (m_order.size() != bones.size() && !FinishHierarchy()) return;
  ComputeBoneMatrix(index, pose, parent);
  const int32_t end = m_subtreeEnd[static_cast<size_t>(index)];
  for (int32_t at = m_position[static_cast<size_t>(index)] + 1; at < end; ++at) {
    const int32_t b = m_order[static_cast<size_t>(at)];
    ComputeBoneMatrix(b, pose, bones[static_cast<size_t>(bones[static_cast<size_t>(b)]->parent)]->matrix);
  }
}

// Recomputes a bone and its ancestors only, without needing the depth-first order. For a bone 3
// under 2 under 0 the scratch list holds 3, 2, 0 and is walked backwards. The index must name a
// bone and the pose must cover the whole chain, since neither is checked here.
const Matrix4& cl_Skeleton::ComputeBoneMatrixRecursive(int32_t index, const Pose& pose) {
  // Up the parent chain first (bounded by the bone count against cycles),
  // then down again.
  m_scratch.clear();
  for (int32_t b = index; b >= 0 && m_scratch.size() < bones.size();
       b = bones[static_cast<size_t>(b)]->parent)
    m_scratch.push_back(b);
  const Matrix4* parent = &Matrix4::kIdentity;
  for (size_t k = m_scratch.size(); k-- > 0;) parent = &ComputeBoneMatrix(m_scratch[k], pose, *parent);
  return bones[static_cast<size_t>(index)]->matrix;
}

// A half turn about the y axis takes (x, y, z) to (-x, y, -z), and likewise negates the x and z
// parts of a rotation quaternion. The bone matrices are not recomputed, so a hierarchy update has
// to follow.
void cl_Skeleton::RotateY180() {
  for (Bone* b : bones) {
    b->bindPosition.x = -b->bindPosition.x;
    b->bindPosition.z = -b->bindPosition.z;
  }
  for (auto& [name, a] : animations) {
    a->rootMotion.x = -a->rootMotion.x;
    a->rootMotion.z = -a->rootMotion.z;
    if (!a->compact) continue;
    CompactAnimation& c = *a->compact;
    // Without any key times each channel still counts as one key.
    const size_t n = c.times.size() < 1 ? 1 : c.times.size();
    for (size_t b = 0; b < c.flags.size(); ++b) {
      const uint8_t flags = c.flags[b];
      size_t at = c.offsets[b];
      if (flags & ANIM_TRANSLATION) {
        const size_t count = (flags & ANIM_TRANSLATION_CONST) ? 1 : n;
        for (size_t k = 0; k < count && at + 3 <= c.data.size(); ++k, at += 3) {
          c.data[at] = -c.data[at];
          c.data[at + 2] = -c.data[at + 2];
        }
      }
      // Scale is unaffected by the half turn and is only stepped over to reach the rotation. With
      // 10 keys, a moving translation and a constant scale, the rotation starts 30 + 3 = 33 floats
      // after the bone's offset.
      if (flags & ANIM_SCALE) at += (flags & ANIM_SCALE_CONST) ? 3 : 3 * n;
      if (flags & ANIM_ROTATION) {
        const size_t count = (flags & ANIM_ROTATION_CONST) ? 1 : n;
        for (size_t k = 0; k < count && at + 4 <= c.data.size(); ++k, at += 4) {
          c.data[at] = -c.data[at];
          c.data[at + 2] = -c.data[at + 2];
        }
      }
    }
  }
}

}  // namespace base
