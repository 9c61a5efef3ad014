#pragma once

#include <cstddef>
#include <new>

// Pools of freed blocks are left out of address-sanitizer builds, which check every
// object on its own instead.
#if defined(__SANITIZE_ADDRESS__)
#define CSS_KEEP_FREED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CSS_KEEP_FREED_BLOCKS 0
#endif
#endif
#ifndef CSS_KEEP_FREED_BLOCKS
#define CSS_KEEP_FREED_BLOCKS 1
#endif

// A class's own operator new and delete through `pool` (a FreeBlocks of its size), or
// the heap's where freed blocks are not kept (the pool need not exist then).
#if CSS_KEEP_FREED_BLOCKS
#define CSS_NEW_FROM_FREE_BLOCKS(Class, pool)                        \
  void* Class::operator new(size_t size) { return pool.Take(size); } \
  void Class::operator delete(void* p, size_t size) { pool.Give(p, size); }
#else
#define CSS_NEW_FROM_FREE_BLOCKS(Class, pool)                             \
  void* Class::operator new(size_t size) { return ::operator new(size); } \
  void Class::operator delete(void* p, size_t) { ::operator delete(p); }
#endif

namespace CSS {

// Freed objects of one class, linked through their first bytes, for a class's own
// operator new and delete; one list per OS thread (kept `thread_local`), so no locking.
// The list gives its blocks back when the thread ends; objects freed after that go
// straight to the heap.
template <size_t BlockSize, int MaxBlocks = 64>
struct FreeBlocks {
  struct Block {
    Block* next;
  };
  Block* head = nullptr;
  int count = 0;
  bool closed = false;

  void* Take(size_t size) {
    if (size != BlockSize || !head) return ::operator new(size);
    Block* block = head;
    head = block->next;
    --count;
    return block;
  }
  void Give(void* p, size_t size) {
    if (!p) return;
    if (size != BlockSize || count >= MaxBlocks || closed) {
      ::operator delete(p);
      return;
    }
    Block* block = static_cast<Block*>(p);
    block->next = head;
    head = block;
    ++count;
  }
  ~FreeBlocks() {
    closed = true;
    while (head) {
      Block* next = head->next;
      ::operator delete(head);
      head = next;
    }
    count = 0;
  }
};

}  // namespace CSS
