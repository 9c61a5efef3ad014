// The sea chart in the running demo, in-process on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe) in a copy of data/: once the harbour's crate has given up
// its chart the hud shows the map item, which opens the chart over the hud; holding the
// right arrow turns the view, four landmarks are clicked and noted, the ship mark is
// dragged on the chart to where the bearings agree, and the "found" message ends it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game_api/portolan.h"
#include "platform/tests/platform_fixture.h"

namespace sea_chart_demo_test {

namespace {

constexpr int kWidth = 640, kHeight = 360;

// The notable marks of the demo's chart in the order they are noted, turning right from
// heading 0: the castle, the town, the ruin and the lighthouse.
const char* const kOrder[] = {"castell", "town", "ruine", "lighthouse"};

struct Seen {
  bool itemBeforeChart = false;
  bool opened = false;
  float headingAfterHold = 0.0f;
  size_t noted = 0;
  uint32_t maskPixel = 0, seaPixel = 0;
  int agreeing = -1;
  bool closed = false;
};
Seen g_seen;
testutil::TraceCapture* g_trace = nullptr;
size_t g_next = 0;  // the next landmark of kOrder to note
bool g_holding = false;

bool Said(const char* text) { return g_trace && g_trace->Contains(text); }

cl_Session* Session(demotest::SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

template <class T>
T* Find(demotest::SteppedFrame& f, const char* name = nullptr) {
  cl_Session* s = Session(f);
  if (!s || !s->gui || !s->gui->GetFrame()) return nullptr;
  std::vector<ahead::GuiWidget*> stack{s->gui->GetFrame()};
  while (!stack.empty()) {
    ahead::GuiWidget* w = stack.back();
    stack.pop_back();
    const CSS::Var* n = w->Properties().FindMember("name");
    const char* text = n ? n->GetCString() : nullptr;
    if (auto* t = dynamic_cast<T*>(w); t && (!name || (text && std::string(text) == name))) return t;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) stack.push_back(c);
  }
  return nullptr;
}

gameapi::Portolan* Chart(demotest::SteppedFrame& f) { return Find<gameapi::Portolan>(f); }

// The chart's landmark on the horizon of the given type (the first after the ranges).
const gameapi::PortolanLandmark* Landmark(gameapi::Portolan* chart, const char* type) {
  const int32_t t = gameapi::FindPortolanLandmarkType(type);
  for (const gameapi::PortolanLandmark& l : chart->GetLandmarks())
    if (l.type == t) return &l;
  return nullptr;
}

void MouseAt(float x, float y, bool down) {
  int wx = 0, wy = 0;
  demotest::LayoutToWindow(x, y, &wx, &wy);
  platformtest::PushMotion(wx, wy, 1, 1);
  platformtest::PushButton(SDL_BUTTON_LEFT, down, wx, wy);
}

// The right arrow's middle (72 x 72 at 970, 280 of the screen).
void HoldRight(bool down) {
  MouseAt(970 + 36, 280 + 36, down);
  g_holding = down;
}

// Turning right until the next landmark stands near the middle of the view, then a click
// on its reference point; true once the four are noted.
bool TurnAndNote(demotest::SteppedFrame& f) {
  gameapi::Portolan* chart = Chart(f);
  if (!chart || g_next >= 4) return true;
  if (chart->GetBearings().size() < g_next) return false;  // the last click is still on its way
  const gameapi::PortolanLandmark* l = Landmark(chart, kOrder[g_next]);
  if (!l) return true;
  float off = l->bearing - chart->GetHeading();
  off -= 360.0f * std::floor((off + 180.0f) / 360.0f);
  if (std::fabs(off) > 8.0f) {
    if (!g_holding) HoldRight(true);
    return false;
  }
  if (g_holding) {
    HoldRight(false);
    g_seen.headingAfterHold = chart->GetHeading();
    return false;  // one frame for the release; the view stops
  }
  const float anchor = gameapi::PortolanLandmarkTypes[l->type].anchor;
  const float x = 362.0f + l->sprite->GetFloatValue("xpos", 0.0f) + anchor, y = 70.0f + 300.0f;
  demotest::ClickLayout(x, y);
  ++g_next;
  return false;
}

// Turning the view round to four landmarks is most of the run: frames of 100 ms turn it
// 5 degrees each, inside the 8 degrees a landmark is waited for.
constexpr uint32_t kFrameMs = demotest::kWaitingFrameMs;

base::cl_Module* CreateChartFrame() {
  auto* frame = new demotest::SteppedFrame;
  using F = demotest::SteppedFrame;
  frame->m_maxFrames = 6000;
  frame->m_steps = demotest::StartNewGame();
  const std::vector<demotest::SteppedFrame::Step> own = {
      // No map item before the crate is opened; the crate gives up the chart.
      {[](F& f) { return demotest::SceneSettled(f, "demo") && Said("the keeper has met the hero"); },
       [](F& f) {
         g_seen.itemBeforeChart = Find<ahead::GuiWidget>(f, "map_button") != nullptr;
         demotest::RunScript("hudhotspots::OnTrigger(\"crate\");");
       }},
      {[](F& f) { return Find<ahead::GuiWidget>(f, "map_button") != nullptr; },
       [](F&) { demotest::ClickLayout(1040 + 32, 16 + 32); }},
      {[](F& f) { return Chart(f) != nullptr; }, [](F&) { g_seen.opened = true; }},
      // The spyglass's wood and the waves in its window are drawn.
      {[](F& f) { return true; },
       [](F&) {
         int wx = 0, wy = 0;
         demotest::LayoutToWindow(100, 600, &wx, &wy);
         g_seen.maskPixel = demotest::ReadPixel(wx, wy);
         demotest::LayoutToWindow(662, 600, &wx, &wy);
         g_seen.seaPixel = demotest::ReadPixel(wx, wy);
       }},
      {[](F& f) { return TurnAndNote(f); },
       [](F& f) {
         g_seen.noted = Chart(f)->GetBearings().size();
         demotest::ClickLayout(1020 + 48, 20 + 48);  // the chart button
       }},
      // The ship mark, pressed in the middle of the chart, dragged to the ship's place.
      {[](F& f) { return Chart(f)->IsChartShown(); }, [](F&) { MouseAt(640, 360, true); }},
      {[](F& f) { return Chart(f)->IsDragging(); },
       [](F&) {
         int wx = 0, wy = 0;
         for (float x : {635.0f, 628.0f, 620.0f}) {
           demotest::LayoutToWindow(x, 360, &wx, &wy);
           platformtest::PushMotion(wx, wy, -2, 0);
         }
       }},
      {[](F& f) { return Chart(f)->GetAgreeing() == 4; },
       [](F& f) {
         g_seen.agreeing = Chart(f)->GetAgreeing();
         MouseAt(620, 360, false);
       }},
      // The message shows, its note comes back "found", and the script closes the chart.
      {[](F& f) { return Chart(f) == nullptr && Said("portolan: the chart is closed, found 1"); },
       [](F&) {
         g_seen.closed = true;
         base::cl_System::Get()->SetQuit(true);
       }},
  };
  frame->m_steps.insert(frame->m_steps.end(), own.begin(), own.end());
  return frame;
}

TEST(SeaChartDemo, TheMapItemOpensTheChartAndFourBearingsFindTheShip) {
  demotest::DemoCopy demo;
  g_seen = Seen();
  g_next = 0;
  g_holding = false;
  const std::string traced =
      demotest::RunDemo(demo, kWidth, kHeight, "", &CreateChartFrame, g_trace, kFrameMs);
  ResetGameOptions();
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped at step " << demotest::g_lastSteps << "\n" << traced;
  EXPECT_EQ(traced.find(".cis("), std::string::npos) << traced;
  // The demo's chart file, pictures and waves are all there.
  for (const char* fault : {"WARNING: Portolan", "'movie/PortolanOcean", "'portolan/", "texture portolan/"})
    EXPECT_EQ(traced.find(fault), std::string::npos) << fault << "\n" << traced;

  EXPECT_FALSE(g_seen.itemBeforeChart);
  EXPECT_TRUE(g_seen.opened);
  EXPECT_GT(g_seen.headingAfterHold, 0.0f) << "the right arrow turned the view";
  EXPECT_EQ(g_seen.noted, 4u);
  // Dark wood (48, 32, 22) round the window; the sea in it is blue-green.
  EXPECT_NEAR(int(g_seen.maskPixel >> 16 & 0xFF), 48, 4);
  EXPECT_NEAR(int(g_seen.maskPixel & 0xFF), 22, 4);
  EXPECT_GT(int(g_seen.seaPixel & 0xFF), int(g_seen.seaPixel >> 16 & 0xFF)) << std::hex << g_seen.seaPixel;
  EXPECT_EQ(g_seen.agreeing, 4);
  EXPECT_TRUE(g_seen.closed);
}

}  // namespace

}  // namespace sea_chart_demo_test
