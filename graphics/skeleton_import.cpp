/*
 * Builds a skeleton from an XML file: bones, hierarchy, bind pose, then animations with their
 * events. The order matters, because hierarchy links and track slots are bone indices, so any
 * reordering to a parent skeleton comes before both. The links are repaired into a forest before
 * the bind pose walks them, and key conversion then reads the bind rotations. An animation set can
 * also be loaded on its own into a skeleton whose bones and bind pose exist. File coordinates are
 * mirrored along z on the way in, for positions, rotations and keys alike.
 */
#include "graphics/skeleton_import.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/packed_tree.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/xml.h"
#include "graphics/mesh_import.h"
#include "graphics/mesh_import_xml.h"

namespace base {

namespace {

using xml::Node;

// The bone array is sized by the highest id and not by the number of bone elements, so this bounds
// the allocation: a single bone with id 65535 makes 65536 bones.
constexpr int kMaxBoneId = 65535;
// Bounds animations times bones, counting animations the skeleton already holds. With 100 bones,
// 10485 animations fit (1048500 tracks) and the next one is refused.
constexpr size_t kMaxTracks = 1u << 20;

// On false, out is untouched, so callers keep the default rotation. Positions are mirrored by
// negating z; a rotation axis mirrors the other way round, with x and y negated and z kept, while
// the angle stays the same.
bool ReadRotation(Node node, Quaternion& out) {
  float angle;
  Vector3 axis;
  if (!node || !xml::Float(node, "angle", angle) || !xml::Vec3(xml::Child(node, "axis"), axis)) return false;
  out.FromAxisAngle(Vector3(-axis.x, -axis.y, axis.z), angle);
  return true;
}

// Bone definitions and tracks get the same capitalisation here, as do the hierarchy's names
// further down. A name that skipped it could miss its bone in FindBoneIndex.
String BoneName(Node node, const char* attribute) {
  String name;
  xml::Text(node, attribute, name);
  CapitalizeAfterUnderscores(name);
  return name;
}

// Takes over the bone order of the parent skeleton; false (with the error box)
// when a bone has no namesake there.
bool TakeParentOrder(cl_Skeleton& skeleton, const cl_Skeleton& parent) {
  // Runs in two passes: the file's bones move to their namesakes' slots, then the slots still
  // empty are filled with copies of the parent's bones. Nothing is swapped in until every bone has
  // a slot, so on failure the skeleton still owns its bones in the old order.
  const size_t count = parent.bones.size();
  std::vector<Bone*> reordered(count, nullptr);
  for (Bone* bone : skeleton.bones) {
    const int32_t at = parent.FindBoneIndex(bone->name.Buffer());
    // A slot already taken means two bones of this file share a name, which fails like an unknown
    // name; overwriting the slot would lose the first bone.
    if (at < 0 || reordered[static_cast<size_t>(at)]) {
      ErrorBox("Bone %s not found in parent", bone->name.CStr());
      return false;
    }
    reordered[static_cast<size_t>(at)] = bone;
  }
  for (size_t i = 0; i < count; ++i) {
    if (reordered[i]) continue;
    Bone* copy = new Bone(*parent.bones[i]);
    copy->id = static_cast<uint32_t>(count - 1);
    // Its links are redone by this file's hierarchy.
    copy->parent = -1;
    copy->children.clear();
    reordered[i] = copy;
  }
  skeleton.bones.swap(reordered);
  return true;
}

// Makes parents and children lists agree and breaks cycles, so that every
// hierarchy read from a file is a forest.
void RepairHierarchy(cl_Skeleton& skeleton, const char* file) {
  // Three passes: cut loops by parent links, drop child entries that disagree with the parent
  // link, then add the missing ones. The parent link is the authority throughout, so it has to be
  // free of loops first.
  const int32_t n = static_cast<int32_t>(skeleton.bones.size());
  for (int32_t i = 0; i < n; ++i) {
    Bone* b = skeleton.bones[static_cast<size_t>(i)];
    if (b->parent < 0) continue;
    // Walk up: meeting this bone again means the link closes a loop.
    int32_t p = b->parent;
    // The step limit is for a bone that hangs below a loop without being in it: with 1 under 2, 2
    // under 3 and 3 under 2, the walk from 1 never returns to 1. The loop itself is cut when the
    // walk starts at 2.
    for (int32_t steps = 0; p >= 0 && steps <= n; ++steps) {
      if (p == i) break;
      p = skeleton.bones[static_cast<size_t>(p)]->parent;
    }
    // Only the lowest index of a loop becomes a root. For 1 under 2, 2 under 3 and 3 under 1, bone
    // 1 is cut, and the later walks from 2 and 3 then end at it.
    if (p == i) {
      Trace("Warning: bone %s closes a loop in the hierarchy of %s; made a root\n", b->name.CStr(), file);
      b->parent = -1;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    std::vector<int32_t>& children = skeleton.bones[static_cast<size_t>(i)]->children;
    std::vector<int32_t> kept;
    // Covers bones linked more than once. If bone 5 is linked under 2 and then under 3, both list
    // it but its parent is 3, so 2 drops it here; a link repeated under the same parent is kept
    // once.
    for (int32_t c : children)
      if (c >= 0 && c < n && skeleton.bones[static_cast<size_t>(c)]->parent == i &&
          std::find(kept.begin(), kept.end(), c) == kept.end())
        kept.push_back(c);
    children.swap(kept);
  }
  // A bone whose parent does not list it (its link was replaced) is listed last.
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = skeleton.bones[static_cast<size_t>(i)]->parent;
    if (p < 0) continue;
    std::vector<int32_t>& children = skeleton.bones[static_cast<size_t>(p)]->children;
    if (std::find(children.begin(), children.end(), i) == children.end()) children.push_back(i);
  }
}

// Keys are deltas from the bind pose, so one default key at time 0 holds the bone at rest. The
// caller owns the track.
AnimationTrack* RestTrack(const String& name) {
  AnimationTrack* track = new AnimationTrack();
  track->name = name;
  track->keys.push_back(AnimationKey());
  return track;
}

// The events of the companion file, null when there is none.
struct EventDocument {
  TiXmlDocument doc;
  bool loaded = false;
};

// The companion's name replaces the suffix: "hero_skeleton.xml" looks for "hero_event.xml". A
// source named otherwise, or without a companion, has no events and gives no warning; only a file
// that fails to parse is traced.
void LoadEvents(const char* file, EventDocument& events) {
  const size_t len = std::strlen(file);
  static const char kSuffix[] = "_skeleton.xml";
  const size_t suffix = sizeof(kSuffix) - 1;
  if (len < suffix || std::strcmp(file + len - suffix, kSuffix) != 0) return;
  const std::string name = std::string(file, len - suffix) + "_event.xml";
  Blob bytes;
  if (!LoadBinaryFile(name.c_str(), bytes)) return;
  events.loaded =
      base::ParseTinyXml(events.doc, std::string(reinterpret_cast<const char*>(bytes.data), bytes.size));
  if (!events.loaded) Trace("Warning: cannot read event file %s\n", name.c_str());
}

// Appends the events of every eventkeys block naming this animation, in document order. An event
// takes its name from the type attribute of the element around its keyframes.
void AddEvents(const EventDocument& events, Animation& animation) {
  if (!events.loaded) return;
  const TiXmlElement* first = events.doc.FirstChildElement();
  if (!first) return;
  for (const TiXmlElement* keys = first->FirstChildElement("eventkeys"); keys;
       keys = keys->NextSiblingElement("eventkeys")) {
    const char* target = keys->Attribute("animation");
    if (!target || animation.name.NotEqual(target)) continue;
    for (const TiXmlElement* e = keys->FirstChildElement("event"); e; e = e->NextSiblingElement("event")) {
      const char* type = e->Attribute("type");
      if (!type) continue;
      for (const TiXmlElement* k = e->FirstChildElement("keyframe"); k;
           k = k->NextSiblingElement("keyframe")) {
        const char* time = k->Attribute("time");
        const TiXmlElement* key = k->FirstChildElement("key");
        const char* value = key ? key->Attribute("value") : nullptr;
        if (!time || !value) continue;
        const float v = static_cast<float>(std::atof(value));
        // A zero value makes no event. Text that is not a number also ends up here, since atof
        // returns 0 for it; an unreadable time, by contrast, puts the event at 0.
        if (v == 0.0f) continue;
        AnimationEvent event;
        event.name = type;
        event.time = static_cast<float>(std::atof(time));
        event.duration = 0.0f;
        event.value = v;
        animation.events.push_back(event);
      }
    }
  }
}

// Turns keys from bone-local deltas into skeleton-space deltas, so the bone's bind rotation must
// already be computed. Conjugates stand in for inverses, which holds for unit quaternions only.
// Scale is left as read and merely warned about, once per kind and animation through the two
// flags.
void ConvertKeys(Animation& animation, const Bone& bone, AnimationTrack& track, bool& warnedUniform,
                 bool& warnedNonuniform) {
  const Quaternion qlInverse = bone.localRotation.Conjugate();
  const Quaternion& qb = bone.bindRotation;
  const Quaternion qbInverse = qb.Conjugate();
  for (AnimationKey& k : track.keys) {
    // Undoing the local rotation and applying the bind rotation leaves, for unscaled bones, the
    // parent's bind rotation: the offset was given in the parent's axes.
    k.translation = qb.Rotate(qlInverse.Rotate(k.translation));
    // Conjugating by the bind rotation keeps the angle and turns the axis. If the bind pose takes
    // x to y, a 30 degree key about x becomes 30 degrees about y, and a key without rotation stays
    // one.
    k.rotation = Hamilton(qb, Hamilton(k.rotation, qbInverse));
    const Vector3& s = k.scale;
    if (std::fabs(s.x - 1.0f) > 0.0001f || std::fabs(s.y - 1.0f) > 0.0001f ||
        std::fabs(s.z - 1.0f) > 0.0001f) {
      if (std::fabs(s.x - s.y) > 0.0001f || std::fabs(s.y - s.z) > 0.0001f) {
        if (!warnedNonuniform) Trace("WARNING: Nonuniform Scale Key in %s", animation.name.CStr());
        warnedNonuniform = true;
      } else {
        if (!warnedUniform) Trace("WARNING: Uniform Scale Key in %s", animation.name.CStr());
        warnedUniform = true;
      }
    }
  }
}

}  // namespace

// Each bone's matrix is scale, then local rotation, then position, multiplied by its parent's
// matrix. The scale is not kept in the bone on its own: it survives only in the matrix and in what
// is derived from it, including the positions of the children.
void ComputeBindPose(cl_Skeleton& skeleton, int32_t index, const BoneScaleMap& scales,
                     const Matrix4& parent) {
  // Depth first with an explicit stack: a long bone chain must not exhaust
  // the call stack.
  std::vector<std::pair<int32_t, Matrix4>> stack;
  stack.emplace_back(index, parent);
  const int32_t n = static_cast<int32_t>(skeleton.bones.size());
  size_t visits = 0;
  // In a forest each bone is popped once. The cap ends the walk if child lists ever formed a loop.
  while (!stack.empty() && visits++ <= static_cast<size_t>(n) * 2) {
    // The entry has to be copied, since pop_back destroys the element it came from.
    const auto [i, p] = stack.back();
    stack.pop_back();
    if (i < 0 || i >= n) continue;
    Bone& bone = *skeleton.bones[static_cast<size_t>(i)];
    Matrix4 m;
    auto it = scales.find(bone.name);
    if (it != scales.end()) m.SetScaleXYZ(it->second);
    m.RotateBy(bone.localRotation);
    // Row 3 holds the translation. It is added after the rotation, so the bone's own rotation does
    // not turn its position.
    m.m[3][0] += bone.localPosition.x;
    m.m[3][1] += bone.localPosition.y;
    m.m[3][2] += bone.localPosition.z;
    m *= p;
    bone.matrix = m;
    bone.bindRotation.FromMatrix(m);
    bone.bindPosition = m.GetTranslation();
    // Pushed in reverse so that the first child is popped first and children are visited in list
    // order.
    for (size_t c = bone.children.size(); c-- > 0;) stack.emplace_back(bone.children[c], m);
  }
}

bool ImportSkeletonXml(const char* file, Variant* context, cl_Skeleton* skeleton) {
  const cl_Skeleton* parent = nullptr;
  if (context) {
    const Variant* p = context->FindAttribute("ParentSkeleton");
    if (p && p->IsPointer()) parent = static_cast<const cl_Skeleton*>(p->AsPointer());
  }
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, file) || !tree.Root()) {
    ErrorBox("Failed to load\n%s", file);
    return false;
  }
  const Node root = tree.Root();
  const Node bonesNode = xml::Child(root, "bones");
  if (!bonesNode) {
    ErrorBox("Can't find bones in\n%s", file);
    return false;
  }
  const std::vector<Node> boneNodes = xml::Elements(bonesNode);
  int maxId = -1;
  // Validates every id before the old bones are deleted. Elements without an id are skipped here
  // and again in the second pass.
  for (Node b : boneNodes) {
    int id;
    if (!xml::Int(b, "id", id)) continue;
    if (id < 0 || id > kMaxBoneId) {
      ErrorBox("Bone id %d out of range in\n%s", id, file);
      return false;
    }
    maxId = std::max(maxId, id);
  }
  for (Bone* b : skeleton->bones) delete b;
  skeleton->bones.clear();
  // Slot and id coincide until the parent's order is taken, and the next loop indexes by id. Ids
  // the file leaves out still get a bone: ids 0, 1 and 4 make five, with 2 and 3 unnamed.
  for (int i = 0; i <= maxId; ++i) skeleton->bones.push_back(new Bone());

  // Keyed by name because TakeParentOrder may move bones to other indices before the bind pose
  // looks the scales up.
  BoneScaleMap scales;
  for (Node b : boneNodes) {
    int id;
    if (!xml::Int(b, "id", id)) continue;
    Bone& bone = *skeleton->bones[static_cast<size_t>(id)];
    bone.name = BoneName(b, "name");
    Vector3 v;
    if (xml::Vec3(xml::Child(b, "position"), v)) bone.localPosition = Vector3(v.x, v.y, -v.z);
    ReadRotation(xml::Child(b, "rotation"), bone.localRotation);
    if (xml::Vec3(xml::Child(b, "scale"), v) && (v.x != 1.0f || (v.y != 1.0f && v.z != 1.0f)))
      scales[bone.name] = v;
  }
  // Assigned before any reordering, so a bone keeps its number from the file whatever slot it
  // moves to.
  for (size_t i = 0; i < skeleton->bones.size(); ++i) skeleton->bones[i]->id = static_cast<uint32_t>(i);

  // A parent with fewer bones than this skeleton is ignored and the file's own order stays.
  if (parent && parent->bones.size() >= skeleton->bones.size() && !TakeParentOrder(*skeleton, *parent))
    return false;

  const Node hierarchy = xml::Child(root, "bonehierarchy");
  if (!hierarchy) {
    ErrorBox("Hierachy not found in\n%s", file);
    return false;
  }
  for (Node link : xml::Elements(hierarchy)) {
    String boneName, parentName;
    if (!xml::Text(link, "bone", boneName) || !xml::Text(link, "parent", parentName)) continue;
    CapitalizeAfterUnderscores(boneName);
    CapitalizeAfterUnderscores(parentName);
    const int32_t b = skeleton->FindBoneIndex(boneName.Buffer());
    if (b < 0) continue;
    // Both ends must already be bones. A later link for the same bone overrides the earlier
    // parent; the stale child entry stays until RepairHierarchy.
    const int32_t p = skeleton->FindBoneIndex(parentName.Buffer());
    if (p < 0 || p == b) {
      Trace("Warning: parent %s of bone %s not found in %s; made a root\n", parentName.CStr(),
            boneName.CStr(), file);
      skeleton->bones[static_cast<size_t>(b)]->parent = -1;
      continue;
    }
    skeleton->bones[static_cast<size_t>(b)]->parent = p;
    skeleton->bones[static_cast<size_t>(p)]->children.push_back(b);
  }
  RepairHierarchy(*skeleton, file);
  skeleton->FinishHierarchy();

  // Starts at the roots, whose parent matrix is the default one, and must finish before any
  // animation is loaded, because ConvertKeys reads bindRotation.
  for (size_t i = 0; i < skeleton->bones.size(); ++i)
    if (skeleton->bones[i]->parent == -1)
      ComputeBindPose(*skeleton, static_cast<int32_t>(i), scales, Matrix4());

  // LoadAnimationSet parses the file again by itself. It returns nothing, so the import succeeds
  // even when the set ends early.
  const Node animations = xml::Child(root, "animations");
  if (animations && !xml::Elements(animations).empty())
    LoadAnimationSet(file, *skeleton);
  else
    AddDefaultAnimation(*skeleton);
  return true;
}

void LoadAnimationSet(const char* file, cl_Skeleton& skeleton) {
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, file) || !tree.Root()) {
    ErrorBox("Failed to load\n%s", file);
    return;
  }
  EventDocument events;
  LoadEvents(file, events);

  for (Node a : xml::Elements(xml::Child(tree.Root(), "animations"))) {
    String name;
    float length;
    if (!xml::Text(a, "name", name) || !xml::Float(a, "length", length)) continue;
    if (skeleton.FindAnimation(name)) continue;  // the first of a name stays
    // Every animation holds a track per bone until it is compacted: a hostile
    // file must not multiply the two without bound.
    if ((skeleton.animations.size() + 1) * std::max<size_t>(skeleton.bones.size(), 1) > kMaxTracks) {
      ErrorBox("Too many animations for %d bones in\n%s", static_cast<int>(skeleton.bones.size()), file);
      return;
    }
    Animation* animation = new Animation();
    animation->name = name;
    animation->length = length;
    // The skeleton owns the animation from here on, so the early return below leaks nothing. The
    // insertion cannot hit a taken name, as that was checked above.
    skeleton.InsertAnimation(animation);

    std::vector<AnimationTrack*> parsed;
    for (Node t : xml::Elements(xml::Child(a, "tracks"))) {
      const String boneName = BoneName(t, "bone");
      // These two tracks are dropped before the bone lookup, so a skeleton without such bones does
      // not end the set. Where the bones exist they get a rest track.
      if (boneName == "Game_Toe_B_L" || boneName == "Game_Toe_B_R") continue;
      AnimationTrack* track = new AnimationTrack();
      track->name = boneName;
      for (Node k : xml::Elements(xml::Child(t, "keyframes"))) {
        AnimationKey key;
        key.scale = Vector3();
        if (!xml::Float(k, "time", key.time)) {
          Trace("Warning: keyframe without time in %s of %s; it sits at 0\n", name.CStr(), file);
          key.time = 0.0f;
        }
        Vector3 v;
        if (xml::Vec3(xml::Child(k, "translate"), v)) key.translation = Vector3(v.x, v.y, -v.z);
        ReadRotation(xml::Child(k, "rotate"), key.rotation);
        key.scale = xml::Vec3(xml::Child(k, "scale"), v) ? v : Vector3(1.0f, 1.0f, 1.0f);
        track->keys.push_back(key);
      }
      parsed.push_back(track);
    }

    // One slot per bone; a later track for a bone replaces an earlier one.
    animation->tracks.assign(skeleton.bones.size(), nullptr);
    bool stop = false;
    for (AnimationTrack* track : parsed) {
      // After an unknown bone, the remaining parsed tracks belong to nobody and are freed here.
      if (stop) {
        delete track;
        continue;
      }
      const int32_t b = skeleton.FindBoneIndex(track->name.Buffer());
      if (b < 0) {
        ErrorBox("Bone %s not found in skeleton", track->name.CStr());
        delete track;
        stop = true;
        continue;
      }
      delete animation->tracks[static_cast<size_t>(b)];
      animation->tracks[static_cast<size_t>(b)] = track;
    }

    bool warnedUniform = false, warnedNonuniform = false;
    // Afterwards no slot is null, which the loop below relies on. It runs even after an unknown
    // bone, so the animation left in the skeleton is complete, with rest tracks for the bones it
    // did not reach.
    for (size_t b = 0; b < animation->tracks.size(); ++b) {
      const Bone& bone = *skeleton.bones[b];
      if (!animation->tracks[b])
        animation->tracks[b] = RestTrack(bone.name);
      else
        ConvertKeys(*animation, bone, *animation->tracks[b], warnedUniform, warnedNonuniform);
    }
    for (AnimationTrack* track : animation->tracks) {
      if (!track->name.NotEqual("Root") && !track->keys.empty()) {
        // Copied by value because the loop changes the first key as well. Root keys at x = 5, 7
        // and 9 become 0, 2 and 4, so the animation starts at the bind position.
        const Vector3 start = track->keys.front().translation;
        for (AnimationKey& k : track->keys) k.translation -= start;
        break;
      }
    }
    if (stop) return;  // the set ends at the unknown bone
    AddEvents(events, *animation);
  }
}

// Leaves an existing "idle" alone. Each bone gets two equal keys, at 0 and at 1, so the tracks
// span the whole length.
void AddDefaultAnimation(cl_Skeleton& skeleton) {
  if (skeleton.FindAnimation("idle")) return;
  Animation* animation = new Animation();
  animation->name = "idle";
  animation->length = 1.0f;
  for (size_t b = 0; b < skeleton.bones.size(); ++b) {
    AnimationTrack* track = new AnimationTrack();
    track->keys.push_back(AnimationKey());
    AnimationKey end;
    end.time = 1.0f;
    track->keys.push_back(end);
    animation->tracks.push_back(track);
  }
  skeleton.InsertAnimation(animation);
}

}  // namespace base
