// Strings, Unicode strings, arrays and structures.

#include <string>
#include <vector>

#include "script/run/named.h"
#include "script/run/script_io.h"
#include "script/tests/value_makers.h"

using namespace testvals;
using CSS::Var;

namespace {

TEST(VarString, AssignTakesOnlyLiteralTexts) {
  Var s = Str("old");
  CSS::VarExtension* object = s.GetExtension();
  EXPECT_TRUE(object->Assign(Lit("new")));
  EXPECT_EQ(s.ToText(), "new");
  EXPECT_FALSE(object->Assign(Str("other")));
  EXPECT_FALSE(object->Assign(I(1)));
  EXPECT_EQ(s.ToText(), "new");
  EXPECT_STREQ(s.GetCString(), "new");
  EXPECT_EQ(CSS::VarString(nullptr).Text(), "");
}

TEST(VarString, NewStringInStrongCellHasOneHolder) {
  Var s;
  s.SetString("x");
  EXPECT_EQ(s.GetExtension()->RefCount(), 1);
  CSS::VarExtension* created = CSS::VarString::s_Class.creator();
  Var holder;
  holder.SetExtension(created);
  EXPECT_EQ(created->RefCount(), 1);
  EXPECT_EQ(holder.ToText(), "");
}

// A string given a text holds exactly that text (its bytes, a NUL among them too, and the
// NUL after them) whatever it held before: shorter or longer, in its own small buffer or a
// grown one, one text after another in the same string and each into a new one.
TEST(VarString, SetTextHoldsEveryLengthAfterEvery) {
  const std::string lengths[] = {"",
                                 "T",
                                 "Tom",
                                 "Anna",
                                 std::string("Tom\0x", 5),
                                 "fifteen bytes!!",
                                 "sixteen bytes!!!",
                                 "seventeen bytes!!",
                                 "a text of many more bytes than a small buffer holds"};
  CSS::VarString kept("");
  for (int round = 0; round < 2; ++round) {
    for (const std::string& before : lengths) {
      for (const std::string& after : lengths) {
        SCOPED_TRACE("\"" + before + "\" then \"" + after + "\"");
        CSS::VarString fresh(before.data(), before.size());
        fresh.SetText(after.data(), after.size());
        kept.SetText(before.data(), before.size());
        EXPECT_EQ(kept.Text(), before);
        kept.SetText(after.data(), after.size());
        for (const CSS::VarString* string : {&fresh, &kept}) {
          EXPECT_EQ(string->Text(), after);
          EXPECT_EQ(string->CStr()[after.size()], '\0');
        }
      }
    }
  }
}

TEST(VarUnicode, WidensNarrowsAndCompares) {
  Var u = CSS::VarUnicode::Make("caf\xe9 \x80");  // Windows-1252 e-acute and euro sign
  auto* text = u.GetExtension<CSS::VarUnicode>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text(), u"caf\u00e9 \u20ac");
  EXPECT_EQ(u.ToText(), "uni(caf\xe9 \x80)");
  // A character without a Windows-1252 byte shows as '?', never vanishes.
  EXPECT_EQ(Uni(u"a\u4e2db").ToText(), "uni(a?b)");
  EXPECT_EQ(u.GetCString(), nullptr);  // no 8-bit text of its own

  Var a = Uni(u"ab");
  EXPECT_TRUE(a.Less(Uni(u"abc")));
  EXPECT_TRUE(a.GetBool());
  Var b = Uni(u"\uffff");
  EXPECT_TRUE(b.Less(Uni(u"\u0100")));  // code units compare unsigned
  EXPECT_FALSE(b.GetBool());
  Var c = Uni(u"ab");
  EXPECT_FALSE(c.Equal(Str("ab")));  // another type: the interpreter reports it

  Var d = Uni(u"x");
  ASSERT_TRUE(d.Add(Uni(u"y")));
  EXPECT_EQ(d.GetExtension<CSS::VarUnicode>()->Text(), u"xy");
  CSS::VarExtension* object = d.GetExtension();
  EXPECT_TRUE(object->Assign(Lit("\xe9")));
  EXPECT_EQ(d.GetExtension<CSS::VarUnicode>()->Text(), u"\u00e9");
  EXPECT_FALSE(object->Assign(I(1)));
}

// ---- arrays -------------------------------------------------------------------------

TEST(VarArray, IndexingDoesNotGrow) {
  Var a = Arr({I(1), I(2), I(3)});
  EXPECT_EQ(a.GetElement(3), nullptr);
  EXPECT_EQ(a.GetElement(-1), nullptr);
  EXPECT_EQ(a.GetExtension()->GetOrCreateElement(3), nullptr);
  EXPECT_TRUE(a.GetOrCreateElement(3)->IsNil());  // the shared nil cell
  EXPECT_EQ(a.Count(), 3);
}

TEST(VarArray, AppendingArraysAndValues) {
  Var a = Arr({I(1), I(2), I(3)});
  auto* array = a.GetExtension<CSS::VarArray>();
  Var result;
  ASSERT_TRUE(array->Add(result, Arr({I(4), I(5)})));
  EXPECT_EQ(a.Count(), 5);
  ASSERT_TRUE(array->Add(result, F(6.5f)));
  EXPECT_EQ(a.ToText(), "(1,2,3,4,5,6.500000)");
  EXPECT_TRUE(result.IsNil());  // the result cell is left alone
}

TEST(VarArray, ReferencesToElementsSurviveGrowthAndShrink) {
  Var a = Arr({I(1)});
  auto* array = a.GetExtension<CSS::VarArray>();
  Var ref;
  ref.SetReference(array->At(0));
  for (int i = 0; i < 1000; ++i) array->Append(I(i));  // the element cells never move
  ref.Target().SetInt(42);
  EXPECT_EQ(array->At(0)->GetInt(), 42);
  array->Resize(0);
  EXPECT_TRUE(ref.Target().IsNil());  // a spare cell now, but still a cell
  // Written through the kept reference while spare, in an inline cell and a block cell:
  // the array grown again still starts its new elements nil, by each way of growing.
  ref.Target().SetInt(7);
  Var text = Str("stale");
  array->Resize(0);
  ref.Target().Assign(text);
  array->Resize(2);
  EXPECT_EQ(a.ToText(), "(NULL,NULL)");
  EXPECT_EQ(text.GetExtension()->RefCount(), 1);  // the stale copy was let go
  ASSERT_TRUE(array->Resize(100));
  Var blockRef;
  blockRef.SetReference(array->At(80));
  array->Resize(2);
  blockRef.Target().Assign(text);
  ASSERT_TRUE(array->Resize(90, true));
  EXPECT_TRUE(array->At(80)->IsNil());
  EXPECT_TRUE(array->At(80)->IsAuto());
  array->Resize(0);
  blockRef.Target().SetFloat(1.5f);
  array->Append(I(1));
  EXPECT_EQ(a.ToText(), "(1)");
  ref.Target().SetInt(9);
  array->Resize(0);
  ref.Target().Assign(text);
  array->Append(I(3));  // into the cell the reference wrote
  EXPECT_EQ(a.ToText(), "(3)");
  EXPECT_EQ(array->At(0)->GetTypeRecord(), nullptr);
  EXPECT_EQ(text.GetExtension()->RefCount(), 1);
}

// Growing with auto elements: every new cell is auto and nil, in the inline cells, the
// first slab, the blocks added later and a slab on pages of its own alike; cells kept and spare cells are
// not; cells never move, and objects in a large array are let go with it.
TEST(VarArray, ResizeMakesAutoElementsAcrossSlabs) {
  Var a = Arr({I(1), I(2)});
  auto* array = a.GetExtension<CSS::VarArray>();
  auto autoCount = [&] {
    int n = 0;
    for (int32_t i = 0; i < array->Count(); ++i) n += array->At(i)->IsAuto() && array->At(i)->IsNil();
    return n;
  };
  ASSERT_TRUE(array->Resize(100, true));
  EXPECT_EQ(autoCount(), 98);
  EXPECT_EQ(Show(*array->At(1)), "int:2");
  CSS::Var* cell = array->At(99);
  cell->SetInt(5);
  Var text = Str("held");
  array->At(50)->Assign(text);
  ASSERT_TRUE(array->Resize(1000));  // kept nil cells become plain nil, new ones too
  EXPECT_EQ(cell, array->At(99));
  EXPECT_EQ(Show(*cell), "int:5");
  EXPECT_EQ(autoCount(), 0);
  EXPECT_FALSE(array->At(500)->IsAuto());
  ASSERT_TRUE(array->Resize(3));  // spare cells again all-zero
  ASSERT_TRUE(array->Resize(5000, true));
  EXPECT_EQ(autoCount(), 4997);
  EXPECT_TRUE(cell->IsNil());
  EXPECT_EQ(text.GetExtension()->RefCount(), 1);
  array->At(4999)->Assign(text);
  EXPECT_EQ(text.GetExtension()->RefCount(), 2);
  // Cells enough for a slab on pages of its own: the same rules hold there.
  ASSERT_TRUE(array->Resize(200000, true));
  EXPECT_EQ(autoCount(), 200000 - 5000);
  EXPECT_EQ(cell, array->At(99));
  array->At(199999)->Assign(text);
  EXPECT_EQ(text.GetExtension()->RefCount(), 3);
  a.Reset();
  EXPECT_EQ(text.GetExtension()->RefCount(), 1);
}

TEST(VarArray, ResizeKeepsValuesAsPlainCopies) {
  Var a = Declared("#3:string");
  auto* array = a.GetExtension<CSS::VarArray>();
  array->At(1)->SetInt(7);
  array->At(1)->SetAuto(true);
  array->At(2)->SetExtension(new CSS::t_Named);
  ASSERT_TRUE(array->Resize(4));
  EXPECT_EQ(array->At(0)->Kind(), CSS::kNil);  // the empty slot became plain nil
  EXPECT_EQ(array->At(0)->GetTypeRecord(), nullptr);
  EXPECT_EQ(Show(*array->At(1)), "int:7");
  EXPECT_TRUE(array->At(1)->IsAuto());
  EXPECT_STREQ(array->At(2)->GetTypeName(), "struct");
  EXPECT_TRUE(array->At(3)->IsNil());
  EXPECT_FALSE(array->Resize(CSS::VarArray::kMaxCount + 1));
  EXPECT_EQ(a.Count(), 4);
}

TEST(VarArray, LongListTextIsCut) {
  Var a = Arr({});
  auto* array = a.GetExtension<CSS::VarArray>();
  const std::string longText(30, 'x');
  for (int i = 0; i < 100; ++i) array->Append(Str(longText.c_str()));
  std::string text = a.ToText();
  EXPECT_LE(text.size(), 250u);
  EXPECT_EQ(text.substr(text.size() - 6), ",,...)");
  EXPECT_EQ(text.rfind("(" + longText + "," + longText, 0), 0u);
}

TEST(VarArray, SelfHoldingArrayPrints) {
  Var a = Arr({I(1)});
  a.GetExtension<CSS::VarArray>()->Append(a);
  std::string text = a.ToText();
  EXPECT_EQ(text.rfind("(1,(1,(1,", 0), 0u);
  a.GetExtension<CSS::VarArray>()->Resize(1);  // break the cycle so it can be freed
}

// ---- structures ---------------------------------------------------------------------

TEST(Structure, MembersByNameInByteOrder) {
  Var s = Struct();
  EXPECT_EQ(s.GetMember("x"), nullptr);
  EXPECT_EQ(s.Count(), 0);  // looking created nothing
  for (const char* name : {"b", "a", "B"}) s.GetOrCreateMember(name)->SetCString(name);
  EXPECT_EQ(s.Count(), 3);
  Var* b = s.GetMember("b");
  EXPECT_EQ(s.GetOrCreateMember("b"), b);
  std::string order;
  for (const auto& [name, value] : s.GetExtension<CSS::t_Named>()->Members()) order += name;
  EXPECT_EQ(order, "Bab");
  EXPECT_EQ(s.GetMember(nullptr), nullptr);
  EXPECT_EQ(s.GetOrCreateMember(nullptr), nullptr);
}

TEST(Structure, SavedFormIsInByteOrderWhateverTheOrderMembersCameIn) {
  // Members made in a mixed order; "~p..." and "~m..." ones are never saved, other
  // names starting with '~' are. Each member: 1, u16 name length, name, then its cell.
  Var s = Struct();
  s.GetOrCreateMember("b")->SetInt(7);
  s.GetOrCreateMember("~ph")->SetInt(1);
  s.GetOrCreateMember("B")->SetCString("hi");
  s.GetOrCreateMember("~q")->SetInt(2);
  s.GetOrCreateMember("a")->SetFloat(1.0f);
  s.GetOrCreateMember("~mx")->SetInt(3);
  s.GetOrCreateMember("ab");
  CSS::MemoryIO io;
  ASSERT_TRUE(io.OpenWrite(nullptr));
  ASSERT_TRUE(s.Serialize(io));
  const std::vector<uint8_t> expected = {
      0x0D, 0, 0, 0,   1,    1,    0, 0, 0,                                 // an object cell, object #1
      1,    1, 0, 'B', 0x0B, 0,    0, 0, 2,    0,    0,    0,    'h', 'i',  // B: a text
      1,    1, 0, 'a', 0x07, 0,    0, 0, 0x00, 0x00, 0x80, 0x3F,            // a: 1.0f
      1,    2, 0, 'a', 'b',  0,    0, 0, 0,                                 // ab: nil
      1,    1, 0, 'b', 0x02, 0,    0, 0, 7,    0,    0,    0,               // b: 7
      1,    2, 0, '~', 'q',  0x02, 0, 0, 0,    2,    0,    0,    0,         // ~q: 2
      0};
  EXPECT_EQ(io.Bytes(), expected);
  std::string order;
  for (const auto& [name, value] : s.GetExtension<CSS::t_Named>()->Members()) order += name + " ";
  EXPECT_EQ(order, "B a ab b ~mx ~ph ~q ");
}

TEST(Structure, DeclareRemoveCopyMerge) {
  CSS::t_Named named;
  named.AddRef();
  named.DeclareMember("x", "int")->SetInt(5);
  EXPECT_EQ(named.DeclareMember("x", "int")->GetInt(), 5);
  EXPECT_EQ(Show(*named.DeclareMember("x", "float")), "float:0.000000");
  Var* slot = named.DeclareMember("x", "string");
  EXPECT_EQ(slot->Kind(), CSS::kObject);  // re-declared as an empty string slot
  EXPECT_STREQ(slot->GetTypeName(), "string");
  EXPECT_TRUE(named.DeclareMember("y", nullptr)->IsNil());
  EXPECT_EQ(named.DeclareMember(nullptr, "int"), nullptr);
  EXPECT_TRUE(named.RemoveMember("y"));
  EXPECT_FALSE(named.RemoveMember("y"));

  CSS::t_Named from;
  from.AddRef();
  from.GetOrCreateMember("a")->SetInt(1);
  CSS::t_Named into;
  into.AddRef();
  into.GetOrCreateMember("a")->SetInt(5);
  into.GetOrCreateMember("b")->SetInt(2);
  into.MergeFrom(from);
  EXPECT_EQ(into.FindMember("a")->GetInt(), 1);
  EXPECT_EQ(into.FindMember("b")->GetInt(), 2);
  into.CopyFrom(from);
  EXPECT_EQ(into.Count(), 1);
  EXPECT_EQ(into.FindMember("a")->GetInt(), 1);
  into.CopyFrom(into);
  EXPECT_EQ(into.Count(), 1);
  named.Clear();
  EXPECT_EQ(named.Count(), 0);
}

TEST(Structure, RemovingTheMemberThatHoldsItsOwner) {
  // The structure's only holder is one of its own members' objects.
  Var outer = Struct();
  Var inner = Struct();
  inner.GetOrCreateMember("back")->Assign(outer);
  outer.GetOrCreateMember("child")->Assign(inner);
  inner.SetNil();
  auto* named = outer.GetExtension<CSS::t_Named>();
  outer.SetNil();  // now only the cycle keeps both alive
  Var* child = named->FindMember("child");
  child->GetMember("back")->SetNil();  // breaks the cycle: outer dies, then inner
}

TEST(Structure, SitesFindWhatTheNameFindsThroughEveryChange) {
  // Look-ups through sites against look-ups by name over a run of changes to several
  // tables: members added before and after, removed, cleared, copied, written through
  // the map, tables beyond the indexed size and a name holding a NUL byte.
  static const char* const kNames[] = {"a", "speed", "x", "laps", "zz", "m"};
  constexpr int kNames_ = 6;
  CSS::t_Named tables[3];
  for (auto& t : tables) t.AddRef();
  CSS::t_Named::Site sites[kNames_];
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int step = 0; step < 4000; ++step) {
    CSS::t_Named& t = tables[next(3)];
    const int k = static_cast<int>(next(kNames_));
    switch (next(10)) {
      case 0:
        t.RemoveMember(kNames[k]);
        break;
      case 1:
        if (next(8) == 0) t.Clear();
        break;
      case 2:
        if (next(8) == 0) t.CopyFrom(tables[next(3)]);
        break;
      case 3:
        t.Members().emplace(std::string("w") + std::to_string(next(100)), Var());
        break;
      case 4:
        if (next(16) == 0)
          for (int i = 0; i < 70; ++i)
            t.GetOrCreateMember(std::string("n").append(std::to_string(i)).c_str());
        break;
      case 5:
        t.Members().emplace(std::string("q\0r", 3), Var());
        break;
      case 6: {
        Var* made = t.GetOrCreateMember(kNames[k], sites[k]);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, t.FindMember(kNames[k]));
        made->SetInt(step);
        break;
      }
      default: {
        Var* found = t.FindMember(kNames[k], sites[k]);
        EXPECT_EQ(found, t.FindMember(kNames[k])) << "step " << step << " name " << kNames[k];
        break;
      }
    }
  }
  CSS::t_Named::Site site;
  EXPECT_EQ(tables[0].FindMember(nullptr, site), nullptr);
  EXPECT_EQ(tables[0].GetOrCreateMember(nullptr, site), nullptr);
}

}  // namespace
