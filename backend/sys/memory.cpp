#include "backend/sys/memory.h"

#include <sys/mman.h>
#include <cstdint>

namespace sys {
namespace {
// What a mapping of `bytes` takes: whole large pages where it is large.
size_t Rounded(size_t bytes) {
  const size_t unit = bytes >= kLargeBlock ? kLargeBlock : size_t{4096};
  return (bytes + unit - 1) / unit * unit;
}
}  // namespace

void* AllocatePages(size_t bytes) {
  if (bytes == 0) bytes = 1;
  const size_t size = Rounded(bytes);
  // Mapped with a large page's worth to spare, then trimmed to an aligned run: the
  // system can only back aligned runs with large pages.
  const size_t spare = kLargeBlock;
  void* raw = mmap(nullptr, size + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + spare - 1) & ~(uintptr_t{spare} - 1);
  const size_t head = aligned - start, tail = spare - head;
  if (head > 0) munmap(raw, head);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  void* block = reinterpret_cast<void*>(aligned);
  // Only a hint: where large pages are off or used up the block stays on small ones.
  madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void FreePages(void* block, size_t bytes) {
  if (block) munmap(block, Rounded(bytes == 0 ? 1 : bytes));
}

}  // namespace sys
