// Writes the GUI's test pictures and the demo's GUI art as common image editors save
// them: a 32-bit TGA stored bottom-up with a round opaque button on transparent ground
// and a 24-bit BMP without alpha (both folders); the texture-set fixtures, flat colours
// whose sizes and colours the tests know (tests folder, "sets/"); and the demo's button
// family, radio looks, nine-part frame, four-frame animation, slider knob and bars
// (demo folder, "gallery/"). Run from the top of the tree:
//   gui_fixtures [tests-folder [demo-folder]]
// (default: gui/tests/data and data/resources/gui; one folder takes both kinds).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include "tools/picture_writer.h"

namespace {

using picture_writer::WriteTga;

// Opaque inside the ellipse that fills the picture, transparent (alpha 0) outside; the
// edge pixels take alpha 32 and 33 so the threshold shows.
uint32_t Button(int x, int y, int w, int h) {
  const float dx = (x + 0.5f - w * 0.5f) / (w * 0.5f), dy = (y + 0.5f - h * 0.5f) / (h * 0.5f);
  const float d = dx * dx + dy * dy;
  const uint32_t alpha = d < 0.8f ? 255 : d < 0.9f ? 33 : d < 1.0f ? 32 : 0;
  return alpha << 24 | 0x3070C0;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return picture_writer::WriteFile(path, bytes.data(), bytes.size());
}

// 32-bit, uncompressed, origin at the bottom left (descriptor 8: alpha bits only).
bool WriteTgaBottomUp(const std::string& path, int w, int h) {
  std::vector<uint8_t> b = {
      0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 8};
  for (int y = h - 1; y >= 0; --y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = Button(x, y, w, h);
      b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    }
  return WriteFile(path, b);
}

bool WriteBmp24(const std::string& path, int w, int h, uint32_t rgb) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t size = 54 + uint32_t(row * h);
  std::vector<uint8_t> b(size, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1;
  b[28] = 24;
  put32(38, 2835);  // 72 dpi, as editors write it
  put32(42, 2835);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &b[54 + size_t(y) * row + size_t(x) * 3];
      p[0] = uint8_t(rgb), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb >> 16);
    }
  return WriteFile(path, b);
}

bool Flat(const std::string& path, int w, int h, uint32_t argb) {
  return WriteTga(path, w, h, [argb](int, int) { return argb; });
}

// ---- texture-set fixtures: each picture one flat colour the tests look for --------------

// Frame i of an animation or look i of a button: distinct, fully opaque.
uint32_t FixtureColour(int i) {
  static const uint32_t kColours[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                                      0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFF808080};
  return kColours[i % 8];
}

bool WriteSetFixtures(const std::string& folder) {
  const std::string sets = folder + "/sets/";
  bool ok = true;
  // Six animation frames, 8 x 8.
  for (int i = 0; i < 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "btn_S%02d.tga", i);
    ok &= Flat(sets + name, 8, 8, FixtureColour(i));
  }
  // Nine parts: columns 4, 2, 6 wide, rows 3, 2, 5 high. The centre piece is
  // transparent in its right half, so that a masked hit can miss.
  const int cols[3] = {4, 2, 6}, rows[3] = {3, 2, 5};
  for (int i = 0; i < 9; ++i) {
    const uint32_t c = FixtureColour(i);
    const int w = cols[i % 3];
    ok &= WriteTga(sets + "nine/frame" + std::to_string(i) + ".tga", w, rows[i / 3],
                   [c, i, w](int x, int) { return i == 4 && x >= w / 2 ? 0x00000000u : c; });
  }
  for (int i = 0; i < 5; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "five_S%02d.tga", i);
    ok &= Flat(sets + name, 4, 4, FixtureColour(i));
  }
  for (int i = 0; i < 3; ++i)
    ok &= Flat(sets + "three/frame" + std::to_string(i) + ".tga", 5, 4 + i, FixtureColour(i));
  ok &= Flat(sets + "one/frame0.tga", 7, 5, FixtureColour(0));
  ok &= Flat(sets + "logo_S00.tga", 6, 6, FixtureColour(0));
  ok &= Flat(sets + "logo_S01.tga", 6, 6, FixtureColour(1));
  ok &= Flat(sets + "plain_S.tga", 3, 3, FixtureColour(2));
  ok &= Flat(sets + "wide.tga", 64, 32, FixtureColour(3));
  // Radio looks (Off, then On; normal, pressed, hover, deactivated) and a button
  // without a hover look.
  static const char* const kLooks[4] = {"", "Pressed", "Hover", "Deactivated"};
  for (int i = 0; i < 8; ++i)
    ok &= Flat(sets + "opt" + (i < 4 ? "Off" : "On") + kLooks[i % 4] + ".tga", 16, 16, FixtureColour(i));
  ok &= Flat(sets + "ok.tga", 20, 10, FixtureColour(0));
  ok &= Flat(sets + "okPressed.tga", 20, 10, FixtureColour(1));
  ok &= Flat(sets + "knob.tga", 20, 10, FixtureColour(4));
  ok &= Flat(sets + "bar1.tga", 10, 4, FixtureColour(1));
  ok &= Flat(sets + "bar2.tga", 10, 4, FixtureColour(2));
  return ok;
}

// ---- demo art -------------------------------------------------------------------------

uint32_t Mix(uint32_t a, uint32_t b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    const float v = float((a >> s) & 0xFF) * (1.0f - t) + float((b >> s) & 0xFF) * t;
    out |= uint32_t(v + 0.5f) << s;
  }
  return out;
}

// Coverage of a rounded rectangle filling w x h with corner radius r, at a pixel centre.
float RoundRect(int x, int y, int w, int h, float r) {
  const float px = x + 0.5f, py = y + 0.5f;
  const float cx = std::clamp(px, r, float(w) - r), cy = std::clamp(py, r, float(h) - r);
  const float d = std::hypot(px - cx, py - cy);
  return std::clamp(r - d + 0.5f, 0.0f, 1.0f);
}

uint32_t WithAlpha(uint32_t rgb, float alpha) {
  return uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255.0f + 0.5f) << 24 | (rgb & 0xFFFFFF);
}

// A raised button: a light rim, a vertical gradient between two colours.
bool WriteButton(const std::string& path, int w, int h, uint32_t top, uint32_t bottom, uint32_t rim) {
  return WriteTga(path, w, h, [=](int x, int y) {
    const float cover = RoundRect(x, y, w, h, 6.0f);
    const float inner = RoundRect(x - 2, y - 2, w - 4, h - 4, 4.0f);
    const uint32_t body = Mix(top, bottom, float(y) / float(h - 1));
    return WithAlpha(Mix(rim, body, inner), cover);
  });
}

// A round radio mark, with a dot when on.
bool WriteRadio(const std::string& path, int side, uint32_t ring, uint32_t fill, bool on) {
  return WriteTga(path, side, side, [=](int x, int y) {
    const float c = side * 0.5f, d = std::hypot(x + 0.5f - c, y + 0.5f - c);
    const float cover = std::clamp(c - d, 0.0f, 1.0f);
    uint32_t rgb = d > c - 3.0f ? ring : fill;
    if (on && d < c * 0.45f) rgb = 0xF0F0F0;
    return WithAlpha(rgb, cover);
  });
}

bool WriteDemoArt(const std::string& folder) {
  const std::string g = folder + "/gallery/";
  bool ok = true;
  ok &= WriteButton(g + "btn.tga", 120, 36, 0x4A78B8, 0x2A4878, 0xA0C0F0);
  ok &= WriteButton(g + "btnPressed.tga", 120, 36, 0x2A4878, 0x1A3058, 0x7090C0);
  ok &= WriteButton(g + "btnHover.tga", 120, 36, 0x6A98D8, 0x3A5898, 0xD0E0FF);
  ok &= WriteButton(g + "btnDeactivated.tga", 120, 36, 0x707070, 0x505050, 0x909090);
  static const char* const kLooks[4] = {"", "Pressed", "Hover", "Deactivated"};
  static const uint32_t kFill[4] = {0x303A48, 0x202830, 0x405068, 0x404040};
  for (int i = 0; i < 8; ++i)
    ok &= WriteRadio(g + "opt" + (i < 4 ? "Off" : "On") + kLooks[i % 4] + ".tga", 24,
                     i % 4 == 3 ? 0x808080 : 0xA0C0F0, kFill[i % 4], i >= 4);
  // Nine parts of a panel frame, 12 x 12 each: rounded corners, a 3-pixel rim.
  for (int i = 0; i < 9; ++i) {
    const int col = i % 3, row = i / 3;
    ok &= WriteTga(g + "frame" + std::to_string(i) + ".tga", 12, 12, [=](int x, int y) {
      // Place the piece in a 36 x 36 whole so the corners round off.
      const int wx = x + col * 12, wy = y + row * 12;
      const float cover = RoundRect(wx, wy, 36, 36, 10.0f);
      const float inner = RoundRect(wx - 3, wy - 3, 30, 30, 7.0f);
      return WithAlpha(Mix(0xC0A060, 0x202838, inner), cover * (0.92f + 0.08f * (1.0f - inner)));
    });
  }
  // Four frames of a spinner: a bright spoke turning a quarter each frame.
  for (int f = 0; f < 4; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "spin_S%02d.tga", f);
    ok &= WriteTga(g + name, 32, 32, [=](int x, int y) {
      const float dx = x + 0.5f - 16.0f, dy = y + 0.5f - 16.0f, d = std::hypot(dx, dy);
      if (d > 15.0f) return 0u;
      const float angle = std::atan2(dy, dx), spoke = float(f) * 1.5707964f;
      const float off = std::fabs(std::remainder(angle - spoke, 6.2831855f));
      const uint32_t rgb = off < 0.35f && d > 4.0f ? 0xFFD040 : 0x3A3A50;
      return WithAlpha(rgb, std::clamp(15.0f - d, 0.0f, 1.0f));
    });
  }
  ok &= WriteButton(g + "knob.tga", 16, 28, 0xE0E0E0, 0xA0A0A0, 0xFFFFFF);
  ok &= WriteTga(g + "track.tga", 200, 8,
                 [](int x, int y) { return WithAlpha(0x182028, RoundRect(x, y, 200, 8, 4.0f)); });
  ok &= WriteTga(g + "bar_full.tga", 200, 16, [](int x, int y) {
    return WithAlpha(Mix(0x60D060, 0x208020, float(y) / 15.0f), RoundRect(x, y, 200, 16, 5.0f));
  });
  ok &= WriteTga(g + "bar_empty.tga", 200, 16,
                 [](int x, int y) { return WithAlpha(0x283038, RoundRect(x, y, 200, 16, 5.0f)); });
  ok &= WriteTga(g + "arrow.tga", 48, 16, [](int x, int y) {
    const bool in = x < 36 ? (y >= 5 && y < 11) : std::abs(y + 0.5f - 8.0f) < (48 - x) * 0.66f;
    return in ? 0xFFF0C040u : 0u;
  });
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tests = argc > 1 ? argv[1] : "gui/tests/data";
  const std::string demo = argc > 2 ? argv[2] : argc > 1 ? argv[1] : "data/resources/gui";
  for (const std::string& folder : {tests, demo}) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!WriteTgaBottomUp(folder + "/round_button.tga", 48, 24) ||
        !WriteBmp24(folder + "/panel.bmp", 30, 20, 0x405060)) {
      std::fprintf(stderr, "cannot write the pictures into %s\n", folder.c_str());
      return 1;
    }
  }
  if (!WriteSetFixtures(tests) || !WriteDemoArt(demo)) {
    std::fprintf(stderr, "cannot write the texture sets into %s and %s\n", tests.c_str(), demo.c_str());
    return 1;
  }
  return 0;
}
