// Fuzzes the archive-pack reader: the container header, the file count, the
// index records and their positions come from the input.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/resource_pack.h"
#include "foundation/trace.h"
#include "fuzz/input_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = FuzzInputPath("pack", ".pak");
  static base::PackedTree entry;
  if (!entry.Root()) {
    const std::string xml = "<Archive label=\"fuzz\" file=\"" + path + "\"/>";
    entry.ScanXml(xml.data(), xml.size());
  }
  if (!WriteFuzzInput(path, data, size)) return 0;

  ahead::tRefPtr<base::cl_FileArchive> archive(new base::cl_FileArchive());
  if (archive->Load(entry.Root())) {
    std::vector<uint8_t> bytes;
    int n = 0;
    for (const auto& [name, e] : archive->GetIndex()) {
      if (++n > 64) break;
      if (archive->ReadFileData(name.CStr(), bytes) && bytes.size() != e.size) __builtin_trap();
    }
  }
  return 0;
}
