// Paints the demo's pictures into data/: the title picture (a run-length TGA wider
// than one tile), the numbered frames of a looping spark strip with alpha, the
// water's wave normal map and the characters' blob shadow. Run from the top of the
// tree: demo_pictures [data folder].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

// A dusk lake in flat painted bands: sky, sun, two hill ranges, water, a jetty.
Picture Title() {
  const int w = 1280, h = 720;
  Picture p(w, h);
  const int horizon = 430;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c;
      if (y < horizon) {
        const int band = y * 9 / horizon;  // flat bands, as brush strokes
        c = Rgb(40 + band * 22, 30 + band * 14, 90 + band * 6);
      } else {
        const int band = (y - horizon) * 6 / (h - horizon);
        c = Rgb(30 + band * 4, 40 + band * 6, 80 + band * 5);
      }
      const float dx = float(x - 900), dy = float(y - 300);
      if (dx * dx + dy * dy < 70.0f * 70.0f && y < horizon) c = Rgb(250, 200, 120);
      const int far = horizon - 60 + int(30.0 * std::sin(x * 0.008) + 18.0 * std::sin(x * 0.021 + 1.0));
      const int near = horizon - 20 + int(40.0 * std::sin(x * 0.005 + 2.0) + 10.0 * std::sin(x * 0.03));
      if (y >= far && y < horizon) c = Rgb(70, 55, 95);
      if (y >= near && y < horizon) c = Rgb(35, 45, 60);
      // The sun's reflection: broken stripes on the water.
      if (y > horizon && std::abs(x - 900) < 60 - (y - horizon) / 6 && (y / 6) % 2 == 0)
        c = Rgb(200, 150, 100);
      if (x > 150 && x < 470 && y > 560 && y < 585) c = Rgb(90, 60, 40);
      if (((x > 180 && x < 195) || (x > 420 && x < 435)) && y >= 585 && y < 650) c = Rgb(70, 45, 30);
      p.at(x, y) = c;
    }
  }
  return p;
}

// Frame i of 8: a glowing spark on a small orbit, its alpha falling off from the centre.
Picture Spark(int i) {
  const int s = 48;
  Picture p(s, s, 0x00000000);
  const float a = float(i) / 8.0f * 6.2831853f;
  const float cx = 24.0f + 10.0f * std::cos(a), cy = 24.0f + 10.0f * std::sin(a);
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      const float d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
      if (d >= 9.0f) continue;
      const int alpha = int(255.0f * (1.0f - d / 9.0f));
      p.at(x, y) = Rgb(255, 220 - int(d * 10), 120 - int(d * 12), alpha);
    }
  return p;
}

// Tiling ripples as a normal map: x and y of the normal in red and green, z in blue.
Picture WaveNormals() {
  const int s = 64;
  Picture p(s, s);
  const float k = 6.2831853f / float(s);
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      const float nx = 0.35f * std::cos(x * k * 2) * std::cos(y * k);
      const float ny = 0.35f * std::sin(y * k * 3 + x * k);
      const float nz = std::sqrt(std::max(0.0f, 1.0f - nx * nx - ny * ny));
      p.at(x, y) = Rgb(int(128 + 127 * nx), int(128 + 127 * ny), int(128 + 127 * nz));
    }
  return p;
}

// The spot a character's hip and feet leave on the ground: black, its alpha a smooth
// hill that is zero at the rim, so the quad's edges never show.
Picture BlobShadow() {
  const int s = 64;
  Picture p(s, s, 0x00000000);
  const float c = (s - 1) * 0.5f, r = s * 0.5f;
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      const float d = std::sqrt((x - c) * (x - c) + (y - c) * (y - c)) / r;
      if (d >= 1.0f) continue;
      const float k = 1.0f - d * d;
      p.at(x, y) = Rgb(0, 0, 0, int(200.0f * k * k + 0.5f));
    }
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  std::filesystem::create_directories(data + "/pictures");
  std::filesystem::create_directories(data + "/Shader");
  bool ok = WriteTga(data + "/pictures/title.tga", Title(), true);
  for (int i = 0; i < 8; ++i)
    ok = WriteTga(data + "/pictures/spark_" + std::to_string(i) + ".tga", Spark(i), true) && ok;
  ok = WriteTga(data + "/Shader/WaterNormal2.tga", WaveNormals(), false) && ok;
  ok = WriteTga(data + "/pictures/blobbshadow.tga", BlobShadow(), true) && ok;
  if (!ok) std::fprintf(stderr, "demo_pictures: cannot write into %s\n", data.c_str());
  return ok ? 0 : 1;
}
