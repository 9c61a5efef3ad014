#pragma once
// The input device of the program over `input`: buffered keyboard and mouse records
// turned into input events, kept in the order they happened, handed out one by one.

#include <cstdint>
#include <deque>
#include <memory>

#include "backend/input.h"
#include "foundation/device.h"

namespace win32dx9 {

// Learns that the program's window became active or inactive. On the one list for as
// long as it lives.
class i_ActivateMessageHandler {
 public:
  i_ActivateMessageHandler();
  virtual ~i_ActivateMessageHandler();
  i_ActivateMessageHandler(const i_ActivateMessageHandler&) = delete;
  i_ActivateMessageHandler& operator=(const i_ActivateMessageHandler&) = delete;
  virtual void OnActivate() = 0;
  virtual void OnDeactivate() = 0;

 protected:
  bool m_flag = false;  // for the listener's own use
};

// Called by the main window's procedure only.
void NotifyActivate();
void NotifyDeactivate();

class cl_DX9InputDevice : public base::i_InputDevice {
 public:
  cl_DX9InputDevice();
  ~cl_DX9InputDevice() override;

  // The device's creation and release.
  bool Init() override;
  bool Shutdown() override;
  // Polls the mouse, then the keyboard, and orders the queue by sequence number.
  void Update(float timeFactor, float frameTime) override;
  void PushMouseMoveEvent() override;
  bool PopEvent(base::InputEvent& event) override;
  bool IsKeyDown(int32_t key) override;
  // Drops what was buffered while the window was inactive, and every held key.
  void OnActivate(bool active) override;

  size_t QueuedEvents() const { return m_queue.size(); }
  uint16_t GetModifiers() const { return m_modifiers; }
  bool HasKeyboard() const { return m_keyboard != nullptr; }
  bool HasMouse() const { return m_mouse != nullptr; }

  static cl_DX9InputDevice* GetCurrent();
  static constexpr float kSensitivity = 2.0f;
  static constexpr uint32_t kBufferSize = 128;

 private:
  void PollMouse();
  void PollKeyboard();
  static bool AcquireDevice(input::Device& device);

  int32_t m_mouseX = 0;
  int32_t m_mouseY = 0;
  int32_t m_wheel = 0;
  float m_sensitivity = kSensitivity;
  uint8_t m_keys[256] = {};
  uint16_t m_modifiers = 0;
  std::deque<base::InputEvent> m_queue;
  std::unique_ptr<input::Device> m_mouse;
  std::unique_ptr<input::Device> m_keyboard;
  // What the mouse records of the current poll left, carried into its key events.
  int16_t m_lastDx = 0, m_lastDy = 0, m_lastWheelStep = 0;
};

}  // namespace win32dx9
