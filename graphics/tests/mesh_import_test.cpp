/*
 * Writes small XML meshes, scenes and LightWave objects into a scratch folder, imports them and
 * checks the vertices, faces, regions and bone indices that come out. Several tests are tables
 * whose loop overwrites one input file per case and imports it into a fresh mesh. The loading
 * tests go through cl_Mesh::Load and the resource manager instead, where a .bme cache is used only
 * while its file time equals the source's. They rewrite a source and put its old time back, which
 * tells a cache read from a new import.
 */
#include "graphics/mesh_import.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/resource_mgr.h"
#include "graphics/lightwave.h"
#include "graphics/lightwave_writer.h"
#include "graphics/skeleton.h"
#include "graphics/tests/mesh_test_util.h"

namespace mesh_import_test {

using base::cl_Mesh;
using base::Vector2;
using base::Vector3;
namespace fs = std::filesystem;

namespace {

TEST(CapitalizeAfterUnderscores, UpperCasesLettersAfterUnderscores) {
  // A letter is raised only when it directly follows an underscore. A digit or the end of the text
  // after one changes nothing, and in a__b the second underscore raises the b.
  const char* cases[][2] = {{"left_arm_x", "left_Arm_X"},
                            {"arm", "arm"},
                            {"arm_", "arm_"},
                            {"_1a", "_1a"},
                            {"a__b", "a__B"},
                            {"", ""}};
  for (auto& c : cases) {
    base::String s(c[0]);
    base::CapitalizeAfterUnderscores(s);
    EXPECT_STREQ(s.CStr(), c[1]);
  }
}

class MeshImport : public meshtest::InScratch {};

// Attributes use single quotes, which XML allows, so the text needs no escapes in C++ strings.
std::string Vertex(float x, float y, float z) {
  char text[160];
  std::snprintf(text, sizeof text, "<vertex><position x='%g' y='%g' z='%g'/></vertex>", x, y, z);
  return text;
}

// Vertex i lies at (i, 1, 2). The face count comes from counting slashes, so `faces` must hold
// self-closing elements with one slash each. `extra` lands after the faces, inside the submesh.
std::string Submesh(const std::string& material, int n, const std::string& faces,
                    const std::string& extra = "") {
  std::string s =
      "<submesh material='" + material + "'><geometry vertexcount='" + std::to_string(n) + "'><vertexbuffer>";
  for (int i = 0; i < n; ++i) s += Vertex(static_cast<float>(i), 1, 2);
  return s + "</vertexbuffer></geometry><faces count='" +
         std::to_string(std::count(faces.begin(), faces.end(), '/')) + "'>" + faces + "</faces>" + extra +
         "</submesh>";
}

TEST_F(MeshImport, XmlMeshes) {
  struct Case {
    const char* name;
    std::string xml;
    std::function<void(cl_Mesh&)> check;
  };
  const std::string tri = "<face v1='0' v2='1' v3='2'/>";
  const Case cases[] = {
      {"_NoCull cut from the region name, short names kept",
       "<mesh><submeshes>" + Submesh("Stone_NoCull", 3, tri) + Submesh("_NoCull", 3, tri) +
           Submesh("Wood", 3, tri) + Submesh("Cull", 3, tri) + "</submeshes></mesh>",
       [](cl_Mesh& m) {
         // The suffix is cut even when it is the entire name, which leaves region 1 with an empty
         // one. Cull is shorter than the suffix and stays whole.
         ASSERT_EQ(m.regions.size(), 4u);
         EXPECT_STREQ(m.regions[0]->name.CStr(), "Stone");
         EXPECT_STREQ(m.regions[1]->name.CStr(), "");
         EXPECT_STREQ(m.regions[3]->name.CStr(), "Cull");
         EXPECT_EQ(m.vertexMode, 1u);
       }},
      {"same material shares a region, not vertices; z negated",
       "<mesh><submeshes>" + Submesh("A", 3, tri) + Submesh("A", 3, tri) + "<nomaterial/></submeshes></mesh>",
       [](cl_Mesh& m) {
         // Both submeshes feed one region, but the second one's corner numbers start after the
         // first's three vertices, so its corner 0 is vertex 3. The element without a material
         // adds no region.
         EXPECT_EQ(m.regions.size(), 1u);
         EXPECT_EQ(m.vertices.size(), 6u);
         EXPECT_EQ(m.faces[1]->region, m.regions[0]);
         EXPECT_EQ(m.faces[1]->vertices[0], m.vertices[3]);
         // Source (1, 1, 2) with z negated. The file gives no normal, so the vertex has (1, 0, 0).
         EXPECT_EQ(m.vertices[4]->position, Vector3(1, 1, -2));
         EXPECT_EQ(m.vertices[4]->normal, Vector3(1, 0, 0));
       }},
      {"partial buffers, face count below the children",
       "<mesh><submeshes><s material='M'><geometry vertexcount='2'>"
       "<vertexbuffer><v><position x='1' y='2' z='3'/></v><v><normal x='0' y='1' z='1'/></v></vertexbuffer>"
       "<vertexbuffer><v><texcoord u='0.5' v='0.25'/></v><v><texcoord u='1'/></v></vertexbuffer></geometry>"
       "<faces count='1'><f v1='0' v2='1' v3='0'/><f v1='1' v2='0' v3='1'/></faces></s></submeshes></mesh>",
       [](cl_Mesh& m) {
         // The two vertex buffers fill the same two vertices: the first brings a position and a
         // normal, the second texture coordinates.
         EXPECT_EQ(m.vertices[0]->position, Vector3(1, 2, -3));
         EXPECT_EQ(m.vertices[0]->texCoord, Vector2(0.5f, 0.25f));
         EXPECT_EQ(m.vertices[1]->normal, Vector3(0, 1, -1));
         // A texcoord with u but no v is not taken, so the pair keeps its default.
         EXPECT_EQ(m.vertices[1]->texCoord, Vector2());
         // The stated count of 1 wins over the two face elements present.
         EXPECT_EQ(m.faces.size(), 1u);
       }},
      {"bad numbers are skipped",
       "<mesh><submeshes>" +
           Submesh(
               "M", 3, tri + "<face v1='0' v2='9' v3='1'/><face v1='-1' v2='0' v3='1'/>",
               "<boneassignments><vba vertexindex='7' boneindex='1' weight='1'/>"
               "<vba vertexindex='1' boneindex='300' weight='1'/>"
               "<vba vertexindex='1' boneindex='2' weight='0.5'/><vba vertexindex='1'/></boneassignments>") +
           "<s material='N'><geometry vertexcount='1000000000'><vertexbuffer>" + Vertex(0, 0, 0) +
           "</vertexbuffer></geometry><faces count='99'><f v1='0' v2='0' "
           "v3='0'/></faces></s></submeshes></mesh>",
       [](cl_Mesh& m) {
         // The first submesh loses the faces with corners 9 and -1 and keeps one. The second
         // claims a billion vertices and 99 faces but holds one of each, so the elements present
         // set the limit: 1 + 1 faces and 3 + 1 vertices.
         EXPECT_EQ(m.faces.size(), 2u);
         EXPECT_EQ(m.vertices.size(), 4u);
         // Vertex 7 is outside the submesh, bone 300 is refused and the last entry names no bone,
         // which leaves bone 2.
         ASSERT_EQ(m.vertices[1]->boneIndices.Count(), 1);
         EXPECT_EQ(m.vertices[1]->boneIndices[0], 2);
       }},
      {"a shared vertex pool",
       "<mesh><sharedgeometry vertexcount='3'><vertexbuffer>" + Vertex(0, 0, 0) + Vertex(1, 0, 0) +
           Vertex(0, 0, 1) + "</vertexbuffer></sharedgeometry><submeshes><s material='A'><faces count='1'>" +
           tri +
           "</faces></s><s material='B'><faces count='1'><f v1='2' v2='1' v3='0'/></faces></s></submeshes>"
           "<boneassignments><vba vertexindex='2' boneindex='4' weight='1'/></boneassignments></mesh>",
       [](cl_Mesh& m) {
         // Submeshes without geometry of their own index the shared pool directly, so they add no
         // vertices. Bone assignments at mesh level apply to the pool.
         EXPECT_EQ(m.vertices.size(), 3u);
         ASSERT_EQ(m.faces.size(), 2u);
         EXPECT_EQ(m.faces[1]->vertices[0], m.vertices[2]);
         EXPECT_EQ(m.faces[1]->region, m.regions[1]);
         EXPECT_EQ(m.vertices[2]->boneIndices[0], 4);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshtest::Write("m.xml", c.xml);
    cl_Mesh mesh;
    // The checks index straight into the mesh, so a failed import must stop the test here.
    ASSERT_TRUE(base::ImportXmlMesh("m.xml", nullptr, &mesh));
    c.check(mesh);
  }
  testutil::TraceCapture trace;
  cl_Mesh mesh;
  // The elements are never closed, so the XML can't be read, and the trace has to name the file.
  meshtest::Write("bad.xml", "<mesh><submeshes>");
  EXPECT_FALSE(base::ImportXmlMesh("bad.xml", nullptr, &mesh));
  EXPECT_TRUE(trace.Contains("Failed to load\nbad.xml"));
}

TEST_F(MeshImport, BoneIdsRenumberedByASkeletonContext) {
  base::cl_Skeleton skeleton;
  // The position in the vector becomes the new index: id 5 turns into 0 and id 2 into 1.
  for (uint32_t id : {5u, 2u}) {
    skeleton.bones.push_back(new base::Bone());
    skeleton.bones.back()->id = id;
  }
  meshtest::Write("m.xml", "<mesh><submeshes>" +
                               Submesh("M", 3, "<face v1='0' v2='1' v3='2'/>",
                                       "<boneassignments><v vertexindex='0' boneindex='2' weight='0.5'/>"
                                       "<v vertexindex='0' boneindex='5' weight='0.5'/>"
                                       "<v vertexindex='1' boneindex='3' weight='1'/></boneassignments>") +
                               "</submeshes></mesh>");
  base::Variant context;
  // The importer finds the skeleton through a pointer in the context's Skeleton attribute, so the
  // skeleton must live until the import is done.
  context.SetElement("Context");
  context.Attribute("Skeleton")->SetPointer(&skeleton);
  cl_Mesh mesh;
  testutil::TraceCapture trace;
  ASSERT_TRUE(base::ImportXmlMesh("m.xml", &context, &mesh));
  // Both assignments survive in file order. An unknown id costs only its own assignment and a
  // trace message; the import still succeeds.
  ASSERT_EQ(mesh.vertices[0]->boneIndices.Count(), 2);
  EXPECT_EQ(mesh.vertices[0]->boneIndices[0], 1);
  EXPECT_EQ(mesh.vertices[0]->boneIndices[1], 0);
  EXPECT_EQ(mesh.vertices[1]->boneIndices.Count(), 0);  // id 3 is no bone
  EXPECT_TRUE(trace.Contains("bone id 3"));
}

TEST_F(MeshImport, Scenes) {
  // Scenes name this mesh as walk, without folder or extension, and the importer has to find it
  // beside the scene file.
  meshtest::Write("lvl/walk.xml", "<mesh><submeshes>" + Submesh("Floor", 3, "<face v1='0' v2='1' v3='2'/>") +
                                      "</submeshes></mesh>");
  struct Case {
    const char* name;
    std::string xml;
    bool ok;
    // Null for the case that succeeds, since the text is looked at only after a failure.
    const char* message;
  };
  const Case cases[] = {
      {"second node has the entity",
       "<scene><nodes><node><position x='9' y='9' z='9'/></node><node><position x='1' y='2' z='3'/>"
       "<entity meshFile='walk'/></node></nodes></scene>",
       true, nullptr},
      {"not a scene", "<level/>", false, "Can't find scene in\nlvl/s.scene"},
      {"no nodes", "<scene/>", false, "No nodes in\nlvl/s.scene"},
      {"no mesh", "<scene><nodes><node/></nodes></scene>", false, "Couldn't find NavMesh in\nlvl/s.scene"},
      {"mesh outside the folder", "<scene><nodes><node><entity meshFile='../x'/></node></nodes></scene>",
       false, "Failed to load"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshtest::Write("lvl/s.scene", c.xml);
    testutil::TraceCapture trace;
    cl_Mesh mesh;
    EXPECT_EQ(base::ImportSceneMesh("lvl/s.scene", nullptr, &mesh), c.ok);
    if (c.ok) {
      // Vertex 1 of the mesh is (1, 1, 2). The position (1, 2, 3) of the node with the entity is
      // added, giving (2, 3, 5), and z is negated. The first node has no entity, so its 9s play no
      // part.
      EXPECT_EQ(mesh.vertices[1]->position, Vector3(2, 3, -5));
    } else {
      EXPECT_TRUE(trace.Contains(c.message)) << trace.All();
    }
  }
  // A scene in the working folder takes its mesh from there.
  meshtest::Write("walk.xml", "<mesh><submeshes>" + Submesh("F", 3, "") + "</submeshes></mesh>");
  meshtest::Write("top.scene", "<scene><nodes><node><entity meshFile='walk'/></node></nodes></scene>");
  cl_Mesh top;
  EXPECT_TRUE(base::ImportSceneMesh("top.scene", nullptr, &top));
}

// ---- LightWave objects ----

using base::lwo::Writer;

// A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
void Save(const Writer& w, const char* path = "o.lwo") { ASSERT_TRUE(w.Save(path)); }

TEST_F(MeshImport, LightWaveObjects) {
  struct Case {
    const char* name;
    std::function<Writer()> make;
    std::function<void(cl_Mesh&)> check;
  };
  const Case cases[] = {
      {"a triangle: half turn, reversed corners, TXUV with v flipped",
       [] {
         Writer w;
         // The triangle uses the first three points. The fourth belongs to no polygon and still
         // has to become a vertex.
         w.Points({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0});
         w.Polygons({{0, 1, 2}});
         w.TexCoords("uv", {{1, {0.25f, 0.75f}}, {1, {0.5f, 0.5f}}});
         return w;
       },
       [](cl_Mesh& m) {
         ASSERT_EQ(m.vertices.size(), 4u);
         // A half turn about the y axis negates x and z, so (1, 2, 3) becomes (-1, 2, -3).
         EXPECT_EQ(m.vertices[0]->position, Vector3(-1, 2, -3));
         EXPECT_EQ(m.vertices[1]->texCoord, Vector2(0.5f, 0.5f));  // the last entry wins
         EXPECT_EQ(m.vertices[0]->texCoord, Vector2());
         // Source corners 0, 1, 2 come out as 2, 1, 0.
         EXPECT_EQ(m.faces[0]->vertices[0], m.vertices[2]);
         EXPECT_EQ(m.faces[0]->vertices[2], m.vertices[0]);
         // The file has no surface tags, so the face gets no region.
         EXPECT_EQ(m.faces[0]->region, nullptr);
         EXPECT_EQ(m.vertexMode, 2u);
       }},
      {"odd chunks are padded, 4-byte indices, unknown chunks skipped",
       [] {
         Writer w;
         // Three data bytes are followed by a pad byte in an IFF file, so the reader must step
         // over four to find the next chunk.
         w.Chunk("ABCD", {1, 2, 3});
         w.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
         w.Polygons({{0, 1, 2}, {2, 1, 0}}, true);
         w.Tags({"Skin"});
         // The pair is polygon, then tag: polygon 1 gets tag 0, and polygon 0 is left without an
         // entry.
         w.SurfaceTags({{1, 0}});
         w.Surface("Skin");
         return w;
       },
       [](cl_Mesh& m) {
         ASSERT_EQ(m.faces.size(), 2u);
         ASSERT_EQ(m.regions.size(), 1u);
         EXPECT_EQ(m.faces[1]->region, m.regions[0]);
         EXPECT_EQ(m.faces[0]->region, m.regions[0]);  // untagged polygons carry tag 0
       }},
      {"second layer stays out, default surfaces come after the file's",
       [] {
         Writer w;
         w.Tags({"Cloth", "Metal"});
         // Metal, tag 1, has a surface in the file. Cloth, tag 0, has none and must be given a
         // default one.
         w.Surface("Metal");
         w.Layer(0);
         w.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
         w.Polygons({{0, 1, 2}});
         w.SurfaceTags({{0, 0}});
         w.Layer(1, "extra");
         w.Points({5, 5, 5, 6, 5, 5, 5, 6, 5, 7, 7, 7});
         w.Polygons({{0, 1, 2}, {1, 2, 3}});
         w.SurfaceTags({{0, 1}, {1, 1}});
         return w;
       },
       [](cl_Mesh& m) {
         // Layer 0 alone. With the second layer there would be 7 vertices and 3 faces.
         EXPECT_EQ(m.vertices.size(), 3u);
         EXPECT_EQ(m.faces.size(), 1u);
         ASSERT_EQ(m.regions.size(), 2u);
         EXPECT_STREQ(m.regions[0]->name.CStr(), "Metal");
         EXPECT_STREQ(m.regions[1]->name.CStr(), "Cloth");
         // The face carries tag 0, yet its region is number 1: the tag leads to a region by its
         // name, not by its index.
         EXPECT_EQ(m.faces[0]->region, m.regions[1]);
       }},
      {"the older form",
       [] {
         Writer w("LWOB");
         w.Points({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
         Writer::Bytes names;
         Writer::S0(names, "Rock");
         Writer::S0(names, "Moss");
         w.Chunk("SRFS", names);
         // A polygon is a corner count, its points and a surface number, all as 2-byte values.
         // Surface numbers start at 1, so 2 is Moss. 0xFFFF reads as -1: surface 1, Rock, followed
         // by the number of detail polygons, here 1, and then the detail triangle in the same
         // layout.
         Writer::Bytes pols;
         // A quad on surface 2, then one with a detail list of one triangle.
         for (uint32_t v : {4u, 0u, 1u, 3u, 2u, 2u}) Writer::U2(pols, v);
         for (uint32_t v : {3u, 0u, 1u, 2u, 0xFFFFu, 1u, 3u, 1u, 2u, 3u, 1u}) Writer::U2(pols, v);
         w.Chunk("POLS", pols);
         Writer::Bytes surf;
         Writer::S0(surf, "Rock");
         w.Chunk("SURF", surf);
         return w;
       },
       [](cl_Mesh& m) {
         // The quad, the triangle and its detail triangle, which becomes a face of its own.
         ASSERT_EQ(m.faces.size(), 3u);
         EXPECT_EQ(m.faces[0]->vertices.Count(), 4);
         ASSERT_EQ(m.regions.size(), 2u);
         // Rock has a SURF chunk and comes first; Moss is known by name alone and gets a default
         // region after it.
         EXPECT_STREQ(m.regions[1]->name.CStr(), "Moss");
         EXPECT_EQ(m.faces[0]->region, m.regions[1]);
         EXPECT_EQ(m.faces[1]->region, m.regions[0]);
         EXPECT_EQ(m.faces[2]->region, m.regions[0]);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Save(c.make());
    cl_Mesh mesh;
    ASSERT_TRUE(base::ImportLightWaveMesh("o.lwo", nullptr, &mesh));
    c.check(mesh);
  }
}

TEST_F(MeshImport, LightWaveFailuresNameTheChunkAndPosition) {
  struct Case {
    const char* name;
    std::function<Writer::Bytes()> make;
    uint32_t id;
    int32_t pos;
  };
  // The position is where the failing chunk starts. The file header takes 12 bytes and a chunk
  // header 8, so PNTS with one point spans 12 to 32, where POLS starts. POLS holds a 4-byte type,
  // a 2-byte count and three 2-byte points and ends at 52. TAGS with one 2-byte name ends at 62,
  // where PTAG starts. Failures outside a chunk report id 0.
  const Case cases[] = {
      {"another form type", [] { return Writer("ILBM").Finish(); }, 0, 12},
      {"point number beyond the points",
       [] {
         Writer w;
         w.Points({0, 0, 0});
         w.Polygons({{0, 1, 0}});
         return w.Finish();
       },
       base::lwo::Id("POLS"), 32},
      {"tag beyond the tags",
       [] {
         Writer w;
         w.Points({0, 0, 0});
         w.Polygons({{0, 0, 0}});
         w.Tags({"A"});
         w.SurfaceTags({{0, 1}});
         return w.Finish();
       },
       base::lwo::Id("PTAG"), 62},
      {"chunk longer than the file",
       [] {
         Writer w;
         w.Points({0, 0, 0, 1, 1, 1});
         Writer::Bytes b = w.Finish();
         // Five bytes are cut off, so the chunk's stated length of 24 runs past the end of the
         // file.
         b.resize(b.size() - 5);
         return b;
       },
       base::lwo::Id("PNTS"), 12},
      {"header cut short", [] { return Writer::Bytes{'F', 'O', 'R', 'M', 0, 0}; }, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Writer::Bytes bytes = c.make();
    // No case expects these start values, so a reader that leaves them untouched fails the checks.
    uint32_t id = 99;
    int32_t pos = -1;
    base::lwo::Object* object = base::ReadLightWaveObjectBytes(bytes.data(), bytes.size(), &id, &pos);
    EXPECT_EQ(object, nullptr);
    // The result is null here, so the call also covers freeing nothing.
    base::FreeLightWaveObject(object);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(pos, c.pos);
  }
  // The id and position pointers may be null when the caller doesn't want them.
  EXPECT_EQ(base::ReadLightWaveObject("missing.lwo", nullptr, nullptr), nullptr);
}

// ---- loading through the resource manager and the cache ----

class MeshLoading : public meshtest::InScratch {
 protected:
  void SetUp() override {
    InScratch::SetUp();
    base::RegisterMeshImporters();
    // Must be set before a resource manager is created, as the hook is what registers the mesh
    // types with it. It is static and would last into later tests, so TearDown clears it.
    base::cl_ResourceMgr::SetCreatedHook(&base::RegisterMeshResourceTypes);
  }
  void TearDown() override {
    base::cl_ResourceMgr::SetCreatedHook(nullptr);
    InScratch::TearDown();
  }
  // The first vertex's x: 1 in the first version of the source, 2 in the second.
  static void Source(float x) {
    meshtest::Write("src/m.xml",
                    "<mesh><submeshes><s material='Stone'><geometry vertexcount='1'><vertexbuffer>" +
                        Vertex(x, 0, 0) + "</vertexbuffer></geometry></s></submeshes></mesh>");
  }
  // Returns the first vertex's x, which tells the source version the mesh came from, or -1 when
  // loading fails.
  static float Load(const char* file = "src/m.xml") {
    const base::PackedTree d = meshtest::Node(std::string("<Mesh label='m' file='") + file +
                                              "'><Material label='Stone' shader='rock'/></Mesh>");
    cl_Mesh mesh;
    // The cast picks the overload that takes a context; other tests pass 0u to reach the other
    // one.
    if (!mesh.Load(d.Root(), static_cast<base::Variant*>(nullptr))) return -1;
    EXPECT_TRUE(mesh.regions[0]->material.IsElement());
    return mesh.vertices[0]->position.x;
  }
};

TEST_F(MeshLoading, CacheRules) {
  struct Case {
    const char* name;
    std::function<void()> between;  // after the first load, with the source changed to x = 2
    float expected;
  };
  // File times are compared for equality, so an older source causes a new import just as a newer
  // one does. The last three cases damage the cache and then make the times equal again, so that
  // the time can't be what rejects it.
  const Case cases[] = {
      {"equal times read the cache", [] { base::SetFileTime("src/m.xml", "src/m.bme"); }, 1},
      {"newer source", [] { meshtest::Touch("src/m.xml", 5); }, 2},
      {"older source", [] { meshtest::Touch("src/m.xml", -5); }, 2},
      {"incomplete cache",
       [] {
         base::File f;
         f.OpenVersioned("src/m.bme", base::File::WRITING, cl_Mesh::CACHE_VERSION);
         // Close is called and not CloseComplete, so the version is right but the file was never
         // marked complete.
         f.Close();
         base::SetFileTime("src/m.bme", "src/m.xml");
       },
       2},
      {"wrong version",
       [] {
         base::File f;
         f.OpenVersioned("src/m.bme", base::File::WRITING, 0x10001);
         f.CloseComplete(1);
         base::SetFileTime("src/m.bme", "src/m.xml");
       },
       2},
      {"truncated body",
       [] {
         // The last three bytes are gone, so reading fails partway and Load has to fall back on
         // the source.
         fs::resize_file("src/m.bme", fs::file_size("src/m.bme") - 3);
         base::SetFileTime("src/m.bme", "src/m.xml");
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a cache the first load has to import x = 1 and write one.
    fs::remove("src/m.bme");
    Source(1);
    ASSERT_EQ(Load(), 1);
    ASSERT_EQ(base::CompareFileTimes("src/m.xml", "src/m.bme"), 0);
    // The source changes to x = 2 but keeps its old time, so a load that trusts the time reads the
    // cache and still sees 1.
    const auto time = fs::last_write_time("src/m.xml");
    Source(2);
    fs::last_write_time("src/m.xml", time);
    c.between();
    EXPECT_EQ(Load(), c.expected);
    // Holds whichever way the mesh came, because a new import leaves a cache with the source's
    // time again.
    EXPECT_EQ(base::CompareFileTimes("src/m.xml", "src/m.bme"), 0);
  }

  testutil::TraceCapture trace;
  fs::remove("src/m.xml");
  EXPECT_EQ(Load(), -1);  // a valid cache does not stand in for a missing source
  EXPECT_TRUE(trace.Contains("ERROR: could not open file src/m.xml for mesh or unknown file format'm'"));
  EXPECT_EQ(Load("src/m.unknown"), -1);
  // With neither label nor file, the message uses <unlabeled> as the name.
  const base::PackedTree noFile = meshtest::Node("<Mesh/>");
  cl_Mesh mesh;
  EXPECT_FALSE(mesh.Load(noFile.Root(), 0u));
  EXPECT_TRUE(trace.Contains("format'<unlabeled>'"));
}

TEST_F(MeshLoading, MaterialsAreCheckedAgainstRegions) {
  Source(1);
  // Submeshes without geometry are enough to give the regions A and B.
  meshtest::Write("src/two.xml", "<mesh><submeshes><s material='A'/><s material='B'/></submeshes></mesh>");
  const base::PackedTree d = meshtest::Node(
      "<Mesh label='m' file='src/two.xml'><Material label='A'/><Material label='C'/><Material/></Mesh>");
  testutil::TraceCapture trace;
  cl_Mesh mesh;
  // Mismatches between materials and regions are traced and do not fail the load. A has both; C
  // lacks a region, B lacks a material, and one material has no label.
  ASSERT_TRUE(mesh.Load(d.Root(), 0u));
  EXPECT_TRUE(trace.Contains("Material C not used"));
  EXPECT_TRUE(trace.Contains("Material without a name"));
  EXPECT_TRUE(trace.Contains("Region B has no material"));
  EXPECT_FALSE(trace.Contains("Region A has no material"));
}

TEST_F(MeshLoading, ResourceListsLoadMeshesAndTheNextRunReadsCaches) {
  Source(1);
  Writer w;
  w.Points({0, 0, 0, 1, 0, 0, 0, 1, 0});
  w.Polygons({{0, 1, 2}});
  Save(w, "src/o.lwo");
  // The scene's m stands for src/m.xml, so meshes a and c come from the same vertex data.
  meshtest::Write("src/s.scene", "<scene><nodes><node><entity meshFile='m'/></node></nodes></scene>");
  // The cache of this one cannot go beside it: a folder stands in its way.
  meshtest::Write("ro/m.xml", "<mesh><submeshes><s material='X'/></submeshes></mesh>");
  fs::create_directories("ro/m.bme");
  meshtest::Write("list.xml",
                  "<Resources><Mesh label='a' file='src/m.xml'/><Mesh label='b' file='src/o.lwo'/>"
                  "<Mesh label='c' file='src/s.scene'/><Mesh label='d' file='ro/m.xml'/></Resources>");
  {
    // The block ends this manager before the sources are broken and a second one is made, as a new
    // run would.
    base::cl_ResourceMgr mgr;
    mgr.LoadGroup("list.xml");
    for (const char* label : {"a", "b", "c", "d"})
      EXPECT_NE(base::tResourceType<cl_Mesh>::Find(label), nullptr) << label;
    EXPECT_EQ(base::tResourceType<cl_Mesh>::Find("b")->faces.size(), 1u);
  }
  // With the place beside the source taken, the cache has to go to the user cache path.
  EXPECT_TRUE(base::FileHasVersion(base::UserCachePath("ro/m.bme").CStr(), cl_Mesh::CACHE_VERSION));
  // These caches lie beside their sources and carry the same time, without which the second run
  // would import again.
  for (const char* f : {"src/m.xml", "src/o.lwo", "src/s.scene"}) {
    const base::String cache = base::ReplaceExtension(f, "bme");
    EXPECT_EQ(base::CompareFileTimes(f, cache.CStr()), 0) << f;
  }
  // The next run reads the caches: the importers would fail on these sources now.
  for (const char* f : {"src/o.lwo", "src/s.scene", "ro/m.xml"}) {
    // The old time is put back after the rewrite. A changed time would make the cache stale and
    // send the load to the broken file.
    const auto time = fs::last_write_time(f);
    meshtest::Write(f, "broken");
    fs::last_write_time(f, time);
  }
  base::cl_ResourceMgr mgr;
  // The same list must give all four meshes again, with d read from the user cache path.
  mgr.LoadGroup("list.xml");
  for (const char* label : {"a", "b", "c", "d"})
    EXPECT_NE(base::tResourceType<cl_Mesh>::Find(label), nullptr) << label;
}

}  // namespace

}  // namespace mesh_import_test
