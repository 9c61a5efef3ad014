#pragma once
// Large zero-filled blocks straight from the system, for big arrays of cells.
//
// A block of a few megabytes taken from the ordinary heap is mapped afresh for each
// request and comes back one small page at a time as it is first touched: in a virtual
// machine each of those faults costs microseconds, so filling a 24 MB block can take
// longer than the work done in it. Blocks from here sit on large pages where the system
// offers them (a couple of faults per block instead of thousands, and fewer translation
// misses when the block is read out of order), and on small pages otherwise.

#include <cstddef>

namespace sys {

// The size from which AllocatePages is worth calling instead of the heap.
inline constexpr size_t kLargeBlock = size_t{2} << 20;

// A block of at least `bytes` bytes, all zero, aligned to a large page; null when the
// system has no room.
void* AllocatePages(size_t bytes);

// Gives back a block from AllocatePages; `bytes` is the size it was asked for.
void FreePages(void* block, size_t bytes);

}  // namespace sys
