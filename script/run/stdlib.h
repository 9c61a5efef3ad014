// The standard library: the natives every script can call without the game (value
// inspection, assertions and debug output, threads, modules and inclusion, a little
// trigonometry, strings with Windows-1252 case tables).
#pragma once

#include "script/run/context.h"

namespace CSS {

// Binds the library's 52 natives on the context.
void RegisterStandardLibrary(Context& context);

// Windows-1252 case mapping of one byte.
unsigned char LowerCp1252(unsigned char c);
unsigned char UpperCp1252(unsigned char c);

}  // namespace CSS
