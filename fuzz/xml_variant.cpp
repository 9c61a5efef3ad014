// Fuzzes the TinyXML road: any text either fails with a trace line or gives a
// tree that the engine's writer turns into XML which loads again (so saving a
// loaded file never produces one that cannot be read back).
#include <cstdint>
#include <string>

#include "foundation/trace.h"
#include "foundation/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  base::Variant tree;
  if (!base::Variant::LoadXmlText(tree, text.c_str(), "fuzz")) return 0;
  base::Text written;
  base::Variant::WriteXmlNode(written, tree, 0);
  base::Variant again;
  if (!base::Variant::LoadXmlText(again, written.CStr(), "fuzz")) __builtin_trap();
  return 0;
}
