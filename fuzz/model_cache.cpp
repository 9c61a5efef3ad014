// Reads arbitrary bytes as the body of a model cache (".bmo") without a device: a
// refused body is never a crash, an accepted one writes back to the bytes it was
// read from.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "graphics/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("model", ".bmo");
  static const std::string again = FuzzInputPath("model_again", ".bmo");
  std::vector<uint8_t> bytes = {0, 0, 1, 0, 1};
  bytes.insert(bytes.end(), data, data + size);
  if (!WriteFuzzInput(path, bytes.data(), bytes.size())) return 0;
  base::File in;
  if (in.OpenVersioned(path.c_str(), base::File::READING, gfx::cl_Model::CACHE_VERSION) == 0) return 0;
  gfx::ModelData d;
  const bool ok = gfx::ParseModelCache(in, d);
  in.Close();
  if (!ok) return 0;
  // What was accepted holds together: every index names a vertex, every part lies
  // inside the indices.
  for (uint16_t i : d.indices)
    if (i >= d.vertexCount) std::abort();
  for (const gfx::ModelPart& p : d.parts)
    if (uint64_t(p.firstIndex) + 3 * uint64_t(p.primitiveCount) > d.indices.size()) std::abort();

  // Rebuilt with kept copies (no device: the buffers only keep their data) and
  // written again, the record is the bytes it was read from.
  gfx::cl_Model model;
  model.skinned = d.skinned;
  std::memcpy(model.reserved, d.reserved, sizeof d.reserved);
  model.format = d.format;
  model.vertices.Fill(d.vertexCount, d.stride, d.vertexFvf, d.vertices.empty() ? nullptr : d.vertices.data(),
                      true);
  model.indices.Fill(uint32_t(d.indices.size()), d.indices.empty() ? nullptr : d.indices.data(), true);
  model.parts = d.parts;
  model.opaquePartCount = d.opaquePartCount;
  base::File out;
  if (out.OpenVersioned(again.c_str(), base::File::WRITING, gfx::cl_Model::CACHE_VERSION) == 0) return 0;
  if (!model.WriteCache(out)) std::abort();
  out.CloseComplete(1);
  // The packed materials may be written in a canonical form of their own: compare
  // by reading the second file back.
  base::File back;
  if (back.OpenVersioned(again.c_str(), base::File::READING, gfx::cl_Model::CACHE_VERSION) == 0) std::abort();
  gfx::ModelData d2;
  if (!gfx::ParseModelCache(back, d2)) std::abort();
  back.Close();
  if (d2.vertices != d.vertices || d2.indices != d.indices || d2.parts.size() != d.parts.size() ||
      d2.opaquePartCount != d.opaquePartCount)
    std::abort();
  return 0;
}
