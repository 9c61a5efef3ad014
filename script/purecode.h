// Int functions run natively: a script function whose parameters, locals and result
// are all declared int, and whose code only computes ints over them, branches, loops,
// returns an int and calls other such functions by name, is turned (in memory, from its
// stored code, never stored) into a compact register form over int32 locals. A call of
// such a function from the interpreter then runs wholly in that form: calls between
// int functions recurse on the C++ stack, with no frames, argument lists or typed cells.
//
// A run changes nothing outside its own registers until it has its result. Whenever the
// plain path would do anything else than compute ints (a division by zero, the call
// depth limit, the loop budget running out, a missing return value, a callee that is no
// such function any more ...), the run is abandoned and the plain interpreter runs the
// same call from the start, so errors, their texts, lines and frames are its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace CSS {

class BinCode;
class Var;

namespace ScriptVM {

struct IntFunction;

// The int-function forms made from one code blob, one per function running it (kept
// with the blob, see VarBinary::GetPureCode). Forms are never dropped while the blob
// lives: a run may hold any of them.
class PureCode {
 public:
  PureCode();
  ~PureCode();
  PureCode(const PureCode&) = delete;
  PureCode& operator=(const PureCode&) = delete;

  // The form for `function` (whose code this blob is), made on first use; null when
  // there are too many functions sharing the blob.
  IntFunction* For(const BinCode* function);

 private:
  std::vector<std::unique_ptr<IntFunction>> m_Functions;
};

// Runs the call of `function` with the argument list `args` (the list cell the plain call
// would hand to the new frame) natively, when the function qualifies and the list holds
// exactly its parameter count of int values. `depth` is the call depth the function
// would run at, `rounds` the loop budget left (backward jumps count as on the plain
// path). True: `value` is the function's result and `rounds` what is left of the budget.
// False: nothing has changed (`rounds` included) and the plain path must run the call.
// The caller makes sure no debugger is attached and the thread has no values of its own.
bool TryIntCall(BinCode* function, const Var& args, uint32_t depth, uint64_t& rounds, int32_t& value);
// The same with the argument cells themselves (`argc` of them, each as the list's
// element would hold it), for a call that has no list.
bool TryIntCall(BinCode* function, const Var* cells, int32_t argc, uint32_t depth, uint64_t& rounds,
                int32_t& value);

// Whether `function` qualifies as an int function now (for tests and listings).
bool IsIntFunction(BinCode* function);

// The tier is used when on (the default). Off, every call takes the plain path: tests
// compare the two.
void SetIntFunctionsEnabled(bool on);
bool AreIntFunctionsEnabled();

// Runs finished natively and runs abandoned to the plain path, since start.
struct IntCallStats {
  uint64_t finished = 0;
  uint64_t abandoned = 0;
};
IntCallStats GetIntCallStats();

}  // namespace ScriptVM
}  // namespace CSS
