// The int operators the decoded records compute with: each must compute what the value
// operators compute, and refuse exactly where they fail.
#include <gtest/gtest.h>

#include <climits>

#include "script/run/number_ops.h"

namespace CSS::testing {
namespace {

using namespace ScriptVM;

// The int operator `op` (any of NumberOp) on x and y into `out`; false where it fails.
bool IntApply(int op, int32_t x, int32_t y, int32_t& out) {
#define CSS_APPLY_CASE(OP, ...) \
  case OP:                      \
    return ScriptVM::IntApply<OP>(x, y, out);
  switch (op) {
    CSS_NUMBER_OPS(CSS_APPLY_CASE)
    default:
      return false;
  }
#undef CSS_APPLY_CASE
}

TEST(NumberOps, IntOperatorsWrapMaskAndRefuseTheUndefinedQuotients) {
  struct Case {
    int op;
    int32_t x, y;
    bool computes;
    int32_t result;
  };
  const Case kCases[] = {
      {B_ADD, INT32_MAX, 1, true, INT32_MIN},
      {B_SUB, INT32_MIN, 1, true, INT32_MAX},
      {B_MUL, 65536, 65536, true, 0},
      {B_MUL, -3, 7, true, -21},
      {B_DIV, 7, -2, true, -3},
      {B_MOD, -7, 2, true, -1},
      {B_DIV, 5, 0, false, 0},
      {B_MOD, 5, 0, false, 0},
      {B_DIV, INT32_MIN, -1, false, 0},
      {B_MOD, INT32_MIN, -1, false, 0},
      {B_DIV, INT32_MIN, 1, true, INT32_MIN},
      {B_SHL, 1, 33, true, 2},
      {B_SHL, 3, 31, true, INT32_MIN},
      {B_SHR, -8, 1, true, -4},
      {B_SHR, 256, 36, true, 16},
      {B_AND, 12, 10, true, 8},
      {B_OR, 12, 10, true, 14},
      {B_XOR, 12, 10, true, 6},
      {B_LT, -1, 0, true, 1},
      {B_LE, 0, 0, true, 1},
      {B_GT, 0, 0, true, 0},
      {B_GE, INT32_MIN, INT32_MAX, true, 0},
      {B_EQ, 4, 4, true, 1},
      {B_NE, 4, 4, true, 0},
      {B_LAND, 5, -2, true, 1},
      {B_LAND, 5, 0, true, 0},
      {B_LOR, 0, 0, true, 0},
      {B_LOR, 0, -3, true, 1},
  };
  for (const Case& c : kCases) {
    int32_t out = 77;
    EXPECT_EQ(IntApply(c.op, c.x, c.y, out), c.computes) << c.op << ": " << c.x << ", " << c.y;
    EXPECT_EQ(out, c.computes ? c.result : 77) << c.op << ": " << c.x << ", " << c.y;
  }
}

TEST(NumberOps, InstructionsMapToTheirOperators) {
  EXPECT_EQ(NumberOpOf(OP_MUL), B_MUL);
  EXPECT_EQ(NumberOpOf(OP_BIT_OR), B_OR);
  EXPECT_EQ(NumberOpOf(OP_LOGIC_AND), -1);
  EXPECT_EQ(NumberOpOf(OP_LOGIC_AND, true), B_LAND);
  EXPECT_EQ(StepAmount(OP_POST_DEC), -1);
  EXPECT_EQ(StepAmount(OP_ASSIGN), 0);
}

}  // namespace
}  // namespace CSS::testing
