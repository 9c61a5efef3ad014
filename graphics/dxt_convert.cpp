/*
 * Feeds pictures to the dxt converter, which hands its output back in pieces through a write
 * callback, and gathers those pieces in a blob. When the converter fails, the blob is freed, so no
 * half-written file is left in it. The two entry points treat bad input differently: a texture
 * without data is counted and its blob emptied, while a cube that fails its face checks is not
 * counted and leaves the blob as it was.
 */
#include "graphics/dxt_convert.h"

#include <cstdlib>
#include <cstring>

#include "backend/dxt.h"
#include "foundation/trace.h"

namespace gfx {

namespace {
unsigned g_conversions = 0;

const char* With(bool on) { return on ? "with" : "without"; }
const char* Compressed(bool on) { return on ? "compressed" : "uncompressed"; }
}  // namespace

unsigned GetConversionCount() { return g_conversions; }

bool AppendToBlob(const void* bytes, size_t count, void* user) {
  auto* blob = static_cast<base::Blob*>(user);
  if (count == 0) return true;
  // The blob's size has 32 bits. Subtracting instead of adding keeps the test itself from
  // wrapping: at a size of 4294967290, 5 more bytes fit and 6 do not.
  if (count > UINT32_MAX - blob->size) return false;
  // Kept in its own pointer because a failed realloc returns null and leaves the old block valid,
  // still owned by the blob.
  auto* grown = static_cast<uint8_t*>(std::realloc(blob->data, blob->size + count));
  if (!grown) return false;
  std::memcpy(grown + blob->size, bytes, count);
  blob->data = grown;
  blob->size += uint32_t(count);
  return true;
}

bool ConvertTextureToDXT(base::Blob& out, const base::PixelBuffer32& pixels, float wantedWidth,
                         float wantedHeight, bool alpha, bool option, bool compressed) {
  base::Trace("Converting Texture of %ix%i Pixels %s Alpha %s", pixels.width, pixels.height, With(alpha),
              Compressed(compressed));
  ++g_conversions;
  out.Free();
  if (!pixels.data) return false;
  const float larger = wantedWidth > wantedHeight ? wantedWidth : wantedHeight;
  // Sizes that are zero, negative, not a number or from 16385 up become 0, which also keeps the
  // cast within int's range; 16384.9 becomes 16384.
  const int extent = larger > 0 && larger < 16385.0f ? int(larger) : 0;
  // The output is reserved up front: tiles are converted once each, and growing the
  // blob piece by piece would copy it again.
  const size_t expected = 128 + size_t(pixels.width) * size_t(pixels.height) * 4;
  // Only a single uncompressed level has a size that is easy to foretell: 256 x 256 pixels give
  // 262272 bytes. If the reservation fails, control falls through to the growing blob below.
  if (!option && !compressed && expected < UINT32_MAX) {
    out.data = static_cast<uint8_t*>(std::malloc(expected));
    if (out.data) {
      struct Sink {
        base::Blob* blob;
        size_t capacity;
      } sink{&out, expected};
      auto write = [](const void* bytes, size_t count, void* user) {
        auto* s = static_cast<Sink*>(user);
        // Output may outgrow the reservation, as when the picture is resampled to a larger extent.
        // After that the size stays above the capacity, so later pieces keep taking this path.
        if (s->blob->size + count > s->capacity) return AppendToBlob(bytes, count, s->blob);
        std::memcpy(s->blob->data + s->blob->size, bytes, count);
        s->blob->size += uint32_t(count);
        return true;
      };
      const bool ok = dxt::ConvertTexture(write, &sink, reinterpret_cast<const uint32_t*>(pixels.data),
                                          pixels.width, pixels.height, extent, alpha, option, compressed);
      if (!ok) out.Free();
      return ok;
    }
  }
  const bool ok = dxt::ConvertTexture(&AppendToBlob, &out, reinterpret_cast<const uint32_t*>(pixels.data),
                                      pixels.width, pixels.height, extent, alpha, option, compressed);
  if (!ok) out.Free();
  return ok;
}

bool ConvertCubeToDXT(base::Blob& out, const base::PixelBuffer32* const faces[6], int size, bool alpha,
                      bool option, bool compressed) {
  const base::PixelBuffer32* first = faces[0];
  base::Trace("Converting Cube Map of %ix%i Pixels %s Alpha %s", first ? first->width : 0,
              first ? first->height : 0, With(alpha), Compressed(compressed));
  for (int i = 0; i < 6; ++i) {
    const base::PixelBuffer32* f = faces[i];
    // Checked before the sizes, so face 0 is known to exist by the time first->width is read.
    if (!f || !f->data) {
      base::Trace("No Data for Face %i", i);
      return false;
    }
    if (f->width != f->height) {
      base::Trace("Face %i is not square", i);
      return false;
    }
    if (f->width != first->width) {
      base::Trace("Face %i differs in Size from Face 0", i);
      return false;
    }
    // A power of two shares no bit with the number below it: 256 & 255 is 0, while 96 & 95 is 64.
    if ((f->width & (f->width - 1)) != 0) {
      base::Trace("Face %i Size is not a Power of 2", i);
      return false;
    }
  }
  ++g_conversions;
  out.Free();
  const uint32_t* pixels[6];
  for (int i = 0; i < 6; ++i) pixels[i] = reinterpret_cast<const uint32_t*>(faces[i]->data);
  const bool ok = dxt::ConvertCube(&AppendToBlob, &out, pixels, first->width, size > 0 ? size : first->width,
                                   alpha, option, compressed);
  if (!ok) out.Free();
  return ok;
}

}  // namespace gfx
