#pragma once
// Game values, attributes and object natives: the story's values in the game-state
// document, walks over an element's attributes, the configuration, random numbers,
// objects under a point, object values and hotspot states. Bound by
// RegisterStateNatives with the state, display and option natives.

#include "script/run/context.h"

namespace gameapi {

void RegisterValueNatives(CSS::Context& context);

}  // namespace gameapi
