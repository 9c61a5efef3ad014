#include "backend/sys/user_folders.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>

#include "backend/sys/files.h"
#include "backend/sys/paths.h"

namespace sys {
namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// XDG variables count only when they hold an absolute path.
std::string XdgOr(const char* variable, const char* below_home) {
  std::string v = NormalizePath(Env(variable));
  if (!v.empty() && v[0] == '/') return v;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/" + below_home;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string HomeFolder() {
  std::string home = NormalizePath(Env("HOME"));
  if (!home.empty() && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? size_t(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return NormalizePath(found->pw_dir);
  return {};
}

std::string ParseDocumentsDir(std::string_view text, std::string_view home) {
  std::string result;
  // Lines are `XDG_DOCUMENTS_DIR="$HOME/Documents"`; the last setting wins.
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR";
    if (line.substr(0, kKey.size()) != kKey) continue;
    line = Trim(line.substr(kKey.size()));
    if (line.empty() || line.front() != '=') continue;
    line = Trim(line.substr(1));
    if (line.size() < 2 || line.front() != '"') continue;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c == '\\' && i + 1 < line.size()) {
        value += line[++i];
        continue;
      }
      value += c;
    }
    if (!closed || value.find('\0') != std::string::npos) continue;
    if (value == "$HOME" || value.rfind("$HOME/", 0) == 0) {
      if (home.empty()) continue;
      value = std::string(home) + value.substr(5);
    } else if (value.empty() || value[0] != '/') {
      continue;  // only "$HOME/..." and absolute paths are allowed
    }
    result = NormalizePath(value);
  }
  return result;
}

std::string DocumentsFolder() {
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  std::string text;
  if (ReadWholeFile(XdgOr("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", text)) {
    std::string docs = ParseDocumentsDir(text, home);
    if (!docs.empty()) return docs;
  }
  return home + "/Documents";
}

std::string DataFolder() { return XdgOr("XDG_DATA_HOME", ".local/share"); }

std::string CacheFolder() { return XdgOr("XDG_CACHE_HOME", ".cache"); }

std::string RuntimeFolder() {
  std::string v = NormalizePath(Env("XDG_RUNTIME_DIR"));
  return (!v.empty() && v[0] == '/') ? v : std::string();
}

}  // namespace sys
