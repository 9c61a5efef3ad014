// The array value: a resizable row of value cells, also the list that natives return
// when they return several values.
#pragma once

#include <deque>

#include "script/var.h"

namespace CSS {

class VarArray : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarArray", type "array"
  // The largest element count a declaration or a resize may ask for.
  static constexpr int32_t kMaxCount = 1 << 24;

  VarArray() = default;
  ~VarArray() override;

  // Changes the element count; kept elements become plain copies of themselves (nil
  // elements and empty object slots plain nil). Cells never move: a reference to an
  // element stays valid while the array grows, and after a shrink it reads nil. False
  // (nothing changed) beyond kMaxCount.
  bool Resize(int32_t n);
  // Appends a plain copy of the value.
  void Append(const Var& value);
  Var* At(int32_t index) { return static_cast<uint32_t>(index) < static_cast<uint32_t>(m_Count) ? &m_Cells[index] : nullptr; }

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
  // Cells in a deque: growing never moves the existing ones. Cells from m_Count on are
  // all-zero spares left by a shrink.
  std::deque<Var> m_Cells;
  int32_t m_Count = 0;
};

}  // namespace CSS
