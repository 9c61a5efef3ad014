/*
 * Loads a skeleton from its binary cache or, failing that, from its source. An import reads the
 * source, carries out the description's instructions in document order on key tracks, compacts
 * every animation and writes a protocol of what was done. WriteCache and ReadCache define the
 * cache format between them and must agree field for field. Reading checks indices, offsets and
 * hierarchy, and leaves the skeleton empty when something does not fit.
 */
#include <bit>
#include <cstring>
#include <string>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/packed_tree.h"
#include "foundation/resource.h"
#include "foundation/trace.h"
#include "graphics/mesh_cache_io.h"
#include "graphics/mesh_import.h"
#include "graphics/mesh_import_xml.h"
#include "graphics/skeleton.h"
#include "graphics/skeleton_import.h"

// The cache stores float arrays as they lie in memory.
static_assert(std::endian::native == std::endian::little, "caches are little-endian");

namespace base {

namespace {

// Searches the input and not the growing output, so a replacement that contains the pattern is not
// replaced again: "a\nb" becomes "a\r\nb" and the scan ends. An empty pattern returns the text
// unchanged.
String ReplaceAll(const String& text, const char* pattern, const char* replacement) {
  const std::string from(pattern), to(replacement);
  std::string out;
  const std::string in(text.CStr(), static_cast<size_t>(text.Length()));
  size_t at = 0;
  while (!from.empty()) {
    const size_t hit = in.find(from, at);
    if (hit == std::string::npos) break;
    out.append(in, at, hit - at);
    out += to;
    at = hit + from.size();
  }
  out.append(in, at, std::string::npos);
  return String(out.c_str(), static_cast<int32_t>(out.size()));
}

// Beside the source when that folder takes it, else in the user cache folder.
void WriteProtocol(const char* path, const String& protocol) {
  // The read-only mark is cleared before each attempt so that an older protocol can be
  // overwritten. If both places refuse, the protocol is dropped silently and the load goes on.
  const String text = ReplaceAll(protocol, "\n", "\r\n");
  SetFileReadOnly(path, false);
  if (WriteFile(path, text.CStr(), static_cast<uint32_t>(text.Length()))) return;
  const String other = UserCachePath(path);
  if (other.IsEmpty()) return;
  EagerMkdir(GetDirectory(other.CStr()).CStr());
  SetFileReadOnly(other.CStr(), false);
  WriteFile(other.CStr(), text.CStr(), static_cast<uint32_t>(text.Length()));
}

// Writes a count, then the elements as raw memory, so T must be plain data without pointers. The
// layout of T is part of the cache format: changing AnimationKey, for one, calls for a new
// CACHE_VERSION.
template <class T>
void WriteArray(CacheWriter& out, const std::vector<T>& values) {
  out.U32(static_cast<uint32_t>(values.size()));
  if (!values.empty()) out.Bytes(values.data(), values.size() * sizeof(T));
}

// Counterpart of WriteArray. An empty array reads no bytes and succeeds.
template <class T>
bool ReadArray(CacheReader& in, std::vector<T>& values) {
  const int32_t n = in.Count(sizeof(T));
  values.resize(static_cast<size_t>(n));
  return n == 0 || in.Bytes(values.data(), static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)));
}

// The values a bone's flags say follow its offset, with n common times.
size_t ValuesOf(uint8_t flags, size_t n) {
  // Counted in floats. With 10 times, a moving translation and a constant rotation take 3 * 10 + 4
  // = 34. Without times a moving channel still holds one value, and a constant flag without its
  // channel flag counts nothing.
  const size_t steps = n < 1 ? 1 : n;
  size_t count = 0;
  if (flags & ANIM_TRANSLATION) count += (flags & ANIM_TRANSLATION_CONST) ? 3 : 3 * steps;
  if (flags & ANIM_SCALE) count += (flags & ANIM_SCALE_CONST) ? 3 : 3 * steps;
  if (flags & ANIM_ROTATION) count += (flags & ANIM_ROTATION_CONST) ? 4 : 4 * steps;
  return count;
}

}  // namespace

bool cl_Skeleton::Load(ResourceNode node, uint32_t) { return Load(node, nullptr); }

bool cl_Skeleton::ImportSource(const char* file, Variant* context) { return Import(file, context, this); }

bool cl_Skeleton::Load(ResourceNode node, Variant* context) {
  const String file = EntryAttribute(node, "file");
  bool ok = false;
  if (!file.IsEmpty()) {
    // Animation sets and subsets are read from files of their own.
    std::vector<String> dependencies;
    for (ResourceNode child : EntryChildren(node)) {
      const char* what = EntryName(child);
      String path;
      if ((!std::strcmp(what, "AnimationSet") || !std::strcmp(what, "Subsets")) &&
          PackedTree::GetAttributeString(child, "file", path))
        dependencies.push_back(path);
    }
    ok = LoadWithBinaryCache(
        *this, file.CStr(), "bsk", CACHE_VERSION,
        [&] {
          // Imports add to what is there and keep the first animation of a name, so leftovers of
          // an earlier load would win over the new ones.
          Clear();
          if (!ImportSource(file.CStr(), context)) return false;
          String protocol = "#basic animations:\n";
          for (const auto& [name, a] : animations)
            protocol.AppendFormat("  '%s' (%.02fs)\n", name.CStr(), a->length);

          // Each instruction sees the result of those before it. An AnimationSet has to precede
          // the Rename or UseReposition of its animations, and after renaming "walk" to "run" only
          // "run" is found. A failed instruction is noted in the protocol and does not fail the
          // load.
          for (ResourceNode child : EntryChildren(node)) {
            const char* what = EntryName(child);
            String label, from, to, path;
            if (!std::strcmp(what, "UseReposition") &&
                PackedTree::GetAttributeString(child, "label", label)) {
              if (Animation* a = FindAnimation(label)) {
                // Works on key tracks only, so it has to happen before the Compact calls below
                // drop them.
                a->Reposition();
                protocol.AppendFormat("#repositioning: '%s'\n", a->name.CStr());
              } else {
                protocol.AppendFormat("!!!repositioning failed: %s unknown\n", label.CStr());
              }
            } else if (!std::strcmp(what, "AnimationSet") &&
                       PackedTree::GetAttributeString(child, "file", path)) {
              LoadAnimationSet(path.CStr(), *this);
            } else if (!std::strcmp(what, "Rename") && PackedTree::GetAttributeString(child, "from", from) &&
                       PackedTree::GetAttributeString(child, "to", to)) {
              Animation* a = FindAnimation(from);
              if (!a) {
                protocol.AppendFormat("  ERROR: could not rename from %s to %s\n", from.CStr(), to.CStr());
                continue;
              }
              protocol.AppendFormat("#rename from '%s' to '%s':\n", a->name.CStr(), to.CStr());
              // Without this, the check for a taken name would find the animation itself and
              // report an error.
              if (a->name == to) continue;
              // Renaming onto a taken name would lose one of the two.
              if (FindAnimation(to)) {
                protocol.AppendFormat("  ERROR: could not rename from %s to %s: the name is taken\n",
                                      from.CStr(), to.CStr());
                continue;
              }
              // Erased while its name still equals the map key; after the assignment the old entry
              // could no longer be found by it. The map holds plain pointers, so the animation
              // survives and is inserted again under the new name.
              animations.erase(a->name);
              a->name = to;
              InsertAnimation(a);
            } else if (!std::strcmp(what, "Subsets") && PackedTree::GetAttributeString(child, "file", path)) {
              LoadSubsets(path.CStr(), protocol);
            }
          }
          // Comes after all instructions because it drops the key tracks. It also covers the
          // animations added by AnimationSet files.
          for (auto& [name, a] : animations) a->Compact();
          WriteProtocol((StripExtension(file.CStr()) + "_protocol.logfile").CStr(), protocol);
          return true;
        },
        dependencies);
  }
  if (!ok) {
    String label = EntryAttribute(node, "label");
    if (label.IsEmpty()) label = "<unknown label>";
    Trace("ERROR: could not open file %s for mesh or unknown file format'%s'\n", file.CStr(), label.CStr());
  }
  return ok;
}

// Needs the bones in place, since labels are resolved to indices at once. Problems go into the
// protocol and do not fail the load.
void cl_Skeleton::LoadSubsets(const char* file, String& protocol) {
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, file) || !tree.Root()) {
    protocol.AppendFormat("ERROR: could not open subset file %s\n", file);
    return;
  }
  for (xml::Node s : xml::Elements(tree.Root())) {
    String label;
    if (!xml::Is(s, "Subset") || !xml::Text(s, "label", label)) continue;
    BoneSubset* subset = new BoneSubset();
    for (xml::Node b : xml::Elements(s)) {
      String bone;
      float weight;
      if (!xml::Is(b, "Bone") || !xml::Text(b, "label", bone) || !xml::Float(b, "weight", weight)) continue;
      // Bone names were capitalised this way on import, so the label must be too before the
      // lookup.
      CapitalizeAfterUnderscores(bone);
      const int32_t index = FindBoneIndex(bone.Buffer());
      // Only the unknown bone is left out. The rest of the subset is kept, and a subset left
      // without bones is still added.
      if (index == -1) {
        protocol.AppendFormat("ERROR: unknown bone %s in subset %s\n", bone.CStr(), label.CStr());
        Trace("ERROR: unknown bone %s in subset %s\n", bone.CStr(), label.CStr());
        continue;
      }
      Trace("subset %s, bone %s, w %.02f\n", label.CStr(), bone.CStr(), weight);
      // The two lists run in parallel: weights[i] belongs to boneIndices[i], so both are extended
      // together or not at all.
      subset->boneIndices.push_back(index);
      subset->weights.push_back(weight);
    }
    if (!subsets.emplace(label, subset).second) delete subset;  // the first of a name stays
    protocol.AppendFormat("adding subset %s.\n", label.CStr());
  }
}

// Any change to the fields or their order must be made in ReadCache as well, together with a new
// CACHE_VERSION. A bone's matrix is not stored.
bool cl_Skeleton::WriteCache(File& file) {
  CacheWriter out(file);
  out.U32(static_cast<uint32_t>(bones.size()));
  for (const Bone* b : bones) {
    out.String(b->name);
    out.U32(b->id);
    out.I32(b->parent);
    WriteArray(out, b->children);
    out.Vec3(b->localPosition);
    out.Bytes(&b->localRotation, 16);
    out.Vec3(b->bindPosition);
    out.Bytes(&b->bindRotation, 16);
  }
  out.U32(static_cast<uint32_t>(animations.size()));
  for (const auto& [name, a] : animations) {
    out.String(a->name);
    out.F32(a->length);
    out.Vec3(a->rootMotion);
    // Tells the reader which of the two forms follows: 1 for the compact one, 0 for key tracks.
    out.U8(a->compact ? 1 : 0);
    if (a->compact) {
      const CompactAnimation& c = *a->compact;
      out.F32(c.length);
      WriteArray(out, c.times);
      WriteArray(out, c.flags);
      WriteArray(out, c.offsets);
      WriteArray(out, c.data);
    } else {
      out.U32(static_cast<uint32_t>(a->tracks.size()));
      for (const AnimationTrack* t : a->tracks) {
        out.String(t->name);
        WriteArray(out, t->keys);
      }
    }
    out.U32(static_cast<uint32_t>(a->events.size()));
    for (const AnimationEvent& e : a->events) {
      out.String(e.name);
      out.F32(e.time);
      out.F32(e.duration);
      out.F32(e.value);
    }
  }
  out.U32(static_cast<uint32_t>(subsets.size()));
  for (const auto& [name, s] : subsets) {
    out.String(name);
    out.U32(static_cast<uint32_t>(s->boneIndices.size()));
    // All indices come first, then all weights, with one count for both; the reader uses two loops
    // in the same order.
    for (int32_t i : s->boneIndices) out.I32(i);
    for (float w : s->weights) out.F32(w);
  }
  return out.Finish();
}

bool cl_Skeleton::ReadCache(File& file) {
  Clear();
  CacheReader in(file);
  // The smallest bone record, with an empty name and no children: 4 bytes for the name, 4 each for
  // id, parent and child count, then 12 + 16 + 12 + 16 for the local and bind pose.
  const int32_t boneCount = in.Count(72);
  for (int32_t i = 0; i < boneCount && in.Ok(); ++i) {
    Bone* b = new Bone();
    // Handed to the skeleton before its fields are read, so the final Clear frees it if reading
    // fails.
    bones.push_back(b);
    in.String(b->name);
    b->id = in.U32();
    // Parent and children are taken unchecked here; FinishHierarchy at the end rejects indices out
    // of range and loops.
    b->parent = in.I32();
    ReadArray(in, b->children);
    b->localPosition = in.Vec3();
    in.Bytes(&b->localRotation, 16);
    b->bindPosition = in.Vec3();
    in.Bytes(&b->bindRotation, 16);
  }
  // Damaged beyond its completion flag, a cache must read as stale.
  bool sound = in.Ok();
  // The lower bound per animation is name 4, length 4, root motion 12, form flag 1 and event count
  // 4, which makes 25.
  const int32_t animationCount = sound ? in.Count(25) : 0;
  for (int32_t i = 0; i < animationCount && sound; ++i) {
    Animation* a = new Animation();
    in.String(a->name);
    a->length = in.F32();
    a->rootMotion = in.Vec3();
    const uint8_t hasCompact = in.U8();
    if (hasCompact == 1) {
      CompactAnimation* c = a->compact = new CompactAnimation();
      c->length = in.F32();
      ReadArray(in, c->times);
      ReadArray(in, c->flags);
      ReadArray(in, c->offsets);
      ReadArray(in, c->data);
      // Flags and offsets are indexed by bone, so both need exactly one entry per bone.
      sound = in.Ok() && c->flags.size() == static_cast<size_t>(boneCount) &&
              c->offsets.size() == c->flags.size();
      // The offset is compared with the size first, so the subtraction cannot wrap around. With 34
      // floats of data, a constant rotation at offset 30 fits exactly, while at 31 only 3 values
      // remain and the cache is refused.
      for (size_t b = 0; sound && b < c->flags.size(); ++b)
        sound = c->offsets[b] <= c->data.size() &&
                ValuesOf(c->flags[b], c->times.size()) <= c->data.size() - c->offsets[b];
    } else if (hasCompact == 0) {
      const int32_t trackCount = in.Count(8);
      for (int32_t t = 0; t < trackCount && in.Ok(); ++t) {
        AnimationTrack* track = new AnimationTrack();
        a->tracks.push_back(track);
        in.String(track->name);
        ReadArray(in, track->keys);
      }
    } else {
      // No other form is ever written, so any other flag means damage.
      sound = false;
    }
    const int32_t eventCount = in.Count(16);
    a->events.resize(static_cast<size_t>(eventCount));
    for (AnimationEvent& e : a->events) {
      in.String(e.name);
      e.time = in.F32();
      e.duration = in.F32();
      e.value = in.F32();
    }
    sound = sound && in.Ok();
    // Inserted even when unsound: the skeleton then owns it, and the Clear at the end frees it.
    if (!InsertAnimation(a)) delete a;  // the first of a name stays
  }
  const int32_t subsetCount = sound ? in.Count(8) : 0;
  for (int32_t i = 0; i < subsetCount && sound; ++i) {
    String name;
    in.String(name);
    BoneSubset* s = new BoneSubset();
    const int32_t n = in.Count(8);
    s->boneIndices.resize(static_cast<size_t>(n));
    s->weights.resize(static_cast<size_t>(n));
    for (int32_t& index : s->boneIndices) {
      index = in.I32();
      // FinishHierarchy looks at bones only, so subset indices must be checked here.
      if (index < 0 || index >= boneCount) sound = false;
    }
    for (float& w : s->weights) w = in.F32();
    sound = sound && in.Ok();
    if (!subsets.emplace(name, s).second) delete s;
  }
  // FinishHierarchy runs only once everything has been read soundly, and it also prepares the walk
  // order, which the cache does not store. On failure nothing half read remains.
  if (!sound || !in.Ok() || !FinishHierarchy()) {
    Clear();
    return false;
  }
  return true;
}

}  // namespace base
