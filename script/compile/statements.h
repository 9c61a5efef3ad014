// The parser phase of a compilation: the statement readers of ScriptGrExp
// (statements.cpp) walk the token list and build one subtree per statement; the
// expressions inside them go to the expression grammar (grammar.cpp).
#pragma once

#include "script/compile/compile_state.h"
#include "script/compile/grammar.h"

namespace CSS {

// Builds the syntax tree of the compile state's token list under a new tree root;
// false after the first error, which has been reported through the state.
bool ParseTokens(t_CompileState& state);

// The tokenizer and the parser together, each statement parsed soon after its tokens
// are made (Tokenizer::Step), under a new token root: the same tokens, tree and errors
// as Tokenizer::Run and then ParseTokens. 0: parsed; 1: the tokenizer failed; 2: the
// parser failed.
int TokenizeAndParse(t_CompileState& state);

}  // namespace CSS
