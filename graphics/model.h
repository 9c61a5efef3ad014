#pragma once
// Models: a mesh turned into drawable buffers. A mesh without bone weights becomes a
// static model with one part per material region; a skinned mesh becomes skin
// partitions of at most 25 bones each. Every model is kept in a ".bmo" cache beside
// its source (or in the user's cache folder), read back without import or partitioning.

#include <cstdint>
#include <vector>

#include "foundation/resource.h"
#include "foundation/variant.h"
#include "graphics/texture.h"
#include "graphics/vertex_format.h"

namespace base {
class cl_Mesh;
class cl_ResourceMgr;
class i_ResourceMgr;
class File;
}  // namespace base

namespace gfx {

// The size of the bone matrix array of one skinned draw.
constexpr uint32_t kMaxPartitionBones = 25;
// 16-bit indices reach this many vertices.
constexpr uint32_t kMaxModelVertices = 65536;

struct ModelPart {
  uint32_t firstIndex = 0;
  uint32_t primitiveCount = 0;
  base::Variant material;
  std::vector<uint32_t> bonePalette;  // skeleton bone indices, at most 25
};

// The drawing form of a model as the cache holds it, read and checked without a device.
struct ModelData {
  uint8_t skinned = 0;
  float reserved[6] = {};
  VertexFormat format;
  uint32_t vertexCount = 0, stride = 0, vertexFvf = 0;
  std::vector<uint8_t> vertices;
  std::vector<uint16_t> indices;
  std::vector<ModelPart> parts;
  uint32_t opaquePartCount = 0;
};
// Reads the record at the file's position and checks it against itself (sizes,
// index ranges, part ranges, palettes and the bone positions of the vertices);
// false with a trace line when it is short or does not hold together.
bool ParseModelCache(base::File& file, ModelData& out);
// The same from a block in memory; `used` (when given) gets the record's length.
bool ParseModelCache(const void* data, size_t size, ModelData& out, size_t* used = nullptr);

// A working record of the partitioning.
struct SkinBucket {
  int32_t region = 0;
  std::vector<uint8_t> bones;
  std::vector<const void*> faces;  // base::cl_Mesh::Face
  uint32_t flags = 0;              // alpha 1, glow 2, diffuse 4, specular 8, reflection 16
};
// One merge attempt of bucket i with tolerance r (bones of the other bucket that i
// lacks); true when another bucket was merged into it.
bool MergeSkinBucket(std::vector<SkinBucket>& buckets, size_t i, uint32_t r);

class cl_Model : public base::i_Resource {
 public:
  static constexpr uint32_t CACHE_VERSION = 0x10000;

  cl_Model() = default;
  ~cl_Model() override;
  cl_Model(const cl_Model&) = delete;
  cl_Model& operator=(const cl_Model&) = delete;

  bool Load(base::ResourceNode node, uint32_t extra) override;
  // The context goes unchanged to the mesh importer.
  bool Load(base::ResourceNode node, base::Variant* context);
  // The record at the file's current position (the actors' data files embed it).
  bool ReadCache(base::File& file) override;
  // Only a model built from its source keeps the data the record needs: false else.
  bool WriteCache(base::File& file) override;

  // Builds buffers and parts from a mesh (switched to its welded mode); false, with
  // the model left empty, when the mesh cannot be drawn as a model.
  bool BuildPartitions(base::cl_Mesh& mesh);
  bool BuildSkinned(base::cl_Mesh& mesh, uint32_t triangleCount);
  void Clear();

  // Takes parsed cache data and makes its device buffers (no copy kept).
  bool Adopt(ModelData& data);

  uint8_t skinned = 0;
  float reserved[6] = {};
  VertexFormat format;
  VertexBuffer vertices;
  IndexBuffer indices;
  std::vector<ModelPart> parts;
  uint32_t opaquePartCount = 0;
  TextureList textures;
  // Drawn without the scene lights (the game's flat-shadow flag for attachments).
  uint8_t unlit = 0;

 private:
  bool BuildStatic(base::cl_Mesh& mesh, uint32_t triangleCount);
};

// The resource type "Model" on a manager, and the device's release of the skinning
// effect before a reset.
void RegisterModelResourceType(base::i_ResourceMgr& mgr);

}  // namespace gfx
