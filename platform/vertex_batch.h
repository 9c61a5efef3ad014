#pragma once
// Dynamic vertex batches: every immediate drawing of the program (screen rectangles and
// text, lines and triangles in the world, textured quads, lit boxes) appends vertices
// and indices to one of seven batches in memory, one per vertex format (particles have an eighth, larger
// one of their own), and flushes it.
// A flush copies the batch into a dynamic vertex and index buffer pair, appending behind
// what earlier flushes wrote (no-overwrite) until the buffer is full and then starting
// again at 0 with a discard, so that no draw waits for the one before it.
//
// Indices are appended before the vertices they name: a line, triangle or quad takes
// the batch's pending vertex count as its first index. When a primitive would not fit
// in what is left of the batch, the batch is flushed first, so nothing is overwritten.

#include <cstdint>

#include "backend/gpu.h"
#include "foundation/array.h"

namespace win32dx9 {

// The vertex records, field by field as the vertex format flags lay them out.
struct DIFFVERTEX {
  float x, y, z;
  uint32_t color;
  float u, v;
  static constexpr uint32_t FVF = gpu::kFvfXyz | gpu::kFvfDiffuse | gpu::kFvfTex1;
};
struct MODELVERTEX {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  static constexpr uint32_t FVF = gpu::kFvfXyz | gpu::kFvfNormal | gpu::kFvfTex1;
};
struct DIFFVERTEX2T {
  float x, y, z;
  uint32_t color;
  float tu1, tv1, tu2, tv2;
  static constexpr uint32_t FVF = gpu::kFvfXyz | gpu::kFvfDiffuse | gpu::kFvfTex2;
};
struct DIFFVERTEX3T {
  float x, y, z;
  uint32_t color;
  float tu1, tv1, tu2, tv2, tu3, tv3;
  static constexpr uint32_t FVF = gpu::kFvfXyz | gpu::kFvfDiffuse | gpu::kFvfTex3;
};
struct DIFFBITMAPVERTEX {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
  static constexpr uint32_t FVF = gpu::kFvfXyzRhw | gpu::kFvfDiffuse | gpu::kFvfTex1;
};
struct DOUBLETEXBITMAPVERTEX {
  float x, y, z, rhw;
  float tu1, tv1, tu2, tv2;
  static constexpr uint32_t FVF = gpu::kFvfXyzRhw | gpu::kFvfTex2;
};
struct COLORLIGHTVERTEX {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
  static constexpr uint32_t FVF = gpu::kFvfXyz | gpu::kFvfNormal | gpu::kFvfDiffuse;
};
static_assert(sizeof(DIFFVERTEX) == 24 && sizeof(MODELVERTEX) == 32 && sizeof(DIFFVERTEX2T) == 32 &&
              sizeof(DIFFVERTEX3T) == 40 && sizeof(DIFFBITMAPVERTEX) == 28 &&
              sizeof(DOUBLETEXBITMAPVERTEX) == 32 && sizeof(COLORLIGHTVERTEX) == 28);

// A dynamic Default-pool buffer of `capacity` elements, locked append-or-discard.
class cl_DynamicBuffer {
 public:
  cl_DynamicBuffer() = default;
  ~cl_DynamicBuffer() { Release(); }
  cl_DynamicBuffer(const cl_DynamicBuffer&) = delete;
  cl_DynamicBuffer& operator=(const cl_DynamicBuffer&) = delete;

  // A vertex buffer (fvf non-zero) or a 16-bit index buffer (fvf 0).
  bool Create(gpu::Device* device, uint32_t capacity, uint32_t elementSize, uint32_t fvf);
  void Release();
  // A write pointer to `count` elements and the index of the first, or null when count
  // is 0 or more than the capacity, or the lock fails.
  void* Lock(uint32_t count, uint32_t& first);
  void Unlock();
  void DiscardNext() { m_discardNext = true; }

  bool IsCreated() const { return m_vertices || m_indices; }
  uint32_t Capacity() const { return m_capacity; }
  uint32_t Position() const { return m_position; }
  bool LastLockDiscarded() const { return m_lastDiscard; }
  gpu::VertexBuffer* VertexBuffer() const { return m_vertices; }
  gpu::IndexBuffer* IndexBuffer() const { return m_indices; }

 private:
  gpu::VertexBuffer* m_vertices = nullptr;
  gpu::IndexBuffer* m_indices = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_position = 0;
  uint32_t m_elementSize = 0;
  bool m_locked = false;
  bool m_discardNext = true;
  bool m_lastDiscard = false;
};

// What the last flush of a batch drew, and where its elements went.
struct FlushFigures {
  uint32_t indexCount = 0;
  uint32_t vertexCount = 0;
  uint32_t firstVertex = 0;
  uint32_t firstIndex = 0;
  bool discarded = false;  // the vertex buffer's lock started it again at 0
};

enum class BatchPrimitive : uint8_t { Triangles, Lines };

template <class V>
class tVertexBatch {
 public:
  // n: the creation number; the batch holds 3n vertices and 3n indices.
  // countQuads: whether quads add to the dynamic triangle count.
  tVertexBatch(uint32_t n, bool countQuads)
      : m_vertexCapacity(3 * n), m_indexCapacity(3 * n), m_countQuads(countQuads) {}
  bool Create(gpu::Device* device);
  void Release();
  void Reset();

  // Indices of one primitive, relative to the pending vertex count; each makes room
  // for its vertices (and flushes first when they would not fit). False when the
  // primitive can never fit in this batch.
  bool AddLine();
  bool AddTriangle();
  bool AddQuad();
  // The next vertex; one beyond the list is dropped with a trace line.
  void AddVertex(const V& v);

  // Draws what is pending as a triangle list (or as a line list for FlushLines).
  void Flush();
  void FlushLines();

  uint32_t PendingVertices() const { return m_numVertices; }
  uint32_t PendingIndices() const { return m_numIndices; }
  uint32_t VertexCapacity() const { return m_vertexCapacity; }
  uint32_t IndexCapacity() const { return m_indexCapacity; }
  bool Used() const { return m_used; }
  const FlushFigures& LastFlush() const { return m_last; }
  cl_DynamicBuffer& Vertices() { return m_vb; }
  cl_DynamicBuffer& Indices() { return m_ib; }

 private:
  bool Reserve(uint32_t vertices, uint32_t indices, BatchPrimitive kind);
  void Draw(BatchPrimitive kind);

  cl_DynamicBuffer m_ib;
  cl_DynamicBuffer m_vb;
  base::tArray<uint16_t> m_indexList;
  base::tArray<V> m_vertexList;
  uint32_t m_vertexCapacity, m_indexCapacity;
  uint32_t m_numIndices = 0, m_numVertices = 0;
  // Vertices the appended indices still wait for; they must follow before a flush.
  uint32_t m_reservedVertices = 0;
  bool m_used = false;
  bool m_countQuads;
  BatchPrimitive m_kind = BatchPrimitive::Triangles;
  FlushFigures m_last;
  gpu::Device* m_device = nullptr;
};

using DiffBatch = tVertexBatch<DIFFVERTEX>;
using ModelBatch = tVertexBatch<MODELVERTEX>;
using Diff2TBatch = tVertexBatch<DIFFVERTEX2T>;
using Diff3TBatch = tVertexBatch<DIFFVERTEX3T>;
using BitmapBatch = tVertexBatch<DIFFBITMAPVERTEX>;
using DoubleTexBitmapBatch = tVertexBatch<DOUBLETEXBITMAPVERTEX>;
using ColorLightBatch = tVertexBatch<COLORLIGHTVERTEX>;

// The batches, made on the current graphics device after its creation and after
// every reset, reset at each frame start and at render-target switches, released before
// a reset and with the device.
void CreateVertexBatches();
void ResetVertexBatches();
void ReleaseVertexBatches();

// The batches; null while they do not exist.
DiffBatch* GetDiffBatch();
// The particles' own batch of the same vertices, large enough for thousands of quads.
DiffBatch* GetParticleBatch();
ModelBatch* GetModelBatch();
Diff2TBatch* GetDiff2TBatch();
Diff3TBatch* GetDiff3TBatch();
BitmapBatch* GetBitmapBatch();
DoubleTexBitmapBatch* GetDoubleTexBitmapBatch();
ColorLightBatch* GetColorLightBatch();

// Vertex appends with the batches' argument orders. The bitmap forms put z at 0.5 and,
// without an explicit one, 1/w at 0.5.
void AddDiffVertex(float x, float y, float z, float u, float v, uint32_t color);
void AddModelVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void AddDiff2TVertex(float x, float y, float z, float tu1, float tv1, float tu2, float tv2, uint32_t color);
void AddDiff3TVertex(float x, float y, float z, float tu1, float tv1, float tu2, float tv2, float tu3,
                     float tv3, uint32_t color);
void AddBitmapVertex(float x, float y, float u, float v, uint32_t color);
void AddBitmapVertexRhw(float x, float y, float rhw, float u, float v, uint32_t color);
void AddColorLightVertex(float x, float y, float z, float nx, float ny, float nz, uint32_t color);

// Triangles appended through the counting operations since the last reset.
uint32_t GetDynamicTriangleCount();

}  // namespace win32dx9
