// What a native function receives when a script calls it, and the base of every bound
// native function object.
#pragma once

#include <cstdint>

#include "foundation/refobj.h"
#include "script/run/var.h"
#include "script/run/var_array.h"

namespace CSS {

class Thread;

struct t_Interface {
  Thread* thread = nullptr;
  int32_t argc = 0;
  Var* args = nullptr;  // the argument list value; argument i is its element i
  // The array `args` held when the call began (null when unknown): its cells are read
  // directly while `args` still holds it.
  VarArray* list = nullptr;
  // The argument cells themselves when the call has no list (`args` then null): cell i is
  // what element i of the list would hold.
  Var* cells = nullptr;

  // The argument cell (a reference's target; a declaration initialised from its type
  // first), or null out of range. The native may write through it.
  Var* GetArg(int32_t i) const {
    Var* cell = GetArgRaw(i);
    if (!cell) return nullptr;
    Var& target = cell->Target();
    if (target.Kind() == kDeclaration) [[unlikely]]
      target.Declare(target.GetDeclarationText());
    return &target;
  }
  // The element exactly as stored, or null out of range.
  Var* GetArgRaw(int32_t i) const {
    if (i < 0 || i >= argc) return nullptr;
    if (cells) return cells + i;
    if (!args) return nullptr;
    if (list && args->GetExtension() == list) [[likely]]
      return list->At(i);
    return args->GetElement(i);
  }
  // The top frame's stack count, program counter, source line and file: -1 / null
  // without a frame.
  int32_t GetStackPos() const;
  int32_t GetPC() const;
  int32_t GetLine() const;
  const char* GetSourceFile() const;
};

// An argument value of kind int, float or bool that stands on no cell of the call: its
// payload (`i` for an int, 0 or 1 for a bool, `f` for a float), and the cell it was read
// from where it is a variable's value (null for a computed one).
struct NumberArg {
  uint32_t kind;
  int32_t i;
  float f;
  const Var* cell;
};

// A native function bound under a script name (a "bind" value holds one). The result
// cell arrives nil; what the native leaves there is the call's value. A native may
// throw: the interpreter reports the text and stops the calling thread.
class NativeFunction : public ahead::RefObj {
 public:
  virtual void Call(t_Interface& call, Var& result) = 0;
  // The same call with `argc` argument values that are each a plain int, float or bool,
  // converted as Call converts an auto cell holding one, for a function that sees
  // nothing but its arguments' values: the caller then needs no argument list and no
  // t_Interface. False, with nothing done, when the function cannot be called so.
  virtual bool CallWithNumbers(const NumberArg* args, int32_t argc, Var& result) { return false; }
  // True when Call reads its arguments through GetArg and GetArgRaw only (never `args`
  // or `list` themselves), so a call may hand it the argument cells without a list.
  virtual bool ReadsArgCellsOnly() const { return false; }
};

// A native argument that does not convert: "invalid parameter %d: found %s / expected
// %s" (1-based index), plus " at c-call " and the native's name when the debugger
// knows it, goes to the context's output. The native still runs, with a default value.
void ReportArgTypeError(int32_t index, const Var* value, const char* expected);

}  // namespace CSS
