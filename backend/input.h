// Buffered keyboard and mouse devices fed from the window's event queue.
//
// Each device keeps a bounded buffer of records, one per change (a key going down or
// up, a mouse axis moving, a button, a wheel turn), stamped with a sequence number that
// is shared by all devices, so that records of the keyboard and the mouse can be merged
// back into the order in which they happened. Records are only buffered while the
// device is acquired, and a device can only be acquired while the window is active:
// losing the focus unacquires every device and drops what it had buffered, so that
// input meant for another program never reaches the game.
//
// Events reach the devices through the message pump (`input::PeekMessage`), which also
// hands the window's own messages (close, activation, focus) to the caller.
#pragma once

#include <cstdint>
#include <deque>

namespace input {

enum class Result : int32_t {
  Ok = 0,
  BufferOverflow = 1,    // success, but the oldest records were lost since the last read
  NotAcquired = -1,      // read from a device that is not acquired
  OtherAppHasPrio = -2,  // acquire refused: the window is not active
  InvalidParam = -3,
};
inline bool Succeeded(Result r) { return static_cast<int32_t>(r) >= 0; }

// One buffered record. `offset` names what changed: a key code for the keyboard, one
// of the Mouse* offsets for the mouse. `data` is 0x80 for a key or button that went
// down and 0 for one that went up; for the mouse axes it is the signed movement
// (wheel: 120 per notch) stored in 32 bits.
struct Record {
  uint32_t offset = 0;
  uint32_t data = 0;
  uint32_t timeStamp = 0;  // milliseconds since the video system started
  uint32_t sequence = 0;   // shared by all devices; never 0
  // Keyboard only: the character the key typed, taken from the window's text input,
  // so that keyboard layouts and dead keys compose as the user expects. 0 for keys that
  // type nothing (and for a dead key, whose accent lands on the next key). A text that
  // arrives without a key of its own (an input method's commit) becomes a record of
  // offset 0 carrying one character.
  uint16_t character = 0;
};

constexpr uint8_t kPressed = 0x80;

// Mouse record offsets (axis and button slots of the mouse's state block).
constexpr uint32_t kMouseX = 0;
constexpr uint32_t kMouseY = 4;
constexpr uint32_t kMouseZ = 8;         // the wheel
constexpr uint32_t kMouseButton0 = 12;  // buttons 0..7 are 12..19: left, right, middle, x1, x2
constexpr uint32_t kMouseButtonCount = 8;
constexpr int32_t kWheelDelta = 120;  // one wheel notch

// Key codes: the PC keyboard's set-1 scan codes, with 0x80 added for the extended keys.
namespace key {
constexpr uint8_t Escape = 0x01, D1 = 0x02, D0 = 0x0B, Minus = 0x0C, Equals = 0x0D, Back = 0x0E, Tab = 0x0F,
                  Q = 0x10, W = 0x11, E = 0x12, R = 0x13, T = 0x14, Y = 0x15, U = 0x16, I = 0x17, O = 0x18,
                  P = 0x19, Return = 0x1C, LControl = 0x1D, A = 0x1E, S = 0x1F, D = 0x20, F = 0x21, G = 0x22,
                  H = 0x23, J = 0x24, K = 0x25, L = 0x26, Grave = 0x29, LShift = 0x2A, Z = 0x2C, X = 0x2D,
                  C = 0x2E, V = 0x2F, B = 0x30, N = 0x31, M = 0x32, RShift = 0x36, Multiply = 0x37,
                  LAlt = 0x38, Space = 0x39, Capital = 0x3A, F1 = 0x3B, F10 = 0x44, NumLock = 0x45,
                  Scroll = 0x46, Numpad7 = 0x47, Numpad8 = 0x48, Numpad9 = 0x49, Subtract = 0x4A,
                  Numpad4 = 0x4B, Numpad5 = 0x4C, Numpad6 = 0x4D, Add = 0x4E, Numpad1 = 0x4F, Numpad2 = 0x50,
                  Numpad3 = 0x51, Numpad0 = 0x52, Decimal = 0x53, F11 = 0x57, F12 = 0x58, NumpadEnter = 0x9C,
                  RControl = 0x9D, Divide = 0xB5, SysRq = 0xB7, RAlt = 0xB8, Pause = 0xC5, Home = 0xC7,
                  Up = 0xC8, Prior = 0xC9, Left = 0xCB, Right = 0xCD, End = 0xCF, Down = 0xD0, Next = 0xD1,
                  Insert = 0xD2, Delete = 0xD3, LWin = 0xDB, RWin = 0xDC, Apps = 0xDD;
}  // namespace key

enum class DeviceKind { Keyboard, Mouse };

// A device registers itself with the event pump for its lifetime; several devices of
// one kind each receive every event. Not acquired at first, buffer size 128.
class Device {
 public:
  explicit Device(DeviceKind kind);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  DeviceKind Kind() const { return m_kind; }

  // Records kept between reads; at least 1. Setting it drops what was buffered.
  Result SetBufferSize(uint32_t records);
  uint32_t BufferSize() const { return m_capacity; }

  // Fails with OtherAppHasPrio while the window is inactive. Acquiring an acquired
  // device succeeds and keeps its buffer.
  Result Acquire();
  // Stops buffering and drops what was buffered.
  Result Unacquire();
  bool IsAcquired() const { return m_acquired; }

  // Moves up to *count records, oldest first, into out (out may be null to drop them)
  // and sets *count to the number moved. BufferOverflow when records were lost since
  // the last read; NotAcquired when the device is not acquired.
  Result GetDeviceData(Record* out, uint32_t* count);
  uint32_t Buffered() const;

  // Used by the event pump.
  void Append(const Record& r);
  void AppendText(uint16_t character, uint32_t timeStamp);

 private:
  DeviceKind m_kind;
  bool m_acquired = false;
  bool m_overflowed = false;
  bool m_awaitingText = false;  // the newest record is a key-down that may get a character
  uint32_t m_capacity = 128;
  std::deque<Record> m_records;
};

// The key code for a PC scan code given the other way round (extended keys as 0x80 +
// code) is the identity; these two translate from and to SDL's key positions.
uint8_t KeyCodeFromScancode(int sdlScancode);
int ScancodeFromKeyCode(uint8_t code);
// The control character (1 to 26) that Control with this key types, by the letter the
// keyboard layout puts on it; 0 for keys that carry no letter. The window system's text
// input sends nothing for Control+letter.
uint16_t ControlCharacter(uint8_t code);

// Where the mouse is, in client coordinates of the main window.
void GetCursorPosition(int* x, int* y);

// Messages for the main window's procedure.
enum class MessageType {
  Quit,      // the program was asked to end (window closed, signal)
  Close,     // the window's close button
  Activate,  // the window became active (state 1) or inactive (state 0)
  SetFocus,  // the window gained the keyboard focus
  Paint,     // the window needs drawing (exposed)
  Resize,    // the client size changed: a, b = width, height
};
struct Message {
  MessageType type = MessageType::Paint;
  int32_t state = 0;  // Activate: 0 inactive, 1 active
  int32_t a = 0, b = 0;
};

// Pumps the window system's event queue: keyboard and mouse events go into the
// acquired devices' buffers, and the next window message, if any, is returned.
// Deactivation unacquires the devices before the message is returned.
bool PeekMessage(Message* out);
// Queues a Quit message behind what is waiting.
void PostQuitMessage();

// Whether the main window is active (input is accepted). A freshly shown window is.
bool IsWindowActive();

}  // namespace input
