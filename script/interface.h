// What a native function receives when a script calls it, and the base of every bound
// native function object.
#pragma once

#include <cstdint>

#include "foundation/refobj.h"
#include "script/var.h"

namespace CSS {

class Thread;

struct t_Interface {
  Thread* thread = nullptr;
  int32_t argc = 0;
  Var* args = nullptr;  // the argument list value; argument i is its element i

  // The argument cell (a reference's target; a declaration initialised from its type
  // first), or null out of range. The native may write through it.
  Var* GetArg(int32_t i) const;
  // The element exactly as stored, or null out of range.
  Var* GetArgRaw(int32_t i) const;
  // The top frame's stack count, program counter, source line and file: -1 / null
  // without a frame.
  int32_t GetStackPos() const;
  int32_t GetPC() const;
  int32_t GetLine() const;
  const char* GetSourceFile() const;
};

// A native function bound under a script name (a "bind" value holds one). The result
// cell arrives nil; what the native leaves there is the call's value. A native may
// throw: the interpreter reports the text and stops the calling thread.
class NativeFunction : public ahead::RefObj {
 public:
  virtual void Call(t_Interface& call, Var& result) = 0;
};

// A native argument that does not convert: "invalid parameter %d: found %s / expected
// %s" (1-based index), plus " at c-call " and the native's name when the debugger
// knows it, goes to the context's output. The native still runs, with a default value.
void ReportArgTypeError(int32_t index, const Var* value, const char* expected);

}  // namespace CSS
