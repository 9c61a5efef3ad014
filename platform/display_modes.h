#pragma once
// Display modes and system information: the modes the first display offers, each
// resolution scored so that a first start can pick a good one by itself, collected
// into the one graphics-settings record (base::GetGraphicsSettings).

#include <cstdint>

#include "foundation/platform.h"

class i_SysInfoProvider {
 public:
  virtual ~i_SysInfoProvider() = default;
  virtual void Collect() = 0;
};

namespace win32dx9 {

class cl_DXSysInfoProvider : public i_SysInfoProvider {
 public:
  // Fills the desktop size, the display-mode table and the multisample quality
  // levels of the graphics-settings record.
  void Collect() override;
  // Adds one mode; a size already in the table only gains the refresh rate.
  static void AddDisplayMode(int32_t width, int32_t height, int32_t refreshRate);
};

// The score a new size gets against the desktop size (see AddDisplayMode).
int32_t ScoreDisplayMode(int32_t width, int32_t height, int32_t desktopWidth, int32_t desktopHeight);

// The best-scored mode of the table, walked in key order (width, then height): a
// later mode wins only with a strictly higher score. Null for an empty table.
const base::GraphicsSettings::DisplayMode* BestDisplayMode(const base::GraphicsSettings& settings);

// Quality levels of non-maskable multisampling the device offers: quality q draws
// with 2 << q samples, and OpenGL 3.3 promises at least 4 samples.
constexpr int32_t kMultisampleQualityLevels = 2;
constexpr uint32_t SamplesForQuality(uint32_t quality) { return 2u << quality; }

}  // namespace win32dx9
