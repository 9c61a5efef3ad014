// Fuzzes the file container: the versioned header, the completion flag and the
// zlib stream of a compressed container come from the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("container", ".bin");
  if (!WriteFuzzInput(path, data, size)) return 0;

  uint8_t buf[4096];
  for (uint32_t mode : {uint32_t(base::File::READING), uint32_t(base::File::COMPRESSED_READING)}) {
    base::File file;
    if (file.OpenVersioned(path.c_str(), mode, base::File::NO_VERSION) == 0) {
      file.Close();
      continue;
    }
    // Stored blocks and maps inside the payload, then the rest in pieces.
    base::Blob blob;
    blob.Read(file);
    base::StringIntMap map;
    base::ReadStringIntMap(file, map);
    int32_t step = 1;
    while (file.Read(buf, step)) step = step * 2 % 4096 + 1;
  }
  base::File plain;
  plain.Open(path.c_str(), base::File::COMPRESSED_READING);
  return 0;
}
