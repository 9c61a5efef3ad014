#pragma once
// Ogg Vorbis files that are the same on every run: libsndfile encodes, then the
// stream serial (which it picks at random) is fixed and each page's checksum made anew.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace oggwriter {

constexpr uint32_t kSerial = 0x71756172u;

// The Ogg CRC: polynomial 0x04c11db7, not reflected, starting at 0.
inline uint32_t OggCrc(const uint8_t* data, size_t size) {
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t(data[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

inline bool FixSerial(std::vector<uint8_t>& ogg) {
  size_t at = 0;
  while (at + 27 <= ogg.size()) {
    if (std::memcmp(&ogg[at], "OggS", 4) != 0) return false;
    const size_t segments = ogg[at + 26];
    if (at + 27 + segments > ogg.size()) return false;
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += ogg[at + 27 + i];
    if (at + size > ogg.size()) return false;
    for (int i = 0; i < 4; ++i) ogg[at + 14 + i] = uint8_t(kSerial >> (8 * i));
    for (int i = 0; i < 4; ++i) ogg[at + 22 + i] = 0;
    const uint32_t crc = OggCrc(&ogg[at], size);
    for (int i = 0; i < 4; ++i) ogg[at + 22 + i] = uint8_t(crc >> (8 * i));
    at += size;
  }
  return at == ogg.size();
}

// Mono samples at `rate`, Vorbis quality 0..1; `tool` names the program in messages.
inline bool WriteOgg(const std::filesystem::path& path, const std::vector<float>& samples, int32_t rate,
                     double quality, const char* tool) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", tool, path.c_str(), sf_strerror(nullptr));
    return false;
  }
  sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  const sf_count_t written = sf_writef_float(file, samples.data(), sf_count_t(samples.size()));
  sf_close(file);
  if (written != sf_count_t(samples.size())) return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  if (!FixSerial(bytes)) {
    std::fprintf(stderr, "%s: %s is no Ogg stream\n", tool, path.c_str());
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace oggwriter
