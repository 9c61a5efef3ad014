// Reads arbitrary bytes as a zone file into a small walk-area mesh; whatever
// the file holds, reading applies hints or skips them without failing.
#include <cstdint>

#include "fuzz/input_file.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzInputPath("zoneinfo", ".scene");
  if (!WriteFuzzInput(path, data, size)) return 0;
  static base::cl_Mesh* mesh = [] {
    auto* m = new base::cl_Mesh;
    base::cl_Mesh::Vertex* v[9];
    for (int i = 0; i < 9; ++i) v[i] = m->AddVertex(float(i % 3) * 10, 0, float(i / 3) * 10, 0, 1, 0, 0, 0);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        m->AddFace(v[r * 3 + c], v[r * 3 + c + 3], v[r * 3 + c + 4]);
        m->AddFace(v[r * 3 + c], v[r * 3 + c + 4], v[r * 3 + c + 1]);
      }
    return m;
  }();
  ZoneInfo::Read(*mesh, path.c_str());
  return 0;
}
