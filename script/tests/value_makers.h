#pragma once
// Small makers for the value tests, and the type registration every test needs.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"

namespace testvals {

inline CSS::Var Nil() { return CSS::Var(); }
inline CSS::Var I(int32_t v) {
  CSS::Var x;
  x.SetInt(v);
  return x;
}
inline CSS::Var F(float v) {
  CSS::Var x;
  x.SetFloat(v);
  return x;
}
inline CSS::Var B(bool v) { return CSS::MakeBoolVar(v); }
// A literal text of compiled code (kind 11): the texts below live for the whole run.
inline CSS::Var Lit(const char* text) {
  CSS::Var x;
  x.SetCString(text);
  return x;
}
inline CSS::Var Str(const char* text) { return CSS::VarString::Make(text); }
inline CSS::Var Uni(const char16_t* text) { return CSS::VarUnicode::Make(text); }
inline CSS::Var Pos(int32_t v) {
  CSS::Var x;
  x.SetPosition(v);
  return x;
}
inline CSS::Var Ptr(void* p) {
  CSS::Var x;
  x.SetPointer(p);
  return x;
}
inline CSS::Var Arr(std::initializer_list<CSS::Var> items) {
  auto* a = new CSS::VarArray;
  for (const CSS::Var& v : items) a->Append(v);
  CSS::Var x;
  x.SetExtension(a);
  return x;
}
inline CSS::Var Struct() {
  CSS::Var x;
  x.SetExtension(new CSS::t_Named);
  return x;
}
inline CSS::Var Declared(const char* type) {
  CSS::Var x;
  x.Declare(type);
  return x;
}

// "type:text" of a value, so one comparison checks both.
inline std::string Show(const CSS::Var& v) { return std::string(v.GetTypeName()) + ":" + v.ToText(); }

class TypesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CSS::RegisterValueTypes(); }
};

}  // namespace testvals
