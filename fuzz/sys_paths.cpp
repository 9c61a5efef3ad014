// Names from content and the user's user-dirs.dirs are outside bytes: the cleaner must
// never let a name out of its folder, and the parsers must take any input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "backend/sys/folders.h"
#include "backend/sys/paths.h"
#include "backend/sys/user_folders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  std::string clean;
  if (sys::CleanRelativePath(in, clean)) {
    // Inside its folder: relative, no "..", ".", empty part or backslash left.
    if (clean.empty() || clean[0] == '/' || clean.find('\\') != std::string::npos ||
        clean.find('\0') != std::string::npos || clean.find("//") != std::string::npos)
      std::abort();
    for (size_t start = 0; start <= clean.size();) {
      size_t end = clean.find('/', start);
      if (end == std::string::npos) end = clean.size();
      const std::string_view part(clean.data() + start, end - start);
      if (part == ".." || part == "." || part.empty()) std::abort();
      start = end + 1;
    }
  }

  const std::string norm = sys::NormalizePath(in);
  if (sys::NormalizePath(norm) != norm) std::abort();

  const std::string docs = sys::ParseDocumentsDir(in, "/home/u");
  if (!docs.empty() && docs[0] != '/') std::abort();

  const size_t split = in.find('\n');
  if (split != std::string_view::npos) sys::MatchWildcard(in.substr(0, split), in.substr(split + 1));
  return 0;
}
