/*
 * Checks the Variant tree type: scalar conversions, arrays that grow on access, elements with
 * named attributes, path lookup, sorting, removal and copying. The tests build small trees by hand
 * and read them back through the public calls. Lookups that may create a node are paired with
 * reads that must not, and counts taken afterwards show whether anything was added.
 */
#include "foundation/variant.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace base {

namespace variant_test {
namespace {

std::string Text(const Variant& v) {
  String s;
  v.ToString(s);
  return s.CStr();
}

TEST(VariantTest, EmptyStates) {
  Variant a;
  Variant b;
  b.SetInt(3);
  b.Clear();
  Variant c;
  Variant d;
  d.SetString("x");
  c.TakeFrom(d);
  // The three ways to be empty: never set, cleared, and emptied by TakeFrom. All must point to the
  // one shared empty value.
  for (const Variant* v : {&a, &b, &d}) {
    EXPECT_TRUE(v->IsVoid());
    EXPECT_EQ(v->Count(), 0);
    EXPECT_EQ(Text(*v), "void");
    EXPECT_EQ(v->Value(), Variant::dt_void::Instance());
  }
  Variant copy(a);
  EXPECT_EQ(copy.Value(), Variant::dt_void::Instance());  // cloning the empty value makes nothing
  EXPECT_STREQ(c.AsCString(), "x");
}

TEST(VariantTest, Conversions) {
  Variant v;
  v.SetString("42abc");
  EXPECT_EQ(v.AsInt(), 42);
  v.SetString("abc");
  EXPECT_EQ(v.AsInt(), 0);
  v.SetString("");
  // An empty string reads back as null, so callers of AsCString have to expect null even when the
  // value is a string.
  EXPECT_EQ(v.AsCString(), nullptr);
  EXPECT_EQ(v.AsFloat(), 0.0f);
  v.SetDouble(0.1);
  EXPECT_EQ(v.AsFloat(), 0.1f);
  v.SetFloat(-2.7f);
  // Conversion cuts toward zero; rounding down or to nearest would give -3.
  EXPECT_EQ(v.AsInt(), -2);
  EXPECT_STREQ(v.AsCString(), "-2.7");
  v.SetFloat(1e30f);
  EXPECT_EQ(v.AsInt(), INT32_MAX);  // clamped, not undefined
  // Text of a float reads back as the same float, and is no longer than it must be.
  for (int b = 0; b < 256; ++b) {
    v.SetFloat(float(b) / 255.0f);
    ASSERT_EQ(std::strtof(v.AsCString(), nullptr), float(b) / 255.0f) << b;
  }
  v.SetFloat(0.1f);
  EXPECT_STREQ(v.AsCString(), "0.1");
  int x;
  v.SetPointer(&x);
  EXPECT_EQ(v.AsInt(), 0);
  EXPECT_EQ(v.AsFloat(), 0.0f);
  EXPECT_EQ(v.AsPointer(), &x);
  EXPECT_EQ(Variant::AsFloat(nullptr), 0.0f);
  v.SetString(nullptr);
  EXPECT_TRUE(v.IsVoid());
}

TEST(VariantTest, AtGrowsAndReplacesScalars) {
  Variant v;
  v.SetInt(5);
  // The integer gives way to an array just long enough for index 3, and the cells before it are
  // void.
  v.At(3).SetInt(1);
  EXPECT_TRUE(v.IsArray());
  EXPECT_EQ(v.Count(), 4);
  EXPECT_TRUE(v.At(0).IsVoid());
  v.SetArray(2);
  v.At(5);
  EXPECT_EQ(v.Count(), 6);
  v.At(-1).SetInt(9);  // no such cell: nothing changes
  EXPECT_EQ(v.Count(), 6);
}

TEST(VariantTest, AttributesAreGetOrCreate) {
  Variant e;
  e.SetElement("e");
  Variant* first = e.Attribute("a");
  first->SetInt(1);
  // Asking again for the same name must return the node made before, not a second one, while
  // FindAttribute adds nothing.
  EXPECT_EQ(e.Attribute("a"), first);
  EXPECT_EQ(e.AttributeCount(), 1);
  EXPECT_EQ(e.FindAttribute("b"), nullptr);
  EXPECT_EQ(e.AttributeCount(), 1);

  int i = 7;
  float f = 7;
  bool b = false;
  String s("keep");
  // A missing attribute returns false and leaves the caller's variable alone, so a default can be
  // set before the call.
  EXPECT_FALSE(e.GetAttributeInt("b", i));
  EXPECT_FALSE(e.GetAttributeString("b", s));
  EXPECT_EQ(i, 7);
  EXPECT_STREQ(s.CStr(), "keep");
  EXPECT_TRUE(e.GetAttributeInt("a", i));
  EXPECT_TRUE(e.GetAttributeFloat("a", f));
  EXPECT_TRUE(e.GetAttributeBool("a", b));
  EXPECT_TRUE(e.GetAttributeString("a", s));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(f, 1.0f);
  EXPECT_TRUE(b);
  EXPECT_STREQ(s.CStr(), "1");

  Variant notElement;
  EXPECT_EQ(notElement.Attribute("a"), nullptr);
}

TEST(VariantTest, Paths) {
  Variant root;
  root.SetElement("root");
  // Empty segments are skipped, so the doubled and the trailing slash make no nodes and the path
  // equals "a/b".
  Variant* ab = Variant::Path(&root, "a//b/", true);
  ASSERT_NE(ab, nullptr);
  EXPECT_STREQ(ab->GetName(), "b");
  EXPECT_EQ(Variant::Path(&root, "a/b", false), ab);
  EXPECT_EQ(Variant::Path(&root, "", false), &root);
  EXPECT_EQ(Variant::Path(&root, "x/y", false), nullptr);
  EXPECT_EQ(root.Count(), 1);  // nothing created by a failed read

  // The last segment names an attribute and the ones before it name elements. With no slash, as in
  // "flag" below, the attribute sits on the root itself.
  Variant* value = Variant::FindPathAttribute(&root, "a/b/Value", true);
  ASSERT_NE(value, nullptr);
  value->SetFloat(0.5f);
  EXPECT_EQ(Variant::AsFloat(Variant::FindPathAttribute(&root, "a/b/Value", false)), 0.5f);
  EXPECT_EQ(Variant::FindPathAttribute(&root, "a/c/Value", false), nullptr);
  Variant* onRoot = Variant::FindPathAttribute(&root, "flag", true);
  EXPECT_EQ(onRoot, root.FindAttribute("flag"));
  EXPECT_STREQ(PathLeaf("a/b/c"), "c");
  EXPECT_STREQ(PathLeaf("abc"), "abc");
}

std::vector<std::string> Order(const Variant& parent, const char* attribute) {
  std::vector<std::string> out;
  for (int i = 0; i < parent.Count(); ++i) {
    const Variant* child = parent.ChildAt(i);
    const Variant* a = child->FindAttribute(attribute);
    // A dash marks a child without the attribute, which keeps its position visible in the result.
    out.push_back(a ? Text(*a) : "-");
  }
  return out;
}

TEST(VariantTest, SortChildrenByAttribute) {
  Variant e;
  e.SetElement("e");
  for (const char* key : std::vector<const char*>{"b", "a", nullptr, "c"}) {
    Variant& child = e.AppendElement("c");
    if (key) child.Attribute("k")->SetString(key);
  }
  e.SortChildrenByAttribute("k");
  // The child without a key stays at index 2, where it was added; it moves neither to the front
  // nor to the end.
  EXPECT_EQ(Order(e, "k"), (std::vector<std::string>{"a", "b", "-", "c"}));

  // Numbers share one conversion buffer per kind; they must still sort.
  Variant n;
  n.SetElement("n");
  for (int v : {3, 1, 2}) n.AppendElement("c").Attribute("k")->SetInt(v);
  n.SortChildrenByAttribute("k");
  EXPECT_EQ(Order(n, "k"), (std::vector<std::string>{"1", "2", "3"}));

  Variant one;
  one.SetElement("one");
  one.SortChildrenByAttribute("k");
  EXPECT_EQ(one.Count(), 0);
}

TEST(VariantTest, ChildSearchAndRemoval) {
  Variant e;
  e.SetElement("e");
  e.AppendElement("x").Attribute("id")->SetString("1");
  // Index Count() is one past the last child, so At adds a cell there.
  e.At(e.Count()).SetInt(4);  // a scalar child is skipped by every search
  e.AppendElement("y").Attribute("id")->SetString("2");
  e.AppendElement("x").Attribute("id")->SetString("2");
  EXPECT_EQ(e.FindChild("x"), e.ChildAt(0));
  // Two children carry id 2, at index 2 and 3, and the first one is returned.
  EXPECT_EQ(e.FindChildWhere("id", "2"), e.ChildAt(2));
  EXPECT_EQ(&e.GetOrAddChild("y"), e.ChildAt(2));
  e.GetOrAddChild("z");
  EXPECT_EQ(e.Count(), 5);

  // The two matches are neighbours, so the removal must not skip the child that moves into a freed
  // place.
  e.RemoveChildrenWhere("id", "2");
  ASSERT_EQ(e.Count(), 3);
  EXPECT_STREQ(e.ChildAt(0)->GetName(), "x");
  EXPECT_TRUE(e.ChildAt(1)->IsInt());
  EXPECT_STREQ(e.ChildAt(2)->GetName(), "z");
  e.RemoveChildrenNamed("x");
  EXPECT_EQ(e.Count(), 2);

  Variant deep;
  deep.SetElement("d");
  deep.AppendElement("c").AppendElement("g");
  deep.At(deep.Count()).SetInt(1);
  Variant v;
  v.SetInt(9);
  // The value goes to the element and the elements below it at any depth; the integer child gets
  // no attribute.
  deep.SetAttributeDeep("t", v);
  EXPECT_EQ(deep.FindAttribute("t")->AsInt(), 9);
  EXPECT_EQ(deep.ChildAt(0)->ChildAt(0)->FindAttribute("t")->AsInt(), 9);
  EXPECT_EQ(deep.ChildAt(1)->AttributeCount(), 0);
}

TEST(VariantTest, CopiesAreDeepAndSelfSafe) {
  Variant e;
  e.SetElement("e");
  e.AppendElement("c").Attribute("a")->SetString("x");
  Variant copy(e);
  // Changing the copy must not show in the source, which proves that the nodes below the top are
  // duplicated too.
  copy.ChildAt(0)->Attribute("a")->SetString("y");
  EXPECT_STREQ(e.ChildAt(0)->FindAttribute("a")->AsCString(), "x");
  Variant& alias = e;
  e = alias;
  EXPECT_EQ(e.Count(), 1);
  // The source lives inside the value being replaced, so it has to be kept until its content is
  // taken over.
  e = *e.ChildAt(0);  // assigning a child to its parent
  EXPECT_STREQ(e.GetName(), "c");
  // The tree becomes its own child as a copy. It had no children before, so the count is 1.
  e.Append(e);
  EXPECT_EQ(e.Count(), 1);
}

TEST(VariantTest, TypedConversions) {
  Variant e;
  e.SetElement("e");
  const char* texts[] = {"7", "2.5", "x7", "", "12abc"};
  // Each attribute is named after its own text, and the empty text gets the name "empty".
  for (const char* t : texts) e.Attribute(t[0] ? t : "empty")->SetString(t);
  e.AppendElement("c").Attribute("n")->SetString("-3");
  // Leading digits decide the type: "12abc" becomes the integer 12, while "x7" and the empty text
  // stay strings. Child elements are converted as well.
  e.ParseTyped();
  EXPECT_TRUE(e.FindAttribute("7")->IsInt());
  EXPECT_EQ(e.FindAttribute("7")->AsInt(), 7);
  EXPECT_TRUE(e.FindAttribute("2.5")->IsDouble());
  EXPECT_EQ(e.FindAttribute("2.5")->AsDouble(), 2.5);
  EXPECT_TRUE(e.FindAttribute("x7")->IsString());
  EXPECT_TRUE(e.FindAttribute("empty")->IsString());
  EXPECT_EQ(e.FindAttribute("12abc")->AsInt(), 12);
  EXPECT_TRUE(e.ChildAt(0)->FindAttribute("n")->IsInt());

  Variant d;
  d.SetDouble(0.5);
  d.ToStringTyped();
  EXPECT_STREQ(d.AsCString(), "0.5");
  d.SetInt(-3);
  d.ToStringTyped();
  EXPECT_STREQ(d.AsCString(), "-3");
  // The way back also reaches the children: the integer -3 below "c" is a string again.
  e.ToStringTyped();
  EXPECT_TRUE(e.ChildAt(0)->FindAttribute("n")->IsString());
}

}  // namespace
}  // namespace variant_test

}  // namespace base
