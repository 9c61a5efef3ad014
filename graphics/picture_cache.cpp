/*
 * Keeps decoded pictures in a list ordered by last use, with a running byte total beside it. A hit
 * moves to the front and a new entry evicts from the back until it fits. The public methods take
 * the mutex themselves; Drop does not, and relies on its caller holding it.
 */
#include "graphics/picture_cache.h"

#include <cstring>

namespace gfx {

void PictureCache::Drop(std::list<Entry>::iterator it) {
  // The size is subtracted first, because it is read from the entry about to be erased.
  m_bytes -= it->Bytes();
  m_entries.erase(it);
}

bool PictureCache::Find(const std::string& path, const uint8_t* bytes, size_t size,
                        base::PixelBuffer32& out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if (it->path != path) continue;
    // Store keeps at most one entry per path, so a mismatch ends the search.
    if (it->file.size() != size || (size && std::memcmp(it->file.data(), bytes, size) != 0)) return false;
    out = it->pixels;
    if (!out.data) return false;
    // Splicing relinks the node without copying its pixels.
    m_entries.splice(m_entries.begin(), m_entries, it);
    return true;
  }
  return false;
}

void PictureCache::Store(const std::string& path, const uint8_t* bytes, size_t size,
                         const base::PixelBuffer32& pixels) {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
    if (it->path == path) {
      Drop(it);
      break;
    }
  if (!pixels.data || pixels.width <= 0 || pixels.height <= 0) return;
  Entry entry;
  entry.path = path;
  entry.file.assign(bytes, bytes + size);
  const size_t needed = entry.file.size() + size_t(pixels.width) * size_t(pixels.height) * 4;
  // File bytes count too: with a 128 MiB budget the limit is 32 MiB, so a 4096 by 2048 picture,
  // exactly 32 MiB of pixels, is refused once its file bytes are added.
  if (needed > m_budget / 4) return;
  entry.pixels = pixels;
  // The copy is checked before anything is evicted, so a failed one costs no other entry.
  if (!entry.pixels.data) return;
  while (!m_entries.empty() && m_bytes + needed > m_budget) Drop(std::prev(m_entries.end()));
  m_entries.push_front(std::move(entry));
  m_bytes += needed;
}

void PictureCache::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.clear();
  m_bytes = 0;
}

size_t PictureCache::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_entries.size();
}

size_t PictureCache::Bytes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytes;
}

PictureCache& GetPictureCache() {
  static PictureCache cache(size_t(128) << 20);
  return cache;
}

}  // namespace gfx
