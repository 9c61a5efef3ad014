// Paints the pictures of the demo's first screens into data/resources/gui/menu/: the
// main menu's background "Main.tga" (a harbour at night in flat painted bands, so that
// it stays small as a run-length TGA), the three looks of the menu buttons and the
// credits panel; and the splash picture "loca/splash.bmp" shown while the engine starts
// (the harbour again, smaller, as an 8-bit BMP with the picture's few colours as its
// palette). Run from the top of the tree: menu_art [data folder].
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

// Night harbour: a banded sky, a moon, a dark headland with a lighthouse, banded water.
Picture Background() {
  const int w = 640, h = 360;
  Picture p(w, h);
  const int horizon = 250;
  for (int y = 0; y < h; ++y) {
    uint32_t c;
    if (y < horizon) {
      const int band = y / 25;  // flat bands keep the runs long
      c = Rgb(14 + band * 6, 18 + band * 8, 48 + band * 9);
    } else {
      const int band = (y - horizon) / 14;
      c = Rgb(10 + band * 3, 24 + band * 4, 46 + band * 5);
    }
    for (int x = 0; x < w; ++x) p.at(x, y) = c;
  }
  // The moon and its reflection.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float dx = float(x - 470), dy = float(y - 80);
      if (dx * dx + dy * dy < 26.0f * 26.0f) p.at(x, y) = Rgb(236, 230, 200);
      if (y > horizon && (y - horizon) % 9 < 3 && std::abs(x - 470) < 30 - (y - horizon) / 6)
        p.at(x, y) = Rgb(170, 168, 150);
    }
  // The headland: a stepped silhouette on the left.
  for (int x = 0; x < 260; ++x) {
    const int top = horizon - 60 + int(std::lround(std::pow(x / 260.0, 1.6) * 60.0));
    for (int y = top; y < horizon + 4; ++y) p.at(x, y) = Rgb(8, 10, 20);
  }
  // The lighthouse with its lit window.
  for (int y = horizon - 130; y < horizon - 55; ++y)
    for (int x = 120 - (y - (horizon - 130)) / 8; x < 140 + (y - (horizon - 130)) / 8; ++x)
      p.at(x, y) = ((y / 12) % 2) ? Rgb(200, 196, 186) : Rgb(150, 40, 40);
  for (int y = horizon - 142; y < horizon - 130; ++y)
    for (int x = 118; x < 142; ++x) p.at(x, y) = Rgb(255, 220, 120);
  return p;
}

// A rounded button with a border; `fill` inside, `edge` around, `glow` outside.
Picture Button(uint32_t fill, uint32_t edge, int inset) {
  const int w = 320, h = 56, r = 14;
  Picture p(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = x < r ? r : x >= w - r ? w - 1 - r : x;
      const int cy = y < r ? r : y >= h - r ? h - 1 - r : y;
      const float d = std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy)));
      if (d > float(r)) continue;
      p.at(x, y) = d > float(r - 3) ? edge : fill;
      if (inset && y < h / 2 && d <= float(r - 3)) p.at(x, y) = fill - 0x00080808u * uint32_t(inset);
    }
  return p;
}

Picture Panel() {
  const int w = 560, h = 320;
  Picture p(w, h, Rgb(10, 14, 34, 220));
  for (int x = 0; x < w; ++x) p.at(x, 0) = p.at(x, 1) = p.at(x, h - 1) = p.at(x, h - 2) = Rgb(214, 180, 96);
  for (int y = 0; y < h; ++y) p.at(0, y) = p.at(1, y) = p.at(w - 1, y) = p.at(w - 2, y) = Rgb(214, 180, 96);
  return p;
}

// An 8-bit BMP: rows from the bottom, each padded to four bytes, the palette in
// first-seen order. Every colour of the picture must fit into the 256 entries.
bool WriteBmp8(const std::string& path, const Picture& p) {
  std::vector<uint32_t> palette;
  std::vector<uint8_t> index(p.px.size());
  for (size_t i = 0; i < p.px.size(); ++i) {
    const uint32_t c = p.px[i] & 0xFFFFFFu;
    size_t k = 0;
    while (k < palette.size() && palette[k] != c) ++k;
    if (k == palette.size()) {
      if (palette.size() == 256) return false;
      palette.push_back(c);
    }
    index[i] = uint8_t(k);
  }
  const uint32_t stride = (uint32_t(p.w) + 3) & ~3u, pixels = 14 + 40 + 4 * 256;
  const uint32_t size = pixels + stride * uint32_t(p.h);
  std::vector<uint8_t> out;
  auto u16 = [&out](uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  };
  auto u32 = [&u16](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  u32(size);
  u32(0);
  u32(pixels);
  u32(40);  // the information header
  u32(uint32_t(p.w));
  u32(uint32_t(p.h));
  u16(1);
  u16(8);
  u32(0);  // uncompressed
  u32(stride * uint32_t(p.h));
  u32(2835);  // 72 dots an inch
  u32(2835);
  u32(256);
  u32(0);
  for (size_t k = 0; k < 256; ++k) u32(k < palette.size() ? palette[k] : 0);
  for (int y = p.h - 1; y >= 0; --y) {
    for (int x = 0; x < p.w; ++x) out.push_back(index[size_t(y) * p.w + x]);
    for (uint32_t x = uint32_t(p.w); x < stride; ++x) out.push_back(0);
  }
  return picture_writer::WriteFile(path, out.data(), out.size());
}

// The splash: the harbour at three quarters of its size.
Picture Splash() {
  const Picture full = Background();
  Picture p(full.w * 3 / 4, full.h * 3 / 4);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) p.at(x, y) = full.px[size_t(y * 4 / 3) * full.w + x * 4 / 3];
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  const std::string folder = data + "/resources/gui/menu";
  std::filesystem::create_directories(folder);
  bool ok = WriteTga(folder + "/Main.tga", Background(), true);
  ok = WriteTga(folder + "/button.tga", Button(Rgb(28, 40, 84, 230), Rgb(120, 130, 170), 0), true) && ok;
  ok =
      WriteTga(folder + "/buttonHover.tga", Button(Rgb(60, 80, 150, 240), Rgb(255, 214, 110), 0), true) && ok;
  ok = WriteTga(folder + "/buttonPressed.tga", Button(Rgb(20, 28, 60, 240), Rgb(255, 214, 110), 2), true) &&
       ok;
  ok = WriteTga(folder + "/panel.tga", Panel(), true) && ok;
  ok = WriteBmp8(data + "/loca/splash.bmp", Splash()) && ok;
  if (!ok) {
    std::fprintf(stderr, "menu_art: cannot write the pictures into %s\n", folder.c_str());
    return 1;
  }
  std::printf("menu_art: wrote the menu pictures into %s\n", folder.c_str());
  return 0;
}
