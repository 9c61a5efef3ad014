// Storage of value cells that their container let go while a script may still refer to
// one of them. A reference to a structure's member or an array's element stays on a
// frame's stack until what it is pushed for is done (or in a parameter that stands for
// the argument's cell until the call returns), and meanwhile anything may let the
// container go: the right side of the assignment (`b.f = b = other;`), a call
// (`s.x = Drop();`, Drop letting `s` go), another thread while this one waits. The write
// through the reference must then not land in freed memory.
//
// So where a frame refers into a structure's member node or an array's cells when their
// container lets them go, the storage is not freed: their values are let go as before (at
// the same moment, in the same order), and the storage is kept with its cells nil and
// auto. A late write lands there and is lost, as a write into an object nothing reaches
// any more is in a language whose objects are collected. When enough is kept at the end
// of a thread's run, the storage no frame of any thread refers into is freed, first
// letting go of whatever a late write left in its cells; nothing reads them.
// Keeping more than a bound frees at once what no frame refers into and holds no object.
//
// Storage is let go far more often than a frame refers into it, so the look is cheap: the
// frames of the threads that run now (a run and the runs it makes through natives) are
// looked at each time, those of the threads that rest (waiting, suspended, done) only
// once after they changed, which their runs and the few changes made outside a run
// (FramesChanged) tell.
#pragma once

#include <cstddef>

namespace CSS {

class Thread;

// How kept storage is given back in the end.
using FreeKeptStorage = void (*)(void* memory, size_t bytes);

// Lets go of `bytes` of storage at `memory` whose value cells are `cells` cells from byte
// `cellsAt` on, their values let go already (destroyed or holding no object). Where no
// frame of a live thread refers into it, it can never be written late: `free` gives it
// back at once. Otherwise it is kept, the cells made nil with the auto flag, which takes
// any late write, and `free` gives it back later.
void LetGoCells(void* memory, size_t bytes, size_t cellsAt, size_t cells, FreeKeptStorage free);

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
// A thread's run begins and ends (Resume): meanwhile its frames are looked at afresh.
void RunBegins(Thread* thread);
void RunEnds(Thread* thread);
// A resting thread's frames changed outside a run of its own (a call set up on it, a reset,
// a pending call's cells built): they are looked at again before storage is next let go.
void FramesChanged(Thread* thread);

// The storage kept now (for tests).
size_t KeptCellsCount();

}  // namespace CSS
