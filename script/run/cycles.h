// Structures and arrays that hold one another in a ring (`s.me = s;`, `a.b = b; b.a = a;`)
// keep each other's counts above zero for ever once the variables that held them are
// gone: counting alone never frees them. When a module's variables go, or a frame's
// locals where one of them holds a structure in such a ring, the structures and arrays
// they reached that nothing else holds are emptied, which frees the ring. (A ring of
// arrays alone that only a frame's locals reached is not looked for: that would mean
// reading through every array a function was handed, on every return.)
#pragma once

#include <vector>

#include "script/run/var.h"
#include "script/run/var_extension.h"

namespace CSS {

// `roots` are cells about to be destroyed. Every structure reachable from them (through
// structure members and array elements) whose holders are all among those cells and
// those structures is emptied; a structure held from anywhere else, and all it
// reaches, is left as it is.
void ReleaseRings(const std::vector<const Var*>& roots);

// Whether the structure `cell` holds may be in such a ring: something else holds it too.
[[gnu::always_inline]] inline bool MayHoldRing(const Var& cell) {
  const VarExtension* const object = cell.GetExtension();
  return object && object->GetShape() == VarExtension::Shape::kStruct && object->RefCount() > 1;
}

// ReleaseRings for the `count` cells from `cells` (a frame's locals about to go), where
// one of them may be in a ring.
void ReleaseRingsAmong(const Var* cells, int32_t count);

}  // namespace CSS
