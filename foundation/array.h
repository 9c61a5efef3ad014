#pragma once
// A fixed-size owning heap array: the element count and one block of elements, freed
// with the array. Index lists, byte buffers, texture lists and the vertex lists of the
// dynamic batches use it; its size is settled when it is made and never changes.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace base {

template <class T>
class tArray {
 public:
  tArray() = default;
  // n elements, value-initialised; an empty array when the block cannot be had or its
  // size in bytes does not fit 32 bits.
  explicit tArray(uint64_t n) { Allocate(n); }
  virtual ~tArray() { Free(); }
  tArray(const tArray&) = delete;
  tArray& operator=(const tArray&) = delete;

  // Replaces the contents by n fresh elements; false (and empty) when they cannot be had.
  bool Allocate(uint64_t n) {
    Free();
    if (n == 0) return true;
    if (n * sizeof(T) > std::numeric_limits<uint32_t>::max() || n > std::numeric_limits<uint32_t>::max())
      return false;
    m_data = new (std::nothrow) T[static_cast<size_t>(n)]();
    if (!m_data) return false;
    m_count = static_cast<uint32_t>(n);
    return true;
  }
  void Free() {
    delete[] m_data;
    m_data = nullptr;
    m_count = 0;
  }

  uint32_t Count() const { return m_count; }
  T* Data() { return m_data; }
  const T* Data() const { return m_data; }
  T& operator[](uint32_t i) { return m_data[i]; }
  const T& operator[](uint32_t i) const { return m_data[i]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_count; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_count; }

 private:
  uint32_t m_count = 0;
  T* m_data = nullptr;
};

}  // namespace base
