// Video layers from arbitrary input: an even first byte takes the rest as the layer
// element's attributes, an odd one as its compiled-scene body. Whatever is accepted
// holds a play mode and waits in range, and a body writes out, reads back and writes
// the same bytes again.
#include <cmath>
#include <cstdint>
#include <string>

#include "foundation/file.h"
#include "foundation/variant.h"
#include "fuzz/input_file.h"
#include "game/scene.h"
#include "game/video_layer.h"

namespace {

void CheckRanges(const cl_VideoLayer& layer) {
  const float lo = layer.GetMinWait(), hi = layer.GetMaxWait();
  if (layer.GetPlayMode() > 2 || !(lo >= 0.0f) || !(lo <= hi) || !(hi <= cl_VideoLayer::kMaxWait)) __builtin_trap();
  if (!(layer.w > 0.0f) || !(layer.h > 0.0f) || !std::isfinite(layer.x) || !std::isfinite(layer.y)) __builtin_trap();
}

bool ReadFrom(cl_VideoLayer& layer, const std::string& path) {
  return WithFuzzFile(path, false, [&](base::File& f) { return layer.ReadBinary(f); });
}

bool WriteTo(cl_VideoLayer& layer, const std::string& path) {
  return WithFuzzFile(path, true, [&](base::File& f) { return layer.WriteBinary(f); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static cl_Scene scene;
  static const std::string in = FuzzInputPath("video_layer", ".bin");
  static const std::string out = FuzzInputPath("video_layer", ".out");
  static const std::string again = FuzzInputPath("video_layer", ".again");
  if (data[0] % 2 == 0) {
    const std::string text = "<VideoLayer " + std::string(reinterpret_cast<const char*>(data + 1), size - 1) + "/>";
    base::Variant node;
    if (!base::Variant::LoadXmlText(node, text.c_str())) return 0;
    cl_VideoLayer layer(&scene);
    if (layer.ReadXml(node, false, false)) CheckRanges(layer);
    return 0;
  }
  if (!WriteFuzzInput(in, data + 1, size - 1)) return 0;
  cl_VideoLayer first(&scene);
  if (!ReadFrom(first, in)) return 0;
  CheckRanges(first);
  if (!WriteTo(first, out)) return 0;
  cl_VideoLayer second(&scene);
  if (!ReadFrom(second, out)) __builtin_trap();
  if (!WriteTo(second, again) || ReadFuzzFile(out) != ReadFuzzFile(again)) __builtin_trap();
  return 0;
}
