#include "backend/sys/paths.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/sys/detail.h"

namespace sys {
namespace {

// One folder's listing: lower-cased name -> the real name (the first in byte order
// when several differ only in case). Re-read when the folder changes identity or
// modification time, so files made by other programs are seen too.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  std::unordered_map<std::string, std::string> names;
};

constexpr size_t kMaxCachedFolders = 4096;

std::mutex g_mutex;
std::unordered_map<std::string, Listing> g_cache;  // key: absolute folder path

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = detail::AsciiLower(c);
  return out;
}

std::string Join(const std::string& base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out = base;
  if (base != "/") out += '/';
  out += name;
  return out;
}

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool ReadListing(const std::string& folder, Listing& out) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  out.names.clear();
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    auto [it, inserted] = out.names.emplace(Lower(name), std::string(name));
    if (!inserted && name < it->second) it->second = std::string(name);
  }
  closedir(dir);
  return true;
}

// The real name of `name` in `folder`, matched case-insensitively; empty when none.
std::string FindInFolder(const std::string& folder, std::string_view name) {
  const std::string dir = folder.empty() ? std::string(".") : folder;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  const std::string key = FullPath(dir);

  std::lock_guard lock(g_mutex);
  auto it = g_cache.find(key);
  if (it == g_cache.end() || it->second.dev != st.st_dev || it->second.ino != st.st_ino ||
      !SameTime(it->second.mtime, st.st_mtim)) {
    Listing fresh;
    fresh.dev = st.st_dev;
    fresh.ino = st.st_ino;
    fresh.mtime = st.st_mtim;
    if (!ReadListing(dir, fresh)) return {};
    if (g_cache.size() >= kMaxCachedFolders) g_cache.clear();
    it = g_cache.insert_or_assign(key, std::move(fresh)).first;
  }
  auto match = it->second.names.find(Lower(name));
  return match == it->second.names.end() ? std::string() : match->second;
}

std::vector<std::string_view> SplitComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string NormalizePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string ResolvePath(std::string_view path) {
  std::string norm = NormalizePath(path);
  if (norm.empty()) return norm;
  struct stat st {};
  if (lstat(norm.c_str(), &st) == 0) return norm;  // the common case: exact name

  const bool absolute = norm[0] == '/';
  const auto parts = SplitComponents(norm);
  std::string cur = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    std::string exact = Join(cur, part);
    if (part == "." || part == ".." || lstat(exact.c_str(), &st) == 0) {
      cur = std::move(exact);
      continue;
    }
    std::string real = FindInFolder(cur, part);
    if (real.empty()) {
      // Nothing matches from here on: keep the rest as the caller wrote it.
      for (size_t j = i; j < parts.size(); ++j) cur = Join(cur, parts[j]);
      return cur;
    }
    cur = Join(cur, real);
  }
  return cur;
}

bool CleanRelativePath(std::string_view name, std::string& out) {
  if (name.empty() || detail::HasNul(name)) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;  // a drive letter
  const std::string norm = NormalizePath(name);
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(norm)) {
    if (part == ".") continue;
    if (part == "..") {
      if (kept.empty()) return false;
      kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  if (kept.empty()) return false;
  std::string clean;
  for (std::string_view part : kept) {
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  out = std::move(clean);
  return true;
}

bool ResolveInside(std::string_view folder, std::string_view name, std::string& out) {
  std::string clean;
  if (!CleanRelativePath(name, clean)) return false;
  const std::string base = NormalizePath(folder);
  out = ResolvePath(base.empty() ? clean : Join(base, clean));
  return true;
}

std::string CurrentFolder() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) {
      buf.resize(buf.find('\0'));
      return buf;
    }
    if (errno != ERANGE || buf.size() > (1u << 20)) return {};
    buf.resize(buf.size() * 2);
  }
}

std::string FullPath(std::string_view path) {
  std::string norm = NormalizePath(path);
  if (norm.empty() || norm[0] != '/') {
    const std::string cwd = CurrentFolder();
    norm = NormalizePath(cwd + "/" + norm);
  }
  std::vector<std::string_view> kept;
  for (std::string_view part : SplitComponents(norm)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();  // ".." of the root is the root
      continue;
    }
    kept.push_back(part);
  }
  std::string out;
  for (std::string_view part : kept) {
    out += '/';
    out += part;
  }
  return out.empty() ? std::string("/") : out;
}

void ForgetFolderListing(std::string_view folder) {
  const std::string key = FullPath(folder.empty() ? std::string_view(".") : folder);
  std::lock_guard lock(g_mutex);
  g_cache.erase(key);
}

void ForgetAllFolderListings() {
  std::lock_guard lock(g_mutex);
  g_cache.clear();
}

namespace detail {

std::string ParentOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string Resolve(std::string_view path) {
  if (path.empty() || HasNul(path)) {
    errno = path.empty() ? ENOENT : EINVAL;
    return {};
  }
  return ResolvePath(path);
}

}  // namespace detail
}  // namespace sys
