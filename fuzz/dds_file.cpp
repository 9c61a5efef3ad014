// Fuzzes the DDS reader: header, pixel format, level chain and cube faces come from the
// input, decoded to pixels as the picture loader does.
#include <cstdint>
#include <vector>

#include "backend/gpu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gpu::ImageInfo info;
  const bool known = gpu::ReadImageInfo(data, size, &info);
  std::vector<uint32_t> pixels;
  const bool decoded = gpu::DecodePicture(data, size, pixels, &info);
  if (decoded && (!known || pixels.size() != size_t(info.width) * info.height)) __builtin_trap();
  return 0;
}
