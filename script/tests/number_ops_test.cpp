// The number operators the fused segments and the number functions share: each must
// compute what the value operators compute, and refuse exactly where they fail.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "script/run/number_ops.h"

namespace CSS::testing {
namespace {

using namespace ScriptVM;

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
  EXPECT_EQ(IntUnary<U_NEGATE>(INT32_MIN), INT32_MIN);
  EXPECT_EQ(IntUnary<U_BITNOT>(0), -1);
  EXPECT_EQ(IntUnary<U_NOT>(-5), 0);
  EXPECT_EQ(IntUnary<U_NOT>(0), 1);
}

TEST(NumberOps, FloatComparesAreTheNegationsOfTheirOpposites) {
  const float nan = std::nanf("");
  // With NaN on either side only != and the negated ones (>, >=) hold.
  EXPECT_FALSE(FloatCompare<B_LT>(nan, 1.0f));
  EXPECT_FALSE(FloatCompare<B_LE>(1.0f, nan));
  EXPECT_TRUE(FloatCompare<B_GT>(nan, 1.0f));
  EXPECT_TRUE(FloatCompare<B_GE>(1.0f, nan));
  EXPECT_FALSE(FloatCompare<B_EQ>(nan, nan));
  EXPECT_TRUE(FloatCompare<B_NE>(nan, nan));
  EXPECT_TRUE(FloatCompare<B_GT>(2.0f, 1.0f));
  EXPECT_FALSE(FloatCompare<B_GE>(1.0f, 2.0f));
  float f = 0.0f;
  int32_t i = 0;
  FloatApply<B_MOD>(-7.5f, 2.0f, f, i);
  EXPECT_EQ(f, -1.5f);
  FloatApply<B_GT>(nan, 0.0f, f, i);
  EXPECT_EQ(i, 1);
}

TEST(NumberOps, ConversionsTruncateAndSaturateAsTheParameterCopy) {
  EXPECT_EQ(TruncatedToInt(-2.9f), -2);
  EXPECT_EQ(TruncatedToInt(3e9f), INT32_MAX);
  EXPECT_EQ(TruncatedToInt(-3e9f), INT32_MIN);
  EXPECT_EQ(TruncatedToInt(std::nanf("")), 0);
  NumberCell cell;
  EXPECT_TRUE(TakeNumber(kFloat, 0, 2.75f, false, cell));
  EXPECT_EQ(cell.i, 2);
  EXPECT_TRUE(TakeNumber(kInt, -4, 0.0f, true, cell));
  EXPECT_EQ(cell.f, -4.0f);
  EXPECT_FALSE(TakeNumber(kBool, 1, 0.0f, false, cell));
}

TEST(NumberOps, InstructionsMapToTheirOperators) {
  EXPECT_EQ(NumberOpOf(OP_MUL), B_MUL);
  EXPECT_EQ(NumberOpOf(OP_BIT_OR), B_OR);
  EXPECT_EQ(NumberOpOf(OP_LOGIC_AND), -1);
  EXPECT_EQ(NumberOpOf(OP_LOGIC_AND, true), B_LAND);
  EXPECT_EQ(AssignOpOf(OP_SHR_ASSIGN), B_SHR);
  EXPECT_EQ(AssignOpOf(OP_ASSIGN), -1);
  EXPECT_EQ(JumpCompare(B_LT, false), B_GE);
  EXPECT_EQ(JumpCompare(B_NE, true), B_NE);
  EXPECT_EQ(Swapped(B_LE), B_GE);
  EXPECT_EQ(StepAmount(OP_POST_DEC), -1);
  EXPECT_EQ(StepAmount(OP_ASSIGN), 0);
  EXPECT_TRUE(KeepsCondition(OP_JUMP_FALSE_CHECK));
  EXPECT_FALSE(JumpsOnTrue(OP_JUMP_FALSE_CHECK));
}

}  // namespace
}  // namespace CSS::testing
