// A frame of the demo harbour plus 40 generated stage layers, updated and drawn
// through the layers' slots, against a plain loop in the same run that draws the same
// textures and rectangles with the same blend states straight through the device (one
// call a quad, the rain's repeats one call a pass). x_of_plain is our time over the
// plain loop's; draws_ours and draws_plain count the device's draw calls a frame.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "platform/vertex_batch.h"
#include "tools/picture_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds the scene once in a scratch folder. The demo's folders are linked in rather than copied,
// and the generated picture goes to a separate bench folder, so nothing is written through the
// links into the source tree.
struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("scene_layers", 640, 360) {
    if (!ok) return;
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    const std::filesystem::path data = std::filesystem::path(QUARVEL_SOURCE_DIR) / "data";
    std::error_code ec;
    std::filesystem::create_directories(folder / "Scenes" / "bench", ec);
    std::filesystem::create_directory_symlink(data / "Scenes" / "demo", folder / "Scenes" / "demo", ec);
    std::filesystem::create_directory_symlink(data / "particles", folder / "particles", ec);
    picture_writer::Picture gen(64, 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        gen.at(x, y) = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 900 ? picture_writer::Rgb(x * 4, y * 4, 90) : 0;
    picture_writer::WriteTga((folder / "Scenes" / "bench" / "gen.tga").string(), gen);
    // Remembered because the scene is loaded by relative paths with the scratch folder as current
    // folder; the old one is put back once loading is done.
    old = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    ok = scene.LoadProjectFile("demo");
    scene.LoadXml(false);
    // The label matches the folder that holds gen.tga while the generated layers are added, and
    // returns to demo afterwards.
    scene.label = "bench";
    for (int i = 0; i < 40; ++i) {
      base::Variant node;
      node.SetElement("Layer");
      node.Attribute("file")->SetString("gen.tga");
      node.Attribute("label")->SetString(("gen" + std::to_string(i)).c_str());
      // Lays the layers out in ten columns and four rows: layer 23 gets x 610 and y 480.
      node.Attribute("x")->SetFloat(float(100 + (i % 10) * 170));
      node.Attribute("y")->SetFloat(float(300 + (i / 10) * 90));
      node.Attribute("w")->SetFloat(64);
      node.Attribute("h")->SetFloat(64);
      scene.AddLayerFromXml(&node, scene.stageElements, false, true);
    }
    scene.label = "demo";
    scene.camera.SetViewport(0, 0, 640, 360);
    std::filesystem::current_path(old);
  }
  ~Setup() { std::filesystem::current_path(old); }

  std::filesystem::path old;
  cl_Scene scene;
};

Setup& Get() {
  static Setup s;
  return s;
}

// Gives both frames the same lists in the same drawing order, ended by a null pointer that stops
// their loops. The array is static and refilled on each call, so a result holds only until the
// next call with another scene.
const LayerList* const* Lists(cl_Scene& s) {
  static const LayerList* lists[7];
  const LayerList* order[] = {&s.heavenElements, &s.backgroundElements, &s.stageElements, &s.foregroundElements,
                              &s.frontFogElements, &s.rain, nullptr};
  for (int i = 0; i < 7; ++i) lists[i] = order[i];
  return lists;
}

void OurFrame(cl_Scene& scene) {
  // Only our frame moves the scene on, and the update counts toward our time. The plain frame that
  // follows draws the positions this step left behind.
  scene.Update(0.016f);
  for (const LayerList* const* list = Lists(scene); *list; ++list)
    for (const auto& layer : **list) layer->Draw(0, 0);
}

// One textured quad straight through the device.
void Quad(gpu::Device* d, gpu::Texture* texture, float l, float t, float r, float b, float u, float v) {
  // Corners run around the rectangle from the top left, as a triangle fan needs: two triangles
  // sharing the first corner. u and v are the texture coordinates at the right and bottom edges.
  const win32dx9::DIFFBITMAPVERTEX q[4] = {{l, t, 0, 1, 0xFFFFFFFFu, 0, 0},
                                           {r, t, 0, 1, 0xFFFFFFFFu, u, 0},
                                           {r, b, 0, 1, 0xFFFFFFFFu, u, v},
                                           {l, b, 0, 1, 0xFFFFFFFFu, 0, v}};
  d->SetTexture(0, texture);
  d->DrawPrimitiveUP(gpu::PrimitiveType::TriangleFan, 2, q, sizeof q[0]);
}

// Draws an image tile by tile, with one device call for each tile; x and y are the top left corner
// in target pixels and s is the scale.
void PlainImage(gpu::Device* d, gfx::cl_Image* image, float x, float y, float s) {
  if (!image) return;
  for (int r = 0; r < image->GetRows(); ++r)
    for (int c = 0; c < image->GetColumns(); ++c) {
      // Tiles are numbered row by row: with 3 columns, row 1 column 2 is tile 5.
      const size_t index = size_t(r) * size_t(image->GetColumns()) + size_t(c);
      // Cuts the last column to what is left of the image: with 256 wide columns and a 300 wide
      // image, column 1 starts at 256 and is drawn 44 wide. The next line does the same for the
      // height.
      const float w = float(std::min(image->GetColumnWidth(c), image->GetWidth() - image->GetColumnX(c)));
      const float h = float(std::min(image->GetRowHeight(r), image->GetHeight() - image->GetRowY(r)));
      // Direct3D 9 puts pixel centres on whole coordinates, so the half pixel shift lines texels
      // up with pixels.
      const float l = x - 0.5f + float(image->GetColumnX(c)) * s, t = y - 0.5f + float(image->GetRowY(r)) * s;
      // Texture coordinates are relative to the texture's size, which may exceed the part in use:
      // 44 used pixels of a 64 wide texture end at u 0.6875.
      Quad(d, image->GetTileTexture(index), l, t, l + w * s, t + h * s,
           w / float(gfx::cl_Image::TextureSize(image->GetColumnWidth(c))),
           h / float(gfx::cl_Image::TextureSize(image->GetRowHeight(r))));
    }
}

void PlainFrame(cl_Scene& scene, gpu::Device* d) {
  const float s = scene.GetViewScale();
  // All vertices of this frame share one layout, so the format is set once.
  d->SetFVF(win32dx9::DIFFBITMAPVERTEX::FVF);
  for (const LayerList* const* list = Lists(scene); *list; ++list)
    for (const auto& layer : **list) {
      const float x = (layer->x - scene.viewX) * s, y = (layer->y - scene.viewY) * s;
      // Rain is handled apart because it repeats one texture over the whole target; every other
      // layer is drawn as an image at its own place.
      if (auto* rain = dynamic_cast<cl_RainLayer*>(layer.get())) {
        if (!rain->rainImage || !rain->pixels.data) continue;
        const float S = s * rain->scale, tw = float(rain->rainPixels.width), th = float(rain->rainPixels.height);
        const float W = float(grGetTargetWidth()), H = float(grGetTargetHeight());
        // Two passes over the target, the first starting two texture widths to the left and the
        // second one width.
        for (float from : {-2.0f, -1.0f}) {
          grSetBlendScreenFactor(0xFF000000u);
          std::vector<win32dx9::DIFFBITMAPVERTEX> v;
          // i and j count unscaled texture pixels, hence the division by S. With W 640, tw 256 and
          // S 1, the first pass runs from -512 up to 1152 and makes 7 columns; the second runs
          // from -256 up to 896 and makes 5.
          for (float i = from * tw; i <= (W - from * tw) / S; i += tw)
            for (float j = -th; j <= (H + th) / S; j += th) {
              const float l = i * S - 0.5f, t = j * S - 0.5f, r = l + tw * S, b = t + th * S;
              // Six vertices, two separate triangles, because a triangle list can hold all repeats
              // of a pass in one draw call where a fan could not.
              const win32dx9::DIFFBITMAPVERTEX q[6] = {{l, t, 0, 1, ~0u, 0, 0}, {r, t, 0, 1, ~0u, 1, 0}, {r, b, 0, 1, ~0u, 1, 1},
                                                       {l, t, 0, 1, ~0u, 0, 0}, {r, b, 0, 1, ~0u, 1, 1}, {l, b, 0, 1, ~0u, 0, 1}};
              v.insert(v.end(), q, q + 6);
            }
          d->SetTexture(0, rain->rainImage->GetTileTexture(0));
          d->DrawPrimitiveUP(gpu::PrimitiveType::TriangleList, uint32_t(v.size() / 3), v.data(), sizeof v[0]);
        }
        continue;
      }
      if (!layer->image) continue;
      grSetBlendAlpha(true);
      grSetAlphaTest(true);
      PlainImage(d, layer->image, x, y, s);
      // A scrolling layer gets a second copy, offset minus one image width to the side: offset 100
      // and width 640 at scale 1 put it 540 pixels left of the first.
      if (auto* sea = dynamic_cast<cl_ScrollingLayer*>(layer.get()); sea && sea->scroll)
        PlainImage(d, layer->image, x + (sea->offset - float(layer->image->GetWidth())) * s, y, s);
    }
}

void BM_SceneLayers(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device or no demo scene");
    return;
  }
  gpu::Device* device = grGetD3DDevice();
  double ours = 0, peer = 0;
  uint32_t oursDraws = 0, peerDraws = 0;
  for (auto _ : state) {
    // Starting the frame is left out of both timings, while FinishFrame is inside both. Ours must
    // go first, since it updates the scene that the plain frame draws.
    s.Begin2DFrame();
    auto start = Clock::now();
    OurFrame(s.scene);
    oursDraws = s.FinishFrame();
    ours += bench::MsSince(start);
    s.Begin2DFrame();
    start = Clock::now();
    PlainFrame(s.scene, device);
    peerDraws = s.FinishFrame();
    peer += bench::MsSince(start);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["plain_ms"] = peer / n;
  // Both totals cover the same number of frames, so their ratio equals the ratio of the averages.
  state.counters["x_of_plain"] = ours / peer;
  state.counters["draws_ours"] = oursDraws;
  state.counters["draws_plain"] = peerDraws;
}
// Wall time decides how long the benchmark runs, so time spent waiting counts as well.
BENCHMARK(BM_SceneLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
