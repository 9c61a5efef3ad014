// The diary's pictures: the open book's cover, the paper of both sides in two variants
// ("diary/paper1_front.tga" ...), the chapters' opening spread, the page arrows and the
// chapter tab, and the hud's book button. Flat colours and horizontal rules keep the
// run-length TGAs small.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

constexpr int kPageW = 500, kPageH = 540;

// Ruled paper; the red margin rule stands at the spine's side of each page.
Picture Paper(uint32_t paper, uint32_t rule, bool front) {
  Picture p(kPageW, kPageH, paper);
  for (int y = 70; y < kPageH - 30; y += 30)
    for (int x = 20; x < kPageW - 20; ++x) p.at(x, y) = rule;
  const int margin = front ? 36 : kPageW - 37;
  for (int y = 0; y < kPageH; ++y) p.at(margin, y) = Rgb(196, 90, 80);
  // The edge at the spine lies in the binding's shadow.
  for (int y = 0; y < kPageH; ++y)
    for (int i = 0; i < 6; ++i) p.at(front ? i : kPageW - 1 - i, y) = Rgb(190, 180, 156);
  return p;
}

// The opening spread: plain paper inside a double frame.
Picture Opening(bool front) {
  Picture p(kPageW, kPageH, Rgb(244, 236, 214));
  for (int inset : {24, 30})
    for (int y = inset; y < kPageH - inset; ++y)
      for (int x = inset; x < kPageW - inset; ++x)
        if (y == inset || y == kPageH - inset - 1 || x == inset || x == kPageW - inset - 1)
          p.at(x, y) = Rgb(120, 80, 40);
  for (int y = 0; y < kPageH; ++y)
    for (int i = 0; i < 6; ++i) p.at(front ? i : kPageW - 1 - i, y) = Rgb(200, 190, 166);
  return p;
}

// The cover the pages lie on: leather with a darker rim and spine, corners cut.
Picture Book() {
  const int w = 1100, h = 640;
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int corner = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
      const int cx = std::min(x, w - 1 - x), cy = std::min(y, h - 1 - y);
      if (cx + cy < 14) continue;  // cut corners stay clear
      uint32_t c = Rgb(92, 58, 34);
      if (corner < 10) c = Rgb(60, 36, 20);
      if (std::abs(x - w / 2) < 12) c = Rgb(54, 32, 18);
      p.at(x, y) = c;
    }
  return p;
}

// An arrow on a round plate; `left` points back.
Picture Arrow(bool left) {
  const int s = 56;
  Picture p(s, s);
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      const int dx = x - s / 2, dy = y - s / 2;
      if (dx * dx + dy * dy > 26 * 26) continue;
      p.at(x, y) = Rgb(92, 58, 34);
      const int ax = left ? -dx : dx;
      if (ax > -12 && ax < 12 && std::abs(dy) < 12 - ax) p.at(x, y) = Rgb(240, 226, 190);
    }
  return p;
}

Picture Tab() {
  Picture p(140, 40, Rgb(150, 40, 40));
  for (int x = 0; x < 140; ++x) p.at(x, 0) = p.at(x, 39) = Rgb(90, 20, 20);
  for (int y = 0; y < 40; ++y) p.at(0, y) = p.at(139, y) = Rgb(90, 20, 20);
  return p;
}

// The hud's book: a closed brown book with the pages' edge showing.
Picture BookButton() {
  Picture p(64, 64);
  for (int y = 8; y < 56; ++y)
    for (int x = 12; x < 52; ++x) p.at(x, y) = Rgb(110, 68, 38);
  for (int y = 12; y < 52; ++y)
    for (int x = 46; x < 50; ++x) p.at(x, y) = Rgb(236, 228, 206);
  for (int y = 8; y < 56; ++y)
    for (int x = 12; x < 17; ++x) p.at(x, y) = Rgb(70, 40, 22);
  for (int x = 22; x < 42; ++x) p.at(x, 24) = p.at(x, 30) = Rgb(220, 190, 120);
  return p;
}

}  // namespace

// Writes the diary's pictures under `guiFolder` (the GUI's source folder); exits
// non-zero when a file cannot be written.
void PaintDiaryArt(const std::string& guiFolder) {
  bool ok = true;
  const uint32_t papers[2] = {Rgb(246, 240, 222), Rgb(238, 226, 196)};
  const uint32_t rules[2] = {Rgb(170, 190, 215), Rgb(180, 160, 130)};
  for (int v = 0; v < 2; ++v)
    for (bool front : {true, false}) {
      const std::string name = guiFolder + "/diary/paper" + std::to_string(v + 1) + (front ? "_front" : "_back");
      ok = WriteTga(name + ".tga", Paper(papers[v], rules[v], front), true) && ok;
    }
  ok = WriteTga(guiFolder + "/diary/opening_front.tga", Opening(true), true) && ok;
  ok = WriteTga(guiFolder + "/diary/opening_back.tga", Opening(false), true) && ok;
  ok = WriteTga(guiFolder + "/diary/book.tga", Book(), true) && ok;
  ok = WriteTga(guiFolder + "/diary/prev.tga", Arrow(true), true) && ok;
  ok = WriteTga(guiFolder + "/diary/next.tga", Arrow(false), true) && ok;
  ok = WriteTga(guiFolder + "/diary/tab.tga", Tab(), true) && ok;
  ok = WriteTga(guiFolder + "/hud/book.tga", BookButton(), true) && ok;
  if (!ok) std::exit(1);
}
