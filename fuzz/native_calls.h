// For the natives' fuzz targets: a script whose Main calls natives chosen by the input,
// each with a count and a choice of arguments taken from the input's following bytes.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>

#include "fuzz/input_file.h"
#include "game_api/game_natives.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"
#include "script/run/thread.h"

// The script context with the standard library, the compiler (its output dropped) and
// the game's natives.
inline void StartNativesContext() {
  CSS::Context& context = CSS::GetContext();
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  context.Init(new CSS::Compiler, [](const char*) {}, nullptr);
  RegisterGameScriptFunctions(context);
}

// A scratch working folder of this process's own, "<temp>/<name>_<pid>", with the
// given subfolders; false when it cannot be made or entered.
inline bool EnterFuzzFolder(const char* name, std::initializer_list<const char*> folders) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / (std::string(name) + "_" + std::to_string(getpid()));
  std::error_code ec;
  for (const char* sub : folders) fs::create_directories(folder / sub, ec);
  fs::current_path(folder, ec);
  return !ec;
}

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

// Writes the script as "scripts/f.cis" and starts its Main (the interpreter keeps a
// waiting thread); false when it cannot be written or does not compile. The caller
// stops the threads and unloads the module "f" afterwards.
inline bool StartNativeCalls(const std::string& script) {
  if (!WriteFuzzInput("scripts/f.cis", reinterpret_cast<const uint8_t*>(script.data()), script.size()))
    return false;
  if (!CSS::GetContext().CompileFile("f.cis", false)) return false;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("f", "Main");
  return true;
}
