// The int operators the decoded records compute with (their typed steps, register steps
// and loop records): numbered once, with the instructions they come from, and what each
// computes from ints exactly as the value operators do.
#pragma once

#include <cstdint>

#include "script/run/instructions.h"

namespace CSS {
namespace ScriptVM {

// The operators as X(operator, instruction): the int ones, then the two that combine
// truths (0 or 1 from any int).
// clang-format off
#define CSS_NUMBER_OPS(X) \
  X(B_ADD, OP_ADD) X(B_SUB, OP_SUB) X(B_MUL, OP_MUL) X(B_DIV, OP_DIV) X(B_MOD, OP_MOD) \
  X(B_SHL, OP_SHL) X(B_SHR, OP_SHR) X(B_AND, OP_BIT_AND) X(B_OR, OP_BIT_OR) X(B_XOR, OP_BIT_XOR) \
  X(B_LT, OP_LESS) X(B_LE, OP_LESS_EQUAL) X(B_GT, OP_GREATER) X(B_GE, OP_GREATER_EQUAL) \
  X(B_EQ, OP_EQUAL) X(B_NE, OP_NOT_EQUAL) X(B_LAND, OP_LOGIC_AND) X(B_LOR, OP_LOGIC_OR)
// clang-format on
#define CSS_NUMBER_OP_ENTRY(OP, ...) OP,
enum NumberOp : uint8_t { CSS_NUMBER_OPS(CSS_NUMBER_OP_ENTRY) kNumberOpCount };
#undef CSS_NUMBER_OP_ENTRY

// The operator of a binary instruction (the truth ones only where `truths`); -1 for one
// that has none.
inline int NumberOpOf(uint8_t op, bool truths = false) {
#define CSS_NUMBER_OP_OF(OP, OPC) \
  if (op == OPC) return OP < B_LAND || truths ? OP : -1;
  CSS_NUMBER_OPS(CSS_NUMBER_OP_OF)
#undef CSS_NUMBER_OP_OF
  return -1;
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
