// A native function made from a lambda, for tests that need a native of their own.
#pragma once

#include <functional>
#include <utility>

#include "script/run/interface.h"

namespace CSS::testing {

class LambdaNative : public NativeFunction {
 public:
  explicit LambdaNative(std::function<void(t_Interface&, Var&)> fn) : m_Fn(std::move(fn)) {}
  void Call(t_Interface& call, Var& result) override { m_Fn(call, result); }

 private:
  std::function<void(t_Interface&, Var&)> m_Fn;
};

}  // namespace CSS::testing
