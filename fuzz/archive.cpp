// Fuzzes the ".dat2" reader: the header, the entry table, the name pool and every
// entry's zlib stream come from the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/archive.h"
#include "fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("archive", ".dat2");
  if (!WriteFuzzInput(path, data, size)) return 0;

  base::FileArchive archive;
  if (archive.Open(path.c_str())) {
    for (int32_t i = 0; i < archive.GetEntryCount() && i < 64; ++i) {
      uint32_t n = 0;
      uint8_t* p = archive.LoadFile(archive.GetEntryName(i), &n);
      if (p && p[n] != 0) __builtin_trap();
      base::FileArchive::FreeBuffer(p);
    }
    base::FileArchive::FreeBuffer(archive.LoadFile("A\\B.TXT"));
  }
  return 0;
}
