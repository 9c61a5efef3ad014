// Fuzzes the image cache record: grid, counts and tile files come from the input.
#include "fuzz/cache_input.h"
#include "graphics/image.h"

struct ImageRecord {
  gfx::cl_Image image;
};
bool Read(ImageRecord& r, base::File& f) { return r.image.ReadCache(f); }
bool Write(ImageRecord& r, base::File& f) { return r.image.WriteCache(f); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCacheRecord<ImageRecord>("image_cache", data, size);
  return 0;
}
