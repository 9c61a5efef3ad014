/*
 * Walks the Ogg pages at the start of a buffer until three packets of one stream have ended, and
 * reports whether the Vorbis headers are whole. Each page must be fully present and pass its
 * checksum before its packets are counted. Only the first packet is collected and examined; the
 * other two are merely followed to their ends.
 */
#include "backend/ogg_headers.h"

#include <array>
#include <cstring>
#include <vector>

namespace snd {

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// What the decoder demands of the identification header before it takes the stream.
bool IdentificationHolds(const std::vector<uint8_t>& p) {
  // Offsets include the seven bytes of packet type and "vorbis": version at 7, channels at 11,
  // sample rate at 12, block sizes at 28, framing bit at 29.
  if (p.size() < 30 || Le32(&p[7]) != 0 || p[11] == 0 || Le32(&p[12]) == 0) return false;
  // Each half of the byte is an exponent: 0xB8 gives a small block of 256 and a large one of 2048.
  const uint32_t small = 1u << (p[28] & 15), large = 1u << (p[28] >> 4);
  return small >= 64 && large >= small && large <= 8192 && (p[29] & 1) != 0;
}

constexpr uint8_t kContinued = 0x01, kFirstPage = 0x02;

}  // namespace

// CRC-32 with polynomial 0x04C11DB7, not reflected, starting at 0.
uint32_t OggPageCrc(const uint8_t* page, size_t size) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? r << 1 ^ 0x04C11DB7u : r << 1;
      t[i] = r;
    }
    return t;
  }();
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
    crc = crc << 8 ^ table[(crc >> 24 ^ byte) & 0xFF];
  }
  return crc;
}

OggHeaders CheckOggVorbisHeaders(const uint8_t* bytes, size_t size) {
  size_t pos = 0;
  // The decoder steps over ID3v2 tags (ten bytes and the size they give) when more follows.
  while (size - pos >= 10 && std::memcmp(bytes + pos, "ID3", 3) == 0) {
    // Tag sizes hold seven bits a byte: 0, 0, 2, 1 means 257, so 267 bytes with the header.
    const size_t length = 10 + (size_t(bytes[pos + 6] & 0x7F) << 21 | size_t(bytes[pos + 7] & 0x7F) << 14 |
                                size_t(bytes[pos + 8] & 0x7F) << 7 | size_t(bytes[pos + 9] & 0x7F));
    if (length >= size - pos) return OggHeaders::Short;
    pos += length;
  }
  if (size - pos < 4 || std::memcmp(bytes + pos, "OggS", 4) != 0) return OggHeaders::NotVorbis;

  bool first = true;
  uint32_t serial = 0, nextPage = 0;
  int packets = 0;
  std::vector<uint8_t> packet;
  bool pending = false;  // a packet goes on into the next page
  while (packets < 3) {
    if (size - pos < 27) return OggHeaders::Short;
    const uint8_t* page = bytes + pos;
    if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) return OggHeaders::Broken;
    const size_t segments = page[26];
    // Sizes are checked in stages, since the segment table must be present before the body length
    // can be added up from it.
    if (size - pos < 27 + segments) return OggHeaders::Short;
    size_t body = 0;
    for (size_t i = 0; i < segments; ++i) body += page[27 + i];
    const size_t length = 27 + segments + body;
    if (size - pos < length) return OggHeaders::Short;
    if (OggPageCrc(page, length) != Le32(page + 22)) return OggHeaders::Broken;
    pos += length;
    const uint8_t flags = page[5];
    if (first) {
      serial = Le32(page + 14);
    } else if (Le32(page + 14) != serial) {
      continue;  // another stream woven in: the decoder passes over it
    } else if (Le32(page + 18) != nextPage) {
      return OggHeaders::Broken;  // a header page missing
    }
    nextPage = Le32(page + 18) + 1;
    // The continued flag must agree with how this stream's previous page ended, or part of a
    // packet is missing.
    if (((flags & kContinued) != 0) != pending) return OggHeaders::Broken;
    const uint8_t* data = page + 27 + segments;
    for (size_t i = 0; i < segments && packets < 3; ++i) {
      const size_t lace = page[27 + i];
      if (packets == 0) packet.insert(packet.end(), data, data + lace);
      data += lace;
      // A lace of 255 means the packet goes on; a smaller one ends it. 300 bytes are laced 255,
      // 45, and 255 bytes are laced 255, 0.
      pending = lace == 255;
      if (pending) continue;
      if (++packets == 1) {
        if (packet.size() < 7 || std::memcmp(packet.data(), "\x01vorbis", 7) != 0) return OggHeaders::NotVorbis;
        if (!(flags & kFirstPage) || !IdentificationHolds(packet)) return OggHeaders::Broken;
      }
    }
    first = false;
  }
  return OggHeaders::Complete;
}

}  // namespace snd
