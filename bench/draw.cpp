// Immediate drawing: 10 000 flat rectangles a frame through grDrawFilledRect (one batch
// flush per shape, gathered by the device into few OpenGL draws), against the same
// rectangles written by hand into one vertex array and drawn at once.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "platform/draw.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

namespace {

// Both benchmarks place rectangles 0 to kRects - 1 with RectOf and time the span from BeginFrame
// to FinishFrame, whose result is summed as the number of draws. Positions and timed span must
// stay alike in the two loops for their counters to be comparable. The 16-bit indices of the
// hand-made batch also limit kRects: 10000 rectangles of 4 vertices end at index 39999, while more
// than 16384 would wrap.
constexpr int kRects = 10000;
constexpr int kWidth = 640, kHeight = 480;

struct Platform : bench::WindowedSystem {
  Platform() : WindowedSystem("draw", kWidth, kHeight) {}
};

Platform& GetPlatform() {
  // Built on the first call and shared by both benchmarks, so the setup runs once, outside the
  // timed loops.
  static Platform platform;
  return platform;
}

// Rectangle i of the frame: a 6 x 5 cell on a grid over the window.
void RectOf(int i, float& x, float& y) {
  // The wrap at 634 and 475 keeps the whole cell inside the window. Rectangle 100 gets x = 700 %
  // 634 = 66 and y = 1 * 5 = 5; at rectangle 8550 y starts again from 0.
  x = float((i * 7) % (kWidth - 6));
  y = float((i / 90 * 5) % (kHeight - 5));
}

// colourRun: how many rectangles in a row share a colour (the state they are drawn in).
void BM_ImmediateRects(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  const int colourRun = int(state.range(0));
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  uint64_t draws = 0, frames = 0;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.Graphics()->BeginFrame();
    grSet2DMode();
    for (int i = 0; i < kRects; ++i) {
      float x, y;
      RectOf(i, x, y);
      // With a run of 100, rectangles 0 to 99 take the first colour, 100 to 199 the second, and
      // 400 is back at the first.
      grDrawFilledRect(x, y, x + 6, y + 5, colours[(i / colourRun) % 4]);
    }
    draws += p.FinishFrame();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  // A count of zero is replaced by 1 here and below, so the division stays defined.
  state.counters["shapes_per_draw"] = double(kRects) * double(frames) / double(draws ? draws : 1);
  state.counters["gl_draws_per_frame"] = double(draws) / double(frames ? frames : 1);
  state.counters["frame_ms"] = ms / double(frames ? frames : 1);
}
BENCHMARK(BM_ImmediateRects)->Arg(kRects)->Arg(100)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same rectangles (one colour) in one array, one draw.
void BM_HandBatchedRects(benchmark::State& state) {
  Platform& p = GetPlatform();
  if (!p.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  // Sized once outside the loop: each frame pays for filling the arrays, not for allocating them.
  std::vector<win32dx9::DIFFBITMAPVERTEX> vertices(size_t(kRects) * 4);
  std::vector<uint16_t> indices(size_t(kRects) * 6);
  uint64_t draws = 0, frames = 0;
  double ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    p.Graphics()->BeginFrame();
    grSet2DMode();
    grSetBlendMode(0xFFFF0000);
    for (int i = 0; i < kRects; ++i) {
      float x, y;
      RectOf(i, x, y);
      // All edges move by the same half pixel, so the size stays 6 x 5: x = 66 gives 65.5 to 71.5.
      const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x + 5.5f, y1 = y + 4.5f;
      win32dx9::DIFFBITMAPVERTEX* v = &vertices[size_t(i) * 4];
      v[0] = {x0, y0, 0.5f, 0.5f, 0xFFFFFFFF, 0, 0};
      v[1] = {x1, y0, 0.5f, 0.5f, 0xFFFFFFFF, 1, 0};
      v[2] = {x1, y1, 0.5f, 0.5f, 0xFFFFFFFF, 1, 1};
      v[3] = {x0, y1, 0.5f, 0.5f, 0xFFFFFFFF, 0, 1};
      const uint16_t b = uint16_t(i * 4);
      uint16_t* q = &indices[size_t(i) * 6];
      // Two triangles share the diagonal from corner 0 to corner 2; rectangle 2 has b = 8 and
      // gives 8, 9, 10 and 8, 10, 11.
      q[0] = b, q[1] = uint16_t(b + 1), q[2] = uint16_t(b + 2), q[3] = b, q[4] = uint16_t(b + 2),
      q[5] = uint16_t(b + 3);
    }
    gpu::Device* d = p.Graphics()->GetDevice();
    d->SetFVF(win32dx9::DIFFBITMAPVERTEX::FVF);
    d->DrawIndexedPrimitiveUP(gpu::PrimitiveType::TriangleList, 0, uint32_t(vertices.size()), kRects * 2,
                              indices.data(), gpu::Format::Index16, vertices.data(),
                              sizeof(win32dx9::DIFFBITMAPVERTEX));
    draws += p.FinishFrame();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ++frames;
  }
  state.counters["shapes_per_draw"] = double(kRects) * double(frames) / double(draws ? draws : 1);
  state.counters["gl_draws_per_frame"] = double(draws) / double(frames ? frames : 1);
  state.counters["frame_ms"] = ms / double(frames ? frames : 1);
}
BENCHMARK(BM_HandBatchedRects)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
