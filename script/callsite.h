// The shape of a simple call site in stack code: a call by name whose arguments are all
// int constants or locals,
//
//   array_create k; (push value c [push var 0]; array_assign i)*k;
//   push value <name>; push var by-name; call
//
// The interpreter runs such a site at once (no argument list at all for a native that
// takes plain values), so the fused code leaves its list to the interpreter.
#pragma once

#include <cstdint>

#include "script/instructions.h"
#include "script/var.h"

namespace CSS {

struct CallSite {
  static constexpr int32_t kMaxArgs = 4;
  struct Arg {
    int32_t value;  // the constant, or the local's slot
    bool local;
  };
  int32_t argc = 0;
  Arg args[kMaxArgs];
  uint32_t namePush = 0;    // the OP_PUSH_VALUE of the callee's name
  uint32_t nameLookUp = 0;  // the OP_PUSH_VAR after it
  uint32_t call = 0;        // the OP_CALL
};

// Reads the call site whose OP_ARRAY_CREATE is at `at` from a code blob's decoded
// layout (next instruction, int operand and operand kind by offset). False when the
// code there has another shape.
inline bool ReadCallSite(const uint8_t* code, const uint32_t* next, const int32_t* imm,
                         const uint8_t* immKind, uint32_t validEnd, uint32_t at, CallSite& site) {
  if (at >= validEnd || code[at] != OP_ARRAY_CREATE || immKind[at] != kInt) return false;
  const int32_t k = imm[at];
  if (k < 0 || k > CallSite::kMaxArgs) return false;
  uint32_t p = next[at];
  for (int32_t i = 0; i < k; ++i) {
    if (p >= validEnd || code[p] != OP_PUSH_VALUE || immKind[p] != kInt) return false;
    CallSite::Arg& arg = site.args[i];
    arg.value = imm[p];
    arg.local = false;
    p = next[p];
    if (p < validEnd && code[p] == OP_PUSH_VAR && immKind[p] == kInt && imm[p] == 0) {
      arg.local = true;
      p = next[p];
    }
    if (p >= validEnd || code[p] != OP_ARRAY_ASSIGN || immKind[p] != kInt || imm[p] != i) return false;
    p = next[p];
  }
  if (p >= validEnd || code[p] != OP_PUSH_VALUE || immKind[p] == kInt) return false;
  const uint32_t q = next[p];
  if (q >= validEnd || code[q] != OP_PUSH_VAR || immKind[q] != kInt || imm[q] != PUSHVAR_BY_NAME)
    return false;
  const uint32_t c = next[q];
  if (c >= validEnd || code[c] != OP_CALL) return false;
  site.argc = k;
  site.namePush = p;
  site.nameLookUp = q;
  site.call = c;
  return true;
}

}  // namespace CSS
