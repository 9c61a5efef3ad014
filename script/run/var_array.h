// The array value: a resizable row of value cells, also the list that natives return
// when they return several values.
#pragma once

#include <memory>
#include <vector>

#include "script/run/var.h"

namespace CSS {

class VarArray final : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarArray", type "array"
  static constexpr Shape kShape = Shape::kArray;
  // The largest element count a declaration or a resize may ask for.
  static constexpr int32_t kMaxCount = 1 << 24;

  VarArray() : VarExtension(kShape) {}
  ~VarArray() override;

  // Argument and return lists come and go with every call: freed arrays are kept on a
  // short list for the next one instead of going back to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  // Argument lists: a few finished lists per OS thread are kept whole as spares (their
  // cells all-zero, count 0; one for each call level nested at once), so the next call
  // skips building and tearing down an array.
  // NewListIn stores a fresh empty array in `cell` (as SetExtension(new VarArray) does),
  // the spare when there is one, and returns it.
  static VarArray* NewListIn(Var& cell);
  // Takes the array `cell` holds back as a spare when that cell is its only holder (no
  // weak holder either) and dropping its elements cannot call out (none holds an object
  // other than a plain string, no cell beyond the inline ones). True when taken: `cell` is then all-zero, as
  // a Reset leaves it. False: nothing changed.
  static bool KeepAsSpare(Var& cell, VarArray* array);

  // Changes the element count; kept elements become plain copies of themselves (nil
  // elements and empty object slots plain nil). Cells never move: a reference to an
  // element stays valid while the array grows, and after a shrink it reads nil. New
  // elements are nil, with the auto flag when `autoNew` (they then take whatever is
  // assigned first). False (nothing changed) beyond kMaxCount.
  bool Resize(int32_t n, bool autoNew = false) {
    // An empty array filled within its inline cells (an argument list): those are
    // made nil and the count set, nothing else.
    if (m_Count == 0 && !autoNew && n > 0 && n <= kInline) {
      for (int32_t i = 0; i < n; ++i) {
        // A reference kept from before a shrink may have written into a spare cell.
        if (m_Inline[i].HoldsObject()) [[unlikely]]
          return ResizeSlow(n, autoNew);
        m_Inline[i].Reset();
      }
      m_Count = n;
      return true;
    }
    return n == m_Count || ResizeSlow(n, autoNew);
  }
  // Appends a plain copy of the value.
  void Append(const Var& value);
  Var* At(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(m_Count) ? &Cell(index) : nullptr;
  }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "array"; }
  std::string ToString() const override;
  int32_t Count() const override { return m_Count; }
  bool Assign(const Var& source) override;
  Var* GetElement(int32_t index) override { return At(index); }
  // An array does not grow by indexing: use Resize.
  Var* GetOrCreateElement(int32_t index) override { return At(index); }
  bool Add(Var& result, const Var& other) override;

 private:
  // The first few cells live in the array itself (argument lists and small arrays need
  // no further allocation), the rest in fixed-size blocks: growing never moves the
  // existing ones. Blocks wanted at once come from one slab, so a large array is one
  // allocation. Cells from m_Count up to m_Capacity are all-zero spares, except that a
  // growing Resize makes its new cells auto when asked.
  static constexpr int32_t kInline = 4;
  static constexpr int32_t kBlockShift = 6;
  static constexpr int32_t kBlockSize = 1 << kBlockShift;

  // A run of cells made at once; frees them (releasing what they hold) when it goes.
  // Large runs come from the system's pages (`pages`), the rest from the heap.
  struct Slab {
    Var* cells = nullptr;
    size_t count = 0;
    bool pages = false;
    Slab(Var* c, size_t n, bool p) : cells(c), count(n), pages(p) {}
    Slab(Slab&& other) noexcept : cells(other.cells), count(other.count), pages(other.pages) {
      other.cells = nullptr;
    }
    Slab& operator=(Slab&&) = delete;
    ~Slab();
  };

  Var& Cell(int32_t i) {
    if (i < kInline) return m_Inline[i];
    i -= kInline;
    return m_Blocks[static_cast<size_t>(i >> kBlockShift)][i & (kBlockSize - 1)];
  }
  const Var& Cell(int32_t i) const { return const_cast<VarArray*>(this)->Cell(i); }
  bool ResizeSlow(int32_t n, bool autoNew);
  // Makes room for n cells; new cells below `autoBelow` start with the auto flag.
  void Reserve(int32_t n, int32_t autoBelow = 0);

  Var m_Inline[kInline];
  std::vector<Var*> m_Blocks;  // each kBlockSize cells of a slab
  std::vector<Slab> m_Slabs;   // own the blocks: one or more each
  int32_t m_Capacity = kInline;
  int32_t m_Count = 0;
};

// ---- the cell accessors' array paths (declared in var.h) -------------------------------

inline int32_t Var::Count() const {
  const Var& t = Target();
  if (t.Kind() == kObject && t.m_Payload.object && t.m_Payload.object->GetShape() == VarArray::kShape)
    return static_cast<const VarArray*>(t.m_Payload.object)->Count();
  return t.CountSlow();
}

inline Var* Var::GetElement(int32_t index) const {
  const Var& t = Target();
  if (t.Kind() == kObject && t.m_Payload.object && t.m_Payload.object->GetShape() == VarArray::kShape)
    return static_cast<VarArray*>(t.m_Payload.object)->At(index);
  return t.GetElementSlow(index);
}

}  // namespace CSS
