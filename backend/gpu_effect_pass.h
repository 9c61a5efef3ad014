// What the device reads of the effect pass in force when it prepares a draw.
#pragma once

#include <cstdint>

#include "backend/gpu.h"

namespace gpu::detail {

struct EffectPassState {
  uint32_t program = 0;  // the pass's linked program (0: the pass cannot draw)
  // Changes whenever anything the pass draws with changes, so that draws made under
  // different parameters are never gathered into one.
  uint32_t serial = 0;
  Texture* textures[kMaxTextureStages] = {};
  CubeTexture* cubes[kMaxTextureStages] = {};
  // Sends the parameters' values to the program (the program is in use).
  void (*apply)(const EffectPassState& state) = nullptr;
  const void* owner = nullptr;
};

// Enters the effects the engine names (at the registry's first use).
void RegisterBuiltinEffects();

// The pass between an effect's BeginPass and EndPass, or null.
const EffectPassState* ActiveEffectPass();

}  // namespace gpu::detail
