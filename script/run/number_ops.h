// The int operators the decoded records compute with (their typed steps, register steps
// and loop records): numbered once, with the instructions they come from, and what each
// computes from ints exactly as the value operators do.
#pragma once

#include <cstdint>
#include <iterator>

#include "script/run/instructions.h"

namespace CSS {
namespace ScriptVM {

// The operators as X(operator): the int ones, then the two that combine truths (0 or 1
// from any int).
// clang-format off
#define CSS_NUMBER_OPS(X) \
  X(B_ADD) X(B_SUB) X(B_MUL) X(B_DIV) X(B_MOD) X(B_SHL) X(B_SHR) X(B_AND) X(B_OR) X(B_XOR) \
  X(B_LT) X(B_LE) X(B_GT) X(B_GE) X(B_EQ) X(B_NE) X(B_LAND) X(B_LOR)
// clang-format on
#define CSS_NUMBER_OP_ENTRY(OP) OP,
enum NumberOp : uint8_t { CSS_NUMBER_OPS(CSS_NUMBER_OP_ENTRY) kNumberOpCount };
#undef CSS_NUMBER_OP_ENTRY

// The operator of a binary instruction (the truth ones where `truths`); -1 for one that
// has none.
inline int NumberOpOf(uint8_t op, bool truths = false) {
  // By instruction, from OP_MUL to OP_BIT_OR.
  static constexpr int8_t kOps[] = {B_MUL, B_DIV, B_MOD, B_ADD, B_SUB, B_SHL, B_SHR, B_LE,
                                    B_LT,  B_GE,  B_GT,  B_EQ,  B_NE,  B_AND, B_XOR, B_OR};
  static_assert(std::size(kOps) == OP_BIT_OR - OP_MUL + 1);
  if (truths && op == OP_LOGIC_AND) return B_LAND;
  if (truths && op == OP_LOGIC_OR) return B_LOR;
  return op >= OP_MUL && op <= OP_BIT_OR ? kOps[op - OP_MUL] : -1;
}

constexpr bool IsCompare(int b) { return b >= B_LT && b <= B_NE; }

// A step's amount: +1 for ++, -1 for -- (pre or post), 0 for any other instruction.
inline int StepAmount(uint8_t op) {
  return op == OP_PRE_INC || op == OP_POST_INC ? 1 : op == OP_PRE_DEC || op == OP_POST_DEC ? -1 : 0;
}

// The int operator `Op` on x (left) and y as the value operators compute it, wrapping
// (B_DIV and B_MOD only where IntApply lets them).
template <int Op>
[[gnu::always_inline]] inline int32_t IntResult(int32_t x, int32_t y) {
  const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
  if constexpr (Op == B_ADD) return static_cast<int32_t>(ux + uy);
  if constexpr (Op == B_SUB) return static_cast<int32_t>(ux - uy);
  if constexpr (Op == B_MUL) return static_cast<int32_t>(ux * uy);
  if constexpr (Op == B_DIV) return x / y;
  if constexpr (Op == B_MOD) return x % y;
  if constexpr (Op == B_SHL) return static_cast<int32_t>(ux << (y & 31));
  if constexpr (Op == B_SHR) return x >> (y & 31);
  if constexpr (Op == B_AND) return x & y;
  if constexpr (Op == B_OR) return x | y;
  if constexpr (Op == B_XOR) return x ^ y;
  if constexpr (Op == B_LT) return x < y;
  if constexpr (Op == B_LE) return x <= y;
  if constexpr (Op == B_GT) return x > y;
  if constexpr (Op == B_GE) return x >= y;
  if constexpr (Op == B_EQ) return x == y;
  if constexpr (Op == B_NE) return x != y;
  if constexpr (Op == B_LAND) return x != 0 && y != 0;
  if constexpr (Op == B_LOR) return x != 0 || y != 0;
  static_assert(Op < kNumberOpCount);
}

// The same into `out`; false where the plain operator fails instead (division by zero,
// the one overflowing quotient), with `out` unchanged.
template <int Op>
[[gnu::always_inline]] inline bool IntApply(int32_t x, int32_t y, int32_t& out) {
  if constexpr (Op == B_DIV || Op == B_MOD)
    if (y == 0 || (x == INT32_MIN && y == -1)) return false;
  out = IntResult<Op>(x, y);
  return true;
}

}  // namespace ScriptVM
}  // namespace CSS
