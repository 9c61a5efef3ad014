/*
 * Keeps a scope's variables as two parallel vectors, one of cells and one of name offsets into a
 * reference-counted pool that tables can share. Adding, copying, clearing and adopting must leave
 * both the same length, since an index stands for the same variable in each. Lookup by name first
 * resolves the text to a pool offset, then scans for that offset.
 */
#include "script/run/var_table.h"

#include <utility>

#include "foundation/trace.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"

namespace CSS {

VarTable::VarTable() : m_Names(new Vocabulary) {}

VarTable::~VarTable() = default;

Var* VarTable::Add(const char* name, const char* typeText, int32_t* index) {
  if (index) *index = -1;
  if (Count() >= kMaxCount) {
    base::Trace("too many variables in one scope (%d)", kMaxCount);
    return nullptr;
  }
  if (Count() == m_Capacity) {
    // The stored growth rule: 0, 5, 11, 18, 27, 38, ...
    int32_t grown = 5 + m_Capacity + m_Capacity / 4;
    m_Capacity = grown > kMaxCount ? kMaxCount : grown;
    m_Cells.reserve(static_cast<size_t>(m_Capacity));
    m_NameOffsets.reserve(static_cast<size_t>(m_Capacity));
  }
  const int32_t at = Count();
  m_NameOffsets.push_back(m_Names->Add(name ? name : ""));
  m_Cells.emplace_back();
  if (typeText) m_Cells.back().SetDeclaration(typeText);
  if (index) *index = at;
  return &m_Cells.back();
}

int32_t VarTable::Find(const char* name) const {
  if (!name) return -1;
  int32_t offset = m_Names->Find(name);
  if (offset < 0) return -1;
  // The shared pool can know a name this table lacks, so a pool hit alone proves nothing. Among
  // cells with the same offset the lowest index wins.
  for (size_t i = 0; i < m_NameOffsets.size(); ++i)
    if (m_NameOffsets[i] == offset) return static_cast<int32_t>(i);
  return -1;
}

const char* VarTable::GetName(int32_t index) const {
  if (static_cast<uint32_t>(index) >= m_NameOffsets.size()) return nullptr;
  return m_Names->StringAt(m_NameOffsets[index]);
}

void VarTable::CopyFrom(const VarTable& other) {
  if (&other == this) return;
  if (m_Names.Get() != other.m_Names.Get()) m_Names = other.m_Names;
  m_NameOffsets.assign(other.m_NameOffsets.begin(), other.m_NameOffsets.end());
  const size_t n = other.m_Cells.size();
  if (m_Cells.size() > n) m_Cells.resize(n);
  for (size_t i = 0; i < m_Cells.size(); ++i) {
    m_Cells[i].Reset();
    m_Cells[i].Assign(other.m_Cells[i]);
  }
  m_Cells.reserve(n);
  for (size_t i = m_Cells.size(); i < n; ++i) m_Cells.emplace_back().Assign(other.m_Cells[i]);
  m_Capacity = other.m_Capacity;
}

void VarTable::Clear() {
  m_Cells.clear();
  m_NameOffsets.clear();
  m_Capacity = 0;
  // Other tables may still use the old pool, so it is replaced, not emptied.
  m_Names = new Vocabulary;
}

bool VarTable::Serialize(ScriptIO& stream) const {
  stream.WriteU16(static_cast<uint16_t>(m_Cells.size()));
  m_Names->Write(stream);
  for (const Var& cell : m_Cells) cell.Serialize(stream);
  return !stream.HasError();
}

void VarTable::Adopt(ahead::tRefPtr<Vocabulary> names, std::vector<int32_t> nameOffsets,
                     std::vector<Var> cells) {
  m_Names = names ? names : ahead::tRefPtr<Vocabulary>(new Vocabulary);
  m_NameOffsets = std::move(nameOffsets);
  m_Cells = std::move(cells);
  // Cells left without a name get -1, which Find never matches; surplus offsets are cut.
  m_NameOffsets.resize(m_Cells.size(), -1);
  m_Capacity = static_cast<int32_t>(m_Cells.size());
}

}  // namespace CSS
