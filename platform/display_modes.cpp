/*
 * Fills the display part of the shared graphics settings and picks a mode from it. Collect stores
 * the desktop size first, because AddDisplayMode scores a size against it once, when that size
 * first appears. BestDisplayMode then only compares the stored scores.
 */
#include "platform/display_modes.h"

#include <cmath>

#include "backend/window.h"

namespace win32dx9 {

// The first rule that matches decides, and the 16:9 bonus belongs to the last branch alone. On a
// 1920x1080 desktop, 1920x1200 scores 800, 1280x720 scores 600, 1600x900 scores 200 + 100 = 300
// and 1024x768 scores 0.
int32_t ScoreDisplayMode(int32_t w, int32_t h, int32_t desktopWidth, int32_t desktopHeight) {
  int32_t score;
  if (w == desktopWidth && h == desktopHeight)
    score = 1000;
  else if (w == desktopWidth)
    score = 800;
  else if (w == 1280)
    score = 600;
  else {
    score = (w > 1280 && w < desktopWidth) ? 200 : 0;
    // Close to 16:9, compared in single precision as the table always was.
    const float ratio = h != 0 ? static_cast<float>(w) / static_cast<float>(h) : 0.0f;
    if (std::fabs(ratio - 1.7777777910232544f) < 0.01f) score += 100;
  }
  return score;
}

void cl_DXSysInfoProvider::AddDisplayMode(int32_t width, int32_t height, int32_t refreshRate) {
  base::GraphicsSettings& settings = base::GetGraphicsSettings();
  auto key = std::make_pair(width, height);
  auto found = settings.displayModes.find(key);
  if (found != settings.displayModes.end()) {
    found->second.refreshRates.insert(refreshRate);
    return;
  }
  base::GraphicsSettings::DisplayMode& mode = settings.displayModes[key];
  mode.width = width;
  mode.height = height;
  mode.score = ScoreDisplayMode(width, height, settings.desktopWidth, settings.desktopHeight);
  mode.refreshRates.insert(-1);
  mode.refreshRates.insert(refreshRate);
}

void cl_DXSysInfoProvider::Collect() {
  base::GraphicsSettings& settings = base::GetGraphicsSettings();
  int width = 0, height = 0, refresh = 0;
  // When the desktop mode cannot be read, the size already in the settings stays and is used for
  // scoring.
  if (gpu::GetDesktopMode(&width, &height, &refresh)) {
    settings.desktopWidth = width;
    settings.desktopHeight = height;
  }
  // Some displays (headless ones) report a mode without a size; it is no choice.
  for (const gpu::DisplayMode& mode : gpu::EnumDisplayModes())
    if (mode.width > 0 && mode.height > 0) AddDisplayMode(mode.width, mode.height, mode.refreshRate);
  settings.multisampleQualityLevels = kMultisampleQualityLevels;
}

const base::GraphicsSettings::DisplayMode* BestDisplayMode(const base::GraphicsSettings& settings) {
  const base::GraphicsSettings::DisplayMode* best = nullptr;
  // The binding is a reference, so the result points at the table's own entry and is valid only as
  // long as that entry exists.
  for (const auto& [key, mode] : settings.displayModes)
    if (!best || mode.score > best->score) best = &mode;
  return best;
}

}  // namespace win32dx9
