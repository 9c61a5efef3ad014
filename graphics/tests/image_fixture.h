/*
 * Gives picture tests a private working folder, a drawing device and a switch for fast texture
 * conversion. SetUp moves the process into a fresh folder, so tests can name files without a path,
 * and TearDown moves it back and deletes the folder. Record and ReadRecord wrap a cache callback
 * in opening and closing a file. The conversion switch is a global that SetUp resets and the
 * developer-flag hook reads.
 */
#pragma once
// The drawing fixture with the picture loaders registered, a scratch working folder,
// and helpers that write picture files and cache records.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/packed_tree.h"
#include "foundation/pixel_buffer.h"
#include "foundation/system.h"
#include "graphics/image.h"
#include "platform/tests/draw_fixture.h"

namespace imagetest {

// An uncompressed 32-bit TGA, rows from the top.
inline void WriteTga(const std::string& path, int w, int h, const std::function<uint32_t(int, int)>& argb) {
  // The header takes 18 bytes, with width and height low byte first: 300 is stored as 44, 1. The
  // final 0x28 means 8 alpha bits and rows from the top.
  std::vector<uint8_t> v = {
      0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(w), uint8_t(w >> 8), uint8_t(h), uint8_t(h >> 8), 32, 0x28};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Bytes go out low first, so 0xAARRGGBB lands as blue, green, red, alpha, the order TGA
      // stores.
      const uint32_t p = argb(x, y);
      v.push_back(uint8_t(p)), v.push_back(uint8_t(p >> 8)), v.push_back(uint8_t(p >> 16)),
          v.push_back(uint8_t(p >> 24));
    }
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

// A file that can't be opened gives an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A resource-list entry made from XML text; the tree must outlive the node's use.
struct Entry {
  base::PackedTree tree;
  explicit Entry(const std::string& xml) { tree.ScanXml(xml.c_str(), xml.size()); }
  base::ResourceNode Node() const { return tree.Root(); }
};

// Writes a record through `write` and returns the file's bytes.
inline std::vector<uint8_t> Record(const std::string& path, const std::function<bool(base::File&)>& write) {
  base::File f;
  EXPECT_TRUE(f.Open(path.c_str(), base::File::WRITING));
  EXPECT_TRUE(write(f));
  // Closed before reading back, so that the bytes returned include the end of the record.
  f.Close();
  return ReadBytes(path);
}
// False means either that the file did not open or that the callback refused it.
inline bool ReadRecord(const std::string& path, const std::function<bool(base::File&)>& read) {
  base::File f;
  if (!f.Open(path.c_str(), base::File::READING)) return false;
  const bool ok = read(f);
  f.Close();
  return ok;
}

inline bool g_fastConversion = false;

class ImageTest : public drawtest::DrawTest {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir = std::filesystem::temp_directory_path() / ("quarvel_gfx_" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    g_fastConversion = false;
    gfx::RegisterPictureLoaders();
    drawtest::DrawTest::SetUp();
    base::SetDeveloperFlagHook([](const char* name) {
      return g_fastConversion && std::string(name) == "Debug_FastTextureConversion";
    });
  }
  void TearDown() override {
    drawtest::DrawTest::TearDown();
    base::SetDeveloperFlagHook(nullptr);
    // The process leaves the folder before it is deleted, and the error code keeps a failed delete
    // from throwing.
    std::filesystem::current_path(old);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  uint32_t Primitives() const { return device->Stats().primitives; }

  std::filesystem::path dir, old;
};

}  // namespace imagetest
