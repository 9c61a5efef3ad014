// The sea chart's pictures ("portolan/"): the sky that drifts over the horizon, the
// spyglass mask round the view with its arrows, compass and needle, the chart with its
// coasts, the ship mark and the bearing pointer, the buttons between sea and chart, and
// two pictures per landmark type: its silhouette on the horizon ("<type>_glass.tga",
// twice its reference point wide, so the point stands in the middle) and its sign on the
// chart ("<type>_map.tga"). Also the hud's map item. Flat fills keep the run-length
// TGAs small.
#include <cmath>
#include <cstdint>
#include <string>

#include "game_api/portolan.h"
#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

constexpr float kPi = 3.14159265f;

void Disc(Picture& p, float cx, float cy, float r, uint32_t c) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x)
      if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r) p.at(x, y) = c;
}

void Fill(Picture& p, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = y0 < 0 ? 0 : y0; y < y1 && y < p.h; ++y)
    for (int x = x0 < 0 ? 0 : x0; x < x1 && x < p.w; ++x) p.at(x, y) = c;
}

// A filled triangle (for arrows, roofs and the needle).
void Triangle(Picture& p, float ax, float ay, float bx, float by, float cx, float cy, uint32_t c) {
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const float px = x + 0.5f, py = y + 0.5f;
      const float d1 = (px - bx) * (ay - by) - (ax - bx) * (py - by);
      const float d2 = (px - cx) * (by - cy) - (bx - cx) * (py - cy);
      const float d3 = (px - ax) * (cy - ay) - (cx - ax) * (py - ay);
      const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
      if (!(neg && pos)) p.at(x, y) = c;
    }
}

// The sky: dusk blue at the top to pale at the horizon, with a few flat clouds; wide
// enough for the drift (1067 pixels a turn) plus the view's 600.
Picture Sky() {
  Picture p(1700, 404);
  for (int y = 0; y < p.h; ++y) {
    const int t = y * 255 / p.h;
    Fill(p, 0, y, p.w, y + 1, Rgb(70 + t / 3, 110 + t / 3, 170 + t / 6));
  }
  const int clouds[][3] = {{120, 80, 90}, {520, 140, 60}, {900, 60, 110}, {1250, 120, 70}, {1560, 90, 80}};
  for (const auto& c : clouds) {
    Fill(p, c[0], c[1], c[0] + c[2] * 2, c[1] + 14, Rgb(230, 234, 240));
    Fill(p, c[0] + c[2] / 2, c[1] - 10, c[0] + c[2] * 3 / 2, c[1], Rgb(230, 234, 240));
  }
  return p;
}

// The spyglass: dark wood round a round window over the view (600 x 600 at 362, 70).
Picture Mask() {
  Picture p(1280, 720, Rgb(48, 32, 22));
  Disc(p, 662, 370, 296, Rgb(150, 120, 60));  // the brass rim
  Disc(p, 662, 370, 284, 0);                   // the window
  return p;
}

Picture Arrow(bool left, uint32_t fill) {
  Picture p(72, 72);
  Disc(p, 36, 36, 34, Rgb(150, 120, 60));
  Disc(p, 36, 36, 30, fill);
  if (left)
    Triangle(p, 16, 36, 50, 16, 50, 56, Rgb(240, 228, 190));
  else
    Triangle(p, 56, 36, 22, 16, 22, 56, Rgb(240, 228, 190));
  return p;
}

Picture Compass() {
  Picture p(160, 160);
  Disc(p, 80, 80, 78, Rgb(150, 120, 60));
  Disc(p, 80, 80, 70, Rgb(236, 226, 196));
  for (int i = 0; i < 4; ++i) {
    const float a = float(i) * kPi / 2;
    Fill(p, int(80 + 62 * std::sin(a)) - 3, int(80 - 62 * std::cos(a)) - 3, int(80 + 62 * std::sin(a)) + 3,
         int(80 - 62 * std::cos(a)) + 3, Rgb(60, 40, 30));
  }
  return p;
}

// The needle points up (north at angle 0), red half first.
Picture Needle() {
  Picture p(20, 120);
  Triangle(p, 10, 0, 2, 60, 18, 60, Rgb(190, 40, 30));
  Triangle(p, 10, 120, 2, 60, 18, 60, Rgb(60, 60, 70));
  return p;
}

// A square button with a sign: the chart (a folded sheet) or the glass (a spyglass).
Picture SquareButton(bool chart, uint32_t edge) {
  Picture p(96, 96, 0);
  Fill(p, 0, 0, 96, 96, edge);
  Fill(p, 4, 4, 92, 92, Rgb(48, 32, 22));
  if (chart) {
    Fill(p, 18, 22, 78, 74, Rgb(232, 218, 176));
    Fill(p, 38, 22, 40, 74, Rgb(170, 150, 110));
    Fill(p, 58, 22, 60, 74, Rgb(170, 150, 110));
  } else {
    Fill(p, 14, 40, 70, 56, Rgb(150, 120, 60));
    Fill(p, 70, 36, 84, 60, Rgb(150, 120, 60));
    Disc(p, 77, 48, 7, Rgb(170, 200, 230));
  }
  return p;
}

// The chart: sea with a grid, and coasts where the harbour's landmarks stand.
Picture Chart() {
  Picture p(1280, 720, Rgb(216, 204, 166));
  for (int y = 0; y < p.h; y += 160) Fill(p, 0, y, p.w, y + 1, Rgb(180, 166, 130));
  for (int x = 0; x < p.w; x += 160) Fill(p, x, 0, x + 1, p.h, Rgb(180, 166, 130));
  const uint32_t land = Rgb(170, 150, 100);
  // The coasts under the marks of "xml/portolan.xml".
  Disc(p, 560, 60, 130, land);   // the northern cape: the lighthouse
  Disc(p, 900, 330, 110, land);  // the eastern isle: the castle
  Disc(p, 600, 650, 150, land);  // the southern shore: the town
  Disc(p, 330, 380, 100, land);  // the western head: the ruin
  Disc(p, 1120, 620, 120, land); // the mountains in the south-east
  Fill(p, 0, 0, 1280, 6, Rgb(90, 60, 40));
  Fill(p, 0, 714, 1280, 720, Rgb(90, 60, 40));
  Fill(p, 0, 0, 6, 720, Rgb(90, 60, 40));
  Fill(p, 1274, 0, 1280, 720, Rgb(90, 60, 40));
  return p;
}

Picture ShipMark() {
  Picture p(63, 63);
  Disc(p, 31.5f, 31.5f, 30, Rgb(120, 30, 20));
  Disc(p, 31.5f, 31.5f, 25, Rgb(240, 228, 190));
  Triangle(p, 31.5f, 10, 22, 46, 41, 46, Rgb(60, 40, 30));
  return p;
}

// The bearing pointer stands on its foot (anchor 0.5, 1.0) and points up at angle 0.
Picture Pointer() {
  Picture p(12, 300);
  Fill(p, 5, 12, 7, 300, Rgb(120, 30, 20));
  Triangle(p, 6, 0, 0, 14, 12, 14, Rgb(120, 30, 20));
  return p;
}

// A landmark's silhouette on the horizon, feet on the bottom row.
Picture Glass(const std::string& type, int w) {
  const uint32_t far = Rgb(92, 104, 120), near = Rgb(70, 80, 96), light = Rgb(250, 230, 140);
  if (type == "mountainrange") {
    Picture p(w, 120);
    Triangle(p, 0, 120, 200, 20, 380, 120, far);
    Triangle(p, 240, 120, 420, 0, 620, 120, far);
    Triangle(p, 500, 120, 640, 40, float(w), 120, far);
    return p;
  }
  Picture p(w, 160);
  const int c = w / 2;
  if (type == "aquaduct") {
    Fill(p, 0, 90, w, 110, near);
    for (int x = 0; x + 30 <= w; x += 54) Fill(p, x, 110, x + 14, 160, near);
  } else if (type == "castell") {
    Fill(p, c - 70, 80, c + 70, 160, near);
    Fill(p, c - 90, 40, c - 50, 160, near);
    Fill(p, c + 50, 40, c + 90, 160, near);
    for (int x = c - 90; x < c + 90; x += 20) Fill(p, x, 30, x + 10, 40, near);
  } else if (type == "cliffs") {
    Triangle(p, 0, 160, 20, 40, float(w), 160, near);
    Fill(p, 20, 40, w - 30, 160, near);
  } else if (type == "lighthouse") {
    Fill(p, c - 40, 140, c + 40, 160, near);
    Triangle(p, c - 20.0f, 140, c - 12.0f, 30, c + 20.0f, 140, Rgb(230, 230, 226));
    Triangle(p, c + 20.0f, 140, c - 12.0f, 30, c + 12.0f, 30, Rgb(230, 230, 226));
    Fill(p, c - 14, 14, c + 14, 30, light);
    Triangle(p, c - 16.0f, 14, c + 0.0f, 0, c + 16.0f, 14, near);
  } else if (type == "ruine") {
    Fill(p, c - 80, 110, c + 80, 160, near);
    Fill(p, c - 70, 60, c - 50, 160, near);
    Fill(p, c - 10, 80, c + 10, 160, near);
    Fill(p, c + 50, 96, c + 70, 160, near);
  } else if (type == "town") {
    for (int i = 0; i < 5; ++i) {
      const int x = 14 + i * 46, top = 96 + (i % 2) * 16;
      Fill(p, x, top, x + 40, 160, near);
      Triangle(p, x - 4.0f, float(top), x + 20.0f, top - 24.0f, x + 44.0f, float(top), Rgb(120, 60, 50));
    }
    Fill(p, c - 6, 40, c + 6, 100, near);  // the church tower
    Triangle(p, c - 10.0f, 40, c + 0.0f, 10, c + 10.0f, 40, near);
  } else if (type == "trees") {
    for (int i = 0; i < 3; ++i) {
      const float x = 18.0f + i * 40.0f;
      Triangle(p, x - 18, 150, x, 40.0f + i * 12, x + 18, 150, Rgb(40, 70, 50));
      Fill(p, int(x) - 3, 150, int(x) + 3, 160, Rgb(60, 40, 30));
    }
  } else if (type == "wreckage") {
    Triangle(p, 10, 150, c + 0.0f, 120, w - 10.0f, 150, near);
    Fill(p, c - 4, 50, c + 2, 150, near);
    Fill(p, c - 30, 70, c + 20, 74, near);
  }
  return p;
}

// A landmark's sign on the chart: a coloured disc with a white mark.
Picture MapSign(int index) {
  const uint32_t colours[] = {Rgb(110, 90, 70),  Rgb(40, 110, 160), Rgb(150, 40, 40),
                              Rgb(90, 80, 60),   Rgb(220, 170, 30), Rgb(120, 110, 100),
                              Rgb(170, 60, 110), Rgb(40, 120, 60),  Rgb(60, 60, 90)};
  Picture p(48, 48);
  Disc(p, 24, 24, 23, Rgb(40, 30, 20));
  Disc(p, 24, 24, 20, colours[index % 9]);
  Disc(p, 24, 24, 6, Rgb(250, 246, 230));
  return p;
}

// The hud's map item: a rolled chart.
Picture MapItem(uint32_t edge) {
  Picture p(64, 64);
  Fill(p, 8, 14, 56, 50, edge);
  Fill(p, 11, 17, 53, 47, Rgb(232, 218, 176));
  Fill(p, 11, 30, 53, 32, Rgb(40, 110, 160));
  Disc(p, 30, 24, 5, Rgb(170, 150, 100));
  Disc(p, 42, 40, 4, Rgb(170, 150, 100));
  return p;
}

}  // namespace

void PaintPortolanArt(const std::string& guiFolder) {
  const std::string dir = guiFolder + "/portolan/";
  const uint32_t brass = Rgb(150, 120, 60), lit = Rgb(255, 214, 110);
  WriteTga(dir + "SunnyBlueSky.tga", Sky(), true);
  WriteTga(dir + "portolan_mask.tga", Mask(), true);
  WriteTga(dir + "BtnArrowLeft.tga", Arrow(true, Rgb(48, 32, 22)), true);
  WriteTga(dir + "BtnArrowLeftPressed.tga", Arrow(true, Rgb(110, 80, 40)), true);
  WriteTga(dir + "BtnArrowRight.tga", Arrow(false, Rgb(48, 32, 22)), true);
  WriteTga(dir + "BtnArrowRightPressed.tga", Arrow(false, Rgb(110, 80, 40)), true);
  WriteTga(dir + "compass.tga", Compass(), true);
  WriteTga(dir + "Needle.tga", Needle(), true);
  WriteTga(dir + "BtnMap.tga", SquareButton(true, brass), true);
  WriteTga(dir + "BtnMapHover.tga", SquareButton(true, lit), true);
  WriteTga(dir + "BtnGlass.tga", SquareButton(false, brass), true);
  WriteTga(dir + "BtnGlassHover.tga", SquareButton(false, lit), true);
  WriteTga(dir + "portolan_map.tga", Chart(), true);
  WriteTga(dir + "PlayerMark.tga", ShipMark(), true);
  WriteTga(dir + "pointer.tga", Pointer(), true);
  for (int i = 0; gameapi::PortolanLandmarkTypes[i].name; ++i) {
    const gameapi::PortolanLandmarkType& type = gameapi::PortolanLandmarkTypes[i];
    WriteTga(dir + type.name + "_glass.tga", Glass(type.name, int(2 * type.anchor)), true);
    WriteTga(dir + type.name + "_map.tga", MapSign(i), true);
  }
  WriteTga(guiFolder + "/hud/map.tga", MapItem(brass), true);
  WriteTga(guiFolder + "/hud/mapHover.tga", MapItem(lit), true);
}
