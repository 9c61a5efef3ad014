// The picture converter: turns 32-bit pictures (or six cube faces) into one texture
// file, DXT-compressed or plain 32-bit, handed out in pieces through a write callback.
// The file is a DDS file, the one format the texture loaders of `gpu` read besides
// TGA and BMP; blocks are compressed with stb_dxt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dxt {

// Receives the next piece of the file; false stops the conversion (it then fails).
using WriteCallback = bool (*)(const void* bytes, size_t count, void* user);

// Pixels are ARGB words (bytes B, G, R, A in memory), rows from the top.
// maxExtent > 0: the picture is resampled so that its larger side equals maxExtent
// (the other side in proportion, at least 1). mipmaps: a full chain of levels.
// compressed: DXT5 with alpha, DXT1 without; else 32-bit texels (alpha kept, or
// written opaque without alpha). False on a bad size or a refused write.
bool ConvertTexture(WriteCallback write, void* user, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t maxExtent, bool alpha, bool mipmaps, bool compressed);

// Six square faces of one power-of-two edge, in the order +X, -X, +Y, -Y, +Z, -Z.
// size > 0 resamples every face to that edge.
bool ConvertCube(WriteCallback write, void* user, const uint32_t* const faces[6], int32_t edge, int32_t size,
                 bool alpha, bool mipmaps, bool compressed);

// One 4 x 4 block of ARGB words (row by row) into 8 (DXT1) or 16 (DXT5) bytes.
void CompressBlock(uint8_t* out, const uint32_t block[16], bool alpha);
// A whole level, rows of blocks from the top; edges that are not multiples of 4 are
// padded by repeating the last row and column. out holds BlockBytes(...) bytes.
void CompressLevel(uint8_t* out, const uint32_t* pixels, uint32_t width, uint32_t height, bool alpha);
size_t CompressedSize(uint32_t width, uint32_t height, bool alpha);

// Decoding, for pictures read back as pixels. bytesPerBlock 8: DXT1; 16 with
// explicitAlpha: DXT3; 16 otherwise: DXT5. out receives width x height ARGB words.
void DecompressLevel(uint32_t* out, const uint8_t* blocks, uint32_t width, uint32_t height,
                     uint32_t bytesPerBlock, bool explicitAlpha);

}  // namespace dxt
