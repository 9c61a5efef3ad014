// Declarations (variables, parameters, functions, modules, enums) and compile-time
// evaluation of constant expressions: the operations of HiGrammar (translate.h)
// defined in declarations.cpp. They emit no code into the surrounding statement: they
// fill local and member tables, compile bodies into modules of their own, and run
// constant expressions in throw-away modules.
#pragma once

#include "script/compile/translate.h"

namespace CSS {

// Most parameters a function may declare (the count is stored in 8 bits).
constexpr int kMaxParameters = 255;

}  // namespace CSS
