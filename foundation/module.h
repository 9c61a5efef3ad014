// Modules are what the application runs each frame: updated, drawn and offered
// input. A state handler keeps a stack of states of which only the top runs;
// pushing pauses the state below, popping resumes it.
#pragma once

#include <cstdint>
#include <list>

#include "foundation/refobj.h"
#include "foundation/string.h"

namespace base {

// One keyboard or mouse event, passed by value from the input device through
// the system object to the application module.
struct InputEvent {
  enum Type : uint8_t {
    KEY_DOWN = 0,
    KEY_UP = 1,
    BUTTON_DOWN = 2,
    BUTTON_UP = 3,
    MOUSE_MOVE = 4,
    MOUSE_WHEEL = 5,
  };
  enum Modifier : uint16_t { SHIFT = 1, CONTROL = 2, ALT = 4 };

  uint32_t sequence = 0;  // device sequence number (0 for a synthetic move)
  uint32_t time = 0;      // device time stamp in milliseconds
  uint8_t type = 0;
  uint8_t key = 0;         // DirectInput-numbered scan code of a key event
  uint8_t button = 0;      // mouse button index of a button event
  uint16_t character = 0;  // character of a key-down, 0 otherwise
  int16_t x = 0;           // mouse position in client coordinates
  int16_t y = 0;
  int16_t wheel = 0;  // wheel position in notches
  int16_t dx = 0;     // last scaled movement
  int16_t dy = 0;
  int16_t wheelStep = 0;  // notches of the last wheel record
  uint16_t modifiers = 0;
};

class cl_Module : public ahead::RefObj {
 public:
  cl_Module() = default;
  explicit cl_Module(const char* name) : m_name(name) {}
  ~cl_Module() override = default;

  virtual void Update(float timeFactor, float frameTime) {}
  virtual void Render() {}
  virtual bool HandleEvent(InputEvent event) { return false; }
  virtual bool QueryFlag(uint32_t flag) { return false; }

  const String& GetName() const { return m_name; }
  void SetName(const char* name) { m_name = name; }

 protected:
  String m_name;
};

class cl_State : public cl_Module {
 public:
  using cl_Module::cl_Module;

  // Called once when the state is pushed; the stack does not look at the result.
  virtual bool Init() { return true; }
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual void Shutdown() {}
};

class cl_StateHandlerModule : public cl_Module {
 public:
  using cl_Module::cl_Module;
  ~cl_StateHandlerModule() override;

  void PushState(cl_State* state);
  bool PopState();
  void PopAllStates();
  // The running state, or null; no reference is added.
  cl_State* GetTopState() const;
  int32_t GetStateCount() const { return static_cast<int32_t>(m_states.size()); }

  void Update(float timeFactor, float frameTime) override;
  void Render() override;
  bool HandleEvent(InputEvent event) override;
  bool QueryFlag(uint32_t flag) override;

 private:
  void Remove(cl_State* state);

  // Front is the top of the stack; each entry holds one reference.
  std::list<ahead::tRefPtr<cl_State>> m_states;
};

}  // namespace base
