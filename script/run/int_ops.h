// The int operators the faster forms of script code (fused segments, int functions)
// compute, numbered once, with the instructions they come from.
#pragma once

#include <cstdint>
#include <iterator>

#include "script/run/instructions.h"

namespace CSS {
namespace ScriptVM {

enum IntOp : uint8_t {
  B_ADD,
  B_SUB,
  B_MUL,
  B_DIV,
  B_MOD,
  B_SHL,
  B_SHR,
  B_AND,
  B_OR,
  B_XOR,
  B_LT,
  B_LE,
  B_GT,
  B_GE,
  B_EQ,
  B_NE,
  kIntOpCount
};

// The int operator of a binary instruction; -1 for one that has none.
inline int IntOpOf(uint8_t op) {
  // By instruction, from OP_MUL to OP_BIT_OR.
  static constexpr int8_t kOps[] = {B_MUL, B_DIV, B_MOD, B_ADD, B_SUB, B_SHL, B_SHR, B_LE,
                                    B_LT,  B_GE,  B_GT,  B_EQ,  B_NE,  B_AND, B_XOR, B_OR};
  static_assert(std::size(kOps) == OP_BIT_OR - OP_MUL + 1);
  return op >= OP_MUL && op <= OP_BIT_OR ? kOps[op - OP_MUL] : -1;
}

// The operator of a compound assignment; -1 for `=` itself and anything else.
inline int IntAssignOpOf(uint8_t op) {
  // By instruction, from OP_MUL_ASSIGN to OP_OR_ASSIGN.
  static constexpr int8_t kOps[] = {B_MUL, B_DIV, B_MOD, B_ADD, B_SUB, B_SHR, B_SHL, B_AND, B_XOR, B_OR};
  static_assert(std::size(kOps) == OP_OR_ASSIGN - OP_MUL_ASSIGN + 1);
  return op >= OP_MUL_ASSIGN && op <= OP_OR_ASSIGN ? kOps[op - OP_MUL_ASSIGN] : -1;
}

inline bool IsIntCompare(int b) { return b >= B_LT && b <= B_NE; }

// A comparison's negation: !(a < b) is a >= b (B_EQ for anything else).
inline int Negated(int b) {
  static constexpr int8_t kNegated[] = {B_GE, B_GT, B_LE, B_LT, B_NE, B_EQ};  // from B_LT to B_NE
  if (!IsIntCompare(b)) return B_EQ;
  return kNegated[b - B_LT];
}

}  // namespace ScriptVM
}  // namespace CSS
