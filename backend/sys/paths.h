#pragma once
// The one path resolver behind every open, stat and folder scan of the program.
//
// Game data written on Windows names files in any case and with "\" separators.
// ResolvePath accepts both separators and, when the exact name does not exist,
// matches each component case-insensitively (ASCII letters) against the folder's
// listing. Listings are cached; an entry is re-read when the folder's modification
// time changes, and the file functions of this library drop the entries they touch.
//
// Names that come from content, savegames or scripts go through ResolveInside, which
// keeps them inside the folder they belong to.

#include <string>
#include <string_view>

namespace sys {

// "\" becomes "/", runs of separators collapse to one, a trailing separator is
// dropped (except for the root "/"). Nothing else changes: "." and ".." stay.
std::string NormalizePath(std::string_view path);

// The path to hand to the operating system. Every existing component is matched
// (exact name first, else case-insensitively; among several case-insensitive matches
// the first in byte order wins); from the first component that matches nothing on,
// the rest is kept as given, so a path for a file about to be created comes back
// with its existing parent folders resolved. An empty path stays empty.
std::string ResolvePath(std::string_view path);

// Cleans a relative name from content: separators normalised, "." dropped, ".."
// folded. False for an empty name, an absolute name ("/x", "\x", "C:..."), a name
// holding a NUL byte, or one whose ".." climbs above its folder ("a/../.." or "../x").
bool CleanRelativePath(std::string_view name, std::string& out);

// ResolvePath(folder + "/" + the cleaned name). False (and `out` untouched) when
// CleanRelativePath refuses the name. An empty folder means the current folder.
bool ResolveInside(std::string_view folder, std::string_view name, std::string& out);

// The absolute form of a path: the current folder prepended to a relative path, then
// "." and ".." folded lexically. No case resolution and no symlink expansion.
std::string FullPath(std::string_view path);

// The current working folder, without a trailing separator; empty when unknown.
std::string CurrentFolder();

// Drops cached listings: of one folder (as ResolvePath returned it), or all of them.
void ForgetFolderListing(std::string_view folder);
void ForgetAllFolderListings();

}  // namespace sys
