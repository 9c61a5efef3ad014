// For the natives' fuzz targets: a script whose Main calls natives chosen by the input,
// each with a count and a choice of arguments taken from the input's following bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// `prelude` declares what the arguments name; calls get up to `maxArguments` - 1.
inline std::string MakeNativeCalls(const uint8_t* data, size_t size, std::span<const char* const> natives,
                                   std::span<const char* const> arguments, int maxArguments,
                                   const std::string& prelude) {
  std::string body = prelude;
  size_t at = 0;
  auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  while (at < size) {
    body += natives[next() % natives.size()];
    body += "(";
    const int count = next() % maxArguments;
    for (int i = 0; i < count; ++i) {
      if (i) body += ", ";
      body += arguments[next() % arguments.size()];
    }
    body += ");\n";
  }
  return "function Main() {\n" + body + "}\n";
}
