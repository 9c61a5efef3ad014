// The layout of DDS texture files as the converter writes them and the texture
// loaders read them: "DDS ", a 124-byte header with a 32-byte pixel format, then the
// levels of each face (cube faces +X, -X, +Y, -Y, +Z, -Z), largest level first.
#pragma once

#include <cstdint>

namespace dds {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
constexpr uint32_t kFileHeaderBytes = 4 + kHeaderSize;

// Header flags.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kMipMapCount = 0x20000, kLinearSize = 0x80000;
// Pixel-format flags.
constexpr uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40, kLuminance = 0x20000;
// Caps.
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cubemap = 0x200, kCaps2AllFaces = 0xFC00;

constexpr uint32_t FourCc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
         uint32_t(uint8_t(d)) << 24;
}
constexpr uint32_t kDxt1 = FourCc('D', 'X', 'T', '1');
constexpr uint32_t kDxt3 = FourCc('D', 'X', 'T', '3');
constexpr uint32_t kDxt5 = FourCc('D', 'X', 'T', '5');

// Byte offsets inside the 124-byte header.
constexpr uint32_t kOffFlags = 4, kOffHeight = 8, kOffWidth = 12, kOffPitch = 16, kOffMipCount = 24,
                   kOffPf = 72, kOffCaps = 104, kOffCaps2 = 108;
// Inside the pixel format.
constexpr uint32_t kPfFlags = 4, kPfFourCc = 8, kPfBits = 12, kPfR = 16, kPfG = 20, kPfB = 24, kPfA = 28;

}  // namespace dds
