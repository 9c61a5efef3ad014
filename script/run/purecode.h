// Number functions run natively: a script function whose parameters, locals and result
// are all declared int or float, and whose code only computes numbers over them,
// branches, loops, returns a number and calls other such functions by name, is turned
// (in memory, from its stored code, never stored) into a compact register form over
// 32-bit locals, each an int or a float for good. Parameters, locals and the result may
// also be untyped (auto): such a function has one form per kinds of the arguments its
// untyped parameters get, each untyped local and the result taking the one kind the code
// gives it for those (see the builder); where a local could hold two kinds, be read
// before it is assigned, or the result's kind differ between returns, the function has
// no form for those kinds. A call of such a function from the
// interpreter then runs wholly in that form: calls between number functions recurse on
// the C++ stack, with no frames, argument lists or typed cells. Floats are computed as
// the plain path computes them (float cells, an int made a float where an operator
// meets a float, a float made an int by truncation where an int takes it).
//
// A run changes nothing outside its own registers until it has its result. Whenever the
// plain path would do anything else than compute numbers (an int division by zero, the
// call depth limit, the loop budget running out, a missing return value, a callee that
// is no such function any more ...), the run is abandoned and the plain interpreter runs
// the same call from the start, so errors, their texts, lines and frames are its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/run/interface.h"
#include "script/run/number_ops.h"
#include "script/run/var.h"

namespace CSS {

class BinCode;

namespace ScriptVM {

struct NumberFunction;

// The number-function forms made from one code blob, one per function running it (kept
// with the blob, see VarBinary::GetPureCode). Forms are never dropped while the blob
// lives: a run may hold any of them.
class PureCode {
 public:
  PureCode();
  ~PureCode();
  PureCode(const PureCode&) = delete;
  PureCode& operator=(const PureCode&) = delete;

  // The form for `function` (whose code this blob is) and arguments whose kinds are
  // `floatArgs` (bit i: argument i is a float; only the untyped parameters' bits count),
  // made on first use; null when there are too many forms sharing the blob or made for
  // the function.
  NumberFunction* For(const BinCode* function, uint32_t floatArgs);

 private:
  std::vector<std::unique_ptr<NumberFunction>> m_Functions;
};

// A number function's result: an int, or a float (as its declared type says, or for an
// untyped result, as the value returned was); an untyped result has the auto flag.
struct NumberResult {
  bool isFloat = false;
  bool isAuto = false;
  int32_t i = 0;
  float f = 0.0f;

  // The result into `cell`, as the plain return leaves it there.
  void StoreIn(Var& cell) const {
    cell.Reset();
    if (isFloat)
      cell.SetFloat(f);
    else
      cell.SetInt(i);
    if (isAuto) cell.SetAuto(true);
  }
};

// TryNumberCall for a caller that has the `argc` argument values at hand (`cell` is not
// read). kNotNumber: `function` is no number function taking `argc` arguments;
// kNotTaken: an argument is no number, or the run was abandoned. Nothing changed unless
// kDone.
enum class NumberCallEnd : uint8_t { kDone, kNotNumber, kNotTaken };
NumberCallEnd CallNumberFunction(BinCode* function, const NumberArg* args, int32_t argc, uint32_t depth,
                                 uint64_t& rounds, NumberResult& value);

// Runs the call of `function` with the argument list `args` (the list cell the plain call
// would hand to the new frame) natively, when the function qualifies and the list holds
// exactly its parameter count of numbers, each taken as the parameter copy takes it.
// `depth` is the call depth the function would run at, `rounds` the loop budget left
// (backward jumps count as on the plain path). True: `value` is the function's result
// and `rounds` what is left of the budget. False: nothing has changed and the plain path
// must run the call. The caller makes sure no debugger is attached and the thread has no
// values of its own.
bool TryNumberCall(BinCode* function, const Var& args, uint32_t depth, uint64_t& rounds, NumberResult& value);
// The same with the `argc` argument cells themselves, for a call that has no list.
bool TryNumberCall(BinCode* function, const Var* cells, int32_t argc, uint32_t depth, uint64_t& rounds,
                   NumberResult& value);

// Whether `function` qualifies as a number function now for int arguments (for tests
// and listings), or for the kinds of the `argc` argument cells `args`.
bool IsNumberFunction(BinCode* function);
bool IsNumberFunction(BinCode* function, const Var* args, int32_t argc);

// Number-function runs finished natively and runs abandoned to the plain path, since start.
struct IntCallStats {
  uint64_t finished = 0;
  uint64_t abandoned = 0;
};
IntCallStats GetIntCallStats();

}  // namespace ScriptVM
}  // namespace CSS
