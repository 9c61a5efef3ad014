#pragma once
// Pictures turned into texture files in memory (DDS, DXT-compressed or 32-bit), the
// form image tiles, cube textures and character texture sets keep and cache.

#include <cstddef>

#include "foundation/file_helpers.h"
#include "foundation/pixel_buffer.h"

namespace gfx {

// The converter's write callback: appends the piece to the blob.
bool AppendToBlob(const void* bytes, size_t count, void* blob);

// wantedWidth/Height: the larger of the two, truncated, is the largest wanted extent
// (the picture is resampled so that its larger side equals it). option: a full chain
// of mip levels. compressed: DXT5 with alpha, DXT1 without; else 32-bit texels.
bool ConvertTextureToDXT(base::Blob& out, const base::PixelBuffer32& pixels, float wantedWidth,
                         float wantedHeight, bool alpha, bool option, bool compressed);
// Faces in the order right, left, up, down, back, front (+X, -X, +Y, -Y, +Z, -Z): each
// square, of face 0's power-of-two size. size 0: face 0's width.
bool ConvertCubeToDXT(base::Blob& out, const base::PixelBuffer32* const faces[6], int size, bool alpha,
                      bool option, bool compressed);

// How many conversions ran (both kinds), for checking that caches convert nothing.
unsigned GetConversionCount();

}  // namespace gfx
