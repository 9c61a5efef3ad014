#pragma once
// Folder listings and recursive scans, through the path resolver.
//
// Listings come in a fixed order (case-insensitive by name, then byte order), never
// hold "." or "..", and report a symlink by what it points to while marking it as a
// link. Recursive scans never descend into a symlinked folder and never visit a
// folder twice, so a link loop cannot make them run forever.

#include <string>
#include <string_view>
#include <vector>

#include "backend/sys/files.h"

namespace sys {

struct FolderEntry {
  std::string name;      // the item's own name
  std::string path;      // the resolved folder, "/", the name
  std::string relative;  // path below the scanned folder ("sub/file.txt")
  int depth = 0;         // 0 for the scanned folder's own items
  bool is_folder = false;
  bool is_symlink = false;  // a link; a dangling one has is_folder false and size 0
  bool read_only = false;
  uint64_t size = 0;  // bytes of a file; 0 for a folder
  FileTime modified;
};

// Windows-style wildcard match, ASCII case-insensitive: "*" any run, "?" one
// character; "*" and "*.*" match every name, and a pattern ending in ".*" also
// matches the name without any extension ("readme" matches "readme.*").
bool MatchWildcard(std::string_view pattern, std::string_view name);

// The items of one folder whose names match `pattern`. False (and `out` empty) when
// the folder cannot be read.
bool ListFolder(std::string_view folder, std::vector<FolderEntry>& out, std::string_view pattern = "*");

// Every item below the folder, depth first: each folder entry is followed by its own
// items. With `skip_dot_names`, names beginning with "." are neither listed nor
// entered. A sub-folder that cannot be read is listed but stays empty. False when the
// folder itself cannot be read.
bool ScanFolderTree(std::string_view folder, std::vector<FolderEntry>& out, bool skip_dot_names = false);

}  // namespace sys
