// Tree equality for tests: kinds, values, names, attributes and children.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/variant.h"

namespace base::testing_support {

// Copies the text out, because the String that holds it dies on return.
inline std::string Describe(const Variant& v) {
  String s;
  v.ToString(s);
  return s.CStr();
}

// Walks both trees together and returns the first difference, with the path to it. The order of
// attributes and children counts: the same attributes in another order are reported as different.
inline ::testing::AssertionResult SameTree(const Variant& a, const Variant& b,
                                           const std::string& where = "/") {
  // Float and double share one letter, so a tree that holds a float equals one that holds a double
  // of the same value.
  auto kind = [](const Variant& v) {
    return v.IsElement()                   ? 'e'
           : v.IsArray()                   ? 'a'
           : v.IsString()                  ? 's'
           : v.IsInt()                     ? 'i'
           : (v.IsFloat() || v.IsDouble()) ? 'f'
           : v.IsPointer()                 ? 'p'
                                           : 'v';
  };
  if (kind(a) != kind(b))
    return ::testing::AssertionFailure() << where << ": kinds " << kind(a) << " and " << kind(b);
  switch (kind(a)) {
    case 's':
      if (SafeStrCmp(a.AsCString(), b.AsCString()) != 0)
        return ::testing::AssertionFailure()
               << where << ": \"" << Describe(a) << "\" vs \"" << Describe(b) << "\"";
      return ::testing::AssertionSuccess();
    case 'i':
      if (a.AsInt() != b.AsInt())
        return ::testing::AssertionFailure() << where << ": " << a.AsInt() << " vs " << b.AsInt();
      return ::testing::AssertionSuccess();
    case 'f':
      // Exact comparison, but at float precision: doubles that differ only beyond it pass as
      // equal.
      if (a.AsFloat() != b.AsFloat())
        return ::testing::AssertionFailure() << where << ": " << a.AsFloat() << " vs " << b.AsFloat();
      return ::testing::AssertionSuccess();
    case 'e':
    case 'a':
      break;
    default:
      // Pointers and empty values are equal by kind alone; the addresses are not compared.
      return ::testing::AssertionSuccess();
  }
  // The path grows by name and index. Below an element "root", an attribute "id" is reported under
  // "/root/@id" and the first child under "/root/0:".
  std::string here = where + (a.GetName() ? a.GetName() : "") + "/";
  if (SafeStrCmp(a.GetName(), b.GetName()) != 0)
    return ::testing::AssertionFailure() << where << ": names " << (a.GetName() ? a.GetName() : "") << " and "
                                         << (b.GetName() ? b.GetName() : "");
  // Counts must agree before the loop, which uses the same index in both trees.
  if (a.AttributeCount() != b.AttributeCount())
    return ::testing::AssertionFailure()
           << here << ": attribute counts " << a.AttributeCount() << " and " << b.AttributeCount();
  for (int i = 0; i < a.AttributeCount(); ++i) {
    if (SafeStrCmp(a.AttributeName(i), b.AttributeName(i)) != 0)
      return ::testing::AssertionFailure() << here << ": attribute " << i << " names differ";
    auto r = SameTree(*a.AttributeAt(i), *b.AttributeAt(i),
                      here + "@" + (a.AttributeName(i) ? a.AttributeName(i) : ""));
    if (!r) return r;
  }
  if (a.Count() != b.Count())
    return ::testing::AssertionFailure() << here << ": child counts " << a.Count() << " and " << b.Count();
  for (int i = 0; i < a.Count(); ++i) {
    auto r = SameTree(*a.ChildAt(i), *b.ChildAt(i), here + std::to_string(i) + ":");
    if (!r) return r;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace base::testing_support
