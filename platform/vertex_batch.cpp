/*
 * Gathers primitives in memory and sends each pending group to the device as one indexed draw. An
 * Add call reserves room and writes the indices, AddVertex then supplies the vertices they name,
 * and Draw copies both lists into the dynamic buffers and empties them. Reserve may call Draw on
 * its own when the primitive kind changes or room runs out. The global batches share one triangle
 * counter, and the free functions at the end reach them through pointers that are null outside
 * their lifetime.
 */
#include "platform/vertex_batch.h"

#include <cstring>

#include "foundation/trace.h"
#include "platform/graphics_device.h"

namespace win32dx9 {

namespace {

// Shared by all batches: AddTriangle raises it in any of them, AddQuad only where m_countQuads is
// set. ResetVertexBatches zeroes it; flushing does not.
uint32_t g_dynamicTriangles = 0;

}  // namespace

// ---- Dynamic buffers --------------------------------------------------------------

bool cl_DynamicBuffer::Create(gpu::Device* device, uint32_t capacity, uint32_t elementSize, uint32_t fvf) {
  // Calling Create on a live buffer replaces it. On success exactly one of the two pointers is
  // set, which is how Lock and Unlock later tell the vertex case from the index case.
  Release();
  if (!device || capacity == 0) return false;
  const uint32_t usage = gpu::kUsageDynamic | gpu::kUsageWriteOnly;
  gpu::Result r;
  if (fvf)
    r = device->CreateVertexBuffer(capacity * elementSize, usage, fvf, gpu::Pool::Default, &m_vertices);
  else
    r = device->CreateIndexBuffer(capacity * elementSize, usage, gpu::Format::Index16, gpu::Pool::Default,
                                  &m_indices);
  if (!gpu::Succeeded(r)) {
    base::Trace("error: creating a dynamic %s buffer: %s (%s)", fvf ? "vertex" : "index", gpu::ResultName(r),
                gpu::ResultDescription(r));
    m_vertices = nullptr;
    m_indices = nullptr;
    return false;
  }
  // Capacity and position count elements, not bytes; Lock does the conversion.
  m_capacity = capacity;
  m_elementSize = elementSize;
  m_position = 0;
  m_discardNext = true;
  m_locked = false;
  return true;
}

void cl_DynamicBuffer::Release() {
  // A buffer still locked is unlocked while its pointer is valid.
  if (m_locked) Unlock();
  if (m_vertices) m_vertices->Release();
  if (m_indices) m_indices->Release();
  m_vertices = nullptr;
  m_indices = nullptr;
  m_capacity = m_position = 0;
}

// Also returns null when there is no buffer or the previous lock is still open. `first` is written
// only on success.
void* cl_DynamicBuffer::Lock(uint32_t count, uint32_t& first) {
  if (!IsCreated() || m_locked || count == 0 || count > m_capacity) return nullptr;
  uint32_t flags = gpu::kLockNoOverwrite | gpu::kLockNoSysLock;
  // An exact fit still appends: with capacity 1536 and position 1500, 36 elements go behind the
  // others and 37 start again at 0. No-overwrite promises the driver that ranges used by earlier
  // draws stay untouched; discard lets it supply new memory while they are still being read.
  const bool discard = m_discardNext || m_position + count > m_capacity;
  if (discard) {
    m_discardNext = false;
    m_position = 0;
    flags = gpu::kLockDiscard | gpu::kLockNoSysLock;
  }
  void* out = nullptr;
  // For 28-byte vertices, position 100 becomes byte offset 2800.
  const uint32_t offset = m_position * m_elementSize, bytes = count * m_elementSize;
  const gpu::Result r =
      m_vertices ? m_vertices->Lock(offset, bytes, &out, flags) : m_indices->Lock(offset, bytes, &out, flags);
  if (!gpu::Succeeded(r) || !out) {
    base::Trace("error: locking a dynamic buffer: %s (%s)", gpu::ResultName(r), gpu::ResultDescription(r));
    return nullptr;
  }
  m_locked = true;
  m_lastDiscard = discard;
  first = m_position;
  // The position moves by the full count at lock time, so the caller has to fill everything it
  // asked for.
  m_position += count;
  return out;
}

void cl_DynamicBuffer::Unlock() {
  if (!m_locked) return;
  if (m_vertices)
    m_vertices->Unlock();
  else if (m_indices)
    m_indices->Unlock();
  m_locked = false;
}

// ---- Batches ----------------------------------------------------------------------

template <class V>
bool tVertexBatch<V>::Create(gpu::Device* device) {
  m_device = device;
  // Marked as used so that the first Reset after creation does its full work.
  m_used = true;
  m_numIndices = m_numVertices = m_reservedVertices = 0;
  m_last = FlushFigures();
  // Stops at the first failure and leaves what was already made for Release or the destructor. The
  // lists come last, so without both buffers they stay empty and Reserve refuses every primitive.
  const bool ok = m_vb.Create(device, m_vertexCapacity, sizeof(V), V::FVF) &&
                  m_ib.Create(device, m_indexCapacity, sizeof(uint16_t), 0) &&
                  m_vertexList.Allocate(m_vertexCapacity) && m_indexList.Allocate(m_indexCapacity);
  return ok;
}

template <class V>
void tVertexBatch<V>::Release() {
  m_ib.Release();
  m_vb.Release();
  m_indexList.Free();
  m_vertexList.Free();
  m_device = nullptr;
}

template <class V>
void tVertexBatch<V>::Reset() {
  // Nothing appended before the reset is drawn after it, flushed or not.
  m_numIndices = m_numVertices = m_reservedVertices = 0;
  // No Draw since the last reset means both buffers are already set to discard.
  if (!m_used) return;
  m_last = FlushFigures();
  m_vb.DiscardNext();
  m_ib.DiscardNext();
  m_used = false;
}

// Makes room for one primitive, drawing the pending ones first if needed. That early draw happens
// only when no vertices are outstanding, since indices would otherwise name vertices not yet
// appended. Example: 256 quads in a 1536-index batch use all indices but only 1024 vertices, so
// quad 257 triggers the draw.
template <class V>
bool tVertexBatch<V>::Reserve(uint32_t vertices, uint32_t indices, BatchPrimitive kind) {
  if (vertices > m_vertexList.Count() || indices > m_indexList.Count()) return false;
  // Lines and triangles go out in separate draws; so does a batch that is full.
  if (m_numIndices && m_reservedVertices == 0 &&
      (kind != m_kind || m_numVertices + vertices > m_vertexList.Count() ||
       m_numIndices + indices > m_indexList.Count()))
    Draw(m_kind);
  // Still true here when an unfinished primitive prevented the early draw.
  if (m_numVertices + m_reservedVertices + vertices > m_vertexList.Count() ||
      m_numIndices + indices > m_indexList.Count()) {
    base::Trace("warning: primitive dropped, its vertex batch is full");
    return false;
  }
  m_kind = kind;
  m_reservedVertices += vertices;
  return true;
}

template <class V>
bool tVertexBatch<V>::AddLine() {
  if (!Reserve(2, 2, BatchPrimitive::Lines)) return false;
  // The base counts appended vertices, not reserved ones. A primitive's vertices must therefore
  // follow before the next Add call, or both primitives would name the same vertices.
  const uint16_t b = uint16_t(m_numVertices);
  m_indexList[m_numIndices++] = b;
  m_indexList[m_numIndices++] = uint16_t(b + 1);
  return true;
}

template <class V>
bool tVertexBatch<V>::AddTriangle() {
  if (!Reserve(3, 3, BatchPrimitive::Triangles)) return false;
  const uint16_t b = uint16_t(m_numVertices);
  for (uint16_t i = 0; i < 3; ++i) m_indexList[m_numIndices++] = uint16_t(b + i);
  ++g_dynamicTriangles;
  return true;
}

template <class V>
bool tVertexBatch<V>::AddQuad() {
  if (!Reserve(4, 6, BatchPrimitive::Triangles)) return false;
  const uint16_t b = uint16_t(m_numVertices);
  // Corners go round the outline; the two triangles share the diagonal 0-2. With 8 vertices
  // pending the indices are 8, 9, 10, 8, 10, 11.
  const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
  for (uint16_t i : quad) m_indexList[m_numIndices++] = uint16_t(b + i);
  if (m_countQuads) g_dynamicTriangles += 2;
  return true;
}

template <class V>
void tVertexBatch<V>::AddVertex(const V& v) {
  if (m_numVertices >= m_vertexList.Count()) {
    base::Trace("warning: vertex dropped, its vertex batch is full");
    return;
  }
  m_vertexList[m_numVertices++] = v;
  // Vertices may arrive without a reservation; the test keeps the count from wrapping below 0.
  if (m_reservedVertices) --m_reservedVertices;
}

template <class V>
void tVertexBatch<V>::Flush() {
  Draw(m_numIndices ? m_kind : BatchPrimitive::Triangles);
}

// Draws the pending indices in pairs, whatever kind they were added as.
template <class V>
void tVertexBatch<V>::FlushLines() {
  Draw(BatchPrimitive::Lines);
}

template <class V>
void tVertexBatch<V>::Draw(BatchPrimitive kind) {
  m_used = true;
  const uint32_t v = m_numVertices, i = m_numIndices;
  // Cleared before anything can fail, so every exit leaves the batch empty, and pending data is
  // dropped when a lock fails or no device is set.
  m_numVertices = m_numIndices = m_reservedVertices = 0;
  if (v == 0 || i == 0 || !m_device) return;
  uint32_t firstVertex = 0, firstIndex = 0;
  void* vertices = m_vb.Lock(v, firstVertex);
  if (!vertices) return;
  std::memcpy(vertices, m_vertexList.Data(), size_t(v) * sizeof(V));
  m_vb.Unlock();
  // The two buffers wrap independently. With 1536 elements each and flushes of 100 vertices and
  // 150 indices, the eleventh puts vertices at 1000 while its indices restart at 0.
  void* indices = m_ib.Lock(i, firstIndex);
  if (!indices) return;
  std::memcpy(indices, m_indexList.Data(), size_t(i) * sizeof(uint16_t));
  m_ib.Unlock();

  m_device->SetFVF(V::FVF);
  m_device->SetStreamSource(0, m_vb.VertexBuffer(), 0, sizeof(V));
  m_device->SetIndices(m_ib.IndexBuffer());
  const bool lines = kind == BatchPrimitive::Lines;
  // Indices stay relative to the batch; firstVertex is added to each by the device. If it is 100,
  // index 0 reads vertex 100. 150 indices make 50 triangles or 75 lines.
  m_device->DrawIndexedPrimitive(lines ? gpu::PrimitiveType::LineList : gpu::PrimitiveType::TriangleList,
                                 int32_t(firstVertex), 0, v, firstIndex, lines ? i / 2 : i / 3);
  m_last = FlushFigures{i, v, firstVertex, firstIndex, m_vb.LastLockDiscarded()};
}

// The member templates are defined only in this source, so a new vertex type needs its own line
// here to link.
template class tVertexBatch<DIFFVERTEX>;
template class tVertexBatch<MODELVERTEX>;
template class tVertexBatch<DIFFVERTEX2T>;
template class tVertexBatch<DIFFVERTEX3T>;
template class tVertexBatch<DIFFBITMAPVERTEX>;
template class tVertexBatch<DOUBLETEXBITMAPVERTEX>;
template class tVertexBatch<COLORLIGHTVERTEX>;

// ---- The globals ------------------------------------------------------------------

namespace {

DiffBatch* g_diff = nullptr;
ModelBatch* g_model = nullptr;
Diff2TBatch* g_diff2t = nullptr;
Diff3TBatch* g_diff3t = nullptr;
BitmapBatch* g_bitmap = nullptr;
DoubleTexBitmapBatch* g_doubleTex = nullptr;
ColorLightBatch* g_colorLight = nullptr;
// Particle quads: 3 x 21845 = 65535 vertices and indices, the most 16-bit indices
// reach, so thousands of equal-state particles go out in one draw.
DiffBatch* g_particle = nullptr;

// Replaces any existing batch. One whose creation failed is kept, so its getter returns non-null
// and its Add calls return false.
template <class B>
void CreateOne(B*& batch, gpu::Device* device, uint32_t n, bool countQuads) {
  delete batch;
  batch = new B(n, countQuads);
  if (!batch->Create(device)) base::Trace("error: creating a dynamic vertex batch");
}

template <class B>
void ReleaseOne(B*& batch) {
  if (!batch) return;
  batch->Release();
  delete batch;
  batch = nullptr;
}

}  // namespace

void CreateVertexBatches() {
  gpu::Device* device = grGetD3DDevice();
  if (!device) return;
  // The number is tripled by the constructor: 512 gives 1536 vertices and 1536 indices.
  CreateOne(g_diff, device, 512, false);
  CreateOne(g_model, device, 40000, true);
  CreateOne(g_diff2t, device, 512, false);
  CreateOne(g_diff3t, device, 512, false);
  CreateOne(g_bitmap, device, 512, true);
  CreateOne(g_doubleTex, device, 512, false);
  CreateOne(g_colorLight, device, 21333, true);
  CreateOne(g_particle, device, 21845, false);
}

void ResetVertexBatches() {
  g_dynamicTriangles = 0;
  if (g_diff) g_diff->Reset();
  if (g_model) g_model->Reset();
  if (g_diff2t) g_diff2t->Reset();
  if (g_diff3t) g_diff3t->Reset();
  if (g_bitmap) g_bitmap->Reset();
  if (g_doubleTex) g_doubleTex->Reset();
  if (g_colorLight) g_colorLight->Reset();
  if (g_particle) g_particle->Reset();
}

// Default-pool buffers have to be gone before a Direct3D 9 device can be reset. Afterwards the
// getters return null and the vertex append functions do nothing.
void ReleaseVertexBatches() {
  ReleaseOne(g_diff);
  ReleaseOne(g_model);
  ReleaseOne(g_diff2t);
  ReleaseOne(g_diff3t);
  ReleaseOne(g_bitmap);
  ReleaseOne(g_colorLight);
  ReleaseOne(g_doubleTex);
  ReleaseOne(g_particle);
}

DiffBatch* GetDiffBatch() { return g_diff; }
DiffBatch* GetParticleBatch() { return g_particle; }
ModelBatch* GetModelBatch() { return g_model; }
Diff2TBatch* GetDiff2TBatch() { return g_diff2t; }
Diff3TBatch* GetDiff3TBatch() { return g_diff3t; }
BitmapBatch* GetBitmapBatch() { return g_bitmap; }
DoubleTexBitmapBatch* GetDoubleTexBitmapBatch() { return g_doubleTex; }
ColorLightBatch* GetColorLightBatch() { return g_colorLight; }

// Feeds g_diff only; particle vertices go through AddVertex on GetParticleBatch(). Colour is the
// last argument but precedes u and v in the record.
void AddDiffVertex(float x, float y, float z, float u, float v, uint32_t color) {
  if (g_diff) g_diff->AddVertex(DIFFVERTEX{x, y, z, color, u, v});
}
void AddModelVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  if (g_model) g_model->AddVertex(MODELVERTEX{x, y, z, nx, ny, nz, u, v});
}
void AddDiff2TVertex(float x, float y, float z, float tu1, float tv1, float tu2, float tv2, uint32_t color) {
  if (g_diff2t) g_diff2t->AddVertex(DIFFVERTEX2T{x, y, z, color, tu1, tv1, tu2, tv2});
}
void AddDiff3TVertex(float x, float y, float z, float tu1, float tv1, float tu2, float tv2, float tu3,
                     float tv3, uint32_t color) {
  if (g_diff3t) g_diff3t->AddVertex(DIFFVERTEX3T{x, y, z, color, tu1, tv1, tu2, tv2, tu3, tv3});
}
void AddBitmapVertex(float x, float y, float u, float v, uint32_t color) {
  // The same 1/w on all corners makes texture coordinates interpolate linearly across the screen;
  // AddBitmapVertexRhw allows perspective.
  if (g_bitmap) g_bitmap->AddVertex(DIFFBITMAPVERTEX{x, y, 0.5f, 0.5f, color, u, v});
}
void AddBitmapVertexRhw(float x, float y, float rhw, float u, float v, uint32_t color) {
  if (g_bitmap) g_bitmap->AddVertex(DIFFBITMAPVERTEX{x, y, 0.5f, rhw, color, u, v});
}
void AddColorLightVertex(float x, float y, float z, float nx, float ny, float nz, uint32_t color) {
  if (g_colorLight) g_colorLight->AddVertex(COLORLIGHTVERTEX{x, y, z, nx, ny, nz, color});
}

uint32_t GetDynamicTriangleCount() { return g_dynamicTriangles; }

}  // namespace win32dx9
