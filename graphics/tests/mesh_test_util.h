#pragma once
// Shared by the mesh and skeleton tests: a scratch working folder with its own
// user cache folder, description nodes made from XML text, and file helpers.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/packed_tree.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace meshtest {

namespace fs = std::filesystem;

// Runs the test in a fresh folder, which also holds the user cache folder.
class InScratch : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldCwd = fs::current_path();
    fs::current_path(m_dir.path());
    setenv("XDG_CACHE_HOME", (m_dir / "usercache").c_str(), 1);
  }
  void TearDown() override { fs::current_path(m_oldCwd); }

  testutil::ScratchDir m_dir;
  fs::path m_oldCwd;
};

// XML in the tests is written with single quotes for readability; the
// engine's scanner takes double quotes.
inline std::string Quoted(std::string text) {
  for (char& c : text)
    if (c == '\'') c = '"';
  return text;
}

inline void WriteRaw(const std::string& path, const std::string& text) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline void Write(const std::string& path, const std::string& text) { WriteRaw(path, Quoted(text)); }

inline void WriteBin(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteRaw(path, std::string(bytes.begin(), bytes.end()));
}

inline std::vector<uint8_t> Bytes(const std::string& path) { return testutil::ReadBytes(path); }

// A packed tree scanned from XML text; its root is a description node.
inline base::PackedTree Node(const std::string& text) {
  const std::string xml = Quoted(text);
  base::PackedTree tree;
  EXPECT_TRUE(tree.ScanXml(xml.c_str(), xml.size())) << xml;
  return tree;
}

// Moves a file's time by whole seconds.
inline void Touch(const std::string& path, int seconds) {
  fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
}

// The body a resource writes into a container, without the 5-byte header.
template <class R>
std::vector<uint8_t> CacheBody(R& resource, const std::string& path, uint32_t version) {
  base::File f;
  EXPECT_EQ(f.OpenVersioned(path.c_str(), base::File::WRITING, version), version);
  EXPECT_TRUE(resource.WriteCache(f));
  EXPECT_TRUE(f.CloseComplete(1));
  std::vector<uint8_t> bytes = Bytes(path);
  return std::vector<uint8_t>(bytes.begin() + 5, bytes.end());
}

// Little-endian builder for hand-made expected bytes.
struct LE {
  std::vector<uint8_t> b;
  LE& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  LE& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  LE& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  LE& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  LE& f32s(std::initializer_list<float> vs) {
    for (float v : vs) f32(v);
    return *this;
  }
  LE& str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  LE& raw(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
};

}  // namespace meshtest
