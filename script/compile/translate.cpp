/*
 * Turns the syntax tree of a module into flat instruction lists, where nesting is a depth on the
 * instruction and control flow is jumps to numbered labels. Parse starts at the tree root,
 * Handle_StatementList walks the siblings, and Handle_Statement picks the translator for each
 * node, which calls back into these two for nested parts. With runEachStatement set, each
 * top-level statement is translated into the state's instruction list, assembled into the module
 * and, if it left code, run before the next is translated. Nested translation must clear that flag
 * first, or inner statements would be run on their own. Loops and switches share two stacks of
 * labels, from which break, breakout and continue take their targets.
 */
#include "script/compile/translate.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "script/compile/assembler.h"
#include "script/run/context.h"
#include "script/run/instructions.h"
#include "script/run/thread.h"
#include "script/run/var_string.h"

namespace CSS {

namespace {

// Buffers of finished instruction lists, handed to the next lists made.
std::vector<std::vector<t_Instr>>& SpareLists() {
  // Up to 16 empty vectors wait here with their capacity intact, so a new list can often fill up
  // without allocating.
  static auto* spare = new std::vector<std::vector<t_Instr>>;  // never torn down: lists may outlive statics
  return *spare;
}

}  // namespace

t_InstrList::t_InstrList() = default;

// Swaps in a spare buffer if there is one. The buffer held before goes into the spare slot and is
// destroyed by the pop, so call this only when the present items are no longer needed. Without a
// spare, the list stays as it is.
void t_InstrList::TakeSpare() {
  auto& spare = SpareLists();
  if (!spare.empty()) {
    items.swap(spare.back());
    spare.pop_back();
  }
}

t_InstrList::~t_InstrList() {
  // A list that never owned a buffer has nothing to hand on.
  if (items.capacity() == 0) return;
  // Clearing destroys the instructions and the values in them but keeps the capacity, so the
  // spares hold memory only and no references to script values.
  items.clear();
  auto& spare = SpareLists();
  if (items.capacity() != 0 && spare.size() < 16) spare.push_back(std::move(items));
}

void t_InstrList::DumpToString(std::string& out) const {
  SNodeRef root(SNode::Create(OT_REM, ST_NONE, -1));
  // The root line stands at indent 0 and instructions start at 2: depth 0 is indented by 2, depth
  // 3 by 8.
  root->DumpToString(out, 0);
  for (const t_Instr& instr : items)
    DumpLine(out, 2 + 2 * static_cast<size_t>(instr.depth), instr.type, ST_NONE, instr.command, nullptr,
             instr.value);
}

void t_InstrList::DumpToFile(const char* path) const {
  std::string text;
  DumpToString(text);
  WriteDumpFile(path, text);
}

namespace {

// Keeps the run-each-statement flag cleared while a statement translates its parts.
class FlagClear {
 public:
  // Saves the old flag as well as clearing it, because these objects nest: an inner one restores
  // false, and only the outermost brings back true. As the destructor restores it, the early
  // returns on errors need no code of their own.
  explicit FlagClear(t_CompileJob& state) : m_State(state), m_Saved(state.runEachStatement) {
    state.runEachStatement = false;
  }
  ~FlagClear() { m_State.runEachStatement = m_Saved; }

 private:
  t_CompileJob& m_State;
  bool m_Saved;
};

}  // namespace

// Runs the module's code on a fresh thread and hands back its result. On failure `result` is left
// untouched; a null `result` means the caller wants only success or failure.
bool HiGrammar::RunModule(BinCode* module, Var* result) {
  ahead::tRefPtr<BinCode> keep(module);
  ahead::tRefPtr<Thread> thread(new Thread);
  module->SetReturnType("auto");
  // The call returning true is not enough: an error recorded on the thread also counts as failure.
  const bool ok = GetContext().CallFunction(thread.Get(), module, false, nullptr, 0) && !thread->HasError();
  // A statement that waits or stops early leaves frames holding the module.
  Var value(thread->GetResult());
  // Must come after the error check and the copy of the result above, which both read the thread,
  // and before the return on failure, so that failed runs release their frames too.
  thread->Reset();
  if (!ok) return false;
  if (result) {
    // The caller gets the value that the result refers to, not the reference. Text is made into a
    // new string; other kinds are assigned.
    const Var& target = value.Target();
    result->Reset();
    if (target.Kind() == kString)
      *result = VarString::Make(target.GetStringText());
    else
      result->Assign(target);
  }
  return true;
}

bool HiGrammar::Parse(t_CompileJob& state) {
  if (!state.treeRoot) return false;
  // Numbering restarts from the same base for each tree, since the labels of one parse are not
  // carried into the next.
  m_LabelCounter = m_LabelBase;
  state.instructionRoot.Start(state.dumpFiles);
  return Handle_StatementList(state.treeRoot.Get(), t_CodeOut{&state.instructionRoot, 0}, state);
}

// Translates a list that is part of a larger statement. With the flag cleared, the statements go
// into `out` instead of being assembled and run one by one.
bool HiGrammar::NestedList(SNode* node, t_CodeOut out, t_CompileJob& state) {
  FlagClear clear(state);
  return Handle_StatementList(node, out, state);
}

namespace {

// True for an instruction list of nothing but line marks (a definition or declaration
// at the top level): it assembles to the same empty code whatever comes before it.
bool OnlyLineMarks(const t_InstrList& list) {
  // Groups and deeper instructions rule a list out even when its commands are line marks. An empty
  // list passes.
  if (list.groupCount != 0) return false;
  for (const t_Instr& instr : list.items)
    if (instr.command != OP_LINE || instr.depth != 0) return false;
  return true;
}

}  // namespace

bool HiGrammar::Handle_StatementList(SNode* node, t_CodeOut out, t_CompileJob& state) {
  // A nested list (a block, a body) translates its statements in turn; only a list of
  // statements run one by one assembles, runs and drops each.
  if (!state.runEachStatement) {
    for (SNode* child = node ? node->firstChild.Get() : nullptr; child; child = child->next.Get())
      if (!Handle_Statement(child, out, state)) return false;
    return true;
  }
  // Each statement of this list goes into the state's own instruction list.
  const bool dropDone = state.dropFinishedNodes && node == state.treeRoot.Get();
  // A run of statements without code (function definitions, mostly) would each give
  // the module an empty code blob and a line map that the next one replaces. Only the
  // last of such a run is assembled, before anything that could see the module's code
  // or map: the next assembly, the end of the list, or a failure.
  const bool deferEmpty = !state.dumpFiles && state.module && GetContext().GetLineDebugger() == nullptr;
  // Holds at most one list, the last of the current run of statements without code.
  t_InstrList pending;
  auto flush = [&state, &pending]() -> bool {
    if (!pending) return true;
    // The assembler reads the state's own list, so the pending one takes its place for the call.
    // The second swap puts the current statement's list back, also when assembling failed.
    state.instructionRoot.Swap(pending);
    const bool ok = Assembler().Assemble(state);
    state.instructionRoot.Swap(pending);
    pending.Drop();
    return ok;
  };
  for (SNodeRef child = node ? node->firstChild : SNodeRef(); child; child = child->next) {
    // The loop has already moved on to `child`, so the nodes before it are no longer needed, and
    // the counted reference keeps `child` itself alive.
    if (dropDone) node->DropChildrenBefore(child.Get());
    state.instructionRoot.Start(state.dumpFiles);
    if (!Handle_Statement(child.Get(), t_CodeOut{&state.instructionRoot, 0}, state)) {
      // The failure is returned whatever this gives; it only leaves the module with the code and
      // line map of the last finished statement.
      flush();
      return false;
    }
    if (deferEmpty && OnlyLineMarks(state.instructionRoot)) {
      // The older pending list lands in the state's list and is dropped there. For definitions A
      // and B followed by a call C, B replaces A, and at C first B and then C is assembled.
      pending.Swap(state.instructionRoot);
      state.instructionRoot.Drop();
      continue;
    }
    if (!flush()) return false;
    if (!Assembler().Assemble(state)) return false;
    VarBinary* code = state.module->GetCode();
    // A statement that leaves no more code than this is not run, and lastResult keeps the value of
    // an earlier statement.
    if (code && code->Size() > 2) {
      Var result;
      if (!RunModule(state.module.Get(), &result)) return false;
      state.lastResult = result;
    }
    if (state.dumpFiles) {
      if (!state.dumpRoot) state.dumpRoot.Start();
      // Moving is allowed only here, after assembling and running, as the list is dropped right
      // afterwards.
      for (t_Instr& instr : state.instructionRoot.items) state.dumpRoot.items.push_back(std::move(instr));
    }
    state.instructionRoot.Drop();
  }
  return flush();
}

// Every statement begins with its line mark, so even a definition, whose handler gets no output
// position, leaves one instruction. The node type is tested before the subtype, so declarations,
// assignments and blocks never reach the keyword switch.
bool HiGrammar::Handle_Statement(SNode* node, t_CodeOut out, t_CompileJob& state) {
  if (node->line < 1) return state.ReportError(-1, "Line informations missing");
  AddInstruction(out, OP_LINE, node->line)->value.SetInt(node->line);
  if (node->type == OT_NEW) return Handle_VariableDeclaration(node, out, state, false);
  if (node->type == OT_ASSIGN) return Handle_Assign(node, out, state);
  if (node->type == OT_CHUNK) return Handle_Chunk(node, out, state);
  switch (node->subType) {
    case ST_IF:
      return Handle_If(node, out, state);
    case ST_FOR:
      return Handle_For(node, out, state);
    case ST_WHILE:
      return Handle_While(node, out, state);
    case ST_SWITCH:
      return Handle_Switch(node, out, state);
    case ST_RETURN:  // keywords: none of the kinds below
      return Handle_Return(node, out, state);
    case ST_BREAK:
    case ST_BREAKOUT:
    case ST_CONTINUE:
      return Handle_Jump(node, out, state);
    default:
      break;
  }
  switch (node->type) {
    case OT_FUNC_CALL:
      return Handle_FunctionCall(node, out, state);
    case OT_EXP:
      return Handle_Expression(node, out, state);
    case OT_FUNCDEF:
      return Handle_FunctionDefinition(node, state);
    case OT_MODULEDEF:
      return Handle_ModuleDefinition(node, state);
    case OT_ENUMDEF:
      return Handle_ConstantDefinition(node, state);
    default:
      break;
  }
  if (node->type == OT_LVAL) return state.ReportError(node->line, "Unexpected lvalue found");
  return state.ReportError(node->line, "unable to parse expression");
}

// Puts the code into a group of its own, closed by an OP_EOC inside that group, so values left by
// its statements do not stay on the stack.
bool HiGrammar::Handle_Chunk(SNode* node, t_CodeOut out, t_CompileJob& state) {
  FlagClear clear(state);
  t_CodeOut group = AddGroup(out, node->line);
  // A block, or a single statement where a block may stand (a loop body without braces).
  const bool ok = node->type == OT_CHUNK ? Handle_StatementList(node, group, state)
                                         : Handle_Statement(node, group, state);
  if (!ok) return false;
  AddInstruction(group, OP_EOC, node->line);
  return true;
}

// With an else part the order is condition, jump-if-false to E, then part, jump to X, label E,
// else part, label X. Without one, E directly follows the then part and X is never placed.
bool HiGrammar::Handle_If(SNode* node, t_CodeOut out, t_CompileJob& state) {
  SNode* condition = node->firstChild.Get();
  SNode* then = condition ? condition->next.Get() : nullptr;
  if (!condition || !then) return state.ReportError(node->line, "unable to parse expression");
  SNode* elsePart = then->next.Get();
  // An else node without a child counts as no else, which also makes the dereference of its first
  // child below valid.
  if (elsePart && !elsePart->firstChild) elsePart = nullptr;
  const int32_t elseLabel = NewLabel();
  const int32_t endLabel = NewLabel();
  FlagClear clear(state);
  t_CodeOut group = AddGroup(out, node->line);
  if (!Handle_StatementList(condition, group, state)) return false;
  AddJump(group, OP_JUMP_FALSE, elseLabel, node->line);
  if (!Handle_Statement(then, group, state)) return false;
  if (!elsePart) {
    AddJump(group, OP_LABEL, elseLabel, node->line);
    return true;
  }
  AddJump(group, OP_JUMP, endLabel, node->line);
  AddJump(group, OP_LABEL, elseLabel, node->line);
  if (!Handle_Statement(elsePart->firstChild.Get(), group, state)) return false;
  AddJump(group, OP_LABEL, endLabel, node->line);
  return true;
}

// A while loop is the general loop without a first part and without a step.
bool HiGrammar::Handle_While(SNode* node, t_CodeOut out, t_CompileJob& state) {
  SNode* condition = node->firstChild.Get();
  SNode* body = condition ? condition->next.Get() : nullptr;
  return body && Handle_Loop(node, nullptr, condition, body, nullptr, out, state);
}

bool HiGrammar::Handle_For(SNode* node, t_CodeOut out, t_CompileJob& state) {
  SNode* header = node->firstChild.Get();
  SNode* body = header ? header->next.Get() : nullptr;
  if (!header || !body) return false;
  // Parts by position.
  SNode* init = header->firstChild.Get();
  SNode* condition = init ? init->next.Get() : nullptr;
  return Handle_Loop(node, init, condition, body, condition ? condition->next.Get() : nullptr, out, state);
}

// Lays out init, label T, condition, jump-if-false to B, body, label C, step, jump to T, label B.
// "continue" goes to C, so the step still runs before the next test. Without a condition there is
// no jump-if-false, and only a jump or return in the body ends the loop.
bool HiGrammar::Handle_Loop(SNode* node, SNode* init, SNode* condition, SNode* body, SNode* step,
                            t_CodeOut out, t_CompileJob& state) {
  // A missing part, or an expression holding only the ignore value, adds no code.
  auto given = [](SNode* part) {
    SNode* only = part ? part->firstChild.Get() : nullptr;
    return part && !(part->type == OT_EXP && only && !only->next && only->type == OT_VALUE &&
                     only->value.Kind() == kIgnore);
  };
  const int32_t continueLabel = NewLabel();
  const int32_t breakLabel = NewLabel();
  const int32_t topLabel = NewLabel();
  // Pushed before any part is translated and popped at the end, so the last entry belongs to the
  // innermost construct and the first to the outermost.
  m_ContinueLabels.push_back(continueLabel);
  m_BreakLabels.push_back(breakLabel);
  FlagClear clear(state);
  t_CodeOut group = AddGroup(out, node->line);
  if (given(init)) {
    if (!Handle_Expression(init, group, state)) return false;
    AddInstruction(group, OP_EOC, node->line);
  }
  AddJump(group, OP_LABEL, topLabel, node->line);
  if (given(condition)) {
    // A while loop's condition is a statement list, a for loop's an expression.
    if (!(condition->type == OT_CHUNK ? Handle_StatementList(condition, group, state)
                                      : Handle_Expression(condition, group, state)))
      return false;
    AddJump(group, OP_JUMP_FALSE, breakLabel, node->line);
  }
  if (!Handle_Chunk(body, group, state)) return false;
  AddJump(group, OP_LABEL, continueLabel, node->line);
  if (given(step)) {
    if (!Handle_Expression(step, group, state)) return false;
    // The step's value would otherwise pile up on the stack, one per round.
    AddInstruction(group, OP_EOC, node->line);
  }
  AddJump(group, OP_JUMP, topLabel, node->line);
  AddJump(group, OP_LABEL, breakLabel, node->line);
  m_ContinueLabels.pop_back();
  m_BreakLabels.pop_back();
  return true;
}

// Lays out the selector, OP_SWITCH with the number of cases, one OP_LABEL_TAB entry per case, the
// default statements, a jump to the end, and then the cases in source order. The default code
// comes first wherever it stands in the source, since it directly follows the table. No jump is
// added after a case, so its code runs on into the next one unless it jumps away.
bool HiGrammar::Handle_Switch(SNode* node, t_CodeOut out, t_CompileJob& state) {
  const int32_t endLabel = NewLabel();
  SNode* selector = node->firstChild.Get();
  if (!selector) return state.ReportError(node->line, "HiGrammar::Handle_Switch: Invalid node structure");
  std::vector<SNode*> cases;
  SNode* defaultNode = nullptr;
  for (SNode* c = selector->next.Get(); c; c = c->next.Get()) {
    if (c->subType == ST_CASE) {
      cases.push_back(c);
    } else if (c->subType == ST_DEFAULT) {
      if (defaultNode) return state.ReportError(c->line, "two default statement found");
      defaultNode = c;
    } else {
      return state.ReportError(c->line, "HiGrammar::Handle_Switch: Invalid node structure");
    }
  }
  // Nothing is translated for a switch without branches, not even its selector. This must stay
  // ahead of the push below, which needs its matching pop.
  if (cases.empty() && !defaultNode) return true;
  // Only the break stack grows: a "continue" inside a switch belongs to the loop around it.
  m_BreakLabels.push_back(endLabel);
  FlagClear clear(state);
  if (!Handle_Expression(selector, out, state)) return false;
  AddInstruction(out, OP_SWITCH, node->line)->value.SetInt(static_cast<int32_t>(cases.size()));
  struct CaseRecord {
    Var value;
    int32_t label;
  };
  std::vector<CaseRecord> records(cases.size());
  std::vector<size_t> table;  // the entries' places in the list
  for (size_t i = 0; i < cases.size(); ++i) {
    records[i].label = NewLabel();
    // Places are kept as indices because the list grows while the cases are translated, which can
    // move its items.
    table.push_back(out.list->items.size());
    AddJump(out, OP_LABEL_TAB, records[i].label, node->line);
  }
  if (defaultNode)
    for (SNode* s = defaultNode->firstChild.Get(); s; s = s->next.Get())
      if (!Handle_Statement(s, out, state))
        return state.ReportError(s->line, "unable to compile case code block");
  // Also without a default: an unmatched value must not run into the first case.
  AddJump(out, OP_JUMP, endLabel, node->line);
  for (size_t i = 0; i < cases.size(); ++i) {
    SNode* valueNode = cases[i]->firstChild.Get();
    // The value is worked out now, during translation, because the table order and the duplicate
    // check both depend on it.
    if (!valueNode || !EvaluateExpression(valueNode, records[i].value, state))
      return state.ReportError(valueNode ? valueNode->line : cases[i]->line, "case value is not constant");
    AddJump(out, OP_LABEL, records[i].label, cases[i]->line);
    AddInstruction(out, OP_DATA, cases[i]->line)->value = records[i].value;
    for (SNode* s = valueNode->next.Get(); s; s = s->next.Get())
      if (!Handle_Statement(s, out, state))
        return state.ReportError(valueNode->line, "unable to compile case code block");
    // Two values are the same case when neither sorts before the other. Each case is compared with
    // all earlier ones, so the error names the line of the later one.
    for (size_t k = 0; k < i; ++k)
      if (!Var::CaseLess(records[i].value, records[k].value) &&
          !Var::CaseLess(records[k].value, records[i].value))
        return state.ReportError(cases[i]->line, "case value %s is defined twice",
                                 records[i].value.ToText().c_str());
  }
  // Sorts case numbers instead of the records, so that each label stays with its value.
  std::vector<size_t> order(records.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return Var::CaseLess(records[a].value, records[b].value); });
  // The table entries were added in source order and now get their labels by ascending value. For
  // cases 30, 10, 20 with labels A, B, C, `order` is 1, 2, 0 and the table becomes B, C, A. The
  // code of the cases stays where it is.
  for (size_t k = 0; k < order.size(); ++k) out.list->items[table[k]].value.SetInt(records[order[k]].label);
  AddJump(out, OP_LABEL, endLabel, node->line);
  m_BreakLabels.pop_back();
  return true;
}

bool HiGrammar::Handle_Jump(SNode* node, t_CodeOut out, t_CompileJob& state) {
  // "breakout" leaves the outermost loop or switch, the others the innermost.
  const auto& labels = node->subType == ST_CONTINUE ? m_ContinueLabels : m_BreakLabels;
  if (labels.empty()) return state.ReportError(node->line, "unexpected continue");
  AddJump(out, OP_JUMP, node->subType == ST_BREAKOUT ? labels.front() : labels.back(), node->line);
  return true;
}

// The array is created before any value is translated, and also for a plain "return", so OP_RETURN
// finds one in either case. A parameter list is translated as nested statements, a single value as
// an expression.
bool HiGrammar::Handle_Return(SNode* node, t_CodeOut out, t_CompileJob& state) {
  AddInstruction(out, OP_ARRAY_CREATE, node->line)->value.SetInt(1);
  if (SNode* params = node->FindChild(OT_PARAMS)) {
    if (!NestedList(params, out, state)) return false;
  } else if (node->FindChild(OT_EXP)) {
    if (!Handle_Expression(node, out, state)) return false;
  }
  AddInstruction(out, OP_RETURN, node->line);
  return true;
}

// The target is translated before the value, so side effects in the target, such as a call in an
// index, come first. OP_ASSIGN relies on this order of its two operands.
bool HiGrammar::Handle_Assign(SNode* node, t_CodeOut out, t_CompileJob& state) {
  SNode* target = node->FindChild(OT_LVAL);
  SNode* value = node->FindChild(OT_EXP);
  if (!target || !target->FindChild(OT_NAME) || !value)
    return state.ReportError(node->line, "HiGrammar::Handle_Assign : Fatal - wrong format found");
  if (!Handle_LValue(target, out, state)) return false;
  if (!Handle_Expression(value, out, state)) return false;
  AddInstruction(out, OP_ASSIGN, node->line);
  return true;
}

}  // namespace CSS
