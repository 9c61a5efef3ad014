// The value cell: kinds, conversions, text, copying, typed assignment, declaration,
// holding objects strongly and weakly, the constant encoding and the stream form.

#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/script_io.h"
#include "script/tests/value_makers.h"

using namespace testvals;
using CSS::Var;

namespace {

// ---- conversions ------------------------------------------------------------------

struct ConversionCase {
  const char* name;
  std::function<Var()> value;
  int boolResult;      // -1: the conversion fails
  int64_t intResult;   // INT64_MIN: fails
  double floatResult;  // kNoFloat: fails
};
std::ostream& operator<<(std::ostream& os, const ConversionCase& c) { return os << c.name; }

constexpr int64_t kNoInt = INT64_MIN;
constexpr double kNoFloat = -1e300;

const ConversionCase kConversions[] = {
    {"nil", [] { return Nil(); }, 0, kNoInt, kNoFloat},
    {"true", [] { return B(true); }, 1, 1, 1.0},
    {"int", [] { return I(-3); }, 1, -3, -3.0},
    {"zero", [] { return I(0); }, 0, 0, 0.0},
    {"float_truncates", [] { return F(-2.7f); }, 1, -2, -2.7f},
    {"float_saturates", [] { return F(1e20f); }, 1, INT_MAX, 1e20f},
    {"float_nan", [] { return F(std::nanf("")); }, 1, 0, std::nan("")},
    {"position", [] { return Pos(7); }, 1, 7, kNoFloat},
    {"pointer", [] { return Ptr(nullptr); }, 0, kNoInt, kNoFloat},
    {"literal_number", [] { return Lit("  -12xyz"); }, 1, -12, kNoFloat},
    {"literal_saturates", [] { return Lit("99999999999"); }, 1, INT_MAX, kNoFloat},
    {"literal_empty", [] { return Lit(""); }, 0, 0, kNoFloat},
    {"string_twelve", [] { return Str("12"); }, 1, 12, 12.0},
    {"string_empty", [] { return Str(""); }, 0, 0, 0.0},
    {"string_abc", [] { return Str("abc"); }, 1, 0, 0.0},
    {"string_float", [] { return Str(" 2.5e1x"); }, 1, 2, 25.0},
    {"struct", [] { return Struct(); }, 1, kNoInt, kNoFloat},
    {"empty_slot", [] { return Declared("string"); }, 0, kNoInt, kNoFloat},
    {"declaration",
     [] {
       Var v;
       v.SetDeclaration("int");
       return v;
     },
     -1, kNoInt, kNoFloat},
    {"ignore",
     [] {
       Var v;
       v.SetKind(CSS::kIgnore);
       return v;
     },
     -1, kNoInt, kNoFloat},
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ToBoolToIntToFloat) {
  const ConversionCase& c = GetParam();
  Var v = c.value();
  bool b = false;
  int32_t i = 0;
  float f = 0;
  ASSERT_EQ(v.ToBool(b), c.boolResult >= 0);
  if (c.boolResult >= 0) {
    EXPECT_EQ(b, c.boolResult == 1);
  }
  ASSERT_EQ(v.ToInt(i), c.intResult != kNoInt);
  if (c.intResult != kNoInt) {
    EXPECT_EQ(i, c.intResult);
  }
  ASSERT_EQ(v.ToFloat(f), c.floatResult != kNoFloat);
  if (std::isnan(c.floatResult)) {
    EXPECT_TRUE(std::isnan(f));
  } else if (c.floatResult != kNoFloat) {
    EXPECT_FLOAT_EQ(f, static_cast<float>(c.floatResult));
  }
  // The getters give the zero default where the conversion fails.
  EXPECT_EQ(v.GetInt(), c.intResult == kNoInt ? 0 : c.intResult);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Conversion, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VarText, EveryKind) {
  int target = 0;
  Var ref;
  Var inner = I(9);
  ref.SetReference(&inner);
  Var decl;
  decl.SetDeclaration("int");
  EXPECT_EQ(Nil().ToText(), "NULL");
  EXPECT_EQ(B(false).ToText(), "0");
  EXPECT_EQ(F(1.5f).ToText(), "1.500000");
  EXPECT_GT(F(3e38f).ToText().size(), 40u);  // no fixed buffer to overflow
  EXPECT_EQ(Pos(4).ToText(), "4(pos)");
  EXPECT_EQ(ref.ToText(), "9");
  EXPECT_EQ(Lit(nullptr).ToText(), "(?\?\?)");
  EXPECT_EQ(decl.ToText(), "(?\?\?)");
  EXPECT_EQ(Declared("string").ToText(), "(null)");
  EXPECT_NE(Ptr(&target).ToText().find("(ptr)"), std::string::npos);
}

TEST(VarText, DefaultObjectTextIsTypeNameAndAddress) {
  Var s = Struct();
  std::string text = s.ToText();
  ASSERT_EQ(text.rfind("struct(", 0), 0u) << text;
  ASSERT_EQ(text.back(), ')');
  std::string digits = text.substr(7, text.size() - 8);
  EXPECT_GE(digits.size(), 8u);
  EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
}

TEST(VarTypeName, KindsAndRecords) {
  EXPECT_STREQ(Nil().GetTypeName(), "nil");
  EXPECT_STREQ(Lit("x").GetTypeName(), "string");
  EXPECT_STREQ(Str("x").GetTypeName(), "string");
  EXPECT_STREQ(Arr({}).GetTypeName(), "array");
  Var odd;
  odd.SetKind(5);
  EXPECT_STREQ(odd.GetTypeName(), "(unknown)");
}

// ---- copying and typed assignment -------------------------------------------------

TEST(VarAssign, PlainCopy) {
  Var target = I(1);
  Var ref;
  ref.SetReference(&target);
  Var copy = ref;
  EXPECT_TRUE(copy.IsReference());
  EXPECT_EQ(copy.GetReferenced(), &target);

  Var autoInt = Declared("auto");
  ASSERT_TRUE(autoInt.AssignTyped(I(3)));
  Var plain;
  plain.Assign(autoInt);
  EXPECT_TRUE(plain.IsAuto());  // the plain copy takes a scalar's flag

  Var obj = Declared("auto");
  obj.Assign(Str("s"));
  EXPECT_TRUE(obj.IsAuto());  // storing an object leaves the flag as it was
}

TEST(VarAssign, ScalarCopiedFromInsideTheObjectItReleases) {
  Var a = Arr({I(7), I(8)});
  a = *a.GetElement(1);  // the array dies during the copy
  EXPECT_EQ(Show(a), "int:8");
}

struct TypedCase {
  const char* name;
  const char* declared;
  std::function<Var()> source;
  bool ok;
  const char* expect;  // "type:text" afterwards
};
std::ostream& operator<<(std::ostream& os, const TypedCase& c) { return os << c.name; }

const TypedCase kTypedCases[] = {
    {"float_into_int", "int", [] { return F(2.7f); }, true, "int:2"},
    {"text_into_int", "int", [] { return Lit("12"); }, true, "int:12"},
    {"nil_into_int", "int", [] { return Nil(); }, false, "int:0"},
    {"struct_into_int", "int", [] { return Struct(); }, false, "int:0"},
    {"int_into_float", "float", [] { return I(3); }, true, "float:3.000000"},
    {"nil_into_bool", "bool", [] { return Nil(); }, true, "bool:0"},
    {"float_into_auto", "auto", [] { return F(2.5f); }, true, "float:2.500000"},
    {"literal_into_string", "string", [] { return Lit("abc"); }, true, "string:abc"},
    {"int_into_string", "string", [] { return I(5); }, false, "string:"},
    {"string_into_string", "string", [] { return Str("x"); }, true, "string:x"},
    {"nil_into_string", "string", [] { return Nil(); }, true, "string:(null)"},
    {"unicode_into_string_slot", "string", [] { return Uni(u"x"); }, true, "unicode:uni(x)"},
    {"list_into_array", "array", [] { return Arr({I(1)}); }, true, "array:(1)"},
    {"int_into_void", "void", [] { return I(1); }, false, "nil:NULL"},
    {"ignore_leaves_it", "int",
     [] {
       Var v;
       v.SetKind(CSS::kIgnore);
       return v;
     },
     true, "int:0"},
    {"declaration_first_declared", "#2:int",
     [] {
       return Arr({I(4), I(5)});
     },
     true, "array:(4,5)"},
};

class TypedAssign : public ::testing::TestWithParam<TypedCase> {};

TEST_P(TypedAssign, ConvertsToTheDeclaredKind) {
  const TypedCase& c = GetParam();
  Var v;
  v.SetDeclaration(c.declared);  // as a declared variable is before its first store
  EXPECT_EQ(v.AssignTyped(c.source()), c.ok);
  EXPECT_EQ(Show(v), c.expect);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TypedAssign, ::testing::ValuesIn(kTypedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TypedAssign, AutoStaysAutoAndTypedStaysTyped) {
  Var a = Declared("auto");
  ASSERT_TRUE(a.AssignTyped(F(2.5f)));
  EXPECT_TRUE(a.IsAuto());
  ASSERT_TRUE(a.AssignTyped(Str("s")));
  EXPECT_TRUE(a.IsAuto());
  EXPECT_STREQ(a.GetTypeName(), "string");

  Var autoInt = Declared("auto");
  autoInt.AssignTyped(I(1));
  Var typed = Declared("int");
  ASSERT_TRUE(typed.AssignTyped(autoInt));
  EXPECT_FALSE(typed.IsAuto());
  ASSERT_TRUE(typed.AssignTyped(F(2.5f)));
  EXPECT_EQ(Show(typed), "int:2");
}

TEST(TypedAssign, ArrayElementsTakeAListByTheirTypes) {
  Var a = Declared("#3:int");
  CSS::VarExtension* array = a.GetExtension();
  ASSERT_TRUE(array->Assign(Arr({F(1.9f), Lit("7")})));
  EXPECT_EQ(a.ToText(), "(1,7,0)");
  EXPECT_FALSE(array->Assign(Arr({I(1), I(2), I(3), I(4)})));
  EXPECT_EQ(a.ToText(), "(1,7,0)");
  ASSERT_TRUE(array->Assign(I(9)));  // a plain value is a list of one
  EXPECT_EQ(a.ToText(), "(9,7,0)");
  EXPECT_FALSE(array->Assign(Arr({Lit("x"), Struct()})));  // stops at the struct
  EXPECT_EQ(a.ToText(), "(0,7,0)");
}

// ---- declaration --------------------------------------------------------------------

TEST(Declare, ScalarsObjectsAndArrays) {
  Var i = Declared("int");
  EXPECT_EQ(Show(i), "int:0");
  Var unknown = Declared("no such type");
  EXPECT_EQ(Show(unknown), "nil:NULL");
  Var a = Declared("auto");
  EXPECT_TRUE(a.IsAuto());
  EXPECT_TRUE(a.IsNil());
  Var s = Declared("string");
  EXPECT_TRUE(s.IsExtension());
  EXPECT_TRUE(s.IsNil());
  EXPECT_STREQ(s.GetTypeName(), "string");

  Var ints = Declared("#3:int");
  EXPECT_EQ(Show(ints), "array:(0,0,0)");
  Var strings = Declared("#3:string");
  ASSERT_EQ(strings.Count(), 3);
  EXPECT_STREQ(strings.GetElement(0)->GetTypeName(), "string");
  EXPECT_TRUE(strings.GetElement(0)->IsNil());
  EXPECT_EQ(strings.GetElement(1)->Kind(), CSS::kNil);
  EXPECT_EQ(strings.GetElement(2)->Kind(), CSS::kNil);

  Var nested = Declared("#2:#3:int");
  ASSERT_EQ(nested.Count(), 2);
  EXPECT_EQ(nested.GetElement(0)->GetExtension(), nested.GetElement(1)->GetExtension());
  EXPECT_EQ(nested.GetElement(0)->Count(), 3);

  Var huge = Declared("#999999999:int");
  EXPECT_TRUE(huge.IsNil());
}

TEST(Declare, EnsureObjectFillsAnEmptySlot) {
  Var s = Declared("struct");
  s.EnsureObject();
  ASSERT_NE(s.GetExtension<CSS::t_Named>(), nullptr);
  EXPECT_EQ(s.GetExtension()->RefCount(), 1);
}

// ---- elements -----------------------------------------------------------------------

TEST(VarElements, ScalarsAreTheirOwnElementZero) {
  Var v = I(4);
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(v.GetElement(0), &v);
  EXPECT_EQ(v.GetElement(1), nullptr);
  EXPECT_EQ(Nil().Count(), 0);
  Var& missing = *v.GetOrCreateElement(3);
  missing.SetInt(5);  // lost: the shared nil cell is nil again the next time
  EXPECT_TRUE(v.GetOrCreateElement(7)->IsNil());
  EXPECT_EQ(Declared("array").GetElement(0), nullptr);
  EXPECT_EQ(I(1).GetMember("x"), nullptr);
}

// ---- holding ------------------------------------------------------------------------

class Widget : public CSS::VarExtension {
 public:
  static const CSS::ClassInfo s_Class;
  static int s_Alive;
  Widget() { ++s_Alive; }
  ~Widget() override { --s_Alive; }
  const CSS::ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "testwidget"; }
};
const CSS::ClassInfo Widget::s_Class = {"TestWidget", &CSS::VarExtension::s_Class, nullptr};
int Widget::s_Alive = 0;

class Holding : public ::testing::Test {
 protected:
  void SetUp() override { CSS::RegisterType("testwidget", CSS::kWeakObject, &Widget::s_Class); }
};

TEST_F(Holding, WeakCellReadsEmptyAfterTheLastStrongHolder) {
  ahead::tRefPtr<Widget> owner(new Widget);
  Var weak1, weak2;
  weak1.SetExtension(owner.Get());
  weak2 = weak1;
  EXPECT_EQ(weak1.Kind(), CSS::kWeakObject);
  EXPECT_EQ(owner->RefCount(), 1);  // weak cells hold no count
  EXPECT_EQ(weak1.GetExtension<Widget>(), owner.Get());
  EXPECT_STREQ(weak1.GetTypeName(), "testwidget");

  owner.Reset();
  EXPECT_EQ(Widget::s_Alive, 0);
  EXPECT_TRUE(weak1.IsNil());
  EXPECT_EQ(weak1.GetExtension(), nullptr);
  EXPECT_EQ(weak2.GetExtension<Widget>(), nullptr);
  EXPECT_EQ(weak1.ToText(), "(null)");
  EXPECT_STREQ(weak1.GetTypeName(), "testwidget");
  // A vanished object fails arithmetic, and equals an empty slot.
  EXPECT_FALSE(weak2.Add(I(1)));
  Var copy = I(1);
  copy.Assign(weak2);
  EXPECT_EQ(copy.Kind(), CSS::kNil);  // copying it stores no object
  ASSERT_TRUE(weak1.Equal(Declared("struct")));
  EXPECT_TRUE(weak1.GetBool());
}

TEST_F(Holding, WeakCellReleasedBeforeTheObject) {
  ahead::tRefPtr<Widget> owner(new Widget);
  {
    Var weak;
    weak.SetExtension(owner.Get());
  }
  Var again;
  again.SetExtension(owner.Get());  // a fresh link after the last one went
  EXPECT_EQ(again.GetExtension(), owner.Get());
}

TEST_F(Holding, StrongCellsCountAndRelease) {
  Var a, b;
  auto* named = new CSS::t_Named;
  a.SetExtension(named);
  EXPECT_EQ(named->RefCount(), 1);
  b = a;
  EXPECT_EQ(named->RefCount(), 2);
  a.SetNil();
  EXPECT_EQ(named->RefCount(), 1);
  a.SetExtension(nullptr);
  EXPECT_EQ(a.Kind(), CSS::kNil);
  Var slot = Declared("struct");
  slot.SetExtension(nullptr);
  EXPECT_EQ(slot.Kind(), CSS::kObject);  // an empty slot stays a slot of its type
}

TEST_F(Holding, ClassChainDecidesTypedAccess) {
  Var s = Struct();
  EXPECT_NE(s.GetExtension<CSS::t_Named>(), nullptr);
  EXPECT_EQ(s.GetExtension<CSS::VarArray>(), nullptr);
  EXPECT_EQ(s.GetExtension<CSS::VarString>(), nullptr);
  Var text = Str("t");
  EXPECT_NE(text.GetExtension<CSS::VarString>(), nullptr);
  EXPECT_EQ(text.GetExtension<CSS::VarUnicode>(), nullptr);
  EXPECT_EQ(text.GetExtension<CSS::t_Named>(), nullptr);
  EXPECT_NE(Arr({}).GetExtension<CSS::VarArray>(), nullptr);
  // A copy of an object is of its class: it says the same shape.
  CSS::VarString copy(*text.GetExtension<CSS::VarString>());
  EXPECT_EQ(copy.GetShape(), CSS::VarString::kShape);
  EXPECT_NE(s.GetExtension<CSS::VarExtension>(), nullptr);
  EXPECT_EQ(CSS::VarExtension::IsKindOf(nullptr, &CSS::t_Named::s_Class), nullptr);
  EXPECT_EQ(I(1).GetExtension<CSS::t_Named>(), nullptr);
  EXPECT_EQ(Declared("struct").GetExtension<CSS::t_Named>(), nullptr);
}

TEST_F(Holding, UnregisteredTypeIsStoredWithoutRecord) {
  class Stray : public CSS::VarExtension {
   public:
    const char* GetTypeName() const override { return "never registered"; }
  };
  Var v;
  v.SetExtension(new Stray);
  EXPECT_EQ(v.Kind(), CSS::kObject);
  EXPECT_STREQ(v.GetTypeName(), "(unknown Extension)");
}

struct Function : ahead::RefObj {
  static inline int alive = 0;
  Function() { ++alive; }
  ~Function() override { --alive; }
};

struct CellCase {
  const char* name;
  std::function<Var()> make;
};

// A cell of every kind an assignment can meet; the weak one points at `owner`.
std::vector<CellCase> EveryKindOfCell(Widget* owner) {
  return {
      {"nil", [] { return Nil(); }},
      {"auto int",
       [] {
         Var v = I(2);
         v.SetAuto(true);
         return v;
       }},
      {"text", [] { return Str("t"); }},
      {"empty struct slot", [] { return Declared("struct"); }},
      {"other struct", [] { return Struct(); }},
      {"weak object",
       [owner] {
         Var v;
         v.SetExtension(owner);
         return v;
       }},
      {"bind",
       [] {
         Var v;
         v.SetBind(new Function);
         return v;
       }},
  };
}

// Take is Assign followed by the source's Reset, for every kind of source; a strongly
// held object moves over without a count more, and a source inside what the cell lets
// go is read before it goes.
TEST_F(Holding, TakeIsAssignThenResetOfTheSource) {
  ahead::tRefPtr<Widget> owner(new Widget);
  for (const CellCase& c : EveryKindOfCell(owner.Get())) {
    SCOPED_TRACE(c.name);
    Var assigned = F(1.0f), taken = F(1.0f);
    taken.SetAuto(true);
    assigned.SetAuto(true);
    Var first = c.make(), second = c.make();
    assigned.Assign(first);
    first.Reset();
    taken.Take(second);
    EXPECT_STREQ(taken.GetTypeName(), assigned.GetTypeName());
    if (!taken.HoldsObject()) {
      EXPECT_EQ(Show(taken), Show(assigned));
    }
    EXPECT_EQ(taken.Tag(), assigned.Tag());
    EXPECT_EQ(taken.GetTypeRecord(), assigned.GetTypeRecord());
    EXPECT_EQ(second.Tag(), 0u);  // all-zero, as Reset leaves it
    EXPECT_EQ(second.GetTypeRecord(), nullptr);
    if (CSS::VarExtension* object = taken.GetExtension(); object && taken.Kind() == CSS::kObject) {
      EXPECT_EQ(object->RefCount(), 1);
    }
  }
  EXPECT_EQ(Function::alive, 0);

  Var list = Arr({Str("inner"), I(2)});
  list.Take(*list.GetElement(0));  // the array goes, the string it held stays
  EXPECT_EQ(Show(list), "string:inner");
  EXPECT_EQ(list.GetExtension()->RefCount(), 1);
  Var self = I(7);
  self.Take(self);
  EXPECT_EQ(Show(self), "int:7");
}

// TakeObject stores an object with a count the caller hands over; DetachObject gives a
// strongly held object back with the cell's count.
TEST_F(Holding, ObjectsHandedOverWithTheirCount) {
  auto* named = new CSS::t_Named;
  named->AddRef();  // the count handed over
  Var cell = I(3);
  cell.SetAuto(true);
  cell.TakeObject(named);
  EXPECT_EQ(named->RefCount(), 1);
  EXPECT_TRUE(cell.IsAuto());
  EXPECT_STREQ(cell.GetTypeName(), "struct");
  EXPECT_EQ(cell.DetachObject(), named);
  EXPECT_EQ(cell.Tag(), 0u);
  EXPECT_EQ(cell.GetTypeRecord(), nullptr);
  EXPECT_EQ(named->RefCount(), 1);  // the caller's now
  EXPECT_EQ(cell.DetachObject(), nullptr);
  Var number = I(5);
  EXPECT_EQ(number.DetachObject(), nullptr);
  EXPECT_EQ(Show(number), "int:5");
  named->Release();

  // A class held weakly: the cell keeps no count, so the one handed over is let go.
  auto* widget = new Widget;
  widget->AddRef();
  Var weak;
  weak.TakeObject(widget);
  EXPECT_EQ(weak.Kind(), CSS::kWeakObject);
  EXPECT_EQ(Widget::s_Alive, 0);
  EXPECT_TRUE(weak.IsNil());
  Var none = Declared("struct");
  none.TakeObject(nullptr);
  EXPECT_EQ(none.Kind(), CSS::kObject);  // an empty slot, as SetExtension(nullptr)
}

TEST_F(Holding, BindCellsHoldTheirFunction) {
  {
    Var a;
    a.SetBind(new Function);
    Var b = a;
    Var c = Declared("bind");
    ASSERT_TRUE(c.AssignTyped(b));
    EXPECT_EQ(Function::alive, 1);
    EXPECT_EQ(a.GetBindObject()->RefCount(), 3);
    EXPECT_NE(a.ToText().find("(cfunc)"), std::string::npos);
  }
  EXPECT_EQ(Function::alive, 0);
}

// A strongly held object copied over a cell of any kind: the cell then holds it as
// SetExtension stores it (kind, type record, its own auto flag), one count more, and
// what the cell held before is let go, even where that owned the very object copied.
TEST_F(Holding, ObjectCopiedOverEveryKindOfCell) {
  auto* named = new CSS::t_Named;
  Var source;
  source.SetExtension(named);
  Var stored;
  stored.SetExtension(named);
  ahead::tRefPtr<Widget> owner(new Widget);
  for (const CellCase& c : EveryKindOfCell(owner.Get())) {
    SCOPED_TRACE(c.name);
    Var target = c.make();
    const bool autoFlag = target.IsAuto();
    target.Assign(source);
    EXPECT_EQ(target.Kind(), CSS::kObject);
    EXPECT_EQ(target.GetExtension(), named);
    EXPECT_EQ(target.GetTypeRecord(), stored.GetTypeRecord());
    EXPECT_EQ(target.IsAuto(), autoFlag);
    EXPECT_EQ(named->RefCount(), 3);
    target.Assign(source);  // the same object again
    EXPECT_EQ(named->RefCount(), 3);
  }
  EXPECT_EQ(named->RefCount(), 2);
  EXPECT_EQ(Function::alive, 0);
  EXPECT_EQ(Widget::s_Alive, 1);

  // The source lives inside the structure the cell lets go, which alone holds it.
  Var outer = Struct();
  outer.GetOrCreateMember("child")->Assign(Struct());
  CSS::VarExtension* inner = outer.GetMember("child")->GetExtension();
  outer.Assign(*outer.GetMember("child"));
  EXPECT_EQ(outer.GetExtension(), inner);
  EXPECT_EQ(inner->RefCount(), 1);
}

// AssignDeclared is DeclareType followed by AssignTyped, for every kind of cell and
// source: where it takes the source (an object of the declared type, held or referred
// to) it leaves what the two steps leave, and elsewhere it changes nothing.
TEST_F(Holding, AssignDeclaredIsDeclareThenTypedCopy) {
  ahead::tRefPtr<Widget> owner(new Widget);
  Var structure = Struct(), text = Str("t");
  std::vector<CellCase> sources = EveryKindOfCell(owner.Get());
  sources.push_back({"struct held", [&] { return structure; }});
  sources.push_back({"string held", [&] { return text; }});
  sources.push_back({"struct referred to", [&] {
                       Var v;
                       v.SetReference(&structure);
                       return v;
                     }});
  for (const char* type : {"struct", "string"}) {
    const CSS::TypeRecord* record = CSS::FindType(type);
    ASSERT_NE(record, nullptr);
    for (const CellCase& cell : EveryKindOfCell(owner.Get())) {
      for (const CellCase& source : sources) {
        SCOPED_TRACE(std::string(type) + " / " + cell.name + " / " + source.name);
        Var stepped = cell.make(), joined = cell.make();
        const Var from = source.make();
        stepped.DeclareType(record);
        const bool ok = stepped.AssignTyped(from);
        const uint32_t tagBefore = joined.Tag();
        const Var& object = from.Target();
        const int32_t counted = object.GetExtension() ? object.GetExtension()->RefCount() : 0;
        const bool taken = joined.AssignDeclared(record, from);
        EXPECT_EQ(taken, !cell.make().IsAuto() && object.Kind() == CSS::kObject &&
                             object.GetTypeRecord() == record && object.GetExtension());
        if (!taken) {
          EXPECT_EQ(joined.Tag(), tagBefore);
          continue;
        }
        EXPECT_TRUE(ok);
        EXPECT_EQ(joined.Tag(), stepped.Tag());
        EXPECT_EQ(joined.GetTypeRecord(), stepped.GetTypeRecord());
        EXPECT_EQ(joined.GetExtension(), stepped.GetExtension());
        EXPECT_EQ(joined.GetExtension()->RefCount(), counted + 1);
      }
    }
  }
  EXPECT_EQ(Function::alive, 0);
  EXPECT_EQ(structure.GetExtension()->RefCount(), 1);
}

// A text into a string variable: its own string is rewritten in place; a string that
// other cells share is left to them, the variable getting one of its own.
TEST(TypedAssign, TextIntoAStringVariable) {
  Var own = Declared("string");
  ASSERT_TRUE(own.AssignTyped(Lit("first")));
  CSS::VarExtension* first = own.GetExtension();
  ASSERT_TRUE(own.AssignTyped(Lit("second")));
  EXPECT_EQ(own.GetExtension(), first);
  EXPECT_EQ(Show(own), "string:second");

  Var other = own;
  ASSERT_TRUE(own.AssignTyped(Lit("third")));
  EXPECT_NE(own.GetExtension(), first);
  EXPECT_EQ(Show(own), "string:third");
  EXPECT_EQ(Show(other), "string:second");
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(own.GetTypeRecord(), CSS::FindType("string"));
  EXPECT_FALSE(own.IsAuto());
}

// ---- constant encoding ----------------------------------------------------------------

class Pool : public CSS::i_NamePool {
 public:
  int32_t AddName(const char* text) override {
    if (!text) return -1;
    for (auto& [offset, s] : names)
      if (s == text) return offset;
    int32_t offset = next;
    names[offset] = text;
    next += static_cast<int32_t>(std::strlen(text)) + 1;
    return offset;
  }
  const char* NameAt(int32_t offset) const override {
    auto it = names.find(offset);
    return it == names.end() ? nullptr : it->second.c_str();
  }
  std::map<int32_t, std::string> names;
  int32_t next = 1;
};

struct EncodingCase {
  const char* name;
  std::function<Var()> value;
  bool withPool;
  std::vector<uint8_t> bytes;
  const char* decoded;  // "type:text" read back
};
std::ostream& operator<<(std::ostream& os, const EncodingCase& c) { return os << c.name; }

Var AutoOf(Var v) {
  v.SetAuto(true);
  return v;
}

const EncodingCase kEncodings[] = {
    {"int_300", [] { return I(300); }, false, {4, 0x01, 0x2C}, "int:300"},
    {"int_minus_1", [] { return I(-1); }, false, {5, 0xFF}, "int:-1"},
    {"int_128", [] { return I(128); }, false, {4, 0x00, 0x80}, "int:128"},
    {"int_127", [] { return I(127); }, false, {5, 0x7F}, "int:127"},
    {"int_minus_128", [] { return I(-128); }, false, {5, 0x80}, "int:-128"},
    {"int_minus_129", [] { return I(-129); }, false, {4, 0xFF, 0x7F}, "int:-129"},
    {"int_zero", [] { return I(0); }, false, {6}, "int:0"},
    {"int_three_bytes", [] { return I(0x123456); }, false, {3, 0x12, 0x34, 0x56}, "int:1193046"},
    {"int_minus_2_pow_23", [] { return I(-8388608); }, false, {3, 0x80, 0x00, 0x00}, "int:-8388608"},
    {"int_min", [] { return I(INT_MIN); }, false, {2, 0x80, 0x00, 0x00, 0x00}, "int:-2147483648"},
    {"int_large", [] { return I(0x12345678); }, false, {2, 0x12, 0x34, 0x56, 0x78}, "int:305419896"},
    {"auto_int_zero", [] { return AutoOf(I(0)); }, false, {0x46}, "int:0"},
    {"auto_int_300", [] { return AutoOf(I(300)); }, false, {0x44, 0x01, 0x2C}, "int:300"},
    {"nil", [] { return Nil(); }, false, {0}, "nil:NULL"},
    {"auto_nil", [] { return Declared("auto"); }, false, {0x40}, "nil:NULL"},
    {"bool", [] { return B(true); }, false, {1, 1}, "bool:1"},
    {"float", [] { return F(1.0f); }, false, {7, 0x00, 0x00, 0x80, 0x3F}, "float:1.000000"},
    {"position",
     [] { return Pos(0x01020304); },
     false,
     {8, 0x04, 0x03, 0x02, 0x01},
     "position:16909060(pos)"},
    {"ignore",
     [] {
       Var v;
       v.SetKind(CSS::kIgnore);
       return v;
     },
     false,
     {16},
     "ignore:(?\?\?)"},
    {"literal_inline", [] { return Lit("ab"); }, false, {17, 'a', 'b', 0}, "string:ab"},
    {"string_inline", [] { return Str("ab"); }, false, {17, 'a', 'b', 0}, "string:ab"},
    {"array_without_text",
     [] {
       return Arr({I(1), I(2)});
     },
     false,
     {17, 0},
     "string:"},
    {"literal_by_pool", [] { return Lit("ab"); }, true, {11, 1, 0, 0, 0}, "string:ab"},
    {"no_text_by_pool", [] { return Struct(); }, true, {11, 0xFF, 0xFF, 0xFF, 0xFF}, "string:(?\?\?)"},
};

class ConstantEncoding : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ConstantEncoding, BytesAndReadingBack) {
  const EncodingCase& c = GetParam();
  Pool pool;
  Var v = c.value();
  std::vector<uint8_t> out;
  EXPECT_TRUE(v.EncodeConstant(out, c.withPool ? &pool : nullptr));
  EXPECT_EQ(out, c.bytes);

  Var back;
  EXPECT_EQ(back.DecodeConstant(out.data(), out.size(), c.withPool ? &pool : nullptr), out.size());
  EXPECT_EQ(Show(back), c.decoded);
  EXPECT_EQ(back.IsAuto(), v.IsAuto());
  // Cut anywhere inside, the constant is not read and the cell stays as it was.
  for (size_t n = 0; n + 1 < out.size(); ++n) {
    Var cut = I(42);
    EXPECT_EQ(cut.DecodeConstant(out.data(), n, c.withPool ? &pool : nullptr), 0u) << n;
    EXPECT_EQ(Show(cut), "int:42");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConstantEncoding, ::testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConstantEncoding, KindsWithoutConstantFormFail) {
  Var target;
  Var ref;
  ref.SetReference(&target);
  Var decl;
  decl.SetDeclaration("int");
  Var bind;
  bind.SetBind(nullptr);
  std::vector<uint8_t> out;
  for (const Var* v : {&ref, &decl, &bind}) EXPECT_FALSE(v->EncodeConstant(out, nullptr));
  EXPECT_FALSE(AutoOf(Ptr(nullptr)).EncodeConstant(out, nullptr));
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 0, 0x40}));
}

TEST(ConstantEncoding, UnusedCodesTakeOneByteAndOnlyTheFlag) {
  for (uint8_t code : {9, 10, 12, 13, 14, 15, 18, 0x3F, 0x80, 0xFF}) {
    Var v = I(5);
    uint8_t bytes[] = {code, 1, 2};
    EXPECT_EQ(v.DecodeConstant(bytes, sizeof bytes, nullptr), 1u) << int(code);
    EXPECT_EQ(Show(v), "int:5");
    EXPECT_EQ(v.IsAuto(), (code & 0x40) != 0);
  }
  Var v;
  uint8_t byIndex[] = {11, 7, 0, 0, 0};
  EXPECT_EQ(v.DecodeConstant(byIndex, sizeof byIndex, nullptr), 5u);
  EXPECT_EQ(Show(v), "string:#7");
}

// ---- stream form ----------------------------------------------------------------------

TEST(StreamForm, ScalarsTextsAndObjects) {
  CSS::MemoryIO io;
  io.OpenWrite("memory");
  Var decl;
  decl.SetDeclaration("int");
  ASSERT_TRUE(B(true).Serialize(io));
  ASSERT_TRUE(I(-2).Serialize(io));
  ASSERT_TRUE(Lit("ab").Serialize(io));
  ASSERT_TRUE(decl.Serialize(io));
  ASSERT_TRUE(Declared("auto").Serialize(io));
  ASSERT_TRUE(Ptr(&io).Serialize(io));
  std::vector<uint8_t> expect = {
      1,    0, 0, 0, 1,                                      // bool
      2,    0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,                 // int
      11,   0, 0, 0, 2,    0,    0,    0,    'a', 'b',       // text
      12,   0, 0, 0, 3,    0,    0,    0,    'i', 'n', 't',  // declaration
      0x40, 0, 0, 0,                                         // auto nil
      10,   0, 0, 0,                                         // pointer: the tag only
  };
  EXPECT_EQ(io.Bytes(), expect);
}

TEST(StreamForm, ObjectWrittenOnceAndNumberedNotAddressed) {
  CSS::MemoryIO io;
  io.OpenWrite("memory");
  Var s = Struct();
  s.GetOrCreateMember("x")->SetInt(1);
  Var t = s;
  ASSERT_TRUE(s.Serialize(io));
  ASSERT_TRUE(t.Serialize(io));
  ASSERT_TRUE(Declared("struct").Serialize(io));
  std::vector<uint8_t> expect = {
      13, 0, 0, 0,   1, 1, 0, 0, 0,              // object present, number 1
      1,  1, 0, 'x', 2, 0, 0, 0, 1, 0, 0, 0, 0,  // its body: member x = 1, end
      13, 0, 0, 0,   1, 1, 0, 0, 0,              // the same object again: number only
      13, 0, 0, 0,   0,                          // empty slot
  };
  EXPECT_EQ(io.Bytes(), expect);
}

TEST(StreamForm, StructureLeavesOutSystemMembers) {
  CSS::t_Named named;
  named.AddRef();  // held here, as an embedded structure is by its owner
  named.GetOrCreateMember("~parent")->SetInt(1);
  named.GetOrCreateMember("name")->SetCString("n");
  named.GetOrCreateMember("~m1")->SetInt(1);
  named.GetOrCreateMember("~x")->SetBool(false);
  CSS::MemoryIO io;
  io.OpenWrite("memory");
  ASSERT_TRUE(named.Serialize(io));
  std::vector<uint8_t> expect = {1, 4,   0, 'n', 'a', 'm', 'e', 11, 0, 0, 0, 1, 0, 0,
                                 0, 'n', 1, 2,   0,   '~', 'x', 1,  0, 0, 0, 0, 0};
  EXPECT_EQ(io.Bytes(), expect);

  CSS::t_Named onlySystem;
  onlySystem.AddRef();
  onlySystem.GetOrCreateMember("~m1")->SetInt(3);
  CSS::MemoryIO io2;
  io2.OpenWrite("memory");
  onlySystem.Serialize(io2);
  EXPECT_EQ(io2.Bytes(), std::vector<uint8_t>{0});
  named.Clear();
}

}  // namespace
