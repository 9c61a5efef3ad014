// Counts every allocation of the process, so a benchmark can show that a frame makes
// none. Included by one source of a benchmark program: it replaces the global new.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

inline std::atomic<uint64_t> g_allocations{0};

// Kept out of line: inlined into callers the pairs look mismatched to the compiler.
__attribute__((noinline)) void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The replaced new allocates with malloc, so free is its match; GCC cannot see that
// once the pair is inlined into static initialisers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
