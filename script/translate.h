// Code generation: the syntax tree of one compilation becomes a tree of instruction
// nodes (line instructions, instructions with operands, jumps and labels, and group
// nodes that only hold others), which the assembler turns into bytecode.
//
// The work is split over three files: statements and control flow (translate.cpp),
// expressions, targets and calls (codegen.cpp), declarations and compile-time
// evaluation (declarations.cpp).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/refobj.h"
#include "script/bincode.h"
#include "script/compile_state.h"
#include "script/snode.h"

namespace CSS {

// A compilation together with the module its code goes into.
struct t_CompileJob : t_CompileState {
  ahead::tRefPtr<BinCode> module;
  bool dumpFiles = false;  // write the instruction lists of function bodies too
  SNodeRef dumpRoot;       // with dumps on: every top-level statement's instructions
  // Top-level functions compiled while the parser had just read them (see
  // HiGrammar::Prebuild), in source order, each with its definition node; the
  // definition takes its function from here when its turn comes.
  std::vector<std::pair<SNodeRef, ahead::tRefPtr<BinCode>>> prebuilt;
  size_t prebuiltNext = 0;

  // A state for a nested compilation (a function or module body, a constant
  // expression): same file, same error seam.
  void InheritFrom(const t_CompileJob& outer) {
    source = outer.source;
    fileName = outer.fileName;
    errorSink = outer.errorSink;
    dumpFiles = outer.dumpFiles;
  }
};

class HiGrammar {
 public:
  // ---- statements (translate.cpp) ---------------------------------------------------
  bool Parse(t_CompileJob& state);
  bool Handle_StatementList(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Statement(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Chunk(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_If(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_While(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_For(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Switch(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Break(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_BreakOut(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Continue(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Return(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Assign(SNode* node, SNode* out, t_CompileJob& state);

  // ---- expressions (codegen.cpp) -----------------------------------------------------
  bool Handle_Expression(SNode* node, SNode* out, t_CompileJob& state);
  bool AssembleExpression(SNode* node, SNode* out, t_CompileJob& state);
  // One node of an expression that is no level of a left-leaning chain.
  bool AssembleOperation(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_Params(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_LValue(SNode* node, SNode* out, t_CompileJob& state);
  bool Handle_FunctionCall(SNode* node, SNode* out, t_CompileJob& state);

  // ---- declarations (declarations.cpp) -----------------------------------------------
  bool EvaluateExpression(SNode* node, Var& out, t_CompileJob& state);
  bool Handle_VariableDeclaration(SNode* node, SNode* out, t_CompileJob& state, bool isParameter);
  bool Handle_FunctionDefinition(SNode* node, t_CompileJob& state);
  // Compiles a function definition into a new module (parent: the state's module)
  // without entering it in the module's members.
  bool BuildFunction(SNode* node, t_CompileJob& state, ahead::tRefPtr<BinCode>& out);
  // A function definition that needs nothing but its own text (no constant to work
  // out at compile time, no other module to touch, nothing nested to define) compiles
  // the same whenever it is compiled. Such a definition is compiled right after it is
  // parsed, while its tree is fresh in the cache; its body is dropped and the result
  // waits in the state. Any error sends it back to the ordinary path, which then
  // reports it in its proper turn.
  static void Prebuild(SNode* node, t_CompileJob& state);
  bool Handle_ModuleDefinition(SNode* node, t_CompileJob& state);
  bool Handle_ConstantDefinition(SNode* node, t_CompileJob& state);

  // The first label number this translation hands out is `base` + 1.
  void SetLabelBase(int32_t base) { m_LabelBase = base; }
  int32_t LastLabel() const { return m_LabelCounter; }

 private:
  int32_t NewLabel() { return ++m_LabelCounter; }
  // A statement list with the run-each-statement flag cleared for its duration.
  bool NestedList(SNode* node, SNode* out, t_CompileJob& state);
  // Runs the module's code on a fresh thread (return type "auto"); the result is the
  // thread's, a plain text made a string object.
  static bool RunModule(BinCode* module, Var* result);

  int32_t m_LabelCounter = 0;
  int32_t m_LabelBase = 0;
  // The labels of the loops and switches being translated, innermost last. Nesting is
  // shallow: the first levels live in place, so a function's translation allocates none.
  class LabelStack {
   public:
    bool empty() const { return m_Count == 0; }
    int32_t back() const { return At(m_Count - 1); }
    int32_t front() const { return At(0); }
    void push_back(int32_t label) {
      if (m_Count < kInPlace)
        m_InPlace[m_Count] = label;
      else
        m_More.push_back(label);
      ++m_Count;
    }
    void pop_back() {
      --m_Count;
      if (m_Count >= kInPlace) m_More.pop_back();
    }

   private:
    static constexpr size_t kInPlace = 8;
    int32_t At(size_t i) const { return i < kInPlace ? m_InPlace[i] : m_More[i - kInPlace]; }
    int32_t m_InPlace[kInPlace] = {};
    std::vector<int32_t> m_More;
    size_t m_Count = 0;
  };
  LabelStack m_ContinueLabels;
  LabelStack m_BreakLabels;
};

// Node makers shared by the three files.
SNode* AddInstruction(SNode* out, en_Command command, int32_t line);
SNode* AddGroup(SNode* out, int32_t line);
SNode* AddJump(SNode* out, en_Command command, int32_t label, int32_t line);

}  // namespace CSS
