/*
 * Gives a test its own folder on disk and whole-file helpers to fill and read it. A test builds a
 * path with operator/, writes through WriteBytes or WriteText, and checks the result with
 * ReadBytes. Content is handled as raw bytes in both directions, so sizes match exactly.
 */
#pragma once
// A fresh folder under the system's temporary folder for one test, removed after it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace testutil {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("quarvel_test_" + std::to_string(rd()) + "_" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    // A test may have taken the owner's rights away, and without them the folder's entries cannot
    // be removed. The error code keeps both calls from throwing out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const void* data, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
  WriteBytes(path, data.data(), data.size());
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, text.data(), text.size());
}

// Deterministic bytes that compress somewhat, like real data.
inline std::vector<uint8_t> SampleBytes(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  // Bytes 0, 7, 14 and so on are random, the rest repeat a 15-character phrase.
  for (size_t i = 0; i < n; ++i)
    v[i] = (i % 7 == 0) ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("quarvel engine "[i % 15]);
  return v;
}

}  // namespace testutil
