#include "script/run/cycles.h"

#include <unordered_map>
#include <unordered_set>

#include "foundation/refobj.h"
#include "script/run/named.h"
#include "script/run/var_array.h"

namespace CSS {

namespace {

// The structure or array a cell holds itself (a weak handle or a reference holds none).
VarExtension* HeldValue(const Var& cell) {
  if (cell.Kind() != kObject) return nullptr;
  VarExtension* const object = cell.GetExtension();
  if (!object) return nullptr;
  const VarExtension::Shape shape = object->GetShape();
  return shape == VarExtension::Shape::kStruct || shape == VarExtension::Shape::kArray ? object : nullptr;
}

template <class Visit>
void ForEachCell(VarExtension* object, Visit&& visit) {
  if (object->GetShape() == VarExtension::Shape::kStruct) {
    for (const auto& member : static_cast<const t_Named*>(object)->Members()) visit(member.second);
    return;
  }
  VarArray* const array = static_cast<VarArray*>(object);
  for (int32_t i = 0; i < array->Count(); ++i) visit(*array->At(i));
}

}  // namespace

void ReleaseRings(const std::vector<const Var*>& roots) {
  // How often each object found is held from the roots and from the objects found.
  std::unordered_map<VarExtension*, int32_t> inner;
  std::vector<VarExtension*> found;
  const auto count = [&](const Var& cell) {
    if (VarExtension* const object = HeldValue(cell))
      if (inner[object]++ == 0) found.push_back(object);
  };
  for (const Var* cell : roots) count(*cell);
  for (size_t i = 0; i < found.size(); ++i) ForEachCell(found[i], count);
  // Held from elsewhere: alive, and so is everything it reaches.
  std::unordered_set<VarExtension*> alive;
  std::vector<VarExtension*> work;
  for (VarExtension* object : found)
    if (object->RefCount() > inner[object] && alive.insert(object).second) work.push_back(object);
  while (!work.empty()) {
    VarExtension* const object = work.back();
    work.pop_back();
    ForEachCell(object, [&](const Var& cell) {
      if (VarExtension* const held = HeldValue(cell); held && alive.insert(held).second) work.push_back(held);
    });
  }
  // The rest only hold one another: held here while they are emptied, then let go.
  std::vector<ahead::tRefPtr<VarExtension>> rest;
  for (VarExtension* object : found)
    if (!alive.count(object)) rest.emplace_back(object);
  for (auto& object : rest) {
    if (object->GetShape() == VarExtension::Shape::kStruct)
      static_cast<t_Named*>(object.Get())->Clear();
    else
      static_cast<VarArray*>(object.Get())->Resize(0);
  }
}

void ReleaseRingsAmong(const Var* cells, int32_t count) {
  // Only where one of them may be in a ring: a structure held elsewhere too whose
  // members hold a structure or an array (one holding neither is in no ring).
  bool ring = false;
  for (int32_t i = 0; i < count && !ring; ++i)
    if (cells[i].Kind() == kObject && MayHoldRing(cells[i]))
      ForEachCell(cells[i].GetExtension(),
                  [&ring](const Var& member) { ring |= HeldValue(member) != nullptr; });
  if (!ring) return;
  std::vector<const Var*> roots;
  for (int32_t i = 0; i < count; ++i)
    if (HeldValue(cells[i])) roots.push_back(&cells[i]);
  ReleaseRings(roots);
}

}  // namespace CSS
