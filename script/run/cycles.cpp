#include "script/run/cycles.h"

#include <cstdlib>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/named.h"
#include "script/run/var_array.h"

namespace CSS {

namespace {

// The structure or array a cell holds itself (a weak handle or a reference holds none);
// none that is being destroyed.
VarExtension* HeldValue(const Var& cell) {
  if (cell.Kind() != kObject) return nullptr;
  VarExtension* const object = cell.GetExtension();
  if (!object || object->RefCount() < 1) return nullptr;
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

// The noted roots of one OS thread and the collector's state. Plain data with no
// destructor: objects that die while the thread's other objects are torn down at its end
// may still look for themselves here.
class RingRoots {
 public:
  VarExtension** roots;
  uint32_t count;
  uint32_t capacity;
  size_t bound;
  bool collecting;

  static void Collect(const Var* const* dying, size_t count);
};

namespace {
thread_local RingRoots t_Rings{nullptr, 0, 0, kRingBound, false};
}  // namespace

void VarExtension::NoteRingRoot(VarExtension* object) {
  RingRoots& rings = t_Rings;
  if (rings.count == rings.capacity) {
    const uint32_t capacity = rings.capacity ? rings.capacity * 2 : 256;
    void* grown = std::realloc(rings.roots, capacity * sizeof(VarExtension*));
    if (!grown) return;  // not noted: a ring it is in stays, as counting alone leaves it
    rings.roots = static_cast<VarExtension**>(grown);
    rings.capacity = capacity;
  }
  object->m_Ring = Ring::kNoted;
  object->m_RingSlot = rings.count;
  rings.roots[rings.count++] = object;
  if (rings.count > rings.bound && !rings.collecting) RingRoots::Collect(nullptr, 0);
}

void VarExtension::ForgetRingRoot(VarExtension* object) {
  RingRoots& rings = t_Rings;
  const uint32_t slot = object->m_RingSlot;
  if (slot >= rings.count || rings.roots[slot] != object) return;
  VarExtension* const last = rings.roots[--rings.count];
  rings.roots[slot] = last;
  last->m_RingSlot = slot;
}

void RingRoots::Collect(const Var* const* dying, size_t count) {
  RingRoots& rings = t_Rings;
  if (rings.collecting) return;
  rings.collecting = true;
  // The roots are taken out first: one that dies later need not be found among them.
  std::vector<VarExtension*> roots(rings.roots, rings.roots + rings.count);
  rings.count = 0;
  for (VarExtension* root : roots) root->m_Ring = VarExtension::Ring::kCandidate;

  // How often each object found is held from the dying cells and from the objects
  // found. Nothing is released until the walk is over, so nothing dies under it.
  std::unordered_map<VarExtension*, int32_t> inner;
  std::vector<VarExtension*> found;
  const auto reach = [&](const Var& cell) {
    if (VarExtension* const object = HeldValue(cell)) {
      const auto [at, fresh] = inner.try_emplace(object, 0);
      ++at->second;
      if (fresh) found.push_back(object);
    }
  };
  for (size_t i = 0; i < count; ++i) reach(*dying[i]);
  for (VarExtension* root : roots)
    if (root->RefCount() > 0 && inner.try_emplace(root, 0).second) found.push_back(root);
  for (size_t i = 0; i < found.size(); ++i) ForEachCell(found[i], reach);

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
  rest.clear();

  rings.bound = alive.size() * 2 > kRingBound ? alive.size() * 2 : kRingBound;
  rings.collecting = false;
}

void CollectRings(const Var* const* dying, size_t count) { RingRoots::Collect(dying, count); }

void CollectNotedRings() {
  if (t_Rings.count) RingRoots::Collect(nullptr, 0);
}

size_t NotedRingRoots() { return t_Rings.count; }

}  // namespace CSS
