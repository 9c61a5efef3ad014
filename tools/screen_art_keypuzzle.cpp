// The key puzzle's pictures in "keypuzzle/": the chest's lid as the background (the
// key's outline where its pieces dock, the lock's ring in the middle), the frame drawn
// over everything with the lock's pointer, the lock's dial, and the brass key with its
// mask of twelve pieces. The key and the mask are stored plainly (24 and 8 bits, rows
// from the top), as the puzzle reads them itself; the rest are run-length TGAs.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

// The key picture lies at (280, 0) of the lid; the jigsaw docks its pieces there.
constexpr int kKeyW = 600, kKeyH = 230, kKeyLeft = 280;
constexpr int kColumns = 6;  // and two rows, cut at 110
constexpr float kPi = 3.14159265f;

// The key: a ring bow on the left, a square shaft, a bit of three teeth below it.
bool InKey(int x, int y) {
  const float dx = float(x - 110), dy = float(y - 110), r = std::sqrt(dx * dx + dy * dy);
  if (r <= 100.0f && r >= 40.0f) return true;
  if (x >= 195 && x < 580 && y >= 70 && y < 150) return true;
  const int teeth[][3] = {{380, 412, 180}, {440, 480, 205}, {515, 565, 195}};
  for (const auto& t : teeth)
    if (x >= t[0] && x < t[1] && y >= 150 && y < t[2]) return true;
  return false;
}

// The piece a key pixel belongs to: six columns and two rows with wavy cuts.
int PieceOf(int x, int y) {
  const float cx = float(x) - 10.0f * std::sin(float(y) * 0.09f);
  const float cy = float(y) - 9.0f * std::sin(float(x) * 0.07f);
  int c = int(cx / (float(kKeyW) / kColumns));
  c = c < 0 ? 0 : c >= kColumns ? kColumns - 1 : c;
  const int r = cy < 110.0f ? 0 : 1;
  return 1 + r * kColumns + c;
}

uint32_t Brass(int x, int y) {
  const float shade = 0.78f + 0.22f * std::sin(float(x) * 0.021f + float(y) * 0.047f);
  // A bright edge along the shaft's top, a dark groove along its middle.
  float light = 1.0f;
  if (y >= 70 && y < 76 && x >= 195) light = 1.25f;
  if (y >= 108 && y < 112 && x >= 210 && x < 560) light = 0.6f;
  auto c = [&](float v) { return int(v * shade * light); };
  return Rgb(c(204), c(162), c(72));
}

// Plain 24-bit and 8-bit TGAs, rows from the top.
std::vector<uint8_t> Header(uint8_t type, uint8_t depth, int w, int h) {
  return {
      0,     0,   type, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8),
      depth, 0x20};
}

bool WriteKey(const std::string& path) {
  std::vector<uint8_t> out = Header(2, 24, kKeyW, kKeyH);
  for (int y = 0; y < kKeyH; ++y)
    for (int x = 0; x < kKeyW; ++x) {
      const uint32_t c = InKey(x, y) ? Brass(x, y) : Rgb(0, 0, 0);
      out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
  return picture_writer::WriteFile(path, out.data(), out.size());
}

bool WriteMask(const std::string& path) {
  std::vector<uint8_t> out = Header(3, 8, kKeyW, kKeyH);
  for (int y = 0; y < kKeyH; ++y)
    for (int x = 0; x < kKeyW; ++x) out.push_back(InKey(x, y) ? uint8_t(PieceOf(x, y)) : 0);
  return picture_writer::WriteFile(path, out.data(), out.size());
}

// Wooden boards, the key's dark outline where it docks and the lock's ring.
Picture Lid() {
  Picture p(1280, 720);
  for (int y = 0; y < 720; ++y) {
    const int board = y / 90;
    const uint32_t wood = board % 2 ? Rgb(82, 52, 30) : Rgb(92, 60, 34);
    for (int x = 0; x < 1280; ++x) p.at(x, y) = y % 90 < 3 ? Rgb(50, 30, 16) : wood;
  }
  for (int y = 0; y < kKeyH; ++y)
    for (int x = 0; x < kKeyW; ++x)
      if (InKey(x, y)) p.at(kKeyLeft + x, y) = Rgb(40, 24, 12);
  for (int y = 150; y < 570; ++y)
    for (int x = 430; x < 850; ++x) {
      const float r = std::hypot(float(x - 640), float(y - 360));
      if (r >= 190.0f && r < 206.0f) p.at(x, y) = Rgb(150, 116, 52);
    }
  return p;
}

// A dark rim round the screen and the pointer above the dial.
Picture Frame() {
  Picture p(1280, 720, 0);
  for (int y = 0; y < 720; ++y)
    for (int x = 0; x < 1280; ++x)
      if (x < 10 || y < 10 || x >= 1270 || y >= 710) p.at(x, y) = Rgb(34, 20, 10);
  for (int y = 0; y < 24; ++y)
    for (int x = -y / 2; x <= y / 2; ++x) p.at(640 + x, 140 + y) = Rgb(230, 40, 30);
  return p;
}

// The dial: a brass disc, a tick every 30 degrees, a long one at the top, a keyhole.
Picture Dial() {
  const int s = 360, c = s / 2;
  Picture p(s, s, 0);
  for (int y = 0; y < s; ++y)
    for (int x = 0; x < s; ++x) {
      const float dx = float(x - c), dy = float(y - c), r = std::hypot(dx, dy);
      if (r > 178.0f) continue;
      uint32_t colour = r > 168.0f ? Rgb(120, 90, 36) : Rgb(180, 142, 62);
      // Clockwise from the top, as the dial turns.
      float a = std::atan2(dx, -dy) * 180.0f / kPi;
      if (a < 0.0f) a += 360.0f;
      const float tick = std::fabs(a - 30.0f * std::round(a / 30.0f)) * kPi / 180.0f * r;
      if (r > 130.0f && r < 166.0f && tick < 3.0f) colour = Rgb(60, 40, 16);
      if (r > 60.0f && r < 166.0f && std::fabs(dx) < 5.0f && dy < 0.0f) colour = Rgb(90, 20, 14);
      const bool hole = (r < 18.0f && dy < 4.0f) || (std::fabs(dx) < 7.0f && dy >= 0.0f && dy < 40.0f);
      if (hole) colour = Rgb(20, 12, 6);
      p.at(x, y) = colour;
    }
  return p;
}

}  // namespace

bool PaintKeyPuzzleArt(const std::string& guiFolder) {
  const std::string folder = guiFolder + "/keypuzzle/";
  bool ok = WriteTga(folder + "QuarvelKey_back.tga", Lid(), true);
  ok = WriteTga(folder + "QuarvelKey_top.tga", Frame(), true) && ok;
  ok = WriteTga(folder + "QuarvelKey_inlay.tga", Dial(), true) && ok;
  ok = WriteKey(folder + "QuarvelKey_new.tga") && ok;
  return WriteMask(folder + "QuarvelKey_mask.tga") && ok;
}
