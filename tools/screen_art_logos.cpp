// The logo sequence's picture, "logos/quarvel_logo.tga" (640 x 360): the studio's mark,
// a lighthouse on a round of sea under a beam, inside a gold ring, on the night blue the
// logo movie starts from; and the same mark at a quarter of the size for the credits,
// "logos/quarvel_mark.tga". Flat fills keep the run-length TGAs small.
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

void Rect(Picture& p, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (x >= 0 && y >= 0 && x < p.w && y < p.h) p.at(x, y) = c;
}

// The mark drawn `scale` times the size of the 640 x 360 picture: every length of the
// drawing is in the large picture's pixels.
Picture Mark(float scale) {
  const int kW = int(640 * scale), kH = int(360 * scale);
  auto s = [scale](int v) { return int(float(v) * scale); };
  const uint32_t night = Rgb(12, 18, 40), sea = Rgb(24, 52, 96), gold = Rgb(214, 180, 96),
                 tower = Rgb(236, 232, 214), band = Rgb(180, 60, 50), lamp = Rgb(255, 226, 120),
                 beam = Rgb(90, 84, 70);
  Picture p(kW, kH, night);
  const int cx = kW / 2, cy = kH / 2, outer = s(150), inner = s(140);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int dx = x - cx, dy = y - cy;
      const int d2 = dx * dx + dy * dy;
      if (d2 > outer * outer) continue;
      if (d2 > inner * inner) {
        p.at(x, y) = gold;
        continue;
      }
      // Inside the ring: sea below the horizon, and the beam fanning out to the right.
      if (dy > s(40)) {
        p.at(x, y) = (dy - s(40)) % s(18) < s(3) + 1 ? Rgb(60, 96, 150) : sea;
      } else if (dx > s(10) && std::abs(dy + s(72)) < s(6) + dx / 6) {
        p.at(x, y) = beam;
      }
    }
  // The tower: a tapering white shaft with two red bands, the lantern room on top.
  for (int y = cy - s(70); y < cy + s(44); ++y) {
    const int half = s(12) + (y - (cy - s(70))) / 8;
    const bool red = (y > cy - s(40) && y < cy - s(26)) || (y > cy - s(4) && y < cy + s(10));
    Rect(p, cx - half, y, cx + half, y + 1, red ? band : tower);
  }
  Rect(p, cx - s(16), cy - s(74), cx + s(16), cy - s(70), gold);
  Rect(p, cx - s(10), cy - s(88), cx + s(10), cy - s(74), lamp);
  Rect(p, cx - s(12), cy - s(96), cx + s(12), cy - s(88), band);
  return p;
}

}  // namespace

bool PaintLogosArt(const std::string& gui) {
  const bool ok = WriteTga(gui + "/logos/quarvel_logo.tga", Mark(1.0f), true);
  return WriteTga(gui + "/logos/quarvel_mark.tga", Mark(0.25f), true) && ok;
}
