// Paints the editor skin's pictures into <data>/editor/skin/: the check mark, the
// minimize and maximize marks and the slider's dot (textures drawn over the grey
// bevels), the checkerboard behind pictures, the menu folder's arrow, and the lock and
// closed-eye marks of list entries. Shapes are black or dark grey on transparent.
// Run from the top of the tree: editor_skin [data folder].
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/picture_writer.h"

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using picture_writer::WriteTga;

const uint32_t kInk = Rgb(0, 0, 0);
const uint32_t kGrey = Rgb(0x55, 0x55, 0x55);

Picture Check() {
  Picture p(10, 10);
  // A tick: down from (1, 5) to (4, 8), then up to (8, 1), two pixels thick.
  for (int i = 0; i <= 3; ++i) p.at(1 + i, 5 + i) = p.at(1 + i, 4 + i) = kInk;
  for (int i = 0; i <= 6; ++i) {
    const int x = 4 + i * 4 / 6 + (i > 3 ? 1 : 0), y = 8 - i - (i > 5 ? 1 : 0);
    if (x < 10 && y >= 0) p.at(x, y) = p.at(x > 8 ? 9 : x + 1, y) = kInk;
  }
  return p;
}

Picture Minimize() {
  Picture p(10, 10);
  for (int x = 1; x < 9; ++x) p.at(x, 7) = p.at(x, 8) = kInk;
  return p;
}

Picture Maximize() {
  Picture p(10, 10);
  for (int i = 1; i < 9; ++i) p.at(i, 1) = p.at(i, 2) = p.at(i, 8) = p.at(1, i) = p.at(8, i) = kInk;
  return p;
}

Picture Dot() {
  Picture p(10, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const float dx = x - 4.5f, dy = y - 4.5f;
      if (dx * dx + dy * dy <= 9.0f) p.at(x, y) = kGrey;
    }
  return p;
}

// Opaque squares of 8 pixels: what shows through a picture's transparent parts.
Picture Checker() {
  Picture p(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) p.at(x, y) = ((x / 8 + y / 8) % 2) ? Rgb(0x99, 0x99, 0x99) : Rgb(0xDD, 0xDD, 0xDD);
  return p;
}

// A small triangle pointing right.
Picture FolderArrow() {
  Picture p(8, 8);
  for (int y = 0; y < 8; ++y) {
    const int half = y < 4 ? y : 7 - y;
    for (int x = 2; x <= 2 + half; ++x) p.at(x, y) = kInk;
  }
  return p;
}

Picture Lock() {
  Picture p(16, 16);
  for (int y = 7; y < 15; ++y)
    for (int x = 3; x < 13; ++x) p.at(x, y) = Rgb(0xC0, 0x90, 0x20);
  for (int x = 3; x < 13; ++x) p.at(x, 7) = p.at(x, 14) = kInk;
  for (int y = 7; y < 15; ++y) p.at(3, y) = p.at(12, y) = kInk;
  // The shackle.
  for (int y = 2; y < 7; ++y) p.at(5, y) = p.at(10, y) = kInk;
  for (int x = 5; x <= 10; ++x) p.at(x, 2) = kInk;
  p.at(8, 10) = p.at(8, 11) = kInk;
  return p;
}

Picture Invisible() {
  Picture p(16, 16);
  // A closed eye: the lid's curve with lashes, struck through.
  for (int x = 2; x < 14; ++x) {
    const float t = (x - 7.5f) / 5.5f;
    const int y = int(std::lround(6.0f + 3.0f * t * t));
    p.at(x, y) = kInk;
    if (x % 3 == 0) p.at(x, y + 2) = kInk;
  }
  for (int i = 1; i < 15; ++i) p.at(i, 15 - i) = Rgb(0xC0, 0x20, 0x20);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data = argc > 1 ? argv[1] : "data";
  const std::string folder = data + "/editor/skin/";
  struct Item {
    const char* name;
    Picture picture;
  };
  const Item items[] = {{"GUI_check", Check()},     {"GUI_minimize", Minimize()},     {"GUI_maximize", Maximize()},
                        {"GUI_dot", Dot()},         {"GUI_checker", Checker()},       {"GUI_folderarrow", FolderArrow()},
                        {"GUI_lock", Lock()},       {"GUI_invisible", Invisible()}};
  for (const Item& item : items) {
    const std::string path = folder + item.name + ".tga";
    if (!WriteTga(path, item.picture)) {
      std::fprintf(stderr, "editor_skin: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
