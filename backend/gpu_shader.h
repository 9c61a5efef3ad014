// The device's side of pixel shaders: which one is set, and its program and constants
// for a draw. Only gpu_device.cpp and gpu_shader.cpp include this.
#pragma once

#include <cstdint>

#include "backend/gpu.h"

namespace gpu::detail {

// The shader set on the device, or null.
PixelShader* ActivePixelShader(const Device* device);
// Makes the set shader's program for the vertex format current and sets its samplers,
// constants and viewport; the program id, or 0 when nothing can be drawn.
uint32_t UsePixelShader(Device* device, uint32_t fvf, const Viewport& viewport);
// The device is going away: drop what the shader state holds of it.
void ForgetPixelShaderState(const Device* device);

}  // namespace gpu::detail
