#pragma once
// Small file and path helpers: existence and version probes, whole-file reads and
// writes, file times and the read-only flag, path splitting and extensions,
// recursive folder creation, the stored name-to-number map and a folder scanner
// that describes a folder as a Variant tree. Every path goes through the engine's
// path resolver, so "/" and "\" both separate folders and letter case need not match.

#include <cstdint>
#include <map>

#include "foundation/string.h"

namespace base {

class File;
class Variant;

// A block of bytes: length and owned bytes (null when empty). Stored as the
// length (u32) and exactly that many bytes.
struct Blob {
  uint32_t size = 0;
  uint8_t* data = nullptr;

  Blob() = default;
  ~Blob() { Free(); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  Blob(Blob&& other) noexcept : size(other.size), data(other.data) {
    other.size = 0;
    other.data = nullptr;
  }

  void Free();
  // Replaces the bytes with `n` zeroed ones; false (and empty) when out of memory.
  bool Allocate(uint32_t n);
  // The result is that of writing the bytes.
  bool Write(File& file) const;
  // Frees the bytes, then reads a stored block. A length beyond what the file
  // still holds is refused (empty block, false).
  bool Read(File& file);
};

using StringIntMap = std::map<String, uint32_t>;

bool FileExists(const char* path);
// True when the file opens as a complete container of `version` (File::NO_VERSION:
// any); passes on the container's trace lines.
bool FileHasVersion(const char* path, uint32_t version);
bool WriteFile(const char* path, const void* data, uint32_t size);
bool LoadBinaryFile(const char* path, Blob& buffer);
// Last-write time as a Windows FILETIME (100 ns units since 1601).
bool GetFileTime(const char* path, uint64_t& time);
// Gives `destination` the last-write time of `source`, at full precision.
bool SetFileTime(const char* destination, const char* source);
// -1, 0, 1 as a's last-write time is earlier, equal, later than b's; -2 when
// either cannot be read.
int CompareFileTimes(const char* a, const char* b);
bool DeleteFile(const char* path);
bool SetFileReadOnly(const char* path, bool readOnly);

bool WriteSizedBlock(File& file, const void* data, uint32_t size);
bool WriteStringIntMap(File& file, const StringIntMap& map);
// Empties the map and reads it back. Counts and lengths are checked against what
// the file still holds; false on a short or damaged body.
bool ReadStringIntMap(File& file, StringIntMap& map);

String SubstrFrom(const String& text, int32_t position);
// Extension rules look at the file-name part only, never at folder names.
// The text after the name's last "." in lower case; the whole path in lower case
// when the name has no ".".
String GetExtension(const char* path);
// The path without the name's last "." and what follows.
String StripExtension(const char* path);
// The path up to and including the name's first ".", then `extension`
// ("mesh.lod.xml" -> "mesh.bme"); a name without "." gets "." + extension.
String ReplaceExtension(const char* name, const char* extension);
String GetDirectory(const char* path);
String GetFileName(const char* path);
bool EagerMkdir(const char* path);

// Describes the folder's items (those matching the wildcard pattern, null: all) as
// "Folder"/"File" children of a "Folder" element, each with "name" and "path";
// recursive scans skip ".svn".
void ScanFolder(Variant& tree, const char* folder, const char* pattern, bool recursive);

// One folder search: FindFirst with a wildcard in the last component
// ("data/*.xml"; null means "*.*"), then FindNext until it returns false. The first
// FindNext hands out the item FindFirst found.
class cl_FileFinder {
 public:
  cl_FileFinder();
  virtual ~cl_FileFinder();
  virtual void Close();

  bool FindFirst(const char* pattern);
  bool FindNext();

  // The current item (valid after FindNext returned true).
  const char* GetName() const;
  bool IsFolder() const;
  uint64_t GetSize() const;
  // The folder part of the search pattern, resolved.
  const char* GetFolder() const;

 private:
  struct Impl;
  Impl* m_impl = nullptr;
};

}  // namespace base
