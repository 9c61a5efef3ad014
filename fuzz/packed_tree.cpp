// Fuzzes the stored form of packed trees: counts, tags, sizes, offsets and
// label texts all come from the input.
#include <cstdint>
#include <sstream>

#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace {

void Walk(base::PackedTree::Node node, int& budget) {
  if (--budget < 0 || !base::PackedTree::IsElement(node)) return;
  for (int32_t i = 0; i < base::PackedTree::AttributeCount(node); ++i) {
    base::PackedTree::Node value = base::PackedTree::AttributeValue(node, i);
    if (!value || base::PackedTree::NodeSize(value) == 0) __builtin_trap();
    base::PackedTree::AsString(value);
  }
  for (int32_t i = 0; i < base::PackedTree::ChildCount(node); ++i)
    Walk(base::PackedTree::Child(node, i), budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (base::SetTraceOutput([](const char*) {}), true);
  (void)quiet;
  base::PackedTree tree;
  if (!tree.Read(data, size)) {
    if (tree.Count() != 0) __builtin_trap();
    return 0;
  }
  int budget = 100000;
  Walk(tree.Root(), budget);
  base::Variant v;
  base::PackedTree::ToVariant(tree.Root(), v);
  std::stringstream stored;
  if (!tree.Write(stored)) __builtin_trap();
  base::PackedTree back;
  if (!back.Read(stored) || back.Count() != tree.Count()) __builtin_trap();
  return 0;
}
