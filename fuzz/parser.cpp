// Fuzzes the compiler's front end: any bytes as a source text through the tokenizer
// and, when that succeeds, the parser. A failure must come with exactly one error, a
// success with none, and every tree must keep its links consistent. Tokenizing in steps
// alongside the parser must give the same outcome, error, tokens and tree.
#include <cstdint>
#include <string>

#include "foundation/trace.h"
#include "script/compile/compile_state.h"
#include "script/compile/statements.h"
#include "script/compile/tokenizer.h"
#include "script/run/var.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Children point back at their parent, prev mirrors next, lastChild ends the chain.
void CheckLinks(const CSS::SNode* node, int depth) {
  Check(depth < 10000);
  const CSS::SNode* prev = nullptr;
  for (const CSS::SNode* c = node->firstChild.Get(); c; c = c->next.Get()) {
    Check(c->parent == node);
    Check(c->prev == prev);
    CheckLinks(c, depth + 1);
    prev = c;
  }
  Check(node->lastChild == prev);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (base::SetTraceOutput([](const char*) {}), CSS::RegisterValueTypes(), true);
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : text) lines += c == '\n';

  CSS::t_CompileState state;
  state.source = text.c_str();
  state.fileName = "fuzz.cis";
  state.moduleName = "fuzz";
  int errors = 0;
  std::string firstError;
  state.errorSink = [&](const char* file, int line, const char* message) {
    ++errors;
    if (errors == 1) firstError = std::to_string(line) + message;
    Check(file && message && *message);
    Check(line >= 1 && line <= lines);
  };

  CSS::Tokenizer tokenizer;
  const bool lexed = tokenizer.Run(state);
  Check(lexed ? errors == 0 : errors == 1);
  Check(state.tokenRoot.Get() != nullptr);
  CheckLinks(state.tokenRoot.Get(), 0);
  std::string dump;
  state.tokenRoot->DumpToString(dump, 0);
  const bool parsed = lexed && CSS::ParseTokens(state);
  std::string tree;
  if (lexed) {
    Check(parsed ? errors == 0 : errors == 1);
    Check(state.treeRoot.Get() != nullptr);
    CheckLinks(state.treeRoot.Get(), 0);
    state.treeRoot->DumpToString(tree, 0);
  }

  // Splitting operator lists step by step gives the tree and error of resolving flat
  // lists in one pass.
  if (lexed) {
    CSS::t_CompileState split;
    split.source = text.c_str();
    split.fileName = "fuzz.cis";
    split.moduleName = "fuzz";
    split.resolveFlat = false;
    std::string splitError;
    split.errorSink = [&](const char*, int line, const char* message) {
      if (splitError.empty()) splitError = std::to_string(line) + message;
    };
    CSS::Tokenizer splitTokenizer;
    Check(splitTokenizer.Run(split));
    Check(CSS::ParseTokens(split) == parsed);
    Check(splitError == firstError);
    std::string splitTree;
    split.treeRoot->DumpToString(splitTree, 0);
    Check(splitTree == tree);
  }

  // Tokenizing in steps alongside the parser gives the same outcome, error, tokens and
  // tree.
  CSS::t_CompileState stepped;
  stepped.source = text.c_str();
  stepped.fileName = "fuzz.cis";
  stepped.moduleName = "fuzz";
  std::string steppedError;
  int steppedErrors = 0;
  stepped.errorSink = [&](const char*, int line, const char* message) {
    ++steppedErrors;
    steppedError = std::to_string(line) + message;
  };
  const int outcome = CSS::TokenizeAndParse(stepped);
  Check(outcome == (!lexed ? 1 : parsed ? 0 : 2));
  Check(steppedErrors == (outcome == 0 ? 0 : 1));
  Check(steppedError == firstError);
  CheckLinks(stepped.tokenRoot.Get(), 0);
  std::string steppedDump;
  stepped.tokenRoot->DumpToString(steppedDump, 0);
  Check(steppedDump == dump);
  if (outcome != 1) {
    // Also after a parse error: the statements before it were read alike.
    std::string steppedTree;
    stepped.treeRoot->DumpToString(steppedTree, 0);
    Check(steppedTree == tree);
  }
  return 0;
}
