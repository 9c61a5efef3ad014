// Paints the demo's particle textures into <data>/resources/particle_textures/: a soft
// smoke puff in four cells (2 x 2), a bright spark and a round dot, all white with the
// shape in alpha so that the particle colour tints them. Run from the top of the
// tree: particle_textures [data folder].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::WriteTga;

uint32_t White(float alpha) {
  const int a = int(std::lround(std::fmin(std::fmax(alpha, 0.0f), 1.0f) * 255.0f));
  return uint32_t(a) << 24 | 0x00FFFFFFu;
}

// A small fixed hash for the smoke's lumps: the same picture on every run.
float Hash(int x, int y, int seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

Picture Smoke() {
  const int cell = 32;
  Picture p(2 * cell, 2 * cell);
  for (int c = 0; c < 4; ++c)
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) {
        const float dx = (x + 0.5f) / cell * 2 - 1, dy = (y + 0.5f) / cell * 2 - 1;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float lump = 0.75f + 0.25f * Hash(x / 4, y / 4, c);
        p.at((c % 2) * cell + x, (c / 2) * cell + y) = White((1.0f - r) * lump * 0.8f);
      }
  return p;
}

Picture Spark() {
  Picture p(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const float dx = std::fabs(x - 7.5f) / 8, dy = std::fabs(y - 7.5f) / 8;
      const float core = std::exp(-8.0f * (dx * dx + dy * dy));
      const float rays =
          std::fmax(std::exp(-40.0f * dy * dy) * (1 - dx), std::exp(-40.0f * dx * dx) * (1 - dy));
      p.at(x, y) = White(core + 0.6f * rays);
    }
  return p;
}

Picture Dot() {
  Picture p(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const float dx = x - 3.5f, dy = y - 3.5f;
      p.at(x, y) = White(4.0f - std::sqrt(dx * dx + dy * dy));
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  const std::string folder = data + "/resources/particle_textures";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const struct {
    const char* name;
    Picture picture;
  } pictures[] = {{"particle_smoke", Smoke()}, {"particle_spark", Spark()}, {"particle_dot", Dot()}};
  for (const auto& p : pictures) {
    const std::string path = folder + "/" + p.name + ".tga";
    if (!WriteTga(path, p.picture)) {
      std::fprintf(stderr, "particle_textures: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
