// Fuzzes the texture-strip cache record and the image records of its frames.
#include "fuzz/cache_input.h"
#include "graphics/texture_strip.h"

struct StripRecord {
  gfx::cl_TextureStrip strip;
};
bool Read(StripRecord& r, base::File& f) { return r.strip.ReadCache(f); }
bool Write(StripRecord& r, base::File& f) { return r.strip.WriteCache(f); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzCacheRecord<StripRecord>("strip_cache", data, size);
  return 0;
}
