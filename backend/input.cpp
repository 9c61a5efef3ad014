/*
 * Turns SDL events into keyboard and mouse records and into window messages. PeekMessage drives
 * it: while no message waits, it polls SDL and hands each event to Route, which broadcasts records
 * to the acquired devices of the matching kind or queues messages. GetDeviceData later drains a
 * device's buffer. The device list, focus flag, cursor and sequence counter sit in one static
 * State without locking, so pump and devices belong on one thread. Losing the focus unacquires the
 * devices, and regaining it does not acquire them again; the caller has to.
 */
#include "backend/input.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "backend/backend_internal.h"

namespace input {
namespace {

// SDL names keys by their USB usage; the engine by PC set-1 scan codes (0x80 + code for
// the keys that the PC keyboard sends with the E0 prefix). One row per key.
struct KeyRow {
  SDL_Scancode sdl;
  uint8_t code;
};
// Extended keys add 0x80 to a base code: Return is 0x1C and the keypad's Enter 0x9C. A key without
// a row translates to 0, which Route drops.
constexpr KeyRow kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 0x2B},  // the ISO key in the backslash position
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_F13, 0x64},
    {SDL_SCANCODE_F14, 0x65},
    {SDL_SCANCODE_F15, 0x66},
    {SDL_SCANCODE_INTERNATIONAL2, 0x70},
    {SDL_SCANCODE_INTERNATIONAL1, 0x73},
    {SDL_SCANCODE_INTERNATIONAL4, 0x79},
    {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
    {SDL_SCANCODE_INTERNATIONAL3, 0x7D},
    {SDL_SCANCODE_KP_EQUALS, 0x8D},
    {SDL_SCANCODE_AUDIOPREV, 0x90},
    {SDL_SCANCODE_AUDIONEXT, 0x99},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_MUTE, 0xA0},
    {SDL_SCANCODE_AUDIOPLAY, 0xA2},
    {SDL_SCANCODE_AUDIOSTOP, 0xA4},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE},
    {SDL_SCANCODE_VOLUMEUP, 0xB0},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_PRINTSCREEN, 0xB7},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_PAUSE, 0xC5},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
    {SDL_SCANCODE_APPLICATION, 0xDD},
    {SDL_SCANCODE_POWER, 0xDE},
    {SDL_SCANCODE_SLEEP, 0xDF},
};

struct State {
  std::vector<Device*> devices;
  // PeekMessage hands these out from the front, one per call.
  std::deque<Message> pending;  // messages made by one event beyond the first, and quits
  uint32_t nextSequence = 1;
  // Starts true, so devices can be acquired before the first focus event arrives.
  bool active = true;
  // A flag rather than a queue entry, so the quit waits until both queues are empty; posting twice
  // before then gives one Quit.
  bool quitPosted = false;
  int cursorX = 0, cursorY = 0;
};
// Built on first use, so a Device constructed during static initialisation finds it ready, and it
// also outlives that Device.
State& S() {
  static State s;
  return s;
}

uint32_t NextSequence() {
  uint32_t seq = S().nextSequence++;
  // After 0xFFFFFFFF the counter wraps to 0 and is moved on to 1.
  if (S().nextSequence == 0) S().nextSequence = 1;  // 0 is kept for synthetic records
  return seq;
}

void Broadcast(DeviceKind kind, uint32_t offset, uint32_t data, uint32_t time) {
  // One sequence number per event, so a record has the same number on every device.
  uint32_t seq = 0;
  for (Device* d : S().devices) {
    if (d->Kind() != kind || !d->IsAcquired()) continue;
    // The number is drawn at the first device that takes the record, so an event nobody listens to
    // uses none up.
    if (seq == 0) seq = NextSequence();
    Record r;
    r.offset = offset;
    r.data = data;
    r.timeStamp = time;
    r.sequence = seq;
    d->Append(r);
  }
}

// The mouse buttons in the engine's order: left, right, middle, then the side buttons.
int ButtonIndex(uint8_t sdlButton) {
  // SDL numbers the middle button 2 and the right one 3, so these two trade places.
  switch (sdlButton) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_RIGHT:
      return 1;
    case SDL_BUTTON_MIDDLE:
      return 2;
    default:
      // Side buttons shift down by one: SDL button 4 becomes 3 and 8 becomes 7, while 9 has no
      // slot and gives -1.
      return sdlButton >= SDL_BUTTON_X1 && sdlButton - 1 < int(kMouseButtonCount) ? sdlButton - 1 : -1;
  }
}

// UTF-8 of a text input event into UTF-16 code units.
std::vector<uint16_t> Utf16(const char* text) {
  std::vector<uint16_t> out;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t c = *p++;
    // The lead byte tells how many continuation bytes follow. For C3 A9 that is one: 0x03 shifted
    // left by 6, joined with 0x29, gives 0xE9.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (c >= 0x80 && c < 0xC0) continue;  // a stray continuation byte
    c &= more == 3 ? 0x07 : more == 2 ? 0x0F : more == 1 ? 0x1F : 0x7F;
    bool ok = true;
    for (int i = 0; i < more; ++i) {
      // The terminating zero fails this test too, so a cut-off sequence never reads past the end.
      // The offending byte is not consumed, and decoding resumes with it.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (*p++ & 0x3F);
    }
    if (!ok) continue;
    // Beyond 16 bits a surrogate pair is needed: 0x1F600 less 0x10000 is 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(uint16_t(0xD800 + (c >> 10)));
      out.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(uint16_t(c));
    }
  }
  return out;
}

void Deactivate() {
  // The flag is cleared as well as the devices released, so Acquire refuses until the window is
  // active again.
  S().active = false;
  for (Device* d : S().devices) d->Unacquire();
}

// Turns one window-system event into device records and at most a few messages.
void Route(const SDL_Event& e) {
  if (dialog::detail::OfferEvent(e)) return;  // an open dialog's own
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Held keys repeat in the window system; the devices report changes only.
      if (e.key.repeat) return;
      uint8_t code = KeyCodeFromScancode(e.key.keysym.scancode);
      if (code == 0) return;
      Broadcast(DeviceKind::Keyboard, code, e.type == SDL_KEYDOWN ? kPressed : 0, e.key.timestamp);
      return;
    }
    case SDL_TEXTINPUT: {
      // The first unit can join the key-down just buffered; further units of the same text become
      // records of their own.
      for (uint16_t ch : Utf16(e.text.text))
        for (Device* d : S().devices)
          if (d->Kind() == DeviceKind::Keyboard && d->IsAcquired()) d->AppendText(ch, e.text.timestamp);
      return;
    }
    case SDL_MOUSEMOTION:
      // The position is kept even when no mouse is acquired, as GetCursorPosition does not depend
      // on the devices.
      S().cursorX = e.motion.x;
      S().cursorY = e.motion.y;
      // A diagonal move makes two records, X before Y, with separate sequence numbers. A move of
      // -3 is stored as 0xFFFFFFFD and reads back as -3 when cast to int32_t.
      if (e.motion.xrel) Broadcast(DeviceKind::Mouse, kMouseX, uint32_t(e.motion.xrel), e.motion.timestamp);
      if (e.motion.yrel) Broadcast(DeviceKind::Mouse, kMouseY, uint32_t(e.motion.yrel), e.motion.timestamp);
      return;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      S().cursorX = e.button.x;
      S().cursorY = e.button.y;
      int index = ButtonIndex(e.button.button);
      if (index < 0) return;
      Broadcast(DeviceKind::Mouse, kMouseButton0 + uint32_t(index),
                e.type == SDL_MOUSEBUTTONDOWN ? kPressed : 0, e.button.timestamp);
      return;
    }
    case SDL_MOUSEWHEEL: {
      int32_t notches = e.wheel.y;
      // SDL reports flipped scrolling with the sign reversed, so it is turned back here.
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches) Broadcast(DeviceKind::Mouse, kMouseZ, uint32_t(notches * kWheelDelta), e.wheel.timestamp);
      return;
    }
    case SDL_QUIT:
      S().pending.push_back(Message{MessageType::Quit});
      return;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_TAKE_FOCUS:
          if (S().active) return;  // the window system may say it twice
          S().active = true;
          // Activation is queued ahead of the focus message, so the caller handles them in that
          // order.
          S().pending.push_back(Message{MessageType::Activate, 1});
          S().pending.push_back(Message{MessageType::SetFocus});
          return;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (!S().active) return;
          Deactivate();
          S().pending.push_back(Message{MessageType::Activate, 0});
          return;
        case SDL_WINDOWEVENT_CLOSE:
          S().pending.push_back(Message{MessageType::Close});
          return;
        case SDL_WINDOWEVENT_EXPOSED:
          S().pending.push_back(Message{MessageType::Paint});
          return;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          S().pending.push_back(Message{MessageType::Resize, 0, e.window.data1, e.window.data2});
          return;
        default:
          return;
      }
    default:
      return;
  }
}

}  // namespace

// The list holds a raw pointer to this object, so it must stay at its address until the destructor
// takes it out.
Device::Device(DeviceKind kind) : m_kind(kind) { S().devices.push_back(this); }

Device::~Device() {
  auto& v = S().devices;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

Result Device::SetBufferSize(uint32_t records) {
  // With a capacity of 0, Append would pop from an empty deque.
  if (records == 0) return Result::InvalidParam;
  m_capacity = records;
  m_records.clear();
  m_overflowed = false;
  m_awaitingText = false;
  return Result::Ok;
}

Result Device::Acquire() {
  if (!S().active) return Result::OtherAppHasPrio;
  m_acquired = true;
  return Result::Ok;
}

// Clears the overflow mark along with the records, so a later Acquire starts with no stale loss to
// report.
Result Device::Unacquire() {
  m_acquired = false;
  m_records.clear();
  m_overflowed = false;
  m_awaitingText = false;
  return Result::Ok;
}

Result Device::GetDeviceData(Record* out, uint32_t* count) {
  if (!count) return Result::InvalidParam;
  if (!m_acquired) {
    *count = 0;
    return Result::NotAcquired;
  }
  // The caller's count is the limit on entry: asking for 10 with 3 buffered moves 3.
  uint32_t n = std::min<uint32_t>(*count, uint32_t(m_records.size()));
  for (uint32_t i = 0; i < n; ++i) {
    if (out) out[i] = m_records.front();
    m_records.pop_front();
  }
  // A key-down that has been read can no longer receive its character; text arriving later gets
  // its own record.
  if (m_records.empty()) m_awaitingText = false;
  *count = n;
  // A loss is reported by one read only, even if that read leaves records behind. The records it
  // returns are still valid.
  Result r = m_overflowed ? Result::BufferOverflow : Result::Ok;
  m_overflowed = false;
  return r;
}

uint32_t Device::Buffered() const { return uint32_t(m_records.size()); }

void Device::Append(const Record& r) {
  // A full buffer loses its oldest record rather than the newest: losing a release
  // would leave a key held down for good, losing an old press only misses one press.
  if (m_records.size() >= m_capacity) {
    m_records.pop_front();
    m_overflowed = true;
  }
  m_records.push_back(r);
  // Only a key-down leaves the wait open, and any later record closes it, so text is never
  // attached to a release. Offset 0 is excluded because it marks records made of text alone.
  m_awaitingText = m_kind == DeviceKind::Keyboard && r.offset != 0 && r.data == kPressed;
}

void Device::AppendText(uint16_t character, uint32_t timeStamp) {
  // Pressing A buffers code 0x1E, and the text "a" then fills that record's character with 0x61. A
  // second unit finds the flag cleared and is appended with offset 0 and data 0.
  if (m_awaitingText && !m_records.empty() && m_records.back().character == 0) {
    m_records.back().character = character;
    m_awaitingText = false;
    return;
  }
  Record r;
  r.timeStamp = timeStamp;
  r.sequence = NextSequence();
  r.character = character;
  Append(r);
}

uint8_t KeyCodeFromScancode(int sdlScancode) {
  // The rows are spread once into an array indexed by SDL scancode, so each key event costs a
  // single lookup.
  static const auto table = [] {
    std::vector<uint8_t> t(SDL_NUM_SCANCODES, 0);
    for (const KeyRow& row : kKeyTable) t[row.sdl] = row.code;
    return t;
  }();
  return sdlScancode > 0 && sdlScancode < SDL_NUM_SCANCODES ? table[sdlScancode] : 0;
}

int ScancodeFromKeyCode(uint8_t code) {
  // NONUSHASH shares its code with BACKSLASH; the first row of a code wins.
  for (const KeyRow& row : kKeyTable)
    if (row.code == code) return row.sdl;
  return SDL_SCANCODE_UNKNOWN;
}

uint16_t ControlCharacter(uint8_t code) {
  const int scancode = ScancodeFromKeyCode(code);
  if (scancode == SDL_SCANCODE_UNKNOWN) return 0;
  // The layout decides the letter: on a French keyboard the key in the Q position types A and so
  // gives 1. SDL is asked only once its video part is running.
  SDL_Keycode key =
      SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyFromScancode(SDL_Scancode(scancode)) : SDLK_UNKNOWN;
  // C, for instance, gives 3.
  if (key >= SDLK_a && key <= SDLK_z) return uint16_t(key - SDLK_a + 1);
  // Without a layout the key's position names the letter.
  if (key == SDLK_UNKNOWN && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return uint16_t(scancode - SDL_SCANCODE_A + 1);
  return 0;
}

void GetCursorPosition(int* x, int* y) {
  if (x) *x = S().cursorX;
  if (y) *y = S().cursorY;
}

bool PeekMessage(Message* out) {
  State& s = S();
  // Messages already queued go out before SDL is polled again, which keeps them in order.
  if (s.pending.empty() && SDL_WasInit(SDL_INIT_VIDEO)) {
    SDL_Event e;
    while (s.pending.empty() && SDL_PollEvent(&e)) Route(e);
    // Reached only when SDL's queue has run dry without producing a message.
    if (s.pending.empty()) dialog::detail::EventsDone();
  }
  // Checked after polling, so a posted quit comes behind whatever SDL still had waiting.
  if (s.pending.empty() && s.quitPosted) {
    s.quitPosted = false;
    s.pending.push_back(Message{MessageType::Quit});
  }
  if (s.pending.empty()) return false;
  // With a null out the message is still removed and lost to the caller.
  if (out) *out = s.pending.front();
  s.pending.pop_front();
  return true;
}

void PostQuitMessage() { S().quitPosted = true; }

bool IsWindowActive() { return S().active; }

namespace detail {
// Changes the state without queuing Activate or SetFocus, unlike the focus events in Route.
void SetWindowActive(bool active) {
  if (active)
    S().active = true;
  else
    Deactivate();
}
// Holds until the next mouse motion or button event overwrites it.
void SetCursorPosition(int x, int y) {
  S().cursorX = x;
  S().cursorY = y;
}
}  // namespace detail

}  // namespace input
