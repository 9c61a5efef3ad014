// Fuzzes the texture records: a texture list (name map and texture array) or a cube
// texture, chosen by the first byte.
#include "fuzz/cache_input.h"
#include "graphics/texture.h"

struct ListRecord {
  gfx::TextureList list;
};
bool Read(ListRecord& r, base::File& f) { return r.list.Read(f); }
bool Write(ListRecord& r, base::File& f) { return r.list.Write(f); }

struct CubeRecord {
  gfx::cl_CubeTexture cube;
};
bool Read(CubeRecord& r, base::File& f) { return r.cube.ReadCache(f); }
bool Write(CubeRecord& r, base::File& f) {
  // A cube whose faces are not files keeps the bytes it read.
  return r.cube.WriteCache(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1)
    FuzzCacheRecord<CubeRecord>("cube_cache", data + 1, size - 1);
  else
    FuzzCacheRecord<ListRecord>("texture_cache", data + 1, size - 1);
  return 0;
}
