// How the harbour and the house look in the running game, end to end in-process on the
// real platform (SDL's offscreen window, OpenGL on llvmpipe) in a copy of data/: the
// brazier's fire plays as a video layer, the pointer changes over the hotspots, the
// candle in the house flickers through the dynamic light, and the window in the harbour,
// dark at first, is lit once the house was visited; a savegame keeps its state, and
// loading it leaves nothing to save.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <set>
#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/xml.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/video_layer.h"
#include "platform/cursor_mgr.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace harbour_look_test {

namespace {

// The middles of the harbour's door and of its window's upper left pane in the scene's
// picture.
const Vector2 kDoor(530.0f, 215.0f), kWindow(720.0f, 169.0f);

struct Seen {
  float windowAtFirst = -1.0f;
  uint32_t windowShownBefore = 0, windowShownAfter = 0;  // its red as drawn
  bool firePlays = false;
  std::set<int32_t> fireIndices;
  Vector2 doorCursorHot{-1, -1}, pointerHot{-1, -1};
  bool cursorShown = false;
  std::set<int> candleReds;
  float windowAfterVisit = -1.0f;
  std::string keptState;
  float windowAfterLoad = -1.0f;
  std::string keptAfterLoad;
  bool needsSaveAfterLoad = true;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;

bool Said(const char* text) { return g_trace && g_trace->Contains(text); }
cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

using demotest::SceneSettled;

using demotest::RunScript;

cl_VideoLayer* Fire(cl_Session& s) {
  return dynamic_cast<cl_VideoLayer*>(s.GetScene()->FindVideoLayer("brazier"));
}

std::string KeptState(cl_Session& s) {
  const TiXmlElement* layers = base::XmlFindPathElement(s.GetGameState(), "Scenes/demo/Layers/window");
  const char* text = layers ? layers->Attribute("window") : nullptr;
  return text ? text : "(none)";
}

// The red of the window's middle in the last frame drawn.
uint32_t WindowRed(cl_Session& s) {
  const Vector2 p = s.GetScene()->SceneToScreen(kWindow);
  return demotest::ReadPixel(int(p.x), int(p.y)) >> 16 & 0xFF;
}

Vector2 CursorHot() {
  const win32dx9::cl_CursorMgr::Cursor* c = win32dx9::GetCursorMgr().GetCurrent();
  return c ? Vector2(float(c->hotX), float(c->hotY)) : Vector2(-1, -1);
}

class LookFrame : public demotest::SteppedFrame {
 public:
  void Observe() override {
    cl_Session* s = Session(*this);
    if (!s || !s->GetScene()) return;
    if (cl_VideoLayer* fire = Fire(*s)) g_seen.fireIndices.insert(fire->HandleCommand("index").GetInt());
    if (s->GetScene()->label != "house") return;
    const base::Variant* light = s->GetScene()->description.FindChild("DynamicLight");
    int red = -1;
    if (light && light->GetAttributeInt("ColorRed", red)) g_seen.candleReds.insert(red);
  }
};

base::cl_Module* CreateLookFrame() {
  auto* frame = new LookFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 3000;
  frame->m_steps = {
      {[](F& f) {
         return Session(f) && Session(f)->actionMgr.cutsceneMode && f.GetFade().state == ScreenFade::CLEAR;
       },
       [](F&) { demotest::PushKey(SDL_SCANCODE_ESCAPE); }},
      // The harbour before the visit: the window dark, the fire playing; the mouse goes
      // over the door.
      {[](F& f) { return SceneSettled(f, "demo") && Said("the keeper has met the hero"); },
       [](F& f) {
         cl_Session& s = *Session(f);
         g_seen.windowAtFirst = s.GetScene()->FindElement("window")->fade.value;
         g_seen.windowShownBefore = WindowRed(s);
         cl_VideoLayer* fire = Fire(s);
         g_seen.firePlays = fire && fire->HandleCommand("playing").GetBool();
         g_seen.pointerHot = CursorHot();
         g_seen.cursorShown = win32dx9::GetCursorMgr().IsVisible();
         const Vector2 door = s.GetScene()->SceneToScreen(kDoor);
         platformtest::PushMotion(int(door.x), int(door.y), 1, 1);
       }},
      {[](F& f) { return f.m_waited > 10; },
       [](F&) {
         g_seen.doorCursorHot = CursorHot();
         RunScript("Transit(\"house\");");
       }},
      // A second in the house, then back.
      {[](F& f) { return SceneSettled(f, "house") && f.m_waited * demotest::kWaitingFrameMs > 1200; },
       [](F&) { RunScript("Transit(\"demo\");"); }},
      // Back in the harbour the window fades in.
      {[](F& f) {
         return SceneSettled(f, "demo") &&
                (Session(f)->GetScene()->FindElement("window")->fade.value >= 1.0f || f.m_waited > 300);
       },
       [](F& f) {
         cl_Session& s = *Session(f);
         g_seen.windowAfterVisit = s.GetScene()->FindElement("window")->fade.value;
         g_seen.windowShownAfter = WindowRed(s);
         g_seen.keptState = KeptState(s);
         RunScript("Debugout(\"quicksaved \", Quicksave());");
       }},
      // Darkened after the save; the load brings the lit window back.
      {[](F&) { return Said("quicksaved 1"); },
       [](F&) { RunScript("SetLayerState(\"window\", 0.0); Debugout(\"quickload \", Quickload());"); }},
      {[](F& f) { return Said("quickload 1") && SceneSettled(f, "demo") && !f.HasLoadingTasks(); },
       [](F& f) {
         cl_Session& s = *Session(f);
         g_seen.windowAfterLoad = s.GetScene()->FindElement("window")->fade.value;
         g_seen.keptAfterLoad = KeptState(s);
         g_seen.needsSaveAfterLoad = s.needsSave;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  return frame;
}

TEST(HarbourLook, FireCursorsCandleAndTheWindowKeptInSavegames) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  const std::string traced = demotest::RunDemo(demo, 640, 360, "QuickLaunch=\"Transit\" StartScene=\"demo\"",
                                               &CreateLookFrame, g_trace, demotest::kWaitingFrameMs);
  ResetGameOptions();

  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  EXPECT_EQ(traced.find("Unable to find cursor"), std::string::npos) << traced;
  EXPECT_EQ(g_seen.windowAtFirst, 0.0f);
  EXPECT_TRUE(g_seen.firePlays);
  EXPECT_GE(g_seen.fireIndices.size(), 6u) << "the fire's movie runs on";
  EXPECT_EQ(g_seen.pointerHot, Vector2(47, 8)) << "the arrow";
  EXPECT_TRUE(g_seen.cursorShown) << "start-up makes the cursor visible";
  EXPECT_EQ(g_seen.doorCursorHot, Vector2(12, 12)) << "the door's own cursor";
  EXPECT_GE(g_seen.candleReds.size(), 3u) << "the candle flickers";
  for (int red : g_seen.candleReds) EXPECT_TRUE(red >= 200 && red <= 255) << red;
  EXPECT_EQ(g_seen.windowAfterVisit, 1.0f);
  EXPECT_GT(g_seen.windowShownAfter, g_seen.windowShownBefore + 100) << "lit, and seen so";
  EXPECT_EQ(g_seen.keptState.rfind("~f_1", 0), 0u) << g_seen.keptState;
  EXPECT_EQ(g_seen.windowAfterLoad, 1.0f);
  EXPECT_EQ(g_seen.keptAfterLoad.rfind("~f_1", 0), 0u) << g_seen.keptAfterLoad;
  EXPECT_FALSE(g_seen.needsSaveAfterLoad);
}

}  // namespace

}  // namespace harbour_look_test
