// Models without a device: vertex formats, the ".bmo" record byte for byte, the
// partitioning, the technique table, the faults and damaged caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/file.h"
#include "foundation/tests/run_unprivileged.h"
#include "foundation/tests/trace_capture.h"
#include "graphics/mesh_import.h"
#include "graphics/model.h"
#include "graphics/model_draw.h"
#include "graphics/tests/mesh_test_util.h"
#include "graphics/tests/model_test_util.h"

namespace model_test {

namespace {

using base::cl_Mesh;
using gfx::cl_Model;
using gfx::VertexFormat;
using modeltest::Bytes;
using modeltest::Material;

// The tests use bare relative file names, which land in the scratch folder that the base class
// provides.
class ModelTest : public meshtest::InScratch {};

// ---- Vertex formats ---------------------------------------------------------------

struct FormatCase {
  const char* name;
  VertexFormat (*build)();
  // A function rather than a finished format, so that each format is built inside its own test.
  uint32_t size, fvf;
};
// Sizes add up from floats of 4 bytes. Static: position 12, normal 12, one texture pair 8,
// together 32. Skinned adds three weights (12) and four one-byte bone positions (4), together 48.
// With two texture sets, one cut to a single float, the size is 12 + 8 + 4 = 24.
const FormatCase kFormats[] = {
    {"Reset", [] { return VertexFormat().Reset(); }, 0, 0},
    {"Position", [] { return VertexFormat().Reset().AddPosition(); }, 12, 0x002},
    {"Static", [] { return VertexFormat::Static(); }, 32, 0x112},
    {"Skinned", [] { return VertexFormat::Skinned(); }, 48, 0x111C},
    {"TexSize3", [] { return VertexFormat().Reset().AddPosition().AddTexCoordSets(1).SetTexCoordSize(0, 3); },
     24, 0x10102},
    {"TexSize1Set1",
     [] { return VertexFormat().Reset().AddPosition().AddTexCoordSets(2).SetTexCoordSize(1, 1); }, 24,
     0xC0202},
    {"TexSize4", [] { return VertexFormat().Reset().AddPosition().AddTexCoordSets(1).SetTexCoordSize(0, 4); },
     28, 0x20102},
    {"PositionAfterBlend", [] { return VertexFormat().Reset().AddBlendWeights(4).AddPosition(); }, 28, 0x002},
};
class FormatTable : public ::testing::TestWithParam<FormatCase> {};
TEST_P(FormatTable, SizeAndCode) {
  const VertexFormat f = GetParam().build();
  EXPECT_EQ(f.GetVertexSize(), GetParam().size);
  EXPECT_EQ(f.GetFVF(), GetParam().fvf);
  // The device agrees on every format a model can hold.
  if (f.GetFVF() && GetParam().fvf != 0x002) {
    // Three rows stay out of this comparison: the empty format and the two with code 0x002. In the
    // last of these the four weights make the vertex 28 bytes long, while the code is the same as
    // for a bare 12-byte position.
    EXPECT_EQ(gpu::VertexSize(f.GetFVF()), f.GetVertexSize());
  }
}
INSTANTIATE_TEST_SUITE_P(Models, FormatTable, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ModelBuffers, FillWithoutCountOrDataStaysEmpty) {
  gfx::VertexBuffer v;
  const uint8_t data[32] = {};
  // Having nothing to copy counts as success and not as a failure: a zero count with data and a
  // count of 3 without data both return true and leave the buffer empty.
  EXPECT_TRUE(v.Fill(0, 32, 0x112, data, true));
  EXPECT_EQ(v.GetCount(), 0u);
  EXPECT_TRUE(v.Fill(3, 32, 0x112, nullptr, true));
  EXPECT_EQ(v.GetCount(), 0u);
  gfx::IndexBuffer i;
  EXPECT_TRUE(i.Fill(0, nullptr, true));
  EXPECT_EQ(i.GetCount(), 0u);
}

// ---- The cache record, byte for byte ----------------------------------------------

std::vector<uint8_t> PackedBytes(const base::Variant& v) {
  {
    // The inner scope closes the file and ends the writer before the bytes are read back from
    // disk.
    base::File f;
    f.Open("packed.bin", base::File::WRITING);
    v.SavePacked(f);
    f.Close();
  }
  return meshtest::Bytes("packed.bin");
}

// The first 30 bytes of a cache: version (4), the byte that marks the file complete, the skinned
// flag, and six floats that are 0 here. Numbers are stored low byte first, and the damage tests
// below rely on these positions.
Bytes Header(uint8_t skinned) {
  Bytes b;
  b.U32(0x10000).U8(1).U8(skinned);
  for (int i = 0; i < 6; ++i) b.F(0.0f);
  return b;
}

TEST_F(ModelTest, StaticRecordMatchesTheHandTable) {
  cl_Mesh mesh;
  const base::Variant red = Material({{"shader", "color"}});
  // No vertex is given a bone, which is what makes this a static model with 32-byte vertices and
  // an empty palette.
  auto* r = modeltest::Region(mesh, "red", red);
  auto* a = mesh.AddVertex(0, 0, 0, 0, 0, 1, 0, 0);
  auto* b = mesh.AddVertex(1, 0, 0, 0, 0, 1, 1, 0);
  auto* c = mesh.AddVertex(0, 1, 0, 0, 0, 1, 0, 1);
  modeltest::Face(mesh, r, {a, b, c});
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  Bytes want = Header(0);
  // Format record: flag, position, 0, blend 0, one normal, 3 x 0, one set of 2, size 32, 0x112.
  want.U8(1).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0).U8(0).U8(2);
  for (int i = 0; i < 7; ++i) want.U8(0);
  want.U32(32).U32(0x112);
  // The vertex stream repeats the stride and format code after its count, ahead of the data.
  want.U32(3).U32(32).U32(0x112);
  const float verts[3][8] = {{0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 0, 1, 0, 1}};
  // Normals of a static model are stored as given, unlike those of a skinned one in the next test.
  for (const auto& v : verts)
    for (float f : v) want.F(f);
  want.U32(3).U16(0).U16(2).U16(1);  // the fan (c0, c2, c1)
  // One part: first index 0, one triangle, the packed material, and a palette of length 0.
  want.U32(1).U32(0).U32(1).Raw(PackedBytes(red)).U32(0);
  want.U32(0);  // static models keep no opaque count
  EXPECT_EQ(modeltest::CacheBytes(model, "static.bmo"), want.b);
}

TEST_F(ModelTest, SkinnedRecordMatchesTheHandTable) {
  cl_Mesh mesh;
  const base::Variant skin = Material({{"texture", "skin"}});
  auto* r = modeltest::Region(mesh, "skin", skin);
  auto* a = mesh.AddVertex(0, 0, 0, 0, 0, 1, 0, 0);
  auto* b = mesh.AddVertex(1, 0, 0, 0, 0, 1, 1, 0);
  auto* c = mesh.AddVertex(0, 1, 0, 0, 0, 1, 0, 1);
  // The bones are given out of order, 7 before 3, to separate two orders: a vertex keeps the order
  // of its own weights, while the palette is sorted.
  a->AddBoneWeight(7, 1.0f);
  b->AddBoneWeight(7, 0.25f);
  b->AddBoneWeight(3, 0.75f);
  c->AddBoneWeight(3, 1.0f);
  modeltest::Face(mesh, r, {a, b, c});
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  Bytes want = Header(1);
  want.U8(1).U8(1).U8(0).U8(0x24).U8(1).U8(0).U8(0).U8(0).U8(2);
  for (int i = 0; i < 7; ++i) want.U8(0);
  want.U32(48).U32(0x111C);
  want.U32(3).U32(48).U32(0x111C);
  // Palette (3, 7): bone 7 is position 1, bone 3 position 0; weights past the
  // vertex's own are 0, missing ids 0 (bone 0 is not in the palette: position 0).
  auto vertex = [&](float x, float y, float w0, float w1, uint8_t p0, uint8_t p1, float u, float v) {
    // Only three weights are stored, although there are four bone positions.
    want.F(x).F(y).F(0).F(w0).F(w1).F(0).U8(p0).U8(p1).U8(0).U8(0);
    // The normal (0, 0, 1) is stored negated. The zeros become -0.0, which differs from 0.0 in its
    // sign bit, so a comparison by bytes needs the minus signs here.
    want.F(-0.0f).F(-0.0f).F(-1.0f).F(u).F(v);
  };
  vertex(0, 0, 1.0f, 0, 1, 0, 0, 0);
  // The middle vertex has 0.25 on bone 7 and 0.75 on bone 3. In the palette (3, 7) these are
  // positions 1 and 0, hence the weights 0.25, 0.75 with the positions 1, 0.
  vertex(1, 0, 0.25f, 0.75f, 1, 0, 1, 0);
  vertex(0, 1, 1.0f, 0, 0, 0, 0, 1);
  want.U32(3).U16(0).U16(2).U16(1);
  // The part ends with its palette: the length 2, then the bone numbers 3 and 7.
  want.U32(1).U32(0).U32(1).Raw(PackedBytes(skin)).U32(2).U32(3).U32(7);
  want.U32(1);
  EXPECT_EQ(modeltest::CacheBytes(model, "skinned.bmo"), want.b);
}

TEST_F(ModelTest, EmptyModelWritesNoDataAfterZeroCounts) {
  cl_Model model;
  Bytes want = Header(0);
  // The whole format record of 24 bytes is zero: 16 single bytes followed by the size and the
  // code.
  for (int i = 0; i < 24; ++i) want.U8(0);
  want.U32(0).U32(0).U32(0);  // N = 0 with stride and format 0
  want.U32(0);                // I = 0
  want.U32(0).U32(0);         // no parts, opaque count 0
  EXPECT_EQ(modeltest::CacheBytes(model, "empty.bmo"), want.b);
}

// Build, write and read give the same model.
TEST_F(ModelTest, ReadBackEqualsWhatWasBuilt) {
  cl_Mesh mesh;
  auto* cloth = modeltest::Region(mesh, "cloth", Material({{"texture", "cloth"}}));
  auto* glass = modeltest::Region(mesh, "glass", Material({{"texture", "glass"}, {"alpha", "1"}}));
  // Every third triangle is glass, the others cloth. The cloth triangles use bones 1 to 30, more
  // than one palette of 25 can hold, so the model has several parts as well as two materials.
  for (int k = 0; k < 30; ++k) modeltest::BoneTriangle(mesh, k % 3 ? cloth : glass, {k, k + 1}, float(k));
  cl_Model built;
  ASSERT_TRUE(built.BuildPartitions(mesh));
  modeltest::CacheBytes(built, "round.bmo");
  base::File f;
  // The open call consumes the version and the complete mark. The parser therefore starts at the
  // skinned flag.
  ASSERT_EQ(f.OpenVersioned("round.bmo", base::File::READING, cl_Model::CACHE_VERSION),
            cl_Model::CACHE_VERSION);
  gfx::ModelData read;
  ASSERT_TRUE(gfx::ParseModelCache(f, read));
  EXPECT_EQ(read.skinned, 1);
  EXPECT_TRUE(read.format == built.format);
  EXPECT_EQ(read.vertices, built.vertices.GetCopy());
  EXPECT_EQ(read.indices, built.indices.GetCopy());
  EXPECT_EQ(read.opaquePartCount, built.opaquePartCount);
  // Asserted, since the loop below indexes both lists with the same counter.
  ASSERT_EQ(read.parts.size(), built.parts.size());
  for (size_t i = 0; i < read.parts.size(); ++i) {
    EXPECT_EQ(read.parts[i].firstIndex, built.parts[i].firstIndex);
    EXPECT_EQ(read.parts[i].primitiveCount, built.parts[i].primitiveCount);
    EXPECT_EQ(read.parts[i].bonePalette, built.parts[i].bonePalette);
    // Materials are compared through their packed form, which covers every attribute at once.
    EXPECT_EQ(PackedBytes(read.parts[i].material), PackedBytes(built.parts[i].material));
  }
  // A model read from its cache keeps no copy and refuses to write one.
  cl_Model copy;
  ASSERT_TRUE(copy.Adopt(read));
  // Starts as true, so only the refused write can make it false.
  bool ok = true;
  modeltest::CacheBytes(copy, "again.bmo", &ok);
  EXPECT_FALSE(ok);
}

// ---- Fans and region order ------------------------------------------------------

TEST_F(ModelTest, FansAndRegionsInIdOrder) {
  cl_Mesh mesh;
  auto* first = modeltest::Region(mesh, "one", Material({{"shader", "color"}}));
  auto* second = modeltest::Region(mesh, "zero", Material({{"shader", "lambert"}}));
  first->index = 1, second->index = 0;  // the part of region 0 comes first
  std::vector<cl_Mesh::Vertex*> v;
  // The points lie on a parabola, so no three are on a line and every triangle has an area.
  for (int i = 0; i < 6; ++i) v.push_back(modeltest::Vertex(mesh, float(i), float(i * i)));
  modeltest::Face(mesh, first, {v[0], v[1], v[2], v[3]});  // a quad: two triangles
  modeltest::Face(mesh, first, {v[4], v[5]});              // two corners: none
  modeltest::Face(mesh, second, {v[3], v[4], v[5]});
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  ASSERT_EQ(model.parts.size(), 2u);
  base::String shader;
  model.parts[0].material.GetAttributeString("shader", shader);
  EXPECT_STREQ(shader.CStr(), "lambert");
  // Indices follow the regions in mesh order.
  EXPECT_EQ(model.parts[0].firstIndex, 6u);
  EXPECT_EQ(model.parts[0].primitiveCount, 1u);
  EXPECT_EQ(model.parts[1].firstIndex, 0u);
  EXPECT_EQ(model.parts[1].primitiveCount, 2u);
  // A face c0..cn becomes the triangles (c0, c2, c1), (c0, c3, c2) and so on, with the corner
  // order turned round. The quad gives 0 2 1 and 0 3 2, the last face 3 5 4.
  const std::vector<uint16_t> want = {0, 2, 1, 0, 3, 2, 3, 5, 4};
  EXPECT_EQ(model.indices.GetCopy(), want);
}

// ---- Partitions ---------------------------------------------------------------------

struct PartitionCase {
  const char* name;
  void (*make)(cl_Mesh& mesh);
  // Both bounds are inclusive. Where the number depends on how faces happen to be grouped, the
  // table gives a range instead of one value.
  size_t minParts, maxParts;
};
const PartitionCase kPartitions[] = {
    {"TwentyFiveBonesOnePart",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       // The 24 triangles form a chain over bones 0 to 24. That is exactly 25 bones, the most one
       // part may hold.
       for (int k = 0; k < 24; ++k) modeltest::BoneTriangle(m, r, {k, k + 1}, float(k));
     },
     1, 1},
    {"SubsetMergesAtRangeZero",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       // The bones of the second and third triangle are already in the set {1, 2, 3}, so they join
       // it without adding any bone.
       modeltest::BoneTriangle(m, r, {1, 2, 3}, 0);
       modeltest::BoneTriangle(m, r, {2}, 1);
       modeltest::BoneTriangle(m, r, {3, 1}, 2);
     },
     1, 1},
    {"RegionsNeverMix",
     [](cl_Mesh& m) {
       auto* a = modeltest::Region(m, "a", Material({}));
       auto* b = modeltest::Region(m, "b", Material({}));
       // Both triangles use bone 1, and one palette would serve both, but parts carry one material
       // and so the regions stay apart.
       modeltest::BoneTriangle(m, a, {1}, 0);
       modeltest::BoneTriangle(m, b, {1}, 1);
     },
     2, 2},
    {"TwentySixBonesOfFourBoneFaces",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       // A ring over 26 bones, four to a face. One part cannot hold 26 bones, so there are at
       // least 2; the upper bound is one part for each of the 26 faces.
       for (int k = 0; k < 26; ++k)
         modeltest::BoneTriangle(m, r, {k, (k + 1) % 26, (k + 2) % 26, (k + 3) % 26}, float(k));
     },
     2, 26},
    {"VertexWithTwentyFiveBones",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       std::vector<int> bones;
       // 25 bones is the largest set that still builds. The fault table below has the same mesh
       // with 26.
       for (int k = 0; k < 25; ++k) bones.push_back(k);
       modeltest::BoneTriangle(m, r, bones, 0);
     },
     1, 1},
};
class PartitionTable : public ModelTest, public ::testing::WithParamInterface<PartitionCase> {};
TEST_P(PartitionTable, PartsHoldAtMost25BonesOfOneRegion) {
  cl_Mesh mesh;
  GetParam().make(mesh);
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  EXPECT_GE(model.parts.size(), GetParam().minParts);
  EXPECT_LE(model.parts.size(), GetParam().maxParts);
  uint32_t triangles = 0;
  for (const gfx::ModelPart& p : model.parts) {
    EXPECT_LE(p.bonePalette.size(), 25u);
    triangles += p.primitiveCount;
    // Every vertex of the part names a palette position, and the position holds
    // one of the vertex's own bones.
    for (uint32_t k = p.firstIndex; k < p.firstIndex + 3 * p.primitiveCount; ++k) {
      // A skinned vertex takes 48 bytes. Its four palette positions start at byte 24, after the
      // position (12) and three weights (12).
      const uint8_t* ids = model.vertices.GetCopy().data() + size_t(model.indices.GetCopy()[k]) * 48 + 24;
      // Unused entries are 0, which must pass even for an empty palette; hence the lower limit of
      // 1.
      for (int j = 0; j < 4; ++j) EXPECT_LT(ids[j], std::max<size_t>(p.bonePalette.size(), 1));
    }
  }
  // Each face of these meshes is one triangle, so equal totals mean that the partitioning neither
  // lost nor doubled a face.
  EXPECT_EQ(triangles, mesh.faces.size());
}
INSTANTIATE_TEST_SUITE_P(Models, PartitionTable, ::testing::ValuesIn(kPartitions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, MergeTakesTheMissingBonesInOrder) {
  std::vector<gfx::SkinBucket> buckets(3);
  // The buckets store face pointers, and the merge is checked only by how many there are, so one
  // dummy address serves for all three.
  int face = 0;
  for (auto& b : buckets) b.faces.push_back(&face);
  buckets[0].bones = {1, 2};
  buckets[1].bones = {2, 5, 4};
  buckets[2].bones = {9};
  buckets[2].region = 1;
  // Bucket 0 lacks bones 5 and 4 of bucket 1. With a tolerance of 1 the merge is refused, and the
  // call with 2 right after it still finds the buckets unchanged.
  EXPECT_FALSE(gfx::MergeSkinBucket(buckets, 0, 1));  // two missing, tolerance one
  EXPECT_TRUE(gfx::MergeSkinBucket(buckets, 0, 2));
  // The missing bones are appended in the order of the other bucket, 5 before 4, and are not
  // sorted at this stage.
  EXPECT_EQ(buckets[0].bones, (std::vector<uint8_t>{1, 2, 5, 4}));
  EXPECT_EQ(buckets[0].faces.size(), 2u);
  // A merged bucket stays in the list with no faces, so the indices of the others remain valid.
  // The last check depends on this: bucket 1 is now empty.
  EXPECT_TRUE(buckets[1].faces.empty());
  EXPECT_FALSE(gfx::MergeSkinBucket(buckets, 0, 24));  // only another region is left
  EXPECT_FALSE(gfx::MergeSkinBucket(buckets, 1, 24));  // an empty bucket merges nothing
}

// A vertex shared by partitions with different palettes is copied for each.
TEST_F(ModelTest, SharedVertexIsCopiedPerPalette) {
  cl_Mesh mesh;
  auto* r = modeltest::Region(mesh, "a", Material({}));
  // Bones 1..20 and 21..40 can never share a partition; the vertex in the middle,
  // bound to bone 21, belongs to faces of both, at different palette positions.
  auto* shared = modeltest::Vertex(mesh, 50, 50, {21});
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 20; ++k) {
      // Group 0 gets bones 1 to 20, group 1 bones 21 to 40. Since every face holds the shared
      // vertex, the first group needs bone 21 as well and has 21 bones in total.
      const int bone = 1 + g * 20 + k;
      // The bone number doubles as the x coordinate, so the check below can tell from a vertex
      // alone which bone it must name. The shared vertex has x = 50, which no bone number reaches.
      modeltest::Face(mesh, r,
                      {shared, modeltest::Vertex(mesh, float(bone), 1, {bone}),
                       modeltest::Vertex(mesh, float(bone), 2, {bone})});
    }
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  // 41 influences over 40 different bones exceed one palette of 25, and each group fits into one,
  // so two parts are expected.
  ASSERT_EQ(model.parts.size(), 2u);
  // Every corner of every part names, through the part's palette, its own bone.
  std::set<size_t> positions;
  for (const gfx::ModelPart& p : model.parts) {
    const auto& palette = p.bonePalette;
    // Records where each part keeps bone 21. A set is used so that equal places collapse into one
    // entry and its size tells whether they differ.
    positions.insert(size_t(std::find(palette.begin(), palette.end(), 21u) - palette.begin()));
    for (uint32_t k = p.firstIndex; k < p.firstIndex + 3 * p.primitiveCount; ++k) {
      const uint16_t v = model.indices.GetCopy()[k];
      // Each vertex has a single bone, so only the first of its four positions matters.
      const uint8_t position = model.vertices.GetCopy()[size_t(v) * 48 + 24];
      ASSERT_LT(position, palette.size());
      float x;
      // The vertices are raw bytes, so the float is copied out rather than read through a cast
      // pointer.
      std::memcpy(&x, model.vertices.GetCopy().data() + size_t(v) * 48, 4);
      EXPECT_EQ(palette[position], x == 50.0f ? 21u : uint32_t(x)) << "vertex " << v;
    }
  }
  // The shared vertex is copied exactly when the parts place bone 21 differently.
  EXPECT_EQ(model.vertices.GetCount(), mesh.vertices.size() + (positions.size() == 2 ? 1 : 0));
}

// The opaque count covers the parts in front of the first transparent one. A transparent part at
// the very front therefore leaves 0, even though an opaque part follows.
TEST_F(ModelTest, TransparentPartsGoLastAndLowerTheOpaqueCount) {
  cl_Mesh mesh;
  auto* glass = modeltest::Region(mesh, "glass", Material({{"alpha", "1"}}));
  auto* cloth = modeltest::Region(mesh, "cloth", Material({{"texture", "c"}}));
  modeltest::BoneTriangle(mesh, glass, {1}, 0);
  modeltest::BoneTriangle(mesh, cloth, {2}, 1);
  cl_Model model;
  ASSERT_TRUE(model.BuildPartitions(mesh));
  ASSERT_EQ(model.parts.size(), 2u);
  // Flags: glass 1 (alpha), cloth 4 (diffuse): glass sorts first and is transparent.
  EXPECT_EQ(model.opaquePartCount, 0u);
}

// ---- Faults -----------------------------------------------------------------------

struct FaultCase {
  const char* name;
  void (*make)(cl_Mesh& mesh);
  // A piece of the expected message, so that each case fails for its own reason and not for just
  // any.
  const char* trace;
};
const FaultCase kFaults[] = {
    {"VertexWith26Bones",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       std::vector<int> bones;
       for (int k = 0; k < 26; ++k) bones.push_back(k);
       modeltest::BoneTriangle(m, r, bones, 0);
     },
     "attached to more then 25 bones"},
    {"VertexWithoutBones",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       // Two corners have a bone and one has none. The bound corners make the model skinned, and
       // then every vertex needs a bone.
       modeltest::Face(
           m, r,
           {modeltest::Vertex(m, 0, 0, {1}), modeltest::Vertex(m, 1, 0), modeltest::Vertex(m, 0, 1, {1})});
     },
     "not attached to any bone"},
    {"FaceUsing27Bones",
     [](cl_Mesh& m) {
       auto* r = modeltest::Region(m, "a", Material({}));
       std::vector<int> a, b, c;
       // Each corner has 9 bones and would pass alone. Together the face needs 27, and as a face
       // cannot be split between parts, no palette can serve it.
       for (int k = 0; k < 9; ++k) a.push_back(k), b.push_back(9 + k), c.push_back(18 + k);
       modeltest::Face(
           m, r,
           {modeltest::Vertex(m, 0, 0, a), modeltest::Vertex(m, 1, 0, b), modeltest::Vertex(m, 0, 1, c)});
     },
     "a face whose vertices"},
};
class FaultTable : public ModelTest, public ::testing::WithParamInterface<FaultCase> {};
TEST_P(FaultTable, BuildStopsWithATrace) {
  testutil::TraceCapture trace;
  cl_Mesh mesh;
  GetParam().make(mesh);
  cl_Model model;
  EXPECT_FALSE(model.BuildPartitions(mesh));
  EXPECT_TRUE(trace.Contains(GetParam().trace));
  // A failed build leaves the model empty, with no parts or vertices from the work done before the
  // fault was found.
  EXPECT_TRUE(model.parts.empty());
  EXPECT_EQ(model.vertices.GetCount(), 0u);
}
INSTANTIATE_TEST_SUITE_P(Models, FaultTable, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// 16-bit indices reach 65 536 vertices; one more is refused, never truncated.
TEST_F(ModelTest, VertexCountLimitOf16BitIndices) {
  // 65536 vertices use the indices 0 to 65535, the full range of 16 bits. The next vertex would
  // need index 65536.
  for (uint32_t count : {65536u, 65537u}) {
    testutil::TraceCapture trace;
    cl_Mesh mesh;
    auto* r = modeltest::Region(mesh, "a", Material({{"shader", "color"}}));
    std::vector<cl_Mesh::Vertex*> v;
    for (uint32_t i = 0; i < count; ++i)
      v.push_back(mesh.AddVertex(float(i), float(i % 7), 0, 0, 0, 1, 0, 0));
    // Faces take three new vertices each. 65536 is 3 * 21845 + 1, so the last vertex is left over,
    // and the extra face after the loop brings it in.
    for (uint32_t i = 0; i + 2 < count; i += 3) modeltest::Face(mesh, r, {v[i], v[i + 1], v[i + 2]});
    modeltest::Face(mesh, r, {v[0], v[1], v[count - 1]});
    cl_Model model;
    EXPECT_EQ(model.BuildPartitions(mesh), count == 65536u) << count;
    if (count == 65536u) {
      // Finding 65535 among the indices shows that the highest one was really written and not cut
      // down to a smaller number.
      EXPECT_EQ(*std::max_element(model.indices.GetCopy().begin(), model.indices.GetCopy().end()), 65535);
    } else {
      EXPECT_TRUE(trace.Contains("more than 16-bit indices reach"));
    }
  }
}

// ---- Technique table ----------------------------------------------------------------

TEST(SkinningTechniques, EveryFlagValueHasItsName) {
  // Bits 0x02 and 0x04 exclude each other, as do 0x08 and 0x10, while 0x20 and 0x40 combine
  // freely. That gives 3 * 3 * 2 * 2 = 36 combinations, less the empty one, plus 0x01, which has a
  // name only on its own.
  const std::map<uint32_t, const char*> named = {
      {0x01, "SkinnedConstColor"},
      {0x02, "SkinnedDirClamp"},
      {0x04, "SkinnedPntClamp"},
      {0x08, "SkinnedDirSpec"},
      {0x10, "SkinnedPntSpec"},
      {0x0A, "SkinnedDirClampDirSpec"},
      {0x12, "SkinnedDirClampPntSpec"},
      {0x0C, "SkinnedPntClampDirSpec"},
      {0x14, "SkinnedPntClampPntSpec"},
      {0x20, "SkinnedRef"},
      {0x22, "SkinnedDirClampRef"},
      {0x24, "SkinnedPntClampRef"},
      {0x28, "SkinnedDirSpecRef"},
      {0x2A, "SkinnedDirClampDirSpecRef"},
      {0x32, "SkinnedDirClampPntSpecRef"},
      {0x2C, "SkinnedPntClampDirSpecRef"},
      {0x34, "SkinnedPntClampPntSpecRef"},
      {0x30, "SkinnedPntSpecRef"},
      {0x40, "SkinnedFog"},
      {0x42, "SkinnedDirClampFog"},
      {0x44, "SkinnedPntClampFog"},
      {0x48, "SkinnedDirSpecFog"},
      {0x50, "SkinnedPntSpecFog"},
      {0x4A, "SkinnedDirClampDirSpecFog"},
      {0x52, "SkinnedDirClampPntSpecFog"},
      {0x4C, "SkinnedPntClampDirSpecFog"},
      {0x54, "SkinnedPntClampPntSpecFog"},
      {0x60, "SkinnedRefFog"},
      {0x62, "SkinnedDirClampRefFog"},
      {0x64, "SkinnedPntClampRefFog"},
      {0x68, "SkinnedDirSpecRefFog"},
      {0x6A, "SkinnedDirClampDirSpecRefFog"},
      {0x72, "SkinnedDirClampPntSpecRefFog"},
      {0x6C, "SkinnedPntClampDirSpecRefFog"},
      {0x74, "SkinnedPntClampPntSpecRefFog"},
      {0x70, "SkinnedPntSpecRefFog"},
  };
  ASSERT_EQ(named.size(), 36u);
  // Goes through all 128 values of the seven bits. A combination outside the table falls back to
  // "Skinned".
  for (uint32_t f = 0; f < 0x80; ++f) {
    auto it = named.find(f);
    EXPECT_STREQ(gfx::SkinningTechniqueName(f), it == named.end() ? "Skinned" : it->second) << f;
  }
  // 0x06 sets both clamp bits and 0x18 both specular bits, the pairs that have no technique of
  // their own.
  EXPECT_STREQ(gfx::SkinningTechniqueName(0x06), "Skinned");
  EXPECT_STREQ(gfx::SkinningTechniqueName(0x18), "Skinned");
  uint32_t count = 0;
  const char* const* offered = gfx::SkinningTechniqueNames(&count);
  // The 36 names of the table, plain "Skinned" and the two debug techniques.
  EXPECT_EQ(count, 39u);
  std::set<std::string> unique(offered, offered + count);
  EXPECT_EQ(unique.size(), 39u);
  EXPECT_TRUE(unique.count("SkinnedDbgNormals") && unique.count("SkinnedDbgRefNormals") &&
              unique.count("Skinned"));
}

// ---- Damaged caches -------------------------------------------------------------------

class DamagedCache : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    cl_Mesh mesh;
    auto* r = modeltest::Region(mesh, "a", Material({{"texture", "t"}}));
    // Four triangles over bones 0 to 4 give one part with 12 vertices and a palette of 5. The
    // offsets in the damage table are computed from these numbers.
    for (int k = 0; k < 4; ++k) modeltest::BoneTriangle(mesh, r, {k, k + 1}, float(k));
    cl_Model model;
    ASSERT_TRUE(model.BuildPartitions(mesh));
    good = modeltest::CacheBytes(model, "good.bmo");
    ASSERT_GT(good.size(), 100u);
  }
  // False can come from the open call, when the version or complete mark is wrong, as well as from
  // the parser.
  bool Parses(const std::vector<uint8_t>& bytes) {
    meshtest::WriteBin("bad.bmo", bytes);
    base::File f;
    if (f.OpenVersioned("bad.bmo", base::File::READING, cl_Model::CACHE_VERSION) != cl_Model::CACHE_VERSION)
      return false;
    gfx::ModelData d;
    return gfx::ParseModelCache(f, d);
  }
  // Writes the value low byte first, the order in which the cache stores its numbers.
  void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  }
  std::vector<uint8_t> good;
};

TEST_F(DamagedCache, CutAtEveryByteFails) {
  testutil::TraceCapture trace;
  // The intact bytes have to parse first; otherwise the failures below would prove nothing.
  ASSERT_TRUE(Parses(good));
  // Starts at 5 so that the version and complete mark are always whole, and each cut falls into
  // the record that the parser itself must check.
  for (size_t n = 5; n < good.size(); ++n)
    EXPECT_FALSE(Parses(std::vector<uint8_t>(good.begin(), good.begin() + ptrdiff_t(n)))) << n;
}

TEST_F(DamagedCache, FieldsThatDoNotHoldTogetherFail) {
  testutil::TraceCapture trace;
  // 30 bytes of header and 24 of format record put the vertex stream at 54. Its count, stride and
  // code take 12 more, so the data starts at 66.
  const size_t vertexStream = 54, vertexData = vertexStream + 12;
  // Twelve vertices of 48 bytes take 576, which puts the index stream at 642. Its first index
  // follows the 4-byte count.
  const size_t indexStream = vertexData + 12 * 48;
  struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"count beyond the file", [&](auto& b) { Put32(b, vertexStream, 0x7FFFFFFF); }},
      {"stride not the format's", [&](auto& b) { Put32(b, vertexStream + 4, 44); }},
      {"index beyond the vertices", [&](auto& b) { b[indexStream + 4] = 200; }},
      {"index count beyond the file", [&](auto& b) { Put32(b, indexStream, 0x10000000); }},
      {"vertex bone beyond the palette", [&](auto& b) { b[vertexData + 24] = 30; }},
      {"skinned flag garbage", [&](auto& b) { b[5] = 7; }},
  };
  for (auto& c : cases) {
    // Every case starts from a new copy, so exactly one field is wrong at a time. Index 200
    // exceeds the 12 vertices, for example, and bone position 30 the palette of 5.
    std::vector<uint8_t> b = good;
    c.damage(b);
    EXPECT_FALSE(Parses(b)) << c.name;
  }
}

// The record read from the middle of a larger file (as the actors' data files embed
// it): from a file small enough to be held in memory and from one read as a stream,
// the read ends right after the record, and a cut record fails either way.
TEST_F(DamagedCache, RecordInsideALargerFileIsReadFromItsPosition) {
  testutil::TraceCapture trace;
  // Without the 5 bytes of version and complete mark, which belong to the enclosing file and
  // appear only once at its front.
  const std::vector<uint8_t> record(good.begin() + 5, good.end());
  for (size_t before : {size_t(7), size_t(70000)}) {
    SCOPED_TRACE(before);
    // Builds the header, a filler of the given length and the first bytes of the record. The tail
    // follows only a whole record, so a cut one ends with the file and has no further bytes to
    // read by mistake.
    auto embed = [&](size_t keep) {
      std::vector<uint8_t> bytes(good.begin(), good.begin() + 5);
      bytes.insert(bytes.end(), before, 0xEE);
      bytes.insert(bytes.end(), record.begin(), record.begin() + ptrdiff_t(keep));
      if (keep == record.size()) bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
      meshtest::WriteBin("embedded.bin", bytes);
    };
    embed(record.size());
    base::File f;
    ASSERT_EQ(f.OpenVersioned("embedded.bin", base::File::READING, cl_Model::CACHE_VERSION),
              cl_Model::CACHE_VERSION);
    // Positions count from the end of the 5-byte header, so the record starts at the length of the
    // filler. The Tell check below uses the same origin.
    f.Seek(int32_t(before));
    cl_Model model;
    ASSERT_TRUE(model.ReadCache(f));
    EXPECT_EQ(model.parts.size(), 1u);
    EXPECT_EQ(f.Tell(), int32_t(before + record.size()));
    char tail[4];
    ASSERT_TRUE(f.Read(tail, 4));
    // Reading the tail correctly proves that the model took exactly its own bytes, which data
    // stored after it depends on.
    EXPECT_EQ(std::string(tail, 4), "TAIL");
    f.Close();
    // The step grows with the position: 0, 1, 2 and so on up to 8, then 10, 12. The fields at the
    // front are cut at each byte, the long vertex data only here and there.
    for (size_t keep = 0; keep < record.size(); keep += 1 + keep / 8) {
      embed(keep);
      ASSERT_EQ(f.OpenVersioned("embedded.bin", base::File::READING, cl_Model::CACHE_VERSION),
                cl_Model::CACHE_VERSION);
      f.Seek(int32_t(before));
      gfx::ModelData d;
      EXPECT_FALSE(gfx::ParseModelCache(f, d)) << keep;
      f.Close();
    }
  }
}

// ---- Loading through the cache rules ---------------------------------------------------

const char* kTriangleMesh =
    R"(<mesh><submeshes><submesh material='paint'><geometry vertexcount='3'><vertexbuffer>
<vertex><position x='0' y='0' z='0'/><normal x='0' y='0' z='1'/><texcoord u='0' v='0'/></vertex>
<vertex><position x='1' y='0' z='0'/><normal x='0' y='0' z='1'/><texcoord u='1' v='0'/></vertex>
<vertex><position x='0' y='1' z='0'/><normal x='0' y='0' z='1'/><texcoord u='0' v='1'/></vertex>
</vertexbuffer></geometry><faces count='1'><face v1='0' v2='1' v3='2'/></faces></submesh></submeshes></mesh>)";

class ModelLoad : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    // Building from XML goes through an importer, so these have to be registered before the first
    // Load.
    base::RegisterMeshImporters();
    meshtest::Write("m/tri.xml", kTriangleMesh);
  }
  // Uses a new model each time, so nothing carries over between calls except the files on disk.
  // The part count is copied out because the model ends with the function.
  bool Load() {
    const base::PackedTree node = meshtest::Node(
        "<Model label='tri' file='m/tri.xml'><Material label='paint' shader='color'/></Model>");
    cl_Model model;
    const bool ok = model.Load(node.Root(), nullptr);
    parts = model.parts.size();
    return ok;
  }
  size_t parts = 0;
};

TEST_F(ModelLoad, CacheRules) {
  testutil::TraceCapture trace;
  ASSERT_TRUE(Load());
  EXPECT_EQ(parts, 1u);
  ASSERT_TRUE(std::filesystem::exists("m/tri.bmo"));
  // A valid cache is read even after the source changed: a broken source still loads.
  meshtest::WriteRaw("m/tri.xml", "<mesh");
  // Makes the source newer than the cache on purpose: the load must go by the cache's own state
  // and not by comparing times.
  std::filesystem::last_write_time("m/tri.xml", std::filesystem::file_time_type::clock::now());
  EXPECT_TRUE(Load());
  // Deleting the cache forces a rebuild, which now fails and writes nothing.
  std::filesystem::remove("m/tri.bmo");
  EXPECT_FALSE(Load());
  EXPECT_TRUE(trace.Contains("for model or unknown file format('tri')"));
  EXPECT_FALSE(std::filesystem::exists("m/tri.bmo"));
  // An incomplete cache is rebuilt.
  meshtest::Write("m/tri.xml", kTriangleMesh);
  ASSERT_TRUE(Load());
  std::vector<uint8_t> bytes = meshtest::Bytes("m/tri.bmo");
  // Byte 4 is the complete mark behind the version. At 0 it describes a cache whose writing was
  // never finished, and the rebuild sets it to 1 again.
  bytes[4] = 0;
  meshtest::WriteBin("m/tri.bmo", bytes);
  ASSERT_TRUE(Load());
  EXPECT_EQ(meshtest::Bytes("m/tri.bmo")[4], 1);
  // A damaged complete cache is rebuilt too.
  bytes = meshtest::Bytes("m/tri.bmo");
  // The mark still says complete here, so only parsing can discover that the end is missing.
  bytes.resize(bytes.size() - 10);
  meshtest::WriteBin("m/tri.bmo", bytes);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(trace.Contains("is damaged"));
  // The array still has the shortened length, so adding 10 gives the size of the rebuilt file.
  EXPECT_EQ(meshtest::Bytes("m/tri.bmo").size(), bytes.size() + 10);
  // So is a cache of another version.
  bytes = meshtest::Bytes("m/tri.bmo");
  // The version 0x10000 is stored low byte first, so byte 2 holds its 1. Writing 2 there turns it
  // into 0x20000.
  bytes[2] = 2;
  meshtest::WriteBin("m/tri.bmo", bytes);
  ASSERT_TRUE(Load());
  EXPECT_EQ(meshtest::Bytes("m/tri.bmo")[2], 1);
  EXPECT_EQ(parts, 1u);
}

TEST_F(ModelLoad, ReadOnlyFolderWritesTheUserCache) {
  // The loads run in a child that cannot write into "m" (root could).
  testutil::GiveToUnprivileged(m_dir.path());
  // The folder can still be read and entered, so the mesh is found, but no cache can be created
  // beside it.
  std::filesystem::permissions("m", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  const int status = testutil::RunUnprivileged([this] { return (Load() ? 0 : 1) | (Load() ? 0 : 2); });
  // Write access returns before the checks, since the test goes on to change the source in this
  // folder.
  std::filesystem::permissions("m", std::filesystem::perms::owner_all);
  EXPECT_EQ(status, 0) << "bit 0: the first load, bit 1: the load from the user cache";
  EXPECT_FALSE(std::filesystem::exists("m/tri.bmo"));
  // The child process left its cache in another place, and the lookup by the usual name still
  // finds it there.
  EXPECT_FALSE(base::FindCompleteContainer("m/tri.bmo", cl_Model::CACHE_VERSION).IsEmpty());
  // That cache is what a later load reads: the source no longer builds.
  meshtest::WriteRaw("m/tri.xml", "<mesh");
  EXPECT_TRUE(Load());
}

TEST_F(ModelLoad, SkinnedBuildFailureWritesNoCache) {
  testutil::TraceCapture trace;
  // One vertex bound, the others not: the partition builder refuses.
  std::string text = kTriangleMesh;
  // The assignments go in just before the closing submesh tag and bind only vertex 0, which turns
  // the static triangle into a skinned one with two unbound corners.
  text.replace(
      text.find("</submesh>"), 0,
      "<boneassignments><vertexboneassignment vertexindex='0' boneindex='0' weight='1'/></boneassignments>");
  meshtest::Write("m/tri.xml", text);
  EXPECT_FALSE(Load());
  // The cache is written only after a successful build, so a refused mesh leaves no file that a
  // later load could take for a valid model.
  EXPECT_FALSE(std::filesystem::exists("m/tri.bmo"));
}

}  // namespace

}  // namespace model_test
