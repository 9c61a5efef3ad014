// Fuzzes the picture files read through the loader registered for "tga", "bmp" and
// "dds": the file's bytes come from the input, its extension from the first byte.
#include <cstdint>
#include <string>

#include "foundation/pixel_buffer.h"
#include "fuzz/input_file.h"
#include "graphics/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const char* const kExtensions[3] = {".tga", ".bmp", ".dds"};
  const char* extension = kExtensions[data[0] % 3];
  const std::string path = FuzzInputPath("picture", extension);
  if (!WriteFuzzInput(path, data + 1, size - 1)) return 0;
  base::PixelBuffer32 pixels;
  if (gfx::LoadPictureFile(path.c_str(), 0, pixels) && pixels.data) {
    if (pixels.width <= 0 || pixels.height <= 0) __builtin_trap();
    volatile uint8_t last = pixels.data[size_t(pixels.width) * size_t(pixels.height) * 4 - 1];
    (void)last;
  }
  return 0;
}
