/*
 * Pushes SDL events into a running windowed app and checks what comes out: InputEvent records, key
 * and button state, and activation calls to listeners. Each test queues events with the Push
 * helpers, runs whole frames through RunFrames, then reads app->events, the cl_System queries or
 * the device itself. Events queued before one RunFrames(1) are handled in the same frame, so the
 * place of that call decides which of them meet in one poll.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "platform/tests/platform_fixture.h"

namespace input_device_test {

namespace {

using namespace platformtest;
using base::InputEvent;

// Nothing registers a listener by hand: constructing one is enough to have it called, and
// destroying it ends that. One letter is logged per call, so a single string compare checks both
// the number of calls and their order.
struct Listener : win32dx9::i_ActivateMessageHandler {
  void OnActivate() override { log.push_back('A'); }
  void OnDeactivate() override { log.push_back('D'); }
  std::string log;
};

class InputDeviceTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(Start(kWindowed640));
    FakeClock::Install(0, 10);
  }
  // The quit target is counted from the updates already done, so a test may call this again and
  // again: after 3 updates, RunFrames(1) asks for the quit at 4. The quit left by the run before
  // is cleared so that Run goes on.
  void RunFrames(int frames) {
    QuitAfter(app->updates + frames);
    system->SetQuit(false);
    system->Run();
  }
};

TEST_F(InputDeviceTest, KeyMouseAndWheelEventsArriveInOrderAsRecords) {
  // Eleven pushes give eleven records, but not one for one: the text joins the A key's record as
  // its character, and the motion splits into one record per axis.
  PushKey(SDL_SCANCODE_LSHIFT, true);
  PushKey(SDL_SCANCODE_A, true);
  PushText("A");
  PushMotion(10, 20, 3, -2);
  PushButton(SDL_BUTTON_RIGHT, true, 11, 21);
  PushWheel(1);
  PushKey(SDL_SCANCODE_A, false);
  PushKey(SDL_SCANCODE_LSHIFT, false);
  PushWheel(-2);
  PushKey(SDL_SCANCODE_LCTRL, true);
  PushKey(SDL_SCANCODE_RALT, true);
  RunFrames(1);

  // The pushed motion (3, -2) is expected doubled, as (6, -4). The wheel field is a running total
  // and wheelStep the last step: steps 1 and -2 leave -1 and -2.
  struct Expect {
    uint8_t type, key, button;
    uint16_t character;
    int16_t x, y, wheel, dx, dy, wheelStep;
    uint16_t modifiers;
  };
  // The mouse is read before the keyboard: its records carry the cursor and the
  // modifiers as the poll finds them; key events carry what the mouse records of the
  // same poll left behind.
  const Expect expected[] = {
      {InputEvent::KEY_DOWN, 0x2A, 0, 0, 11, 21, -1, 6, -4, -2, InputEvent::SHIFT},
      {InputEvent::KEY_DOWN, 0x1E, 0, u'A', 11, 21, -1, 6, -4, -2, InputEvent::SHIFT},
      {InputEvent::MOUSE_MOVE, 0, 0, 0, 11, 21, 0, 6, 0, 0, 0},
      {InputEvent::MOUSE_MOVE, 0, 0, 0, 11, 21, 0, 6, -4, 0, 0},
      {InputEvent::BUTTON_DOWN, 0, 1, 0, 11, 21, 0, 6, -4, 0, 0},
      {InputEvent::MOUSE_WHEEL, 0, 0, 0, 11, 21, 1, 6, -4, 1, 0},
      {InputEvent::KEY_UP, 0x1E, 0, 0, 11, 21, -1, 6, -4, -2, InputEvent::SHIFT},
      {InputEvent::KEY_UP, 0x2A, 0, 0, 11, 21, -1, 6, -4, -2, 0},
      {InputEvent::MOUSE_WHEEL, 0, 0, 0, 11, 21, -1, 6, -4, -2, 0},
      {InputEvent::KEY_DOWN, 0x1D, 0, 0, 11, 21, -1, 6, -4, -2, InputEvent::CONTROL},
      {InputEvent::KEY_DOWN, 0xB8, 0, 0, 11, 21, -1, 6, -4, -2, InputEvent::CONTROL | InputEvent::ALT},
  };
  ASSERT_EQ(app->events.size(), std::size(expected));
  uint32_t lastSequence = 0;
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const InputEvent& e = app->events[i];
    const Expect& x = expected[i];
    EXPECT_EQ(e.type, x.type);
    EXPECT_EQ(e.key, x.key);
    // The button field is compared for button records only; the 0 in the other rows is filler.
    if (x.type == InputEvent::BUTTON_DOWN) {
      EXPECT_EQ(e.button, x.button);
    }
    EXPECT_EQ(e.character, x.character);
    EXPECT_EQ(e.x, x.x);
    EXPECT_EQ(e.y, x.y);
    EXPECT_EQ(e.wheel, x.wheel);
    EXPECT_EQ(e.dx, x.dx);
    EXPECT_EQ(e.dy, x.dy);
    EXPECT_EQ(e.wheelStep, x.wheelStep);
    EXPECT_EQ(e.modifiers, x.modifiers);
    EXPECT_GT(e.sequence, lastSequence);
    lastSequence = e.sequence;
  }
  // The system object saw them too: the button is held, the keys read through it.
  EXPECT_TRUE(base::cl_System::IsButtonDown(1));
  EXPECT_TRUE(base::cl_System::IsKeyDown(0x1D));
  EXPECT_FALSE(base::cl_System::IsKeyDown(0x1E));
}

TEST_F(InputDeviceTest, DeactivationDropsBufferedInputAndHeldKeys) {
  Listener listener;
  PushKey(SDL_SCANCODE_W, true);
  RunFrames(1);
  ASSERT_EQ(app->events.size(), 1u);
  PushButton(SDL_BUTTON_LEFT, true, 1, 1);
  RunFrames(1);
  EXPECT_TRUE(base::cl_System::IsKeyDown(0x11));
  EXPECT_TRUE(base::cl_System::IsButtonDown(0));

  app->events.clear();
  // Both are queued ahead of the focus loss but in the same frame, so they must be dropped along
  // with the held W and left button.
  PushKey(SDL_SCANCODE_A, true);
  PushWheel(1);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PushKey(SDL_SCANCODE_B, true);  // while inactive: never buffered
  RunFrames(1);
  EXPECT_TRUE(app->events.empty());
  EXPECT_FALSE(base::cl_System::IsKeyDown(0x11));
  EXPECT_FALSE(base::cl_System::IsButtonDown(0));
  EXPECT_EQ(listener.log, "D");

  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  PushKey(SDL_SCANCODE_C, true);
  RunFrames(1);
  ASSERT_EQ(app->events.size(), 1u);
  EXPECT_EQ(app->events[0].key, 0x2E);
  // Activation, then the focus gain lets the devices go and takes them again.
  EXPECT_EQ(listener.log, "DA");
}

TEST_F(InputDeviceTest, ActivationStatesReachListenersOnlyForActiveOrInactive) {
  Listener first, second;
  struct Case {
    int32_t state;
    const char* log;
  };
  for (const Case c : {Case{0, "D"}, Case{1, "A"}, Case{2, "A"}, Case{3, ""}}) {
    first.log.clear();
    second.log.clear();
    input::Message m;
    m.type = input::MessageType::Activate;
    m.state = c.state;
    // State 3 still has to return true, although neither listener hears of it.
    EXPECT_TRUE(win32dx9::MainWindowProc(m));
    EXPECT_EQ(first.log, c.log) << c.state;
    EXPECT_EQ(second.log, c.log) << c.state;
  }
  { Listener gone; }
  win32dx9::NotifyActivate();  // a listener that went is not called
  // The last case cleared the log and added nothing, so this single A comes from NotifyActivate
  // alone.
  EXPECT_EQ(first.log, "A");
}

TEST_F(InputDeviceTest, KeyCodesOutOfRangeReadTheNearestEndAndMovesAreSynthesised) {
  auto* device = Platform()->GetDX9InputDevice();
  PushKey(SDL_SCANCODE_ESCAPE, true);  // code 1
  RunFrames(1);
  EXPECT_FALSE(device->IsKeyDown(-5));
  EXPECT_TRUE(device->IsKeyDown(1));
  EXPECT_FALSE(device->IsKeyDown(300));

  PushMotion(30, 40, 1, 1);
  RunFrames(1);
  app->events.clear();
  // The made-up move is popped straight from the device, with no frame run in between. It repeats
  // the last cursor position with no movement and sequence 0, which polled records, numbered from
  // above 0, do not carry.
  device->PushMouseMoveEvent();
  base::InputEvent e;
  ASSERT_TRUE(device->PopEvent(e));
  EXPECT_EQ(e.type, InputEvent::MOUSE_MOVE);
  EXPECT_EQ(e.sequence, 0u);
  EXPECT_EQ(e.x, 30);
  EXPECT_EQ(e.y, 40);
  EXPECT_EQ(e.dx, 0);
  EXPECT_FALSE(device->PopEvent(e));
}

}  // namespace

}  // namespace input_device_test
