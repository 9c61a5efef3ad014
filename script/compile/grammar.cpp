#include "script/compile/grammar.h"
#include "foundation/string.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace CSS {

namespace {

// Whether the token after the name `name` continues its operand: a module qualifier
// "::", a member ".", an index "[" or call arguments "(".
bool FollowedByOperandPart(const SNode* name, const SNode* limit) {
  const SNode* n = name->next.Get();
  if (!n || n == limit) return false;
  return IsKeyword(n, ST_SCOPE) || IsKeyword(n, ST_DOT) || IsSys(n, ST_OPEN_BRACKET) ||
         IsSys(n, ST_OPEN_PAREN);
}

// The module that holds the bound native functions: a leading "::" names it.
const char* const kBindModule = "~bind";

// A target node naming the token `name`: what ParseOperand builds for a plain name.
[[gnu::always_inline]] inline SNode* NewTarget(const SNode* name, int32_t line) {
  SNode* node = SNode::Create(OT_LVAL, ST_NONE, line);
  SNode* text = SNode::Create(OT_NAME, ST_NONE, name->line);
  text->value = name->value;
  node->AddChild(text);
  return node;
}

// Punctuation or an operator: what the splits look at.
bool IsOperator(const SNode* t) {
  return t->type == OT_SYS || t->type == OT_BINARY || t->type == OT_PREFIX || t->type == OT_POSTFIX;
}

// Operand slot `slot` of a split operation.
SNode* NewSlot(int32_t slot, int32_t line) {
  SNode* node = SNode::Create(OT_VAL, ST_NONE, line);
  node->value.SetInt(slot);
  return node;
}

}  // namespace

const char* const ScriptGrExp::kNestingMessage =
    "Nesting too deep: more than %d levels of statements and expressions";

SNode* NewIgnoreExpression(int32_t line) {
  SNode* exp = SNode::Create(OT_EXP, ST_NONE, line);
  SNode* value = SNode::Create(OT_VALUE, ST_NONE, line);
  value->value.SetKind(kIgnore);
  exp->AddChild(value);
  return exp;
}

bool ScriptGrExp::Enter(SNode* at) {
  ++m_Depth;
  // After the first error the parse is over: unwind at once instead of retrying.
  if (m_State.errorReported) return false;
  if (m_Depth <= kMaxDepth) return true;
  return ReportError(at ? at->line : -1, kNestingMessage, kMaxDepth);
}

t_Failure ScriptGrExp::ReportError(int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  m_State.ReportErrorV(line, format, args);
  va_end(args);
  return {};
}

SNode* ScriptGrExp::FindExpressionEnd(SNode* first, SNode* limit, FlatTokens* flat) {
  FlatTokens ignored;
  FlatTokens& list = flat ? *flat : ignored;
  SNode* t = first;
  for (;;) {
    while (t && t != limit && t->type == OT_PREFIX) {
      list.flat = false;
      t = t->next.Get();
    }
    if (!t || t == limit) return nullptr;

    SNode* end = nullptr;
    if (t->type == OT_FUNC_CALL || t->type == OT_LVAL || t->type == OT_VALUE || t->type == OT_EXP ||
        t->type == OT_PARAMS) {
      end = t;
      list.Add(t, t->type == OT_VALUE);
    } else if (t->type == OT_NAME || IsKeyword(t, ST_SCOPE)) {
      // A name that nothing qualifies, indexes or calls is the operand by itself, as
      // ParseOperand's scan finds.
      if (t->type == OT_NAME && !FollowedByOperandPart(t, limit)) {
        end = t;
        list.Add(t, true);
      } else {
        list.flat = false;
        end = ParseOperand(t, limit, nullptr);
        if (!end) return nullptr;
      }
    } else if (IsSys(t, ST_OPEN_PAREN)) {
      list.flat = false;
      // Only "(" and ")" are counted; the contents are read when the expression is resolved.
      int depth = 0;
      SNode* u = t;
      for (; u && u != limit; u = u->next.Get()) {
        if (IsSys(u, ST_OPEN_PAREN)) {
          // Groups are resolved innermost first, each by a walk over the list.
          if (++depth > kMaxDepth) return ReportError(u->line, kNestingMessage, kMaxDepth);
        } else if (IsSys(u, ST_CLOSE_PAREN) && --depth == 0) {
          break;
        }
      }
      if (!u || u == limit) return t;  // unbalanced: resolving reports it
      end = u;
    } else {
      return nullptr;
    }

    t = end->next.Get();
    while (t && t != limit && t->type == OT_POSTFIX) {
      list.flat = false;
      end = t;
      t = t->next.Get();
    }
    if (t && t != limit && t->type == OT_BINARY) {
      SNode* n = t->next.Get();
      if (!n || n == limit) return nullptr;  // a binary operator with nothing after it
      list.Add(t, t->priority >= 0);
      t = n;
      continue;
    }
    return end;
  }
}

SNode* ScriptGrExp::ParseExpression(SNode* first, SNode* limit, SNode* parent) {
  // An empty range is no expression. (Handing back `first` as consumed would let the
  // caller step over its own limit.)
  if (!first || first == limit) return nullptr;
  DepthGuard guard(*this, first);
  if (!guard.Ok()) return nullptr;

  FlatTokens flat;
  SNode* end = FindExpressionEnd(first, limit, &flat);
  if (!end) return nullptr;
  SNode* result = end;
  SNode* after = end->next.Get();
  if (after && after != limit && IsSys(after, ST_SEMICOLON)) result = after;
  if (!parent) return result;

  SNode* exp = SNode::Create(OT_EXP, ST_NONE, first->line);
  parent->AddChild(exp);
  if (m_State.resolveFlat && (ParseFlatGroup(first, end, exp) || (flat.flat && BuildFlatTokens(flat, exp))))
    return result;
  for (SNode* t = first; t && t != after;) {
    if (t->type == OT_NAME || IsKeyword(t, ST_SCOPE)) {
      SNode* last = ParseOperand(t, limit, exp);
      if (!last) return nullptr;
      t = last->next.Get();
    } else if (!t->firstChild) {
      exp->AddChild(new SNode(*t));  // a plain token: the copy Clone would make
      t = t->next.Get();
    } else {
      SNodeRef copy;
      t->Clone(copy, true);
      exp->AddChild(copy.Get());
      t = t->next.Get();
    }
  }
  if (!Resolve(exp)) return nullptr;
  return result;
}

bool ScriptGrExp::ParseFlatGroup(SNode* open, SNode* close, SNode* exp) {
  if (!IsSys(open, ST_OPEN_PAREN) || !IsSys(close, ST_CLOSE_PAREN) || open->next.Get() == close) return false;
  // Plain names and literals between binary operators, nothing else.
  FlatTokens tokens;
  for (SNode* t = open->next.Get(); t != close && tokens.flat; t = t->next.Get()) {
    if (!t) return false;
    const bool plain = (tokens.count & 1) == 0
                           ? t->type == OT_VALUE || (t->type == OT_NAME && !FollowedByOperandPart(t, close))
                           : t->type == OT_BINARY && t->priority >= 0;
    tokens.Add(t, plain);
  }
  if (!tokens.flat || (tokens.count & 1) == 0) return false;
  // What resolving the copied group gives: the group's own expression in place of it.
  SNode* inner = SNode::Create(OT_EXP, ST_NONE, open->next->line);
  inner->AddRef();
  const bool built = BuildFlatTokens(tokens, inner);
  if (built)
    exp->AdoptChild(inner);
  else
    inner->Release();
  return built;
}

SNode* ScriptGrExp::ParseOperand(SNode* first, SNode* limit, SNode* parent) {
  if (!first || first == limit) return nullptr;
  if (first->type == OT_LVAL) return first;
  if (first->type == OT_NAME && !FollowedByOperandPart(first, limit)) {
    // A plain name, the most frequent operand: what the general path below builds.
    if (parent) parent->AddChild(NewTarget(first, first->line));
    return first;
  }
  const bool build = parent != nullptr;
  // A scan stops before a malformed part, so that building the expression meets it
  // and reports what is wrong; building fails there.
  SNode* nameToken = nullptr;
  const SNode* moduleToken = nullptr;  // null with "::x": the bind module
  bool qualified = false;

  if (IsKeyword(first, ST_SCOPE)) {
    SNode* n = After(first, limit);
    if (!Is(n, OT_NAME)) {
      if (build) ReportError(first->line, "Missing identifier after module name");
      return nullptr;
    }
    qualified = true;
    nameToken = n;
  } else if (first->type == OT_NAME) {
    nameToken = first;
    SNode* n = After(first, limit);
    if (IsKeyword(n, ST_SCOPE)) {
      SNode* m = After(n, limit);
      if (!Is(m, OT_NAME))
        return build ? ReportError(n->line, "Missing identifier after module name") : first;
      qualified = true;
      moduleToken = first;
      nameToken = m;
    }
  } else {
    return nullptr;
  }

  SNode* last = nameToken;
  SNode* memberToken = nullptr;
  if (!qualified) {
    SNode* n = After(last, limit);
    if (IsKeyword(n, ST_DOT)) {
      SNode* m = After(n, limit);
      if (!Is(m, OT_NAME)) return build ? ReportError(n->line, "Missing enum identifier after '.'") : last;
      memberToken = m;
      last = m;
    }
  }

  SNodeRef node;
  if (build) node = NewTarget(nameToken, first->line);

  SNodeRef index;
  bool indexed = false;
  SNode* n = After(last, limit);
  if (IsSys(n, ST_OPEN_BRACKET)) {
    if (memberToken) return build ? ReportError(n->line, "Invalid '[' after enum declaration") : last;
    if (build) index = SNode::Create(OT_ARRAY, ST_NONE, first->line);
    SNode* indexEnd = ParseExpression(n->next.Get(), limit, index.Get());
    if (!indexEnd) return build ? ReportError(n->line, "Invalid expressing after '['") : last;
    SNode* close = After(indexEnd, limit);
    if (!IsSys(close, ST_CLOSE_BRACKET))
      return build ? ReportError(indexEnd->line, "Missing ']' after '['") : last;
    last = close;
    indexed = true;
  }

  n = After(last, limit);
  if (IsSys(n, ST_OPEN_PAREN)) {
    if (memberToken || indexed)
      return build ? ReportError(n->line, memberToken ? "Unexpected '(' after enum value"
                                                      : "Unexpected '(' after array declaration")
                   : last;
    SNode* close = ParseParenthesis(n, limit, node.Get(), NameText(nameToken));
    if (!close) return build ? ReportError(n->line, "Error parsing function parameter") : last;
    last = close;
    if (build) node->SetRow(*FindOpEntryByType(OT_FUNC_CALL));
  }

  if (build) {
    if (qualified) {
      SNode* scope = SNode::Create(OT_KEYWORD, ST_SCOPE, first->line);
      if (moduleToken)
        scope->value = moduleToken->value;
      else
        scope->value.SetCString(kBindModule);
      node->AddChild(scope);
    }
    if (memberToken) {
      SNode* member = SNode::Create(OT_KEYWORD, ST_MEMBER, memberToken->line);
      member->value = memberToken->value;
      node->AddChild(member);
    }
    if (index) node->AddChild(index.Get());
    parent->AddChild(node.Get());
  }
  return last;
}

SNode* ScriptGrExp::ParseParenthesis(SNode* open, SNode* close, SNode* parent, const char* name) {
  if (!IsSys(open, ST_OPEN_PAREN)) return nullptr;
  const bool build = parent != nullptr;
  SNodeRef params;
  if (build) params = SNode::Create(OT_PARAMS, ST_NONE, open->line);

  int depth = 0;
  int commas = 0;
  SNode* argStart = open->next.Get();
  SNode* closing = nullptr;
  for (SNode* t = open->next.Get(); t && t != close; t = t->next.Get()) {
    if (IsSys(t, ST_OPEN_PAREN)) {
      ++depth;
    } else if (IsSys(t, ST_CLOSE_PAREN)) {
      if (depth == 0) {
        closing = t;
        break;
      }
      --depth;
    } else if (IsSys(t, ST_COMMA) && depth == 0) {
      ++commas;
      if (argStart == t) {
        // An empty argument: the callee sees the ignore value there.
        if (build) params->AddChild(NewIgnoreExpression(t->line));
      } else {
        SNode* end = ParseExpression(argStart, t, params.Get());
        if (!end || end->next.Get() != t) {
          if (build)
            return ReportError(argStart->line, "Unable to interpret parameter_%d of the parenthesis from %s.",
                               commas, name ? name : "(null)");
        }
      }
      argStart = t->next.Get();
    }
  }
  if (!closing) {
    if (build && argStart && argStart != close) ReportError(open->line, "unable to find closing ')' for ')'");
    return nullptr;
  }
  if (argStart != closing) {
    SNode* end = ParseExpression(argStart, closing, params.Get());
    if (!end || end->next.Get() != closing) {
      if (build) ReportError(argStart->line, "invalid function parameter %d at function call", commas);
      return nullptr;
    }
  }
  if (build) {
    // A call keeps its list; a group of one is that expression itself.
    if (name || params->ChildCount() >= 2)
      parent->AddChild(params.Get());
    else if (params->firstChild)
      parent->AddChild(params->firstChild.Get());
  }
  return closing;
}

SNode* ScriptGrExp::ParseCall(SNode* call, SNode* close, SNode* parent) {
  SNodeRef copy;
  if (parent) {
    call->Clone(copy, true);
    parent->AddChild(copy.Get());
  }
  if (call->FindChild(OT_PARAMS)) return call;
  return ParseParenthesis(call->next.Get(), close, copy.Get(), NameText(call->FindChild(OT_NAME)));
}

bool ScriptGrExp::Resolve(SNode* node) {
  DepthGuard guard(*this, node);
  if (!guard.Ok()) return false;

  // Parentheses, innermost first: the first ")" and the nearest "(" before it.
  for (;;) {
    SNode* close = node->FindChildBySubType(ST_CLOSE_PAREN);
    if (!close) break;
    SNode* open = close->prev;
    while (open && !IsSys(open, ST_OPEN_PAREN)) open = open->prev;
    if (!open) return ReportError(close->line, "missing right parenthesis ')'");
    SNodeRef scratch(SNode::Create(OT_EXP, ST_NONE, open->line));
    SNode* groupStart = open;
    SNode* got;
    if (open->prev && open->prev->type == OT_FUNC_CALL) {
      groupStart = open->prev;
      got = ParseCall(groupStart, close->next.Get(), scratch.Get());
    } else {
      got = ParseParenthesis(open, close->next.Get(), scratch.Get(), nullptr);
    }
    if (!got) return false;
    if (!scratch->firstChild) {
      // "()" stands for nothing: no operator could take it as its operand.
      return ReportError(open->line, "unexpected operation found: %s", "()");
    }
    SNode* anchor = groupStart->prev;
    // The group's tokens go, first to last; nothing else points into them.
    for (SNode* g = groupStart; g;) {
      SNode* following = g == close ? nullptr : g->next.Get();
      g->Unlink();
      g = following;
    }
    while (SNode* c = scratch->firstChild.Get()) {
      if (anchor)
        node->InsertAfter(c, anchor);
      else if (node->firstChild)
        node->InsertBefore(c, node->firstChild.Get());
      else
        node->AddChild(c);
      anchor = c;
    }
  }

  if (m_State.resolveFlat && ResolveFlat(node)) return true;
  SNode* op = FindOperation(node);
  if (!op) return true;
  switch (op->type) {
    case OT_BINARY:
      return SplitBinary(node, op);
    case OT_PREFIX:
    case OT_POSTFIX:
      return SplitUnary(node, op);
    default:
      return Unexpected(op);
  }
}

namespace {

// Puts what the splits make of items [lo, hi] under `parent` (empty so far): the
// operator that binds least, then slot 0 and slot 1 (SplitBinary), or a left-leaning
// chain when more operators of that left-associative priority are in the range
// (SplitChain).
void BuildFlat(SNode* parent, SNode* const* items, int lo, int hi) {
  if (lo == hi) return parent->AdoptChild(items[lo]);
  int best = -1;
  for (int j = lo + 1; j < hi; j += 2) {
    const SNode* c = items[j];
    if (best < 0 || c->priority > items[best]->priority ||
        (c->priority == items[best]->priority && c->leftToRight == 1))
      best = j;
  }
  SNode* op = items[best];
  int first = -1;  // the first operator of the chain, when there is one
  if (op->leftToRight == 1)
    for (int j = lo + 1; j < best; j += 2)
      if (items[j]->priority == op->priority && items[j]->leftToRight == 1) {
        first = j;
        break;
      }
  if (first < 0) {
    SNode* left = NewSlot(0, op->line);
    SNode* right = NewSlot(1, op->line);
    parent->AdoptChild(op);
    parent->AddChild(left);
    parent->AddChild(right);
    // Most sides are a single operand.
    if (lo == best - 1)
      left->AdoptChild(items[lo]);
    else
      BuildFlat(left, items, lo, best - 1);
    if (best + 1 == hi)
      right->AdoptChild(items[hi]);
    else
      BuildFlat(right, items, best + 1, hi);
    return;
  }
  // Level j holds operator j, the levels below it (slot 0) and operand j + 1 (slot 1);
  // the last level is `parent` itself.
  SNode* below = NewSlot(0, items[first]->line);
  BuildFlat(below, items, lo, first - 1);
  for (int j = first; j <= best;) {
    int stop = -1;  // the chain's next operator
    for (int k = j + 2; k <= best; k += 2)
      if (items[k]->priority == op->priority && items[k]->leftToRight == 1) {
        stop = k;
        break;
      }
    SNode* right = NewSlot(1, items[j]->line);
    BuildFlat(right, items, j + 1, stop < 0 ? hi : stop - 1);
    SNode* level = stop < 0 ? parent : NewSlot(0, items[stop]->line);
    level->AdoptChild(items[j]);
    level->AddChild(below);
    level->AddChild(right);
    below = level;
    if (stop < 0) break;
    j = stop;
  }
}

// Operators of one priority (at the odd places) associate alike, or the splits would
// mix the two ways.
bool AssociatesAlike(const SNode* const* items, int count) {
  for (int i = 1; i < count; i += 2)
    for (int j = i + 2; j < count; j += 2)
      if (items[i]->priority == items[j]->priority &&
          (items[i]->leftToRight == 1) != (items[j]->leftToRight == 1))
        return false;
  return true;
}

}  // namespace

bool ScriptGrExp::ResolveFlat(SNode* node) {
  FlatTokens list;  // operands at even places, operators at odd ones
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get()) {
    if (list.count == FlatTokens::kMax) return false;
    if ((list.count & 1) == 0) {
      if (IsOperator(c)) return false;
    } else if (c->type != OT_BINARY || c->priority < 0) {
      return false;
    }
    list.items[list.count++] = c;
  }
  if ((list.count & 1) == 0) return false;
  if (list.count == 1) return true;
  if (!AssociatesAlike(list.items, list.count)) return false;
  // Each split would enter one more level: stay clear of the nesting limit.
  if (m_Depth + list.count + 2 >= kMaxDepth) return false;
  // The children leave the node, each with the reference its link held, and come back
  // in their new places.
  node->DetachChildren();
  BuildFlat(node, list.items, 0, list.count - 1);
  return true;
}

bool ScriptGrExp::BuildFlatTokens(const FlatTokens& tokens, SNode* exp) {
  // No part of such a list can fail, so it is built straight from the tokens.
  const int count = tokens.count;
  if ((count & 1) == 0 || !AssociatesAlike(tokens.items, count)) return false;
  // Clear of the nesting limit, which resolving the copies could otherwise reach.
  if (m_Depth + count + 8 >= kMaxDepth) return false;
  // Each item holds the one reference BuildFlat hands on to the link it makes.
  FlatTokens list;
  for (int i = 0; i < count; ++i) {
    const SNode* t = tokens.items[i];
    SNode* item = t->type == OT_NAME ? NewTarget(t, t->line) : new SNode(*t);
    item->AddRef();
    list.items[list.count++] = item;
  }
  BuildFlat(exp, list.items, 0, list.count - 1);
  return true;
}

SNode* ScriptGrExp::FindOperation(SNode* node) {
  SNode* best = nullptr;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get()) {
    if (!IsOperator(c) || c->priority < 0) continue;
    // On equal priority a left-associative operator takes over, so a - b - c splits at
    // the last "-"; an assignment does not, so a = b = c splits at the first "=".
    if (!best || c->priority > best->priority || (c->priority == best->priority && c->leftToRight == 1))
      best = c;
  }
  // A run of prefix operators is split at its first and a run of postfix operators at
  // its last, so that each operator takes the whole of its side ("!-a" is !(-a)).
  if (best && best->type == OT_PREFIX)
    while (best->prev && best->prev->type == OT_PREFIX) best = best->prev;
  if (best && best->type == OT_POSTFIX)
    while (best->next && best->next->type == OT_POSTFIX) best = best->next.Get();
  return best;
}

bool ScriptGrExp::SplitBinary(SNode* node, SNode* op) {
  if (op->leftToRight == 1) {
    // More than one operator of this priority: a chain, split in one pass.
    for (SNode* c = op->prev; c; c = c->prev)
      if (c->type == OT_BINARY && c->priority == op->priority && c->leftToRight == 1)
        return SplitChain(node, op);
  }
  SNodeRef left(NewSlot(0, op->line));
  SNodeRef right(NewSlot(1, op->line));
  while (node->firstChild && node->firstChild.Get() != op) left->AddChild(node->firstChild.Get());
  while (op->next) right->AddChild(op->next.Get());
  node->AddChild(left.Get());
  node->AddChild(right.Get());
  if (!left->firstChild || !right->firstChild) return Unexpected(op);
  return Resolve(left.Get()) && Resolve(right.Get());
}

bool ScriptGrExp::SplitChain(SNode* node, SNode* last) {
  // Every operator of this priority left in the list, first to last. Splitting at the
  // last one again and again gives a tree that leans left, one level per operator;
  // it is built here in one pass, so that a sum of thousands of terms neither
  // recurses once per term nor rescans the list once per term.
  std::vector<SNode*> ops;
  for (SNode* c = node->firstChild.Get(); c; c = c->next.Get())
    if (c->type == OT_BINARY && c->priority == last->priority && c->leftToRight == 1) ops.push_back(c);
  // The outermost split is checked first, as splitting one operator at a time would.
  for (size_t j = ops.size(); j-- > 0;) {
    const bool leftEmpty = j == 0 && node->firstChild.Get() == ops[0];
    const bool rightEmpty = !ops[j]->next || (j + 1 < ops.size() && ops[j]->next.Get() == ops[j + 1]);
    if (leftEmpty || rightEmpty) return Unexpected(ops[j]);
  }
  // Level j holds operator j, the levels below it (slot 0) and operand j + 1 (slot 1).
  std::vector<SNodeRef> operands;
  operands.reserve(ops.size() + 1);
  SNodeRef below(NewSlot(0, ops[0]->line));
  while (node->firstChild.Get() != ops[0]) below->AddChild(node->firstChild.Get());
  operands.push_back(below);
  for (size_t j = 0; j < ops.size(); ++j) {
    SNode* op = ops[j];
    SNode* stop = j + 1 < ops.size() ? ops[j + 1] : nullptr;
    SNodeRef right(NewSlot(1, op->line));
    while (op->next && op->next.Get() != stop) right->AddChild(op->next.Get());
    operands.push_back(right);
    SNode* level = node;
    SNodeRef made;
    if (stop) level = (made = NewSlot(0, stop->line)).Get();
    level->AddChild(op);
    level->AddChild(below.Get());
    level->AddChild(right.Get());
    below = made;
  }
  for (const SNodeRef& operand : operands)
    if (!Resolve(operand.Get())) return false;
  return true;
}

t_Failure ScriptGrExp::Unexpected(const SNode* op) {
  return ReportError(op->line, "unexpected operation found: %s", op->text ? op->text : "");
}

bool ScriptGrExp::SplitUnary(SNode* node, SNode* op) {
  // A prefix operator takes what follows it, a postfix one what precedes it.
  SNodeRef slot(NewSlot(0, op->line));
  if (op->type == OT_PREFIX)
    while (op->next) slot->AddChild(op->next.Get());
  else
    while (node->firstChild && node->firstChild.Get() != op) slot->AddChild(node->firstChild.Get());
  node->AddChild(slot.Get());
  if (!slot->firstChild) return Unexpected(op);
  return Resolve(slot.Get());
}

}  // namespace CSS
