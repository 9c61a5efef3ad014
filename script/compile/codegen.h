// Expression code: operands before operators, short-circuit jumps for "&&" and "||",
// argument lists as arrays, assignable targets as "push var" with access flags
// (en_PushVarFlag), and calls. The operations are those of HiGrammar (translate.h)
// defined in codegen.cpp.
#pragma once

#include "script/compile/translate.h"
