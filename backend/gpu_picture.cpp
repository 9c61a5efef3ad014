// Pictures from file bytes: our DDS reader, stb_image for TGA and BMP, and textures
// and cube textures made from them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/dds_format.h"
#include "backend/dxt.h"
#include "backend/gpu.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_TGA
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
// Must be defined before the include to take effect. It gives TGA and BMP the same side limit that
// ParseDds applies to DDS files.
#define STBI_MAX_DIMENSIONS 16384
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace gpu {

namespace {

// 67,108,864 texels, or 256 MiB once decoded to 32-bit words; 8192 x 8192 just fits. It bounds
// what a header alone can make the decoders allocate.
constexpr uint64_t kMaxTexels = uint64_t(1) << 26;

// Reads a little-endian word byte by byte, so p needs no alignment. The caller must have checked
// that four bytes are there.
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool IsBlockFormat(Format f) { return f == Format::DXT1 || f == Format::DXT3 || f == Format::DXT5; }
// Only meaningful for block formats: anything other than DXT1 answers 16, uncompressed formats
// included.
uint32_t BlockBytes(Format f) { return f == Format::DXT1 ? 8 : 16; }
// Bytes of one level in the file (and in a texture's memory, rows packed).
size_t LevelBytes(Format f, uint32_t w, uint32_t h, uint32_t bitsPerTexel = 32) {
  // Partial blocks count as whole ones: a 5 x 5 DXT1 level takes 2 * 2 * 8 = 32 bytes, and a 1 x 1
  // level still takes 8.
  if (IsBlockFormat(f)) return size_t((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(f);
  return size_t(w) * h * (bitsPerTexel / 8);
}

// A parsed DDS file: where each face's levels lie.
struct DdsFile {
  ImageInfo info;
  uint32_t bits = 32;      // uncompressed files: 24 or 32
  // A zero alpha mask means that the file has no alpha and its texels read as opaque.
  uint32_t masks[4] = {};  // r, g, b, a
  uint32_t faces = 1;
  // Pointers into the caller's file bytes, which must outlive this struct. Level l of face f is at
  // index f * info.mipLevels + l.
  std::vector<const uint8_t*> levels;  // face-major
};

// Checks the header and notes where each level starts, without copying or decoding texels. On
// failure `out` may be partly filled, so callers must not use it then.
bool ParseDds(const uint8_t* data, size_t size, DdsFile& out) {
  // The size test comes first so that the reads at fixed header offsets below stay inside the
  // data.
  if (size < dds::kFileHeaderBytes || Get32(data) != dds::kMagic) return false;
  const uint8_t* h = data + 4;
  if (Get32(h) != dds::kHeaderSize) return false;
  const uint8_t* pf = h + dds::kOffPf;
  ImageInfo& info = out.info;
  info.width = Get32(h + dds::kOffWidth);
  info.height = Get32(h + dds::kOffHeight);
  // The product is taken in 64 bits. With both limits kept, the size_t arithmetic on level sizes
  // further down has small numbers to work with.
  if (info.width == 0 || info.height == 0 || info.width > 16384 || info.height > 16384 ||
      uint64_t(info.width) * info.height > kMaxTexels)
    return false;
  const uint32_t flags = Get32(h + dds::kOffFlags);
  // The count field is believed only when its flag is set, and a count of 0 is read as one level.
  uint32_t mips = (flags & dds::kMipMapCount) ? Get32(h + dds::kOffMipCount) : 1;
  if (mips == 0) mips = 1;
  // Counts the levels down to 1 x 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1, which makes 4. A file
  // claiming more is refused.
  uint32_t chain = 1;
  for (uint32_t w = info.width, hh = info.height; w > 1 || hh > 1;
       w = std::max(1u, w / 2), hh = std::max(1u, hh / 2))
    ++chain;
  if (mips > chain) return false;
  info.mipLevels = mips;
  const uint32_t caps2 = Get32(h + dds::kOffCaps2);
  if (caps2 & dds::kCaps2Cubemap) {
    // The walk over the levels below expects six faces of equal shape, so a cube file with a face
    // left out or with unequal sides is refused.
    if ((caps2 & dds::kCaps2AllFaces) != dds::kCaps2AllFaces || info.width != info.height) return false;
    info.cube = true;
    out.faces = 6;
  }
  const uint32_t pfFlags = Get32(pf + dds::kPfFlags);
  if (pfFlags & dds::kFourCc) {
    const uint32_t cc = Get32(pf + dds::kPfFourCc);
    if (cc == dds::kDxt1)
      info.format = Format::DXT1;
    else if (cc == dds::kDxt3)
      info.format = Format::DXT3;
    else if (cc == dds::kDxt5)
      info.format = Format::DXT5;
    else
      return false;
  } else if (pfFlags & dds::kRgb) {
    out.bits = Get32(pf + dds::kPfBits);
    if (out.bits != 32 && out.bits != 24) return false;
    out.masks[0] = Get32(pf + dds::kPfR), out.masks[1] = Get32(pf + dds::kPfG);
    out.masks[2] = Get32(pf + dds::kPfB);
    out.masks[3] = (pfFlags & dds::kAlphaPixels) ? Get32(pf + dds::kPfA) : 0;
    // ReadRgbLevel takes a masked and shifted channel directly as a byte, without scaling, so a
    // channel of any width other than eight bits is refused.
    for (int i = 0; i < 4; ++i)
      if (out.masks[i] && __builtin_popcount(out.masks[i]) != 8) return false;
    if (!out.masks[0] || !out.masks[1] || !out.masks[2]) return false;
    info.format = out.masks[3] ? Format::A8R8G8B8 : Format::X8R8G8B8;
  } else {
    return false;
  }
  // Faces follow one another, each with its whole mip chain. A 4 x 4 DXT1 face with three levels
  // takes 8 + 8 + 8 = 24 bytes, since the small levels still fill a block.
  size_t at = dds::kFileHeaderBytes;
  for (uint32_t f = 0; f < out.faces; ++f) {
    uint32_t w = info.width, hh = info.height;
    for (uint32_t l = 0; l < mips; ++l) {
      const size_t n = LevelBytes(info.format, w, hh, out.bits);
      // `at` never passes `size`, so this subtraction cannot wrap, whereas at + n might.
      if (n > size - at) return false;
      out.levels.push_back(data + at);
      at += n;
      w = std::max(1u, w / 2), hh = std::max(1u, hh / 2);
    }
  }
  return true;
}

// A level of an uncompressed DDS file as ARGB words.
void ReadRgbLevel(const DdsFile& f, const uint8_t* src, uint32_t w, uint32_t h, uint32_t* out) {
  const uint32_t bytes = f.bits / 8;
  int shift[4];
  // The shift is the position of the mask's lowest bit, 16 for 0x00FF0000. __builtin_ctz is
  // undefined for 0, hence the special case for a missing alpha mask.
  for (int c = 0; c < 4; ++c) shift[c] = f.masks[c] ? __builtin_ctz(f.masks[c]) : 0;
  for (size_t i = 0, n = size_t(w) * h; i < n; ++i, src += bytes) {
    // A 24-bit texel is read as exactly three bytes; reading a word would run past the end of the
    // data at the last texel.
    const uint32_t v =
        bytes == 4 ? Get32(src) : uint32_t(src[0]) | uint32_t(src[1]) << 8 | uint32_t(src[2]) << 16;
    const uint32_t r = (v & f.masks[0]) >> shift[0], g = (v & f.masks[1]) >> shift[1];
    const uint32_t b = (v & f.masks[2]) >> shift[2];
    const uint32_t a = f.masks[3] ? (v & f.masks[3]) >> shift[3] : 0xFF;
    out[i] = a << 24 | r << 16 | g << 8 | b;
  }
}

// A DDS level as ARGB words.
void DecodeDdsLevel(const DdsFile& f, const uint8_t* src, uint32_t w, uint32_t h, uint32_t* out) {
  // DXT3 and DXT5 both have 16-byte blocks, so the block size cannot tell them apart and the last
  // argument does.
  if (IsBlockFormat(f.info.format))
    dxt::DecompressLevel(out, src, w, h, BlockBytes(f.info.format), f.info.format == Format::DXT3);
  else
    ReadRgbLevel(f, src, w, h, out);
}

// Looks at the magic number alone; whether the rest holds up is for ParseDds to find out.
bool IsDds(const void* data, size_t size) {
  return size >= 4 && Get32(static_cast<const uint8_t*>(data)) == dds::kMagic;
}

// stb_image reads zeros past the end of its input; a cut-off file must fail instead,
// so the bytes a TGA or BMP needs are counted first.
bool CompleteTga(const uint8_t* d, size_t size) {
  if (size < 18) return false;
  const uint32_t w = uint32_t(d[12] | d[13] << 8), h = uint32_t(d[14] | d[15] << 8);
  // Bits per texel rounded up to bytes, so 15 bits take 2.
  const uint32_t bytes = (uint32_t(d[16]) + 7) / 8;
  // Texels start after the 18-byte header, the ID field and the colour map. A map of 256 entries
  // of 24 bits adds 768 bytes.
  size_t at = 18 + size_t(d[0]);
  if (d[1]) at += size_t(d[5] | d[6] << 8) * ((uint32_t(d[7]) + 7) / 8);
  // Once this has passed, size - at below cannot wrap.
  if (at > size || bytes == 0) return false;
  uint64_t left = uint64_t(w) * h;
  const uint8_t type = d[2];
  if (type == 1 || type == 2 || type == 3) return left * bytes <= size - at;
  if (type != 9 && type != 10 && type != 11) return true;  // not ours to judge
  // Walks the run-length packets without decoding them. With the high bit set, one texel is stored
  // and repeated; otherwise each texel is stored. For 3-byte texels, 0x83 covers 4 texels with 3
  // bytes after it, and 0x03 covers 4 with 12.
  while (left > 0) {
    if (at >= size) return false;
    const uint8_t packet = d[at++];
    const uint64_t count = uint64_t(packet & 0x7F) + 1;
    const uint64_t need = (packet & 0x80) ? bytes : count * bytes;
    if (need > size - at) return false;
    at += size_t(need);
    // The last packet may reach beyond the picture; taking the smaller number keeps the unsigned
    // count from wrapping.
    left -= std::min(count, left);
  }
  return true;
}

bool CompleteBmp(const uint8_t* d, size_t size) {
  if (size < 26) return false;
  const uint32_t offBits = Get32(d + 10), headerSize = Get32(d + 14);
  int64_t w, h;
  uint32_t bpp, compression = 0;
  // The 12-byte header has 16-bit sizes and ends at byte 26, which the first test covers. The
  // longer ones have 32-bit fields, and the compression field read here ends at byte 34.
  if (headerSize == 12) {
    w = d[18] | d[19] << 8, h = d[20] | d[21] << 8, bpp = uint32_t(d[24] | d[25] << 8);
  } else {
    if (size < 34) return false;
    // Sizes are signed here: a negative height marks rows stored from the top down, so only its
    // magnitude counts below.
    w = int32_t(Get32(d + 18)), h = int32_t(Get32(d + 22)), bpp = uint32_t(d[28] | d[29] << 8);
    compression = Get32(d + 30);
  }
  if (compression != 0 && compression != 3) return true;  // stb_image decides
  if (w <= 0 || h == 0) return false;
  // Rows are padded to four bytes: 3 texels of 24 bits are 72 bits, and (72 + 31) / 32 * 4 gives
  // 12 bytes.
  const uint64_t stride = (uint64_t(w) * bpp + 31) / 32 * 4;
  return offBits <= size && stride * uint64_t(h < 0 ? -h : h) <= size - offBits;
}

// TGA and BMP through stb_image, as ARGB words. The right-to-left origin of TGA,
// which stb_image leaves alone, is mirrored here.
// The picture as ARGB words in stb_image's own block (from malloc), converted in place.
uint32_t* DecodeStbInPlace(const uint8_t* data, size_t size, ImageInfo* info) {
  // stb_image takes the length as an int.
  if (size > size_t(INT32_MAX)) return nullptr;
  const bool bmp = size >= 2 && data[0] == 'B' && data[1] == 'M';
  // TGA has no magic number at its start, so whatever does not begin with "BM" is tried as TGA.
  if (bmp ? !CompleteBmp(data, size) : !CompleteTga(data, size)) return nullptr;
  int w = 0, h = 0, comp = 0;
  // The size is read from the header first, so that the texel limit applies before stb_image
  // allocates the picture.
  if (!stbi_info_from_memory(data, int(size), &w, &h, &comp)) return nullptr;
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxTexels) return nullptr;
  // The 4 asks for RGBA whatever the file holds, while comp still reports the file's own channel
  // count. That count decides hasAlpha: 2 is grey with alpha, 4 is colour with alpha.
  stbi_uc* rgba = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
  if (!rgba) return nullptr;
  auto* pixels = reinterpret_cast<uint32_t*>(rgba);
  const bool hasAlpha = comp == 2 || comp == 4;
  const uint32_t opaque = hasAlpha ? 0 : 0xFF000000u;
  const size_t n = size_t(w) * size_t(h);
  // Converting in place works because source and result are both four bytes per texel, and the
  // four bytes are read before the word overwrites them.
  for (size_t i = 0; i < n; ++i) {
    const stbi_uc* p = rgba + i * 4;
    pixels[i] = (uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) | opaque;
  }
  // Bit 4 of the descriptor byte marks rows stored from right to left. Each row is reversed on its
  // own, so the order of the rows stays.
  if (!bmp && size >= 18 && (data[17] & 0x10)) {
    for (int y = 0; y < h; ++y) std::reverse(pixels + size_t(y) * w, pixels + size_t(y + 1) * w);
  }
  if (info) {
    info->width = uint32_t(w);
    info->height = uint32_t(h);
    info->mipLevels = 1;
    info->format = hasAlpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    info->cube = false;
  }
  // The block now belongs to the caller, who must release it with std::free.
  return pixels;
}

// Leaves `pixels` and `info` untouched on failure. The local ImageInfo is needed because `info`
// may be null while the size is needed for the copy.
bool DecodeStb(const uint8_t* data, size_t size, std::vector<uint32_t>& pixels, ImageInfo* info) {
  ImageInfo own;
  uint32_t* p = DecodeStbInPlace(data, size, &own);
  if (!p) return false;
  pixels.assign(p, p + size_t(own.width) * own.height);
  std::free(p);
  if (info) *info = own;
  return true;
}

// Converts ARGB words to a texture format's level bytes.
void EncodeLevel(Format f, const uint32_t* pixels, uint32_t w, uint32_t h, std::vector<uint8_t>& out) {
  out.resize(LevelBytes(f, w, h));
  if (f == Format::DXT1 || f == Format::DXT5) {
    dxt::CompressLevel(out.data(), pixels, w, h, f == Format::DXT5);
  } else if (f == Format::X8R8G8B8) {
    auto* o = reinterpret_cast<uint32_t*>(out.data());
    // The unused byte is set to 0xFF, even when the source texels carried alpha.
    for (size_t i = 0, n = size_t(w) * h; i < n; ++i) o[i] = pixels[i] | 0xFF000000u;
  } else {
    std::memcpy(out.data(), pixels, out.size());
  }
}

std::vector<uint32_t> Halve(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh, uint32_t& dw,
                            uint32_t& dh) {
  dw = std::max(1u, sw / 2);
  dh = std::max(1u, sh / 2);
  std::vector<uint32_t> out(size_t(dw) * dh);
  for (uint32_t y = 0; y < dh; ++y)
    for (uint32_t x = 0; x < dw; ++x) {
      // Clamping makes a side of 1 average its only row or column with itself. With an odd side
      // the last column or row drops out: a width of 5 gives 2 texels, made from columns 0 to 3.
      const uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
      const uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
      const uint32_t p[4] = {src[size_t(y0) * sw + x0], src[size_t(y0) * sw + x1], src[size_t(y1) * sw + x0],
                             src[size_t(y1) * sw + x1]};
      uint32_t r = 0;
      // Each channel is summed on its own so that no carry reaches its neighbour. The + 2 rounds
      // to nearest: 10, 10, 11, 11 sum to 42, and 44 / 4 is 11.
      for (int c = 0; c < 32; c += 8)
        r |=
            ((((p[0] >> c) & 0xFF) + ((p[1] >> c) & 0xFF) + ((p[2] >> c) & 0xFF) + ((p[3] >> c) & 0xFF) + 2) /
             4)
            << c;
      out[size_t(y) * dw + x] = r;
    }
  return out;
}

// The source format matters only for equality, because every source can be decoded to ARGB words.
// What limits a conversion is the target, and DXT3, A8 and L8 are not made from other formats.
bool Convertible(Format from, Format to) {
  if (from == to) return true;
  return to == Format::A8R8G8B8 || to == Format::X8R8G8B8 || to == Format::DXT1 || to == Format::DXT5;
}

// Whether the file's texels are already in the memory form of its format.
bool CopiesAsIs(const DdsFile& f) {
  if (IsBlockFormat(f.info.format)) return true;
  // These masks describe the word layout of A8R8G8B8 and X8R8G8B8. 24-bit files and other channel
  // orders have to pass through ReadRgbLevel.
  return f.bits == 32 && f.masks[0] == 0x00FF0000u && f.masks[1] == 0x0000FF00u &&
         f.masks[2] == 0x000000FFu && (f.masks[3] == 0xFF000000u || f.masks[3] == 0);
}

// The level bytes of one face in the target format, `levels` of them: the file's
// levels where they exist (as they are when the format matches), then halved ones.
// level0 (with the file's size) serves TGA and BMP, file the DDS case.
class LevelSource {
 public:
  // Borrows file and level0, which must outlive this object; one of them must be given, and level0
  // is read only when file is null.
  LevelSource(const DdsFile* file, uint32_t face, std::vector<uint32_t>* level0, const ImageInfo& info)
      : m_file(file), m_face(face), m_level0(level0), m_info(info) {}
  // Level l (asked for as 0, 1, ... in order) in the target format: the file's own
  // bytes when they serve as they are, else converted into `scratch`.
  const uint8_t* Level(uint32_t l, Format target, std::vector<uint8_t>& scratch) {
    const uint32_t w = std::max(1u, m_info.width >> l), h = std::max(1u, m_info.height >> l);
    if (m_file && l < m_info.mipLevels) {
      const uint8_t* src = m_file->levels[size_t(m_face) * m_info.mipLevels + l];
      // Hands out the file's bytes without decoding. The emptied m_pixels tells the next call that
      // no decoded copy of this level exists, and m_w and m_h keep the size needed to make one.
      if (target == m_info.format && CopiesAsIs(*m_file)) {
        m_pixels.clear();
        m_w = w, m_h = h;
        return src;
      }
      m_pixels.resize(size_t(w) * h);
      DecodeDdsLevel(*m_file, src, w, h, m_pixels.data());
    } else if (l == 0) {
      // Takes the caller's texels without a copy and leaves level0 empty, so level 0 can be asked
      // for only once.
      m_pixels.swap(*m_level0);
    } else {
      // Take an 8 x 8 DXT1 file with one level, asked for four: level 0 is returned as it is,
      // level 1 decodes it here and halves it to 4 x 4, and levels 2 and 3 halve what m_pixels
      // then holds.
      if (m_pixels.empty()) {  // the previous level was the file's: decode it
        const uint8_t* src = m_file->levels[size_t(m_face) * m_info.mipLevels + l - 1];
        m_pixels.resize(size_t(m_w) * m_h);
        DecodeDdsLevel(*m_file, src, m_w, m_h, m_pixels.data());
      }
      uint32_t nw = 0, nh = 0;
      // Halves whatever level came last, which is why levels must be asked for in order.
      m_pixels = Halve(m_pixels, m_w, m_h, nw, nh);
    }
    m_w = w, m_h = h;
    // This pointer is into m_pixels, and the one below is into scratch, so the bytes must be used
    // before the next call.
    if (target == Format::A8R8G8B8) return reinterpret_cast<const uint8_t*>(m_pixels.data());
    EncodeLevel(target, m_pixels.data(), w, h, scratch);
    return scratch.data();
  }

 private:
  const DdsFile* m_file;
  uint32_t m_face;
  std::vector<uint32_t>* m_level0;
  ImageInfo m_info;
  std::vector<uint32_t> m_pixels;  // the last level as ARGB words, when decoded
  uint32_t m_w = 0, m_h = 0;
};

// Levels down to 1 x 1: 256 x 64 gives 9, set by the longer side.
uint32_t ChainLength(uint32_t w, uint32_t h) {
  uint32_t n = 1;
  while (w > 1 || h > 1) w = std::max(1u, w / 2), h = std::max(1u, h / 2), ++n;
  return n;
}

// Copies packed level bytes into a lock with its own pitch.
void CopyToLock(const LockedRect& lr, const uint8_t* bytes, Format f, uint32_t w, uint32_t h) {
  // Four bytes per texel holds for the uncompressed targets that get here, A8R8G8B8 and X8R8G8B8.
  const size_t rowBytes = IsBlockFormat(f) ? size_t((w + 3) / 4) * BlockBytes(f) : size_t(w) * 4;
  const uint32_t rows = IsBlockFormat(f) ? (h + 3) / 4 : h;
  auto* dst = static_cast<uint8_t*>(lr.bits);
  // With no padding in the lock, one copy does for the whole level; otherwise the rows are copied
  // one by one.
  if (size_t(lr.pitch) == rowBytes) {
    std::memcpy(dst, bytes, rowBytes * rows);
    return;
  }
  for (uint32_t y = 0; y < rows; ++y) std::memcpy(dst + size_t(y) * lr.pitch, bytes + y * rowBytes, rowBytes);
}

}  // namespace

// For DDS this also checks that the data of every level is present. For TGA and BMP it reads the
// header only, so success here does not promise that the picture decodes.
bool ReadImageInfo(const void* data, size_t size, ImageInfo* info) {
  if (!data || size == 0) return false;
  if (IsDds(data, size)) {
    DdsFile f;
    if (!ParseDds(static_cast<const uint8_t*>(data), size, f)) return false;
    if (info) *info = f.info;
    return true;
  }
  if (size > size_t(INT32_MAX)) return false;
  int w = 0, h = 0, comp = 0;
  if (!stbi_info_from_memory(static_cast<const stbi_uc*>(data), int(size), &w, &h, &comp)) return false;
  if (info) {
    info->width = uint32_t(w), info->height = uint32_t(h), info->mipLevels = 1, info->cube = false;
    info->format = comp == 2 || comp == 4 ? Format::A8R8G8B8 : Format::X8R8G8B8;
  }
  return true;
}

// Gives the top level only, and for a cube file that of the first face. The caller owns the block
// and releases it with std::free.
uint32_t* DecodePictureToHeap(const void* data, size_t size, ImageInfo* info) {
  if (!data || size == 0) return nullptr;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (IsDds(data, size)) {
    DdsFile f;
    if (!ParseDds(bytes, size, f)) return nullptr;
    // malloc, not new, so that both paths return memory released in the same way.
    auto* pixels = static_cast<uint32_t*>(std::malloc(size_t(f.info.width) * f.info.height * 4));
    if (!pixels) return nullptr;
    DecodeDdsLevel(f, f.levels[0], f.info.width, f.info.height, pixels);
    if (info) *info = f.info;
    return pixels;
  }
  return DecodeStbInPlace(bytes, size, info);
}

bool DecodePicture(const void* data, size_t size, std::vector<uint32_t>& pixels, ImageInfo* info) {
  ImageInfo own;
  uint32_t* p = DecodePictureToHeap(data, size, &own);
  if (!p) return false;
  pixels.assign(p, p + size_t(own.width) * own.height);
  std::free(p);
  if (info) *info = own;
  return true;
}

Result CreateTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t levels,
                                     Format format, Pool pool, Texture** out, ImageInfo* infoOut) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (!device || !data || size == 0) return Result::InvalidCall;
  const auto* bytes = static_cast<const uint8_t*>(data);
  DdsFile file;
  std::vector<uint32_t> level0;
  ImageInfo info;
  const bool dds = IsDds(data, size);
  if (dds) {
    // Cube files are refused here, and the cube function below refuses flat ones.
    if (!ParseDds(bytes, size, file) || file.info.cube) return Result::InvalidCall;
    info = file.info;
  } else if (!DecodeStb(bytes, size, level0, &info)) {
    return Result::InvalidCall;
  }
  const Format target = format == Format::Unknown ? info.format : format;
  if (!Convertible(info.format, target)) return Result::NotAvailable;
  const uint32_t chain = ChainLength(info.width, info.height);
  // 0 asks for the full chain and larger requests are cut to it: a 256 x 256 picture asked for 20
  // levels gets 9.
  if (levels == 0 || levels > chain) levels = chain;
  Texture* t = nullptr;
  Result r = device->CreateTexture(info.width, info.height, levels, 0, target, pool, &t);
  if (!Succeeded(r)) return r;
  LevelSource source(dds ? &file : nullptr, 0, &level0, info);
  std::vector<uint8_t> levelBytes;
  for (uint32_t l = 0; l < levels; ++l) {
    const uint8_t* bytes = source.Level(l, target, levelBytes);
    const uint32_t lw = std::max(1u, info.width >> l);
    // Must match the packed rows that LevelSource returns: a DXT5 level 10 wide has (10 + 3) / 4 =
    // 3 blocks, so 48 bytes.
    const uint32_t pitch = IsBlockFormat(target) ? (lw + 3) / 4 * BlockBytes(target) : lw * 4;
    r = t->WriteLevel(l, bytes, pitch);
    if (!Succeeded(r)) {
      // Drops the partly written texture; *out is still null from the start.
      t->Release();
      return r;
    }
  }
  // Describes the file, not the texture, whose format and level count may differ.
  if (infoOut) *infoOut = info;
  *out = t;
  return Result::Ok;
}

Result CreateCubeTextureFromFileInMemory(Device* device, const void* data, size_t size, uint32_t levels,
                                         Format format, Pool pool, CubeTexture** out) {
  if (!out) return Result::InvalidCall;
  *out = nullptr;
  if (!device || !data || !IsDds(data, size)) return Result::InvalidCall;
  DdsFile file;
  if (!ParseDds(static_cast<const uint8_t*>(data), size, file) || !file.info.cube) return Result::InvalidCall;
  const ImageInfo& info = file.info;
  const Format target = format == Format::Unknown ? info.format : format;
  if (!Convertible(info.format, target)) return Result::NotAvailable;
  const uint32_t chain = ChainLength(info.width, info.width);
  if (levels == 0 || levels > chain) levels = chain;
  CubeTexture* c = nullptr;
  Result r = CreateCubeTexture(device, info.width, levels, 0, target, pool, &c);
  if (!Succeeded(r)) return r;
  std::vector<uint8_t> levelBytes;
  for (uint32_t face = 0; face < 6; ++face) {
    // A fresh source for each face, since it carries the previous level of one face from call to
    // call.
    LevelSource source(&file, face, nullptr, info);
    for (uint32_t l = 0; l < levels; ++l) {
      const uint8_t* bytes = source.Level(l, target, levelBytes);
      LockedRect lr;
      r = c->LockRect(CubeFace(face), l, &lr, kLockDiscard);
      if (!Succeeded(r)) {
        c->Release();
        return r;
      }
      const uint32_t e = std::max(1u, info.width >> l);
      // The lock may have padded rows, so the packed bytes are copied by its pitch.
      CopyToLock(lr, bytes, target, e, e);
      c->UnlockRect(CubeFace(face), l);
    }
  }
  *out = c;
  return Result::Ok;
}

}  // namespace gpu
