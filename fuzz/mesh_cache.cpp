// Reads arbitrary bytes as the body of a mesh cache: a refused body leaves the
// mesh empty, an accepted one writes back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "graphics/mesh.h"

namespace {

std::vector<uint8_t> Slurp(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzInputPath("mesh", ".bme");
  std::vector<uint8_t> bytes = {0, 0, 1, 0, 1};
  bytes.insert(bytes.end(), data, data + size);
  if (!WriteFuzzInput(path, bytes.data(), bytes.size())) return 0;
  base::File in;
  if (in.OpenVersioned(path.c_str(), base::File::READING, base::cl_Mesh::CACHE_VERSION) == 0) return 0;
  base::cl_Mesh mesh;
  const bool ok = mesh.ReadCache(in);
  in.Close();
  if (!ok) {
    if (!mesh.vertices.empty() || !mesh.faces.empty() || !mesh.regions.empty()) std::abort();
    return 0;
  }
  // Written, read and written again, a mesh gives the same bytes.
  const std::string first = FuzzInputPath("mesh_first", ".bme");
  const std::string second = FuzzInputPath("mesh_second", ".bme");
  base::File out;
  if (out.OpenVersioned(first.c_str(), base::File::WRITING, base::cl_Mesh::CACHE_VERSION) == 0) return 0;
  mesh.WriteCache(out);
  out.CloseComplete(1);
  base::cl_Mesh back;
  if (in.OpenVersioned(first.c_str(), base::File::READING, base::cl_Mesh::CACHE_VERSION) == 0) return 0;
  if (!back.ReadCache(in)) std::abort();
  in.Close();
  if (out.OpenVersioned(second.c_str(), base::File::WRITING, base::cl_Mesh::CACHE_VERSION) == 0) return 0;
  back.WriteCache(out);
  out.CloseComplete(1);
  if (Slurp(first) != Slurp(second)) std::abort();
  mesh.LinkVertexFaces();
  mesh.WeldVertices(0.01f);
  return 0;
}
