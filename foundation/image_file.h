#pragma once
// Loading image files into 32-bit pixel buffers through a registry of loaders
// keyed by file extension. The real loaders (bmp, tga, dds) live above the
// foundation and register themselves at start-up.

#include <cstdint>

#include "foundation/pixel_buffer.h"

namespace base {

// Fills the buffer from the file; the option word is the caller's, passed through.
using ImageLoader = bool (*)(const char* path, uint32_t option, PixelBuffer32& buffer);

// Enters (or replaces, or with null removes) the loader for an extension, in any
// letter case and without the dot ("tga").
void RegisterImageLoader(const char* extension, ImageLoader loader);
// The loader registered for the path's extension, or null.
ImageLoader FindImageLoader(const char* path);
// False, and the buffer untouched, when no loader is registered for the extension;
// otherwise what the loader returns.
bool LoadImageFile(const char* path, uint32_t option, PixelBuffer32& buffer);

}  // namespace base
