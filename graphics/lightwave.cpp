/*
 * Turns LightWave bytes into an owned lwo::Object and, for the importer, into regions, vertices
 * and faces of a mesh. ReadBytes checks the header and picks ReadLwob or ReadLwo2; both run
 * ForEachChunk, which hands over each chunk with a Reader bounded to it, and the chunk functions
 * fill the current layer or the object. Indices in a chunk count from the offsets set by the
 * latest points, polygons or tags chunk, so chunk order matters. FinishLayer runs after the last
 * chunk, once surfaces, maps and polygons are all read, and links them.
 */
#include "graphics/lightwave.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/file_helpers.h"
#include "graphics/mesh.h"

namespace base {

namespace {

using namespace lwo;

// Reads big-endian values from a block. Every read adds its size to the byte
// count; one that would leave the block sets the count to the error value,
// after which every read gives 0 without reading.
class Reader {
 public:
  // A block shorter than 2 GB cannot reach this value by ordinary counting.
  static constexpr uint32_t kError = 0x80000000u;

  // Borrows the bytes, which must outlive the reader. begin must not exceed end, or the unsigned
  // difference in Left() and Take() wraps.
  Reader(const uint8_t* data, size_t begin, size_t end) : m_data(data), m_pos(begin), m_end(end) {}

  bool Failed() const { return m_count == kError; }
  void Fail() { m_count = kError; }
  uint32_t Count() const { return m_count; }
  size_t Position() const { return m_pos; }
  // Giving 0 after a failure ends the loops that run while bytes are left and makes Skip(Left())
  // harmless.
  size_t Left() const { return Failed() ? 0 : m_end - m_pos; }

  // Compares n with what is left rather than adding it to the position, so a huge n cannot
  // overflow. The position stays put on failure, and Take(0) at the end of a block still succeeds.
  const uint8_t* Take(size_t n) {
    if (Failed() || n > m_end - m_pos) {
      m_count = kError;
      return nullptr;
    }
    const uint8_t* p = m_data + m_pos;
    m_pos += n;
    m_count += static_cast<uint32_t>(n);
    return p;
  }
  uint8_t U1() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t U2() {
    const uint8_t* p = Take(2);
    return p ? static_cast<uint16_t>(p[0] << 8 | p[1]) : 0;
  }
  int16_t I2() { return static_cast<int16_t>(U2()); }
  uint32_t U4() {
    const uint8_t* p = Take(4);
    return p ? static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                   static_cast<uint32_t>(p[2]) << 8 | p[3]
             : 0;
  }
  float F4() {
    const uint32_t bits = U4();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  Vector3 Vec3() {
    // x and y are read before the call because C++ does not fix the order in which arguments are
    // evaluated.
    const float x = F4(), y = F4();
    return Vector3(x, y, F4());
  }
  // A 2-byte index, or a 24-bit one behind a 0xFF byte.
  int32_t VX() {
    // The first byte is looked at before anything is taken, so the end has to be tested here.
    if (Failed() || m_pos >= m_end) {
      Fail();
      return 0;
    }
    // 00 05 gives 5, while FF 01 00 00 gives 65536. The result is never negative, which is why
    // callers test only the upper bound.
    if (m_data[m_pos] == 0xFF) {
      const uint8_t* p = Take(4);
      return p ? static_cast<int32_t>(p[1]) << 16 | static_cast<int32_t>(p[2]) << 8 | p[3] : 0;
    }
    return U2();
  }
  // Zero-terminated text padded to an even length; "" reads as no name.
  String S0() {
    if (Failed()) return String();
    size_t n = 0;
    while (m_pos + n < m_end && m_data[m_pos + n]) ++n;
    // The terminating zero must lie inside the block; text running up to the end is a failure.
    if (m_pos + n >= m_end) {
      Fail();
      return String();
    }
    const char* text = reinterpret_cast<const char*>(m_data + m_pos);
    // Counts the zero, then rounds up to even: "abc" takes 4 bytes, and "ab" takes 3 plus a pad
    // byte.
    const size_t length = n + 1;
    Take(length + (length & 1));
    return Failed() || n == 0 ? String() : String(text, static_cast<int32_t>(n));
  }
  void Skip(size_t n) { Take(n); }

 private:
  const uint8_t* m_data;
  size_t m_pos;
  size_t m_end;
  uint32_t m_count = 0;
};

struct Failure {
  uint32_t id = 0;
  int32_t pos = 0;
};

// Sub-chunks with 16-bit sizes to the end of the block, kept as they are.
bool ReadRecords(Reader& in, std::vector<Record>& out) {
  // An id and a size need 6 bytes; a shorter tail is skipped without error.
  while (!in.Failed() && in.Left() >= 6) {
    Record r;
    r.id = in.U4();
    const uint16_t size = in.U2();
    // The pad byte is consumed but not stored: a size of 5 moves on by 6 and keeps 5 bytes.
    const uint8_t* p = in.Take(size + (size & 1u));
    if (!p) return false;
    r.bytes.assign(p, p + size);
    out.push_back(std::move(r));
  }
  in.Skip(in.Left());
  return !in.Failed();
}

// The returned pointer stays good when more layers are added, since the vector moves only the
// unique_ptrs. The object remains the owner.
Layer* AddLayer(Object& object) {
  object.layers.push_back(std::make_unique<Layer>());
  return object.layers.back().get();
}

bool ReadPoints(Reader& in, Layer& layer, uint32_t size) {
  // A point is three 4-byte floats, so 30 bytes hold 2 points and the odd 6 are skipped below.
  const size_t n = size / 12;
  // Later polygons and maps count their points from here. With 8 points already in the layer,
  // index 3 in a following chunk means point 11.
  layer.pointOffset = static_cast<int32_t>(layer.points.size());
  layer.points.reserve(layer.points.size() + n);
  for (size_t i = 0; i < n && !in.Failed(); ++i) {
    Point p;
    p.position = in.Vec3();
    layer.points.push_back(std::move(p));
  }
  in.Skip(in.Left());
  return !in.Failed();
}

bool ReadLayer(Reader& in, Layer& layer, uint32_t size) {
  layer.index = in.U2();
  layer.flags = in.U2();
  layer.pivot = in.Vec3();
  layer.name = in.S0();
  // The parent is optional in the chunk; without it the field keeps its 0.
  if (in.Left() >= 2) layer.parent = in.U2();
  in.Skip(in.Left());
  return !in.Failed() && in.Count() <= size;
}

// The points, and for a per-polygon map the polygons too, must have been read already, as each
// index is checked against the present counts. On failure the half-filled map is dropped and the
// layer is left without it.
bool ReadVMap(Reader& in, Layer& layer, bool perPolygon) {
  auto map = std::make_unique<VMap>();
  map->perPolygon = perPolygon;
  map->type = in.U4();
  map->dimension = in.U2();
  map->name = in.S0();
  const int32_t points = static_cast<int32_t>(layer.points.size());
  const int32_t polygons = static_cast<int32_t>(layer.polygons.size());
  while (!in.Failed() && in.Left() > 0) {
    const int32_t point = in.VX() + layer.pointOffset;
    if (point >= points) return false;
    map->points.push_back(point);
    if (perPolygon) {
      const int32_t polygon = in.VX() + layer.polygonOffset;
      if (polygon >= polygons) return false;
      map->polygons.push_back(polygon);
    }
    // Each entry adds exactly dimension values, so the values of entry i start at i * dimension.
    for (int32_t k = 0; k < map->dimension; ++k) map->values.push_back(in.F4());
  }
  if (in.Failed()) return false;
  layer.maps.push_back(std::move(map));
  return true;
}

bool ReadPolygons(Reader& in, Layer& layer) {
  const uint32_t type = in.U4();
  const int32_t points = static_cast<int32_t>(layer.points.size());
  // Polygon tags and per-polygon maps that follow count from this polygon.
  layer.polygonOffset = static_cast<int32_t>(layer.polygons.size());
  while (!in.Failed() && in.Left() > 0) {
    const uint16_t word = in.U2();
    Polygon polygon;
    polygon.type = type;
    // The low 10 bits are the corner count and the top 6 are flags: 0x0404 means flags 0x0400 and
    // 4 corners.
    polygon.flags = word & 0xFC00u;
    const int32_t n = word & 0x3FF;
    polygon.corners.resize(static_cast<size_t>(n));
    for (Corner& c : polygon.corners) {
      c.point = in.VX() + layer.pointOffset;
      if (c.point >= points) return false;
    }
    // A failed VX reads as index 0 and can pass the range test, so the failure is caught here
    // before the polygon is stored.
    if (in.Failed()) return false;
    layer.polygons.push_back(std::move(polygon));
  }
  return !in.Failed();
}

bool ReadTags(Reader& in, Object& object) {
  // Empty names are stored as well, so a tag's number stays its place in the chunk plus this
  // offset.
  object.tagOffset = static_cast<int32_t>(object.tags.size());
  while (!in.Failed() && in.Left() > 0) object.tags.push_back(in.S0());
  return !in.Failed();
}

bool ReadPolygonTags(Reader& in, Object& object, Layer& layer) {
  const uint32_t type = in.U4();
  if (type != Id("SURF") && type != Id("PART") && type != Id("SMGP")) {
    in.Skip(in.Left());
    return !in.Failed();
  }
  const int32_t polygons = static_cast<int32_t>(layer.polygons.size());
  const int32_t tags = static_cast<int32_t>(object.tags.size());
  while (!in.Failed() && in.Left() > 0) {
    const int32_t polygon = in.VX() + layer.polygonOffset;
    const int32_t tag = in.VX() + object.tagOffset;
    // Must come before the indices are used: a failed read gives 0 and would otherwise retag the
    // first polygon of the chunk.
    if (in.Failed()) return false;
    if (polygon >= polygons || tag >= tags) return false;
    Polygon& p = layer.polygons[static_cast<size_t>(polygon)];
    if (type == Id("SURF"))
      p.tag = tag;
    else if (type == Id("PART"))
      p.part = tag;
    else
      p.smoothingGroup = tag;
  }
  return !in.Failed();
}

bool ReadSurface(Reader& in, Object& object, bool old) {
  auto surface = std::make_unique<Surface>();
  surface->name = in.S0();
  // Only the newer form has a second name before the records.
  if (!old) surface->sourceName = in.S0();
  if (!ReadRecords(in, surface->parameters)) return false;
  object.surfaces.push_back(std::move(surface));
  return true;
}

// Bounds from the points when the file gave none; points linked to their
// polygons; surfaces resolved; vertex-map entries attached; polygon normals.
bool FinishLayer(Object& object, Layer& layer, bool withMaps) {
  // Six zeros count as bounds not given, whether or not the file had a box.
  bool zero = true;
  for (float b : layer.bounds) zero = zero && b == 0.0f;
  if (zero && !layer.points.empty()) {
    float* b = layer.bounds;
    // Starts inside out so that the first point replaces all six. Points (1,2,3) and (4,0,5) end
    // as 1,0,3 and 4,2,5.
    b[0] = b[1] = b[2] = 1e20f;
    b[3] = b[4] = b[5] = -1e20f;
    for (const Point& p : layer.points) {
      const float v[3] = {p.position.x, p.position.y, p.position.z};
      for (int k = 0; k < 3; ++k) {
        if (v[k] < b[k]) b[k] = v[k];
        if (v[k] > b[k + 3]) b[k + 3] = v[k];
      }
    }
  }
  for (size_t i = 0; i < layer.polygons.size(); ++i)
    for (const Corner& c : layer.polygons[i].corners)
      layer.points[static_cast<size_t>(c.point)].polygons.push_back(static_cast<int32_t>(i));

  // Without tags no surface is looked up and each polygon keeps its null surface.
  if (!object.tags.empty()) {
    std::vector<Surface*> byTag(object.tags.size(), nullptr);
    // The first surface with the tag's name wins when several share it.
    for (size_t t = 0; t < object.tags.size(); ++t)
      for (const auto& s : object.surfaces)
        if (s->name == object.tags[t]) {
          byTag[t] = s.get();
          break;
        }
    for (Polygon& p : layer.polygons) {
      // Catches the tag of -1 that ReadLwob makes from surface number 0. A polygon no chunk tagged
      // has 0 and so takes the first tag.
      if (p.tag < 0 || p.tag >= static_cast<int32_t>(object.tags.size())) return false;
      Surface*& s = byTag[static_cast<size_t>(p.tag)];
      if (!s) {
        // A tag without a surface of its name gets a default one.
        auto made = std::make_unique<Surface>();
        made->name = object.tags[static_cast<size_t>(p.tag)];
        s = made.get();
        // The object owns the new surface, and FinishLayer for a later layer finds it by name
        // instead of making another.
        object.surfaces.push_back(std::move(made));
      }
      p.surface = s;
    }
  }

  if (withMaps) {
    for (const auto& map : layer.maps) {
      for (int32_t i = 0; i < map->Count(); ++i) {
        const int32_t point = map->points[static_cast<size_t>(i)];
        if (!map->perPolygon) {
          layer.points[static_cast<size_t>(point)].maps.push_back(VMapRef{map.get(), i});
          continue;
        }
        Polygon& p = layer.polygons[static_cast<size_t>(map->polygons[static_cast<size_t>(i)])];
        // Only the first corner on that point gets the entry; if the polygon does not use the
        // point, the entry is attached nowhere. The reference borrows the map, which the layer
        // owns.
        for (Corner& c : p.corners)
          if (c.point == point) {
            c.maps.push_back(VMapRef{map.get(), i});
            break;
          }
      }
    }
  }

  for (Polygon& p : layer.polygons) {
    // Points and lines span no plane, so they keep the default normal.
    if (p.corners.size() < 3) continue;
    const Vector3& a = layer.points[static_cast<size_t>(p.corners[0].point)].position;
    const Vector3& b = layer.points[static_cast<size_t>(p.corners[1].point)].position;
    const Vector3& c = layer.points[static_cast<size_t>(p.corners.back().point)].position;
    // Only the first, second and last corners decide the normal, which every corner then shares.
    p.normal = (b - a).Cross(c - a).Normalized();
    for (Corner& corner : p.corners) corner.normal = p.normal;
  }
  return true;
}

// Walks the chunks of the form, handing each to read(id, reader, size), which answers
// whether the chunk was sound. fail holds the position and id of the chunk being read;
// its id is cleared once every chunk has been read.
template <class ReadChunk>
bool ForEachChunk(const uint8_t* data, size_t size, Failure& fail, ReadChunk&& read) {
  // Needs at least 12 bytes, which ReadBytes has checked.
  Reader header(data, 0, size);
  header.U4();
  const uint32_t formSize = header.U4();
  header.U4();
  size_t pos = 12;
  // The form size leaves out the 8 bytes of "FORM" and the size itself: a size of 40 ends the walk
  // at 48.
  while (pos < static_cast<size_t>(formSize) + 8) {
    fail.pos = static_cast<int32_t>(pos);
    if (pos > size || size - pos < 8) return false;  // a pad byte may lie past the end
    Reader head(data, pos, size);
    const uint32_t id = head.U4();
    const uint32_t chunkSize = head.U4();
    fail.id = id;
    const size_t begin = pos + 8;
    if (chunkSize > size - begin) return false;
    // Bounded to this chunk, so a bad count inside it cannot run on into the next one.
    Reader in(data, begin, begin + chunkSize);
    if (!read(id, in, chunkSize)) return false;
    // Moves on by the stated size whatever read() consumed, which is how unknown chunks are passed
    // over. A 5-byte chunk at 12 is followed by one at 12 + 8 + 5 + 1 = 26.
    pos = begin + chunkSize + (chunkSize & 1u);
  }
  // If FinishLayer then fails, the caller gets id 0 with the position of the last chunk.
  fail.id = 0;
  return true;
}

Object* ReadLwob(const uint8_t* data, size_t size, Failure& fail) {
  auto object = std::make_unique<Object>();
  Layer* layer = AddLayer(*object);
  object->layerCount = 1;
  const bool read = ForEachChunk(data, size, fail, [&](uint32_t id, Reader& in, uint32_t chunkSize) {
    bool ok = true;
    if (id == Id("PNTS")) {
      ok = ReadPoints(in, *layer, chunkSize);
    } else if (id == Id("SRFS")) {
      // The surface names take the place of tags here, so FinishLayer resolves both forms alike.
      ok = ReadTags(in, *object);
    } else if (id == Id("POLS")) {
      const int32_t points = static_cast<int32_t>(layer->points.size());
      layer->polygonOffset = static_cast<int32_t>(layer->polygons.size());
      while (ok && !in.Failed() && in.Left() > 0) {
        Polygon polygon;
        polygon.type = Id("FACE");
        const int32_t n = in.U2();
        polygon.corners.resize(static_cast<size_t>(n));
        for (Corner& c : polygon.corners) {
          c.point = in.U2() + layer->pointOffset;
          // The polygon may still be stored with the bad index, but the cleared ok rejects the
          // whole object before FinishLayer uses it.
          if (c.point >= points) ok = false;
        }
        int32_t s = in.I2();
        // Surface numbers start at 1, and a negative one announces a detail count: -3 becomes tag
        // 2 with one more word taken.
        if (s < 0) {
          s = -s;
          in.U2();  // detail polygons follow as ordinary entries
        }
        polygon.tag = s - 1;
        if (in.Failed())
          ok = false;
        else
          layer->polygons.push_back(std::move(polygon));
      }
      ok = ok && !in.Failed();
    } else if (id == Id("SURF")) {
      ok = ReadSurface(in, *object, true);
    }
    return ok;
  });
  if (!read) return nullptr;
  if (!FinishLayer(*object, *layer, false)) return nullptr;
  return object.release();
}

Object* ReadLwo2(const uint8_t* data, size_t size, Failure& fail) {
  auto object = std::make_unique<Object>();
  // Made up front so that a file without a layer chunk has somewhere to put its points; the first
  // layer chunk fills this one and later ones add their own.
  Layer* layer = AddLayer(*object);
  bool seenLayer = false;
  const bool read = ForEachChunk(data, size, fail, [&](uint32_t id, Reader& in, uint32_t chunkSize) {
    bool ok = true;
    if (id == Id("LAYR")) {
      if (seenLayer) layer = AddLayer(*object);
      seenLayer = true;
      ++object->layerCount;
      ok = ReadLayer(in, *layer, chunkSize);
    } else if (id == Id("PNTS")) {
      ok = ReadPoints(in, *layer, chunkSize);
    } else if (id == Id("BBOX")) {
      for (float& b : layer->bounds) b = in.F4();
      ok = !in.Failed() && in.Count() <= chunkSize;
    } else if (id == Id("VMAP") || id == Id("VMAD")) {
      ok = ReadVMap(in, *layer, id == Id("VMAD"));
    } else if (id == Id("POLS")) {
      ok = ReadPolygons(in, *layer);
    } else if (id == Id("TAGS")) {
      ok = ReadTags(in, *object);
    } else if (id == Id("PTAG")) {
      ok = ReadPolygonTags(in, *object, *layer);
    } else if (id == Id("SURF")) {
      ok = ReadSurface(in, *object, false);
    } else if (id == Id("CLIP")) {
      auto clip = std::make_unique<Clip>();
      clip->index = in.U4();
      ok = ReadRecords(in, clip->parameters);
      object->clips.push_back(std::move(clip));
    } else if (id == Id("ENVL")) {
      auto envelope = std::make_unique<Envelope>();
      envelope->index = static_cast<uint32_t>(in.VX());
      ok = ReadRecords(in, envelope->parameters);
      object->envelopes.push_back(std::move(envelope));
    }
    return ok;
  });
  if (!read) return nullptr;
  if (!seenLayer) object->layerCount = 1;
  // Waits until all chunks are read, because a surface chunk may come after the polygons that name
  // it.
  for (auto& l : object->layers)
    if (!FinishLayer(*object, *l, true)) return nullptr;
  // The caller now owns the object; on the failure paths the unique_ptr frees it.
  return object.release();
}

// A form of 1 admits only "LWOB", 2 only "LWO2", and other values both. failID and failPos may be
// null and are written only on failure.
Object* ReadBytes(const uint8_t* data, size_t size, uint32_t* failID, int32_t* failPos, int form) {
  Failure fail;
  Object* object = nullptr;
  uint32_t type = 0;
  if (size >= 12) {
    Reader header(data, 0, size);
    const uint32_t id = header.U4();
    header.U4();
    type = header.U4();
    if (id != Id("FORM")) type = 0;
  }
  if (size < 12) {
    fail.pos = static_cast<int32_t>(size);
  } else if (type == Id("LWOB") && form != 2) {
    object = ReadLwob(data, size, fail);
  } else if (type == Id("LWO2") && form != 1) {
    object = ReadLwo2(data, size, fail);
  } else {
    fail.pos = 12;
  }
  if (!object) {
    if (failID) *failID = fail.id;
    // A pad byte may have carried the position past the end.
    if (failPos)
      *failPos = std::min<int32_t>(fail.pos, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
  }
  return object;
}

Object* ReadFile(const char* fileName, uint32_t* failID, int32_t* failPos, int form) {
  Blob bytes;
  if (!fileName || !LoadBinaryFile(fileName, bytes)) return nullptr;  // no failure position
  return ReadBytes(bytes.data, bytes.size, failID, failPos, form);
}

}  // namespace

lwo::Object* ReadLightWaveObject(const char* fileName, uint32_t* failID, int32_t* failPos) {
  return ReadFile(fileName, failID, failPos, 0);
}

// An "LWO2" file is refused here, with id 0 and position 12.
lwo::Object* ReadLightWaveObjectLwob(const char* fileName, uint32_t* failID, int32_t* failPos) {
  return ReadFile(fileName, failID, failPos, 1);
}

lwo::Object* ReadLightWaveObjectBytes(const uint8_t* data, size_t size, uint32_t* failID, int32_t* failPos) {
  return ReadBytes(data, size, failID, failPos, 0);
}

// The object owns its layers, maps and surfaces, so pointers into them end here. Null is allowed.
void FreeLightWaveObject(lwo::Object* object) { delete object; }

bool ImportLightWaveMesh(const char* fileName, Variant*, cl_Mesh* mesh) {
  lwo::Object* object = ReadLightWaveObject(fileName, nullptr, nullptr);
  if (!object) return false;
  mesh->vertexMode = 2;
  for (size_t i = 0; i < object->surfaces.size(); ++i) {
    lwo::Surface& s = *object->surfaces[i];
    // Remembers the region's index in the mesh, which need not equal i if the mesh already had
    // regions. The faces below look their region up by it.
    s.region = mesh->AppendRegion(s.name.CStr())->index;
  }
  // There is always a front layer, as both readers add one before reading chunks.
  const lwo::Layer& layer = *object->layers.front();
  std::vector<cl_Mesh::Vertex*> made;
  made.reserve(layer.points.size());
  for (const lwo::Point& p : layer.points) {
    // Negating both x and z is a rotation, not a mirror: (1,2,3) becomes (-1,2,-3).
    cl_Mesh::Vertex* v = mesh->AddVertex(-p.position.x, p.position.y, -p.position.z, 0, 0, 0, 0, 0);
    for (const lwo::VMapRef& ref : p.maps) {
      if (ref.map->type != lwo::Id("TXUV") || ref.map->dimension != 2) continue;
      // Two values per entry, so index 3 starts at value 6. With several such maps on a point, the
      // last one wins.
      const float* uv = &ref.map->values[static_cast<size_t>(ref.index) * 2];
      v->texCoord = Vector2(uv[0], 1.0f - uv[1]);
    }
    // Kept in step with the layer's points, so a corner's point number indexes this list directly.
    made.push_back(v);
  }
  for (const lwo::Polygon& p : layer.polygons) {
    cl_Mesh::Face* f = mesh->AddPolygon();
    f->region = p.surface ? mesh->regions[static_cast<size_t>(p.surface->region)] : nullptr;
    // Corners 0,1,2 are appended as 2,1,0. Testing before the decrement lets the unsigned k reach
    // 0 and stop.
    for (size_t k = p.corners.size(); k-- > 0;)
      f->vertices.Append(made[static_cast<size_t>(p.corners[k].point)]);
  }
  FreeLightWaveObject(object);
  return true;
}

}  // namespace base
