#pragma once

#include <cstddef>
#include <new>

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
