#pragma once
// Calling a script function of a module from the game by name: whether it exists, and
// running it at once on a fresh thread for its result.

#include "script/run/var.h"

bool HasScriptFunction(const char* module, const char* function);
// Runs module::function to its end (or its first wait) and returns a copy of the
// thread's result; nil when the function does not exist.
CSS::Var StartScriptFunction(const char* module, const char* function);
