#pragma once
// The devices that the platform creates and the system object drives: the common
// base, the graphics device and the input device. The real ones live above the
// foundation; the foundation only sees these interfaces.

#include <cstdint>

#include "foundation/module.h"
#include "foundation/refobj.h"
#include "foundation/string.h"

namespace base {

class i_Device : public ahead::RefObj {
 public:
  ~i_Device() override = default;
  virtual bool Init() { return true; }
  virtual bool Shutdown() { return true; }
  virtual void Update(float timeFactor, float frameTime) {}
};

class i_GraphicsDevice : public i_Device {
 public:
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  // False when no frame can be drawn now (a lost device, say).
  virtual bool BeginFrame() = 0;
  virtual bool EndFrame() = 0;
  virtual bool PrepareDisplay() = 0;
  virtual void AutoConfigure() = 0;
  virtual String GetErrorText() = 0;
};

class i_InputDevice : public i_Device {
 public:
  // Queues a mouse-move event with the current mouse position and wheel.
  virtual void PushMouseMoveEvent() = 0;
  // The oldest queued event; false when there is none.
  virtual bool PopEvent(InputEvent& event) = 0;
  // Codes outside 0..255 read the nearest end.
  virtual bool IsKeyDown(int32_t key) = 0;
  virtual void OnActivate(bool active) = 0;
};

}  // namespace base
