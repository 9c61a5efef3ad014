#pragma once
// Decoded pictures kept in memory, so that a picture read again (a scene entered anew
// by a quickload, "Continue", the editor's test run or compile, or two layers cut from
// one file) is not decoded again. An entry belongs to a file path and counts only for
// exactly the bytes it was decoded from: a file changed on disk decodes afresh and
// replaces its entry. The decoded pixels stay within a byte budget; the pictures used
// longest ago go first.

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/pixel_buffer.h"

namespace gfx {

class PictureCache {
 public:
  explicit PictureCache(size_t budgetBytes) : m_budget(budgetBytes) {}

  // A copy of the pixels decoded earlier from these bytes of the file at `path`; false,
  // and `out` untouched, when there are none.
  bool Find(const std::string& path, const uint8_t* bytes, size_t size, base::PixelBuffer32& out);
  // Keeps a copy of the pixels decoded from these bytes, in place of any earlier entry
  // of the path. A picture larger than a quarter of the budget is not kept.
  void Store(const std::string& path, const uint8_t* bytes, size_t size, const base::PixelBuffer32& pixels);
  void Clear();

  size_t Count() const;
  // The memory the entries hold: their pixels and file bytes.
  size_t Bytes() const;

 private:
  struct Entry {
    std::string path;
    std::vector<uint8_t> file;
    base::PixelBuffer32 pixels;
    size_t Bytes() const { return file.size() + size_t(pixels.width) * size_t(pixels.height) * 4; }
  };
  void Drop(std::list<Entry>::iterator it);

  mutable std::mutex m_mutex;
  std::list<Entry> m_entries;  // the most recently used first
  size_t m_budget;
  size_t m_bytes = 0;
};

// The cache the picture loader reads through (128 MiB of decoded pixels).
PictureCache& GetPictureCache();

}  // namespace gfx
