// Prints what the engine makes of meshes and skeletons: counts, bounds, regions
// with their materials, bone weights, bones, animations (lengths, channels,
// events) and subsets. Loading goes through the caches like the game's, so a
// second run prints the same text from them.
//
//   mesh_dump <resource-list.xml>        every "Mesh" and "Skeleton" entry
//   mesh_dump --mesh <file>              one mesh source
//   mesh_dump --skeleton <file>          one skeleton source
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "foundation/packed_tree.h"
#include "foundation/resource.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"
#include "graphics/skeleton.h"

namespace {

// Gathers its figures in two passes, one over the faces for the region counts and one over the
// vertices for the bone statistics, and only reads the mesh.
void PrintMesh(const char* label, const base::cl_Mesh& m) {
  std::printf("Mesh '%s'\n", label);
  std::printf("  %zu vertices, %zu faces, vertex mode %u\n", m.vertices.size(), m.faces.size(), m.vertexMode);
  std::printf("  bounds (%.4f, %.4f, %.4f) - (%.4f, %.4f, %.4f)\n", m.boundsMin.x, m.boundsMin.y,
              m.boundsMin.z, m.boundsMax.x, m.boundsMax.y, m.boundsMax.z);
  // Keyed by pointer, so the map's own order can differ from run to run. The printing loop follows
  // m.regions instead, which keeps the output comparable.
  std::map<const base::cl_Mesh::Region*, size_t> faces;
  size_t bare = 0;
  for (const base::cl_Mesh::Face* f : m.faces) {
    if (f->region)
      ++faces[f->region];
    else
      ++bare;
  }
  for (const base::cl_Mesh::Region* r : m.regions) {
    base::Text material;
    // A void material leaves the text empty, which is printed as "none" below.
    if (!r->material.IsVoid()) base::Variant::WriteXmlNode(material, r->material, 0);
    std::string text = material.CStr();
    // One line per region: the writer's line breaks and indents become blanks.
    std::string line;
    for (char c : text) {
      // A run of breaks and tabs gives at most one blank, and none at the start of the line:
      // "<A>\n\t<B/>\n" becomes "<A> <B/>" once the trailing blank is cut. Ordinary spaces are
      // copied as they are.
      if (c == '\n' || c == '\r' || c == '\t') {
        if (!line.empty() && line.back() != ' ') line += ' ';
      } else {
        line += c;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text = line;
    // Looking up a region that no face uses inserts a zero, so it is still listed, with 0 faces.
    std::printf("  region %d '%s': %zu faces, material %s\n", r->index, r->name.CStr(), faces[r],
                text.empty() ? "none" : text.c_str());
  }
  if (bare) std::printf("  %zu faces without region\n", bare);
  size_t weighted = 0;
  int most = 0;
  std::set<int> bones;
  double total = 0;
  for (const base::cl_Mesh::Vertex* v : m.vertices) {
    // Vertices without bone indices stay out of the count and the sum, so the mean covers weighted
    // vertices alone.
    if (v->boneIndices.Count() == 0) continue;
    ++weighted;
    most = std::max(most, static_cast<int>(v->boneIndices.Count()));
    for (int32_t k = 0; k < v->boneIndices.Count(); ++k) bones.insert(v->boneIndices[k]);
    for (int32_t k = 0; k < v->boneWeights.Count(); ++k) total += v->boneWeights[k];
  }
  // The mean shows how well the weights are normalised: 1.0000 when each weighted vertex sums to
  // one. With no weighted vertex it prints 0 rather than dividing by zero.
  std::printf("  bone weights: %zu vertices weighted, up to %d bones each, mean weight sum %.4f, bones",
              weighted, most, weighted ? total / static_cast<double>(weighted) : 0.0);
  for (int b : bones) std::printf(" %d", b);
  std::printf("\n");
}

// Spells one flag byte as text in the caller's buffer and returns that buffer. Each channel owns
// two bits, the lower for stored and the upper for constant: T has 1 and 2, S has 4 and 8, R has
// 16 and 32. So 0x13 gives "T=R", and 0 gives "-". The longest result, "T=S=R=", needs seven bytes
// with its terminator.
const char* Channels(uint8_t flags, char* out) {
  const char* names[] = {"T", "S", "R"};
  out[0] = 0;
  for (int c = 0; c < 3; ++c) {
    const uint8_t stored = static_cast<uint8_t>(1u << (2 * c)),
                  constant = static_cast<uint8_t>(2u << (2 * c));
    // The constant bit counts only together with the stored bit; alone it prints nothing.
    if (!(flags & stored)) continue;
    std::strcat(out, names[c]);
    if (flags & constant) std::strcat(out, "=");
  }
  if (!out[0]) std::strcpy(out, "-");
  return out;
}

void PrintSkeleton(const char* label, const base::cl_Skeleton& s) {
  std::printf("Skeleton '%s'\n", label);
  std::printf("  %zu bones\n", s.bones.size());
  for (size_t i = 0; i < s.bones.size(); ++i) {
    const base::Bone& b = *s.bones[i];
    std::printf("    %zu '%s' id %u parent %d at (%.4f, %.4f, %.4f)\n", i, b.name.CStr(), b.id, b.parent,
                b.bindPosition.x, b.bindPosition.y, b.bindPosition.z);
  }
  for (const auto& [name, a] : s.animations) {
    std::printf("  animation '%s': %.4f s, root motion (%.4f, %.4f, %.4f)", name.CStr(), a->length,
                a->rootMotion.x, a->rootMotion.y, a->rootMotion.z);
    if (a->compact) {
      std::printf(", %zu key times, %zu values\n    channels", a->compact->times.size(),
                  a->compact->data.size());
      char buffer[16];
      // One buffer serves all the flag bytes, as each text is printed before the next call
      // overwrites it.
      for (uint8_t f : a->compact->flags) std::printf(" %s", Channels(f, buffer));
    }
    std::printf("\n");
    for (const base::AnimationEvent& e : a->events)
      std::printf("    event '%s' at %.4f s for %.4f s, value %.4f\n", e.name.CStr(), e.time, e.duration,
                  e.value);
  }
  for (const auto& [name, subset] : s.subsets) {
    std::printf("  subset '%s':", name.CStr());
    // Indices and weights are parallel arrays, paired by position.
    for (size_t k = 0; k < subset->boneIndices.size(); ++k)
      std::printf(" %d:%.2f", subset->boneIndices[k], subset->weights[k]);
    std::printf("\n");
  }
}

// Loads one entry and prints it, returning false only when a load fails. Entries of other types
// print nothing and count as success, so a mixed resource list can be passed in.
bool Dump(base::ResourceNode entry) {
  const char* type = base::EntryName(entry);
  const base::String label = base::EntryAttribute(entry, "label");
  if (std::strcmp(type, "Mesh") == 0) {
    base::cl_Mesh mesh;
    if (!mesh.Load(entry, 0u)) return false;
    PrintMesh(label.CStr(), mesh);
  } else if (std::strcmp(type, "Skeleton") == 0) {
    base::cl_Skeleton skeleton;
    if (!skeleton.Load(entry, 0u)) return false;
    PrintSkeleton(label.CStr(), skeleton);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Trace messages go to stderr, so stdout holds nothing but the dump and can be compared between
  // runs.
  base::SetTraceOutput([](const char* text) { std::fputs(text, stderr); });
  base::RegisterMeshImporters();
  base::PackedTree tree;
  // After the two dashes, the third character tells the options apart: 'm' for --mesh, 's' for
  // --skeleton.
  if (argc == 3 && (!std::strcmp(argv[1], "--mesh") || !std::strcmp(argv[1], "--skeleton"))) {
    // A single file is wrapped as a one-entry resource, so it takes the same path through Dump as
    // a list entry: "--mesh a.xml" becomes <Mesh label="a.xml" file="a.xml"/>.
    const std::string entry = std::string("<") + (argv[1][2] == 'm' ? "Mesh" : "Skeleton") + " label=\"" +
                              argv[2] + "\" file=\"" + argv[2] + "\"/>";
    tree.ScanXml(entry.c_str(), entry.size());
    return Dump(tree.Root()) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: mesh_dump <resource-list.xml> | --mesh <file> | --skeleton <file>\n");
    return 2;
  }
  if (!base::PackedTree::LoadXml(tree, argv[1]) || !tree.Root()) return 1;
  bool ok = true;
  // Dump stands left of the &&, so the remaining entries are still printed after one has failed;
  // the failure shows in the exit code.
  for (base::ResourceNode entry : base::EntryChildren(tree.Root())) ok = Dump(entry) && ok;
  return ok ? 0 : 1;
}
