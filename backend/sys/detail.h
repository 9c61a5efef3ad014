#pragma once
// Small helpers shared by this library's sources; not for callers outside it.

#include <string>
#include <string_view>

namespace sys::detail {

// The folder part of a resolved path: "a/b" -> "a", "b" -> "", "/b" -> "/".
std::string ParentOf(std::string_view path);

// C calls stop at a NUL byte, so a path holding one would name another file.
inline bool HasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The resolved path, or empty (errno = ENOENT / EINVAL) for an empty path or one
// holding a NUL byte.
std::string Resolve(std::string_view path);

}  // namespace sys::detail
