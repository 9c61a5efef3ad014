#include "script/var_array.h"

namespace CSS {

namespace {
VarExtension* CreateArray() { return new VarArray; }

// Printing an array that holds itself must end somewhere.
thread_local int t_PrintDepth = 0;
constexpr int kMaxPrintDepth = 16;
}  // namespace

const ClassInfo VarArray::s_Class = {"VarArray", &VarExtension::s_Class, &CreateArray};

VarArray::~VarArray() {
  // Take the cells out first: what they release may look at this array.
  std::deque<Var> cells;
  cells.swap(m_Cells);
  m_Count = 0;
}

bool VarArray::Resize(int32_t n) {
  if (n < 0) n = 0;
  if (n > kMaxCount) return false;
  if (n == m_Count) return true;
  if (static_cast<size_t>(n) > m_Cells.size()) m_Cells.resize(n);
  int32_t kept = n < m_Count ? n : m_Count;
  for (int32_t i = 0; i < kept; ++i) {
    Var& cell = m_Cells[i];
    if (cell.IsNil()) {
      cell.Reset();
    } else {
      Var copy;
      copy.Assign(cell);
      cell.Swap(copy);
    }
  }
  for (int32_t i = n; i < m_Count; ++i) m_Cells[i].Reset();
  m_Count = n;
  return true;
}

void VarArray::Append(const Var& value) {
  if (static_cast<size_t>(m_Count) == m_Cells.size()) m_Cells.emplace_back();
  m_Cells[m_Count].Assign(value);  // `value` may be one of our own cells: none moves
  ++m_Count;
}

bool VarArray::Assign(const Var& source) {
  int32_t n = source.Count();
  if (n > m_Count) return false;
  VarExtension* object = source.GetExtension();
  ExtensionHold hold(object);  // our cells may hold the only other reference to it
  for (int32_t i = 0; i < n; ++i) {
    Var* element = source.GetElement(i);
    if (!element || !m_Cells[i].AssignTyped(*element)) return false;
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
    std::string element = m_Cells[i].ToText();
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
