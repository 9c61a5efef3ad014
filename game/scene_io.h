#pragma once
// The pieces the compiled scene's bodies are built from, each read with its counts
// and sizes checked against the bytes the file still holds, so a short or hostile
// body is refused instead of read past or allocated for. Also the one rule for names
// that scene descriptions give to files.

#include <cstdint>

#include "foundation/string.h"

namespace base {
class File;
class PixelBuffer24;
class PixelBuffer32;
}  // namespace base

namespace scene_io {

bool WriteU8(base::File& f, uint8_t v);
bool WriteI32(base::File& f, int32_t v);
bool WriteU32(base::File& f, uint32_t v);
bool WriteF32(base::File& f, float v);
bool ReadU8(base::File& f, uint8_t& v);
bool ReadI32(base::File& f, int32_t& v);
bool ReadU32(base::File& f, uint32_t& v);
bool ReadF32(base::File& f, float& v);

// u32 length, then the bytes without terminator (nothing more for an empty text).
bool WriteString(base::File& f, const base::String& text);
bool ReadString(base::File& f, base::String& text);

// u32 width, u32 height, then width × height × 3 bytes, the pixels only when both
// are non-zero.
bool WritePixels24(base::File& f, const base::PixelBuffer24& pixels);
bool ReadPixels24(base::File& f, base::PixelBuffer24& pixels);
// The same with 4 bytes a pixel.
bool WritePixels32(base::File& f, const base::PixelBuffer32& pixels);
bool ReadPixels32(base::File& f, base::PixelBuffer32& pixels);

// True when the bytes the file still holds cover `count` records of `size` bytes.
bool Fits(base::File& f, uint64_t count, uint64_t size);

}  // namespace scene_io

// Names that a scene description gives to files (pictures, light maps, particle
// definitions, the cube, rain textures, the walk mesh) are resolved inside the data
// folder: an empty name, an absolute one, a drive prefix or a ".." part is refused
// with a trace line naming what asked for it.
bool IsSafeSceneFileName(const char* name, const char* what);
