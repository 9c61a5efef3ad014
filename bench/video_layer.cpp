// Video layers per frame: a scene with four video layers (640 x 360 MPEG-4 movies, two
// looping at once and two pausing a second between runs), each updated and drawn
// through the layer's slots for 600 frames, against the movie player itself playing
// the same movies in the same modes into the same rectangles, in the same run,
// interleaved frame by frame on one movie clock. x_of_player is our time over the
// player's; allocations_per_frame counts what our frames allocate once the movies run.
#include <benchmark/benchmark.h>

#include "bench/allocation_count.h"
#include "bench/bench_platform.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "backend/movie.h"
#include "game/scene.h"
#include "game/video_layer.h"
#include "platform/movie_player.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 4, kFrames = 600;
constexpr float kFrameSeconds = 0.04f;  // 25 frames a second, as the movies

uint64_t g_movieClock = 0;
uint64_t MovieClock() { return g_movieClock; }

// Decoding and uploads on the calling thread, as in the movie benchmark: the figure is
// the movies' work rather than the software rasteriser's hand-offs.
const char* SingleThreadedRasteriser() {
  setenv("LP_NUM_THREADS", "0", 0);
  return "video_layer";
}

struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem(SingleThreadedRasteriser(), 640, 360) {
    if (!ok) return;
    std::error_code ec;
    std::filesystem::create_directories(folder / "movie", ec);
    std::filesystem::copy_file(std::string(QUARVEL_TEST_MOVIES) + "/wide.mp4", folder / "movie/wide.bik",
                               std::filesystem::copy_options::overwrite_existing, ec);
    old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    movie::SetClock(&MovieClock);
    // One scene unit a pixel; the four quarters of the window.
    scene.label = "bench";
    scene.width = 640, scene.height = 360;
    scene.camera.SetViewport(0, 0, 640, 360);
    scene.zoom = 2.0f;
    for (int i = 0; i < kLayers; ++i) {
      const bool pausing = i % 2 == 1;
      base::Variant node;
      node.SetElement("VideoLayer");
      node.Attribute("file")->SetString("movie/wide.bik");
      node.Attribute("label")->SetString(("video" + std::to_string(i)).c_str());
      node.Attribute("x")->SetFloat(float(320 * (i % 2)));
      node.Attribute("y")->SetFloat(float(180 * (i / 2)));
      node.Attribute("w")->SetFloat(320);
      node.Attribute("h")->SetFloat(180);
      node.Attribute("playmode")->SetInt(pausing ? 2 : 1);
      // Equal waits: a fixed pause, so both sides rest for the same frames.
      node.Attribute("min_time")->SetFloat(pausing ? 1.0f : 0.0f);
      node.Attribute("max_time")->SetFloat(pausing ? 1.0f : 0.0f);
      scene.AddLayerFromXml(&node, scene.stageElements, false, true);
      auto& player = players[size_t(i)];
      player = std::make_unique<BinkVideoPlayer>();
      ok = ok && player->Open("movie/wide.bik", true);
      player->Play(pausing ? BinkVideoPlayer::LOOP_WITH_PAUSE : BinkVideoPlayer::LOOP);
      player->SetPauseRange(pausing ? 1.0f : 0.0f, pausing ? 1.0f : 0.0f);
    }
    ok = ok && scene.stageElements.size() == size_t(kLayers);
    size_t i = 0;
    for (const auto& layer : scene.stageElements) {
      auto* video = dynamic_cast<cl_VideoLayer*>(layer.get());
      ok = ok && video && video->IsOpen() && i < layers.size();
      if (ok) layers[i++] = video;
    }
  }
  ~Setup() {
    movie::SetClock(nullptr);
    std::filesystem::current_path(old);
  }

  std::filesystem::path old;
  cl_Scene scene;
  std::array<std::unique_ptr<BinkVideoPlayer>, kLayers> players;
  std::array<const cl_VideoLayer*, kLayers> layers{};  // the scene's, in its order
};

Setup& Get() {
  static Setup s;
  return s;
}

void OurFrame(cl_Scene& scene) {
  for (const auto& layer : scene.stageElements) {
    layer->Draw(0, 0);
    layer->Update(kFrameSeconds);
  }
}

void PlayerFrame(Setup& s) {
  const float scale = s.scene.GetViewScale();
  for (int i = 0; i < kLayers; ++i) {
    const cl_Layer& layer = *s.layers[size_t(i)];
    float x = 0.0f, y = 0.0f;
    layer.ScreenPosition(0, 0, x, y);
    s.players[size_t(i)]->Render(x, y, layer.w * scale, layer.h * scale, 1.0f);
    s.players[size_t(i)]->Update(kFrameSeconds);
  }
}

void BM_VideoLayers(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device, or the generated movie is missing");
    return;
  }
  double ours = 0, player = 0;
  uint64_t allocations = 0, counted = 0;
  int frame = 0;
  for (auto _ : state) {
    g_movieClock += uint64_t(kFrameSeconds * 1000.0f);
    s.Begin2DFrame();
    auto start = Clock::now();
    const uint64_t before = g_allocations.load();
    OurFrame(s.scene);
    // The first frames open the decoders and make the textures.
    if (++frame > 10) allocations += g_allocations.load() - before, ++counted;
    s.FinishFrame();
    ours += bench::MsSince(start);
    s.Begin2DFrame();
    start = Clock::now();
    PlayerFrame(s);
    s.FinishFrame();
    player += bench::MsSince(start);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["player_ms"] = player / n;
  state.counters["x_of_player"] = player > 0 ? ours / player : 0;
  state.counters["allocations_per_frame"] = counted ? double(allocations) / double(counted) : 0;
}
BENCHMARK(BM_VideoLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kFrames);

}  // namespace
