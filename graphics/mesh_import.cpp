/*
 * Builds mesh data from XML meshes and scenes, and hooks these importers and the LightWave one up
 * by file extension. A mesh import loads the whole tree, then gathers vertices into a pool; faces
 * and bone assignments name vertices by position in that pool, so geometry has to be read before
 * them. A scene import only finds a mesh name and an offset, runs the mesh import on that file and
 * shifts the result. Bad entries inside a loaded mesh are skipped with a warning, while an
 * unreadable file fails the import.
 */
#include "graphics/mesh_import.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/label_dictionary.h"
#include "foundation/packed_tree.h"
#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/lightwave.h"
#include "graphics/mesh_import_xml.h"
#include "graphics/skeleton.h"
#include "graphics/skeleton_import.h"

namespace base {

// ---- packed-tree helpers shared by the XML importers ----

namespace xml {

Node Child(Node node, const char* label) {
  return PackedTree::FindChildElement(node, LabelDictionary::GetId(label));
}

bool Float(Node node, const char* name, float& out) {
  return PackedTree::GetAttributeFloatById(node, LabelDictionary::GetId(name), out);
}

bool Int(Node node, const char* name, int& out) {
  return PackedTree::GetAttributeIntById(node, LabelDictionary::GetId(name), out);
}

// The first entry of a packed value is its type and, for a string, the second is its length.
// Floats pass through %g, which keeps six significant digits: 0.1234567 comes back as 0.123457.
bool Text(Node node, const char* name, String& out) {
  const Node v = PackedTree::FindAttributeById(node, LabelDictionary::GetId(name));
  if (PackedTree::IsEmpty(v)) return false;
  // The scanner types number-looking values; a name may still be "12".
  if (v[0] == PackedTree::kString)
    out.Assign(PackedTree::AsString(v), static_cast<int32_t>(v[1]));
  else if (v[0] == PackedTree::kInt)
    out = String::FromInt(PackedTree::IntValue(v));
  else if (v[0] == PackedTree::kFloat)
    out.Format("%g", static_cast<double>(PackedTree::FloatValue(v)));
  else
    out = String();
  // An attribute of some other type still counts as present and yields an empty text; false means
  // the attribute is missing.
  return true;
}

// Takes a null node, so the result of Child can be passed straight in. The parts are read into
// locals first, so a node with x and y but no z leaves `out` as it was.
bool Vec3(Node node, Vector3& out) {
  float x, y, z;
  if (!node || !Float(node, "x", x) || !Float(node, "y", y) || !Float(node, "z", z)) return false;
  out = Vector3(x, y, z);
  return true;
}

// Children that are not elements are dropped, so a position in this list can differ from the child
// index in the tree.
std::vector<Node> Elements(Node node) {
  std::vector<Node> out;
  const int32_t n = PackedTree::ChildCount(node);
  out.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) {
    const Node c = PackedTree::Child(node, i);
    if (PackedTree::IsElement(c)) out.push_back(c);
  }
  return out;
}

bool Is(Node node, const char* label) {
  return PackedTree::IsElement(node) && PackedTree::LabelId(node) == LabelDictionary::GetId(label);
}

// The kind alone decides whether a message is traced: call sites that share a kind also share its
// single message, and later values under that kind go unreported.
void Warnings::Once(const char* kind, const char* format, ...) {
  if (!m_said.insert(kind).second) return;
  va_list args;
  va_start(args, format);
  const std::string message = FormatV(format, args);
  va_end(args);
  Trace("Warning: %s: %s\n", m_file.c_str(), message.c_str());
}

}  // namespace xml

void CapitalizeAfterUnderscores(String& name) {
  char* text = name.Buffer();
  if (!text) return;
  // Starts at 1 because the first character has no predecessor. The length never changes, so
  // editing the buffer in place is enough; "a__b" becomes "a__B".
  for (int32_t i = 1; i < name.Length(); ++i)
    if (text[i - 1] == '_' && text[i] >= 'a' && text[i] <= 'z')
      text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

// ---- XML meshes ----

namespace {

using xml::Node;

// One vertex pool: the vertices of a submesh's own geometry or the shared one.
struct Pool {
  // Points at vertices made by the mesh; the position here is the index that faces and bone
  // assignments use.
  std::vector<cl_Mesh::Vertex*> vertices;
};

// Several buffers may describe the same vertices, say positions in one and texture coordinates in
// another: child i of each buffer fills vertex i. A missing geometry or a count below 1 leaves the
// pool unchanged.
void ReadGeometry(Node geometry, cl_Mesh& mesh, Pool& pool, xml::Warnings& warn) {
  int count = 0;
  if (!geometry || !xml::Int(geometry, "vertexcount", count) || count <= 0) return;
  const std::vector<Node> buffers = [&] {
    std::vector<Node> list;
    for (Node c : xml::Elements(geometry))
      if (xml::Is(c, "vertexbuffer")) list.push_back(c);
    return list;
  }();
  // Vertices no buffer describes are not made: a hostile count must not
  // allocate without bound.
  size_t longest = 0;
  for (Node b : buffers) longest = std::max(longest, static_cast<size_t>(PackedTree::ChildCount(b)));
  size_t n = static_cast<size_t>(count);
  // With a vertexcount of 1000 and buffers of 24 and 20 children, 24 vertices are made.
  if (n > longest) {
    warn.Once("short", "vertex buffers hold fewer vertices than vertexcount %d", count);
    n = longest;
  }
  const size_t first = pool.vertices.size();
  // All vertices exist before any buffer is read; whatever no buffer supplies keeps these starting
  // values.
  for (size_t i = 0; i < n; ++i) pool.vertices.push_back(mesh.AddVertex(0, 0, 0, 1, 0, 0, 0, 0));
  for (Node buffer : buffers) {
    const int32_t children = PackedTree::ChildCount(buffer);
    if (static_cast<size_t>(children) < n)
      warn.Once("short", "vertex buffers hold fewer vertices than vertexcount %d", count);
    for (size_t i = 0; i < n && static_cast<int32_t>(i) < children; ++i) {
      const Node v = PackedTree::Child(buffer, static_cast<int32_t>(i));
      // A child that is no element still uses up its index, so the vertices after it stay matched
      // to their data.
      if (!PackedTree::IsElement(v)) continue;
      cl_Mesh::Vertex* vertex = pool.vertices[first + i];
      Vector3 p;
      // Position and normal are mirrored alike; negating just one would turn the normals away from
      // the surface.
      if (xml::Vec3(xml::Child(v, "position"), p)) vertex->position = Vector3(p.x, p.y, -p.z);
      if (xml::Vec3(xml::Child(v, "normal"), p)) vertex->normal = Vector3(p.x, p.y, -p.z);
      const Node tc = xml::Child(v, "texcoord");
      float u, w;
      if (tc && xml::Float(tc, "u", u) && xml::Float(tc, "v", w)) vertex->texCoord = Vector2(u, w);
    }
  }
}

// Adds weights through the pool's pointers, so the mesh's own vertices change although the pool is
// const. Without a renumber table the file's bone ids are used directly as indices.
void ReadBoneAssignments(Node list, const Pool& pool, const std::vector<int32_t>* renumber,
                         xml::Warnings& warn) {
  if (!list) return;
  for (Node a : xml::Elements(list)) {
    int vertex, bone;
    float weight;
    if (!xml::Int(a, "vertexindex", vertex) || !xml::Int(a, "boneindex", bone) ||
        !xml::Float(a, "weight", weight)) {
      warn.Once("influence", "a bone assignment lacks vertexindex, boneindex or weight");
      continue;
    }
    if (vertex < 0 || static_cast<size_t>(vertex) >= pool.vertices.size()) {
      warn.Once("vertexindex", "bone assignment to vertex %d, which does not exist", vertex);
      continue;
    }
    if (renumber) {
      if (bone < 0 || static_cast<size_t>(bone) >= renumber->size() ||
          (*renumber)[static_cast<size_t>(bone)] < 0) {
        warn.Once("boneid", "bone id %d is no bone of the skeleton", bone);
        continue;
      }
      bone = (*renumber)[static_cast<size_t>(bone)];
    }
    // Tested after renumbering, since it is the final index that is stored in a byte: file id 300
    // is accepted when the table maps it to 12.
    if (bone < 0 || bone > 255) {
      warn.Once("bonebyte", "bone %d does not fit a byte", bone);
      continue;
    }
    pool.vertices[static_cast<size_t>(vertex)]->AddBoneWeight(static_cast<uint8_t>(bone), weight);
  }
}

}  // namespace

// Loading is the one step that can fail, and it comes before the mesh is touched. Later problems
// skip a single entry and the import still returns true.
bool ImportXmlMesh(const char* fileName, Variant* context, cl_Mesh* mesh) {
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, fileName) || !tree.Root()) {
    ErrorBox("Failed to load\n%s", fileName);
    return false;
  }
  xml::Warnings warn(fileName);

  // Bone ids of the file become positions in the skeleton's bone list.
  std::vector<int32_t> renumber;
  bool renumbering = false;
  if (context) {
    const Variant* s = context->FindAttribute("Skeleton");
    if (s && s->IsPointer() && s->AsPointer()) {
      const cl_Skeleton* skeleton = static_cast<const cl_Skeleton*>(s->AsPointer());
      renumbering = true;
      for (size_t i = 0; i < skeleton->bones.size(); ++i) {
        const uint32_t id = skeleton->bones[i]->id;
        // The table is indexed by id, so this limit bounds its size; assignments to a bone left
        // out here are dropped with a warning.
        if (id >= 65536) continue;
        // Gaps are filled with -1, meaning no such bone. Bones with ids 5 and 2 give a table of
        // six entries, where entry 5 is 0, entry 2 is 1 and the rest are -1. If two bones share an
        // id, the later one wins.
        if (renumber.size() <= id) renumber.resize(id + 1, -1);
        renumber[id] = static_cast<int32_t>(i);
      }
    }
  }
  // Kept apart from the table being empty: a skeleton without bones rejects every id, while no
  // skeleton at all lets ids through unchanged.
  const std::vector<int32_t>* table = renumbering ? &renumber : nullptr;

  const Node root = tree.Root();
  // Exporters put vertices used by several submeshes into one shared pool.
  Pool shared;
  ReadGeometry(xml::Child(root, "sharedgeometry"), *mesh, shared, warn);
  ReadBoneAssignments(xml::Child(root, "boneassignments"), shared, table, warn);

  const Node submeshes = xml::Child(root, "submeshes");
  for (Node sub : xml::Elements(submeshes)) {
    String material;
    if (!xml::Text(sub, "material", material)) continue;
    // Drops the seven-character suffix, so "Wall_NoCull" and "Wall" ask for the same region.
    if (material.Length() >= 7 && std::strcmp(material.CStr() + material.Length() - 7, "_NoCull") == 0)
      material = String(material.CStr(), material.Length() - 7);
    cl_Mesh::Region* region = mesh->GetRegion(material.CStr());

    Pool own;
    const Node geometry = xml::Child(sub, "geometry");
    ReadGeometry(geometry, *mesh, own, warn);
    // The presence of a geometry element decides, not its content: if it yields no vertices, the
    // faces are refused rather than looked up in the shared pool.
    const Pool& pool = geometry ? own : shared;

    if (const Node faces = xml::Child(sub, "faces")) {
      int count = 0;
      xml::Int(faces, "count", count);
      const int32_t children = PackedTree::ChildCount(faces);
      if (count > children) warn.Once("faces", "faces holds fewer triangles than its count %d", count);
      // Both limits apply: a count of 10 over 6 children reads 6, and children beyond the count
      // are ignored.
      for (int32_t i = 0; i < count && i < children; ++i) {
        const Node f = PackedTree::Child(faces, i);
        int a, b, c;
        if (!PackedTree::IsElement(f) || !xml::Int(f, "v1", a) || !xml::Int(f, "v2", b) ||
            !xml::Int(f, "v3", c))
          continue;
        // Indices are relative to the chosen pool, not to the whole mesh, and must be checked
        // before they are used to fetch pointers.
        const int n = static_cast<int>(pool.vertices.size());
        if (a < 0 || b < 0 || c < 0 || a >= n || b >= n || c >= n) {
          warn.Once("face", "a face names a vertex beyond the %d of its submesh", n);
          continue;
        }
        cl_Mesh::Face* face =
            mesh->AddFace(pool.vertices[static_cast<size_t>(a)], pool.vertices[static_cast<size_t>(b)],
                          pool.vertices[static_cast<size_t>(c)]);
        face->region = region;
      }
    }
    ReadBoneAssignments(xml::Child(sub, "boneassignments"), pool, table, warn);
  }
  mesh->vertexMode = 1;
  return true;
}

// ---- XML scenes ----

namespace {

// Content names a mesh inside the scene's folder: nothing absolute, nothing above it.
bool IsInsideFolder(const char* name) {
  if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
  const std::string text(name);
  size_t start = 0;
  // Compares whole path parts split at either slash, so "a/../b" is refused but "a..b" passes.
  // Each round moves past one separator, and the last part pushes `start` beyond the size, which
  // ends the loop.
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

// Nodes without an entity or a meshFile are passed over; the first one that has both settles the
// result, and later nodes are not looked at.
bool ImportSceneMesh(const char* fileName, Variant* context, cl_Mesh* mesh) {
  PackedTree tree;
  if (!PackedTree::LoadXml(tree, fileName) || !tree.Root()) {
    ErrorBox("Failed to load\n%s", fileName);
    return false;
  }
  const Node root = tree.Root();
  if (!xml::Is(root, "scene")) {
    ErrorBox("Can't find scene in\n%s", fileName);
    return false;
  }
  const Node nodes = xml::Child(root, "nodes");
  if (!nodes) {
    ErrorBox("No nodes in\n%s", fileName);
    return false;
  }
  for (Node node : xml::Elements(nodes)) {
    if (!xml::Is(node, "node")) continue;
    Vector3 position;
    if (const Node p = xml::Child(node, "position")) {
      xml::Float(p, "x", position.x);
      xml::Float(p, "y", position.y);
      // Follows the mirrored z of the mesh import: a node at (1, 2, 3) moves the mesh by (1, 2,
      // -3).
      if (xml::Float(p, "z", position.z)) position.z = -position.z;
    }
    const Node entity = xml::Child(node, "entity");
    String meshFile;
    if (!entity || !xml::Text(entity, "meshFile", meshFile)) continue;
    if (!IsInsideFolder(meshFile.CStr())) {
      ErrorBox("Failed to load\n%s", meshFile.CStr());
      return false;
    }
    // A scene in the working folder has no folder part to put before the name.
    const String folder = GetDirectory(fileName);
    // The scene "levels/a.scene" with meshFile "nav.mesh" loads "levels/nav.mesh.xml".
    const String path = (folder.IsEmpty() ? String() : folder + "/") + meshFile.CStr() + ".xml";
    if (!ImportXmlMesh(path.CStr(), context, mesh)) return false;
    // Shifts every vertex the mesh holds, including ones it had before this import.
    for (cl_Mesh::Vertex* v : mesh->vertices) v->position += position;
    mesh->GeometryChanged();  // moved in place: an index built meanwhile is stale
    return true;
  }
  ErrorBox("Couldn't find NavMesh in\n%s", fileName);
  return false;
}

// ---- registration ----

namespace {

bool ImportLwo(const char* fileName, Variant* context, cl_Mesh* mesh) {
  return ImportLightWaveMesh(fileName, context, mesh);
}

}  // namespace

// Meshes and skeletons register separately, so "xml" can lead to a different importer for each.
void RegisterMeshImporters() {
  cl_Mesh::RegisterImporter("xml", &ImportXmlMesh);
  cl_Mesh::RegisterImporter("scene", &ImportSceneMesh);
  cl_Mesh::RegisterImporter("lwo", &ImportLwo);
  cl_Skeleton::RegisterImporter("xml", &ImportSkeletonXml);
}

// The importers go to the mesh and skeleton classes themselves and only the types to `mgr`, so a
// call for a second manager registers the importers again.
void RegisterMeshResourceTypes(cl_ResourceMgr& mgr) {
  RegisterMeshImporters();
  mgr.RegisterType("Mesh", new tResourceType<cl_Mesh>());
  mgr.RegisterType("Skeleton", new tResourceType<cl_Skeleton>());
}

}  // namespace base
