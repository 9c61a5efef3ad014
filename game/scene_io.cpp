/*
 * Reads and writes the building blocks of a scene body, with every writer matched by a reader that
 * expects the same order and widths. Numbers go straight to the gfx::cache helpers, while texts
 * and pixels are stored as a size followed by raw bytes. A reader that fails returns false and
 * leaves its text or pixel buffer empty. The file name check stands apart: it judges the
 * characters of a name and never touches the disk.
 */
#include "game/scene_io.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/pixel_buffer.h"
#include "foundation/trace.h"
#include "graphics/cache_record.h"

namespace scene_io {

bool WriteU8(base::File& f, uint8_t v) { return gfx::cache::WriteU8(f, v); }
bool WriteI32(base::File& f, int32_t v) { return gfx::cache::WriteI32(f, v); }
bool WriteU32(base::File& f, uint32_t v) { return gfx::cache::WriteU32(f, v); }
bool WriteF32(base::File& f, float v) { return gfx::cache::WriteF32(f, v); }
bool ReadU8(base::File& f, uint8_t& v) { return gfx::cache::ReadU8(f, v); }
bool ReadI32(base::File& f, int32_t& v) { return gfx::cache::ReadI32(f, v); }
bool ReadU32(base::File& f, uint32_t& v) { return gfx::cache::ReadU32(f, v); }
bool ReadF32(base::File& f, float& v) { return gfx::cache::ReadF32(f, v); }

// Dividing the bytes left, rather than multiplying count by size, cannot overflow. With 100 bytes
// left and a size of 12, 100 / 12 is 8, so 8 records fit and 9 are refused.
bool Fits(base::File& f, uint64_t count, uint64_t size) {
  const int64_t left = f.GetRemaining();
  if (left < 0) return false;
  if (size != 0 && count > uint64_t(left) / size) return false;
  return true;
}

bool WriteString(base::File& f, const base::String& text) {
  const uint32_t n = uint32_t(text.Length());
  return WriteU32(f, n) && (n == 0 || f.Write(text.CStr(), int32_t(n)));
}

bool ReadString(base::File& f, base::String& text) {
  uint32_t n = 0;
  text = "";
  if (!ReadU32(f, n)) return false;
  if (n == 0) return true;
  // The cap keeps both n and n + 1, the length with a terminator, within int32_t.
  if (n > 0x7FFFFFFEu || !Fits(f, n, 1)) {
    base::Trace("ERROR: a text of %u bytes in a scene body runs past its end", n);
    return false;
  }
  text.SetLength(int32_t(n));
  // The length is compared after SetLength so that nothing is read into a buffer that did not
  // grow.
  if (text.Length() != int32_t(n) || !f.Read(text.Buffer(), int32_t(n))) {
    text = "";
    return false;
  }
  return true;
}

namespace {

template <class Buffer>
bool WritePixels(base::File& f, const Buffer& pixels, uint32_t bytesPerPixel) {
  // A buffer without data or with a side of zero is written as 0 x 0.
  const bool has = pixels.data && pixels.width > 0 && pixels.height > 0;
  const uint32_t w = has ? uint32_t(pixels.width) : 0, h = has ? uint32_t(pixels.height) : 0;
  if (!WriteU32(f, w) || !WriteU32(f, h)) return false;
  if (!has) return true;
  const uint64_t bytes = uint64_t(w) * h * bytesPerPixel;
  return f.Write(pixels.data, int32_t(bytes));
}

template <class Buffer>
bool ReadPixels(base::File& f, Buffer& pixels, uint32_t bytesPerPixel) {
  pixels.Free();
  uint32_t w = 0, h = 0;
  if (!ReadU32(f, w) || !ReadU32(f, h)) return false;
  if (w == 0 || h == 0) return true;
  const uint64_t bytes = uint64_t(w) * h * bytesPerPixel;
  // With both sides at most 2^31 - 1, the product times 4 stays below 2^64, so bytes cannot have
  // wrapped when it is compared.
  if (w > 0x7FFFFFFFu || h > 0x7FFFFFFFu || bytes > 0x7FFFFFFFu || !Fits(f, bytes, 1)) {
    base::Trace("ERROR: pixels of %ux%u in a scene body run past its end", w, h);
    return false;
  }
  if (!pixels.Create(int32_t(w), int32_t(h)) || !pixels.data || !f.Read(pixels.data, int32_t(bytes))) {
    pixels.Free();
    return false;
  }
  return true;
}

}  // namespace

bool WritePixels24(base::File& f, const base::PixelBuffer24& p) { return WritePixels(f, p, 3); }
bool ReadPixels24(base::File& f, base::PixelBuffer24& p) { return ReadPixels(f, p, 3); }
bool WritePixels32(base::File& f, const base::PixelBuffer32& p) { return WritePixels(f, p, 4); }
bool ReadPixels32(base::File& f, base::PixelBuffer32& p) { return ReadPixels(f, p, 4); }

}  // namespace scene_io

bool IsSafeSceneFileName(const char* name, const char* what) {
  bool ok = name && name[0] && name[0] != '/' && name[0] != '\\' && !(name[0] && name[1] == ':');
  if (ok) {
    // Every part between separators: ".." climbs out of the folder.
    const char* part = name;
    for (const char* p = name;; ++p) {
      if (*p == '/' || *p == '\\' || *p == 0) {
        // Just a part of exactly two dots counts: "a/../b" is refused, "a..b" passes.
        if (p - part == 2 && part[0] == '.' && part[1] == '.') ok = false;
        if (*p == 0) break;
        part = p + 1;
      }
    }
  }
  if (!ok) base::Trace("ERROR: %s \"%s\" leaves the data folder; not loaded", what, name ? name : "");
  return ok;
}
