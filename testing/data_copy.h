#pragma once
// Copies of the demo's data for tests, as a fresh clone has it: without the caches
// that runs in the source tree's data folder leave beside the sources (mesh, skeleton
// and model caches, import protocols), so a stale cache there can never stand in for
// the import a test means to exercise. Needs QUARVEL_SOURCE_DIR, as every test
// program has it.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace datacopy {

namespace fs = std::filesystem;

// Whether the file is a cache the engine writes beside its source.
inline bool IsCacheBesideSource(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".bme" || ext == ".bsk" || ext == ".bmo" ||
         file.filename().string().find("_protocol.logfile") != std::string::npos;
}

// Removes every such cache below `folder` (or `folder` itself, if it is one).
inline void DropCaches(const fs::path& folder) {
  std::error_code ec;
  std::vector<fs::path> caches;
  if (fs::is_directory(folder, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
      if (entry.is_regular_file(ec) && IsCacheBesideSource(entry.path())) caches.push_back(entry.path());
  } else if (IsCacheBesideSource(folder)) {
    caches.push_back(folder);
  }
  for (const fs::path& cache : caches) fs::remove(cache, ec);
}

// The source tree's demo data folder.
inline fs::path DemoData() { return fs::path(QUARVEL_SOURCE_DIR) / "data"; }

// Copies `part` (a folder or file below `data`, the demo's by default) to `to`,
// making the folders above it, without its caches. Throws as fs::copy does, so a
// fixture fails where it copies.
inline void CopyDataPart(const fs::path& part, const fs::path& to,
                         fs::copy_options options = fs::copy_options::recursive, const fs::path& data = DemoData()) {
  if (to.has_parent_path()) fs::create_directories(to.parent_path());
  fs::copy(data / part, to, options);
  DropCaches(to);
}

}  // namespace datacopy
