/*
 * Builds, edits, caches and queries a polygon mesh whose vertices, faces, edges and regions are
 * separate heap objects owned by the mesh's four lists and joined by plain pointers. Load fills it
 * either from the binary cache through ReadCache or by an importer, after which bounds and
 * materials are added. Adjacency is derived data made on request: BuildFaceNeighbours links
 * vertices to faces itself, while BuildEdges reads face normals that must be there already.
 * Welding and splitting change which vertices the faces share, with WeldGrid finding the
 * candidates. Ray queries go through a lazily built index that GeometryChanged drops.
 */
#include "graphics/mesh.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/packed_tree.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/mesh_cache_io.h"
#include "graphics/mesh_ray_index.h"

namespace base {

// ---- elements ----

void cl_Mesh::Face::ComputeCenter() {
  Vector3 sum;
  const int32_t n = vertices.Count();
  for (int32_t i = 0; i < n; ++i) sum += vertices[i]->position;
  // The plain average of the corners, so corners (0,0,0), (3,0,0) and (0,3,0) give (1,1,0). A face
  // without corners gets the origin instead of a division by zero.
  center = n > 0 ? sum / static_cast<float>(n) : Vector3();
}

void cl_Mesh::Face::ComputeCenterAndNormal() {
  const int32_t n = vertices.Count();
  // With fewer than three corners there is no plane, and both centre and normal keep their old
  // values. Otherwise the normal comes from the first three corners alone: (0,0,0), (1,0,0),
  // (0,1,0) give (0,0,1), and the opposite winding gives (0,0,-1).
  if (n < 3) return;
  ComputeCenter();
  const Vector3& p0 = vertices[0]->position;
  normal = (vertices[1]->position - p0).Cross(vertices[2]->position - p0).Normalized();
}

void cl_Mesh::Edge::ComputeCenterAndNormal() {
  Vector3 sum;
  // The faces' normals must be computed before this runs. Two faces with normals (1,0,0) and
  // (0,1,0) give the edge about (0.71,0.71,0).
  for (int32_t i = 0; i < faces.Count(); ++i) sum += faces[i]->normal;
  normal = sum.Normalized();  // a zero sum stays zero instead of NaN
  center = (a->position + b->position) * 0.5f;
}

// ---- life cycle ----

cl_Mesh::cl_Mesh() = default;
// Defined here because the header only forward-declares cl_MeshRayIndex, and the unique_ptr member
// needs the complete type to delete it.
cl_Mesh::~cl_Mesh() { Clear(); }

// Dropping the index is cheap; the next RayIntersect builds a new one. Several edits in a row
// therefore cost one rebuild.
void cl_Mesh::GeometryChanged() { m_rayIndex.reset(); }

// The lists own their elements. Deleting one kind leaves the pointers in the other kinds dangling,
// which is harmless in Clear because it empties all four lists together.
void cl_Mesh::ClearVertices() {
  for (Vertex* v : vertices) delete v;
  vertices.clear();
}
void cl_Mesh::ClearFaces() {
  for (Face* f : faces) delete f;
  faces.clear();
}
void cl_Mesh::ClearEdges() {
  for (Edge* e : edges) delete e;
  edges.clear();
}
void cl_Mesh::ClearRegions() {
  for (Region* r : regions) delete r;
  regions.clear();
}

// The order of the four calls is free, since deleting an element does not follow its pointers to
// others. Load, ReadCache and the destructor rely on this to drop partly built content.
void cl_Mesh::Clear() {
  GeometryChanged();
  ClearFaces();
  ClearVertices();
  ClearEdges();
  ClearRegions();
  name = String();
  flags = 0;
  vertexMode = 0;
  boundsMin = boundsMax = Vector3();
}

// ---- loading ----

bool cl_Mesh::Load(ResourceNode node, uint32_t) { return Load(node, nullptr); }

bool cl_Mesh::Load(ResourceNode node, Variant* context) {
  const String file = EntryAttribute(node, "file");
  bool ok = false;
  // An entry without a "file" attribute skips loading and goes straight to the error message
  // below.
  if (!file.IsEmpty()) {
    ok = LoadWithBinaryCache(*this, file.CStr(), "bme", CACHE_VERSION, [&] {
      Clear();  // a cache that failed half-way may have left parts behind
      if (!Import(file.CStr(), context, this)) return false;
      ComputeBounds();  // importers leave the bounds to the loader
      // Materials are matched to regions by name, so this has to follow the import that creates
      // the regions. Its result is not checked: missing or unused materials are reported but do
      // not fail the load.
      ApplyMaterials(node);
      return true;
    });
  }
  if (!ok) {
    String label = EntryAttribute(node, "label");
    if (label.IsEmpty()) label = "<unlabeled>";
    Trace("ERROR: could not open file %s for mesh or unknown file format'%s'\n", file.CStr(), label.CStr());
  }
  return ok;
}

// Writes the fields in exactly the order ReadCache takes them; a change to one needs the same
// change in the other and a new CACHE_VERSION. Edges, neighbours, vertex face lists and region
// entries are not stored, so they have to be built again after a cache load.
bool cl_Mesh::WriteCache(File& file) {
  // Corners are stored as positions in the vertex list; a vertex whose index
  // field has gone astray must not turn into a number naming another one.
  std::unordered_map<const Vertex*, uint32_t> positions;
  // The map is built only when some index differs from its list place, so a mesh in order pays for
  // one pass and no hashing. A corner whose vertex is not in the list then becomes 0xFFFFFFFF,
  // which ReadCache rejects as out of range.
  for (size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i]->index == i) continue;
    for (size_t k = 0; k < vertices.size(); ++k) positions[vertices[k]] = static_cast<uint32_t>(k);
    break;
  }
  auto position = [&](const Vertex* v) {
    if (positions.empty()) return v->index;
    auto it = positions.find(v);
    return it == positions.end() ? 0xFFFFFFFFu : it->second;
  };
  // Likewise a face's region is stored as the region's place in the list,
  // which is what a reader resolves it by.
  auto regionNumber = [&](const Region* r) -> int32_t {
    // -1 stands for no region, and ReadCache turns it back into null. A region pointer that is not
    // in the list is written the same way.
    if (!r) return -1;
    if (r->index >= 0 && static_cast<size_t>(r->index) < regions.size() &&
        regions[static_cast<size_t>(r->index)] == r)
      return r->index;
    // The stored index did not lead back to this region, so its place is searched for by pointer.
    // Names would not do, because AppendRegion allows duplicates.
    for (size_t k = 0; k < regions.size(); ++k)
      if (regions[k] == r) return static_cast<int32_t>(k);
    return -1;
  };
  CacheWriter out(file);
  out.String(name);
  out.U32(flags);
  out.U32(vertexMode);
  out.U32(static_cast<uint32_t>(vertices.size()));
  for (const Vertex* v : vertices) {
    out.U32(v->index);
    out.U32(v->visited);
    out.U32(v->tag);
    out.Vec3(v->position);
    out.Vec3(v->normal);
    out.F32(v->texCoord.x);
    out.F32(v->texCoord.y);
    out.U32(static_cast<uint32_t>(v->boneIndices.Count()));
    for (int32_t k = 0; k < v->boneIndices.Count(); ++k) out.U8(v->boneIndices[k]);
    out.U32(static_cast<uint32_t>(v->boneWeights.Count()));
    for (int32_t k = 0; k < v->boneWeights.Count(); ++k) out.F32(v->boneWeights[k]);
  }
  out.U32(static_cast<uint32_t>(faces.size()));
  for (const Face* f : faces) {
    out.U32(f->index);
    out.U32(f->zone);
    out.U32(f->state);
    out.U32(f->word3);
    out.Vec3(f->center);
    out.Vec3(f->normal);
    out.U32(static_cast<uint32_t>(f->vertices.Count()));
    for (int32_t k = 0; k < f->vertices.Count(); ++k) out.U32(position(f->vertices[k]));
    out.I32(regionNumber(f->region));
  }
  out.U32(static_cast<uint32_t>(regions.size()));
  for (const Region* r : regions) {
    out.String(r->name);
    out.I32(r->index);
    out.U32(r->word1);
    out.U32(r->word0);
    out.I32(r->word3);
    // The material writes to the file directly and not through the writer, so whatever the writer
    // still holds must go out first to keep the bytes in order.
    out.Flush();
    if (!r->material.SavePacked(file)) out.Fail();
  }
  out.Vec3(boundsMin);
  out.Vec3(boundsMax);
  return out.Finish();
}

// Returns either a complete mesh or an empty one: a read error, a bad corner number or a bad
// region number clears everything read so far.
bool cl_Mesh::ReadCache(File& file) {
  Clear();
  CacheReader in(file);
  in.String(name);
  flags = in.U32();
  vertexMode = in.U32();

  // 52 bytes is the smallest vertex record: eleven four-byte values (three numbers, position,
  // normal, texture coordinates) plus two bone counts of four bytes, with no bones following.
  const int32_t vertexCount = in.Count(52);
  vertices.reserve(static_cast<size_t>(vertexCount));
  for (int32_t i = 0; i < vertexCount && in.Ok(); ++i) {
    Vertex* v = new Vertex();
    // The vertex enters the list before its fields are read, so Clear frees it if the read fails
    // half-way.
    vertices.push_back(v);
    v->index = in.U32();
    v->visited = in.U32();
    v->tag = in.U32();
    v->position = in.Vec3();
    v->normal = in.Vec3();
    v->texCoord.x = in.F32();
    v->texCoord.y = in.F32();
    const int32_t k = in.Count(1);
    for (int32_t b = 0; b < k && in.Ok(); ++b) v->boneIndices.Append(in.U8());
    const int32_t w = in.Count(4);
    for (int32_t b = 0; b < w && in.Ok(); ++b) v->boneWeights.Append(in.F32());
  }

  // Corner numbers and region numbers wait until everything is read.
  std::vector<uint32_t> corners;
  // Corners are kept in one flat list, a count followed by that many numbers per face. A triangle
  // and a quad give 3,a,b,c,4,d,e,f,g, and the loop after reading walks it with a single cursor.
  std::vector<int32_t> regionOf;
  // 48 bytes is a face with no corners: four numbers, centre, normal, the corner count and the
  // region number.
  const int32_t faceCount = in.Count(48);
  faces.reserve(static_cast<size_t>(faceCount));
  for (int32_t i = 0; i < faceCount && in.Ok(); ++i) {
    Face* f = new Face();
    faces.push_back(f);
    f->index = in.U32();
    f->zone = in.U32();
    f->state = in.U32();
    f->word3 = in.U32();
    f->center = in.Vec3();
    f->normal = in.Vec3();
    const int32_t c = in.Count(4);
    corners.push_back(static_cast<uint32_t>(c));
    for (int32_t k = 0; k < c && in.Ok(); ++k) corners.push_back(in.U32());
    regionOf.push_back(in.I32());
  }

  const int32_t regionCount = in.Count(20);
  for (int32_t i = 0; i < regionCount && in.Ok(); ++i) {
    Region* r = new Region();
    regions.push_back(r);
    in.String(r->name);
    r->index = in.I32();
    r->word1 = in.U32();
    // word1 comes before word0 here because WriteCache stores them in that order.
    r->word0 = in.U32();
    r->word3 = in.I32();
    if (in.Ok() && !r->material.LoadPacked(file)) in.Fail();
  }
  boundsMin = in.Vec3();
  boundsMax = in.Vec3();
  // This check must come before the corner list is walked: after a failed read the list may hold
  // fewer numbers than its counts promise.
  if (!in.Ok()) {
    Clear();
    return false;
  }

  // A cache on disk may be damaged beyond its completion flag: every number
  // must name something that exists.
  size_t at = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const uint32_t c = corners[at++];
    for (uint32_t k = 0; k < c; ++k) {
      const uint32_t vi = corners[at++];
      if (vi >= vertices.size()) {
        Clear();
        return false;
      }
      faces[i]->vertices.Append(vertices[vi]);
    }
    const int32_t ri = regionOf[i];
    // Valid numbers run from -1 to one less than the region count. With two regions, -1, 0 and 1
    // pass while -2 and 2 reject the cache.
    if (ri < -1 || ri >= static_cast<int32_t>(regions.size())) {
      Clear();
      return false;
    }
    faces[i]->region = ri < 0 ? nullptr : regions[static_cast<size_t>(ri)];
  }
  return true;
}

// ---- building ----

cl_Mesh::Vertex* cl_Mesh::AddVertex(float px, float py, float pz, float nx, float ny, float nz, float u,
                                    float v) {
  // The mesh owns the result. The ray index is kept, because a vertex that no face uses yet cannot
  // change a hit.
  Vertex* vertex = new Vertex();
  vertex->index = static_cast<uint32_t>(vertices.size());
  vertex->position = Vector3(px, py, pz);
  vertex->normal = Vector3(nx, ny, nz);
  vertex->texCoord = Vector2(u, v);
  vertices.push_back(vertex);
  return vertex;
}

cl_Mesh::Face* cl_Mesh::AddPolygon() {
  // The index is dropped now, but the caller adds the corners later. If a ray query runs in
  // between, GeometryChanged has to be called again once the corners are in.
  GeometryChanged();
  Face* face = new Face();
  face->index = static_cast<uint32_t>(faces.size());
  faces.push_back(face);
  return face;
}

cl_Mesh::Face* cl_Mesh::AddFace(Vertex* a, Vertex* b, Vertex* c) {
  Face* face = AddPolygon();
  face->vertices.Append(a);
  face->vertices.Append(b);
  face->vertices.Append(c);
  return face;
}

// A linear search that returns the first match, so of several regions sharing a name the later
// ones cannot be reached this way.
cl_Mesh::Region* cl_Mesh::FindRegion(const char* regionName) const {
  for (Region* r : regions)
    if (SafeStrCmp(r->name.Buffer(), regionName) == 0) return r;
  return nullptr;
}

cl_Mesh::Region* cl_Mesh::AppendRegion(const char* regionName) {
  Region* r = new Region();
  r->name = regionName ? regionName : "";
  // The index equals the place in the list, which lets WriteCache take it without searching.
  r->index = static_cast<int32_t>(regions.size());
  regions.push_back(r);
  return r;
}

cl_Mesh::Region* cl_Mesh::GetRegion(const char* regionName) {
  Region* r = FindRegion(regionName);
  return r ? r : AppendRegion(regionName);
}

// Edges have no direction: asking for (a, b) or (b, a) returns the same edge, with its ends in the
// order of the first request. The scan covers the whole list per call, which is why BuildEdges
// uses a hash map instead.
cl_Mesh::Edge* cl_Mesh::GetEdge(Vertex* a, Vertex* b) {
  for (Edge* e : edges)
    if ((e->a == a && e->b == b) || (e->a == b && e->b == a)) return e;
  Edge* e = new Edge();
  e->index = static_cast<uint32_t>(edges.size());
  e->a = a;
  e->b = b;
  edges.push_back(e);
  return e;
}

// ---- whole-mesh operations ----

void cl_Mesh::LinkVertexFaces() {
  // Old links go first, so running this again does not double them. A face that has one vertex in
  // two corners is entered twice in that vertex's list.
  for (Vertex* v : vertices) v->faces.Clear();
  for (Face* f : faces)
    for (int32_t k = 0; k < f->vertices.Count(); ++k) f->vertices[k]->faces.Append(f);
  flags |= FLAG_VERTEX_FACES;
}

void cl_Mesh::BuildFaceNeighbours() {
  LinkVertexFaces();
  // Rebuilding the neighbours resets the state of all faces, so a value set earlier has to be set
  // again afterwards.
  for (Face* f : faces) f->state = 0;
  for (Face* f : faces) {
    f->neighbours.Clear();
    // The corners of f are marked so that shared corners can be counted without comparing lists.
    // The count relies on no other vertex being marked on entry, and the marks are taken off again
    // after each face.
    for (int32_t k = 0; k < f->vertices.Count(); ++k) f->vertices[k]->visited = 1;
    for (int32_t k = 0; k < f->vertices.Count(); ++k) {
      const Vertex* v = f->vertices[k];
      for (int32_t g = 0; g < v->faces.Count(); ++g) {
        Face* other = v->faces[g];
        if (other == f) continue;
        int32_t shared = 0;
        for (int32_t m = 0; m < other->vertices.Count(); ++m)
          if (other->vertices[m]->visited) ++shared;
        // Two shared corners make a neighbour: triangles (0,1,2) and (2,1,3) share 1 and 2 and
        // qualify, while touching at a single corner does not. The same face turns up once per
        // shared corner, hence the Contains test.
        if (shared >= 2 && !f->neighbours.Contains(other)) f->neighbours.Append(other);
      }
    }
    for (int32_t k = 0; k < f->vertices.Count(); ++k) f->vertices[k]->visited = 0;
  }
}

void cl_Mesh::BuildEdges() {
  // Edges found again by their ends, so a second run adds nothing.
  struct PairHash {
    size_t operator()(const std::pair<const Vertex*, const Vertex*>& p) const {
      return std::hash<const void*>()(p.first) * 31u ^ std::hash<const void*>()(p.second);
    }
  };
  std::unordered_map<std::pair<const Vertex*, const Vertex*>, Edge*, PairHash> known;
  for (Edge* e : edges) {
    // Both directions are entered, since two faces with matching winding run along their common
    // edge in opposite directions.
    known.emplace(std::make_pair(e->a, e->b), e);
    known.emplace(std::make_pair(e->b, e->a), e);
  }
  for (Face* f : faces) {
    const int32_t c = f->vertices.Count();
    for (int32_t i = 0; i < c; ++i) {
      Vertex* a = f->vertices[i];
      Vertex* b = f->vertices[(i + 1) % c];
      // Welding can merge two corners of one face, which leaves the same vertex twice in a row
      // here.
      if (a == b) {
        Trace("Warning: mesh import detected invalid edge (%.02f,%.02f,%.02f)\n(vertex occurred twice)\n",
              a->position.x, a->position.y, a->position.z);
        continue;
      }
      // Vertical edges are left out as well, so a face may have fewer edges than corners and edge
      // k need not start at corner k.
      if (a->position.x == b->position.x && a->position.z == b->position.z) {
        Trace(
            "Warning: mesh import detected invalid edge (%.02f,%.02f,%.02f)\n(two vertices sharing XZ "
            "position)\n",
            a->position.x, a->position.y, a->position.z);
        continue;
      }
      auto it = known.find(std::make_pair(a, b));
      Edge* e;
      if (it != known.end()) {
        e = it->second;
      } else {
        // Not known, so no edge has these ends: append without GetEdge's scan.
        e = new Edge();
        e->index = static_cast<uint32_t>(edges.size());
        e->a = a;
        e->b = b;
        edges.push_back(e);
        known.emplace(std::make_pair(a, b), e);
        known.emplace(std::make_pair(b, a), e);
      }
      if (!e->faces.Contains(f)) e->faces.Append(f);
      if (!f->edges.Contains(e)) f->edges.Append(e);
    }
  }
  // Done last, when the face lists of the edges are complete. It reads the face normals, so those
  // must be up to date before this method is called.
  for (Edge* e : edges) e->ComputeCenterAndNormal();
}

namespace {

// A spatial hash over vertex positions with cells four times the weld
// tolerance wide: every partner within the tolerance lies in the cell of the
// point, or in a neighbour when the point is near that wall, so a query looks
// at one to eight cells, mostly one or two.
class WeldGrid {
 public:
  struct Key {
    int32_t x, y, z;
    bool operator==(const Key&) const = default;
  };
  // The values welding compares, copied next to each other in cell order so
  // that a cell's candidates lie together in memory.
  struct Values {
    Vector3 position, normal;
    Vector2 texCoord;
  };

  // Fills the grid for the list. Its buffers stay between welds, so a
  // load that welds many meshes pays for their memory once.
  void Build(const std::vector<cl_Mesh::Vertex*>& list, float tolerance) {
    const double tol = std::fabs(static_cast<double>(tolerance));
    // The lower bound keeps the division by the cell size valid when the tolerance is zero. The
    // factor slightly above four leaves room for rounding.
    const double cell = std::max(tol * 4.02, 1e-6);
    // The share of a cell next to its walls where partners may lie beyond
    // them; never below what the rounding of x / cell could blur.
    const double reach = std::max(tol * 1.01 / cell, 1e-5);
    // Tolerances this large make every vertex a candidate of every other.
    const bool single = !(cell < 1e30);
    const size_t n = list.size();
    if (m_query.size() < n) m_query.resize(n);
    size_t usable = 0;
    for (size_t i = 0; i < n; ++i) {
      Query& q = m_query[i];
      // With a huge tolerance the key stays zero and no walls are marked, so all usable vertices
      // share one cell.
      q.key = Key{0, 0, 0};
      q.below = q.above = q.usable = 0;
      const Vector3& p = list[i]->position;
      if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) continue;  // matches nothing
      if (!single && !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
      q.usable = 1;
      ++usable;
      if (single) continue;
      const float c[3] = {p.x, p.y, p.z};
      int32_t* key[3] = {&q.key.x, &q.key.y, &q.key.z};
      // With tolerance 1 the cell is 4.02 wide and reach is about 0.251. A point at x = 8.5 scales
      // to 2.11, so it lies in cell 2 with a fraction of 0.11 and is marked as near the lower
      // wall; a partner at 7.6 lies in cell 1 and is still found.
      for (int a = 0; a < 3; ++a) {
        const double scaled = static_cast<double>(c[a]) / cell;
        const double floor = std::floor(scaled);
        *key[a] = Clamp(floor);
        if (scaled - floor < reach) q.below |= static_cast<uint8_t>(1u << a);
        if (scaled - floor > 1.0 - reach) q.above |= static_cast<uint8_t>(1u << a);
      }
    }
    // Cells counted through a hash table of cell numbers, laid out by prefix
    // sums and filled backwards, so each cell's run holds its vertices in
    // list order.
    size_t capacity = 16;
    while (capacity < usable + usable / 2) capacity *= 2;
    // The capacity is a power of two, so the mask replaces a modulo. It is also larger than the
    // number of cells, so probing reaches a free slot and ends.
    m_mask = capacity - 1;
    m_table.assign(capacity, kEmpty);
    m_cells.clear();
    if (m_cellOf.size() < n) m_cellOf.resize(n);
    std::vector<uint32_t>& cellOf = m_cellOf;
    for (size_t i = 0; i < n; ++i) {
      if (!m_query[i].usable) continue;
      const Key& key = m_query[i].key;
      size_t at = Hash(key) & m_mask;
      while (m_table[at] != kEmpty && !(m_cells[m_table[at]].key == key)) at = (at + 1) & m_mask;
      if (m_table[at] == kEmpty) {
        m_table[at] = static_cast<uint32_t>(m_cells.size());
        m_cells.push_back(Cell{key, 0, 0});
      }
      ++m_cells[m_table[at]].count;
      cellOf[i] = m_table[at];
    }
    // Counts 2, 1, 3 become ends 2, 3, 6; the backward fill below then lowers them to the starts
    // 0, 2, 3.
    uint32_t run = 0;
    for (Cell& c : m_cells) {
      run += c.count;
      c.start = run;  // one past the end until filled
    }
    if (m_members.size() < usable) m_members.resize(usable);
    if (m_values.size() < usable) m_values.resize(usable);
    for (size_t i = n; i-- > 0;) {
      if (!m_query[i].usable) continue;
      const uint32_t k = --m_cells[cellOf[i]].start;
      m_members[k] = static_cast<uint32_t>(i);
      const cl_Mesh::Vertex& v = *list[i];
      m_values[k] = Values{v.position, v.normal, v.texCoord};
    }
  }

  bool Usable(uint32_t id) const { return m_query[id].usable != 0; }

  // Calls visit(id, values) for every vertex in the cells that may hold
  // partners of vertex `id`.
  template <class Visit>
  void ForCandidates(uint32_t id, Visit&& visit) const {
    // Reach is just over a quarter of a cell, so a point is near at most one wall per axis and
    // each axis adds at most one extra layer of cells.
    const Query& q = m_query[id];
    int32_t lo[3] = {q.key.x, q.key.y, q.key.z}, hi[3] = {q.key.x, q.key.y, q.key.z};
    for (int a = 0; a < 3; ++a) {
      if (q.below & (1u << a)) lo[a] -= 1;
      if (q.above & (1u << a)) hi[a] += 1;
    }
    for (int32_t x = lo[0]; x <= hi[0]; ++x)
      for (int32_t y = lo[1]; y <= hi[1]; ++y)
        for (int32_t z = lo[2]; z <= hi[2]; ++z) {
          const Cell* c = Lookup(Key{x, y, z});
          if (!c) continue;
          for (uint32_t k = c->start; k < c->start + c->count; ++k) visit(m_members[k], m_values[k]);
        }
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFFu;

  // Per vertex: its cell, the walls it lies near, whether it can match at all.
  struct Query {
    Key key{};
    uint8_t below = 0, above = 0;  // a bit per axis
    uint8_t usable = 0;
  };
  // A cell: its key and its run in m_members.
  struct Cell {
    Key key{};
    uint32_t start = 0;
    uint32_t count = 0;
  };

  // Clamping keeps neighbouring cells neighbours, so far-away points only
  // share cells, they never lose partners.
  static int32_t Clamp(double q) { return static_cast<int32_t>(std::min(std::max(q, -1.0e9), 1.0e9)); }
  static size_t Hash(const Key& k) {
    uint64_t h = static_cast<uint32_t>(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<uint32_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<uint32_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    // Only the low bits survive the mask, so the high bits are folded into them first.
    return static_cast<size_t>(h ^ (h >> 29));
  }
  const Cell* Lookup(const Key& key) const {
    size_t at = Hash(key) & m_mask;
    while (m_table[at] != kEmpty) {
      const Cell& c = m_cells[m_table[at]];
      if (c.key == key) return &c;
      at = (at + 1) & m_mask;
    }
    return nullptr;
  }

  std::vector<Query> m_query;
  std::vector<uint32_t> m_members;  // vertex ids grouped by cell
  std::vector<Values> m_values;     // theirs, in the same order
  std::vector<uint32_t> m_cellOf;
  std::vector<uint32_t> m_table;  // cell numbers by hash, kEmpty when free
  std::vector<Cell> m_cells;
  size_t m_mask = 0;
};

}  // namespace

void cl_Mesh::WeldVertices(float tolerance) {
  // The result is that of the plain pairwise loop: for each vertex i in list
  // order, every later vertex j that matches it is merged into it, the last
  // vertex moving into j's slot and being tested there in turn. The set merged
  // into i is every live vertex after i that matches it, whatever the order,
  // so a grid finds that set and only the slot moves are replayed.
  GeometryChanged();
  // The merge loop reaches the faces to repoint through these links, so they must be fresh. Edges
  // are not repointed although they hold plain pointers to vertices, so BuildEdges belongs after
  // welding.
  LinkVertexFaces();
  const float t2 = tolerance * tolerance;
  std::vector<Vertex*>& list = vertices;
  const size_t total = list.size();
  if (total > 1 && !std::isnan(t2)) {
    // During the weld, index is a fixed id into the grid, slotOf, alive and stamp, while slots in
    // the list shift as vertices are removed. The last loop turns index back into the list place.
    for (size_t i = 0; i < total; ++i) list[i]->index = static_cast<uint32_t>(i);  // ids while welding
    thread_local WeldGrid grid;
    thread_local std::vector<uint32_t> slotOf, stamp;
    thread_local std::vector<uint8_t> alive;
    thread_local std::vector<uint32_t> hits;
    grid.Build(list, tolerance);
    slotOf.resize(total);
    alive.assign(total, 1);
    stamp.assign(total, 0);
    for (size_t i = 0; i < total; ++i) slotOf[i] = static_cast<uint32_t>(i);
    uint32_t round = 0;

    for (size_t i = 0; i < list.size(); ++i) {
      Vertex* keep = list[i];
      if (!grid.Usable(keep->index)) continue;
      ++round;
      hits.clear();
      grid.ForCandidates(keep->index, [&](uint32_t id, const WeldGrid::Values& v) {
        // The grid is built once, so it still lists merged vertices; alive filters those out.
        // Comparing the current slot with i skips the vertex itself and those already handled.
        if (alive[id] && slotOf[id] > i &&
            WeldMatches(keep->position, keep->normal, keep->texCoord, v.position, v.normal, v.texCoord, t2)) {
          stamp[id] = round;
          hits.push_back(slotOf[id]);
        }
      });
      if (hits.empty()) continue;
      std::sort(hits.begin(), hits.end());
      size_t front = 0;
      while (front < hits.size()) {
        const size_t slot = hits[front++];
        // Example: with five vertices, vertex 0 matches slots 2 and 4. Slot 2 is deleted and
        // vertex 4 moves into it; it matched too, so it is deleted next and vertex 3 moves in.
        // Vertex 3 did not match, so the list ends as 0, 1, 3.
        for (;;) {
          Vertex* gone = list[slot];
          // The survivor's own face list is not extended. The loop does not need that, because a
          // survivor sits at slot i and later rounds remove higher slots only; run LinkVertexFaces
          // afterwards if the lists are wanted.
          for (int32_t k = 0; k < gone->faces.Count(); ++k) {
            Face* f = gone->faces[k];
            for (int32_t c = 0; c < f->vertices.Count(); ++c)
              if (f->vertices[c] == gone) f->vertices[c] = keep;
          }
          alive[gone->index] = 0;
          delete gone;
          const size_t last = list.size() - 1;
          if (last == slot) {
            list.pop_back();
            break;
          }
          Vertex* moved = list[last];
          list[slot] = moved;
          slotOf[moved->index] = static_cast<uint32_t>(slot);
          list.pop_back();
          if (stamp[moved->index] != round) break;
          // Its old slot no longer exists, so its entry must go. The hits are sorted and that slot
          // was the last of the list, so the entry is at the back.
          hits.pop_back();  // the moved vertex matched too: it was the highest slot
        }
      }
    }
  }
  for (size_t i = 0; i < list.size(); ++i) list[i]->index = static_cast<uint32_t>(i);
}

// Gives each corner a vertex of its own: the first corner to reach a vertex keeps it, later ones
// get copies. Two triangles sharing an edge go from four vertices to six. The copies have empty
// face lists until LinkVertexFaces runs.
void cl_Mesh::SplitVertices() {
  GeometryChanged();
  for (Vertex* v : vertices) v->visited = 0;
  for (Face* f : faces) {
    for (int32_t k = 0; k < f->vertices.Count(); ++k) {
      Vertex* v = f->vertices[k];
      if (v->visited) {
        Vertex* copy = AddVertex(v->position.x, v->position.y, v->position.z, v->normal.x, v->normal.y,
                                 v->normal.z, v->texCoord.x, v->texCoord.y);
        copy->tag = v->tag;
        // Marks on leaving: 1 for an original used by some corner, 2 for a copy, 0 for a vertex
        // that no face uses.
        copy->visited = 2;
        copy->boneIndices = v->boneIndices;
        copy->boneWeights = v->boneWeights;
        f->vertices[k] = copy;
      } else {
        v->visited = 1;
      }
    }
  }
}

// Mode 2 shares vertices by position alone, mode 1 by position, normal and texture coordinates,
// and mode 0 gives separate corners. Asking for the current mode does nothing, so it does not weld
// again after edits.
void cl_Mesh::SetVertexMode(uint32_t mode) {
  if (mode == vertexMode) return;
  switch (mode) {
    case 2:
      // Welding compares normals and texture coordinates too, so they are made equal first to let
      // position decide. Their values are lost and a later change of mode does not bring them
      // back.
      for (Vertex* v : vertices) {
        v->normal = Vector3();
        v->texCoord = Vector2();
      }
      WeldVertices(WELD_TOLERANCE);
      break;
    case 1:
      if (vertexMode == 2) SplitVertices();
      WeldVertices(WELD_TOLERANCE);
      break;
    case 0:
      SplitVertices();
      break;
    default:
      break;
  }
  vertexMode = mode;
}

void cl_Mesh::ComputeBounds() {
  // Without vertices the bounds and their flag stay as they are. Otherwise the box starts at the
  // first vertex and not at zero, so a mesh far from the origin does not get a box reaching back
  // to it.
  if (vertices.empty()) return;
  boundsMin = boundsMax = vertices[0]->position;
  for (const Vertex* v : vertices) {
    const Vector3& p = v->position;
    boundsMin = Vector3(std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z));
    boundsMax = Vector3(std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z));
  }
  flags |= FLAG_BOUNDS;
}

void cl_Mesh::ResetNormals() {
  for (Vertex* v : vertices) v->normal = Vector3(0, 0, 1);
  for (Face* f : faces) f->normal = Vector3(0, 0, 1);
}

void cl_Mesh::ResetTexCoords() {
  for (Vertex* v : vertices) v->texCoord = Vector2();
  for (Face* f : faces) f->normal = Vector3();
}

// Negating both x and z is a half turn and not a mirror, so (1,2,3) becomes (-1,2,-3) and the
// winding of the faces is kept.
void cl_Mesh::RotateY180() {
  GeometryChanged();
  for (Vertex* v : vertices) {
    v->position.x = -v->position.x;
    v->position.z = -v->position.z;
    v->normal.x = -v->normal.x;
    v->normal.z = -v->normal.z;
  }
}

// The return value is true in every case; problems are shown in message boxes. When regions share
// a name, the first one takes the material and the others are reported below as having none.
bool cl_Mesh::ApplyMaterials(ResourceNode description) {
  for (ResourceNode child : EntryChildren(description)) {
    if (SafeStrCmp(EntryName(child), "Material") != 0) continue;
    String label;
    if (!PackedTree::GetAttributeString(child, "label", label)) {
      ErrorBox("Material without a name\n");
      continue;
    }
    if (Region* r = FindRegion(label.CStr()))
      PackedTree::ToVariant(child, r->material);
    else
      ErrorBox("Material %s not used\n", label.CStr());
  }
  for (const Region* r : regions)
    if (r->material.IsVoid()) ErrorBox("Region %s has no material\n", r->name.CStr());
  return true;
}

void cl_Mesh::ExportMaterials(Variant& target) const {
  for (const Region* r : regions) {
    Variant copy = r->material;
    // A region without a material still exports an empty "Material" element, so its label is not
    // lost. The label is the region's name, which is what ApplyMaterials looks up.
    if (!copy.IsElement()) copy.SetElement("Material");
    copy.Attribute("label")->SetString(r->name.CStr());
    target.Append(copy);
  }
}

// ---- queries ----

cl_Mesh::Face* cl_Mesh::RayIntersect(const Ray& ray, Vector3& hitPoint) const {
  // The index is a cache behind a const method. It is rebuilt when it was dropped or when it no
  // longer matches the mesh.
  if (!m_rayIndex || !m_rayIndex->Matches(*this)) m_rayIndex = std::make_unique<cl_MeshRayIndex>(*this);
  float best = -1.0f;
  uint32_t face = cl_MeshRayIndex::NO_FACE;
  // The result is a place in the face list, so the list must keep the order it had when the index
  // was built.
  m_rayIndex->Intersect(ray, best, face);
  // The distance is counted in lengths of ray.direction, so the direction need not have unit
  // length for this to hold.
  hitPoint = ray.origin + ray.direction * best;
  return face == cl_MeshRayIndex::NO_FACE ? nullptr : faces[face];
}

Vector3& cl_Mesh::PickProjected(const Matrix4& view, const Matrix4& projection, const Vector3& point,
                                Vector3& result) const {
  auto project = [&](const Vector3& p) {
    Vector3 v, s;
    view.TransformPoint(v, p);
    projection.TransformPointW(s, v);
    return s;
  };
  const Vector3 target = project(point);
  result = Vector3();
  float bestD2 = 1e20f;
  auto test = [&](const Vector3& a, const Vector3& b, const Vector3& sa, const Vector3& sb) {
    const float ex = sb.x - sa.x, ey = sb.y - sa.y;
    const float len2 = ex * ex + ey * ey;
    // Place of the target's foot along the projected edge. For an edge from (0,0) to (10,0) and a
    // target at (4,3), t is 0.4 and the squared distance 9. An edge that projects to one point
    // gives NaN, which fails the comparison below and is passed over.
    const float t = ((target.x - sa.x) * ex + (target.y - sa.y) * ey) / len2;
    float d2, along;
    if (t <= 0.0f) {
      d2 = (target.x - sa.x) * (target.x - sa.x) + (target.y - sa.y) * (target.y - sa.y);
      // Beyond an end the distance is measured to the end itself, but the result is put one
      // percent inside the edge, so it does not coincide with the shared corner.
      along = 0.01f;
    } else if (t >= 1.0f) {
      d2 = (target.x - sb.x) * (target.x - sb.x) + (target.y - sb.y) * (target.y - sb.y);
      along = 0.99f;
    } else {
      const float px = sa.x + t * ex - target.x, py = sa.y + t * ey - target.y;
      d2 = px * px + py * py;
      along = t;
    }
    if (d2 < bestD2) {
      bestD2 = d2;
      result = a + (b - a) * along;
    }
  };
  for (const Face* f : faces) {
    const int32_t c = f->vertices.Count();
    if (c <= 2) continue;
    // The face is split into a fan around corner 0, and the inner lines of the fan are tested
    // along with the outline. In a quad the line between corners 0 and 2 is a candidate as well.
    for (int32_t i = 2; i < c; ++i) {
      const Vector3& p0 = f->vertices[0]->position;
      const Vector3& p1 = f->vertices[i - 1]->position;
      const Vector3& p2 = f->vertices[i]->position;
      const Vector3 s0 = project(p0), s1 = project(p1), s2 = project(p2);
      // An edge takes part only if both projected ends have a depth of zero or more. If no edge
      // qualifies, the result stays at the zero vector set above.
      if (s0.z >= 0.0f && s1.z >= 0.0f) test(p0, p1, s0, s1);
      if (s1.z >= 0.0f && s2.z >= 0.0f) test(p1, p2, s1, s2);
      if (s2.z >= 0.0f && s0.z >= 0.0f) test(p2, p0, s2, s0);
    }
  }
  return result;
}

}  // namespace base
