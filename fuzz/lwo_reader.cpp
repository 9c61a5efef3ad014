// Reads arbitrary bytes as a LightWave object: a refused one names a chunk and
// a position inside the input, an accepted one converts into a mesh whose
// corners and regions all exist.
#include <cstdint>
#include <cstdlib>

#include "fuzz/input_file.h"
#include "graphics/lightwave.h"
#include "graphics/mesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  uint32_t failID = 0;
  int32_t failPos = -1;
  base::lwo::Object* object = base::ReadLightWaveObjectBytes(data, size, &failID, &failPos);
  if (!object) {
    if (failPos < 0 || static_cast<size_t>(failPos) > size) std::abort();
    return 0;
  }
  if (object->layers.empty()) std::abort();
  base::FreeLightWaveObject(object);

  const std::string path = FuzzInputPath("object", ".lwo");
  if (!WriteFuzzInput(path, data, size)) return 0;
  base::cl_Mesh mesh;
  if (!base::ImportLightWaveMesh(path.c_str(), nullptr, &mesh)) std::abort();
  for (const base::cl_Mesh::Face* f : mesh.faces) {
    if (f->region && (f->region->index < 0 || static_cast<size_t>(f->region->index) >= mesh.regions.size()))
      std::abort();
    for (int32_t c = 0; c < f->vertices.Count(); ++c)
      if (f->vertices[c]->index >= mesh.vertices.size()) std::abort();
  }
  return 0;
}
