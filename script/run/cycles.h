// Structures, arrays, modules and threads that hold one another in a ring (`s.me = s;`,
// `a.b = b; b.a = a;`, `v[0] = v;`, a module variable holding a structure that holds the
// module, a thread whose local, result or named value holds a structure that holds the
// thread) keep each other's counts above zero for ever once the cells that held them from
// outside are gone: counting alone never frees them. A collector of rings finds them
// later:
//
// - A structure, an array or a script function (a module is one too) whose count drops
//   and stays above zero is noted, once, as a possible root (VarExtension::Release; the
//   object carries whether it is noted, so a drop costs a test). One that dies while
//   noted takes itself out of the roots. A thread is noted the same way: from its making on
//   (WatchThreadForRings).
// - A collection walks what the noted roots reach through structure members, array
//   elements, a module's variables and members, and a thread's frames (locals and stack
//   up to its depth), result and named values (other objects are not looked into:
//   what they hold counts as held from outside; a function's parent is only pointed at),
//   and counts how often each object found is held from inside what it walked. One whose
//   count is higher is held from outside (a cell elsewhere, a running frame, a native):
//   it stays, and so does all it reaches. The rest only hold one another: each is held
//   here, emptied (a structure cleared, an array sized 0, a module's cells that hold
//   what was walked left nil, a thread's frames, result and named values let go), and
//   let go, which frees them. Every root is no longer noted after a collection; one
//   that stayed is noted again at its next drop. A running thread is held by what runs
//   it (ScriptVM::Resume), a waiting one by the context's list or by the native that
//   started it: either stays whole, with all its frames reach.
//
// Collections run where no C++ frame counts on an object without holding a count on it
// or on something that holds it from outside the rings (what a ring alone holds, plain
// counting would have freed when its last outside hold went: nothing may count on it):
// - when a thread's run is over (ScriptVM::Resume) and more than kRunRingBound roots are
//   noted: the interpreter is done with that thread's frames; callers further out (a
//   native that ran a script function) hold their values in counted cells. A run that
//   noted a few objects (a frame that let go of a large module array it was handed)
//   leaves them to a later collection rather than walking what they reach every run;
// - when a module's variables go (~BinCode), with those variables counted as inside;
// - when the context is reset or goes: whatever a thread let go is freed then at the
//   latest;
// - when the noted roots outgrow a bound (twice what the last collection found alive, at
//   least kRingBound), at the drop that notes one more. Every container of cells lets a
//   value go only once it is whole again (a destructor may look at any cell), so the walk
//   never reads one in the middle of a change; an object whose count is zero is being
//   destroyed and is neither walked nor emptied.
// A collection started while one runs (a destructor run by the emptying) does nothing:
// what was noted meanwhile waits for the next. The roots are kept per OS thread, as the
// objects are only ever counted on the thread that made them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "script/run/var.h"

namespace CSS {

// The fewest noted roots that make a drop run a collection.
constexpr size_t kRingBound = 4096;
// The noted roots beyond which the end of a thread's run collects.
constexpr size_t kRunRingBound = 256;

class Thread;

// From now on a drop of `thread` that leaves it held notes it as a possible root, as a
// structure's does: a ring it closes by being let go is then found.
void WatchThreadForRings(Thread* thread);

// A collection now. `dying` are `count` cells about to be destroyed (a module's
// variables): what they hold counts as held from inside, so a ring only they and the
// rings hold goes too; objects held from anywhere else stay as they are.
void CollectRings(const Var* const* dying = nullptr, size_t count = 0);

// A collection where roots are noted.
void CollectNotedRings();

// A collection where more than kRunRingBound roots are noted (a thread's run is over).
void CollectRingsAfterRun();

}  // namespace CSS
