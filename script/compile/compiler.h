// The compiler driver: source text to module. Runs the tokenizer, the parser and code
// generation on one compile state; at a file's top level every statement runs as soon
// as it is compiled, so including a file both defines its functions and executes its
// top-level code.
#pragma once

#include <cstdint>

#include "script/compile/translate.h"
#include "script/run/context.h"

namespace CSS {

class Compiler : public ICompiler {
 public:
  // Result codes.
  static constexpr int kOk = 0;
  static constexpr int kCannotOpen = 1;
  static constexpr int kTokenizerFailed = 2;
  static constexpr int kParserFailed = 3;
  static constexpr int kCodeFailed = 4;

  explicit Compiler(bool dumpFiles = false) : dumpFiles(dumpFiles) {}

  int CompileFile(const char* path) override;
  int CompileBuffer(const char* name, const uint8_t* bytes, uint32_t size) override;
  // Compiles a text as a new unnamed module that sees the thread's current module,
  // and hands out the value of its last statement.
  int Evaluate(const char* source, Thread* thread, Var& result) override;
  // A text held in memory, compiled as the module named after `name`.
  int CompileText(const char* name, const char* text);

  // The driver.
  int Compile(t_CompileJob& state, Thread* thread);

  // Write "Temp/<module>_lex.txt", "_gra.txt" and "_asm.txt" after each phase.
  bool dumpFiles = false;
  // Compile each top-level function that depends on nothing but its own text as soon
  // as it is parsed (HiGrammar::Prebuild); the result is the same either way.
  bool prebuildFunctions = true;
  // Tokenize in steps alongside the parser (Tokenizer::Step) rather than the whole
  // text first; the result, errors included, is the same either way.
  bool tokenizeAlongside = true;
};

}  // namespace CSS
