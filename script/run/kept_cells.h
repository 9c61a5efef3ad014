// Storage of value cells that their container let go while a script may still refer to
// one of them. A reference to a structure's member or an array's element stays on a
// frame's stack until what it is pushed for is done (or in a parameter that stands for
// the argument's cell until the call returns), and meanwhile anything may let the
// container go: the right side of the assignment (`b.f = b = other;`), a call
// (`s.x = Drop();`, Drop letting `s` go), another thread while this one waits. The write
// through the reference must then not land in freed memory.
//
// So a structure's member nodes and an array's cells are not freed at once: their values
// are let go as before (at the same moment, in the same order), and the storage is kept
// with its cells nil and auto. A late write lands there and is lost, as a write into an
// object nothing reaches any more is in a language whose objects are collected. When
// enough is kept at the end of a thread's run, the storage no frame of any thread refers
// into is freed, first letting go of whatever a late write left in its cells; nothing
// reads them.
// Keeping more than a bound frees at once what no frame refers into and holds no object.
#pragma once

#include <cstddef>

namespace CSS {

class Thread;

// How kept storage is given back in the end.
using FreeKeptStorage = void (*)(void* memory, size_t bytes);

// Keeps `bytes` of storage at `memory` whose value cells are `cells` cells from byte
// `cellsAt` on, their values let go already (destroyed or holding no object): the cells
// are made nil with the auto flag, which takes any late write. `free` gives the storage
// back later.
void KeepCells(void* memory, size_t bytes, size_t cellsAt, size_t cells, FreeKeptStorage free);

// Whether a frame of a live thread refers into `bytes` of storage at `memory` now. Storage
// none refers into when its container lets it go can never be written late: it is freed
// at once (a large array's cells, where keeping them would cost a pass over each).
bool ReferredInto(const void* memory, size_t bytes);

// Frees the kept storage no frame of a live thread refers into, letting go of what its
// cells hold. Run where no C++ frame counts on a cell without a reference on a frame's
// stack: when the context is reset or goes.
void FreeKeptCells();
// The same when a thread's run is over, where more than kRunKeptBound pieces or
// kRunKeptBytes are kept: a run that let a few cells go leaves them to a later one rather
// than looking at every live thread's frames each run.
constexpr size_t kRunKeptBound = 256;
constexpr size_t kRunKeptBytes = size_t{4} << 20;
void FreeKeptCellsAfterRun();

// Threads whose frames are looked at: every thread from its making to its end.
void ListLiveThread(Thread* thread);
void UnlistLiveThread(Thread* thread);

// The storage kept now (for tests).
size_t KeptCellsCount();

}  // namespace CSS
