/*
 * Checks how SDL events turn into device records and window messages. Tests push synthetic events
 * into SDL's queue, pump them with Drain, then compare the messages it returned with what Read
 * takes out of the keyboard or mouse device, so the order is push, Drain, Read. The fixture gives
 * its tests a fresh window with both devices acquired; the key code table is checked without one.
 */
#include "backend/input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "backend/window.h"

namespace input_test {

namespace {

using input::Device;
using input::DeviceKind;
using input::Message;
using input::MessageType;
using input::Record;
using input::Result;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gpu::CreateMainWindow("input test", 0, 0, 320, 240, false));
    // Creating a window can queue events of its own, which would spoil the exact message counts in
    // the tests. Acquire comes after the pumping because it depends on the window being active:
    // after a focus loss it returns OtherAppHasPrio.
    Drain();
    ASSERT_EQ(keyboard.Acquire(), Result::Ok);
    ASSERT_EQ(mouse.Acquire(), Result::Ok);
  }
  void TearDown() override { gpu::DestroyMainWindow(); }

  // Pumps everything; returns the window messages that came out.
  std::vector<Message> Drain() {
    // Keys pumped here add nothing to the list: the deactivation test pushes two keys and a focus
    // loss and gets one message.
    std::vector<Message> out;
    Message m;
    while (input::PeekMessage(&m)) out.push_back(m);
    return out;
  }
  // Only the scancode is set and keysym.sym stays zero, so expected codes follow the physical key,
  // not a layout.
  static void Key(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = repeat;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  static void Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a fixed array; the copy is cut to that size and still ends in a
    // zero.
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    SDL_PushEvent(&e);
  }
  static void Button(uint8_t button, bool down, int x = 5, int y = 6) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
  static void Motion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    SDL_PushEvent(&e);
  }
  static void Wheel(int y, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
  }
  // windowID stays zero, which no SDL window has, so these tests need a backend that does not
  // filter by it.
  static void Window(SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = id;
    SDL_PushEvent(&e);
  }
  // n goes in as the capacity and comes back as the number of records written. A failed call has
  // to set it to 0 as well, since the deactivation test expects an empty vector together with
  // NotAcquired.
  static std::vector<Record> Read(Device& d, Result* result = nullptr) {
    std::vector<Record> out(256);
    uint32_t n = uint32_t(out.size());
    Result r = d.GetDeviceData(out.data(), &n);
    if (result) *result = r;
    out.resize(n);
    return out;
  }

  Device keyboard{DeviceKind::Keyboard};
  Device mouse{DeviceKind::Mouse};
};

struct KeyCase {
  SDL_Scancode sdl;
  uint8_t code;
};

// An extended key has 0x80 added to the code of its plain partner: left Ctrl is 0x1D, right Ctrl
// 0x1D | 0x80 = 0x9D. The last two rows, the unknown scancode and the value one past SDL's range,
// must give 0.
TEST(InputKeyCodes, PcScanCodesWithExtendedBit) {
  const KeyCase cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01},    {SDL_SCANCODE_A, 0x1E},        {SDL_SCANCODE_Z, 0x2C},
      {SDL_SCANCODE_1, 0x02},         {SDL_SCANCODE_0, 0x0B},        {SDL_SCANCODE_RETURN, 0x1C},
      {SDL_SCANCODE_LCTRL, 0x1D},     {SDL_SCANCODE_RCTRL, 0x9D},    {SDL_SCANCODE_LSHIFT, 0x2A},
      {SDL_SCANCODE_RSHIFT, 0x36},    {SDL_SCANCODE_LALT, 0x38},     {SDL_SCANCODE_RALT, 0xB8},
      {SDL_SCANCODE_UP, 0xC8},        {SDL_SCANCODE_DOWN, 0xD0},     {SDL_SCANCODE_LEFT, 0xCB},
      {SDL_SCANCODE_RIGHT, 0xCD},     {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_KP_7, 0x47},
      {SDL_SCANCODE_KP_DIVIDE, 0xB5}, {SDL_SCANCODE_F1, 0x3B},       {SDL_SCANCODE_F12, 0x58},
      {SDL_SCANCODE_SPACE, 0x39},     {SDL_SCANCODE_GRAVE, 0x29},    {SDL_SCANCODE_DELETE, 0xD3},
      {SDL_SCANCODE_UNKNOWN, 0},      {SDL_NUM_SCANCODES, 0},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(input::KeyCodeFromScancode(c.sdl), c.code) << SDL_GetScancodeName(c.sdl);
    // Starting from the code asks only for some scancode with the same code, not for the original
    // one. Code 0 stands for no key and has no way back.
    if (c.code) {
      EXPECT_EQ(input::KeyCodeFromScancode(input::ScancodeFromKeyCode(c.code)), c.code);
    }
  }
}

TEST_F(InputTest, RecordsOfBothDevicesMergeInTheOrderTheyHappened) {
  Key(SDL_SCANCODE_LSHIFT, true);
  Button(SDL_BUTTON_LEFT, true);
  Key(SDL_SCANCODE_A, true);
  Key(SDL_SCANCODE_A, true, /*repeat=*/true);  // held keys report no repeats
  Motion(10, 20, 3, -2);
  Key(SDL_SCANCODE_A, false);
  Button(SDL_BUTTON_LEFT, false);
  Key(SDL_SCANCODE_LSHIFT, false);
  Drain();

  std::vector<Record> all = Read(keyboard);
  ASSERT_EQ(all.size(), 4u);
  for (const Record& r : Read(mouse)) all.push_back(r);
  // Each device buffers separately, so the sequence number is what restores the common order. A
  // stable sort keeps X before Y even if both records of one motion share a number.
  std::stable_sort(all.begin(), all.end(),
                   [](const Record& a, const Record& b) { return a.sequence < b.sequence; });
  struct Want {
    uint32_t offset, data;
  };
  // Eight events were pushed; the repeat drops out and the motion yields two records, so eight
  // remain. Movement is relative, and -2 is stored as 0xFFFFFFFE.
  const Want want[] = {{input::key::LShift, 0x80}, {input::kMouseButton0, 0x80},   {input::key::A, 0x80},
                       {input::kMouseX, 3},        {input::kMouseY, uint32_t(-2)}, {input::key::A, 0},
                       {input::kMouseButton0, 0},  {input::key::LShift, 0}};
  ASSERT_EQ(all.size(), std::size(want));
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].offset, want[i].offset) << i;
    EXPECT_EQ(all[i].data, want[i].data) << i;
    EXPECT_NE(all[i].sequence, 0u);
    if (i) {
      EXPECT_GE(all[i].timeStamp, all[i - 1].timeStamp);
    }
  }
  int x, y;
  input::GetCursorPosition(&x, &y);
  EXPECT_EQ(x, 5);  // the button release came last, at (5, 6)
  EXPECT_EQ(y, 6);
  EXPECT_TRUE(Read(keyboard).empty());
}

TEST_F(InputTest, MouseButtonsAndWheelNotches) {
  Button(SDL_BUTTON_RIGHT, true);
  Button(SDL_BUTTON_MIDDLE, true);
  Button(SDL_BUTTON_X2, true);
  Wheel(1);
  Wheel(-2);
  Wheel(1, /*flipped=*/true);
  Wheel(0);  // a horizontal-only turn moves nothing
  Drain();
  auto r = Read(mouse);
  ASSERT_EQ(r.size(), 6u);
  // SDL numbers middle 2 and right 3, but the device has right at +1 and middle at +2. X2, SDL's
  // 5, lands at +4.
  EXPECT_EQ(r[0].offset, input::kMouseButton0 + 1);
  EXPECT_EQ(r[1].offset, input::kMouseButton0 + 2);
  EXPECT_EQ(r[2].offset, input::kMouseButton0 + 4);
  EXPECT_EQ(r[3].offset, input::kMouseZ);
  // One notch is 120 units, so -2 gives -240, and a flipped wheel has its sign reversed. The cast
  // recovers the sign from the unsigned field.
  EXPECT_EQ(int32_t(r[3].data), 120);
  EXPECT_EQ(int32_t(r[4].data), -240);
  EXPECT_EQ(int32_t(r[5].data), -120);
}

TEST_F(InputTest, CharactersComeFromTextInput) {
  Key(SDL_SCANCODE_LEFTBRACKET, true);  // a dead key: no text of its own
  Key(SDL_SCANCODE_LEFTBRACKET, false);
  Key(SDL_SCANCODE_E, true);
  Text("\xC3\xAA");  // the layout composed e with circumflex
  Key(SDL_SCANCODE_E, false);
  Key(SDL_SCANCODE_KP_7, true);
  Text("7");
  Text("\xE2\x82\xAC");  // an input method's commit without a key of its own
  Key(SDL_SCANCODE_KP_7, false);
  Key(SDL_SCANCODE_F1, true);
  Text("\xF0\x9F\x98\x80");  // outside the 16-bit range: a surrogate pair
  Drain();
  auto r = Read(keyboard);
  // Text joins the latest key-down if that has no character yet. Otherwise it gets a record of its
  // own with offset 0, as the second text after Numpad7 does: six key events, that one and the
  // pair on F1 (one joined, one extra) make nine with the remaining F1 press.
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0].character, 0);
  EXPECT_EQ(r[1].character, 0);
  EXPECT_EQ(r[2].offset, input::key::E);
  EXPECT_EQ(r[2].character, 0x00EA);
  EXPECT_EQ(r[3].character, 0);  // key-ups type nothing
  EXPECT_EQ(r[4].offset, input::key::Numpad7);
  EXPECT_EQ(r[4].character, u'7');
  EXPECT_EQ(r[5].offset, 0u);
  EXPECT_EQ(r[5].character, 0x20AC);
  EXPECT_GT(r[5].sequence, r[4].sequence);
  // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD800 + 0x3D, its lower ten 0xDC00 +
  // 0x200. The first half joins F1, the second needs its own record.
  EXPECT_EQ(r[7].character, 0xD83D);
  EXPECT_EQ(r[8].offset, 0u);
  EXPECT_EQ(r[8].character, 0xDE00);
}

TEST_F(InputTest, FullBufferKeepsTheNewestRecordsAndReportsTheLoss) {
  ASSERT_EQ(keyboard.SetBufferSize(3), Result::Ok);
  EXPECT_EQ(keyboard.SetBufferSize(0), Result::InvalidParam);
  const SDL_Scancode keys[] = {SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D,
                               SDL_SCANCODE_E};
  for (SDL_Scancode k : keys) Key(k, true);
  Drain();
  Result result;
  auto r = Read(keyboard, &result);
  // Five presses into three places drop A and B. The overflow still counts as success because the
  // records are valid, and reading clears it, so the next read reports Ok.
  EXPECT_EQ(result, Result::BufferOverflow);
  EXPECT_TRUE(input::Succeeded(result));
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].offset, input::key::C);
  EXPECT_EQ(r[2].offset, input::key::E);
  Key(SDL_SCANCODE_E, false);
  Drain();
  r = Read(keyboard, &result);
  EXPECT_EQ(result, Result::Ok);
  EXPECT_EQ(r.size(), 1u);

  // Reading part of the buffer leaves the rest in order.
  Key(SDL_SCANCODE_A, true);
  Key(SDL_SCANCODE_B, true);
  Drain();
  Record one;
  // A capacity of 1 takes only the oldest record; B stays buffered and the result is still Ok.
  uint32_t n = 1;
  EXPECT_EQ(keyboard.GetDeviceData(&one, &n), Result::Ok);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(one.offset, input::key::A);
  EXPECT_EQ(keyboard.Buffered(), 1u);
}

TEST_F(InputTest, DeactivationUnacquiresAndDropsBufferedInput) {
  Key(SDL_SCANCODE_A, true);
  Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Key(SDL_SCANCODE_B, true);  // typed into another program
  auto messages = Drain();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].type, MessageType::Activate);
  EXPECT_EQ(messages[0].state, 0);
  EXPECT_FALSE(input::IsWindowActive());
  EXPECT_FALSE(keyboard.IsAcquired());
  // Devices cannot be acquired again until focus returns, and then each needs its own Acquire
  // call.
  EXPECT_EQ(keyboard.Acquire(), Result::OtherAppHasPrio);
  Result result;
  EXPECT_TRUE(Read(keyboard, &result).empty());
  EXPECT_EQ(result, Result::NotAcquired);

  Window(SDL_WINDOWEVENT_FOCUS_GAINED);
  messages = Drain();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].type, MessageType::Activate);
  EXPECT_EQ(messages[0].state, 1);
  EXPECT_EQ(messages[1].type, MessageType::SetFocus);
  ASSERT_EQ(keyboard.Acquire(), Result::Ok);
  // Neither A, buffered before the focus loss, nor B, typed after it, may surface now.
  EXPECT_EQ(keyboard.Buffered(), 0u);
  Key(SDL_SCANCODE_C, true);
  Drain();
  auto r = Read(keyboard);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].offset, input::key::C);
}

TEST_F(InputTest, WindowMessagesInOrderAndQuitLast) {
  // Quit is posted first but must be delivered last, after the window events still waiting.
  input::PostQuitMessage();
  Window(SDL_WINDOWEVENT_CLOSE);
  Window(SDL_WINDOWEVENT_EXPOSED);
  auto messages = Drain();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].type, MessageType::Close);
  EXPECT_EQ(messages[1].type, MessageType::Paint);
  EXPECT_EQ(messages[2].type, MessageType::Quit);
}

}  // namespace

}  // namespace input_test
