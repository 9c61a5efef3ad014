// The int operators the decoded records compute with (their typed steps, register steps
// and loop records): numbered once, with the instructions they come from, and what each
// computes from ints exactly as the value operators do.
#pragma once

#include <cstdint>
#include <iterator>

#include "script/run/instructions.h"

namespace CSS {
namespace ScriptVM {

enum NumberOp : uint8_t {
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
  // The two that combine truths (0 or 1 from any int).
  B_LAND,
  B_LOR,
  kNumberOpCount
};

// The operators as X(ARG, operator, name) each: the int operators in NumberOp's order,
// and the two truth operators.
#define CSS_INT_OPS(X, ARG) \
  X(ARG, B_ADD, add)        \
  X(ARG, B_SUB, sub)        \
  X(ARG, B_MUL, mul)        \
  X(ARG, B_DIV, div)        \
  X(ARG, B_MOD, mod)        \
  X(ARG, B_SHL, shl)        \
  X(ARG, B_SHR, shr)        \
  X(ARG, B_AND, band)       \
  X(ARG, B_OR, bor)         \
  X(ARG, B_XOR, bxor)       \
  X(ARG, B_LT, lt)          \
  X(ARG, B_LE, le)          \
  X(ARG, B_GT, gt)          \
  X(ARG, B_GE, ge)          \
  X(ARG, B_EQ, eq)          \
  X(ARG, B_NE, ne)
#define CSS_TRUTH_OPS(X, ARG) \
  X(ARG, B_LAND, land)        \
  X(ARG, B_LOR, lor)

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

// The operator of a compound assignment; -1 for `=` itself and anything else.
inline int AssignOpOf(uint8_t op) {
  // By instruction, from OP_MUL_ASSIGN to OP_OR_ASSIGN.
  static constexpr int8_t kOps[] = {B_MUL, B_DIV, B_MOD, B_ADD, B_SUB, B_SHR, B_SHL, B_AND, B_XOR, B_OR};
  static_assert(std::size(kOps) == OP_OR_ASSIGN - OP_MUL_ASSIGN + 1);
  return op >= OP_MUL_ASSIGN && op <= OP_OR_ASSIGN ? kOps[op - OP_MUL_ASSIGN] : -1;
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
