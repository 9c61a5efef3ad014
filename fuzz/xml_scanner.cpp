// Fuzzes the fast XML scanner: any text either fails cleanly or gives a tree
// that can be walked, turned into a Variant, stored and read back.
#include <cstdint>
#include <sstream>
#include <string>

#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);  // adds the terminator
  base::PackedTree tree;
  if (!tree.ScanXml(text.c_str(), text.size(), "fuzz")) return 0;
  base::Variant v;
  base::PackedTree::ToVariant(tree.Root(), v);
  std::stringstream stored;
  if (!tree.Write(stored)) __builtin_trap();
  base::PackedTree back;
  if (!back.Read(stored)) __builtin_trap();  // the scanner's trees always pass validation
  if (back.Count() != tree.Count()) __builtin_trap();
  return 0;
}
