#include "script/run/kept_cells.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <new>
#include <vector>

#include "script/run/thread.h"
#include "script/run/var.h"
#include "script/run/var_array.h"

namespace CSS {

namespace {

struct KeptStorage {
  char* memory;
  size_t bytes;
  size_t cellsAt;
  size_t cells;
  FreeKeptStorage free;

  Var* Cells() const { return reinterpret_cast<Var*>(memory + cellsAt); }
  bool HoldsObject() const {
    for (size_t i = 0; i < cells; ++i)
      if (Cells()[i].HoldsObject()) return true;
    return false;
  }
  void Free() const {
    for (size_t i = 0; i < cells; ++i)
      if (Cells()[i].HoldsObject()) Cells()[i].Reset();
    free(memory, bytes);
  }
};

// Kept storage (pieces, bytes) beyond which keeping more frees what it can at once
// (storage no frame refers into whose cells hold no object: giving it back calls nothing).
constexpr size_t kKeptBound = 1024;
constexpr size_t kKeptBytesBound = size_t{64} << 20;

struct KeptCells {
  std::vector<KeptStorage> kept;
  std::vector<Thread*> threads;  // live
  std::vector<Thread*> running;  // in a run now, innermost last
  std::vector<Thread*> changed;  // resting threads whose frames changed since they were looked at
  // Where the frames of the threads referred when each was last looked at, in order.
  std::vector<const Var*> resting;
  bool restingChanged = false;
  std::vector<const Var*> referred;  // (reused by each freeing)
  std::vector<KeptStorage> freed;
  size_t bytes = 0;
  // At least kKeptBound and kKeptBytesBound, twice what the last freeing kept.
  size_t bound = kKeptBound;
  size_t bytesBound = kKeptBytesBound;
  bool freeing = false;
  // Gone with its OS thread: no script runs there any more, and what lets cells go
  // later (objects let go at exit) frees their storage at once.
  bool closed = false;
  ~KeptCells() {
    freeing = true;
    while (!kept.empty()) {
      std::vector<KeptStorage> last;
      last.swap(kept);
      for (const KeptStorage& storage : last) storage.Free();
    }
    closed = true;
  }
};
thread_local KeptCells t_KeptCells;

// Whether `note` is true of a cell a reference on the thread's frames points to: on their
// stacks, in the argument lists there (an argument may stand for its cell), in their
// locals (so may a parameter). Stops at the first.
template <class Note>
bool AnyReferred(const Thread& thread, Note note) {
  const auto at = [&note](const Var& cell) { return cell.IsReference() && note(&cell.Target()); };
  const uint32_t depth = std::min(thread.GetDepth(), Thread::kMaxFrames - 1);
  for (uint32_t n = 0; n <= depth; ++n) {
    const Frame* const frame = thread.FrameAt(n);
    if (!frame) continue;
    const Var* const stack = frame->stack.data();
    const size_t count = std::min<size_t>(frame->count, frame->stack.size());
    for (size_t c = 0; c < count; ++c) {
      if (at(stack[c])) return true;
      if (VarArray* const list = stack[c].GetExtension<VarArray>())
        for (int32_t i = 0; i < list->Count(); ++i)
          if (at(*list->At(i))) return true;
    }
    const Var* const locals = frame->locals.Cells();
    for (int32_t l = 0; l < frame->locals.Count(); ++l)
      if (at(locals[l])) return true;
  }
  return false;
}

const Var* Address(const void* memory) { return static_cast<const Var*>(memory); }

bool Running(const KeptCells& all, const Thread* thread) {
  return std::find(all.running.begin(), all.running.end(), thread) != all.running.end();
}

// What a thread referred to while it rested is forgotten (it runs, or it is gone).
void Forget(KeptCells& all, Thread* thread) {
  all.restingChanged |= !thread->m_RestingRefs.empty();
  thread->m_RestingRefs.clear();
}

// The resting threads whose frames changed looked at again, and `resting` made anew where
// that changed what they refer to. (A thread that runs again meanwhile is looked at afresh
// each time instead, and once more when its run ends.)
void LookAtChangedThreads(KeptCells& all) {
  for (Thread* thread : all.changed) {
    thread->m_RestingChanged = false;
    Forget(all, thread);
    if (Running(all, thread)) continue;
    std::vector<const Var*>& cells = thread->m_RestingRefs;
    AnyReferred(*thread, [&cells](const Var* cell) {
      cells.push_back(cell);
      return false;
    });
    all.restingChanged |= !cells.empty();
  }
  all.changed.clear();
  if (!all.restingChanged) return;
  all.restingChanged = false;
  all.resting.clear();
  for (const Thread* thread : all.threads)
    all.resting.insert(all.resting.end(), thread->m_RestingRefs.begin(), thread->m_RestingRefs.end());
  std::sort(all.resting.begin(), all.resting.end(), std::less<>());
}

// Where the references on the live threads' frames point, in order (into `cells`).
void ReferredCells(KeptCells& all, std::vector<const Var*>& cells) {
  LookAtChangedThreads(all);
  cells.assign(all.resting.begin(), all.resting.end());
  for (const Thread* thread : all.running)
    AnyReferred(*thread, [&cells](const Var* cell) {
      cells.push_back(cell);
      return false;
    });
  std::sort(cells.begin(), cells.end(), std::less<>());
}

// Whether one of `cells` (in order) lies in `bytes` at `memory`.
bool AnyInside(const std::vector<const Var*>& cells, const void* memory, size_t bytes) {
  const auto at = std::lower_bound(cells.begin(), cells.end(), Address(memory), std::less<>());
  return at != cells.end() && std::less<>()(*at, Address(static_cast<const char*>(memory) + bytes));
}

// Whether a frame of a live thread refers into `bytes` of storage at `memory` now.
bool ReferredInto(KeptCells& all, const void* memory, size_t bytes) {
  LookAtChangedThreads(all);
  if (AnyInside(all.resting, memory, bytes)) return true;
  const auto begin = reinterpret_cast<uintptr_t>(memory);
  const auto inside = [begin, bytes](const Var* cell) {
    return reinterpret_cast<uintptr_t>(cell) - begin < bytes;
  };
  for (const Thread* thread : all.running)
    if (AnyReferred(*thread, inside)) return true;
  return false;
}

// Frees what no frame refers into; with `emptyOnly`, only storage whose cells hold no object.
void FreeUnreferred(bool emptyOnly) {
  KeptCells& all = t_KeptCells;
  if (all.kept.empty() || all.freeing) return;
  all.freeing = true;
  std::vector<const Var*>& referred = all.referred;
  ReferredCells(all, referred);
  std::vector<KeptStorage>& kept = all.kept;
  std::vector<KeptStorage>& freed = all.freed;
  freed.clear();
  size_t stays = 0;
  for (const KeptStorage& storage : kept) {
    if (AnyInside(referred, storage.memory, storage.bytes) || (emptyOnly && storage.HoldsObject())) {
      kept[stays++] = storage;
    } else {
      freed.push_back(storage);
      all.bytes -= storage.bytes;
    }
  }
  kept.resize(stays);
  // (what a cell lets go may keep more storage meanwhile: it waits for the next time)
  for (const KeptStorage& storage : freed) storage.Free();
  freed.clear();
  all.bound = std::max(kKeptBound, 2 * all.kept.size());
  all.bytesBound = std::max(kKeptBytesBound, 2 * all.bytes);
  all.freeing = false;
}

void Remove(std::vector<Thread*>& threads, Thread* thread) {
  const auto it = std::find(threads.begin(), threads.end(), thread);
  if (it == threads.end()) return;
  *it = threads.back();
  threads.pop_back();
}

}  // namespace

void LetGoCells(void* memory, size_t bytes, size_t cellsAt, size_t cells, FreeKeptStorage free) {
  KeptCells& all = t_KeptCells;
  if (all.closed || !ReferredInto(all, memory, bytes)) return free(memory, bytes);
  const KeptStorage storage{static_cast<char*>(memory), bytes, cellsAt, cells, free};
  for (size_t i = 0; i < cells; ++i) (new (&storage.Cells()[i]) Var)->SetAuto(true);
  all.kept.push_back(storage);
  all.bytes += bytes;
  if (all.kept.size() >= all.bound || all.bytes >= all.bytesBound) FreeUnreferred(true);
}

void FreeKeptCells() {
  if (!t_KeptCells.closed && !t_KeptCells.kept.empty()) FreeUnreferred(false);
}

void FreeKeptCellsAfterRun() {
  const KeptCells& all = t_KeptCells;
  if (!all.closed && (all.kept.size() > kRunKeptBound || all.bytes > kRunKeptBytes)) FreeUnreferred(false);
}

void ListLiveThread(Thread* thread) {
  if (t_KeptCells.closed) return;
  t_KeptCells.threads.push_back(thread);
  FramesChanged(thread);
}

void UnlistLiveThread(Thread* thread) {
  KeptCells& all = t_KeptCells;
  if (all.closed) return;
  Remove(all.threads, thread);
  if (thread->m_RestingChanged) Remove(all.changed, thread);
  thread->m_RestingChanged = false;
  Forget(all, thread);
}

void RunBegins(Thread* thread) {
  KeptCells& all = t_KeptCells;
  if (all.closed) return;
  all.running.push_back(thread);
  Forget(all, thread);
}

void RunEnds(Thread* thread) {
  KeptCells& all = t_KeptCells;
  if (all.closed) return;
  // (innermost last: a run ends before the run that made it)
  const auto it = std::find(all.running.rbegin(), all.running.rend(), thread);
  if (it != all.running.rend()) all.running.erase(std::next(it).base());
  FramesChanged(thread);
}

void FramesChanged(Thread* thread) {
  KeptCells& all = t_KeptCells;
  if (all.closed || thread->m_RestingChanged) return;
  thread->m_RestingChanged = true;
  all.changed.push_back(thread);
}

size_t KeptCellsCount() { return t_KeptCells.closed ? 0 : t_KeptCells.kept.size(); }

}  // namespace CSS
