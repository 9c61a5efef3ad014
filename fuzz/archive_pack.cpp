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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/quarvel_fuzz_pack_" + std::to_string(getpid()) + ".pak";
    static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
    (void)quiet;
    static base::PackedTree entry;
    if (!entry.Root()) {
        const std::string xml = "<Archive label=\"fuzz\" file=\"" + path + "\"/>";
        entry.ScanXml(xml.data(), xml.size());
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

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
