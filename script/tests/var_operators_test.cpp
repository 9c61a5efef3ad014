// The operators across every value kind, as the interpreter applies them: the result
// replaces the left cell, and a failed operation leaves it unchanged.

#include <climits>
#include <cmath>
#include <functional>

#include "script/tests/value_makers.h"

using namespace testvals;
using CSS::Var;

namespace {

using BinaryOp = bool (Var::*)(const Var&);
using Maker = std::function<Var()>;

// ResultOrUnchangedLeft runs one row at a time. The operands are makers, not ready cells, so each
// run gets fresh values and an operator that overwrites its left cell or grows an array cannot
// alter the table.
struct BinaryCase {
  // Becomes the last part of the test's name, so it must be unique within the table and hold only
  // letters, digits and underscores, as GoogleTest demands.
  const char* name;
  Maker left;
  // Called on the left cell, which is both an operand and the place where the result lands.
  BinaryOp op;
  Maker right;
  const char* expect;  // "type:text" of the result, or null: the operation fails
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing row would be shown as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const BinaryCase& c) { return os << c.name; }

// Texts as they would stand in a module's constants.
const char kAb[] = "ab";
const char kCd[] = "cd";
// A text that looks like a number. The rows using it pin that Equal does not parse texts: "1" and
// 1 are unequal whichever stands on the left.
const char kOne[] = "1";

// The type in front of the colon is checked as strictly as the value: true + 2 must give int:3,
// and 2 == 2.0f must give bool:1. Int division truncates toward zero, so -7 / 2 is -3 and the
// remainder is -1, since -3 * 2 - 1 = -7. Add, Sub and Mul wrap on overflow, but INT_MIN / -1
// fails, as its quotient does not fit an int. A shift by 33 counts as 33 % 32 = 1, so 1 becomes 2.
const BinaryCase kBinaryCases[] = {
    // Arithmetic by the higher numeric rank.
    {"int_plus_float", [] { return I(1); }, &Var::Add, [] { return F(2.5f); }, "float:3.500000"},
    {"bool_plus_int", [] { return B(true); }, &Var::Add, [] { return I(2); }, "int:3"},
    {"bool_plus_bool", [] { return B(true); }, &Var::Add, [] { return B(false); }, "bool:1"},
    {"nil_plus_int", [] { return Nil(); }, &Var::Add, [] { return I(1); }, "int:1"},
    {"nil_plus_nil", [] { return Nil(); }, &Var::Add, [] { return Nil(); }, nullptr},
    {"nil_plus_bool", [] { return Nil(); }, &Var::Add, [] { return B(true); }, "bool:1"},
    {"int_max_plus_one_wraps", [] { return I(INT_MAX); }, &Var::Add, [] { return I(1); }, "int:-2147483648"},
    {"int_min_minus_one_wraps", [] { return I(INT_MIN); }, &Var::Sub, [] { return I(1); }, "int:2147483647"},
    {"int_min_times_minus_one_wraps", [] { return I(INT_MIN); }, &Var::Mul, [] { return I(-1); },
     "int:-2147483648"},
    {"true_minus_true", [] { return B(true); }, &Var::Sub, [] { return B(true); }, "bool:1"},
    {"true_minus_false", [] { return B(true); }, &Var::Sub, [] { return B(false); }, "bool:0"},
    {"bool_times_bool", [] { return B(true); }, &Var::Mul, [] { return B(true); }, nullptr},
    {"bool_times_int", [] { return B(true); }, &Var::Mul, [] { return I(4); }, "int:4"},
    {"float_times_nil", [] { return F(2.0f); }, &Var::Mul, [] { return Nil(); }, "float:0.000000"},
    {"seven_div_two", [] { return I(7); }, &Var::Div, [] { return I(2); }, "int:3"},
    {"minus_seven_div_two", [] { return I(-7); }, &Var::Div, [] { return I(2); }, "int:-3"},
    {"minus_seven_mod_two", [] { return I(-7); }, &Var::Mod, [] { return I(2); }, "int:-1"},
    {"float_mod_int", [] { return F(7.0f); }, &Var::Mod, [] { return I(2); }, "float:1.000000"},
    {"negative_float_mod", [] { return F(-7.5f); }, &Var::Mod, [] { return I(2); }, "float:-1.500000"},
    {"int_div_zero", [] { return I(1); }, &Var::Div, [] { return I(0); }, nullptr},
    {"int_mod_zero", [] { return I(1); }, &Var::Mod, [] { return I(0); }, nullptr},
    {"int_div_nil", [] { return I(1); }, &Var::Div, [] { return Nil(); }, nullptr},
    {"int_min_div_minus_one", [] { return I(INT_MIN); }, &Var::Div, [] { return I(-1); }, nullptr},
    {"int_min_mod_minus_one", [] { return I(INT_MIN); }, &Var::Mod, [] { return I(-1); }, nullptr},
    {"float_div_zero", [] { return F(1.0f); }, &Var::Div, [] { return I(0); }, "float:inf"},
    {"bit_and", [] { return I(6); }, &Var::BitAnd, [] { return I(3); }, "int:2"},
    {"bit_or", [] { return I(6); }, &Var::BitOr, [] { return I(3); }, "int:7"},
    {"bit_xor", [] { return I(6); }, &Var::BitXor, [] { return I(3); }, "int:5"},
    {"bool_xor", [] { return B(true); }, &Var::BitXor, [] { return B(true); }, "bool:0"},
    {"float_bit_and", [] { return F(2.5f); }, &Var::BitAnd, [] { return I(1); }, nullptr},
    // Kinds without a numeric rank.
    {"position_plus_int", [] { return Pos(4); }, &Var::Add, [] { return I(1); }, nullptr},
    {"pointer_plus_int", [] { return Ptr(nullptr); }, &Var::Add, [] { return I(1); }, nullptr},
    {"int_plus_struct", [] { return I(1); }, &Var::Add, [] { return Struct(); }, nullptr},
    {"struct_plus_int", [] { return Struct(); }, &Var::Add, [] { return I(1); }, nullptr},
    {"empty_slot_plus_int", [] { return Declared("string"); }, &Var::Add, [] { return I(1); }, nullptr},
    // Texts.
    {"literal_plus_literal", [] { return Lit(kAb); }, &Var::Add, [] { return Lit(kCd); }, "string:abcd"},
    {"literal_plus_int", [] { return Lit(kAb); }, &Var::Add, [] { return I(3); }, "string:ab"},
    {"int_plus_literal", [] { return I(3); }, &Var::Add, [] { return Lit(kAb); }, nullptr},
    {"string_plus_string", [] { return Str("ab"); }, &Var::Add, [] { return Str("cd"); }, "string:abcd"},
    {"unicode_plus_literal", [] { return Uni(u"a\u00e9"); }, &Var::Add, [] { return Lit(kAb); },
     "unicode:uni(a\xe9"
     "ab)"},
    {"unicode_plus_int", [] { return Uni(u"a"); }, &Var::Add, [] { return I(1); }, nullptr},
    // Arrays: one element stands for that element; an empty one for nil.
    {"one_element_array_times_two", [] { return Arr({I(5)}); }, &Var::Mul, [] { return I(2); }, "int:10"},
    {"int_times_one_element_array", [] { return I(2); }, &Var::Mul, [] { return Arr({F(1.5f)}); },
     "float:3.000000"},
    {"empty_array_plus_int", [] { return Arr({}); }, &Var::Add, [] { return I(1); }, "int:1"},
    {"array_plus_int_appends",
     [] {
       // Two elements, so the array is not unwrapped. With the single element 1 it would stand for
       // that element, and adding 3 would give int:4 instead of a longer array.
       return Arr({I(1), I(2)});
     },
     &Var::Add, [] { return I(3); }, "array:(1,2,3)"},
    {"array_plus_array_appends",
     [] {
       return Arr({I(1), I(2)});
     },
     &Var::Add,
     [] {
       // The right array's elements are appended one by one. Nesting it as a single element would
       // print (1,2,(3,4)).
       return Arr({I(3), I(4)});
     },
     "array:(1,2,3,4)"},
    {"array_times_int",
     [] {
       // Only Add has a meaning for an array of two elements. Mul works in
       // one_element_array_times_two because [5] stands for 5 there, giving 10.
       return Arr({I(1), I(2)});
     },
     &Var::Mul, [] { return I(3); }, nullptr},
    // Shifts take ints only; the count is taken modulo 32.
    {"shift_left_33", [] { return I(1); }, &Var::ShiftLeft, [] { return I(33); }, "int:2"},
    {"shift_right_keeps_sign", [] { return I(-8); }, &Var::ShiftRight, [] { return I(1); }, "int:-4"},
    {"shift_left_into_sign", [] { return I(1); }, &Var::ShiftLeft, [] { return I(31); }, "int:-2147483648"},
    {"shift_by_float", [] { return I(1); }, &Var::ShiftLeft, [] { return F(1.0f); }, nullptr},
    {"shift_bool", [] { return B(true); }, &Var::ShiftLeft, [] { return I(1); }, nullptr},
    // Comparisons.
    {"int_less_float", [] { return I(1); }, &Var::Less, [] { return F(2.5f); }, "bool:1"},
    {"int_less_equal_int", [] { return I(2); }, &Var::LessEqual, [] { return I(2); }, "bool:1"},
    {"nil_less_nil", [] { return Nil(); }, &Var::Less, [] { return Nil(); }, "bool:0"},
    {"nil_less_equal_nil", [] { return Nil(); }, &Var::LessEqual, [] { return Nil(); }, "bool:1"},
    {"false_less_true", [] { return B(false); }, &Var::Less, [] { return B(true); }, "bool:1"},
    {"nil_less_one", [] { return Nil(); }, &Var::Less, [] { return I(1); }, "bool:1"},
    {"greater", [] { return I(3); }, &Var::Greater, [] { return I(2); }, "bool:1"},
    {"greater_equal", [] { return I(3); }, &Var::GreaterEqual, [] { return I(4); }, "bool:0"},
    {"literal_less_literal", [] { return Lit(kAb); }, &Var::Less, [] { return Lit(kCd); }, nullptr},
    {"pointer_less_pointer", [] { return Ptr(nullptr); }, &Var::Less, [] { return Ptr(nullptr); }, nullptr},
    {"string_less_literal", [] { return Str("ab"); }, &Var::Less, [] { return Lit(kCd); }, "bool:1"},
    {"string_prefix_less", [] { return Str("ab"); }, &Var::Less, [] { return Str("abc"); }, "bool:1"},
    {"string_high_byte_is_greater", [] { return Str("\xe9"); }, &Var::Less, [] { return Str("a"); },
     "bool:0"},
    {"string_less_nil", [] { return Str("ab"); }, &Var::Less, [] { return Nil(); }, "bool:0"},
    {"unicode_less_unicode", [] { return Uni(u"a"); }, &Var::Less, [] { return Uni(u"b"); }, "bool:1"},
    {"unicode_less_string", [] { return Uni(u"a"); }, &Var::Less, [] { return Str("b"); }, nullptr},
    {"struct_less_struct", [] { return Struct(); }, &Var::Less, [] { return Struct(); }, nullptr},
    // Equality.
    {"nil_equals_zero", [] { return Nil(); }, &Var::Equal, [] { return I(0); }, "bool:1"},
    {"nil_equals_nil", [] { return Nil(); }, &Var::Equal, [] { return Nil(); }, "bool:1"},
    {"int_equals_float", [] { return I(2); }, &Var::Equal, [] { return F(2.0f); }, "bool:1"},
    {"bool_equals_int", [] { return B(true); }, &Var::Equal, [] { return I(1); }, "bool:1"},
    {"equal_literals", [] { return Lit(kAb); }, &Var::Equal, [] { return Lit("ab"); }, "bool:1"},
    {"literal_equals_string", [] { return Lit(kAb); }, &Var::Equal, [] { return Str("ab"); }, "bool:1"},
    {"int_one_equals_text_one", [] { return I(1); }, &Var::Equal, [] { return Lit(kOne); }, "bool:0"},
    {"text_one_equals_int_one", [] { return Lit(kOne); }, &Var::Equal, [] { return I(1); }, "bool:0"},
    {"positions_unequal", [] { return Pos(3); }, &Var::Equal, [] { return Pos(3); }, "bool:0"},
    {"string_equals_nil", [] { return Str("ab"); }, &Var::Equal, [] { return Nil(); }, "bool:0"},
    {"distinct_structs_unequal", [] { return Struct(); }, &Var::Equal, [] { return Struct(); }, "bool:0"},
    {"empty_slots_equal", [] { return Declared("struct"); }, &Var::Equal, [] { return Declared("string"); },
     "bool:1"},
    {"empty_slot_not_nil", [] { return Declared("struct"); }, &Var::Equal, [] { return Nil(); }, "bool:0"},
    {"unicode_equals_literal", [] { return Uni(u"ab"); }, &Var::Equal, [] { return Lit(kAb); }, nullptr},
    {"not_equal", [] { return Lit(kAb); }, &Var::NotEqual, [] { return I(1); }, "bool:1"},
    {"not_equal_fails_with_equal", [] { return Uni(u"ab"); }, &Var::NotEqual, [] { return I(1); }, nullptr},
    // Logical operators always succeed.
    {"nil_and_true", [] { return Nil(); }, &Var::LogicalAnd, [] { return B(true); }, "bool:0"},
    {"literal_and_int", [] { return Lit(kAb); }, &Var::LogicalAnd, [] { return I(2); }, "bool:1"},
    {"zero_or_float", [] { return I(0); }, &Var::LogicalOr, [] { return F(0.5f); }, "bool:1"},
    {"struct_or_nil", [] { return Struct(); }, &Var::LogicalOr, [] { return Nil(); }, "bool:1"},
};

// Carries the row for the TEST_P only. The plain TESTs of the same name below do not use this
// class, and they do not clash with the rows, which are registered under the prefix Matrix.
class BinaryOperator : public ::testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryOperator, ResultOrUnchangedLeft) {
  const BinaryCase& c = GetParam();
  Var left = c.left();
  Var right = c.right();
  // Taken as text before the call, because the operator may overwrite the cell. A copied cell
  // would not do: for an array it would share the object and show the same change.
  const std::string before = Show(left);
  const std::string rightBefore = Show(right);
  // The inner parentheses are required, since a call binds tighter than the .* operator.
  bool ok = (left.*c.op)(right);
  // A null expect selects the failure branch, so a row can never ask for a failure and a result
  // together.
  if (c.expect) {
    EXPECT_TRUE(ok);
    EXPECT_EQ(Show(left), c.expect);
  } else {
    EXPECT_FALSE(ok);
    // Catches an operator that converts or clears the left cell first and only then finds that it
    // cannot go on, as with an int division by zero.
    EXPECT_EQ(Show(left), before);
  }
  // Holds on both paths, also where the right operand was unwrapped from an array or had its
  // elements appended to the left one.
  EXPECT_EQ(Show(right), rightBefore);
}

// Names each test after its row, for example
// Matrix/BinaryOperator.ResultOrUnchangedLeft/int_plus_float, so one row can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Matrix, BinaryOperator, ::testing::ValuesIn(kBinaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through a reference: the operands are the referenced cells, the result replaces the
// reference cell itself (the interpreter's stack slot).
TEST(BinaryOperator, ReferencesAreFollowedAndTheLeftCellReplaced) {
  Var target = I(4);
  Var ref;
  // The target is declared before the reference, so it is destroyed after it.
  ref.SetReference(&target);
  Var other = I(3);
  Var otherRef;
  otherRef.SetReference(&other);
  ASSERT_TRUE(ref.Add(otherRef));
  // 4 + 3 is read through both references, but the 7 lands in the reference cell, which stops
  // being a reference.
  EXPECT_EQ(Show(ref), "int:7");
  EXPECT_FALSE(ref.IsReference());
  // Writing the result through the reference would have made this 7 and changed a script variable
  // as a side effect of an expression.
  EXPECT_EQ(Show(target), "int:4");
}

TEST(BinaryOperator, TextPlusTextLeavesSharedStringUnchanged) {
  Var a = Str("ab");
  Var b = a;  // another cell holding the same object
  // The string has two holders here, so Add must build a new one. Appending in place would change
  // b as well.
  ASSERT_TRUE(a.Add(Lit(kCd)));
  EXPECT_EQ(a.ToText(), "abcd");
  EXPECT_EQ(b.ToText(), "ab");
  EXPECT_NE(a.GetExtension(), b.GetExtension());
}

TEST(BinaryOperator, AddingToTheOnlyHolderReleasesTheOldString) {
  // The left cell holds the only reference: the object must survive its own Add.
  Var a = Str("x");
  // Both operands are the same cell, so the text being read belongs to the string being extended.
  // Each round doubles it: 1, 2, 4, 8, 16, 32 characters.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.Add(a));
  EXPECT_EQ(a.ToText(), std::string(32, 'x'));
}

TEST(BinaryOperator, TextAddedToItsOnlyHolderGrowsTheStringInPlace) {
  // Through the value operator and through the decoded code's concatenation alike: the
  // cell is the string's one holder, so nobody else can see the text change.
  Var a = Str("ab");
  // Set so that the check at the end can tell whether growing in place keeps the cell's auto mark.
  a.SetAuto(true);
  // A raw pointer on purpose: a second Var would count as another holder and force a new string.
  CSS::VarExtension* const object = a.GetExtension();
  ASSERT_TRUE(a.Add(Lit(kCd)));
  ASSERT_TRUE(a.Add(Str("!")));
  ASSERT_TRUE(a.Add(I(5)));  // a value without text adds nothing
  // The head is the cell's own text, which is what lets Concat extend the string in place. It is
  // fetched right here because the earlier additions may have moved the buffer.
  CSS::VarString::Concat(a, a.GetCString(), "?");
  EXPECT_EQ(Show(a), "string:abcd!?");
  // The same object after four operations: "ab" became "abcd", then "abcd!", stayed so for the 5,
  // and ended as "abcd!?".
  EXPECT_EQ(a.GetExtension(), object);
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_TRUE(a.IsAuto());
  // A text holding a NUL byte: the operator keeps all of it, the concatenation's head
  // ends at the NUL, as with a new string.
  Var n = CSS::VarString::Make("p\0q", 3);
  ASSERT_TRUE(n.Add(Lit(kCd)));
  // The expected text needs its length of 5 given, or the std::string would end at the NUL after
  // "p".
  EXPECT_EQ(n.GetExtension<CSS::VarString>()->Text(), std::string("p\0qcd", 5));
  // As a C string the head is just "p", so the result is "pr" and the bytes from the NUL on are
  // dropped.
  CSS::VarString::Concat(n, n.GetCString(), "r");
  EXPECT_EQ(n.GetExtension<CSS::VarString>()->Text(), "pr");

  // A head that is not the cell's own text, a second holder or a weak one: a new string.
  Var b = Str("x");
  CSS::VarString::Concat(b, "y", "z");
  EXPECT_EQ(b.ToText(), "yz");
  // The second holder: the next Concat gets the cell's own text as its head, yet must still leave
  // this string alone.
  Var shared = b;
  CSS::VarString::Concat(b, b.GetCString(), "1");
  EXPECT_EQ(b.ToText(), "yz1");
  EXPECT_EQ(shared.ToText(), "yz");
  shared.SetNil();
  // The string in b has one strong holder by now, so the weak reference alone must keep Add from
  // growing it in place. Otherwise the watcher would see its object's text change.
  ahead::WeakRef watcher(b.GetExtension());
  ASSERT_TRUE(b.Add(Lit(kCd)));
  EXPECT_EQ(b.ToText(), "yz1cd");
  EXPECT_EQ(watcher.Get(), nullptr);  // the watched string went with its last holder
}

TEST(BinaryOperator, SameObjectIsEqualToItself) {
  Var s = Struct();
  Var t = s;
  // Equal by identity: two separate empty structures compare unequal in the row
  // distinct_structs_unequal. The result replaces s, while t still holds the structure.
  ASSERT_TRUE(s.Equal(t));
  EXPECT_EQ(Show(s), "bool:1");
}

TEST(BinaryOperator, ArrayAppendedToItselfDoublesIt) {
  Var a = Arr({I(1), I(2)});
  Var same = a;
  // Source and destination are one array. Add must append only the two elements present at the
  // start, since a loop following the growing count would never end.
  ASSERT_TRUE(a.Add(same));
  EXPECT_EQ(a.ToText(), "(1,2,1,2)");
}

TEST(BinaryOperator, ArrayHoldingOnlyItselfIsNoEndlessOperand) {
  Var a = Arr({});
  a.GetExtension<CSS::VarArray>()->Append(a);  // [a]: its one element is itself
  // A second cell for the same array, so that the effect of the Add can be seen through a whatever
  // happens to the left cell.
  Var left = a;
  // Unwrapping gives up after a bounded number of steps and sees the array itself.
  EXPECT_TRUE(left.Add(I(1)));
  // The array itself and the appended 1.
  EXPECT_EQ(a.Count(), 2);
  // The array's own element holds a reference to it, so without this the count would never reach
  // zero and the array would leak.
  a.GetExtension<CSS::VarArray>()->Resize(0);  // break the cycle
}

// ---- unary ------------------------------------------------------------------------

using UnaryOp = std::function<bool(Var&)>;
// The unary counterpart of BinaryCase, with a null expect again meaning that the operation fails
// and leaves the operand as it was.
struct UnaryCase {
  const char* name;
  Maker operand;
  // A callable instead of a member pointer, because AddInt takes an argument and the other
  // operators take none.
  UnaryOp op;
  const char* expect;
};
std::ostream& operator<<(std::ostream& os, const UnaryCase& c) { return os << c.name; }

// Negate and AddInt accept ints and floats but refuse a bool, although Add gives bools a numeric
// rank. Negating INT_MIN gives INT_MIN again, because 2147483648 does not fit an int. LogicalNot
// gives a bool for nil, a text and a structure alike.
const UnaryCase kUnaryCases[] = {
    {"negate_int", [] { return I(5); }, [](Var& v) { return v.Negate(); }, "int:-5"},
    {"negate_int_min_wraps", [] { return I(INT_MIN); }, [](Var& v) { return v.Negate(); }, "int:-2147483648"},
    {"negate_float", [] { return F(2.5f); }, [](Var& v) { return v.Negate(); }, "float:-2.500000"},
    {"negate_bool", [] { return B(true); }, [](Var& v) { return v.Negate(); }, nullptr},
    {"negate_nil", [] { return Nil(); }, [](Var& v) { return v.Negate(); }, nullptr},
    {"bit_not_zero", [] { return I(0); }, [](Var& v) { return v.BitNot(); }, "int:-1"},
    {"bit_not_float", [] { return F(1.0f); }, [](Var& v) { return v.BitNot(); }, nullptr},
    {"not_nil", [] { return Nil(); }, [](Var& v) { return v.LogicalNot(); }, "bool:1"},
    {"not_empty_literal", [] { return Lit(""); }, [](Var& v) { return v.LogicalNot(); }, "bool:1"},
    {"not_struct", [] { return Struct(); }, [](Var& v) { return v.LogicalNot(); }, "bool:0"},
    {"increment_int", [] { return I(1); }, [](Var& v) { return v.AddInt(1); }, "int:2"},
    {"increment_int_max_wraps", [] { return I(INT_MAX); }, [](Var& v) { return v.AddInt(1); },
     "int:-2147483648"},
    {"decrement_float", [] { return F(1.5f); }, [](Var& v) { return v.AddInt(-1); }, "float:0.500000"},
    {"increment_bool", [] { return B(false); }, [](Var& v) { return v.AddInt(1); }, nullptr},
    {"increment_string", [] { return Str("1"); }, [](Var& v) { return v.AddInt(1); }, nullptr},
};

class UnaryOperator : public ::testing::TestWithParam<UnaryCase> {};

TEST_P(UnaryOperator, ResultOrUnchanged) {
  const UnaryCase& c = GetParam();
  Var v = c.operand();
  // Has to be taken before the operation, which works on this very cell.
  const std::string before = Show(v);
  bool ok = c.op(v);
  EXPECT_EQ(ok, c.expect != nullptr);
  // Both arms become std::string, and the null expect is never converted to one because the
  // condition picks the other arm.
  EXPECT_EQ(Show(v), c.expect ? c.expect : before);
}

INSTANTIATE_TEST_SUITE_P(Matrix, UnaryOperator, ::testing::ValuesIn(kUnaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- case ordering ----------------------------------------------------------------

TEST(CaseOrdering, NumbersByRankThenTypeNamesThenValues) {
  EXPECT_TRUE(Var::CaseLess(I(1), F(1.5f)));
  EXPECT_FALSE(Var::CaseLess(F(1.5f), I(1)));
  // Equal values must not be less than each other in either order, or a sort or binary search
  // relying on CaseLess would misbehave.
  EXPECT_FALSE(Var::CaseLess(Nil(), Nil()));
  EXPECT_TRUE(Var::CaseLess(Nil(), I(1)));
  // Different type names order by name: "int" < "string".
  EXPECT_TRUE(Var::CaseLess(I(100), Lit(kAb)));
  EXPECT_FALSE(Var::CaseLess(Lit(kAb), I(100)));
  // Less itself fails for two literals, as the row literal_less_literal shows, so CaseLess has to
  // compare their texts on its own.
  EXPECT_TRUE(Var::CaseLess(Lit(kAb), Lit(kCd)));
  EXPECT_FALSE(Var::CaseLess(Lit(kCd), Lit(kAb)));
  EXPECT_TRUE(Var::CaseLess(Str("ab"), Lit(kCd)));  // object on the left orders by its Less
  EXPECT_TRUE(Var::CaseLess(Lit(kAb), Str("cd")));
  // Positions can be ordered here although Equal reports even two cells made from the same
  // position as unequal.
  EXPECT_TRUE(Var::CaseLess(Pos(1), Pos(2)));
}

TEST(CaseOrdering, IsStrictForNullTextsAndEmptySlots) {
  // A literal cell whose text pointer is null. It sorts before the text "ab" and must not be
  // dereferenced on either side.
  Var nullText = Lit(nullptr);
  EXPECT_FALSE(Var::CaseLess(nullText, nullText));
  EXPECT_TRUE(Var::CaseLess(nullText, Lit(kAb)));
  EXPECT_FALSE(Var::CaseLess(Lit(kAb), nullText));
  // A slot declared as a structure but holding no object, so there is nothing whose Less could be
  // asked. It sorts before a live structure.
  Var empty = Declared("struct");
  Var live = Struct();
  EXPECT_FALSE(Var::CaseLess(empty, empty));
  EXPECT_TRUE(Var::CaseLess(empty, live));
  EXPECT_FALSE(Var::CaseLess(live, empty));
}

TEST(CaseOrdering, ObjectWithoutLessReportsTheError) {
  std::string reported;
  // The sink lambda captures nothing, so it cannot reach the local string directly and goes
  // through this static pointer.
  static std::string* sink = nullptr;
  sink = &reported;
  CSS::SetValueErrorSink([](const char* text) { *sink = text; });
  // Structures have no Less, so CaseLess answers false and passes the error text to the sink.
  EXPECT_FALSE(Var::CaseLess(Struct(), Struct()));
  // Must come before the test returns: the sink writes to a local string, and a later error would
  // otherwise go through a dangling pointer.
  CSS::SetValueErrorSink(nullptr);
  EXPECT_EQ(reported, "Invalid variable type in case statement");
}

}  // namespace
