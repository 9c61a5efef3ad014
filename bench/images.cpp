// Pictures: a 4096 x 2048 TGA loaded as an image (decode, split into tiles, edge fill,
// conversion to uncompressed texture files, one texture per tile) against a plain
// loop that decodes it with stb_image and fills one locked 1024 x 1024 texture per
// block; and DXT5 of a 1024 x 1024 tile through the converter against stb_dxt's block
// call looped over the tile. Each pair runs interleaved in one process; x_of_<peer>
// is our time over the peer's.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_helpers.h"
#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "foundation/variant.h"
#include "graphics/dxt_convert.h"
#include "graphics/image.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/render_state.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace {

// Both sizes are multiples of 1024, so PlainLoad cuts the picture into exactly 4 x 2 = 8 full
// blocks and its fixed 1024-pixel copies stay inside the decoded pixels. They must also fit the
// 16-bit size fields of the TGA header.
constexpr int kWidth = 4096, kHeight = 2048;

using Clock = std::chrono::steady_clock;

// The system with a small window and the drawing layer, as start-up makes it, and
// the picture file.
struct Setup : bench::WindowedSystem {
  Setup() : WindowedSystem("images", 320, 240) {
    gfx::RegisterPictureLoaders();
    // The path must be set before WritePicture, which opens it.
    tga = (folder / "big.tga").string();
    WritePicture();
  }
  // A painted-looking picture: smooth shading with some detail, 32 bits, top down.
  void WritePicture() {
    // The 18-byte TGA header: type 2 is uncompressed true colour, and sizes are stored low byte
    // first, so 4096 becomes 0, 16 and 2048 becomes 0, 8.
    std::vector<uint8_t> v = {0,
                              0,
                              2,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              0,
                              uint8_t(kWidth),
                              uint8_t(kWidth >> 8),
                              uint8_t(kHeight),
                              uint8_t(kHeight >> 8),
                              32,
                              0x28};
    v.reserve(v.size() + size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        // TGA stores blue, green, red, alpha. The casts wrap on purpose-free arithmetic: at x =
        // 4095 red is 255 plus 0 to 4, so 259 would be stored as 3.
        v.push_back(uint8_t(x * 7 + y)), v.push_back(uint8_t(y / 8)),
            v.push_back(uint8_t(x / 16 + (x ^ y) % 5));
        v.push_back(0xFF);
      }
    FILE* f = std::fopen(tga.c_str(), "wb");
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
  }

  std::string tga;
};

Setup& Get() {
  // Built on the first call and kept, so writing the picture stays out of the timed loop.
  static Setup s;
  return s;
}

// The peer: the plain way to get the picture into textures.
void PlainLoad(const std::string& path, gpu::Device* device) {
  base::Blob bytes;
  base::LoadBinaryFile(path.c_str(), bytes);
  int w = 0, h = 0, comp = 0;
  // Asking for 4 channels gives RGBA bytes whatever the file holds; comp only reports the file's
  // own count.
  stbi_uc* rgba = stbi_load_from_memory(bytes.data, int(bytes.size), &w, &h, &comp, 4);
  std::vector<gpu::Texture*> textures;
  for (int by = 0; by < h; by += 1024)
    for (int bx = 0; bx < w; bx += 1024) {
      gpu::Texture* t = nullptr;
      device->CreateTexture(1024, 1024, 1, 0, gpu::Format::A8R8G8B8, gpu::Pool::Managed, &t);
      gpu::LockedRect lr;
      t->LockRect(0, &lr, nullptr, gpu::kLockDiscard);
      for (int y = 0; y < 1024; ++y) {
        const stbi_uc* src = rgba + (size_t(by + y) * w + size_t(bx)) * 4;
        // The pitch is in bytes and may exceed 4096, so the row offset is added before the cast to
        // 32-bit pixels.
        auto* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.bits) + size_t(y) * lr.pitch);
        // Packs RGBA bytes into 0xAARRGGBB: 10, 20, 30, FF in hex becomes 0xFF102030.
        for (int x = 0; x < 1024; ++x, src += 4)
          dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
      }
      t->UnlockRect(0);
      textures.push_back(t);
    }
  stbi_image_free(rgba);
  // Released only after the last block is filled, so all the textures exist at once.
  for (gpu::Texture* t : textures) t->Release();
}

void BM_ImageFromTga(benchmark::State& state) {
  Setup& s = Get();
  if (!s.ok) {
    state.SkipWithError("no graphics device");
    return;
  }
  gpu::Device* device = grGetD3DDevice();
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    {
      // The inner scope destroys the image before the clock is read, so its teardown is counted
      // just as PlainLoad's releases are.
      gfx::cl_Image image;
      if (!image.Load(s.tga.c_str())) state.SkipWithError("the picture did not load");
      benchmark::DoNotOptimize(image.GetTileTexture(0));
    }
    ours += bench::MsSince(start);
    start = Clock::now();
    PlainLoad(s.tga, device);
    peer += bench::MsSince(start);
  }
  const double n = double(state.iterations());
  state.counters["ours_ms"] = ours / n;
  state.counters["stb_ms"] = peer / n;
  // Both totals cover the same iterations, so their ratio needs no division by n.
  state.counters["x_of_stb"] = ours / peer;
}
BENCHMARK(BM_ImageFromTga)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_Dxt5Tile(benchmark::State& state) {
  base::SetTraceOutput([](const char*) {});
  base::PixelBuffer32 tile;
  tile.Create(1024, 1024);
  std::vector<uint8_t> rgba(size_t(1024) * 1024 * 4);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      uint8_t* p = tile.Pixel(x, y);
      // Alpha falls from 255 at x = 0 to 0 at x = 1023 and changes every 4 pixels, so it is
      // constant within each 4 x 4 block.
      p[0] = uint8_t(x * 3 + y), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = uint8_t(255 - x / 4);
      uint8_t* q = &rgba[(size_t(y) * 1024 + x) * 4];
      // Swaps the first and third bytes, because the tile holds BGRA while stb_dxt reads RGBA.
      q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
    }
  // 1024 / 4 = 256 blocks each way, 16 bytes per block.
  std::vector<uint8_t> out(size_t(256) * 256 * 16);
  double ours = 0, peer = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    base::Blob blob;
    gfx::ConvertTextureToDXT(blob, tile, 1024, 1024, true, false, true);
    benchmark::DoNotOptimize(blob.data);
    ours += bench::MsSince(start);
    start = Clock::now();
    uint8_t block[64];
    uint8_t* o = out.data();
    for (int by = 0; by < 1024; by += 4)
      for (int bx = 0; bx < 1024; bx += 4, o += 16) {
        // Gathers four 16-byte row pieces into one contiguous block. For bx = 8, by = 4, j = 1 the
        // source offset is (5 * 1024 + 8) * 4 = 20512.
        for (int j = 0; j < 4; ++j) std::memcpy(block + j * 16, &rgba[(size_t(by + j) * 1024 + bx) * 4], 16);
        // The 1 asks for alpha, which makes the output 16 bytes instead of 8 and matches the step
        // of o.
        stb_compress_dxt_block(o, block, 1, STB_DXT_NORMAL);
      }
    benchmark::DoNotOptimize(out.data());
    peer += bench::MsSince(start);
  }
  state.counters["ours_ms"] = ours / double(state.iterations());
  state.counters["stb_dxt_ms"] = peer / double(state.iterations());
  state.counters["x_of_stb_dxt"] = ours / peer;
}
BENCHMARK(BM_Dxt5Tile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
