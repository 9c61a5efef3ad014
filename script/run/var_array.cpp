#include "script/run/var_array.h"

#include <new>

#include "backend/sys/memory.h"
#include "script/run/free_blocks.h"
#include "script/run/kept_cells.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {
VarExtension* CreateArray() { return new VarArray; }

// Printing an array that holds itself must end somewhere.
thread_local int t_PrintDepth = 0;
constexpr int kMaxPrintDepth = 16;

// Freed arrays (see FreeBlocks) and finished argument lists kept whole, each holding
// one count: nested calls each take one.
struct FreeArrays {
  FreeBlocks<sizeof(VarArray)> blocks;
  static constexpr int kMaxSpares = 48;  // more than the deepest call chain holds lists
  VarArray* spares[kMaxSpares] = {};
  int spareCount = 0;
  ~FreeArrays() {
    blocks.closed = true;
    while (spareCount > 0) {
      VarArray* last = spares[--spareCount];
      spares[spareCount] = nullptr;
      last->Release();
    }
  }
};
thread_local FreeArrays t_FreeArrays;
}  // namespace

void* VarArray::operator new(size_t size) { return t_FreeArrays.blocks.Take(size); }

void VarArray::operator delete(void* p, size_t size) {
  // (kept where a frame still refers to an inline cell, see kept_cells.h)
  static const size_t inlineAt = [] {
    VarArray probe;
    return static_cast<size_t>(reinterpret_cast<char*>(probe.m_Inline) - reinterpret_cast<char*>(&probe));
  }();
  LetGoCells(p, size, inlineAt, kInline,
             [](void* memory, size_t bytes) { t_FreeArrays.blocks.Give(memory, bytes); });
}

namespace {
// The cell strongly holds a string: releasing it frees text and nothing else.
bool HoldsPlainString(const Var& cell) {
  if (cell.Kind() != kObject) return false;
  VarExtension* object = cell.GetExtension();
  return object && object->GetShape() == VarString::kShape;
}
}  // namespace

VarArray* VarArray::NewListIn(Var& cell) {
  FreeArrays& pool = t_FreeArrays;
  if (pool.spareCount == 0) {
    VarArray* array = new VarArray;
    cell.SetExtension(array);
    return array;
  }
  VarArray* array = pool.spares[--pool.spareCount];
  pool.spares[pool.spareCount] = nullptr;
  cell.TakeObject(array);  // the spare's own count: the cell is now its one holder
  return array;
}

bool VarArray::KeepAsSpare(Var& cell, VarArray* array) {
  FreeArrays& pool = t_FreeArrays;
  if (!array || cell.Kind() != kObject || cell.GetExtension() != array || array->RefCount() != 1 ||
      array->HasWeakLinks() || !array->m_Blocks.empty() || pool.spareCount == FreeArrays::kMaxSpares ||
      pool.blocks.closed)
    return false;
  // Cells from the count up are all-zero already.
  const int32_t used = array->m_Count;
  for (int32_t i = 0; i < used; ++i)
    if (array->m_Inline[i].HoldsObject() && !HoldsPlainString(array->m_Inline[i])) return false;
  // Plain values and strings only: resetting them calls nothing else.
  for (int32_t i = 0; i < used; ++i) array->m_Inline[i].Reset();
  array->m_Count = 0;
  array->m_Capacity = kInline;
  cell.DetachObject();  // the cell's count becomes the spare's own
  pool.spares[pool.spareCount++] = array;
  return true;
}

const ClassInfo VarArray::s_Class = {"VarArray", &VarExtension::s_Class, &CreateArray};

VarArray::~VarArray() {
  // Plain values in the inline cells only: nothing released can look back at us.
  if (m_Blocks.empty()) {
    bool holding = false;
    for (int32_t i = 0; i < m_Count; ++i) holding |= m_Inline[i].HoldsObject();
    if (!holding) return;
  }
  // Take the cells out first: what they release may look at this array.
  Var cells[kInline];
  for (int32_t i = 0; i < kInline; ++i) cells[i].Swap(m_Inline[i]);
  std::vector<Slab> slabs;
  slabs.swap(m_Slabs);
  m_Blocks.clear();
  m_Count = 0;
  m_Capacity = kInline;
}

VarArray::Slab::~Slab() {
  if (!cells) return;
  // Plain values need no destructor call: only cells holding objects release them.
  for (size_t i = 0; i < count; ++i)
    if (cells[i].HoldsObject()) cells[i].Reset();
  const FreeKeptStorage free =
      pages ? static_cast<FreeKeptStorage>([](void* memory, size_t bytes) { sys::FreePages(memory, bytes); })
            : [](void* memory, size_t) { ::operator delete(memory); };
  // (kept where a frame still refers to a cell, see kept_cells.h)
  LetGoCells(cells, count * sizeof(Var), 0, count, free);
}

void VarArray::Reserve(int32_t n, int32_t autoBelow) {
  if (n <= m_Capacity) return;
  const int32_t blocks = (n - kInline + kBlockSize - 1) >> kBlockShift;
  const int32_t wanted = blocks - static_cast<int32_t>(m_Blocks.size());
  const size_t count = static_cast<size_t>(wanted) * kBlockSize;
  // A large array's cells go on pages of their own: see sys::AllocatePages.
  const size_t bytes = count * sizeof(Var);
  Var* slab = bytes >= sys::kLargeBlock ? static_cast<Var*>(sys::AllocatePages(bytes)) : nullptr;
  const bool pages = slab != nullptr;
  if (!slab) slab = static_cast<Var*>(::operator new(bytes));
  // The cells are made in one pass, the wanted auto flags with them.
  const int32_t first = m_Capacity;
  size_t autoCount = autoBelow > first ? static_cast<size_t>(autoBelow - first) : 0;
  if (autoCount > count) autoCount = count;
  for (size_t i = 0; i < autoCount; ++i) (new (slab + i) Var())->SetAuto(true);
  for (size_t i = autoCount; i < count; ++i) new (slab + i) Var();
  m_Slabs.emplace_back(slab, count, pages);
  m_Blocks.reserve(static_cast<size_t>(blocks));
  for (int32_t i = 0; i < wanted; ++i) m_Blocks.push_back(slab + static_cast<size_t>(i) * kBlockSize);
  m_Capacity += wanted * kBlockSize;
}

bool VarArray::ResizeSlow(int32_t n, bool autoNew) {
  if (n < 0) n = 0;
  if (n > kMaxCount) return false;
  if (n == m_Count) return true;
  const int32_t oldCapacity = m_Capacity;
  Reserve(n, autoNew ? n : 0);
  // New elements that were spare cells start over: a reference kept from before a
  // shrink may have written into one, and a new element is nil all the same. What such
  // a cell held is let go once the array is whole again.
  std::vector<Var> stale;
  for (int32_t i = m_Count; i < n && i < oldCapacity; ++i) {
    Var& cell = Cell(i);
    if (cell.HoldsObject()) stale.emplace_back().Swap(cell);
    cell.Reset();
    if (autoNew) cell.SetAuto(true);
  }
  int32_t kept = n < m_Count ? n : m_Count;
  for (int32_t i = 0; i < kept; ++i) {
    Var& cell = Cell(i);
    if (cell.IsNil()) {
      cell.Reset();
    } else {
      Var copy;
      copy.Assign(cell);
      cell.Swap(copy);
    }
  }
  for (int32_t i = n; i < m_Count; ++i) Cell(i).Reset();
  m_Count = n;
  return true;
}

void VarArray::Append(const Var& value) {
  Reserve(m_Count + 1);
  Var& cell = Cell(m_Count);
  if (cell.HoldsObject() || cell.GetTypeRecord()) {
    // A spare cell written through a reference kept from before a shrink: a new
    // element starts nil. `value` may be that very cell, so it is copied first.
    Var copy;
    copy.Assign(value);
    cell.Reset();
    cell.Swap(copy);
  } else {
    cell.Assign(value);  // `value` may be one of our own cells: none moves
  }
  ++m_Count;
}

bool VarArray::Assign(const Var& source) {
  int32_t n = source.Count();
  if (n > m_Count) return false;
  VarExtension* object = source.GetExtension();
  ExtensionHold hold(object);  // our cells may hold the only other reference to it
  for (int32_t i = 0; i < n; ++i) {
    Var* element = source.GetElement(i);
    if (!element || !Cell(i).AssignTyped(*element)) return false;
  }
  return true;
}

bool VarArray::Add(Var& result, const Var& other) {
  if (VarArray* list = other.GetExtension<VarArray>()) {
    int32_t n = list->Count();  // read once: `list` may be this array
    for (int32_t i = 0; i < n; ++i) Append(*list->At(i));
  } else {
    Append(other);
  }
  return true;
}

std::string VarArray::ToString() const {
  if (t_PrintDepth >= kMaxPrintDepth) return "(...)";
  ++t_PrintDepth;
  std::string text = "(";
  for (int32_t i = 0; i < m_Count; ++i) {
    std::string element = Cell(i).ToText();
    if (i > 0) text += ",";
    if (text.size() + element.size() > 240) {
      text += ",...";
      break;
    }
    text += element;
  }
  text += ")";
  --t_PrintDepth;
  return text;
}

}  // namespace CSS
