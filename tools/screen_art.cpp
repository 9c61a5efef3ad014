// Paints the pictures of the game screens into data/resources/gui/: the savegame
// browser's panel, its list and action buttons (each in its three looks) and the hud's
// disk button; the diary's book, paper and buttons come from screen_art_diary.cpp. Flat
// fills and borders, so that they stay small as run-length TGAs.
// Run from the top of the tree: screen_art [data folder].
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/picture_writer.h"

void PaintDiaryArt(const std::string& guiFolder);
bool PaintLogosArt(const std::string& guiFolder);
bool PaintKeyPuzzleArt(const std::string& guiFolder);
void PaintPortolanArt(const std::string& guiFolder);

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

// A rounded box: `fill` inside, a border of `border` pixels in `edge`.
Picture Box(int w, int h, int radius, int border, uint32_t fill, uint32_t edge) {
  Picture p(w, h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = x < radius ? radius : x >= w - radius ? w - 1 - radius : x;
      const int cy = y < radius ? radius : y >= h - radius ? h - 1 - radius : y;
      const float d = std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy)));
      const bool corner = (x < radius || x >= w - radius) && (y < radius || y >= h - radius);
      if (corner && d > float(radius)) continue;
      const bool rim = corner ? d > float(radius - border)
                              : x < border || y < border || x >= w - border || y >= h - border;
      p.at(x, y) = rim ? edge : fill;
    }
  return p;
}

// The three looks of a button: plain, pressed ("Pressed") and lit ("Hover").
bool WriteButton(const std::string& base, int w, int h, int radius) {
  bool ok = WriteTga(base + ".tga", Box(w, h, radius, 2, Rgb(28, 40, 84, 230), Rgb(120, 130, 170)), true);
  ok = WriteTga(base + "Hover.tga", Box(w, h, radius, 2, Rgb(60, 80, 150, 240), Rgb(255, 214, 110)), true) &&
       ok;
  ok = WriteTga(base + "Pressed.tga", Box(w, h, radius, 3, Rgb(20, 28, 60, 240), Rgb(255, 214, 110)), true) &&
       ok;
  return ok;
}

// A disk: the dark body with its cut corner, the metal shutter and the paper label.
Picture Disk(uint32_t body, uint32_t ring) {
  const int s = 64;
  Picture p(s, s, 0);
  for (int y = 4; y < s - 4; ++y)
    for (int x = 4; x < s - 4; ++x) {
      if (x - 4 > s - 20 && y - 4 < (x - 4) - (s - 20)) continue;  // the cut corner
      p.at(x, y) = (x < 7 || y < 7 || x >= s - 7 || y >= s - 7) ? ring : body;
    }
  for (int y = 7; y < 24; ++y)
    for (int x = 18; x < 42; ++x) p.at(x, y) = (x >= 32 && x < 37) ? Rgb(40, 44, 56) : Rgb(176, 182, 196);
  for (int y = 34; y < s - 7; ++y)
    for (int x = 13; x < s - 13; ++x)
      p.at(x, y) = (y - 34) % 7 == 3 ? Rgb(150, 150, 170) : Rgb(236, 232, 214);
  return p;
}

}  // namespace

bool PaintSaveLoadArt(const std::string& gui) {
  const std::string folder = gui + "/saveload";
  bool ok =
      WriteTga(folder + "/panel.tga", Box(1040, 600, 18, 3, Rgb(10, 14, 34, 232), Rgb(214, 180, 96)), true);
  ok = WriteButton(folder + "/entry", 440, 44, 10) && ok;
  ok = WriteButton(folder + "/action", 180, 48, 12) && ok;
  ok =
      WriteTga(folder + "/field.tga", Box(440, 44, 6, 2, Rgb(4, 6, 16, 240), Rgb(120, 130, 170)), true) && ok;
  ok = WriteTga(gui + "/hud/disk.tga", Disk(Rgb(34, 52, 110, 230), Rgb(120, 130, 170)), true) && ok;
  ok = WriteTga(gui + "/hud/diskHover.tga", Disk(Rgb(60, 84, 160, 240), Rgb(255, 214, 110)), true) && ok;
  ok = WriteTga(gui + "/hud/diskPressed.tga", Disk(Rgb(24, 36, 80, 240), Rgb(255, 214, 110)), true) && ok;
  return ok;
}

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  const std::string gui = data + "/resources/gui";
  if (!PaintSaveLoadArt(gui)) {
    std::fprintf(stderr, "screen_art: cannot write the pictures into %s\n", gui.c_str());
    return 1;
  }
  PaintDiaryArt(gui);
  PaintLogosArt(gui);
  if (!PaintKeyPuzzleArt(gui)) std::fprintf(stderr, "screen_art: cannot write the key puzzle's pictures\n");
  PaintPortolanArt(gui);
  std::printf("screen_art: wrote the game screens' pictures into %s\n", gui.c_str());
  return 0;
}
