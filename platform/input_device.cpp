/*
 * Turns buffered keyboard and mouse records into base::InputEvent objects in a queue, and tells
 * registered listeners about activation. Update polls the mouse, then the keyboard, and sorts the
 * queue by sequence number; PopEvent hands the events out from the front. The polls share state:
 * keyboard events carry the mouse position and steps last read, while mouse events carry the
 * modifiers of the previous keyboard poll. The polls yield nothing until Init has created the
 * devices. OnActivate throws away device data and key state, but not events already queued.
 */
#include "platform/input_device.h"

#include <algorithm>
#include <vector>

#include "backend/window.h"
#include "foundation/system.h"
#include "foundation/trace.h"

namespace win32dx9 {

namespace {

cl_DX9InputDevice* g_current = nullptr;

// Built on first use, so a listener that is itself a static object can register whatever the order
// of initialisation, and the list outlives it at exit.
std::vector<i_ActivateMessageHandler*>& Listeners() {
  static std::vector<i_ActivateMessageHandler*> list;
  return list;
}

// Saturates instead of wrapping: 40000 becomes 32767, not a negative number.
int16_t Clamp16(int64_t value) {
  return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// The window shows the back buffer (the screen size the game draws at) stretched over
// its whole client area, in a window and in full screen alike, where the two sizes may
// differ (a full-screen mode the display does not have, a window fitted to the desktop).
// A pointer position in the window goes through the inverse of that scale.
void WindowToPicture(int& x, int& y) {
  int clientW = 0, clientH = 0;
  gpu::GetClientSize(&clientW, &clientH);
  const int32_t pictureW = base::cl_System::GetScreenWidth(), pictureH = base::cl_System::GetScreenHeight();
  // An empty client area or screen size leaves the position as it is and keeps the divisions below
  // from dividing by zero.
  if (clientW < 1 || clientH < 1 || pictureW < 1 || pictureH < 1) return;
  if (clientW == pictureW && clientH == pictureH) return;
  // With a client width of 1920 and a picture width of 1280, x = 960 becomes 960 * 1280 / 1920 =
  // 640. The product is formed in 64 bits so that it cannot overflow before the division.
  x = static_cast<int>(static_cast<int64_t>(x) * pictureW / clientW);
  y = static_cast<int>(static_cast<int64_t>(y) * pictureH / clientH);
}

void DropBuffered(input::Device* device) {
  if (!device) return;
  device->Acquire();
  uint32_t count = cl_DX9InputDevice::kBufferSize;
  device->GetDeviceData(nullptr, &count);
}

}  // namespace

// ---- activation listeners ----

i_ActivateMessageHandler::i_ActivateMessageHandler() { Listeners().push_back(this); }

i_ActivateMessageHandler::~i_ActivateMessageHandler() {
  auto& list = Listeners();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// By index: a listener may come or go while it is told.
void NotifyActivate() {
  auto& list = Listeners();
  for (size_t i = 0; i < list.size(); ++i) list[i]->OnActivate();
}

void NotifyDeactivate() {
  auto& list = Listeners();
  for (size_t i = 0; i < list.size(); ++i) list[i]->OnDeactivate();
}

// ---- the device ----

cl_DX9InputDevice::cl_DX9InputDevice() {
  m_mouseX = base::cl_System::GetMouseX();
  m_mouseY = base::cl_System::GetMouseY();
  m_wheel = base::cl_System::GetMouseZ();
  g_current = this;
}

cl_DX9InputDevice::~cl_DX9InputDevice() {
  Shutdown();
  if (g_current == this) g_current = nullptr;
}

cl_DX9InputDevice* cl_DX9InputDevice::GetCurrent() { return g_current; }

bool cl_DX9InputDevice::Init() {
  // Lets Init be called again: the old devices are given up before new ones are made.
  Shutdown();
  m_keyboard = std::make_unique<input::Device>(input::DeviceKind::Keyboard);
  if (!input::Succeeded(m_keyboard->SetBufferSize(kBufferSize))) {
    base::Trace("DI Keyboard SetProperty failed - abort\n");
    m_keyboard.reset();
    return false;
  }
  m_keyboard->Acquire();  // refused while the window is inactive; the polls try again
  m_mouse = std::make_unique<input::Device>(input::DeviceKind::Mouse);
  if (!input::Succeeded(m_mouse->SetBufferSize(kBufferSize))) {
    m_mouse.reset();
    return false;
  }
  m_mouse->Acquire();
  m_modifiers = 0;
  m_mouseX = base::cl_System::GetMouseX();
  m_mouseY = base::cl_System::GetMouseY();
  m_wheel = base::cl_System::GetMouseZ();
  std::fill(std::begin(m_keys), std::end(m_keys), uint8_t(0));
  return true;
}

bool cl_DX9InputDevice::Shutdown() {
  if (m_keyboard) m_keyboard->Unacquire();
  m_keyboard.reset();
  if (m_mouse) m_mouse->Unacquire();
  m_mouse.reset();
  return true;
}

bool cl_DX9InputDevice::AcquireDevice(input::Device& device) {
  // Success and "already acquired" both go on; the window in the background does not.
  return input::Succeeded(device.Acquire());
}

void cl_DX9InputDevice::PollMouse() {
  // Cleared once per poll, not per record: X = 5 followed by Y = 3, at sensitivity 1, gives two
  // moves with the steps (5, 0) and (5, 3). A later X record replaces the 5 rather than adding to
  // it.
  m_lastDx = m_lastDy = m_lastWheelStep = 0;
  if (!m_mouse || !AcquireDevice(*m_mouse)) return;
  input::Record records[kBufferSize];
  uint32_t count = kBufferSize;
  if (!input::Succeeded(m_mouse->GetDeviceData(records, &count))) return;
  for (uint32_t i = 0; i < count; ++i) {
    const input::Record& r = records[i];
    base::InputEvent e;
    const int32_t data = static_cast<int32_t>(r.data);
    if (r.offset >= input::kMouseButton0 && r.offset < input::kMouseButton0 + input::kMouseButtonCount) {
      e.type = (r.data & input::kPressed) ? base::InputEvent::BUTTON_DOWN : base::InputEvent::BUTTON_UP;
      e.button = static_cast<uint8_t>(r.offset - input::kMouseButton0);
    } else if (r.offset == input::kMouseX) {
      e.type = base::InputEvent::MOUSE_MOVE;
      m_lastDx = Clamp16(static_cast<int64_t>(data * m_sensitivity));
    } else if (r.offset == input::kMouseY) {
      e.type = base::InputEvent::MOUSE_MOVE;
      m_lastDy = Clamp16(static_cast<int64_t>(data * m_sensitivity));
    } else if (r.offset == input::kMouseZ) {
      // Whole notches only; C++ division truncates toward zero.
      const int32_t notches = data / input::kWheelDelta;
      // A fraction of a notch is not carried over: one and a half notches count as 1, half a notch
      // as 0, and the event is queued all the same.
      m_wheel += notches;
      m_lastWheelStep = Clamp16(notches);
      e.type = base::InputEvent::MOUSE_WHEEL;
    } else {
      continue;
    }
    int x = 0, y = 0;
    // This is the cursor's position at the time of the poll, not of the record, so events from one
    // batch can share it.
    input::GetCursorPosition(&x, &y);
    WindowToPicture(x, y);
    m_mouseX = x;
    m_mouseY = y;
    e.x = Clamp16(m_mouseX);
    e.y = Clamp16(m_mouseY);
    e.wheel = Clamp16(m_wheel);
    e.dx = m_lastDx;
    e.dy = m_lastDy;
    e.wheelStep = m_lastWheelStep;
    e.modifiers = m_modifiers;
    e.sequence = r.sequence;
    e.time = r.timeStamp;
    m_queue.push_back(e);
  }
}

void cl_DX9InputDevice::PollKeyboard() {
  if (!m_keyboard || !AcquireDevice(*m_keyboard)) return;
  input::Record records[kBufferSize];
  uint32_t count = kBufferSize;
  if (!input::Succeeded(m_keyboard->GetDeviceData(records, &count))) return;
  for (uint32_t i = 0; i < count; ++i) {
    const input::Record& r = records[i];
    if (r.offset == 0 || r.offset > 255) continue;
    const uint8_t code = static_cast<uint8_t>(r.offset);
    const bool pressed = (r.data & input::kPressed) != 0;
    m_keys[code] = pressed ? 1 : 0;
    base::InputEvent e;
    e.type = pressed ? base::InputEvent::KEY_DOWN : base::InputEvent::KEY_UP;
    e.key = code;
    // The window system composed the character with the layout and dead keys.
    e.character = pressed ? r.character : 0;
    e.x = Clamp16(m_mouseX);
    e.y = Clamp16(m_mouseY);
    e.wheel = Clamp16(m_wheel);
    // Rebuilt from the key table after this record has changed it: pressing Shift already carries
    // SHIFT, and letting go of the left one keeps it while the right one is down.
    m_modifiers = 0;
    if (m_keys[input::key::LShift] || m_keys[input::key::RShift]) m_modifiers |= base::InputEvent::SHIFT;
    if (m_keys[input::key::LControl] || m_keys[input::key::RControl])
      m_modifiers |= base::InputEvent::CONTROL;
    if (m_keys[input::key::LAlt] || m_keys[input::key::RAlt]) m_modifiers |= base::InputEvent::ALT;
    e.modifiers = m_modifiers;
    // Control+letter brings no text: the key gives its control character instead.
    if (pressed && e.character == 0 && (m_modifiers & base::InputEvent::CONTROL))
      e.character = input::ControlCharacter(code);
    e.dx = m_lastDx;
    e.dy = m_lastDy;
    e.wheelStep = m_lastWheelStep;
    e.sequence = r.sequence;
    e.time = r.timeStamp;
    m_queue.push_back(e);
  }
}

void cl_DX9InputDevice::Update(float timeFactor, float frameTime) {
  PollMouse();
  PollKeyboard();
  // Each poll appends its own run, so a key with sequence 7 lands behind a click with sequence 8;
  // the sort puts the key first. Equal numbers keep their order in the queue.
  std::stable_sort(m_queue.begin(), m_queue.end(), [](const base::InputEvent& a, const base::InputEvent& b) {
    return a.sequence < b.sequence;
  });
}

// Reports the last stored position without asking the system again. The steps and the sequence
// number keep their InputEvent defaults.
void cl_DX9InputDevice::PushMouseMoveEvent() {
  base::InputEvent e;
  e.type = base::InputEvent::MOUSE_MOVE;
  e.x = Clamp16(m_mouseX);
  e.y = Clamp16(m_mouseY);
  e.wheel = Clamp16(m_wheel);
  m_queue.push_back(e);
}

bool cl_DX9InputDevice::PopEvent(base::InputEvent& event) {
  if (m_queue.empty()) return false;
  event = m_queue.front();
  m_queue.pop_front();
  return true;
}

// Codes out of range are clamped, not refused: -5 reads slot 0, which no key record sets, and 300
// reads slot 255.
bool cl_DX9InputDevice::IsKeyDown(int32_t key) { return m_keys[std::clamp(key, 0, 255)] != 0; }

void cl_DX9InputDevice::OnActivate(bool active) {
  base::TraceTagged("default", "Calling OnActivate(%s)", active ? "true" : "false");
  DropBuffered(m_mouse.get());
  DropBuffered(m_keyboard.get());
  // The records just dropped may include key releases, so a key held before the switch could
  // otherwise stay down in this table.
  std::fill(std::begin(m_keys), std::end(m_keys), uint8_t(0));
  if (base::cl_System* system = base::cl_System::Get()) system->ClearMouseButtons();
}

}  // namespace win32dx9
