#include "script/run/kept_cells.h"

#include <algorithm>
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
  std::vector<Thread*> threads;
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

// Where the references on the live threads' frames point, in order (into `cells`): on
// their stacks, in the argument lists there (an argument may stand for its cell), and in
// their locals (so may a parameter).
void ReferredCells(std::vector<const Var*>& cells) {
  cells.clear();
  const auto note = [&cells](const Var& cell) {
    if (cell.IsReference()) cells.push_back(&cell.Target());
  };
  for (const Thread* thread : t_KeptCells.threads)
    for (uint32_t n = 0; n <= thread->GetDepth() && n < Thread::kMaxFrames; ++n)
      if (const Frame* frame = thread->FrameAt(n)) {
        for (uint32_t c = 0; c < frame->count && c < frame->stack.size(); ++c) {
          note(frame->stack[c]);
          if (VarArray* const list = frame->stack[c].GetExtension<VarArray>())
            for (int32_t i = 0; i < list->Count(); ++i) note(*list->At(i));
        }
        for (int32_t l = 0; l < frame->locals.Count(); ++l) note(*frame->locals.GetCell(l));
      }
  std::sort(cells.begin(), cells.end());
}

bool ReferredInto(const std::vector<const Var*>& referred, const KeptStorage& storage) {
  const auto at =
      std::lower_bound(referred.begin(), referred.end(), reinterpret_cast<const Var*>(storage.memory));
  return at != referred.end() && reinterpret_cast<const char*>(*at) < storage.memory + storage.bytes;
}

// Frees what no frame refers into; with `emptyOnly`, only storage whose cells hold no object.
void FreeUnreferred(bool emptyOnly) {
  KeptCells& all = t_KeptCells;
  if (all.kept.empty() || all.freeing) return;
  all.freeing = true;
  std::vector<const Var*>& referred = all.referred;
  ReferredCells(referred);
  std::vector<KeptStorage>& kept = all.kept;
  std::vector<KeptStorage>& freed = all.freed;
  freed.clear();
  size_t stays = 0;
  for (const KeptStorage& storage : kept) {
    if (ReferredInto(referred, storage) || (emptyOnly && storage.HoldsObject())) {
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

}  // namespace

void KeepCells(void* memory, size_t bytes, size_t cellsAt, size_t cells, FreeKeptStorage free) {
  KeptCells& all = t_KeptCells;
  const KeptStorage storage{static_cast<char*>(memory), bytes, cellsAt, cells, free};
  for (size_t i = 0; i < cells; ++i) (new (&storage.Cells()[i]) Var)->SetAuto(true);
  if (all.closed) return storage.Free();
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
  if (!t_KeptCells.closed) t_KeptCells.threads.push_back(thread);
}

void UnlistLiveThread(Thread* thread) {
  if (t_KeptCells.closed) return;
  std::vector<Thread*>& threads = t_KeptCells.threads;
  const auto it = std::find(threads.begin(), threads.end(), thread);
  if (it == threads.end()) return;
  *it = threads.back();
  threads.pop_back();
}

bool ReferredInto(const void* memory, size_t bytes) {
  if (t_KeptCells.closed) return false;
  std::vector<const Var*>& referred = t_KeptCells.referred;
  ReferredCells(referred);
  return ReferredInto(referred, {static_cast<char*>(const_cast<void*>(memory)), bytes, 0, 0, nullptr});
}

size_t KeptCellsCount() { return t_KeptCells.closed ? 0 : t_KeptCells.kept.size(); }

}  // namespace CSS
