// Prints everything the script compiler makes of each source file named on the command
// line: the result code and output of compiling it, the stored form, code, line map
// and name pool of the module and of every function and structure in it, and the
// three dump files of a dumping compile. Two builds of the compiler that print the
// same text for a set of sources compile them alike; diff the outputs.
//
//   compile_check [--no-dumps] <file>...   (dump files go to ./Temp/, which must exist and is emptied)
//   compile_check --repeat <n> <file>       compiles the file n times, for profiling
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "script/compile/compiler.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/interpreter.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"
#include "script/run/stdlib.h"

namespace {

std::string g_Output;

void Capture(const char* text) {
  g_Output += text ? text : "(null)";
  g_Output += '\n';
}

std::string Escaped(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

void PrintModule(CSS::BinCode* m, const std::string& path, std::set<const CSS::BinCode*>& seen) {
  if (!m || !seen.insert(m).second) return;
  CSS::MemoryIO io;
  io.OpenWrite("memory");
  m->Serialize(io);
  std::printf("  [%s] params %d returns '%s'\n", path.c_str(), m->GetParamCount(), m->GetReturnType());
  std::printf("    stored %s\n", Escaped(std::string(io.Bytes().begin(), io.Bytes().end())).c_str());
  if (CSS::VarBinary* code = m->GetCode())
    std::printf("    code %s\n",
                Escaped(std::string(reinterpret_cast<const char*>(code->Data()), code->Size())).c_str());
  if (CSS::MapFile* map = m->GetMap())
    std::printf("    map %s\n",
                Escaped(std::string(reinterpret_cast<const char*>(map->Data()), map->Size())).c_str());
  if (CSS::Vocabulary* pool = m->OwnVocabulary()) {
    CSS::MemoryIO names;
    names.OpenWrite("memory");
    pool->Write(names);
    std::printf("    names %s\n", Escaped(std::string(names.Bytes().begin(), names.Bytes().end())).c_str());
  }
  for (auto& [name, cell] : m->Members().Members())
    if (CSS::BinCode* child = cell.GetExtension<CSS::BinCode>()) PrintModule(child, path + "::" + name, seen);
}

std::string ReadAll(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

struct Mode {
  const char* name;
  bool dump;
  bool prebuild;
  bool alongside;
};

void Run(const char* file, const std::string& text, const Mode& mode) {
  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  context.SetDebugger(nullptr);
  g_Output.clear();
  auto* compiler = new CSS::Compiler(mode.dump);
  compiler->prebuildFunctions = mode.prebuild;
  compiler->tokenizeAlongside = mode.alongside;
  context.Init(compiler, &Capture, &Capture);
  CSS::ScriptVM::SetLoopBudget(100000);
  const int result = compiler->CompileText("check.cis", text.c_str());
  std::printf("%s %s: result %d\n", file, mode.name, result);
  std::printf("  output %s\n", Escaped(g_Output).c_str());
  std::set<const CSS::BinCode*> seen;
  PrintModule(context.FindModule("check"), "check", seen);
  if (mode.dump) {
    // The module's three dumps and one instruction dump per function, by name.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator("Temp"))
      paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
      std::printf("  %s %s\n", path.c_str(), Escaped(ReadAll(path.c_str())).c_str());
      std::remove(path.c_str());
    }
  }
  context.Reset(true, true);
}

}  // namespace

int main(int argc, char** argv) {
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  bool dumps = true;
  if (argc == 4 && std::strcmp(argv[1], "--repeat") == 0) {
    const std::string text = ReadAll(argv[3]);
    CSS::GetContext().Init(new CSS::Compiler, &Capture, &Capture);
    auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
    for (int n = std::atoi(argv[2]); n > 0; --n)
      if (compiler->CompileText("check.cis", text.c_str()) != CSS::Compiler::kOk) return 1;
    return 0;
  }
  const Mode modes[] = {
      {"default", false, true, true},
      {"whole", false, false, false},
      {"dumping", true, false, false},
  };
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-dumps") == 0) {
      dumps = false;
      continue;
    }
    const std::string text = ReadAll(argv[i]);
    for (const Mode& mode : modes)
      if (dumps || !mode.dump) Run(argv[i], text, mode);
    std::fflush(stdout);
  }
  return 0;
}
