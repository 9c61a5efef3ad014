#include "game_api/game_natives.h"

#include <cstring>
#include <vector>

#include "game/game_frame.h"
#include "game_api/native_tables.h"

namespace gameapi {

void BindNativeRows(CSS::Context& context, std::span<const NativeRow> rows) {
  for (const NativeRow& row : rows) context.BindFunction(row.name, row.make());
}

std::span<const NativeRow> GameNativeTable() {
  static const std::vector<NativeRow> table = [] {
    std::vector<NativeRow> all;
    for (std::span<const NativeRow> group :
         {StateNativeRows(), CharacterNativeRows(), CutsceneNativeRows(), LookNativeRows(),
          PlacementNativeRows(), AnimationNativeRows(), ValueNativeRows(), SceneNativeRows()})
      all.insert(all.end(), group.begin(), group.end());
    return all;
  }();
  return table;
}

const NativeRow* FindNativeRow(const char* name) {
  if (!name) return nullptr;
  for (std::span<const NativeRow> table : {GameNativeTable(), SoundNativeTable()})
    for (const NativeRow& row : table)
      if (std::strcmp(row.name, name) == 0) return &row;
  return nullptr;
}

std::vector<std::string> SampleArguments(const NativeRow& row) {
  std::vector<std::string> out;
  std::string current;
  int depth = 0;
  bool quoted = false;
  for (const char* p = row.sample; *p; ++p) {
    if (quoted) {
      if (*p == '\\' && p[1])
        current += *p++;
      else if (*p == '"')
        quoted = false;
    } else if (*p == '"') {
      quoted = true;
    } else if (*p == '(' || *p == '[') {
      ++depth;
    } else if (*p == ')' || *p == ']') {
      --depth;
    } else if (*p == ',' && depth == 0) {
      out.push_back(current);
      current.clear();
      continue;
    }
    if (!current.empty() || *p != ' ') current += *p;
  }
  if (!current.empty()) out.push_back(current);
  return out;
}

}  // namespace gameapi

// The game's "Stop" is bound after the standard library's and so replaces it.
void RegisterGameScriptFunctions(CSS::Context& context) {
  gameapi::BindNativeRows(context, gameapi::GameNativeTable());
  gameapi::RegisterSoundScriptFunctions(context);
}

namespace {

// What was installed before: bound first, so that the game's natives win a name both bind.
void (*g_registerBefore)(CSS::Context&) = nullptr;

void RegisterAfterOthers(CSS::Context& context) {
  if (g_registerBefore) g_registerBefore(context);
  RegisterGameScriptFunctions(context);
}

}  // namespace

void InstallGameScriptApi() {
  GameFrameHooks hooks = GetGameFrameHooks();
  if (hooks.registerScriptApi == &RegisterAfterOthers) return;
  g_registerBefore = hooks.registerScriptApi;
  hooks.registerScriptApi = &RegisterAfterOthers;
  SetGameFrameHooks(hooks);
}
