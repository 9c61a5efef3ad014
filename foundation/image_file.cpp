#include "foundation/image_file.h"

#include <map>

#include "foundation/file_helpers.h"

namespace base {

namespace {

std::map<String, ImageLoader>& Registry() {
  static std::map<String, ImageLoader> loaders;
  return loaders;
}

}  // namespace

void RegisterImageLoader(const char* extension, ImageLoader loader) {
  if (!extension) return;
  if (*extension == '.') ++extension;
  String key = String(extension).ToLower();
  if (loader)
    Registry()[key] = loader;
  else
    Registry().erase(key);
}

ImageLoader FindImageLoader(const char* path) {
  if (!path) return nullptr;
  auto it = Registry().find(GetExtension(path));
  return it == Registry().end() ? nullptr : it->second;
}

bool LoadImageFile(const char* path, uint32_t option, PixelBuffer32& buffer) {
  ImageLoader loader = FindImageLoader(path);
  return loader && loader(path, option, buffer);
}

}  // namespace base
