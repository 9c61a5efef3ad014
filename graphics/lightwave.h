// A reader of LightWave objects in their published IFF layouts, "LWO2" (layers,
// vertex maps, polygon tags) and the older "LWOB", into an object model, and
// the "lwo" mesh importer, which turns the first layer into a mesh. Surface
// parameters, clips and envelopes are kept as size-checked raw records.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/string.h"
#include "foundation/variant.h"
#include "foundation/vector.h"

namespace base {

class cl_Mesh;

namespace lwo {

// Four characters as one big-endian word ('FORM').
constexpr uint32_t Id(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// A sub-chunk as the file holds it.
struct Record {
  uint32_t id = 0;
  std::vector<uint8_t> bytes;
};

struct VMap {
  String name;
  uint32_t type = 0;  // "TXUV", "WGHT", ...
  int32_t dimension = 0;
  bool perPolygon = false;  // a "VMAD"
  std::vector<int32_t> points;
  std::vector<int32_t> polygons;  // per-polygon maps only
  std::vector<float> values;      // dimension per entry
  int32_t Count() const { return static_cast<int32_t>(points.size()); }
};

// A point's or corner's entry in a vertex map.
struct VMapRef {
  const VMap* map = nullptr;
  int32_t index = 0;
};

struct Point {
  Vector3 position;
  std::vector<int32_t> polygons;
  std::vector<VMapRef> maps;
};

struct Corner {
  int32_t point = 0;
  Vector3 normal;
  std::vector<VMapRef> maps;
};

struct Surface;

struct Polygon {
  int32_t tag = 0;  // tag number until surfaces are resolved
  Surface* surface = nullptr;
  int32_t part = 0;
  int32_t smoothingGroup = 0;
  uint32_t flags = 0;  // top 6 bits of the corner count, unshifted
  uint32_t type = 0;   // "FACE", "PTCH", ...
  Vector3 normal;
  std::vector<Corner> corners;
};

struct Layer {
  int32_t index = 0;
  int32_t flags = 0;
  Vector3 pivot;
  String name;
  int32_t parent = 0;
  float bounds[6] = {};
  std::vector<Point> points;
  int32_t pointOffset = 0;
  std::vector<Polygon> polygons;
  int32_t polygonOffset = 0;
  std::vector<std::unique_ptr<VMap>> maps;
};

struct Surface {
  String name;
  String sourceName;
  std::vector<Record> parameters;  // sub-chunks in file order
  int32_t region = -1;             // the mesh region made for it
};

struct Clip {
  uint32_t index = 0;
  std::vector<Record> parameters;
};

struct Envelope {
  uint32_t index = 0;
  std::vector<Record> parameters;
};

struct Object {
  std::vector<std::unique_ptr<Layer>> layers;
  std::vector<std::unique_ptr<Envelope>> envelopes;
  std::vector<std::unique_ptr<Clip>> clips;
  std::vector<std::unique_ptr<Surface>> surfaces;
  std::vector<String> tags;
  int32_t tagOffset = 0;
  int32_t layerCount = 0;
};

}  // namespace lwo

// Reads an "LWO2" file (an "LWOB" one is handed to the older reader). Null on
// failure; failID then receives the chunk being read and failPos the position
// in the file (12 when the header names no accepted form).
lwo::Object* ReadLightWaveObject(const char* fileName, uint32_t* failID, int32_t* failPos);
lwo::Object* ReadLightWaveObjectLwob(const char* fileName, uint32_t* failID, int32_t* failPos);
// The same over bytes in memory.
lwo::Object* ReadLightWaveObjectBytes(const uint8_t* data, size_t size, uint32_t* failID, int32_t* failPos);
void FreeLightWaveObject(lwo::Object* object);

// The "lwo" importer: the first layer's points (turned half about y), its
// polygons (corners reversed) and its surfaces as regions.
bool ImportLightWaveMesh(const char* fileName, Variant* context, cl_Mesh* mesh);

}  // namespace base
