// Code generation: the syntax tree of one compilation becomes a tree of instruction
// nodes (line instructions, instructions with operands, jumps and labels, and group
// nodes that only hold others), which the assembler turns into bytecode.
//
// The work is split over three files: statements and control flow (translate.cpp),
// expressions, targets and calls (codegen.cpp), declarations and compile-time
// evaluation (declarations.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/refobj.h"
#include "script/compile/compile_state.h"
#include "script/compile/snode.h"
#include "script/run/bincode.h"

namespace CSS {

// One instruction of code generation. Instructions are kept in the order they are
// written out; a group (command OP_NONE) writes nothing and only marks where the
// instructions of one statement or expression begin: those that follow it one level
// deeper are its own. Jumps, labels and jump-table entries are of kind OT_LABEL, and
// their value is the label number.
struct t_Instr {
  Var value;
  int32_t line = -1;
  uint8_t command = 0;
  uint8_t type = OT_INSTRUCTION;
  uint16_t depth = 0;  // groups around it; read by dumps only
};

// The instructions of one code block (a statement at the top level, a function body,
// the default values of a function's parameters). Empty and absent until Start.
// Each list's buffer goes back to a small store when the list ends, and Start takes
// one from there, so a compilation of many functions reuses the same few buffers.
class t_InstrList {
 public:
  t_InstrList();
  ~t_InstrList();
  t_InstrList(const t_InstrList&) = delete;
  t_InstrList& operator=(const t_InstrList&) = delete;
  void Swap(t_InstrList& other) noexcept {
    items.swap(other.items);
    std::swap(present, other.present);
    std::swap(keepGroups, other.keepGroups);
    std::swap(groupCount, other.groupCount);
  }

  // Present and empty; `keepGroups`: group marks are written too (for dumps).
  void Start(bool groups = false) {
    if (items.capacity() == 0) TakeSpare();
    items.clear();
    present = true;
    keepGroups = groups;
    groupCount = 0;
  }
  // Absent again.
  void Drop() {
    items.clear();
    present = false;
    groupCount = 0;
  }
  explicit operator bool() const { return present; }
  // The list as the instruction tree it stands for, one node per line below a root
  // node: the dump form of SNode::DumpToString.
  void DumpToString(std::string& out) const;
  void DumpToFile(const char* path) const;

  // Takes a finished list's buffer, if there is one.
  void TakeSpare();

  std::vector<t_Instr> items;
  bool present = false;
  // Groups write nothing, so only a list that is dumped keeps their marks; the others
  // only count them.
  bool keepGroups = false;
  uint32_t groupCount = 0;
};

// Where code generation appends: a list and the depth of the group being filled.
struct t_CodeOut {
  t_InstrList* list = nullptr;
  uint16_t depth = 0;
};

// A compilation together with the module its code goes into.
struct t_CompileJob : t_CompileState {
  ahead::tRefPtr<BinCode> module;
  t_InstrList paramRoot;        // default-value code of function parameters
  t_InstrList instructionRoot;  // the instruction list (code generation)
  bool dumpFiles = false;       // write the instruction lists of function bodies too
  t_InstrList dumpRoot;         // with dumps on: every top-level statement's instructions
  // Top-level functions compiled while the parser had just read them (see
  // HiGrammar::Prebuild), in source order, each with its definition node; the
  // definition takes its function from here when its turn comes.
  std::vector<std::pair<SNodeRef, ahead::tRefPtr<BinCode>>> prebuilt;
  size_t prebuiltNext = 0;

  // The slot of a name in a function's own variable table (-1: none), as
  // VarTable::Find gives it. Names come pooled from the tokenizer, so the last answers
  // are kept by the text's address.
  int32_t FindLocal(const char* name) {
    if (!inFunction) return module ? module->Locals().Find(name) : -1;
    for (size_t i = 0; i < m_LocalCount; ++i)
      if (m_LocalSlots[i].name == name) return m_LocalSlots[i].slot;
    const int32_t slot = module ? module->Locals().Find(name) : -1;
    NoteLocal(name, slot);
    return slot;
  }
  void NoteLocal(const char* name, int32_t slot) {
    if (m_LocalCount < kLocalSlots) m_LocalSlots[m_LocalCount++] = {name, slot};
  }
  // A declaration of the name: what Find gives changes for that name only (a variable
  // is found by its first cell, and cells are only ever added).
  void ForgetLocal(const char* name) {
    size_t kept = 0;
    for (size_t i = 0; i < m_LocalCount; ++i)
      if (m_LocalSlots[i].name != name &&
          (m_LocalSlots[i].name[0] != name[0] || std::strcmp(m_LocalSlots[i].name, name) != 0))
        m_LocalSlots[kept++] = m_LocalSlots[i];
    m_LocalCount = kept;
  }

  // The last type text a declaration in the function stored in its variables' name
  // pool, and where it went: a function declares most of its variables with a few
  // types, and adding a text the pool holds only finds it again.
  ahead::RefPtr typePool;
  const char* typeText = nullptr;
  const char* typeStored = nullptr;

  // A state for a nested compilation (a function or module body, a constant
  // expression): same file, same error seam.
  void InheritFrom(const t_CompileJob& outer) {
    source = outer.source;
    fileName = outer.fileName;
    errorSink = outer.errorSink;
    dumpFiles = outer.dumpFiles;
  }

 private:
  struct LocalSlot {
    const char* name;
    int32_t slot;
  };
  static constexpr size_t kLocalSlots = 16;
  LocalSlot m_LocalSlots[kLocalSlots];
  size_t m_LocalCount = 0;
};

class HiGrammar {
 public:
  // ---- statements (translate.cpp) ---------------------------------------------------
  bool Parse(t_CompileJob& state);
  bool Handle_StatementList(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_Statement(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_Chunk(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_If(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_While(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_For(SNode* node, t_CodeOut out, t_CompileJob& state);
  // The loop both make: `init` once, then while `condition` holds, `body` and `step`.
  bool Handle_Loop(SNode* node, SNode* init, SNode* condition, SNode* body, SNode* step, t_CodeOut out,
                   t_CompileJob& state);
  bool Handle_Switch(SNode* node, t_CodeOut out, t_CompileJob& state);
  // break, breakout and continue.
  bool Handle_Jump(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_Return(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_Assign(SNode* node, t_CodeOut out, t_CompileJob& state);

  // ---- expressions (codegen.cpp) -----------------------------------------------------
  bool Handle_Expression(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool AssembleExpression(SNode* node, t_CodeOut out, t_CompileJob& state);
  // One node of an expression that is no level of a left-leaning chain.
  bool AssembleOperation(SNode* node, t_CodeOut out, t_CompileJob& state);
  // The right operand and the operator of a binary operation whose left operand was
  // assembled; "&&" and "||" jump past the right one when the left one decides.
  bool AssembleRight(SNode* op, SNode* right, int32_t line, t_CodeOut out, t_CompileJob& state);
  // The code of one child of an operation: an operand, an operator, a nested list.
  bool AssembleChild(SNode* child, t_CodeOut out, t_CompileJob& state);
  bool Handle_Params(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_LValue(SNode* node, t_CodeOut out, t_CompileJob& state);
  bool Handle_FunctionCall(SNode* node, t_CodeOut out, t_CompileJob& state);

  // ---- declarations (declarations.cpp) -----------------------------------------------
  bool EvaluateExpression(SNode* node, Var& out, t_CompileJob& state);
  bool Handle_VariableDeclaration(SNode* node, t_CodeOut out, t_CompileJob& state, bool isParameter);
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
  bool NestedList(SNode* node, t_CodeOut out, t_CompileJob& state);
  // Runs the module's code on a fresh thread (return type "auto"); the result is the
  // thread's, a plain text made a string object.
  static bool RunModule(BinCode* module, Var* result);

  int32_t m_LabelCounter = 0;
  int32_t m_LabelBase = 0;
  // The labels of the loops and switches being translated, innermost last.
  t_ShortList<int32_t, 8> m_ContinueLabels;
  t_ShortList<int32_t, 8> m_BreakLabels;
};

// The parts of an assignable target (a variable node), each the first child of its
// kind: the name, a module qualifier, an index, a member.
struct t_TargetParts {
  SNode* name = nullptr;
  SNode* qualifier = nullptr;
  SNode* index = nullptr;
  SNode* member = nullptr;
  explicit t_TargetParts(const SNode* target) {
    for (SNode* c = target->firstChild.Get(); c; c = c->next.Get()) {
      if (!name && c->type == OT_NAME) name = c;
      if (!qualifier && c->subType == ST_SCOPE) qualifier = c;
      if (!index && c->type == OT_ARRAY) index = c;
      if (!member && c->subType == ST_MEMBER) member = c;
    }
  }
};

// Node makers shared by the three files.
// The instruction appended; valid until the next one is appended to the list.
inline t_Instr* AddInstruction(t_CodeOut out, en_Command command, int32_t line) {
  t_Instr& instr = out.list->items.emplace_back();
  instr.line = line;
  instr.command = static_cast<uint8_t>(command);
  instr.depth = out.depth;
  return &instr;
}
// A group: what is appended to the result belongs to it.
inline t_CodeOut AddGroup(t_CodeOut out, int32_t line) {
  if (out.list->keepGroups)
    AddInstruction(out, OP_NONE, line);
  else
    ++out.list->groupCount;
  return t_CodeOut{out.list, static_cast<uint16_t>(out.depth + 1)};
}
inline t_Instr* AddJump(t_CodeOut out, en_Command command, int32_t label, int32_t line) {
  t_Instr* instr = AddInstruction(out, command, line);
  instr->type = OT_LABEL;
  instr->value.SetInt(label);
  return instr;
}

}  // namespace CSS
