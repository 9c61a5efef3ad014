// The parser phase of a compilation: the statement readers of ScriptGrExp
// (statements.cpp) walk the token list and build one subtree per statement; the
// expressions inside them go to the expression grammar (grammar.cpp).
#pragma once

#include "script/compile_state.h"
#include "script/grammar.h"

namespace CSS {

// Builds the syntax tree of the compile state's token list under a new tree root;
// false after the first error, which has been reported through the state.
bool ParseTokens(t_CompileState& state);

}  // namespace CSS
