#include "backend/sys/folders.h"

#include <algorithm>
#include <set>
#include <utility>

#include <dirent.h>
#include <sys/stat.h>

#include "backend/sys/detail.h"
#include "backend/sys/paths.h"

namespace sys {
namespace {

bool GlobMatch(std::string_view p, std::string_view s) {
  // Iterative match with one backtrack point for the last "*".
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || detail::AsciiLower(p[pi]) == detail::AsciiLower(s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool NameLess(const FolderEntry& a, const FolderEntry& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = detail::AsciiLower(a.name[i]), y = detail::AsciiLower(b.name[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  std::string out = folder;
  if (folder != "/") out += '/';
  out += name;
  return out;
}

// Reads one resolved folder. `relative_base` is the folder's own path below the scan
// root ("" at the top).
bool ReadFolder(const std::string& folder, const std::string& relative_base, int depth,
                std::string_view pattern, bool skip_dot_names, std::vector<FolderEntry>& out) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  const size_t first = out.size();
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (skip_dot_names && name[0] == '.') continue;
    if (!MatchWildcard(pattern, name)) continue;
    FolderEntry entry;
    entry.name = std::string(name);
    entry.path = JoinPath(folder, entry.name);
    entry.relative = relative_base.empty() ? entry.name : relative_base + "/" + entry.name;
    entry.depth = depth;
    struct stat st {};
    if (lstat(entry.path.c_str(), &st) != 0) continue;  // vanished meanwhile
    if (S_ISLNK(st.st_mode)) {
      entry.is_symlink = true;
      struct stat target {};
      if (stat(entry.path.c_str(), &target) == 0)
        st = target;
      else
        st.st_size = 0;  // dangling: reported as an empty file
    }
    entry.is_folder = S_ISDIR(st.st_mode);
    entry.size = entry.is_folder ? 0 : uint64_t(st.st_size);
    entry.read_only = (st.st_mode & S_IWUSR) == 0;
    entry.modified = FileTime{int64_t(st.st_mtim.tv_sec), int32_t(st.st_mtim.tv_nsec)};
    out.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(out.begin() + first, out.end(), NameLess);
  return true;
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

bool ScanBelow(const std::string& folder, const std::string& relative, int depth, bool skip_dot_names,
               Visited& visited, std::vector<FolderEntry>& out) {
  std::vector<FolderEntry> items;
  if (!ReadFolder(folder, relative, depth, "*", skip_dot_names, items)) return false;
  for (FolderEntry& item : items) {
    const bool descend = item.is_folder && !item.is_symlink;
    std::string path = item.path, rel = item.relative;
    out.push_back(std::move(item));
    if (!descend) continue;
    struct stat st {};
    // A bind mount can still bring a folder back: visit each folder once.
    if (lstat(path.c_str(), &st) != 0 || !visited.insert({st.st_dev, st.st_ino}).second) continue;
    ScanBelow(path, rel, depth + 1, skip_dot_names, visited, out);
  }
  return true;
}

}  // namespace

bool MatchWildcard(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  if (GlobMatch(pattern, name)) return true;
  // "name.*" also names the file without an extension.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
      name.find('.') == std::string_view::npos)
    return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

bool ListFolder(std::string_view folder, std::vector<FolderEntry>& out, std::string_view pattern) {
  out.clear();
  if (detail::HasNul(folder)) return false;
  const std::string real = ResolvePath(folder);
  return ReadFolder(real, "", 0, pattern, false, out);
}

bool ScanFolderTree(std::string_view folder, std::vector<FolderEntry>& out, bool skip_dot_names) {
  out.clear();
  if (detail::HasNul(folder)) return false;
  const std::string real = ResolvePath(folder);
  struct stat st {};
  if (stat(real.empty() ? "." : real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Visited visited{{st.st_dev, st.st_ino}};
  return ScanBelow(real, "", 0, skip_dot_names, visited, out);
}

}  // namespace sys
