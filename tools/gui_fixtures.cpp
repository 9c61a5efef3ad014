// Writes the GUI's test pictures and the demo's GUI pictures as common image editors
// save them: a 32-bit TGA stored bottom-up with a round opaque button on transparent
// ground, and a 24-bit BMP without alpha. Run from the top of the tree:
// gui_fixtures [folder] (default: gui/tests/data and data/resources/gui).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Opaque inside the ellipse that fills the picture, transparent (alpha 0) outside; the
// edge pixels take alpha 32 and 33 so the threshold shows.
uint32_t Button(int x, int y, int w, int h) {
  const float dx = (x + 0.5f - w * 0.5f) / (w * 0.5f), dy = (y + 0.5f - h * 0.5f) / (h * 0.5f);
  const float d = dx * dx + dy * dy;
  const uint32_t alpha = d < 0.8f ? 255 : d < 0.9f ? 33 : d < 1.0f ? 32 : 0;
  return alpha << 24 | 0x3070C0;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> folders =
      argc > 1 ? std::vector<std::string>{argv[1]}
               : std::vector<std::string>{"gui/tests/data", "data/resources/gui"};
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!WriteTgaBottomUp(folder + "/round_button.tga", 48, 24) ||
        !WriteBmp24(folder + "/panel.bmp", 30, 20, 0x405060)) {
      std::fprintf(stderr, "cannot write the pictures into %s\n", folder.c_str());
      return 1;
    }
  }
  return 0;
}
