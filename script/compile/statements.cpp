#include "script/compile/statements.h"

#include <string>
#include <utility>
#include <vector>

#include "foundation/trace.h"
#include "script/compile/tokenizer.h"

namespace CSS {

namespace {

bool IsAssign(const SNode* t) { return Is(t, OT_BINARY) && t->command == OP_ASSIGN; }

// A new node of the kind under `parent`.
SNode* Append(SNode* parent, uint32_t type, uint32_t subType, int32_t line) {
  SNode* node = SNode::Create(type, subType, line);
  parent->AddChild(node);
  return node;
}

// A copy of a token without its children under `parent`.
void AppendCopy(SNode* parent, const SNode* token) { parent->AddChild(new SNode(*token)); }

// The parts of a separated list between `open` and its matching closer (")" or "}"),
// split at `separator` on the outermost level.
struct Range {
  SNode* from;
  SNode* to;  // exclusive: the separator or the closer
};

// The parts of one list: a parameter list or a for header is parsed without allocating.
using Ranges = t_ShortList<Range, 8>;

// Splits the tokens behind the "(" `open` at the separators outside inner brackets,
// up to its matching ")" before `limit`, which it returns (null when it is missing).
// The last part, from `lastStart` to the ")", is left to the caller: an empty one
// means different things in a for header and in a parameter list.
SNode* SplitParenthesised(SNode* open, SNode* limit, en_OpSubType separator, Ranges& parts,
                          SNode*& lastStart) {
  int depth = 0;
  lastStart = open->next.Get();
  for (SNode* t = open->next.Get(); t && t != limit; t = t->next.Get()) {
    if (IsSys(t, ST_OPEN_PAREN)) {
      ++depth;
    } else if (IsSys(t, ST_CLOSE_PAREN)) {
      if (depth == 0) return t;
      --depth;
    } else if (IsSys(t, separator) && depth == 0) {
      parts.push_back({lastStart, t});
      lastStart = t->next.Get();
    }
  }
  return nullptr;
}

// Whether a declaration's subtree holds an array size or a module qualifier.
bool HoldsSizeOrQualifier(const SNode* declaration) {
  for (const SNode* n = declaration->firstChild.Get(); n;) {
    if (n->type == OT_ARRAY || n->subType == ST_SCOPE) return true;
    if (n->firstChild) {
      n = n->firstChild.Get();
      continue;
    }
    while (!n->next) {
      n = n->parent;
      if (!n || n == declaration) return false;
    }
    n = n->next.Get();
  }
  return false;
}

}  // namespace

bool ParseTokens(t_CompileState& state) {
  ScriptGrExp parser(state);
  return parser.Parse();
}

int TokenizeAndParse(t_CompileState& state) {
  Tokenizer tokenizer;
  // The parser reads each statement soon after its tokens are made, so that they are
  // still in the cache. The outcome is that of tokenizing the whole text first: a
  // tokenizer error anywhere wins over a parse error, which is therefore held back
  // until the rest of the text is tokenized.
  if (!tokenizer.Begin(state)) return 1;
  int more = tokenizer.Step(state);
  if (more < 0) return 1;
  if (more == 0) return ParseTokens(state) ? 0 : 2;

  CompileErrorSink sink = state.errorSink;
  // One pointer for the sink to hold: nested compilations copy it per function, and a
  // sink that fits its std::function is copied without allocating.
  struct Held {
    bool any = false;
    int line = 0;
    std::string message;
  } heldError;
  Held* heldAt = &heldError;
  state.errorSink = [heldAt](const char*, int line, const char* message) {
    heldAt->any = true;
    heldAt->line = line;
    heldAt->message = message;
  };
  state.readTokens = [&]() {
    // Tokens are read between statements only, or before a failed statement is parsed
    // again: an error held back so far no longer stands.
    heldAt->any = false;
    // The tokenizer reports its own errors, as when it runs first.
    const bool reported = state.errorReported;
    state.errorReported = false;
    std::swap(state.errorSink, sink);
    more = tokenizer.Step(state);
    std::swap(state.errorSink, sink);
    if (more >= 0) state.errorReported = reported;
    return more;
  };
  const bool parseOk = ParseTokens(state);
  state.readTokens = nullptr;
  state.errorSink = sink;
  if (more < 0) return 1;
  if (more > 0) {
    // The parse stopped early: the rest of the text may still hold a tokenizer error.
    state.errorReported = false;
    while ((more = tokenizer.Step(state)) > 0) {
    }
    if (more < 0) return 1;
  }
  if (heldError.any) {
    state.errorReported = true;
    if (state.errorSink)
      state.errorSink(state.fileName, heldError.line, heldError.message.c_str());
    else
      base::Trace("%s",
                  FormatCompileError(state.fileName, heldError.line, heldError.message.c_str()).c_str());
  }
  return parseOk ? 0 : 2;
}

bool ScriptGrExp::Parse() {
  if (!m_State.tokenRoot) return false;
  m_State.errorReported = false;
  m_Depth = 0;
  SNode* root = SNode::Create(OT_REM, ST_NONE, -1);
  m_State.treeRoot = root;
  SNode* tokens = m_State.tokenRoot.Get();
  for (SNode* t = tokens->firstChild.Get();;) {
    // With the tokenizer running alongside, a statement is parsed only when the tokens
    // read so far reach beyond it: the last one is where the tokenizer paused.
    while (m_State.readTokens && (!t || t == tokens->lastChild)) {
      SNode* lastRead = tokens->lastChild;
      const int more = m_State.readTokens();
      if (more < 0) return false;
      if (more == 0) m_State.readTokens = nullptr;
      if (!t) t = lastRead ? lastRead->next.Get() : tokens->firstChild.Get();
    }
    if (!t) break;
    SNode* before = root->lastChild;
    SNode* last = ParseStatement(t, nullptr, root);
    if (!last && m_State.readTokens) {
      // The tokenizer pauses where no well-formed statement reads on, but a broken one
      // can (an "if" whose body is the "function" after it): with every token read, the
      // statement is parsed again, so that it fails as it does on the whole text.
      while (root->lastChild != before) root->lastChild->Unlink();
      int more = 1;
      while (m_State.readTokens && (more = m_State.readTokens()) > 0) {
      }
      if (more < 0) return false;
      m_State.readTokens = nullptr;
      m_State.errorReported = false;
      last = ParseStatement(t, nullptr, root);
    }
    if (!last) {
      // Every failure carries a message, also where no reader had one of its own.
      return ReportError(t->line, "Unable to parse expression (grammar step)");
    }
    if (m_State.statementParsed)
      for (SNode* n = before ? before->next.Get() : root->firstChild.Get(); n; n = n->next.Get())
        m_State.statementParsed(n);
    t = last->next.Get();
    if (m_State.dropFinishedNodes) {
      if (m_State.tokenArena)
        m_State.tokenArena->DropBefore(tokens, t);
      else
        tokens->DropChildrenBefore(t);
    }
  }
  return true;
}

SNode* ScriptGrExp::ParseStatement(SNode* first, SNode* limit, SNode* parent) {
  if (!first || first == limit || !parent) return nullptr;
  DepthGuard guard(*this, first);
  if (!guard.Ok()) return nullptr;

  // A failed statement carries the message of its kind.
  const auto failed = [&](SNode* last, const char* message) {
    if (!last) ReportError(first->line, "%s", message);
    return last;
  };
  if (IsSys(first, ST_OPEN_BRACE)) return ParseBlock(first, limit, parent);
  if (first->type == OT_KEYWORD) {
    switch (first->subType) {
      case ST_FOR:
        return failed(ParseFor(first, limit, parent), "Error while parsing for loop");
      case ST_IF:
        return failed(ParseIf(first, limit, parent), "Error while parsing if expression");
      case ST_WHILE:
        return failed(ParseWhile(first, limit, parent), "Error while parsing while loop");
      case ST_SWITCH:
        return failed(ParseSwitch(first, limit, parent), "Error while parsing switch statement");
      case ST_FUNCTION:
        return ParseFunction(first, limit, parent);
      case ST_MODULE:
        return ParseModule(first, limit, parent);
      case ST_ENUM:
        return ParseEnum(first, limit, parent);
      default:
        break;
    }
  }
  if (IsSys(first, ST_SEMICOLON)) return first;
  if (first->type == OT_NAME && Is(After(first, limit), OT_NAME))
    return failed(ParseDeclaration(first, limit, parent), "Error while parsing declaration");
  if (IsKeyword(first, ST_RETURN))
    return failed(ParseReturn(first, limit, parent), "Error while parsing return statement");
  if (IsKeyword(first, ST_BREAK) || IsKeyword(first, ST_BREAKOUT) || IsKeyword(first, ST_CONTINUE))
    return ParseJump(first, limit, parent);
  return failed(ParseExpression(first, limit, parent), "Unable to parse expression (grammar step)");
}

bool ScriptGrExp::ParseStatements(SNode* before, SNode* end, SNode* parent) {
  for (SNode* t = before ? before->next.Get() : nullptr; t && t != end;) {
    SNode* last = ParseStatement(t, end, parent);
    if (!last) return false;
    t = last->next.Get();
  }
  return true;
}

SNode* ScriptGrExp::ParseBlock(SNode* first, SNode* limit, SNode* parent) {
  SNode* chunk = Append(parent, OT_CHUNK, ST_NONE, first->line);
  int depth = 0;
  SNode* close = nullptr;
  for (SNode* t = first; t && t != limit; t = t->next.Get()) {
    if (IsSys(t, ST_OPEN_BRACE)) {
      ++depth;
    } else if (IsSys(t, ST_CLOSE_BRACE) && --depth == 0) {
      close = t;
      break;
    }
  }
  // A block cut off by the limit is as unbalanced as one cut off by the end of the text.
  if (!close) return ReportError(first->line, "unable to find matching '}'");
  return ParseStatements(first, close, chunk) ? close : nullptr;
}

SNode* ScriptGrExp::ParseIf(SNode* first, SNode* limit, SNode* parent) {
  SNode* node = Append(parent, OT_KEYWORD, ST_IF, first->line);
  SNode* condition = Append(node, OT_CHUNK, ST_NONE, first->line);
  SNode* then = Append(node, OT_CHUNK, ST_NONE, first->line);
  SNode* otherwise = Append(node, OT_CHUNK, ST_NONE, first->line);

  SNode* end = ParseExpression(After(first, limit), limit, condition);
  if (!end) return nullptr;
  SNode* last = ParseStatement(After(end, limit), limit, then);
  if (!last) return nullptr;
  SNode* n = After(last, limit);
  if (IsKeyword(n, ST_ELSE)) return ParseStatement(After(n, limit), limit, otherwise);
  return last;
}

SNode* ScriptGrExp::ParseWhile(SNode* first, SNode* limit, SNode* parent) {
  SNode* node = Append(parent, OT_KEYWORD, ST_WHILE, first->line);
  SNode* condition = Append(node, OT_CHUNK, ST_NONE, first->line);
  SNode* end = ParseExpression(After(first, limit), limit, condition);
  if (!end) return nullptr;
  return ParseStatement(After(end, limit), limit, node);
}

SNode* ScriptGrExp::ParseFor(SNode* first, SNode* limit, SNode* parent) {
  SNode* node = Append(parent, OT_KEYWORD, ST_FOR, first->line);
  SNode* close = ParseForHeader(After(first, limit), limit, node);
  if (!close) return nullptr;
  return ParseStatement(After(close, limit), limit, node);
}

SNode* ScriptGrExp::ParseForHeader(SNode* first, SNode* limit, SNode* parent) {
  if (!IsSys(first, ST_OPEN_PAREN))
    return ReportError(first ? first->line : parent->line, "chunk bracket missing");
  SNode* multi = Append(parent, OT_MULTI_CODE, ST_NONE, first->line);
  Ranges parts;
  SNode* start = nullptr;
  SNode* close = SplitParenthesised(first, limit, ST_SEMICOLON, parts, start);
  if (!close) return ReportError(first->line, "invalid expression inside (...)");
  parts.push_back({start, close});
  // Empty parts at the end add nothing; an empty part before a non-empty one keeps its
  // place with a placeholder, since the parts are told apart by position.
  while (!parts.empty() && parts.back().from == parts.back().to) parts.pop_back();
  for (const Range& part : parts) {
    if (part.from == part.to) {
      multi->AddChild(NewIgnoreExpression(part.to->line));
      continue;
    }
    SNode* end = ParseExpression(part.from, part.to, multi);
    if (!end || end->next.Get() != part.to)
      return ReportError(part.from->line, "invalid expression inside (...)");
  }
  return close;
}

SNode* ScriptGrExp::ParseSwitch(SNode* first, SNode* limit, SNode* parent) {
  SNode* node = Append(parent, OT_KEYWORD, ST_SWITCH, first->line);
  ++m_State.outwardParts;
  SNode* open = After(first, limit);
  if (!IsSys(open, ST_OPEN_PAREN)) return ReportError(first->line, "Expected '(' after switch statement.");
  SNode* selectorFirst = After(open, limit);
  if (!selectorFirst) return ReportError(open->line, "Incomplete bracket expression after switch statement.");
  SNode* selector = ParseExpression(selectorFirst, limit, node);
  if (!selector) return nullptr;
  SNode* close = After(selector, limit);
  if (!close) return ReportError(selector->line, "Incomplete bracket expression after switch statement.");
  if (!IsSys(close, ST_CLOSE_PAREN)) return ReportError(close->line, "Missing ')' after switch statement.");
  SNode* brace = After(close, limit);
  // Without its "{" the case walk below would wander through the rest of the text.
  if (!IsSys(brace, ST_OPEN_BRACE))
    return ReportError(close->line, "Missing code bloack after switch statement.");

  SNode* caseNode = nullptr;
  SNode* caseColon = nullptr;
  SNode* end = nullptr;
  int depth = 1;
  for (SNode* t = brace->next.Get(); t && t != limit;) {
    if (depth == 1) {
      if (IsKeyword(t, ST_CASE) || IsKeyword(t, ST_DEFAULT)) {
        if (caseNode && !ParseStatements(caseColon, t, caseNode))
          return ReportError(t->line, "unexpected end of switch block");
        SNode* after = After(t, limit);
        if (!after) return ReportError(t->line, "unexpected end of switch block");
        SNode* label = Append(node, OT_KEYWORD, t->subType, t->line);
        SNode* colon = after;
        if (t->subType == ST_CASE) {
          SNode* value = ParseExpression(after, limit, label);
          if (!value) return ReportError(t->line, "unexpected to parse case constant");
          colon = After(value, limit);
        }
        if (!IsKeyword(colon, ST_COLON)) return ReportError(t->line, "missing ':' after case expression");
        caseNode = label;
        caseColon = colon;
        t = colon->next.Get();
        continue;
      }
      if (IsSys(t, ST_CLOSE_BRACE)) {
        end = t;
        break;
      }
      if (!caseNode) return ReportError(t->line, "missing case expression");
    }
    if (IsSys(t, ST_OPEN_BRACE))
      ++depth;
    else if (IsSys(t, ST_CLOSE_BRACE))
      --depth;
    t = t->next.Get();
  }
  if (!end) return ReportError(brace->line, "unexpected end of switch block");
  if (caseNode && !ParseStatements(caseColon, end, caseNode))
    return ReportError(end->line, "unexpected end of switch block");
  return end;
}

SNode* ScriptGrExp::ParseReturn(SNode* first, SNode* limit, SNode* parent) {
  SNode* node = Append(parent, OT_KEYWORD, ST_RETURN, first->line);
  SNode* valueFirst = After(first, limit);
  if (!valueFirst) return first;
  const bool reportedBefore = ErrorReported();
  SNode* end = ParseExpression(valueFirst, limit, node);
  if (end) return end;
  // No expression: a bare return. An expression that was there but broken fails the
  // statement, so the compilation cannot end in success after its error.
  if (!reportedBefore && ErrorReported()) return nullptr;
  return first;
}

SNode* ScriptGrExp::ParseJump(SNode* first, SNode* limit, SNode* parent) {
  AppendCopy(parent, first);
  return first;
}

SNode* ScriptGrExp::ParseFunction(SNode* first, SNode* limit, SNode* parent) {
  SNode* t = After(first, limit);
  if (!t)
    return ReportError(first->line, "Error while parsing 'function declaration' : function type is missing");
  // "function type name(...)" or "function name(...)".
  const bool typed = Is(t, OT_NAME) && Is(After(t, limit), OT_NAME);
  SNode* type = typed ? t : nullptr;
  SNode* name = typed ? After(t, limit) : t;
  if (!Is(name, OT_NAME))
    return ReportError(name->line, "Error while parsing 'function declaration' : invalid function name");
  SNode* funcdef = Append(parent, OT_FUNCDEF, ST_NONE, first->line);
  // Inside another function a definition reaches outside that one.
  const uint32_t outwardBefore = ++m_State.outwardParts;
  const bool topLevel = parent == m_State.treeRoot.Get();
#if CSS_SNODE_POOL
  // The nodes below a top-level definition are the ones made from here on.
  bool ownsRun = false;
  if (topLevel) {
    m_State.treeOwner = nullptr;
    ownsRun = g_SNodePool.Start(m_State.treeStart);
  }
#endif
  funcdef->value = name->value;
  if (type) AppendCopy(funcdef, type);
  SNode* open = After(name, limit);
  if (!open) return ReportError(name->line, "Error while parsing 'function declaration' : uncomplete");
  SNode* close = ParseParameters(open, limit, funcdef);
  if (!close) return nullptr;
  SNode* body = After(close, limit);
  if (!body) return ReportError(close->line, "Error while parsing 'function declaration' : uncomplete");
  SNode* last = ParseStatement(body, limit, funcdef);
  if (topLevel) m_State.selfContained = last && m_State.outwardParts == outwardBefore ? funcdef : nullptr;
#if CSS_SNODE_POOL
  if (topLevel && ownsRun && m_State.selfContained) {
    m_State.treeOwner = funcdef;
    g_SNodePool.Note(m_State.treeEnd);
  }
#endif
  return last;
}

SNode* ScriptGrExp::ParseParameters(SNode* first, SNode* limit, SNode* parent) {
  if (!IsSys(first, ST_OPEN_PAREN)) return ReportError(first->line, "function parameters expected here");
  SNode* header = Append(parent, OT_FUNCTION_HEADER, ST_NONE, first->line);
  Ranges parts;
  SNode* start = nullptr;
  SNode* close = SplitParenthesised(first, limit, ST_COMMA, parts, start);
  if (!close) return ReportError(first->line, "invalid parameter declaration");
  if (!parts.empty() || start != close) parts.push_back({start, close});
  for (const Range& part : parts) {
    SNode* end = part.from != part.to && Is(part.from, OT_NAME) ? ParseDeclaration(part.from, part.to, header)
                                                                : nullptr;
    if (!end || end->next.Get() != part.to)
      return ReportError(part.from ? part.from->line : first->line, "invalid parameter declaration");
  }
  return close;
}

SNode* ScriptGrExp::ParseModule(SNode* first, SNode* limit, SNode* parent) {
  SNode* name = After(first, limit);
  if (!Is(name, OT_NAME))
    return ReportError(first->line, "Error while parsing module declaration: module name is missing");
  SNode* module = Append(parent, OT_MODULEDEF, ST_NONE, first->line);
  ++m_State.outwardParts;
  module->value = name->value;
  return ParseStatement(After(name, limit), limit, module);
}

SNode* ScriptGrExp::ParseEnum(SNode* first, SNode* limit, SNode* parent) {
  SNode* name = After(first, limit);
  if (!Is(name, OT_NAME))
    return ReportError(first->line, "Error while parsing 'enum declaration' : invalid enum name");
  SNode* enumdef = Append(parent, OT_ENUMDEF, ST_NONE, first->line);
  ++m_State.outwardParts;
  enumdef->value = name->value;
  SNode* block = After(name, limit);
  if (!block) return ReportError(name->line, "Error while parsing 'enum declaration' : missing brackets");
  return ParseConstantBlock(block, limit, enumdef);
}

SNode* ScriptGrExp::ParseConstantBlock(SNode* first, SNode* limit, SNode* parent) {
  if (!IsSys(first, ST_OPEN_BRACE)) return ReportError(first->line, "expected '{' here");
  Ranges parts;
  int depth = 0;
  SNode* start = first->next.Get();
  SNode* close = nullptr;
  for (SNode* t = first->next.Get(); t && t != limit; t = t->next.Get()) {
    if (IsSys(t, ST_OPEN_PAREN)) {
      ++depth;
    } else if (IsSys(t, ST_CLOSE_PAREN)) {
      if (--depth < 0) return ReportError(t->line, "invalid constant declaration");
    } else if (IsSys(t, ST_CLOSE_BRACE)) {
      if (depth != 0) return ReportError(t->line, "missing ')' in contant declaration");
      close = t;
      break;
    } else if (IsSys(t, ST_COMMA) && depth == 0) {
      parts.push_back({start, t});
      start = t->next.Get();
    }
  }
  if (!close) return ReportError(first->line, "invalid constant declaration");
  // A "," before the "}" adds nothing, as in an argument list.
  if (start != close) parts.push_back({start, close});
  for (const Range& part : parts) {
    SNode* end = ParseConstants(part.from, part.to, parent);
    if (!end || end->next.Get() != part.to)
      return ReportError(part.from->line, "invalid constant declaration");
  }
  return close;
}

SNode* ScriptGrExp::ParseConstants(SNode* first, SNode* limit, SNode* parent) {
  for (SNode* t = first;;) {
    if (!t || t == limit || !Is(t, OT_NAME))
      return ReportError((t && t != limit ? t : first)->line, "constant name expected");
    SNode* constant = Append(parent, OT_CONSTANT, ST_NONE, t->line);
    constant->value = t->value;
    SNode* last = t;
    SNode* n = After(t, limit);
    if (IsAssign(n)) {
      SNode* end = ParseExpression(After(n, limit), limit, constant);
      if (!end) return ReportError(n->line, "rvalue expected after constant declaration");
      last = end;
      n = After(end, limit);
    }
    if (!IsSys(n, ST_COMMA)) return last;
    t = After(n, limit);
  }
}

SNode* ScriptGrExp::ParseDeclaration(SNode* first, SNode* limit, SNode* parent) {
  SNode* type = first;
  SNode* variable = After(first, limit);
  for (;;) {
    SNode* declaration = Append(parent, OT_NEW, ST_NONE, type->line);
    AppendCopy(declaration, type);
    SNode* end = variable ? ParseOperand(variable, limit, declaration) : nullptr;
    if (!end)
      return ReportError((variable ? variable : type)->line, "lvalue expected after type '%s'",
                         NameText(type));
    if (HoldsSizeOrQualifier(declaration)) ++m_State.outwardParts;
    SNode* last = end;
    SNode* n = After(end, limit);
    if (IsAssign(n)) {
      // The initializer is the assignment of the variable, read from its name on.
      last = ParseExpression(variable, limit, parent);
      if (!last) return nullptr;
      n = After(last, limit);
    }
    if (!IsSys(n, ST_COMMA)) return last;
    variable = After(n, limit);
  }
}

}  // namespace CSS
