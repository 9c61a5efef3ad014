// The chest's key puzzle in the running demo, end to end in-process on the real platform
// (SDL's offscreen window, OpenGL on llvmpipe) in a copy of data/: a click on the house's
// chest opens the jigsaw ("Back" closes it again); right clicks turn each piece upright
// and drags lay it on its place, all through pushed SDL input; the twelfth opens the
// lock, drags to 60, 300, 172, 323 and 0 open the chest, which sets its game value and
// writes a diary page.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game_api/diary.h"
#include "game_api/key_puzzle.h"
#include "gui/gui_controls.h"
#include "gui/gui_texture.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace key_puzzle_demo_test {

namespace {

const Vector2 kChest(909.0f, 326.0f);  // the chest's middle in the house's picture

struct Seen {
  bool backClosed = false;
  bool jigsawOpened = false;
  size_t pieces = 0;
  int rightClicks = 0, drags = 0, lockDrags = 0;
  bool lockOpened = false;
  std::string chestValue;
  std::string diary;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

bool Said(const char* text) { return g_trace && g_trace->Contains(text); }

using demotest::FindSessionWidget;
using demotest::SceneSettled;
using demotest::TopSession;

void Window(float x, float y, int& wx, int& wy) { demotest::LayoutToWindow(x, y, &wx, &wy); }

void PushPress(uint8_t button, float x, float y) {
  int wx = 0, wy = 0;
  Window(x, y, wx, wy);
  platformtest::PushMotion(wx, wy, 1, 1);
  platformtest::PushButton(button, true, wx, wy);
}
void PushRelease(uint8_t button, float x, float y) {
  int wx = 0, wy = 0;
  Window(x, y, wx, wy);
  platformtest::PushMotion(wx, wy, 1, 1);
  platformtest::PushButton(button, false, wx, wy);
}

// A point of the piece well inside its opaque pixels, in the layout's space (the
// jigsaw covers the layout; its back sprite's space is the layout's).
bool GripPoint(ahead::GuiWidget* piece, float& x, float& y) {
  auto* rotator = dynamic_cast<ahead::GuiRotator*>(piece);
  const ahead::PickMask* mask =
      rotator && rotator->GetTexture() ? rotator->GetTexture()->PeekPickMask() : nullptr;
  if (!mask) return false;
  const int w = mask->GetWidth(), h = mask->GetHeight();
  float best = 1e9f;
  int bx = -1, by = -1;
  for (int ty = 4; ty < h - 4; ++ty)
    for (int tx = 4; tx < w - 4; ++tx) {
      bool solid = true;
      for (int dy = -4; dy <= 4 && solid; ++dy)
        for (int dx = -4; dx <= 4 && solid; ++dx) solid = mask->Test(tx + dx, ty + dy);
      const float d = std::hypot(float(tx) - float(w) / 2.0f, float(ty) - float(h) / 2.0f);
      if (solid && d < best) best = d, bx = tx, by = ty;
    }
  if (bx < 0) return false;
  // The texel turned with the piece about its middle.
  const float a = piece->GetFloatValue("angle", 0.0f) * 3.14159265f / 180.0f;
  const float dx = float(bx) + 0.5f - float(w) / 2.0f, dy = float(by) + 0.5f - float(h) / 2.0f;
  x = piece->GetFloatValue("xpos", 0.0f) + dx * std::cos(a) - dy * std::sin(a);
  y = piece->GetFloatValue("ypos", 0.0f) + dx * std::sin(a) + dy * std::cos(a);
  return true;
}

// The layout point at `angle` degrees round the dial (as the lock measures it).
void DialPoint(float angle, float& x, float& y) {
  const float a = (angle - 180.0f) * 3.14159265f / 180.0f;
  x = 640.0f - 120.0f * std::sin(a);
  y = 360.0f + 120.0f * std::cos(a);
}

// Plays the puzzle with the mouse, one input every other frame once the jigsaw is open:
// a drag is a press, a move and a release, each in a frame of its own, as a hand makes
// them.
class KeyPuzzleFrame : public demotest::SteppedFrame {
 public:
  void Observe() override {
    if (!m_playing || ++m_tick % 2 != 0) return;
    if (m_dragging) {
      FinishDrag();
    } else if (auto* jigsaw = FindSessionWidget<gameapi::KeyParts>(*this)) {
      PlayJigsaw(jigsaw);
    } else if (auto* lock = FindSessionWidget<gameapi::KeyRotate>(*this)) {
      PlayLock(lock);
    }
  }
  bool m_playing = false;

 private:
  void PlayJigsaw(gameapi::KeyParts* jigsaw) {
    for (ahead::GuiWidget* c = jigsaw->GetBackSprite()->GetFirstChild(); c; c = c->GetNext()) {
      if (!c->Properties().FindMember("tile") || c->GetBoolValue("docked", false)) continue;
      float x = 0, y = 0;
      if (!GripPoint(c, x, y)) return;
      if (c->GetFloatValue("angle", 0.0f) != 0.0f) {
        PushPress(SDL_BUTTON_RIGHT, x, y);
        PushRelease(SDL_BUTTON_RIGHT, x, y);
        ++g_seen.rightClicks;
        return;
      }
      StartDrag(x, y, x + c->GetFloatValue("destx", 0) - c->GetFloatValue("xpos", 0),
                y + c->GetFloatValue("desty", 0) - c->GetFloatValue("ypos", 0));
      ++g_seen.drags;
      return;
    }
  }
  void PlayLock(gameapi::KeyRotate* lock) {
    static constexpr float kCode[] = {0.0f, 60.0f, 300.0f, 172.0f, 323.0f, 0.0f};
    const int step = lock->GetStep();
    if (step < 1 || step > 5 || !lock->GetRotor()) return;
    float turn = kCode[step] - lock->GetRotor()->GetFloatValue("angle", 0.0f);
    turn -= 360.0f * std::floor(turn / 360.0f);
    float x = 0, y = 0, tx = 0, ty = 0;
    DialPoint(180.0f, x, y);
    DialPoint(180.0f + turn, tx, ty);
    StartDrag(x, y, tx, ty);
    ++g_seen.lockDrags;
  }
  void StartDrag(float x, float y, float tx, float ty) {
    PushPress(SDL_BUTTON_LEFT, x, y);
    m_toX = tx, m_toY = ty;
    m_dragging = 1;
  }
  void FinishDrag() {
    int wx = 0, wy = 0;
    Window(m_toX, m_toY, wx, wy);
    if (m_dragging == 1) {
      platformtest::PushMotion(wx, wy, 1, 1);
      m_dragging = 2;
      return;
    }
    platformtest::PushButton(SDL_BUTTON_LEFT, false, wx, wy);
    m_dragging = 0;
  }
  int m_tick = 0;
  int m_dragging = 0;
  float m_toX = 0, m_toY = 0;
};

void ClickChest(demotest::SteppedFrame& f) {
  const Vector2 p = TopSession(f)->GetScene()->SceneToScreen(kChest);
  demotest::Click(int(p.x), int(p.y));
}

base::cl_Module* CreateKeyPuzzleFrame() {
  auto* frame = new KeyPuzzleFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 1500;
  frame->m_steps = {
      {[](F& f) { return SceneSettled(f, "house") && Said("house scene entered"); },
       [](F& f) { ClickChest(f); }},
      // "Back" closes the jigsaw; the chest opens it again.
      {[](F& f) { return FindSessionWidget<gameapi::KeyParts>(f) != nullptr; },
       [](F&) { demotest::ClickLayout(1076 + 90, 24 + 24); }},
      {[](F& f) { return FindSessionWidget<gameapi::KeyParts>(f) == nullptr; },
       [](F& f) {
         g_seen.backClosed = true;
         ClickChest(f);
       }},
      {[](F& f) { return FindSessionWidget<gameapi::KeyParts>(f) != nullptr; },
       [](F& f) {
         g_seen.jigsawOpened = true;
         for (ahead::GuiWidget* c = FindSessionWidget<gameapi::KeyParts>(f)->GetBackSprite()->GetFirstChild();
              c; c = c->GetNext())
           g_seen.pieces += c->Properties().FindMember("tile") != nullptr;
         static_cast<KeyPuzzleFrame&>(f).m_playing = true;
       }},
      {[](F&) { return Said("keyparts: the key is whole"); }, [](F&) {}},
      {[](F&) { return Said("keyrotate: the chest is open"); },
       [](F& f) {
         g_seen.lockOpened = true;
         static_cast<KeyPuzzleFrame&>(f).m_playing = false;
         demotest::RunScript("Debugout(\"chest value \", GetGameValue(\"Values/chest_open\"));");
       }},
      {[](F&) { return Said("chest value "); },
       [](F&) {
         TiXmlPrinter printer;
         if (TiXmlElement* root = gameapi::GuiDiary::Root()) root->Accept(&printer);
         g_seen.diary = printer.Str();
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(KeyPuzzleDemo, TheChestOpensTheJigsawAndTheSolvedLockOpensTheChest) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  const std::string traced = demotest::RunDemo(demo, 640, 360, "QuickLaunch=\"Transit\" StartScene=\"house\"",
                                               &CreateKeyPuzzleFrame, g_trace);
  ResetGameOptions();
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  EXPECT_TRUE(g_seen.backClosed);
  EXPECT_TRUE(g_seen.jigsawOpened);
  EXPECT_EQ(g_seen.pieces, 12u);
  EXPECT_EQ(g_seen.drags, 12) << "every piece laid down once";
  EXPECT_EQ(g_seen.lockDrags, 5);
  EXPECT_TRUE(g_seen.lockOpened);
  EXPECT_NE(traced.find("chest value 1"), std::string::npos) << traced;
  EXPECT_NE(g_seen.diary.find("page_chest"), std::string::npos) << g_seen.diary;
}

}  // namespace

}  // namespace key_puzzle_demo_test
