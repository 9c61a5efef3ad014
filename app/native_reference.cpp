#include "app/native_reference.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <typeinfo>

#include "app/headless_platform.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/game_frame.h"
#include "game_api/native_tables.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/var.h"

namespace app {

namespace {

std::string Demangle(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(type.name());
}

std::string Trim(std::string text) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// The script's name for a C++ parameter or result type of a bound function.
std::string ScriptType(std::string type) {
  type = Trim(type);
  static const std::map<std::string, std::string> known = {
      {"int", "int"},
      {"float", "float"},
      {"bool", "bool"},
      {"void", "void"},
      {"char const*", "string"},
      {"CSS::Var*", "value"},
      {"CSS::Var", "value"},
      {"CSS::TextResult", "value"},
      {"CSS::BinCode*", "function"},
      {"CSS::BinCode const*", "function"},
      {"CSS::Thread*", "thread"},
  };
  if (auto it = known.find(type); it != known.end()) return it->second;
  // Another script object class: its own name.
  for (const char* cut : {" const", "*", "&"})
    for (size_t at; (at = type.find(cut)) != std::string::npos;) type.erase(at, std::strlen(cut));
  const size_t scope = type.rfind("::");
  return scope == std::string::npos ? type : type.substr(scope + 2);
}

// "R (*)(A, B)" inside the adapter's demangled name, as "R name(a, b)".
std::optional<std::string> TypedSignature(const std::string& name, const std::string& adapter) {
  const std::string marker = "function_adapter<";
  const size_t open = adapter.find(marker);
  const size_t pointer = adapter.find(" (*)(");
  if (open == std::string::npos || pointer == std::string::npos || pointer < open + marker.size())
    return std::nullopt;
  const std::string result = adapter.substr(open + marker.size(), pointer - open - marker.size());
  const size_t from = pointer + 5;
  const size_t close = adapter.rfind(')');
  if (close == std::string::npos || close < from) return std::nullopt;
  const std::string params = adapter.substr(from, close - from);
  if (params.find("t_Interface") != std::string::npos) return std::nullopt;
  std::string out = ScriptType(result) + " " + name + "(";
  std::stringstream list(params);
  std::string param;
  bool first = true;
  while (std::getline(list, param, ',')) {
    if (Trim(param).empty()) continue;
    if (!first) out += ", ";
    out += ScriptType(param);
    first = false;
  }
  return out + ")";
}

struct Row {
  std::string signature;
  std::string description;
};

std::string StripTicks(std::string text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '`' && text.back() == '`') text = text.substr(1, text.size() - 2);
  return text;
}

// The table rows of a page, by name: "| `name` | `signature` | description |".
std::map<std::string, Row> ReadRows(const std::string& page) {
  std::map<std::string, Row> rows;
  std::stringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    size_t start = 1;
    for (size_t at = 1; at < line.size(); ++at) {
      if (line[at] == '|' && line[at - 1] != '\\') {
        cells.push_back(line.substr(start, at - start));
        start = at + 1;
      }
    }
    if (cells.size() != 3) continue;
    rows[StripTicks(cells[0])] = Row{StripTicks(cells[1]), Trim(cells[2])};
  }
  return rows;
}

const char* kHeader =
    "# Natives bound at start-up\n"
    "\n"
    "Every function below is there for the game's scripts from the first line of\n"
    "\"System/MainInclude.cis\" on (see [Making a game](making-a-game.md)). The list and the\n"
    "signatures come from the running binding table: after binding new natives, run\n"
    "\n"
    "    scripts/update-guide\n"
    "\n"
    "and describe the new rows (a test fails while this page and the bound natives\n"
    "differ). Types in a signature are script types: `value` takes any value, `function`\n"
    "a function or module, `thread` a thread. `...` marks a native that reads its\n"
    "arguments itself; its signature is written by hand.\n"
    "\n"
    "| Native | Signature | What it does |\n"
    "|---|---|---|\n";

// Environment variables start-up reads, swapped for the time of the run.
class ScopedEnvironment {
 public:
  void Set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::vector<NativeEntry>* g_captured = nullptr;

}  // namespace

std::vector<NativeEntry> ListNatives(const CSS::Context& context) {
  std::vector<NativeEntry> out;
  CSS::BinCode* natives = context.GetNatives();
  if (!natives) return out;
  for (const auto& [name, cell] : natives->Members().Members()) {
    if (name.empty() || name[0] == '~') continue;  // the table's own hidden members
    NativeEntry entry;
    entry.name = name;
    ahead::RefObj* native = cell.GetBindObject();
    const std::optional<std::string> typed =
        native ? TypedSignature(name, Demangle(typeid(*native))) : std::nullopt;
    entry.typed = typed.has_value();
    entry.signature = typed ? *typed : name + "(...)";
    // A game native that reads its own arguments tells them in its row.
    if (const gameapi::NativeRow* row = entry.typed ? nullptr : gameapi::FindNativeRow(name.c_str())) {
      entry.signature = row->signature;
      entry.fromTable = true;
    }
    out.push_back(entry);
  }
  return out;
}

std::vector<NativeEntry> NativesBoundAtStartup() {
  namespace fs = std::filesystem;
  std::random_device random;
  const fs::path scratch =
      fs::temp_directory_path() / ("quarvel_natives_" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(scratch / "run");
  fs::permissions(scratch / "run", fs::perms::owner_all, fs::perm_options::replace);
  // A first script, so that start-up takes the folder for a game's data folder.
  fs::create_directories(scratch / "scripts/System");
  std::ofstream(scratch / "scripts/System/MainInclude.cis") << "// nothing to start\n";
  std::vector<NativeEntry> natives;
  {
    ScopedEnvironment environment;
    environment.Set("HOME", scratch.string());
    environment.Set("XDG_CONFIG_HOME", (scratch / "config").string());
    environment.Set("XDG_RUNTIME_DIR", (scratch / "run").string());
    environment.Set("XDG_CACHE_HOME", (scratch / "cache").string());
    environment.Set("XDG_DATA_HOME", (scratch / "data").string());
    const fs::path oldCwd = fs::current_path();
    fs::current_path(scratch);

    // The game's own hooks, as the program installs them, bind their natives too.
    const GameFrameHooks savedFrameHooks = GetGameFrameHooks();
    InstallSessionHooks();
    StartupHooks hooks;
    hooks.createPlatform = []() -> base::i_Platform* {
      cl_HeadlessPlatform::Config config;
      config.maxFrames = 1;
      return new cl_HeadlessPlatform(config);
    };
    // The game frame binds the natives in its start-up; where the game's scripts would
    // start, everything is bound.
    hooks.createApplication = &CreateGameFrame;
    hooks.startScripts = [] { *g_captured = ListNatives(CSS::GetContext()); };
    g_captured = &natives;
    // An empty folder makes start-up complain about the missing game: not news here.
    base::SetTraceOutput([](const char*) {});
    RunProgram(hooks);
    SetGameFrameHooks(savedFrameHooks);
    base::SetTraceOutput(nullptr);
    g_captured = nullptr;
    fs::current_path(oldCwd);
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return natives;
}

std::string RenderNativeReference(const std::vector<NativeEntry>& natives, const std::string& current) {
  const std::map<std::string, Row> rows = ReadRows(current);
  std::string page = kHeader;
  for (const NativeEntry& native : natives) {
    const auto kept = rows.find(native.name);
    std::string signature = native.signature;
    if (!native.typed && !native.fromTable && kept != rows.end() && !kept->second.signature.empty())
      signature = kept->second.signature;
    const std::string description =
        kept != rows.end() && !kept->second.description.empty() ? kept->second.description : kUndescribed;
    page += "| `" + native.name + "` | `" + signature + "` | " + description + " |\n";
  }
  return page;
}

}  // namespace app
