#pragma once
// The platform: the one object that binds the engine to a window, a graphics
// device, input and sound. The engine sees only this interface; the real
// platform is created at start-up and handed to the system object, which owns it.

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "foundation/device.h"

namespace base {

class cl_System;
class Variant;

class i_Platform {
 public:
  virtual ~i_Platform() = default;
  virtual void SetOwner(cl_System* owner) { m_owner = owner; }
  virtual cl_System* GetOwner() { return m_owner; }
  virtual bool Init(Variant& settings) = 0;
  virtual bool Shutdown() = 0;
  // The main loop; returns when the system's quit flag is set.
  virtual void Run() = 0;
  virtual bool GetFrameTimes(float* timeFactor, float* frameTime) { return false; }
  virtual float GetTotalTime() { return 0.0f; }
  virtual i_InputDevice* GetInputDevice() = 0;
  virtual i_GraphicsDevice* GetGraphicsDevice() = 0;

 protected:
  cl_System* m_owner = nullptr;
};

// What the display hardware offers, filled by the platform's system information.
struct GraphicsSettings {
  struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t score = 0;
    std::set<int32_t> refreshRates;  // always holds -1, the adapter's default
  };

  float unused0 = 0.0f;
  float unused1 = 0.0f;
  int32_t unused2 = 1;
  // Quality levels of non-maskable multisampling; 0 when not supported.
  int32_t multisampleQualityLevels = 0;
  std::map<std::pair<int32_t, int32_t>, DisplayMode> displayModes;
  int32_t desktopWidth = 0;
  int32_t desktopHeight = 0;
};

// The program's one record.
GraphicsSettings& GetGraphicsSettings();

}  // namespace base
