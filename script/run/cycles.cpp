#include "script/run/cycles.h"

#include <cstdlib>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/bincode.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "script/run/var_array.h"

namespace CSS {

namespace {

bool Walked(VarExtension* object) {
  switch (object->GetShape()) {
    case VarExtension::Shape::kStruct:
    case VarExtension::Shape::kArray:
    case VarExtension::Shape::kFunction:
      return true;
    case VarExtension::Shape::kOther:
      return object->GetClassInfo() == &Thread::s_Class;
    default:
      return false;
  }
}

// The structure, array, module or thread a cell holds itself (a weak handle or a
// reference holds none); none that is being destroyed.
VarExtension* HeldValue(const Var& cell) {
  if (cell.Kind() != kObject) return nullptr;
  VarExtension* const object = cell.GetExtension();
  if (!object || object->RefCount() < 1) return nullptr;
  return Walked(object) ? object : nullptr;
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
  // Drops of `object` note it from now on (a thread: see WatchThreadForRings).
  static void Watch(VarExtension* object) {
    if (object->m_Ring == VarExtension::Ring::kNever) object->m_Ring = VarExtension::Ring::kCandidate;
  }

  // A module's or a function's cells: its variables and its members (the functions and
  // modules inside it among them). Its parent is only pointed at, and its code is no
  // structure: neither is walked.
  template <class Visit>
  static void ForEachCell(BinCode* module, Visit&& visit) {
    for (const auto& member : static_cast<const t_Named&>(module->m_Members).Members()) visit(member.second);
    for (int32_t i = 0; i < module->m_Locals.Count(); ++i) visit(*module->m_Locals.GetCell(i));
  }
  template <class Visit>
  static void ForEachCell(VarExtension* object, Visit&& visit) {
    switch (object->GetShape()) {
      case VarExtension::Shape::kStruct:
        for (const auto& member : static_cast<const t_Named*>(object)->Members()) visit(member.second);
        return;
      case VarExtension::Shape::kArray: {
        VarArray* const array = static_cast<VarArray*>(object);
        for (int32_t i = 0; i < array->Count(); ++i) visit(*array->At(i));
        return;
      }
      case VarExtension::Shape::kOther:
        ForEachCell(static_cast<Thread*>(object), visit);
        return;
      default:
        ForEachCell(static_cast<BinCode*>(object), visit);
    }
  }
  // A thread's cells: the locals and the stack of each frame up to its depth, its result
  // and its named values. The functions and blobs its frames hold are not walked.
  template <class Visit>
  static void ForEachCell(Thread* thread, Visit&& visit) {
    for (uint32_t depth = 0; depth <= thread->GetDepth() && depth < Thread::kMaxFrames; ++depth) {
      Frame* const frame = thread->FrameAt(depth);
      if (!frame) continue;
      if (Var* const locals = frame->locals.Cells())
        for (int32_t i = 0; i < frame->locals.Count(); ++i) visit(locals[i]);
      for (uint32_t i = 0; i < frame->count; ++i) visit(frame->stack[i]);
    }
    visit(thread->GetResult());
    for (const auto& value : static_cast<const t_Named&>(thread->Values()).Members()) visit(value.second);
  }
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
  object->RingSlot() = rings.count;
  rings.roots[rings.count++] = object;
  if (rings.count > rings.bound && !rings.collecting) RingRoots::Collect(nullptr, 0);
}

void VarExtension::ForgetRingRoot(VarExtension* object) {
  RingRoots& rings = t_Rings;
  const uint32_t slot = object->RingSlot();
  if (slot >= rings.count || rings.roots[slot] != object) return;
  VarExtension* const last = rings.roots[--rings.count];
  rings.roots[slot] = last;
  last->RingSlot() = slot;
}

void RingRoots::Collect(const Var* const* dying, size_t count) {
  using Ring = VarExtension::Ring;
  RingRoots& rings = t_Rings;
  if (rings.collecting) return;
  rings.collecting = true;
  // Each object found is marked as walked, with how often it is held from the dying
  // cells and from the objects found in its slot (free now: the roots are taken out
  // first, so one that dies later need not be found among them). Nothing is released
  // until the marks are gone again, so nothing dies, and nothing is noted, meanwhile.
  std::vector<VarExtension*> found;
  found.reserve(rings.count);
  const auto walk = [&found](VarExtension* object) {
    object->m_Ring = Ring::kWalked;
    object->RingSlot() = 0;
    found.push_back(object);
  };
  for (uint32_t i = 0; i < rings.count; ++i) {
    VarExtension* const root = rings.roots[i];
    root->m_Ring = Ring::kCandidate;
    if (root->RefCount() >= 1) walk(root);  // (else being destroyed)
  }
  rings.count = 0;
  const auto reach = [&walk](const Var& cell) {
    if (VarExtension* const object = HeldValue(cell)) {
      if (object->m_Ring != Ring::kWalked) walk(object);
      ++object->RingSlot();
    }
  };
  for (size_t i = 0; i < count; ++i) reach(*dying[i]);
  for (size_t i = 0; i < found.size(); ++i) ForEachCell(found[i], reach);

  // Held from elsewhere: alive, and so is everything it reaches (found already).
  std::vector<VarExtension*> work;
  for (VarExtension* object : found) {
    if (object->m_Ring != Ring::kWalked || object->RefCount() <= static_cast<int32_t>(object->RingSlot()))
      continue;
    object->m_Ring = Ring::kAlive;
    work.push_back(object);
    while (!work.empty()) {
      VarExtension* const holder = work.back();
      work.pop_back();
      ForEachCell(holder, [&work](const Var& cell) {
        if (VarExtension* const held = HeldValue(cell); held && held->m_Ring == Ring::kWalked) {
          held->m_Ring = Ring::kAlive;
          work.push_back(held);
        }
      });
    }
  }

  // The rest only hold one another: held here while they are emptied, then let go.
  std::vector<ahead::tRefPtr<VarExtension>> rest;
  std::vector<Var> taken;
  size_t alive = 0;
  for (VarExtension* object : found) {
    if (object->m_Ring == Ring::kWalked)
      rest.emplace_back(object);
    else
      ++alive;
    object->m_Ring = Ring::kCandidate;
  }
  for (auto& object : rest) {
    switch (object->GetShape()) {
      case VarExtension::Shape::kStruct:
        static_cast<t_Named*>(object.Get())->Clear();
        break;
      case VarExtension::Shape::kArray:
        static_cast<VarArray*>(object.Get())->Resize(0);
        break;
      case VarExtension::Shape::kOther: {
        // A thread only a ring holds is over: nothing runs it or resumes it again.
        Thread* const thread = static_cast<Thread*>(object.Get());
        thread->Reset();
        thread->GetResult().Reset();
        thread->Values().Clear();
        break;
      }
      default:
        // A module: each cell that holds what the walk went into is left nil, its value
        // let go once every object of the ring is emptied.
        ForEachCell(static_cast<BinCode*>(object.Get()), [&taken](const Var& held) {
          if (HeldValue(held)) taken.emplace_back().Swap(const_cast<Var&>(held));
        });
    }
  }
  taken.clear();
  rest.clear();

  rings.bound = alive * 2 > kRingBound ? alive * 2 : kRingBound;
  rings.collecting = false;
}

void WatchThreadForRings(Thread* thread) {
  if (thread) RingRoots::Watch(thread);
}

void CollectRings(const Var* const* dying, size_t count) { RingRoots::Collect(dying, count); }

void CollectNotedRings() {
  if (t_Rings.count) RingRoots::Collect(nullptr, 0);
}

void CollectRingsAfterRun() {
  if (t_Rings.count > kRunRingBound) RingRoots::Collect(nullptr, 0);
}

}  // namespace CSS
