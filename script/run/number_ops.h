// The number operators the number functions (purecode.h) compute in their registers:
// numbered once, with the instructions they come from, what each computes from ints or
// floats exactly as the value operators do, and the reading of the stack code they are
// translated from.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

#include "script/run/bincode.h"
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
  kIntOpCount,
  // The two that combine truths (0 or 1 from any int).
  B_LAND = kIntOpCount,
  B_LOR,
  kNumberOpCount
};

// The operators as X(ARG, operator, name) each: the arithmetic ones ints and floats
// share, the comparisons, the int operators in NumberOp's order (those two with the bit
// operators between), the two truth operators, and the float ones.
#define CSS_ARITH_OPS(X, ARG) \
  X(ARG, B_ADD, add)          \
  X(ARG, B_SUB, sub)          \
  X(ARG, B_MUL, mul)          \
  X(ARG, B_DIV, div)          \
  X(ARG, B_MOD, mod)
#define CSS_COMPARES(X, ARG) \
  X(ARG, B_LT, lt)           \
  X(ARG, B_LE, le)           \
  X(ARG, B_GT, gt)           \
  X(ARG, B_GE, ge)           \
  X(ARG, B_EQ, eq)           \
  X(ARG, B_NE, ne)
#define CSS_INT_OPS(X, ARG) \
  CSS_ARITH_OPS(X, ARG)     \
  X(ARG, B_SHL, shl)        \
  X(ARG, B_SHR, shr)        \
  X(ARG, B_AND, band)       \
  X(ARG, B_OR, bor)         \
  X(ARG, B_XOR, bxor)       \
  CSS_COMPARES(X, ARG)
#define CSS_TRUTH_OPS(X, ARG) \
  X(ARG, B_LAND, land)        \
  X(ARG, B_LOR, lor)
#define CSS_FLOAT_OPS(X, ARG) \
  CSS_ARITH_OPS(X, ARG)       \
  CSS_COMPARES(X, ARG)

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
// Whether floats have the operator: the arithmetic ones and the comparisons.
inline bool IsFloatOp(int b) { return b <= B_MOD || IsCompare(b); }

// A comparison's negation: !(a < b) is a >= b (B_EQ for anything else).
inline int Negated(int b) {
  static constexpr int8_t kNegated[] = {B_GE, B_GT, B_LE, B_LT, B_NE, B_EQ};  // from B_LT to B_NE
  if (!IsCompare(b)) return B_EQ;
  return kNegated[b - B_LT];
}

// The comparison with its operands swapped: a < b is b > a (ints only: not so for NaN).
inline int Swapped(int b) {
  switch (b) {
    case B_LT:
      return B_GT;
    case B_LE:
      return B_GE;
    case B_GT:
      return B_LT;
    case B_GE:
      return B_LE;
    default:
      return b;
  }
}

// The comparison that holds where a conditional jump after `compare` is taken: the
// compare itself for a jump on true, its negation for one on false.
inline int JumpCompare(int compare, bool jumpIfTrue) { return jumpIfTrue ? compare : Negated(compare); }

// The one-operand int operators: `-`, `~` and `!`.
enum NumberUnary : uint8_t { U_NEGATE, U_BITNOT, U_NOT };

template <int U>
[[gnu::always_inline]] inline int32_t IntUnary(int32_t v) {
  if constexpr (U == U_NEGATE) return static_cast<int32_t>(0u - static_cast<uint32_t>(v));  // wrapping
  if constexpr (U == U_BITNOT) return ~v;
  if constexpr (U == U_NOT) return v == 0;
  static_assert(U <= U_NOT);
}

// A conditional jump's facts: whether it jumps where its condition is true, and whether
// it leaves the condition on the stack (the "check" jumps of && and ||).
inline bool JumpsOnTrue(uint8_t op) { return op == OP_JUMP_TRUE || op == OP_JUMP_TRUE_CHECK; }
inline bool KeepsCondition(uint8_t op) { return op == OP_JUMP_TRUE_CHECK || op == OP_JUMP_FALSE_CHECK; }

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

// The int comparison `Op` (B_LT .. B_NE).
template <int Op>
[[gnu::always_inline]] inline bool IntCompare(int32_t x, int32_t y) {
  static_assert(IsCompare(Op));
  return IntResult<Op>(x, y) != 0;
}

// The int operator `op` (any of NumberOp) on x and y into `out`; false where it fails.
[[gnu::always_inline]] inline bool IntApply(int op, int32_t x, int32_t y, int32_t& out) {
#define CSS_APPLY_CASE(UNUSED, OP, NAME) \
  case OP:                               \
    return IntApply<OP>(x, y, out);
  switch (op) {
    CSS_INT_OPS(CSS_APPLY_CASE, unused)
    CSS_TRUTH_OPS(CSS_APPLY_CASE, unused)
    default:
      return false;
  }
#undef CSS_APPLY_CASE
}

// The float comparison `Op` (B_LT .. B_NE) as the value operators compute it: each is
// the negation of its opposite (a > b is !(a <= b)), NaN included.
template <int Op>
[[gnu::always_inline]] inline bool FloatCompare(float x, float y) {
  if constexpr (Op == B_LT) return x < y;
  if constexpr (Op == B_LE) return x <= y;
  if constexpr (Op == B_GT) return !(x <= y);
  if constexpr (Op == B_GE) return !(x < y);
  if constexpr (Op == B_EQ) return x == y;
  if constexpr (Op == B_NE) return !(x == y);
  static_assert(Op >= B_LT && Op <= B_NE);
}

// The float operator `Op` (one IsFloatOp takes) on x and y: an arithmetic one rounds as
// the double operation rounded to float, into `f`; a comparison gives 0 or 1 into `i`.
template <int Op>
[[gnu::always_inline]] inline void FloatApply(float x, float y, float& f, int32_t& i) {
  if constexpr (Op == B_ADD) f = x + y;
  if constexpr (Op == B_SUB) f = x - y;
  if constexpr (Op == B_MUL) f = x * y;
  if constexpr (Op == B_DIV) f = x / y;
  if constexpr (Op == B_MOD)
    f = static_cast<float>(std::fmod(static_cast<double>(x), static_cast<double>(y)));
  if constexpr (IsCompare(Op)) i = FloatCompare<Op>(x, y);
}

// ---- the kinds: ints and floats as the plain path converts between them ----

// A register of the number form: an int or a float.
union NumberCell {
  int32_t i;
  float f;
};

// A float as an int parameter or local takes it: truncated as the plain conversion
// truncates (NaN 0, out of range saturated).
inline int32_t TruncatedToInt(float f) {
  const double v = f;
  if (v != v) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// An argument value of kind `kind` (payload `i` or `f`) made the kind of its parameter
// `to` (a float one where `toFloat`), as the parameter copy makes it. False: no number.
[[gnu::always_inline]] inline bool TakeNumber(uint32_t kind, int32_t i, float f, bool toFloat,
                                              NumberCell& to) {
  if (kind != kInt && kind != kFloat) return false;
  if (toFloat)
    to.f = kind == kFloat ? f : static_cast<float>(i);
  else
    to.i = kind == kInt ? i : TruncatedToInt(f);
  return true;
}

// A float's bits as an int constant of the number form holds them, and back.
inline int32_t FloatBits(float f) { return std::bit_cast<int32_t>(f); }
inline float BitsFloat(int32_t v) { return std::bit_cast<float>(v); }

// The stack code of one blob as both register forms read it: its bytes and the
// instruction layout (operands already decoded).
struct StackCode {
  const uint8_t* code;
  uint32_t size;
  const VarBinary::Layout& layout;

  explicit StackCode(const VarBinary& blob)
      : code(blob.Data()), size(blob.Size()), layout(blob.GetLayout()) {}

  // A jump's checked target; false where the plain path would report an error.
  bool JumpTarget(uint32_t pc, uint32_t& target) const {
    if (layout.immKind[pc] != kPosition) return false;
    target = static_cast<uint32_t>(layout.imm[pc]);
    return target != 0xFFFFFFFFu && target <= size && layout.boundary[target];
  }
};

}  // namespace ScriptVM
}  // namespace CSS
