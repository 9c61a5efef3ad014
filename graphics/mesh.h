// The engine's editable polygon mesh: a pool of vertices, polygonal faces that
// point at them, material regions, edges and face adjacency, a bounding box and
// a binary cache (".bme") so later starts skip the import. Walk meshes, models
// and the editor's navigation tool build on it; it draws nothing itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/geometry.h"
#include "foundation/matrix.h"
#include "foundation/resource.h"
#include "foundation/string.h"
#include "foundation/variant.h"
#include "foundation/vector.h"

namespace base {

class File;

// A small growable list: N elements inline, the rest in an overflow block that
// grows by doubling (or to exactly what is needed when doubling is not enough).
// Blocks never shrink; Clear only resets the count. Holds trivially copyable T.
template <class T, int N>
class tInlineArray {
  static_assert(std::is_trivially_copyable_v<T>, "inline arrays hold plain values");

 public:
  tInlineArray() = default;
  tInlineArray(const tInlineArray& other) { CopyFrom(other); }
  tInlineArray& operator=(const tInlineArray& other) {
    if (this != &other) {
      m_count = 0;
      CopyFrom(other);
    }
    return *this;
  }
  ~tInlineArray() { std::free(m_overflow); }

  int32_t Count() const { return m_count; }
  int32_t OverflowCapacity() const { return m_capacity; }
  bool IsEmpty() const { return m_count == 0; }
  void Clear() { m_count = 0; }

  T& operator[](int32_t i) { return i < N ? m_inline[i] : m_overflow[i - N]; }
  const T& operator[](int32_t i) const { return i < N ? m_inline[i] : m_overflow[i - N]; }

  void Append(const T& value) {
    const int32_t count = m_count + 1;
    if (count > N && count - N > m_capacity) {
      int32_t capacity = m_capacity * 2;
      if (count > m_capacity * 2 + N) capacity = m_count - N + 1;
      T* block = static_cast<T*>(std::realloc(m_overflow, sizeof(T) * static_cast<size_t>(capacity)));
      if (!block) throw std::bad_alloc();
      m_overflow = block;
      m_capacity = capacity;
    }
    (*this)[m_count] = value;
    m_count = count;
  }
  bool Contains(const T& value) const {
    for (int32_t i = 0; i < m_count; ++i)
      if ((*this)[i] == value) return true;
    return false;
  }

 private:
  void CopyFrom(const tInlineArray& other) {
    for (int32_t i = 0; i < other.m_count; ++i) Append(other[i]);
  }

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  T m_inline[N] = {};
  T* m_overflow = nullptr;
};

class cl_Mesh;
class cl_MeshRayIndex;

// A mesh importer: adds to the mesh it is given from a source file. The context
// is the caller's (a Variant element, or null).
template <class T>
using tImporter = bool (*)(const char* fileName, Variant* context, T* target);

// The per-extension importer table of a class (its extension in lower case).
template <class T>
class tMultiFileFormatLoader {
 public:
  static void RegisterImporter(const char* extension, tImporter<T> importer) {
    Importers()[String(extension).ToLower()] = importer;
  }
  static tImporter<T> FindImporter(const char* extension) {
    auto it = Importers().find(String(extension).ToLower());
    return it == Importers().end() ? nullptr : it->second;
  }
  // Runs the importer registered for the file's extension; false when there
  // is none or it fails.
  static bool Import(const char* fileName, Variant* context, T* target);

 private:
  static std::map<String, tImporter<T>, String>& Importers() {
    static std::map<String, tImporter<T>, String> table;
    return table;
  }
};

class cl_Mesh : public i_Resource, public tMultiFileFormatLoader<cl_Mesh> {
 public:
  static constexpr uint32_t CACHE_VERSION = 0x10000;
  static constexpr uint32_t FLAG_VERTEX_FACES = 0x1;
  static constexpr uint32_t FLAG_BOUNDS = 0x100;
  static constexpr float WELD_TOLERANCE = 1e-5f;

  struct Face;
  struct Edge;
  struct Region;

  struct Vertex {
    uint32_t index = 0;
    uint32_t visited = 0;
    uint32_t tag = 0;
    Vector3 position;
    Vector3 normal;
    Vector2 texCoord;
    tInlineArray<Face*, 10> faces;
    tInlineArray<uint8_t, 4> boneIndices;
    tInlineArray<float, 4> boneWeights;

    void AddBoneWeight(uint8_t bone, float weight) {
      boneIndices.Append(bone);
      boneWeights.Append(weight);
    }
  };

  struct Face {
    uint32_t index = 0;
    uint32_t zone = 0;   // zone number: a bit position in the walk mesh's zone mask
    uint32_t state = 0;  // 1 when the walk mesh switched the face off
    uint32_t word3 = 0;
    Vector3 center;
    Vector3 normal;
    tInlineArray<Vertex*, 4> vertices;
    tInlineArray<Face*, 6> neighbours;
    tInlineArray<Edge*, 4> edges;
    Region* region = nullptr;

    void ComputeCenter();
    void ComputeCenterAndNormal();
  };

  struct Edge {
    uint32_t index = 0;
    Vector3 center;
    Vector3 normal;
    Vertex* a = nullptr;
    Vertex* b = nullptr;
    tInlineArray<Face*, 4> faces;

    void ComputeCenterAndNormal();
  };

  struct Region {
    String name;
    uint32_t word0 = 0;
    uint32_t word1 = 1;
    int32_t index = 0;
    int32_t word3 = -1;
    tInlineArray<uint32_t, 8> entries;
    Variant material;
  };

  cl_Mesh();
  ~cl_Mesh() override;
  cl_Mesh(const cl_Mesh&) = delete;
  cl_Mesh& operator=(const cl_Mesh&) = delete;

  // The resource slot: resource lists pass no context.
  bool Load(ResourceNode node, uint32_t extra) override;
  // Loads from the description's "file" through the cache, or imports it and
  // applies the description's materials. The context goes to the importer.
  bool Load(ResourceNode node, Variant* context);
  bool ReadCache(File& file) override;
  bool WriteCache(File& file) override;

  // Empties the mesh back to its state on creation.
  void Clear();

  // Building.
  Vertex* AddVertex(float px, float py, float pz, float nx, float ny, float nz, float u, float v);
  Face* AddFace(Vertex* a, Vertex* b, Vertex* c);
  // An empty face (for polygons of any corner count) appended with the next index.
  Face* AddPolygon();
  Region* GetRegion(const char* name);
  Region* FindRegion(const char* name) const;
  // A region appended as it is, without a look-up by name.
  Region* AppendRegion(const char* name);
  Edge* GetEdge(Vertex* a, Vertex* b);

  // Whole-mesh operations.
  void LinkVertexFaces();
  void BuildFaceNeighbours();
  void BuildEdges();
  void WeldVertices(float tolerance);
  void SplitVertices();
  void SetVertexMode(uint32_t mode);
  void ComputeBounds();
  void ResetNormals();
  void ResetTexCoords();
  void RotateY180();
  bool ApplyMaterials(ResourceNode description);
  void ExportMaterials(Variant& target) const;

  // Queries.
  // The face the ray meets first (on a tie the earlier face in the list) and where;
  // on a miss null, with hitPoint at origin - direction. The first query builds a
  // ray index over the faces, so queries on one mesh come from one thread.
  Face* RayIntersect(const Ray& ray, Vector3& hitPoint) const;
  // Drops the ray index. The mesh's own operations call it; code that moves
  // vertices or changes face corners in place calls it before the next query.
  void GeometryChanged();
  Vector3& PickProjected(const Matrix4& view, const Matrix4& projection, const Vector3& point,
                         Vector3& result) const;

  String name;
  uint32_t flags = 0;
  uint32_t vertexMode = 0;
  std::vector<Face*> faces;
  std::vector<Vertex*> vertices;
  std::vector<Edge*> edges;
  std::vector<Region*> regions;
  Vector3 boundsMin;
  Vector3 boundsMax;

 private:
  void ClearVertices();
  void ClearFaces();
  void ClearEdges();
  void ClearRegions();

  mutable std::unique_ptr<cl_MeshRayIndex> m_rayIndex;
};

template <class T>
bool tMultiFileFormatLoader<T>::Import(const char* fileName, Variant* context, T* target) {
  const tImporter<T> importer = FindImporter(GetExtension(fileName).CStr());
  return importer && importer(fileName, context, target);
}

// Welding's match rule, shared with whoever needs to reproduce it: positions,
// normals and texture coordinates each within the squared tolerance.
inline bool WeldMatches(const Vector3& pa, const Vector3& na, const Vector2& ta, const Vector3& pb,
                        const Vector3& nb, const Vector2& tb, float t2) {
  const float px = pa.x - pb.x, py = pa.y - pb.y, pz = pa.z - pb.z;
  if (!(px * px + py * py + pz * pz <= t2)) return false;
  const float nx = na.x - nb.x, ny = na.y - nb.y, nz = na.z - nb.z;
  if (!(nx * nx + ny * ny + nz * nz <= t2)) return false;
  const float u = ta.x - tb.x, v = ta.y - tb.y;
  return u * u + v * v <= t2;
}

inline bool WeldMatches(const cl_Mesh::Vertex& a, const cl_Mesh::Vertex& b, float t2) {
  return WeldMatches(a.position, a.normal, a.texCoord, b.position, b.normal, b.texCoord, t2);
}

}  // namespace base
