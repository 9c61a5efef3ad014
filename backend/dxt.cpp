/*
 * Turns ARGB pictures into DDS files and decodes DXT blocks back into ARGB words. Both converters
 * check their input, resample when another size is asked for, send the header, then send the
 * levels one after another through the write callback. A level below the first is halved from the
 * one above it, so the order from large to small matters. A refused write ends the conversion at
 * once, and the receiver may by then hold part of a file. No state is kept between calls, and the
 * block and level functions work without the converters.
 */
#include "backend/dxt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "backend/dds_format.h"

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace dxt {

namespace {

// Stores the low byte first whatever the host's byte order, as DDS fields are little-endian.
void Put32(uint8_t* at, uint32_t v) {
  at[0] = uint8_t(v), at[1] = uint8_t(v >> 8), at[2] = uint8_t(v >> 16), at[3] = uint8_t(v >> 24);
}

// Counts the levels down to 1 x 1, the first included. The shorter side stays at 1 while the
// longer goes on halving: 256 x 64 gives 9.
uint32_t ChainLength(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) {
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
    ++n;
  }
  return n;
}

void MakeHeader(uint8_t out[dds::kFileHeaderBytes], uint32_t w, uint32_t h, uint32_t levels, bool alpha,
                bool compressed, bool cube) {
  std::memset(out, 0, dds::kFileHeaderBytes);
  Put32(out, dds::kMagic);
  // The field offsets count from the header proper, which follows the 4-byte magic.
  uint8_t* hd = out + 4;
  uint32_t flags = dds::kCaps | dds::kHeight | dds::kWidth | dds::kPixelFormat;
  flags |= compressed ? dds::kLinearSize : dds::kPitch;
  if (levels > 1) flags |= dds::kMipMapCount;
  Put32(hd, dds::kHeaderSize);
  Put32(hd + dds::kOffFlags, flags);
  Put32(hd + dds::kOffHeight, h);
  Put32(hd + dds::kOffWidth, w);
  // The same field means two things: the bytes of the whole top level when compressed, the bytes
  // of one row otherwise. The flag chosen above tells the reader which.
  Put32(hd + dds::kOffPitch, compressed ? uint32_t(CompressedSize(w, h, alpha)) : w * 4);
  Put32(hd + dds::kOffMipCount, levels);
  uint8_t* pf = hd + dds::kOffPf;
  Put32(pf, dds::kPixelFormatSize);
  if (compressed) {
    Put32(pf + dds::kPfFlags, dds::kFourCc);
    Put32(pf + dds::kPfFourCc, alpha ? dds::kDxt5 : dds::kDxt1);
  } else {
    Put32(pf + dds::kPfFlags, dds::kRgb | (alpha ? dds::kAlphaPixels : 0));
    Put32(pf + dds::kPfBits, 32);
    // These masks describe a little-endian ARGB word, so uncompressed pixels can be written
    // without reordering their bytes.
    Put32(pf + dds::kPfR, 0x00FF0000);
    Put32(pf + dds::kPfG, 0x0000FF00);
    Put32(pf + dds::kPfB, 0x000000FF);
    Put32(pf + dds::kPfA, alpha ? 0xFF000000 : 0);
  }
  uint32_t caps = dds::kCapsTexture;
  if (levels > 1) caps |= dds::kCapsMipMap | dds::kCapsComplex;
  if (cube) caps |= dds::kCapsComplex;
  Put32(hd + dds::kOffCaps, caps);
  if (cube) Put32(hd + dds::kOffCaps2, dds::kCaps2Cubemap | dds::kCaps2AllFaces);
}

// Bilinear resampling, texel centres mapped onto each other.
std::vector<uint32_t> Resample(const uint32_t* src, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  std::vector<uint32_t> out(size_t(dw) * dh);
  const float fx = float(sw) / float(dw), fy = float(sh) / float(dh);
  for (uint32_t y = 0; y < dh; ++y) {
    // The half-texel shifts line up centres, and the clamp keeps edge samples inside the picture.
    // Going from 2 texels to 4, the positions -0.25, 0.25, 0.75 and 1.25 become 0, 0.25, 0.75 and
    // 1.
    float sy = std::clamp((float(y) + 0.5f) * fy - 0.5f, 0.0f, float(sh - 1));
    const uint32_t y0 = uint32_t(sy), y1 = std::min(y0 + 1, sh - 1);
    const float ty = sy - float(y0);
    for (uint32_t x = 0; x < dw; ++x) {
      float sx = std::clamp((float(x) + 0.5f) * fx - 0.5f, 0.0f, float(sw - 1));
      const uint32_t x0 = uint32_t(sx), x1 = std::min(x0 + 1, sw - 1);
      const float tx = sx - float(x0);
      const uint32_t p[4] = {src[size_t(y0) * sw + x0], src[size_t(y0) * sw + x1], src[size_t(y1) * sw + x0],
                             src[size_t(y1) * sw + x1]};
      uint32_t result = 0;
      for (int c = 0; c < 32; c += 8) {
        const float a = float((p[0] >> c) & 0xFF) * (1 - tx) + float((p[1] >> c) & 0xFF) * tx;
        const float b = float((p[2] >> c) & 0xFF) * (1 - tx) + float((p[3] >> c) & 0xFF) * tx;
        // Adding 0.5 rounds to nearest. The weights sum to 1, so a channel stays within 255 and
        // does not spill into its neighbour.
        result |= uint32_t(a * (1 - ty) + b * ty + 0.5f) << c;
      }
      out[size_t(y) * dw + x] = result;
    }
  }
  return out;
}

// The next level: each texel the mean of (up to) 2 x 2 texels.
std::vector<uint32_t> HalveLevel(const uint32_t* src, uint32_t sw, uint32_t sh, uint32_t& dw, uint32_t& dh) {
  dw = std::max(1u, sw / 2);
  dh = std::max(1u, sh / 2);
  std::vector<uint32_t> out(size_t(dw) * dh);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      // On a side of length 1 both samples fall on the same texel, so the divisor 4 still gives a
      // true mean.
      const uint32_t x0 = std::min(x * 2, sw - 1), x1 = std::min(x * 2 + 1, sw - 1);
      const uint32_t y0 = std::min(y * 2, sh - 1), y1 = std::min(y * 2 + 1, sh - 1);
      const uint32_t p[4] = {src[size_t(y0) * sw + x0], src[size_t(y0) * sw + x1], src[size_t(y1) * sw + x0],
                             src[size_t(y1) * sw + x1]};
      uint32_t result = 0;
      for (int c = 0; c < 32; c += 8)
        result |=
            ((((p[0] >> c) & 0xFF) + ((p[1] >> c) & 0xFF) + ((p[2] >> c) & 0xFF) + ((p[3] >> c) & 0xFF) + 2) /
             4)
            << c;
      out[size_t(y) * dw + x] = result;
    }
  return out;
}

// Writes one level's texels in the file's form.
bool WriteLevel(WriteCallback write, void* user, const uint32_t* pixels, uint32_t w, uint32_t h, bool alpha,
                bool compressed, std::vector<uint8_t>& scratch) {
  if (compressed) {
    scratch.resize(CompressedSize(w, h, alpha));
    CompressLevel(scratch.data(), pixels, w, h, alpha);
    return write(scratch.data(), scratch.size(), user);
  }
  // The caller's words already have the file's layout and go out without a copy.
  if (alpha) return write(pixels, size_t(w) * h * 4, user);
  scratch.resize(size_t(w) * h * 4);
  auto* out = reinterpret_cast<uint32_t*>(scratch.data());
  // Opaque alpha is set in the scratch copy, because the caller's pixels are const and the next
  // level is still halved from them.
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i) out[i] = pixels[i] | 0xFF000000u;
  return write(scratch.data(), scratch.size(), user);
}

// All levels of one picture (a texture or one cube face), after the header.
bool WriteChain(WriteCallback write, void* user, const uint32_t* pixels, uint32_t w, uint32_t h,
                uint32_t levels, bool alpha, bool compressed) {
  std::vector<uint8_t> scratch;
  std::vector<uint32_t> level;
  const uint32_t* cur = pixels;
  for (uint32_t l = 0; l < levels; ++l) {
    if (!WriteLevel(write, user, cur, w, h, alpha, compressed, scratch)) return false;
    if (l + 1 == levels) break;
    uint32_t nw = 0, nh = 0;
    // The new level needs its own vector: cur may point into level, which must stay intact until
    // the halving is done. After the swap the old texels are freed with next, so cur has to be set
    // again.
    std::vector<uint32_t> next = HalveLevel(cur, w, h, nw, nh);
    level.swap(next);
    cur = level.data();
    w = nw, h = nh;
  }
  return true;
}

// Tested while still signed, so a negative size cannot turn into a huge unsigned one. The upper
// bound also keeps the header's 32-bit byte counts from overflowing: 16384 x 16384 in DXT5 is 2^28
// bytes.
bool ValidSize(int32_t w, int32_t h) { return w > 0 && h > 0 && w <= 16384 && h <= 16384; }

}  // namespace

// Partial blocks count as whole ones: 5 x 5 in DXT1 takes 2 x 2 blocks, 32 bytes, and a 1 x 1
// level still takes one block.
size_t CompressedSize(uint32_t width, uint32_t height, bool alpha) {
  return size_t((width + 3) / 4) * ((height + 3) / 4) * (alpha ? 16 : 8);
}

void CompressBlock(uint8_t* out, const uint32_t block[16], bool alpha) {
  uint8_t rgba[64];
  for (int i = 0; i < 16; ++i) {
    const uint32_t p = block[i];
    // stb_dxt reads the bytes as R, G, B, A, while the word holds alpha in its top byte and blue
    // in its lowest.
    rgba[i * 4 + 0] = uint8_t(p >> 16);
    rgba[i * 4 + 1] = uint8_t(p >> 8);
    rgba[i * 4 + 2] = uint8_t(p);
    rgba[i * 4 + 3] = uint8_t(p >> 24);
  }
  stb_compress_dxt_block(out, rgba, alpha ? 1 : 0, STB_DXT_NORMAL);
}

// Writes CompressedSize bytes to out. Width and height must not be 0, since the clamps below
// subtract 1 from them.
void CompressLevel(uint8_t* out, const uint32_t* pixels, uint32_t width, uint32_t height, bool alpha) {
  const size_t blockBytes = alpha ? 16 : 8;
  uint8_t rgba[64];
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4) {
      for (uint32_t j = 0; j < 4; ++j) {
        const uint32_t* row = pixels + size_t(std::min(by + j, height - 1)) * width;
        for (uint32_t i = 0; i < 4; ++i) {
          // For a width of 6 the second block reads columns 4, 5, 5, 5.
          const uint32_t p = row[std::min(bx + i, width - 1)];
          uint8_t* o = rgba + (j * 4 + i) * 4;
          o[0] = uint8_t(p >> 16), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p), o[3] = uint8_t(p >> 24);
        }
      }
      stb_compress_dxt_block(out, rgba, alpha ? 1 : 0, STB_DXT_NORMAL);
      out += blockBytes;
    }
  }
}

namespace {

// Repeats the top bits in the freed low bits so that the full range is reached: 31 becomes 248 | 7
// = 255, and 16 becomes 128 | 4 = 132.
uint32_t Expand565(uint16_t c) {
  const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
  return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

// Blends each colour channel by weight, rounding down, with opaque alpha. div must equal wa + wb,
// or a channel could overflow into the next. 255 and 0 with weights 2, 1 over 3 give 170.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 24; c += 8) out |= ((((a >> c) & 0xFF) * wa + ((b >> c) & 0xFF) * wb) / div) << c;
  return out;
}

}  // namespace

// blocks must hold CompressedSize's count for the same block size; nothing here checks its length.
void DecompressLevel(uint32_t* out, const uint8_t* blocks, uint32_t width, uint32_t height,
                     uint32_t bytesPerBlock, bool explicitAlpha) {
  for (uint32_t by = 0; by < height; by += 4) {
    for (uint32_t bx = 0; bx < width; bx += 4, blocks += bytesPerBlock) {
      // In 16-byte blocks the first 8 bytes hold alpha and the colour part follows.
      const uint8_t* colour = bytesPerBlock == 16 ? blocks + 8 : blocks;
      const uint16_t c0 = uint16_t(colour[0] | colour[1] << 8), c1 = uint16_t(colour[2] | colour[3] << 8);
      uint32_t pal[4];
      pal[0] = Expand565(c0);
      pal[1] = Expand565(c1);
      // In DXT1 the order of the two end colours selects the mode: c0 > c1 means four opaque
      // colours, otherwise three and a transparent one. The 16-byte formats use four colours in
      // either order.
      if (c0 > c1 || bytesPerBlock == 16) {
        pal[2] = Mix(pal[0], pal[1], 2, 1, 3);
        pal[3] = Mix(pal[0], pal[1], 1, 2, 3);
      } else {
        pal[2] = Mix(pal[0], pal[1], 1, 1, 2);
        pal[3] = 0;  // transparent black
      }
      const uint32_t bits = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 | uint32_t(colour[6]) << 16 |
                            uint32_t(colour[7]) << 24;
      uint8_t alphas[16] = {};
      if (bytesPerBlock == 16 && explicitAlpha) {
        for (int i = 0; i < 16; ++i) {
          const uint8_t nib = uint8_t((blocks[i / 2] >> ((i & 1) * 4)) & 0xF);
          // Spreads 0..15 evenly over 0..255: 15 * 17 = 255.
          alphas[i] = uint8_t(nib * 17);
        }
      } else if (bytesPerBlock == 16) {
        const uint32_t a0 = blocks[0], a1 = blocks[1];
        uint32_t ap[8] = {a0, a1};
        // The order of the end values selects the ramp here too. With 255 and 0, six steps lie
        // between them, from 218 down to 36. Otherwise, equal values included, there are four
        // steps plus fixed 0 and 255.
        if (a0 > a1) {
          for (uint32_t i = 1; i < 7; ++i) ap[i + 1] = ((7 - i) * a0 + i * a1) / 7;
        } else {
          for (uint32_t i = 1; i < 5; ++i) ap[i + 1] = ((5 - i) * a0 + i * a1) / 5;
          ap[6] = 0, ap[7] = 255;
        }
        uint64_t abits = 0;
        // Gathers 48 bits, lowest byte first: sixteen 3-bit indexes into ap.
        for (int i = 0; i < 6; ++i) abits |= uint64_t(blocks[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) alphas[i] = uint8_t(ap[(abits >> (3 * i)) & 7]);
      }
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t x = bx + i, y = by + j;
          // Texels of an edge block that lie outside the picture are padding and have no place in
          // out.
          if (x >= width || y >= height) continue;
          const uint32_t idx = j * 4 + i;
          uint32_t p = pal[(bits >> (2 * idx)) & 3];
          if (bytesPerBlock == 16) p = (p & 0x00FFFFFFu) | uint32_t(alphas[idx]) << 24;
          out[size_t(y) * width + x] = p;
        }
    }
  }
}

bool ConvertTexture(WriteCallback write, void* user, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t maxExtent, bool alpha, bool mipmaps, bool compressed) {
  if (!write || !pixels || !ValidSize(width, height)) return false;
  uint32_t w = uint32_t(width), h = uint32_t(height);
  std::vector<uint32_t> resized;
  const uint32_t larger = std::max(w, h);
  // An extent of 0 or less, or above 16384, leaves the size as it is; a larger one than the
  // picture's enlarges it. 1024 x 300 with 256 becomes 256 x 75.
  if (maxExtent > 0 && uint32_t(maxExtent) != larger && maxExtent <= 16384) {
    const double f = double(maxExtent) / double(larger);
    const uint32_t nw = std::max(1u, uint32_t(double(w) * f + 0.5));
    const uint32_t nh = std::max(1u, uint32_t(double(h) * f + 0.5));
    resized = Resample(pixels, w, h, nw, nh);
    // pixels now points into resized, which therefore has to live until WriteChain returns.
    pixels = resized.data();
    w = nw, h = nh;
  }
  const uint32_t levels = mipmaps ? ChainLength(w, h) : 1;
  uint8_t header[dds::kFileHeaderBytes];
  MakeHeader(header, w, h, levels, alpha, compressed, false);
  if (!write(header, sizeof header, user)) return false;
  return WriteChain(write, user, pixels, w, h, levels, alpha, compressed);
}

bool ConvertCube(WriteCallback write, void* user, const uint32_t* const faces[6], int32_t edge, int32_t size,
                 bool alpha, bool mipmaps, bool compressed) {
  if (!write || !ValidSize(edge, edge)) return false;
  // All faces are checked before the header goes out, so a missing one fails with nothing written.
  for (int i = 0; i < 6; ++i)
    if (!faces[i]) return false;
  const uint32_t e = size > 0 && size <= 16384 ? uint32_t(size) : uint32_t(edge);
  const uint32_t levels = mipmaps ? ChainLength(e, e) : 1;
  uint8_t header[dds::kFileHeaderBytes];
  MakeHeader(header, e, e, levels, alpha, compressed, true);
  if (!write(header, sizeof header, user)) return false;
  // DDS stores a cube face by face, each with its whole chain of levels before the next face
  // begins.
  for (int i = 0; i < 6; ++i) {
    std::vector<uint32_t> resized;
    const uint32_t* face = faces[i];
    if (e != uint32_t(edge)) {
      resized = Resample(face, uint32_t(edge), uint32_t(edge), e, e);
      face = resized.data();
    }
    if (!WriteChain(write, user, face, e, e, levels, alpha, compressed)) return false;
  }
  return true;
}

}  // namespace dxt
