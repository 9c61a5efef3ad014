/*
 * Exercises the mesh and its small inline array: growth, the cache's byte layout, damaged cache
 * input, welding, neighbours and edges, vertex modes, ray and pick queries, and the export of
 * materials. The cache tests share BuildSmall, whose content is spelled out again in the expected
 * bytes and in the offsets used for damage, so a change to one has to be carried to the others.
 * The main weld test builds the same seeded mesh twice, welds one copy with the mesh's own method
 * and the other with a pairwise reference, and compares the two through ShapeOf.
 */
#include "graphics/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "graphics/tests/mesh_test_util.h"
#include "graphics/tests/weld_reference.h"

namespace mesh_test {

using base::cl_Mesh;
using meshtest::LE;

namespace {

TEST(InlineArray, GrowsPastItsSlotsByDoublingOrToWhatIsNeeded) {
  base::tInlineArray<int, 2> a;
  for (int i = 0; i < 3; ++i) a.Append(i);
  // The first overflow: doubling 0 is not enough, so exactly one slot.
  EXPECT_EQ(a.OverflowCapacity(), 1);
  // Two elements sit in the inline slots. Four elements need two overflow slots, and doubling 1
  // gives just that; five need three, and doubling 2 gives 4, which leaves one spare.
  a.Append(3);
  EXPECT_EQ(a.OverflowCapacity(), 2);
  a.Append(4);
  EXPECT_EQ(a.OverflowCapacity(), 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], i);
  base::tInlineArray<int, 2> copy = a;
  copy[3] = 99;  // the copy owns its overflow block
  EXPECT_EQ(a[3], 3);
  // Clearing drops the elements but keeps the overflow capacity already reached.
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.OverflowCapacity(), 4);
}

// A region with a material, a vertex with two bone weights, a face without region.
void BuildSmall(cl_Mesh& m) {
  m.name = "ab";
  // Set as a plain field, so the vertices stay as they are added here; SetVertexMode could split
  // or weld them.
  m.vertexMode = 1;
  cl_Mesh::Vertex* a = m.AddVertex(1, 2, 3, 0, 1, 0, 0.5f, 0.25f);
  a->tag = 7;
  a->AddBoneWeight(3, 0.75f);
  a->AddBoneWeight(9, 0.25f);
  cl_Mesh::Vertex* b = m.AddVertex(4, 5, 6, 0, 0, 1, 1, 0);
  cl_Mesh::Vertex* c = m.AddVertex(7, 8, 9, 1, 0, 0, 0, 1);
  cl_Mesh::Region* r = m.GetRegion("Stone");
  r->material.SetElement("Material");
  r->material.Attribute("texture")->SetString("stone.dds");
  m.AddFace(a, b, c)->region = r;
  // The corners run in reverse, so the two faces have different corner lists (0 1 2 and 2 1 0) in
  // the expected bytes.
  cl_Mesh::Face* bare = m.AddFace(c, b, a);
  bare->zone = 5;
  bare->state = 1;
  // The bounds end the cached body: (1, 2, 3) to (7, 8, 9) for these three vertices.
  m.ComputeBounds();
}

// The cache tests open files by relative names such as a.bme, so they need the fixture's fresh
// working folder.
class MeshCache : public meshtest::InScratch {};

TEST_F(MeshCache, BytesAreTheDocumentedLayoutAndSurviveARoundTrip) {
  cl_Mesh mesh;
  BuildSmall(mesh);
  const std::vector<uint8_t> body = meshtest::CacheBody(mesh, "a.bme", cl_Mesh::CACHE_VERSION);

  // The material is packed on its own into a second file, and those bytes are spliced into the
  // expected body. The test thus fixes where the material stands in the cache without spelling out
  // its encoding.
  base::File f;
  ASSERT_TRUE(f.Open("material.bin", base::File::WRITING));
  ASSERT_TRUE(mesh.regions[0]->material.SavePacked(f));
  f.Close();

  // The name comes first, as a length and its characters, and the vertex count is the last number
  // of this line. Each vertex then has its index, a zero, its tag, eight floats, and two counted
  // lists: bone numbers as single bytes, weights as floats.
  LE e;
  e.str("ab").u32(0x100).u32(1).u32(3);
  e.u32(0).u32(0).u32(7).f32s({1, 2, 3, 0, 1, 0, 0.5f, 0.25f}).u32(2).u8(3).u8(9).u32(2).f32s({0.75f, 0.25f});
  e.u32(1).u32(0).u32(0).f32s({4, 5, 6, 0, 0, 1, 1, 0}).u32(0).u32(0);
  e.u32(2).u32(0).u32(0).f32s({7, 8, 9, 1, 0, 0, 0, 1}).u32(0).u32(0);
  // Each face gives its index, zone, state, a zero, six floats, the corner count, the corners as
  // vertex numbers, and last its region's place in the list, or -1 for none.
  e.u32(2);
  e.u32(0).u32(0).u32(0).u32(0).f32s({0, 0, 0, 0, 0, 0}).u32(3).u32(0).u32(1).u32(2).i32(0);
  e.u32(1).u32(5).u32(1).u32(0).f32s({0, 0, 0, 0, 0, 0}).u32(3).u32(2).u32(1).u32(0).i32(-1);
  e.u32(1).str("Stone").i32(0).u32(1).u32(0).i32(-1).raw(meshtest::Bytes("material.bin"));
  e.f32s({1, 2, 3, 7, 8, 9});
  EXPECT_EQ(body, e.b);

  cl_Mesh back;
  ASSERT_EQ(f.OpenVersioned("a.bme", base::File::READING, cl_Mesh::CACHE_VERSION), cl_Mesh::CACHE_VERSION);
  ASSERT_TRUE(back.ReadCache(f));
  f.Close();
  // Pointers are stored as numbers, so reading has to turn them back into pointers to the new
  // mesh's own regions and vertices, with -1 becoming null. Writing the result again must give the
  // same bytes.
  EXPECT_EQ(back.faces[1]->region, nullptr);
  EXPECT_EQ(back.faces[0]->region, back.regions[0]);
  EXPECT_EQ(back.faces[0]->vertices[2], back.vertices[2]);
  EXPECT_EQ(meshtest::CacheBody(back, "b.bme", cl_Mesh::CACHE_VERSION), body);
}

TEST_F(MeshCache, DamagedBodiesReadAsBadWithoutHarm) {
  cl_Mesh mesh;
  BuildSmall(mesh);
  const std::vector<uint8_t> body = meshtest::CacheBody(mesh, "a.bme", cl_Mesh::CACHE_VERSION);
  // CacheBody strips five header bytes; these take their place, so that OpenVersioned accepts the
  // file and any failure comes from ReadCache and the body.
  const std::vector<uint8_t> header = {0, 0, 1, 0, 1};
  auto readBody = [&](std::vector<uint8_t> bytes) {
    bytes.insert(bytes.begin(), header.begin(), header.end());
    meshtest::WriteBin("c.bme", bytes);
    base::File f;
    EXPECT_EQ(f.OpenVersioned("c.bme", base::File::READING, cl_Mesh::CACHE_VERSION), cl_Mesh::CACHE_VERSION);
    cl_Mesh m;
    const bool ok = m.ReadCache(f);
    // A failed read must leave the mesh empty, not holding the part that was read before the
    // damage.
    if (!ok) {
      EXPECT_TRUE(m.vertices.empty() && m.faces.empty() && m.regions.empty());
    }
    return ok;
  };
  EXPECT_TRUE(readBody(body));
  // Tries each shorter length, from an empty body to one byte short, so the data ends once inside
  // or between each of the fields.
  for (size_t cut = 0; cut < body.size(); ++cut)
    EXPECT_FALSE(readBody({body.begin(), body.begin() + cut})) << cut;

  struct Case {
    const char* name;
    // Byte offset into the body, not counting the file header.
    size_t at;
    uint32_t value;
  };
  // Offsets into the body above: vertex count, a face's first corner, its region.
  const size_t faces = 6 + 4 * 3 + (12 + 32 + 4 + 2 + 4 + 8) + 2 * (12 + 32 + 8);
  // The name takes 6 bytes and two numbers follow, which puts the vertex count at 14. The vertices
  // take 62 + 2 * 52 bytes, so the face count is at 184. Past it and the first face's 40 fixed
  // bytes and corner count, the first corner is at 232 and the region at 244. The mesh has
  // vertices 0 to 2 and region 0, so 3 and 1 are the first values out of range, and 0xFFFFFFFE is
  // -2 when read as signed.
  const Case cases[] = {
      {"huge vertex count", 14, 0x7FFFFFFF},
      {"corner beyond the vertices", faces + 4 + 40 + 4, 3},
      {"region beyond the list", faces + 4 + 40 + 4 + 12, 1},
      {"region below -1", faces + 4 + 40 + 4 + 12, 0xFFFFFFFE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = body;
    // Overwrites four bytes, lowest first, to match the byte order of the file.
    for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_FALSE(readBody(bad)) << c.name;
  }
}

// ---- welding ----

// A grid of vertices with clustered near-duplicates (offsets below, around and
// above each tolerance), faces over them, signed zeros and a NaN.
void BuildClustered(cl_Mesh& m, uint32_t seed, int count, float spacing) {
  // The seed alone fixes the sequence of draws, so two calls with equal arguments give equal
  // meshes. Adding or reordering a draw changes every vertex after it.
  std::mt19937 rng(seed);
  // With 600 vertices there are 151 cells, so about four vertices fall in each and near-duplicates
  // are common.
  std::uniform_int_distribution<int> cell(0, count / 4);
  std::uniform_int_distribution<int> jitterKind(0, 5);
  // Against a tolerance of 1e-5, two points jittered by 4e-6 in opposite directions are 8e-6 apart
  // and still within it, while 2e-5 is beyond it. 0.004 and 0.02 do the same for 0.01.
  const float jitters[] = {0.0f, 1e-7f, 4e-6f, 2e-5f, 0.004f, 0.02f};
  for (int i = 0; i < count; ++i) {
    const int c = cell(rng);
    const float j = jitters[jitterKind(rng)] * ((rng() & 1) ? 1.0f : -1.0f);
    const float x = static_cast<float>(c % 37) * spacing + j;
    const float y = static_cast<float>(c / 37) * spacing;
    const float z = (rng() % 3 == 0) ? -0.0f : 0.0f;
    const float u = (rng() % 4 == 0) ? 0.001f : 0.0f;
    m.AddVertex(x, y, z, 0, 1, (rng() % 5 == 0) ? -0.0f : 0.0f, u, 0);
  }
  m.vertices[static_cast<size_t>(count / 2)]->position.y = std::numeric_limits<float>::quiet_NaN();
  m.vertices[static_cast<size_t>(count / 3)]->normal.x = std::numeric_limits<float>::quiet_NaN();
  // Stepping by two makes each face share a corner with the next: 0 1 2, then 2 3 4.
  for (int i = 0; i + 2 < count; i += 2) m.AddFace(m.vertices[i], m.vertices[i + 1], m.vertices[i + 2]);
}

// Positions of the vertices and the vertex numbers of every face corner.
struct Shape {
  // Tags in vertex order. The weld test sets each tag to the vertex's original place, so equal
  // lists mean the same vertices survived in the same order.
  std::vector<uint32_t> tags;
  // The corners of all faces run together with no mark between faces.
  std::vector<uint32_t> corners;
  bool operator==(const Shape&) const = default;
};

Shape ShapeOf(const cl_Mesh& m) {
  Shape s;
  for (size_t i = 0; i < m.vertices.size(); ++i) {
    // Corners are recorded by index, which means something only while each index equals the
    // vertex's place in the list.
    EXPECT_EQ(m.vertices[i]->index, i);
    s.tags.push_back(m.vertices[i]->tag);
  }
  for (const cl_Mesh::Face* f : m.faces)
    for (int32_t c = 0; c < f->vertices.Count(); ++c) s.corners.push_back(f->vertices[c]->index);
  return s;
}

TEST(MeshWeld, MatchesThePairwiseLoopVertexForVertex) {
  const float tolerances[] = {0.0f, 1e-5f, 0.01f, -0.01f, 1e30f, std::numeric_limits<float>::infinity()};
  for (float tolerance : tolerances) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      // Spacings that put points on the grid's cell walls for some tolerances.
      const float spacing = seed == 2 ? 0.0402f : seed == 3 ? 4.02e-5f : 0.05f;
      SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " seed " << seed);
      cl_Mesh fast, slow;
      BuildClustered(fast, seed, 600, spacing);
      BuildClustered(slow, seed, 600, spacing);
      for (size_t i = 0; i < fast.vertices.size(); ++i)
        fast.vertices[i]->tag = slow.vertices[i]->tag = static_cast<uint32_t>(i);
      fast.WeldVertices(tolerance);
      meshtest::WeldVerticesPairwise(slow, tolerance);
      EXPECT_EQ(ShapeOf(fast), ShapeOf(slow));
      if (tolerance == 0.01f) {
        // At least 101 of the 600 vertices must have merged, so the comparison cannot pass merely
        // because neither weld did anything.
        EXPECT_LT(fast.vertices.size(), 500u);
      }
    }
  }
}

TEST(MeshWeld, ZeroToleranceMergesOnlyIdenticalVerticesAndSignedZerosAreEqual) {
  cl_Mesh m;
  m.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(-0.0f, 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(0, 0, 0, 0, 1, 0, 0, 1e-3f);
  m.AddVertex(std::nanf(""), 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(std::nanf(""), 0, 0, 0, 1, 0, 0, 0);
  m.AddFace(m.vertices[1], m.vertices[2], m.vertices[4]);
  // Vertex 1 folds into vertex 0, vertex 2 stays apart by its texture coordinate of 0.001, and
  // both NaN vertices stay, which leaves four of five. The face's first corner must then move from
  // vertex 1 to vertex 0.
  m.WeldVertices(0.0f);
  ASSERT_EQ(m.vertices.size(), 4u);  // NaN never matches, not even itself
  EXPECT_EQ(m.faces[0]->vertices[0], m.vertices[0]);
}

// ---- topology and queries ----

TEST(MeshTopology, NeighboursShareTwoVerticesAndEdgesAreFoundOnce) {
  cl_Mesh m;
  m.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(1, 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(0, 0, 1, 0, 1, 0, 0, 0);
  m.AddVertex(1, 0, 1, 0, 1, 0, 0, 0);
  m.AddVertex(3, 0, 3, 0, 1, 0, 0, 0);
  auto* v = m.vertices.data();
  cl_Mesh::Face* a = m.AddFace(v[0], v[1], v[2]);
  cl_Mesh::Face* b = m.AddFace(v[1], v[3], v[2]);
  cl_Mesh::Face* c = m.AddFace(v[3], v[4], v[4]);  // repeats a vertex
  m.BuildFaceNeighbours();
  ASSERT_EQ(a->neighbours.Count(), 1);
  EXPECT_EQ(a->neighbours[0], b);
  EXPECT_EQ(c->neighbours.Count(), 0);  // shares one vertex with b only

  testutil::TraceCapture trace;
  // Edge normals draw on the face normals, so these are computed before the edges are built.
  for (cl_Mesh::Face* f : m.faces) f->ComputeCenterAndNormal();
  m.BuildEdges();
  EXPECT_TRUE(trace.Contains("(vertex occurred twice)"));
  const size_t edges = m.edges.size();
  // Face a brings three edges, b two more besides the shared 1-2, and c only 3-4, since its 4-4
  // side is reported and skipped. A second build must replace these, not add to them.
  EXPECT_EQ(edges, 6u);
  m.BuildEdges();
  EXPECT_EQ(m.edges.size(), edges);
  EXPECT_EQ(a->edges.Count(), 3);
  for (const cl_Mesh::Edge* e : m.edges) EXPECT_FALSE(std::isnan(e->normal.x));

  cl_Mesh tall;
  tall.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  tall.AddVertex(0, 2, 0, 0, 1, 0, 0, 0);
  tall.AddVertex(1, 0, 0, 0, 1, 0, 0, 0);
  tall.AddFace(tall.vertices[0], tall.vertices[1], tall.vertices[2]);
  tall.ResetTexCoords();  // zero face normals: edge normals stay zero, not NaN
  tall.BuildEdges();
  EXPECT_TRUE(trace.Contains("(two vertices sharing XZ position)"));
  // The side between (0, 0, 0) and (0, 2, 0) has no extent in XZ and gets no edge, so two of three
  // remain.
  EXPECT_EQ(tall.edges.size(), 2u);
  EXPECT_EQ(tall.edges[0]->normal, base::Vector3());
}

TEST(MeshTopology, VertexModesSplitAndWeld) {
  cl_Mesh m;
  cl_Mesh::Vertex* a = m.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  cl_Mesh::Vertex* b = m.AddVertex(1, 0, 0, 0, 1, 0, 1, 0);
  cl_Mesh::Vertex* c = m.AddVertex(0, 0, 1, 0, 1, 0, 0, 1);
  cl_Mesh::Vertex* d = m.AddVertex(1, 0, 1, 0, 1, 0, 1, 1);
  m.AddFace(a, b, c);
  m.AddFace(b, d, c);
  m.vertexMode = 1;
  m.SetVertexMode(1);
  EXPECT_EQ(m.vertices.size(), 4u);
  m.SetVertexMode(0);
  // Mode 0 gives every face corner a vertex of its own: two triangles, six vertices.
  EXPECT_EQ(m.vertices.size(), 6u);
  EXPECT_EQ(m.vertices[4]->visited, 2u);
  m.SetVertexMode(2);  // welded by position only
  EXPECT_EQ(m.vertices.size(), 4u);
  // Only vertex a started with a zero texture coordinate, so a zero here shows that mode 2 cleared
  // them.
  EXPECT_EQ(m.vertices[1]->texCoord, base::Vector2());
  m.SetVertexMode(1);
  EXPECT_EQ(m.vertexMode, 1u);
  EXPECT_EQ(m.vertices.size(), 4u);
}

TEST(MeshQueries, RaysAndPicks) {
  cl_Mesh m;
  m.AddVertex(0, 0, 0, 0, 1, 0, 0, 0);
  m.AddVertex(0, 0, 2, 0, 1, 0, 0, 0);
  m.AddVertex(2, 0, 2, 0, 1, 0, 0, 0);
  m.AddVertex(2, 0, 0, 0, 1, 0, 0, 0);
  cl_Mesh::Face* quad = m.AddPolygon();
  for (cl_Mesh::Vertex* v : m.vertices) quad->vertices.Append(v);
  base::Vector3 hit;
  // The point x 1.5, z 0.5 lies across the diagonal from the second corner, so testing just the
  // quad's first three corners would miss it.
  EXPECT_EQ(m.RayIntersect(base::Ray{{1.5f, 5, 0.5f}, {0, -1, 0}}, hit), quad);
  EXPECT_NEAR(hit.y, 0.0f, 1e-6f);
  EXPECT_EQ(m.RayIntersect(base::Ray{{5, 5, 5}, {0, -1, 0}}, hit), nullptr);

  base::Matrix4 view, projection;
  view.SetLookAt({1, 10, 1}, {1, 0, 1}, {0, 0, 1});
  projection.SetPerspectiveFov(1.0f, 1.0f, 0.1f, 100.0f);
  base::Vector3 picked;
  // The point asked for is the middle of the edge from (0, 0, 0) to (0, 0, 2), and the pick
  // returns that same place.
  m.PickProjected(view, projection, {0.0f, 0, 1.0f}, picked);
  EXPECT_NEAR(picked.x, 0.0f, 1e-4f);
  EXPECT_NEAR(picked.z, 1.0f, 1e-4f);
  // Near a corner the result is taken 1 % along the edge.
  m.PickProjected(view, projection, {-1.0f, 0, -1.0f}, picked);
  // The nearest corner is the origin, where the sum would be 0; one percent along an edge of
  // length 2 makes it about 0.02.
  EXPECT_GT(picked.x + picked.z, 0.0f);

  // Everything nearer than the near plane projects to a negative depth.
  base::Matrix4 farNear;
  // The camera is 10 above the quad, well inside the near distance of 50.
  farNear.SetPerspectiveFov(1.0f, 1.0f, 50.0f, 100.0f);
  // Filled with nines first, so the zero result must have been written by the call.
  picked = base::Vector3(9, 9, 9);
  m.PickProjected(view, farNear, {0, 0, 0}, picked);
  EXPECT_EQ(picked, base::Vector3());
}

TEST(MeshMaterials, ExportedAsLabelledMaterials) {
  cl_Mesh m;
  m.GetRegion("Wood");
  m.GetRegion("Stone")->material.SetElement("Shader");
  base::Variant out;
  out.SetElement("Materials");
  m.ExportMaterials(out);
  ASSERT_EQ(out.Count(), 2);
  // A region whose material was given no element name is exported as "Material"; one that has a
  // name keeps it. The region's own name goes into the label.
  EXPECT_STREQ(out.ChildAt(0)->GetName(), "Material");
  EXPECT_STREQ(out.ChildAt(1)->GetName(), "Shader");
  base::String label;
  EXPECT_TRUE(out.ChildAt(1)->GetAttributeString("label", label));
  EXPECT_TRUE(label == "Stone");
}

}  // namespace

}  // namespace mesh_test
