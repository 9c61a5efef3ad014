// Expression code: operands before operators, short-circuit jumps for "&&" and "||",
// argument lists as arrays, assignable targets as "push var" with access flags
// (en_PushVarFlag), and calls: the operations of HiGrammar (translate.h) defined here.
#include <vector>

#include "script/compile/translate.h"

namespace CSS {

namespace {

void AddPushText(t_CodeOut out, const char* text, int32_t line) {
  AddInstruction(out, OP_PUSH_VALUE, line)->value.SetCString(text);
}

}  // namespace

bool HiGrammar::Handle_Expression(SNode* node, t_CodeOut out, t_CompileJob& state) {
  t_CodeOut group = AddGroup(out, node->line);
  return AssembleExpression(node, group, state);
}

namespace {

// A split binary operation: the operator, then operand slots 0 and 1, nothing else.
// Its slot 0 is where a chain of one priority continues (a + b + c leans left).
SNode* ChainBelow(SNode* node) {
  SNode* op = node->firstChild.Get();
  if (!op || op->type != OT_BINARY) return nullptr;
  SNode* left = op->next.Get();
  SNode* right = left ? left->next.Get() : nullptr;
  if (!right || right->next || left->type != OT_VAL || right->type != OT_VAL || left->value.GetInt() != 0 ||
      right->value.GetInt() != 1)
    return nullptr;
  return left;
}

}  // namespace

bool HiGrammar::AssembleExpression(SNode* node, t_CodeOut out, t_CompileJob& state) {
  // Down the left side of a chain first, then back up emitting each level's right
  // operand and operator: the same code as taking each level in turn, without a
  // recursion per operator.
  if (!ChainBelow(node)) return AssembleOperation(node, out, state);
  // The levels, bottom last.
  t_ShortList<SNode*, 8> levels;
  SNode* at = node;
  for (SNode* below; (below = ChainBelow(at)) != nullptr; at = below) levels.push_back(at);
  if (!AssembleOperation(at, out, state)) return false;
  for (size_t i = levels.size(); i-- > 0;) {
    SNode* op = levels[i]->firstChild.Get();
    if (!AssembleRight(op, op->next->next.Get(), levels[i]->line, out, state)) return false;
  }
  return true;
}

[[gnu::always_inline]] inline bool HiGrammar::AssembleRight(SNode* op, SNode* right, int32_t line,
                                                            t_CodeOut out, t_CompileJob& state) {
  const bool logic = op->subType == ST_LOGIC_AND || op->subType == ST_LOGIC_OR;
  const int32_t label = logic ? NewLabel() : 0;
  if (logic)
    AddJump(out, op->subType == ST_LOGIC_AND ? OP_JUMP_FALSE_CHECK : OP_JUMP_TRUE_CHECK, label, line);
  if (!AssembleExpression(right, out, state)) return false;
  AddInstruction(out, op->command, op->line);
  if (logic) AddJump(out, OP_LABEL, label, line);
  return true;
}

bool HiGrammar::AssembleOperation(SNode* node, t_CodeOut out, t_CompileJob& state) {
  // A slot holding one operand, the most frequent node: it has no slots of its own.
  if (SNode* only = node->firstChild.Get(); only && !only->next && only->type != OT_VAL)
    return AssembleChild(only, out, state);
  // The operand slots 0, 1, ... in order (a split makes at most two); a gap ends them.
  t_ShortList<SNode*, 4> slots;
  // Slot k is the first slot child of value k. The slot children mostly come in order:
  // while every one found so far was the next slot child after the one before, the
  // next slot child is the only candidate that can come first; else all are searched.
  SNode* next = node->firstChild.Get();
  bool inOrder = true;
  for (;;) {
    SNode* found = nullptr;
    while (inOrder && next && next->type != OT_VAL) next = next->next.Get();
    if (inOrder && next && next->value.GetInt() == static_cast<int32_t>(slots.size())) {
      found = next;
      next = next->next.Get();
    } else {
      inOrder = false;
      for (SNode* c = node->firstChild.Get(); c; c = c->next.Get())
        if (c->type == OT_VAL && c->value.GetInt() == static_cast<int32_t>(slots.size())) {
          found = c;
          break;
        }
    }
    if (!found) break;
    slots.push_back(found);
  }
  SNode* op = node->firstChild.Get();
  if (slots.size() == 2 && op && (op->subType == ST_LOGIC_AND || op->subType == ST_LOGIC_OR) &&
      node->ChildCount() == 3) {
    return AssembleExpression(slots[0], out, state) && AssembleRight(op, slots[1], node->line, out, state);
  }
  for (SNode* slot : slots)
    if (!AssembleExpression(slot, out, state)) return false;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get())
    if (!AssembleChild(c, out, state)) return false;
  return true;
}

bool HiGrammar::AssembleChild(SNode* c, t_CodeOut out, t_CompileJob& state) {
  switch (c->type) {
    case OT_EXP:
      return AssembleExpression(c, out, state);
    case OT_PARAMS:
      return Handle_Params(c, out, state);
    case OT_VALUE:
      AddInstruction(out, OP_PUSH_VALUE, c->line)->value = c->value;
      return true;
    case OT_FUNC_CALL:
      return Handle_FunctionCall(c, out, state);
    case OT_LVAL:
      return Handle_LValue(c, out, state);
    case OT_BINARY:
    case OT_PREFIX:
    case OT_POSTFIX:
      AddInstruction(out, c->command, c->line);
      return true;
    case OT_VAL:
      return true;  // an operand slot, taken in its turn before the others
    default:
      return state.ReportError(c->line, "Unable to assembly expression");
  }
}

bool HiGrammar::Handle_Params(SNode* node, t_CodeOut out, t_CompileJob& state) {
  t_CodeOut group = AddGroup(out, node->line);
  AddInstruction(group, OP_ARRAY_CREATE, node->line)->value.SetInt(node->ChildCount());
  int32_t i = 0;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get(), ++i) {
    if (!AssembleExpression(c, group, state)) return false;
    AddInstruction(group, OP_ARRAY_ASSIGN, c->line)->value.SetInt(i);
  }
  return true;
}

bool HiGrammar::Handle_LValue(SNode* node, t_CodeOut out, t_CompileJob& state) {
  const auto [name, qualifier, index, member] = t_TargetParts(node);
  if (!name) return state.ReportError(node->line, "Unable to assembly expression");
  int32_t flags = 0;
  if (qualifier) flags |= PUSHVAR_BY_NAME | PUSHVAR_QUALIFIED;
  if (member) flags |= PUSHVAR_MEMBER;
  if (index) flags |= PUSHVAR_INDEXED;
  const char* text = name->value.GetCString();
  int32_t slot = -1;
  if (!(flags & PUSHVAR_BY_NAME)) {
    slot = state.FindLocal(text);
    if (slot < 0) flags |= PUSHVAR_BY_NAME;
  }
  if (qualifier) AddPushText(out, qualifier->value.GetCString(), node->line);
  if (member) AddPushText(out, member->value.GetCString(), node->line);
  if (index) {
    SNode* indexExpression = index->firstChild.Get();
    if (!indexExpression || !Handle_Expression(indexExpression, out, state)) return false;
  }
  if (flags & PUSHVAR_BY_NAME) {
    AddPushText(out, text, node->line);
  } else {
    AddInstruction(out, OP_PUSH_VALUE, node->line)->value.SetInt(slot);
  }
  AddInstruction(out, OP_PUSH_VAR, node->line)->value.SetInt(flags);
  return true;
}

bool HiGrammar::Handle_FunctionCall(SNode* node, t_CodeOut out, t_CompileJob& state) {
  SNode* params = node->FindChild(OT_PARAMS);
  if (!params) return false;
  t_CodeOut group = AddGroup(out, node->line);
  if (!Handle_Params(params, group, state)) return false;
  if (!Handle_LValue(node, group, state)) return false;
  AddInstruction(group, OP_CALL, node->line);
  return true;
}

}  // namespace CSS
