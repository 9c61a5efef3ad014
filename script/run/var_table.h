// The named variables of one scope: a module's globals, a function's parameters and
// locals (a call frame reads their names here: see FrameLocals). Cells by index, names
// in a shared name pool.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/var.h"

namespace CSS {

class Vocabulary;
class ScriptIO;

class VarTable {
 public:
  // A 16-bit count in the stored form.
  static constexpr int32_t kMaxCount = 32767;

  VarTable();
  ~VarTable();
  VarTable(const VarTable&) = delete;
  VarTable& operator=(const VarTable&) = delete;

  // Adds a variable; with a type text the cell is a declaration of it (the text must
  // outlive the cell: the compiler passes vocabulary or type-registry texts). The new
  // index goes to `index`. Null (index -1) once the table is full. Cells may move when
  // the table grows: a cell pointer is good until the next Add.
  Var* Add(const char* name, const char* typeText, int32_t* index = nullptr);
  Var* GetCell(int32_t index) {
    return static_cast<uint32_t>(index) < m_Cells.size() ? &m_Cells[index] : nullptr;
  }
  const Var* GetCell(int32_t index) const {
    return static_cast<uint32_t>(index) < m_Cells.size() ? &m_Cells[index] : nullptr;
  }
  // Index of the variable of that name, -1 when none.
  int32_t Find(const char* name) const;
  // Name of the variable at the index, null out of range.
  const char* GetName(int32_t index) const;
  int32_t Count() const { return static_cast<int32_t>(m_Cells.size()); }
  int32_t Capacity() const { return m_Capacity; }
  Vocabulary* Names() const { return m_Names.Get(); }

  // This table becomes a plain copy of the other (sharing its name pool). Keeps its
  // storage when large enough, so a call frame reuses its cells.
  void CopyFrom(const VarTable& other);
  void Clear();
  // u16 count, the name pool's block, then each cell's stream form.
  bool Serialize(ScriptIO& stream) const;

  // For the module-file reader: adopt names and cells as read.
  void Adopt(ahead::tRefPtr<Vocabulary> names, std::vector<int32_t> nameOffsets, std::vector<Var> cells);

 private:
  std::vector<Var> m_Cells;
  std::vector<int32_t> m_NameOffsets;  // pool offset of each cell's name
  int32_t m_Capacity = 0;
  ahead::tRefPtr<Vocabulary> m_Names;
};

}  // namespace CSS
