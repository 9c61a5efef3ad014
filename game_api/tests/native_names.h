#pragma once
// The script names of each group's natives, from the group's rows of the native table,
// for the tests and fuzz targets that call every native of a group.

#include <initializer_list>
#include <span>
#include <vector>

#include "game_api/native_tables.h"

namespace gameapitest {

inline std::vector<const char*> NamesOf(std::initializer_list<std::span<const gameapi::NativeRow>> groups) {
  std::vector<const char*> names;
  for (std::span<const gameapi::NativeRow> rows : groups)
    for (const gameapi::NativeRow& row : rows) names.push_back(row.name);
  return names;
}

// Characters and walking, then placement, direction and properties.
inline const std::vector<const char*> kCharacterNatives =
    NamesOf({gameapi::CharacterNativeRows(), gameapi::PlacementNativeRows()});
// The 38 sound natives in the order they are bound.
inline const std::vector<const char*> kSoundNatives = NamesOf({gameapi::SoundNativeTable()});
inline const std::vector<const char*> kAnimationNatives = NamesOf({gameapi::AnimationNativeRows()});
// Game states, display and options, then game values, attributes and objects.
inline const std::vector<const char*> kStateNatives =
    NamesOf({gameapi::StateNativeRows(), gameapi::ValueNativeRows()});
inline const std::vector<const char*> kCutsceneNatives = NamesOf({gameapi::CutsceneNativeRows()});
inline const std::vector<const char*> kLookNatives = NamesOf({gameapi::LookNativeRows()});

}  // namespace gameapitest
