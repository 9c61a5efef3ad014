// The parser: the statement parser (statements.cpp) walks the flat token list and
// builds one subtree per statement; the expression grammar (grammar.cpp) turns the
// tokens of one expression into a tree. An expression is first copied flat under an
// "exp" node, each name with its module prefix, member, index or call arguments made
// one operand node; the flat list is then split, again and again, at the operator that
// binds least, with parentheses resolved first, innermost first.
//
// Every operation takes (first token, limit, parent): it reads one construct beginning
// at `first`, never looks at `limit` or beyond (null: the end of the list), appends
// what it builds under `parent` (null: only scan) and returns the last token it
// consumed, or null on failure.
#pragma once

#include <cstdint>

#include "script/compile/compile_state.h"
#include "script/compile/operators.h"
#include "script/compile/snode.h"

namespace CSS {

class ScriptGrExp {
 public:
  explicit ScriptGrExp(t_CompileState& state) : m_State(state) {}

  // ---- statements (statements.cpp) ---------------------------------------------------
  // Builds the syntax tree under a new tree root in the compile state; false after the
  // first failing statement.
  bool Parse();
  SNode* ParseStatement(SNode* first, SNode* limit, SNode* parent);
  // Every statement after `before` up to, not including, `end`.
  bool ParseStatements(SNode* before, SNode* end, SNode* parent);
  SNode* ParseBlock(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseIf(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseWhile(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseFor(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseForHeader(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseSwitch(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseReturn(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseJump(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseFunction(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseParameters(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseModule(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseEnum(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseConstantBlock(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseConstants(SNode* first, SNode* limit, SNode* parent);
  SNode* ParseDeclaration(SNode* first, SNode* limit, SNode* parent);

  // ---- expressions (grammar.cpp) -------------------------------------------------------
  // The tokens of an expression that alternates plain operands (names that nothing
  // qualifies, indexes or calls; literals) and binary operators, in order; `flat` is
  // cleared for an expression of any other kind.
  struct FlatTokens {
    static constexpr int kMax = 63;
    SNode* items[kMax];
    int count = 0;
    bool flat = true;
    void Add(SNode* t, bool plain) {
      if (!plain || t->firstChild || count == kMax)
        flat = false;
      else
        items[count++] = t;
    }
  };
  // The last token of the expression beginning at `first`, or null when none begins
  // there; `flat` (optional) receives its tokens when they make a flat list.
  SNode* FindExpressionEnd(SNode* first, SNode* limit, FlatTokens* flat = nullptr);
  // Scans (no parent) or builds and resolves an "exp" node; the result takes one
  // directly following ";" with it.
  SNode* ParseExpression(SNode* first, SNode* limit, SNode* parent);
  // The expression `open` .. `close` is one parenthesised group of plain operands and
  // binary operators: builds under `exp` what copying and resolving it would. False,
  // with nothing built, for any other.
  bool ParseFlatGroup(SNode* open, SNode* close, SNode* exp);
  // Builds under `exp` what copying and resolving the flat list of tokens would build;
  // false, with nothing built, when the list cannot be resolved in one pass.
  bool BuildFlatTokens(const FlatTokens& tokens, SNode* exp);
  // A variable, module-qualified, member, indexed or call operand.
  SNode* ParseOperand(SNode* first, SNode* limit, SNode* parent);
  // A parenthesised list; `name` is the called function for a call, null otherwise.
  // Returns the closing ")".
  SNode* ParseParenthesis(SNode* open, SNode* close, SNode* parent, const char* name);
  SNode* ParseCall(SNode* call, SNode* close, SNode* parent);
  bool Resolve(SNode* node);
  // The child to split at (the operator that binds least), or null when none is left.
  SNode* FindOperation(SNode* node);
  bool SplitBinary(SNode* node, SNode* op);
  // A left-associative split at `last`, the last operator of its priority: all of that
  // priority are split at once.
  bool SplitChain(SNode* node, SNode* last);
  // A prefix or postfix operator's split.
  bool SplitUnary(SNode* node, SNode* op);
  // The children of `node` alternate operands and binary operators (none of them
  // parentheses or unary operators): builds the tree the splits would build, in one
  // pass. False, with `node` untouched, for any other list.
  bool ResolveFlat(SNode* node);

  // Reports the first error of the compilation only.
  t_Failure ReportError(int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
  bool ErrorReported() const { return m_State.errorReported; }
  // "unexpected operation found" for the operator `op`.
  t_Failure Unexpected(const SNode* op);

  // Nesting of statements and expressions that the parser follows recursively; deeper
  // input is refused with an error instead of exhausting the stack.
  static constexpr int kMaxDepth = 400;
  static const char* const kNestingMessage;  // printf form taking kMaxDepth

 private:
  friend class DepthGuard;
  // True while within the limit; reports the error once when it is passed.
  bool Enter(SNode* at);
  void Leave() { --m_Depth; }

  t_CompileState& m_State;
  int m_Depth = 0;
};

// Counts one level of the parser's recursion for as long as it lives.
class DepthGuard {
 public:
  DepthGuard(ScriptGrExp& parser, SNode* at) : m_Parser(parser), m_Ok(parser.Enter(at)) {}
  ~DepthGuard() { m_Parser.Leave(); }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool Ok() const { return m_Ok; }

 private:
  ScriptGrExp& m_Parser;
  bool m_Ok;
};

// True for a token of the kind and (when not 0) subtype.
inline bool Is(const SNode* node, uint32_t type, uint32_t subType = 0) {
  return node && node->type == type && (subType == 0 || node->subType == subType);
}
inline bool IsSys(const SNode* node, uint32_t subType) { return Is(node, OT_SYS, subType); }
inline bool IsKeyword(const SNode* node, uint32_t subType) { return Is(node, OT_KEYWORD, subType); }
// The token after `t`, or null at the limit or the end of the list.
inline SNode* After(const SNode* t, const SNode* limit) {
  SNode* n = t ? t->next.Get() : nullptr;
  return n == limit ? nullptr : n;
}
// A name token's text; "" for none.
inline const char* NameText(const SNode* token) {
  const char* s = token ? token->value.GetCString() : nullptr;
  return s ? s : "";
}

// An "exp" node holding one value of the ignore kind: what an empty call argument or an
// empty for-header part stands for.
SNode* NewIgnoreExpression(int32_t line);

}  // namespace CSS
