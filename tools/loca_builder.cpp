// Makes the localised text table ("loca.bin") from a UTF-8 CSV file.
//
//   loca_builder texts.csv loca.bin
//
// The first row names the columns: "key", "text", then any extra columns
// ("delta", "lipsync", ...). Every further row is a key followed by its texts;
// fields may be quoted ("a ""quoted"", text"), and a missing field is empty.
#include <cstdio>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/text_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s in.csv out.bin\n", argv[0]);
    return 2;
  }
  std::string csv;
  if (!sys::ReadWholeFile(argv[1], csv)) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::vector<uint8_t> table;
  std::string error;
  if (!base::BuildTextTableFromCsv(csv, table, &error)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  if (!sys::WriteFileAtomic(argv[2], table.data(), table.size())) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
    return 1;
  }
  return 0;
}
