/*
 * Loads a model from its complete cache when one exists, and otherwise imports the source mesh,
 * builds buffers and parts from it and writes a cache for later runs. A cache record goes through
 * Parse, which checks it into a ModelData without touching the device, and Adopt then makes the
 * device buffers from that. WriteCache emits the fields in the order Parse takes them, so the two
 * have to change together. Building keeps a copy of the buffer data and adopting does not, which
 * is why only a built model can be written.
 */
#include "graphics/model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"
#include "graphics/mesh.h"
#include "graphics/model_draw.h"
#include "platform/graphics_device.h"

namespace gfx {

using base::cl_Mesh;
using base::Trace;

cl_Model::~cl_Model() { Clear(); }

// Serves both the destructor and the failure paths, so a model that could not be loaded ends up
// empty rather than half filled. The unlit flag is not touched.
void cl_Model::Clear() {
  textures.Clear();
  parts.clear();
  indices.Release();
  vertices.Release();
  skinned = 0;
  std::memset(reserved, 0, sizeof reserved);
  format = VertexFormat();
  opaquePartCount = 0;
}

bool cl_Model::Load(base::ResourceNode node, uint32_t) { return Load(node, nullptr); }

// Once the model is built, trouble with the cache no longer changes the result: a cache that
// cannot be opened or finished is traced and the load still returns true.
bool cl_Model::Load(base::ResourceNode node, base::Variant* context) {
  const base::String file = base::EntryAttribute(node, "file");
  const base::String label = base::EntryAttribute(node, "label");
  auto failed = [&] {
    Clear();
    Trace("ERROR: could not open file %s for model or unknown file format('%s')\n", file.CStr(),
          label.CStr());
    return false;
  };
  if (file.IsEmpty()) return failed();
  const base::String cache = base::ReplaceExtension(file.CStr(), "bmo");

  // A complete cache is read whatever the source's time: models are rebuilt only
  // when their cache is missing or damaged.
  base::File in;
  const base::String found =
      base::OpenCompleteContainer(in, cache.CStr(), base::File::READING, CACHE_VERSION);
  // A record that opened as complete can still fail its own checks, and then control falls through
  // to the import below.
  if (!found.IsEmpty()) {
    const bool ok = ReadCache(in);
    in.Close();
    if (ok) return true;
    Trace("Cache %s is damaged. rebuilding...\n", found.CStr());
    Clear();
  }

  cl_Mesh mesh;
  if (!cl_Mesh::Import(file.CStr(), context, &mesh)) return failed();
  if (!mesh.ApplyMaterials(node)) return failed();
  for (base::ResourceNode child : base::EntryChildren(node)) {
    if (std::strcmp(base::EntryName(child), "Texture") != 0) continue;
    const base::String name = base::EntryAttribute(child, "label");
    if (name.IsEmpty()) continue;
    auto* texture = new cl_Texture();
    texture->Load(child, 0);
    texture->EnsureCreated();
    textures.Add(name.CStr(), texture);
  }
  if (!BuildPartitions(mesh)) return failed();

  base::File out;
  const base::String written =
      base::OpenContainerForWriting(out, cache.CStr(), base::File::WRITING, CACHE_VERSION);
  if (written.IsEmpty()) {
    Trace("Cannot write cache %s\n", cache.CStr());
    return true;  // the model is built; only later runs lose the shortcut
  }
  // The container is marked complete only after the whole record has been written, so a write that
  // stops halfway is not taken for a usable cache.
  if (WriteCache(out) && out.CloseComplete(1)) {
    base::SetFileTime(written.CStr(), file.CStr());
  } else {
    out.Close();  // left incomplete: the next run builds again
    Trace("Cannot write cache %s\n", written.CStr());
  }
  return true;
}

// ---- Cache record ---------------------------------------------------------------

namespace {

bool Fail(const char* what) {
  Trace("Model cache: %s\n", what);
  return false;
}

// The record's sources: a block in memory, or a file at its current position. The
// parser takes whole fields and arrays from either.
struct MemoryIn {
  const uint8_t* at;
  size_t left;
  // Fails without consuming anything when fewer than n bytes are left. The copy is skipped for n
  // of 0 because memcpy must not be given a null pointer even then, and an empty vector's data may
  // be null.
  bool Get(void* dest, size_t n) {
    if (n > left) return false;
    if (n) std::memcpy(dest, at, n);
    at += n;
    left -= n;
    return true;
  }
  int64_t Remaining() const { return int64_t(left); }
  bool Material(base::Variant& v) {
    size_t used = 0;
    if (!v.LoadPacked(at, left, used)) return false;
    at += used;
    left -= used;
    return true;
  }
};

struct FileIn {
  base::File& file;
  // Read takes a signed 32-bit length, so a larger request fails here instead of turning negative
  // in the cast.
  bool Get(void* dest, size_t n) { return n == 0 || (n <= 0x7FFFFFFFu && file.Read(dest, int32_t(n))); }
  int64_t Remaining() const { return file.GetRemaining(); }
  bool Material(base::Variant& v) { return v.LoadPacked(file); }
};

// Puts the value together byte by byte, so the result does not depend on the host's byte order: 19
// 00 00 00 in hex gives 25.
uint32_t U32At(const uint8_t* b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

template <class In>
bool GetU32(In& in, uint32_t& v) {
  uint8_t b[4];
  if (!in.Get(b, 4)) return false;
  v = U32At(b);
  return true;
}

// Each count is checked against the bytes that remain before anything is sized by it, so a damaged
// count cannot ask for far more memory than the record could fill. On failure d may hold the
// fields read so far and must not be used.
template <class In>
bool Parse(In& in, ModelData& d) {
  d = ModelData();
  // 49 bytes: the skinned flag at 0, six floats from 1, the packed vertex format from 25.
  uint8_t head[1 + 24 + 24];
  if (in.Remaining() < int64_t(sizeof head) || !in.Get(head, sizeof head)) return Fail("short header");
  d.skinned = head[0];
  if (d.skinned > 1) return Fail("bad skinned flag");
  for (int i = 0; i < 6; ++i) std::memcpy(&d.reserved[i], head + 1 + 4 * i, 4);  // little-endian hosts
  d.format.FromBytes(head + 25);

  uint8_t stream[12];
  if (!in.Get(stream, sizeof stream)) return Fail("short vertex stream");
  d.vertexCount = U32At(stream);
  d.stride = U32At(stream + 4);
  d.vertexFvf = U32At(stream + 8);
  // An empty vertex stream skips the format checks, and the index check below then refuses any
  // index at all.
  if (d.vertexCount) {
    if (d.vertexCount > kMaxModelVertices) return Fail("too many vertices");
    // The stride, the format and the FVF code each describe the vertex layout, and drawing uses
    // the stride and the FVF side by side, so all three must agree.
    if (d.stride == 0 || d.stride != d.format.GetVertexSize() || d.vertexFvf != d.format.GetFVF() ||
        gpu::VertexSize(d.vertexFvf) != d.stride)
      return Fail("vertex stride does not match its format");
    // The bone bytes are read further down at a fixed offset that holds only for the skinned
    // layout.
    if (d.skinned && d.vertexFvf != VertexFormat::Skinned().GetFVF())
      return Fail("skinned model without weights");
    const int64_t bytes = int64_t(d.vertexCount) * d.stride;
    if (bytes > in.Remaining()) return Fail("vertex data beyond the file");
    d.vertices.resize(size_t(bytes));
    if (!in.Get(d.vertices.data(), size_t(bytes))) return Fail("short vertex data");
  }

  uint32_t indexCount = 0;
  if (!GetU32(in, indexCount)) return Fail("short index stream");
  if (indexCount) {
    // Widened before doubling: a count of 0x80000000 doubled in 32 bits would wrap to 0 and pass.
    if (int64_t(indexCount) * 2 > in.Remaining()) return Fail("index data beyond the file");
    d.indices.resize(indexCount);
    if (!in.Get(d.indices.data(), size_t(indexCount) * 2)) return Fail("short index data");
    if constexpr (std::endian::native != std::endian::little)
      for (uint16_t& i : d.indices) i = uint16_t(i << 8 | i >> 8);
    for (uint16_t i : d.indices)
      if (i >= d.vertexCount) return Fail("index beyond the vertices");
  }

  uint32_t partCount = 0;
  if (!GetU32(in, partCount)) return Fail("short part list");
  // A part takes at least its two counts, a packed material and a palette count.
  if (int64_t(partCount) * 13 > in.Remaining()) return Fail("part count beyond the file");
  // The check above bounds this allocation: with 130 bytes left, at most 10 parts of 13 bytes get
  // through.
  d.parts.resize(partCount);
  // The highest bone position each vertex names, for the palette checks below.
  std::vector<uint8_t> topBone;
  // Taken once per vertex because the index list names vertices repeatedly. The four bone bytes
  // start at offset 24, and the highest of them stands for the vertex, whatever its weights are.
  if (d.skinned && partCount) {
    topBone.resize(d.vertexCount);
    for (uint32_t v = 0; v < d.vertexCount; ++v) {
      const uint8_t* bones = d.vertices.data() + size_t(v) * d.stride + 24;
      topBone[v] = std::max(std::max(bones[0], bones[1]), std::max(bones[2], bones[3]));
    }
  }
  for (ModelPart& p : d.parts) {
    uint8_t range[8];
    if (!in.Get(range, sizeof range)) return Fail("short part");
    p.firstIndex = U32At(range);
    p.primitiveCount = U32At(range + 4);
    // Computed in 64 bits, since 3 * 0x55555556 would wrap to 2. A part starting at index 30 with
    // 10 primitives needs an index count of at least 60.
    if (uint64_t(p.firstIndex) + 3 * uint64_t(p.primitiveCount) > indexCount)
      return Fail("part beyond the indices");
    if (!in.Material(p.material)) return Fail("bad part material");
    uint32_t b = 0;
    if (!GetU32(in, b)) return Fail("short palette");
    // Must come before the read below, which fills a fixed array of 25 entries.
    if (b > kMaxPartitionBones) return Fail("palette over 25 bones");
    uint8_t palette[4 * kMaxPartitionBones];
    if (!in.Get(palette, 4 * size_t(b))) return Fail("short palette");
    p.bonePalette.resize(b);
    for (uint32_t k = 0; k < b; ++k) p.bonePalette[k] = U32At(palette + 4 * k);
    // The range was checked against the index count above, so the 32-bit end of the loop cannot
    // wrap. An empty palette fails here for a skinned part that has primitives, as even bone
    // position 0 lies beyond it.
    if (d.skinned && p.primitiveCount) {
      // Every vertex of the part must name bones inside the part's palette.
      for (uint32_t k = p.firstIndex; k < p.firstIndex + 3 * p.primitiveCount; ++k)
        if (topBone[d.indices[k]] >= b) return Fail("vertex bone beyond the palette");
    }
  }
  if (!GetU32(in, d.opaquePartCount)) return Fail("short opaque count");
  // The count splits the list in two: parts before it are drawn opaque, those from it on are
  // blended. Equal to the part count means nothing is blended.
  if (d.opaquePartCount > partCount) return Fail("opaque count beyond the parts");
  return true;
}

}  // namespace

bool ParseModelCache(base::File& file, ModelData& d) {
  // A file held in memory is parsed in place, then passed by the record's length.
  int64_t size = 0;
  if (const uint8_t* bytes = file.View(size)) {
    size_t used = 0;
    // The file is moved on only after a successful parse, so whatever follows an embedded record
    // can be read next.
    return ParseModelCache(bytes, size_t(size), d, &used) && file.Skip(int64_t(used));
  }
  FileIn in{file};
  return Parse(in, d);
}

bool ParseModelCache(const void* data, size_t size, ModelData& d, size_t* used) {
  MemoryIn in{static_cast<const uint8_t*>(data), size};
  const bool ok = Parse(in, d);
  if (used) *used = ok ? size - in.left : 0;
  return ok;
}

// The buffers are made first and the parts moved out of d last, so a failed buffer leaves this
// model empty and d still holding its parts.
bool cl_Model::Adopt(ModelData& d) {
  Clear();
  skinned = d.skinned;
  std::memcpy(reserved, d.reserved, sizeof reserved);
  format = d.format;
  if (!vertices.Fill(d.vertexCount, d.stride, d.vertexFvf, d.vertices.empty() ? nullptr : d.vertices.data(),
                     false) ||
      !indices.Fill(uint32_t(d.indices.size()), d.indices.empty() ? nullptr : d.indices.data(), false)) {
    Clear();
    return false;
  }
  parts = std::move(d.parts);
  opaquePartCount = d.opaquePartCount;
  return true;
}

bool cl_Model::ReadCache(base::File& file) {
  ModelData d;
  return ParseModelCache(file, d) && Adopt(d);
}

bool cl_Model::WriteCache(base::File& file) {
  // Adopt fills the buffers without a copy, so a model that came from a cache is refused here
  // before any byte is written.
  if (!vertices.HasCopy() || !indices.HasCopy()) {
    Trace("Model cache: the model keeps no copy of its buffers to write\n");
    return false;
  }
  uint8_t head[1 + 24 + 24];
  head[0] = skinned;
  std::memcpy(head + 1, reserved, 24);
  format.ToBytes(head + 25);
  // The && chain stops at the first failed write, and the part loop and the final count are then
  // skipped as well.
  bool ok = file.Write(head, sizeof head) && vertices.Write(file) && indices.Write(file);
  ok = ok && cache::WriteU32(file, uint32_t(parts.size()));
  for (const ModelPart& p : parts) {
    if (!ok) break;
    ok = cache::WriteU32(file, p.firstIndex) && cache::WriteU32(file, p.primitiveCount) &&
         p.material.SavePacked(file) && cache::WriteU32(file, uint32_t(p.bonePalette.size()));
    for (uint32_t bone : p.bonePalette) ok = ok && cache::WriteU32(file, bone);
  }
  return ok && cache::WriteU32(file, opaquePartCount);
}

// ---- Building -------------------------------------------------------------------

bool cl_Model::BuildPartitions(cl_Mesh& mesh) {
  Clear();
  // Done before anything counts or numbers vertices, because the buffers are laid out in the order
  // of the mesh's list and the mode decides what that list holds.
  mesh.SetVertexMode(1);
  uint32_t triangles = 0;
  bool hasBones = false;
  for (const cl_Mesh::Face* f : mesh.faces) {
    const int32_t k = f->vertices.Count();
    // A face of k corners is drawn as a fan of k - 2 triangles, so a quad gives 2, and faces with
    // fewer than 3 corners give none.
    if (k > 2) triangles += uint32_t(k - 2);
    // One vertex with a bone index anywhere in the faces makes the whole mesh skinned.
    for (int32_t i = 0; i < k && !hasBones; ++i) hasBones = f->vertices[i]->boneIndices.Count() > 0;
  }
  const bool ok = hasBones ? BuildSkinned(mesh, triangles) : BuildStatic(mesh, triangles);
  if (!ok) Clear();
  return ok;
}

namespace {
// The vertices' numbers as the buffers hold them: their places in the mesh's list.
std::unordered_map<const cl_Mesh::Vertex*, uint32_t> VertexNumbers(const cl_Mesh& mesh) {
  std::unordered_map<const cl_Mesh::Vertex*, uint32_t> numbers;
  numbers.reserve(mesh.vertices.size());
  // Keyed by address. Each vertex a face uses must be in the mesh's list, since BuildStatic looks
  // it up with at, which throws for an unknown key.
  for (size_t i = 0; i < mesh.vertices.size(); ++i) numbers[mesh.vertices[i]] = uint32_t(i);
  return numbers;
}
}  // namespace

bool cl_Model::BuildStatic(cl_Mesh& mesh, uint32_t triangleCount) {
  // Exactly 65536 vertices still fit, as the last one is number 65535.
  if (mesh.vertices.size() > kMaxModelVertices) {
    Trace("Error: Mesh '%s' has %zu vertices, more than 16-bit indices reach\n", mesh.name.CStr(),
          mesh.vertices.size());
    return false;
  }
  const auto numbers = VertexNumbers(mesh);
  std::vector<uint16_t> index;
  index.reserve(size_t(triangleCount) * 3);
  // Parts are placed by the region's own index, not by its place in the list. A region whose index
  // is out of range is skipped along with its faces, and a slot no region claims stays an empty
  // part with no primitives.
  parts.assign(mesh.regions.size(), ModelPart());
  for (const cl_Mesh::Region* region : mesh.regions) {
    if (region->index < 0 || size_t(region->index) >= parts.size()) continue;
    ModelPart& part = parts[size_t(region->index)];
    part.material = region->material;
    part.firstIndex = uint32_t(index.size());
    // Going over all faces once per region keeps each part's indices in one contiguous run, which
    // firstIndex and primitiveCount can then describe.
    for (const cl_Mesh::Face* f : mesh.faces) {
      if (f->region != region) continue;
      const int32_t k = f->vertices.Count();
      // Corners i and i - 1 are swapped, which reverses the face's winding: a quad 0 1 2 3 becomes
      // 0 2 1 and 0 3 2. The draw code's culling depends on this order.
      for (int32_t i = 2; i < k; ++i)
        for (const cl_Mesh::Vertex* v : {f->vertices[0], f->vertices[i], f->vertices[i - 1]})
          index.push_back(uint16_t(numbers.at(v)));
    }
    part.primitiveCount = (uint32_t(index.size()) - part.firstIndex) / 3;
    Trace("Surface %d: %d primitives\n", region->index, int(part.primitiveCount));
  }
  format = VertexFormat::Static();
  std::vector<uint8_t> data(mesh.vertices.size() * format.GetVertexSize());
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    const cl_Mesh::Vertex* v = mesh.vertices[i];
    const float p[3] = {v->position.x, v->position.y, v->position.z};
    const float n[3] = {v->normal.x, v->normal.y, v->normal.z};
    const float t[2] = {v->texCoord.x, v->texCoord.y};
    format.WriteVertex(data.data() + i * format.GetVertexSize(), p, n, t);
  }
  skinned = 0;
  // Static drawing does not use this count; blending there is chosen per part from its material.
  opaquePartCount = 0;
  // The last argument keeps a copy of the data, which WriteCache needs afterwards.
  return vertices.FillFormatted(uint32_t(mesh.vertices.size()), &format, data.data(), true) &&
         indices.Fill(uint32_t(index.size()), index.data(), true);
}

// Besides the type, this sets up drawing: InstallSkinningEffectRelease also installs the model
// draw hooks.
void RegisterModelResourceType(base::i_ResourceMgr& mgr) {
  mgr.RegisterType("Model", new base::tResourceType<cl_Model>());
  SetNormalDisplayEnabled(base::GetDeveloperFlag("Debug_EnableNormalDisplay"));
  InstallSkinningEffectRelease();
}

}  // namespace gfx
