// The GUI tree's frame: 1 000 nested widgets (10 panels of 9 rows of 10 cells), each a
// flat-colour rectangle drawn in SetGuiColourMode, updated, picked at the mouse and drawn
// every frame on the headless device, against a plain loop that draws the same
// rectangles in the same order and colours with grDrawFilledRect.
// Counters: "x_of_plain" (our frame time over the loop's, medians of interleaved runs;
// at most 1.5 is the target) and the OpenGL draws of a frame for each (no more is the
// target).
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "gui/gui_main.h"
#include "gui/gui_widget.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace {

using ahead::GuiWidget;
using ahead::tRefPtr;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("gui", 640, 480) {}
};

Platform& GetPlatform() {
  static Platform platform;
  return platform;
}

// A widget as a game would write one: its rectangle in one flat colour.
class ColourRect : public GuiWidget {
 public:
  explicit ColourRect(uint32_t colour) : m_colour(colour) {}
  void DrawSelf(float left, float top, float scale, float alpha) override {
    ahead::SetGuiColourMode(m_colour);
    win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
    if (!batch || !batch->AddQuad()) return;
    const float l = left - 0.5f, t = top - 0.5f, r = l + GetXSize() * scale, b = t + GetYSize() * scale;
    win32dx9::AddBitmapVertex(l, t, 0, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, t, 1, 0, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(r, b, 1, 1, 0xFFFFFFFF);
    win32dx9::AddBitmapVertex(l, b, 0, 1, 0xFFFFFFFF);
    batch->Flush();
  }
  uint32_t Colour() const { return m_colour; }

 private:
  uint32_t m_colour;
};

struct Rect {
  float x0, y0, x1, y1;
  uint32_t colour;
};

tRefPtr<ColourRect> Add(GuiWidget* parent, float x, float y, float w, float h, uint32_t colour) {
  tRefPtr<ColourRect> r(new ColourRect(colour));
  r->SetPosition(x, y);
  r->SetSize(w, h);
  r->SetBoolValue("pick", true);
  r->SetParent(parent, false);
  return r;
}

struct Scene {
  Scene() : root(new GuiWidget) {
    for (int p = 0; p < 10; ++p) {
      auto panel = Add(root.Get(), 0, float(p * 48), 640, 46, 0xFF203040);
      for (int r = 0; r < 9; ++r) {
        auto row = Add(panel.Get(), 4, float(2 + r * 5), 632, 4, 0xFF406080);
        for (int c = 0; c < 10; ++c) Add(row.Get(), float(2 + c * 63), 0.5f, 60, 3, 0xFFC0A040);
      }
    }
    // The same rectangles in drawing order, for the plain loop.
    std::vector<GuiWidget*> stack{root.Get()};
    while (!stack.empty()) {
      GuiWidget* w = stack.back();
      stack.pop_back();
      if (auto* r = dynamic_cast<ColourRect*>(w)) {
        float x0 = 0, y0 = 0, x1 = r->GetXSize(), y1 = r->GetYSize();
        r->LocalToWorld(x0, y0);
        r->LocalToWorld(x1, y1);
        rects.push_back({x0, y0, x1, y1, r->Colour()});
      }
      std::vector<GuiWidget*> children;
      for (GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) children.push_back(c);
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
  }
  tRefPtr<GuiWidget> root;
  std::vector<Rect> rects;
  int mouse = 0;
  GuiWidget* picked = nullptr;
};

uint32_t OursFrame(Platform& p, Scene& s) {
  p.Graphics()->BeginFrame();
  grSet2DMode();
  s.root->Update(1.0f, 0.016f);
  s.mouse = (s.mouse + 37) % (640 * 480);
  s.picked = s.root->PickAt(s.mouse % 640, s.mouse / 640, GuiWidget::PICK_INPUT);
  ahead::SetGuiRenderStates();
  s.root->Draw(0, 0, 1, 1);
  return p.FinishFrame();
}

uint32_t PlainFrame(Platform& p, Scene& s) {
  p.Graphics()->BeginFrame();
  grSet2DMode();
  for (const Rect& r : s.rects) grDrawFilledRect(r.x0, r.y0, r.x1, r.y1, r.colour);
  return p.FinishFrame();
}

void BM_GuiTreeFrame(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  Scene scene;
  for (auto _ : state) OursFrame(p, scene);

  const int frames = 5;
  uint32_t oursDraws = 0, plainDraws = 0;
  bench::Seconds([&] { oursDraws = OursFrame(p, scene); }, frames);
  bench::Seconds([&] { plainDraws = PlainFrame(p, scene); }, frames);
  bench::CompareFrames(state, [&] { OursFrame(p, scene); }, [&] { PlainFrame(p, scene); }, frames);
  state.counters["ours_gl_draws"] = oursDraws;
  state.counters["plain_gl_draws"] = plainDraws;
  state.counters["widgets"] = double(scene.rects.size());
}
BENCHMARK(BM_GuiTreeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
