// Cutting the key puzzle: a 1280 x 720 key picture along a mask of 12 and of 255 pieces
// (wavy borders, as a jigsaw has) into piece pictures, boxes and masked copies without
// textures, against a plain loop in the same run that finds every box in one
// pixel-by-pixel pass and makes the same copies. x_of_one_scan is ours over the loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/bench_platform.h"
#include "game_api/key_puzzle_tga.h"

namespace {

using gameapi::KeyImage;
using gameapi::KeyPiece;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1280, kH = 720;

// columns x rows cells numbered from 1, their borders bent by sine waves; a margin
// stays 0.
KeyImage Mask(int columns, int rows) {
  KeyImage mask;
  mask.width = kW, mask.height = kH, mask.depth = 8;
  mask.pixels.assign(size_t(kW) * kH, 0);
  for (int y = 8; y < kH - 8; ++y)
    for (int x = 8; x < kW - 8; ++x) {
      const float fx = float(x - 8) / float(kW - 16) * float(columns) + 0.2f * std::sin(float(y) * 0.05f);
      const float fy = float(y - 8) / float(kH - 16) * float(rows) + 0.2f * std::sin(float(x) * 0.04f);
      int c = int(fx), r = int(fy);
      c = c < 0 ? 0 : c >= columns ? columns - 1 : c;
      r = r < 0 ? 0 : r >= rows ? rows - 1 : r;
      mask.pixels[size_t(y) * kW + x] = uint8_t(1 + r * columns + c);
    }
  return mask;
}

KeyImage Key() {
  KeyImage key;
  key.width = kW, key.height = kH, key.depth = 32;
  key.pixels.resize(size_t(kW) * kH * 4);
  for (size_t i = 0; i < key.pixels.size(); ++i) key.pixels[i] = uint8_t(i * 2654435761u >> 24);
  return key;
}

// The peer: every pixel widens its value's box, then the same copies.
void PlainCut(const KeyImage& key, const KeyImage& mask, std::vector<KeyPiece>& out) {
  int32_t left[256], top[256], right[256], bottom[256];
  bool seen[256] = {};
  uint8_t order[256];
  int found = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t v = mask.pixels[size_t(y) * kW + x];
      if (!v) continue;
      if (!seen[v]) {
        seen[v] = true, order[found++] = v;
        left[v] = right[v] = x, top[v] = bottom[v] = y;
      }
      if (x < left[v]) left[v] = x;
      if (x > right[v]) right[v] = x;
      bottom[v] = y;
    }
  out.assign(size_t(found), KeyPiece());
  for (int i = 0; i < found; ++i) {
    const uint8_t v = order[i];
    KeyPiece& p = out[size_t(i)];
    p.value = v, p.left = left[v], p.top = top[v];
    p.width = right[v] - left[v] + 1, p.height = bottom[v] - top[v] + 1;
    p.pixels.resize(size_t(p.width) * size_t(p.height));
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const size_t at = size_t(top[v] + y) * kW + size_t(left[v] + x);
        uint32_t c = 0;
        if (mask.pixels[at] == v) std::memcpy(&c, &key.pixels[at * 4], 4);
        p.pixels[size_t(y) * size_t(p.width) + size_t(x)] = c;
      }
  }
}

void BM_CutKey(benchmark::State& state, int columns, int rows) {
  const KeyImage key = Key(), mask = Mask(columns, rows);
  std::vector<KeyPiece> ours, peer;
  double oursMs = 0, peerMs = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    gameapi::CutKeyPieces(key, mask, ours);
    benchmark::DoNotOptimize(ours.data());
    oursMs += bench::MsSince(start);
    start = Clock::now();
    PlainCut(key, mask, peer);
    benchmark::DoNotOptimize(peer.data());
    peerMs += bench::MsSince(start);
  }
  if (ours.size() != size_t(columns * rows) || ours.size() != peer.size() ||
      ours.back().pixels != peer.back().pixels)
    state.SkipWithError("the two cuts differ");
  const double n = double(state.iterations());
  state.counters["pieces"] = double(ours.size());
  state.counters["ours_ms"] = oursMs / n;
  state.counters["one_scan_ms"] = peerMs / n;
  state.counters["x_of_one_scan"] = oursMs / peerMs;
}

BENCHMARK_CAPTURE(BM_CutKey, pieces_12, 4, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CutKey, pieces_255, 17, 15)->Unit(benchmark::kMillisecond);

}  // namespace
