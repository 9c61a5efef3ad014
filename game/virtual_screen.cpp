/*
 * Works out how the fixed reference screen fits into the real one. The calculations are in the
 * overloads that take a size and depend on nothing else; the ones without arguments ask
 * GetScreenSize first and pass its answer on. Nothing is cached, so a new render target or system
 * size counts from the next call.
 */
#include "game/virtual_screen.h"

#include <algorithm>

#include "backend/gpu.h"
#include "foundation/system.h"
#include "platform/graphics_device.h"

namespace {
constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;
constexpr float kReferenceAspect = 1.7777778f;
}  // namespace

ScreenSize GetScreenSize() {
  if (gpu::Device* device = grGetD3DDevice()) {
    gpu::Surface* target = nullptr;
    if (device->GetRenderTarget(0, &target) == gpu::Result::Ok && target) {
      // The size is copied before the surface is released, and the release comes before the zero
      // check so that both outcomes give the reference back.
      const ScreenSize size{float(target->Width()), float(target->Height())};
      target->Release();
      if (size.width != 0.0f && size.height != 0.0f) return size;
    }
  }
  return {float(base::cl_System::GetScreenWidth()), float(base::cl_System::GetScreenHeight())};
}

ScreenSize GetReferenceResolution() { return {kReferenceWidth, kReferenceHeight}; }
float GetReferenceAspect() { return kReferenceAspect; }

float GetScreenAspectRatio(ScreenSize screen) {
  // A screen without height has no aspect of its own.
  if (screen.height == 0.0f) return kReferenceAspect;
  return screen.width / screen.height;
}

float GetVirtualScreenScale(ScreenSize screen) {
  // The smaller ratio keeps the whole reference screen visible. For 1920 x 1200 it is min(1.5,
  // 1.67) = 1.5.
  return std::min(screen.width / kReferenceWidth, screen.height / kReferenceHeight);
}

ScreenRect GetScreenToVirtualScale(ScreenSize screen) {
  const float s = GetVirtualScreenScale(screen);
  // The spare space is halved to centre the picture. With 1920 x 1200 left is 0, top is (1200 -
  // 1080) / 2 = 60 and bottom is 1140.
  const float left = (screen.width - kReferenceWidth * s) / 2.0f;
  const float top = (screen.height - kReferenceHeight * s) / 2.0f;
  return {left, top, left + kReferenceWidth * s, top + kReferenceHeight * s};
}

float GetScreenAspectRatio() { return GetScreenAspectRatio(GetScreenSize()); }
float GetVirtualScreenScale() { return GetVirtualScreenScale(GetScreenSize()); }
ScreenRect GetScreenToVirtualScale() { return GetScreenToVirtualScale(GetScreenSize()); }
