#pragma once
// Runs the tokenizer and the parser over a source text and keeps the dumps and the
// reported errors, as the compiler driver would show them.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/compile/compile_state.h"
#include "script/compile/statements.h"
#include "script/compile/tokenizer.h"

namespace parsetest {

struct Run {
  CSS::t_CompileState state;
  std::string source;
  std::vector<std::string> errors;  // "file(line) : message"
  bool lexOk = false;
  bool parseOk = false;

  std::string Lex() const {
    std::string out;
    if (state.tokenRoot) state.tokenRoot->DumpToString(out, 0);
    return out;
  }
  std::string Tree() const {
    std::string out;
    if (state.treeRoot) state.treeRoot->DumpToString(out, 0);
    return out;
  }
  std::string FirstError() const { return errors.empty() ? std::string() : errors.front(); }
};

// Tokenizes `source` as the file "test.cis" of module "test", then parses it when the
// tokenizer succeeded and `parse` is set.
inline std::unique_ptr<Run> Compile(const std::string& source, bool parse = true) {
  auto run = std::make_unique<Run>();
  run->source = source;
  run->state.source = run->source.c_str();
  run->state.fileName = "test.cis";
  run->state.moduleName = "test";
  Run* r = run.get();
  run->state.errorSink = [r](const char* file, int line, const char* message) {
    r->errors.push_back(CSS::FormatCompileError(file, line, message));
  };
  CSS::Tokenizer tokenizer;
  run->lexOk = tokenizer.Run(run->state);
  if (run->lexOk && parse) run->parseOk = CSS::ParseTokens(run->state);
  return run;
}

// A source that tokenizes but does not parse reports exactly `error`, and nothing else.
inline void ExpectOnlyParseError(const char* source, const std::string& error) {
  auto run = Compile(source);
  ASSERT_TRUE(run->lexOk) << run->FirstError();
  EXPECT_FALSE(run->parseOk);
  ASSERT_EQ(run->errors.size(), 1u);
  EXPECT_EQ(run->errors[0], error);
}

// A syntax tree in a compact bracket form: operators as "(op slot slot)" with the
// subtype's dump name, variables as [module::]name[.member][[index]], calls as
// name(args), lists as [a, b], literals by their text ("_" for the ignore value).
inline std::string Sexp(const CSS::SNode* node);

inline std::string SexpChildren(const CSS::SNode* node, const char* separator) {
  std::string out;
  for (const CSS::SNode* c = node->firstChild.Get(); c; c = c->next.Get()) {
    if (!out.empty()) out += separator;
    out += Sexp(c);
  }
  return out;
}

inline std::string Sexp(const CSS::SNode* node) {
  using namespace CSS;
  if (!node) return "<null>";
  switch (node->type) {
    case OT_EXP:
    case OT_VAL: {
      const SNode* first = node->firstChild.Get();
      if (first && (first->type == OT_BINARY || first->type == OT_PREFIX || first->type == OT_POSTFIX)) {
        std::string out = "(";
        out += first->subType == ST_ASSIGN ? first->text : GetOpSubTypeName(first->subType);
        for (const SNode* c = first->next.Get(); c; c = c->next.Get()) out += " " + Sexp(c);
        return out + ")";
      }
      if (first && !first->next)
        return node->type == OT_EXP && first->type == OT_EXP ? "{" + Sexp(first) + "}" : Sexp(first);
      return "<" + SexpChildren(node, " ") + ">";
    }
    case OT_LVAL:
    case OT_FUNC_CALL: {
      std::string out;
      if (const SNode* scope = node->FindChildBySubType(ST_SCOPE)) out += scope->value.ToText() + "::";
      out += node->FindChild(OT_NAME) ? node->FindChild(OT_NAME)->value.ToText() : "?";
      if (const SNode* member = node->FindChildBySubType(ST_MEMBER)) out += "." + member->value.ToText();
      if (const SNode* index = node->FindChild(OT_ARRAY)) out += "[" + SexpChildren(index, " ") + "]";
      if (const SNode* params = node->FindChild(OT_PARAMS)) out += "(" + SexpChildren(params, ", ") + ")";
      return out;
    }
    case OT_PARAMS:
      return "[" + SexpChildren(node, ", ") + "]";
    case OT_VALUE:
      if (node->value.Kind() == kIgnore) return "_";
      if (node->value.Kind() == kString) return "\"" + node->value.ToText() + "\"";
      return node->value.ToText();
    default:
      return std::string("<") + GetOpTypeName(node->type) + ">";
  }
}

}  // namespace parsetest
