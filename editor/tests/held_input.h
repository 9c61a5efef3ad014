#pragma once
// A system object whose keys and mouse buttons the test holds down, for the tools that
// read held state rather than the event in hand.

#include <set>

#include "foundation/device.h"
#include "foundation/platform.h"
#include "foundation/system.h"

namespace heldinput {

class HeldKeys : public base::i_InputDevice {
 public:
  void PushMouseMoveEvent() override {}
  bool PopEvent(base::InputEvent&) override { return false; }
  bool IsKeyDown(int32_t key) override { return held.count(key) != 0; }
  void OnActivate(bool) override {}
  std::set<int32_t> held;
};

class KeysOnlyPlatform : public base::i_Platform {
 public:
  explicit KeysOnlyPlatform(HeldKeys* keys) : m_keys(keys) {}
  bool Init(base::Variant&) override { return true; }
  bool Shutdown() override { return true; }
  void Run() override {}
  base::i_InputDevice* GetInputDevice() override { return m_keys; }
  base::i_GraphicsDevice* GetGraphicsDevice() override { return nullptr; }

 private:
  HeldKeys* m_keys;
};

// Installs itself as the system for its lifetime.
class HeldInput {
 public:
  HeldInput() {
    keys->AddRef();
    system.SetPlatform(new KeysOnlyPlatform(keys));
    base::Variant settings;
    system.Init(settings);  // no graphics device: only the keys are wanted
  }
  ~HeldInput() { keys->Release(); }
  void Hold(int32_t key) { keys->held.insert(key); }
  void Let(int32_t key) { keys->held.erase(key); }
  void Clear() { keys->held.clear(); }
  // Mouse buttons are held through the system's own event handling.
  void Button(int button, bool down) {
    base::InputEvent e;
    e.type = down ? base::InputEvent::BUTTON_DOWN : base::InputEvent::BUTTON_UP;
    e.button = uint8_t(button);
    system.HandleEvent(e);
  }

 private:
  HeldKeys* keys = new HeldKeys();
  base::cl_System system;
};

}  // namespace heldinput
