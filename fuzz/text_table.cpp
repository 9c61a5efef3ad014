// Fuzzes the localised text table: header, offsets, key table and texts come from
// the input, and every key is looked up with its columns.
#include <cstdint>
#include <string>

#include "foundation/text_table.h"
#include "foundation/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  base::TextTable table;
  if (!table.LoadMemory(data, size)) return 0;
  base::UnicodeString out;
  for (const char* ref : {"#a", "a", "#key rest", "#", "zz"}) {
    table.GetText(ref, out);
    table.GetColumnText(ref, "delta");
    table.GetColumnText(ref, "lipsync");
  }
  // Keys taken from the input's own bytes reach the text blocks.
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 16; at < text.size() && at < 4096; at += 1 + text.size() / 64) {
    const char* key = text.c_str() + at;
    table.GetText(key, out);
    table.GetColumnText(key, "delta");
  }
  base::Utf8ToU16(text.c_str());
  return 0;
}
