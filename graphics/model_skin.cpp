// Skin partitions: a skinned mesh cut into parts of one material region whose
// vertices together use at most 25 bones, so that one part is drawn with one set of
// bone matrices.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "foundation/trace.h"
#include "graphics/mesh.h"
#include "graphics/model.h"

namespace gfx {

using base::cl_Mesh;
using base::Trace;

namespace {

bool Has(const std::vector<uint8_t>& set, uint8_t bone) {
  return std::find(set.begin(), set.end(), bone) != set.end();
}

// v starts at 0, so an attribute that the lookup leaves untouched counts as switched off.
int MaterialInt(const base::Variant& m, const char* name) {
  int v = 0;
  m.GetAttributeInt(name, v);
  return v;
}
// An attribute that is present but empty counts the same as a missing one.
bool MaterialHasText(const base::Variant& m, const char* name) {
  base::String s;
  return m.GetAttributeString(name, s) && !s.IsEmpty();
}

}  // namespace

// Folds at most one other bucket of the same region into buckets[i] and tells whether it did. The
// absorbed bucket is only emptied, not erased, so indices stay valid while the caller loops; the
// caller sweeps the empty ones out afterwards. r is the number of bones the receiving bucket may
// gain: with bones {1,2,3} against {2,3,4,5} two are missing, so the merge waits until r is 2 and
// leaves five bones.
bool MergeSkinBucket(std::vector<SkinBucket>& buckets, size_t i, uint32_t r) {
  SkinBucket& a = buckets[i];
  if (a.faces.empty()) return false;
  for (size_t j = 0; j < buckets.size(); ++j) {
    if (j == i) continue;
    SkinBucket& b = buckets[j];
    if (b.faces.empty() || b.region != a.region) continue;
    uint32_t missing = 0;
    // The break leaves only this inner loop; missing is then r + 1, which the test below turns
    // into a skip.
    for (uint8_t bone : b.bones)
      if (!Has(a.bones, bone) && ++missing > r) break;
    if (missing > r || a.bones.size() + missing > kMaxPartitionBones) continue;
    for (uint8_t bone : b.bones)
      if (!Has(a.bones, bone)) a.bones.push_back(bone);
    a.faces.insert(a.faces.end(), b.faces.begin(), b.faces.end());
    b.faces.clear();
    return true;
  }
  return false;
}

// Works in stages that depend on each other: group faces by bone set, merge the groups, sort them,
// emit parts with triangle indices, pack the vertices, then swap bone ids for palette positions.
// The mesh errors found while grouping return before any part is added.
bool cl_Model::BuildSkinned(cl_Mesh& mesh, uint32_t triangleCount) {
  parts.clear();
  const char* meshName = mesh.name.CStr();

  // Grouping: faces of one region with the same bone set share a bucket.
  std::vector<SkinBucket> buckets;
  // Maps region number and bone set to a place in buckets. It holds only during grouping, because
  // merging and sorting move the buckets about.
  std::map<std::pair<int32_t, std::vector<uint8_t>>, size_t> lookup;
  for (size_t ri = 0; ri < mesh.regions.size(); ++ri) {
    const cl_Mesh::Region* region = mesh.regions[ri];
    for (const cl_Mesh::Face* f : mesh.faces) {
      // A face whose region is not in mesh.regions matches no pass and ends up in no part.
      if (f->region != region) continue;
      std::vector<uint8_t> set;
      for (int32_t c = 0; c < f->vertices.Count(); ++c) {
        const cl_Mesh::Vertex* v = f->vertices[c];
        const int32_t n = v->boneIndices.Count();
        if (n == 0) {
          Trace("Error: Mesh '%s' contains vertices that are not attached to any bone", meshName);
          return false;
        }
        if (n > int32_t(kMaxPartitionBones)) {
          Trace("Error: Mesh '%s' contains vertices that are attached to more then %li bones\n", meshName,
                long(kMaxPartitionBones));
          return false;
        }
        for (int32_t k = 0; k < n; ++k) {
          const uint8_t bone = v->boneIndices[k];
          // Keeps the set sorted and without duplicates, so faces naming the same bones in a
          // different order get equal keys.
          auto at = std::lower_bound(set.begin(), set.end(), bone);
          if (at == set.end() || *at != bone) set.insert(at, bone);
        }
      }
      // One face's bones must fit the matrices of one draw.
      if (set.size() > kMaxPartitionBones) {
        Trace("Error: Mesh '%s' contains a face whose vertices are attached to more then %li bones\n",
              meshName, long(kMaxPartitionBones));
        return false;
      }
      // The key takes a copy of set, since set itself is moved into a new bucket below.
      auto key = std::make_pair(int32_t(ri), set);
      auto it = lookup.find(key);
      if (it == lookup.end()) {
        it = lookup.emplace(std::move(key), buckets.size()).first;
        SkinBucket b;
        b.region = int32_t(ri);
        b.bones = std::move(set);
        buckets.push_back(std::move(b));
      }
      buckets[it->second].faces.push_back(f);
    }
  }
  Trace("Regions: %li", long(mesh.regions.size()));
  Trace("Partions: %li", long(buckets.size()));

  // Merging, with a growing tolerance of bones a bucket may gain.
  for (uint32_t r = 0; r < kMaxPartitionBones; ++r) {
    // Repeated until a pass merges nothing, because a bucket that gained bones may now accept one
    // it refused before. Each merge empties a bucket, so this ends. Starting at r = 0 first
    // absorbs the buckets that add no bone at all, before the 25 places are spent on less similar
    // ones.
    for (bool merged = true; merged;) {
      merged = false;
      for (size_t i = 0; i < buckets.size(); ++i) merged |= MergeSkinBucket(buckets, i, r);
    }
    for (size_t i = 0; i < buckets.size();) {
      if (!buckets[i].faces.empty()) {
        ++i;
        continue;
      }
      // The last bucket fills the gap and i stays where it is, so the moved bucket is tested as
      // well.
      if (i + 1 != buckets.size()) buckets[i] = std::move(buckets.back());
      buckets.pop_back();
    }
    Trace("Range %li, Partions: %li", long(r), long(buckets.size()));
  }

  for (SkinBucket& b : buckets) {
    const base::Variant& m = mesh.regions[size_t(b.region)]->material;
    // One bit per property, so the sum is also the sort key: glow with a texture gives 2 + 4 = 6.
    // The stable sort below brings equal combinations together and keeps their relative order.
    b.flags = (MaterialInt(m, "alpha") ? 1u : 0u) | (MaterialInt(m, "glow") ? 2u : 0u) |
              (MaterialHasText(m, "texture") ? 4u : 0u) | (MaterialHasText(m, "specmap") ? 8u : 0u) |
              (MaterialHasText(m, "refmap") ? 16u : 0u);
  }
  std::stable_sort(buckets.begin(), buckets.end(),
                   [](const SkinBucket& a, const SkinBucket& b) { return a.flags < b.flags; });
  Trace("Partions: %li", long(buckets.size()));
  for (size_t k = 0; k < buckets.size(); ++k) {
    const SkinBucket& b = buckets[k];
    const base::Variant& m = mesh.regions[size_t(b.region)]->material;
    Trace(
        " %li belongs to region %li, has %li bones and %li faces. Flags: Alpha %li, Glow %li, Diffuse %li, "
        "Specular %li, Reflection %li, Doublesided %li",
        long(k), long(b.region), long(b.bones.size()), long(b.faces.size()), long(b.flags & 1),
        long(b.flags >> 1 & 1), long(b.flags >> 2 & 1), long(b.flags >> 3 & 1), long(b.flags >> 4 & 1),
        long(MaterialInt(m, "doublesided") != 0));
  }

  // Parts, in sorted order; the first transparent one ends the opaque range.
  std::unordered_map<const cl_Mesh::Vertex*, uint32_t> numbers;
  numbers.reserve(mesh.vertices.size());
  // Faces refer to vertices by pointer; this gives each pointer its index. A face vertex absent
  // from mesh.vertices makes numbers.at below throw.
  for (size_t i = 0; i < mesh.vertices.size(); ++i) numbers[mesh.vertices[i]] = uint32_t(i);
  std::vector<uint32_t> index;
  index.reserve(size_t(triangleCount) * 3);
  opaquePartCount = uint32_t(buckets.size());
  bool lowered = false;
  for (size_t k = 0; k < buckets.size(); ++k) {
    const SkinBucket& b = buckets[k];
    const base::Variant& m = mesh.regions[size_t(b.region)]->material;
    if (MaterialInt(m, "alpha") && !lowered) {
      opaquePartCount = uint32_t(k);
      lowered = true;
    }
    ModelPart part;
    part.material = m;
    part.firstIndex = uint32_t(index.size());
    for (const void* face : b.faces) {
      const auto* f = static_cast<const cl_Mesh::Face*>(face);
      // Splits the polygon into a fan around its first corner, with the last two corners swapped
      // to reverse the winding. A quad 0 1 2 3 yields (0,2,1) and (0,3,2); a face with fewer than
      // three corners yields nothing.
      for (int32_t i = 2; i < f->vertices.Count(); ++i) {
        for (const cl_Mesh::Vertex* v : {f->vertices[0], f->vertices[i], f->vertices[i - 1]})
          index.push_back(numbers.at(v));
        ++part.primitiveCount;
      }
    }
    // The order of this palette matters: a bone's place in it is the number the vertices will
    // carry.
    for (uint8_t bone : b.bones)
      if (std::find(part.bonePalette.begin(), part.bonePalette.end(), bone) == part.bonePalette.end())
        part.bonePalette.push_back(bone);
    parts.push_back(std::move(part));
  }

  // Vertices: position, three weights (the fourth is what they leave of 1), four
  // bone ids, the normal negated, the texture pair.
  format = VertexFormat::Skinned();
  // 12 bytes of position, 12 of weights, 4 of bone ids, 12 of normal and 8 of texture pair. The
  // offsets 24 and 28 below follow from this layout and must change with it.
  constexpr size_t kSize = 48;
  std::vector<uint8_t> data(mesh.vertices.size() * kSize);
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const cl_Mesh::Vertex* v = mesh.vertices[i];
    float f[11] = {v->position.x, v->position.y, v->position.z, 0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < 3 && k < v->boneWeights.Count(); ++k) f[3 + k] = v->boneWeights[k];
    uint8_t* out = data.data() + i * kSize;
    std::memcpy(out, f, 24);
    // Slots beyond the vertex's own bones are filled with id 0.
    for (int32_t k = 0; k < 4; ++k) out[24 + k] = k < v->boneIndices.Count() ? v->boneIndices[k] : 0;
    const float rest[5] = {-v->normal.x, -v->normal.y, -v->normal.z, v->texCoord.x, v->texCoord.y};
    std::memcpy(out + 28, rest, 20);
  }

  // Bone ids to palette positions. A vertex that parts with different palettes
  // share would need two sets of positions: it is copied for each further set.
  const std::vector<uint8_t> original = data;
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> variants(
      mesh.vertices.size());  // positions -> vertex
  for (const ModelPart& part : parts) {
    for (uint32_t k = part.firstIndex; k < part.firstIndex + 3 * part.primitiveCount; ++k) {
      const uint32_t v = index[k];
      const uint8_t* ids = original.data() + size_t(v) * kSize + 24;
      uint8_t pos[4];
      for (int j = 0; j < 4; ++j) {
        auto at = std::find(part.bonePalette.begin(), part.bonePalette.end(), uint32_t(ids[j]));
        // An id that the palette lacks, such as the filler 0, becomes position 0. With palette
        // {7,3,9} the ids 9,7,0,0 turn into 2,0,0,0.
        pos[j] = at == part.bonePalette.end() ? 0 : uint8_t(at - part.bonePalette.begin());
      }
      uint32_t key;
      // Packs the four positions into one number that is only compared with others built the same
      // way, so byte order does not matter.
      std::memcpy(&key, pos, 4);
      auto& list = variants[v];
      uint32_t target = UINT32_MAX;
      for (const auto& [positions, vertex] : list)
        if (positions == key) target = vertex;
      if (target == UINT32_MAX) {
        // The first set of positions is written into the vertex in place; a different set gets a
        // copy at the end. In a mesh of 100 vertices, vertex 5 stays 5 for the first part, and a
        // second part with other positions uses 100. A later part with either set reuses the
        // matching entry.
        if (list.empty()) {
          target = v;
        } else {
          target = uint32_t(data.size() / kSize);
          data.insert(data.end(), original.begin() + ptrdiff_t(v * kSize),
                      original.begin() + ptrdiff_t((v + 1) * kSize));
        }
        std::memcpy(data.data() + size_t(target) * kSize + 24, pos, 4);
        list.emplace_back(key, target);
      }
      index[k] = target;
    }
  }
  // Counted only now, because the copies made above add to the total.
  const uint32_t vertexCount = uint32_t(data.size() / kSize);
  if (vertexCount > kMaxModelVertices) {
    Trace("Error: Mesh '%s' needs %u vertices, more than 16-bit indices reach\n", meshName, vertexCount);
    return false;
  }
  // The narrowing to 16 bits relies on the limit check just before it.
  std::vector<uint16_t> index16(index.begin(), index.end());
  skinned = 1;
  return vertices.FillFormatted(vertexCount, &format, data.data(), true) &&
         indices.Fill(uint32_t(index16.size()), index16.data(), true);
}

}  // namespace gfx
