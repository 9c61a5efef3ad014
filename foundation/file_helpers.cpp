#include "foundation/file_helpers.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "backend/sys/folders.h"
#include "backend/sys/paths.h"
#include "foundation/file.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace base {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Index of the first character of the file-name part.
size_t NameStart(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i]; ++i)
    if (IsSeparator(path[i])) start = i + 1;
  return start;
}

bool ReadU32(File& file, uint32_t& value) {
  uint8_t b[4];
  if (!file.Read(b, 4)) return false;
  value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool WriteU32(File& file, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return file.Write(b, 4);
}

}  // namespace

// ---- Blob ----

void Blob::Free() {
  std::free(data);
  data = nullptr;
  size = 0;
}

bool Blob::Allocate(uint32_t n) {
  Free();
  if (n == 0) return true;
  data = static_cast<uint8_t*>(std::calloc(n, 1));
  if (!data) return false;
  size = n;
  return true;
}

bool Blob::Write(File& file) const {
  WriteU32(file, size);
  if (size == 0) return true;
  return file.Write(data, static_cast<int32_t>(size));
}

bool Blob::Read(File& file) {
  Free();
  uint32_t n = 0;
  if (!ReadU32(file, n)) return false;
  if (n == 0) return true;
  if (n > file.GetRemaining() || !Allocate(n)) return false;
  if (!file.Read(data, static_cast<int32_t>(n))) {
    Free();
    return false;
  }
  return true;
}

// ---- whole files, times and attributes ----

bool FileExists(const char* path) {
  File f;
  return path && f.Open(path, File::READING);
}

bool FileHasVersion(const char* path, uint32_t version) {
  File f;
  return path && f.OpenVersioned(path, File::READING, version) != 0;
}

bool WriteFile(const char* path, const void* data, uint32_t size) {
  if (!path || size > static_cast<uint32_t>(INT32_MAX)) return false;
  File f;
  if (!f.Open(path, File::WRITING)) return false;
  bool ok = size == 0 || f.Write(data, static_cast<int32_t>(size));
  return f.Close() && ok;
}

bool LoadBinaryFile(const char* path, Blob& buffer) {
  buffer.Free();
  if (!path) return false;
  File f;
  if (!f.Open(path, File::READING)) return false;
  uint32_t n = static_cast<uint32_t>(f.GetSize());
  if (!buffer.Allocate(n)) return false;
  if (n && !f.Read(buffer.data, static_cast<int32_t>(n))) {
    buffer.Free();
    return false;
  }
  return true;
}

bool GetFileTime(const char* path, uint64_t& time) {
  sys::FileTime t;
  if (!path || !sys::GetModTime(path, t)) return false;
  time = sys::ToWindowsFileTime(t);
  return true;
}

bool SetFileTime(const char* destination, const char* source) {
  return destination && source && sys::CopyModTime(destination, source);
}

int CompareFileTimes(const char* a, const char* b) {
  sys::FileTime ta, tb;
  if (!a || !b || !sys::GetModTime(a, ta) || !sys::GetModTime(b, tb)) return -2;
  if (ta < tb) return -1;
  return ta == tb ? 0 : 1;
}

bool DeleteFile(const char* path) { return path && sys::DeleteFile(path); }

bool SetFileReadOnly(const char* path, bool readOnly) { return path && sys::SetReadOnly(path, readOnly); }

// ---- stored blocks and maps ----

bool WriteSizedBlock(File& file, const void* data, uint32_t size) {
  bool ok = WriteU32(file, size);
  if (size >= 1) ok = file.Write(data, static_cast<int32_t>(size)) && ok;
  return ok;
}

bool WriteStringIntMap(File& file, const StringIntMap& map) {
  bool ok = WriteU32(file, static_cast<uint32_t>(map.size()));
  for (const auto& [key, value] : map) {
    ok = WriteU32(file, static_cast<uint32_t>(key.Length())) && ok;
    if (key.Length() > 0) ok = file.Write(key.Buffer(), key.Length()) && ok;
    ok = WriteU32(file, value) && ok;
  }
  return ok;
}

bool ReadStringIntMap(File& file, StringIntMap& map) {
  map.clear();
  uint32_t count = 0;
  if (!ReadU32(file, count)) return false;
  // Each entry takes at least 8 bytes, so the count is bounded by what is left.
  if (count > file.GetRemaining() / 8) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t len = 0, value = 0;
    if (!ReadU32(file, len) || len > file.GetRemaining()) return false;
    String key;
    if (len) {
      key.SetLength(static_cast<int32_t>(len));
      if (!key.Buffer() || !file.Read(key.Buffer(), static_cast<int32_t>(len))) return false;
    }
    if (!ReadU32(file, value)) return false;
    map.emplace(std::move(key), value);  // a repeated key keeps its first value
  }
  return true;
}

// ---- paths ----

String SubstrFrom(const String& text, int32_t position) {
  if (position < 0) position = 0;
  if (position >= text.Length()) return String();
  return String(text.CStr() + position, text.Length() - position);
}

String GetExtension(const char* path) {
  if (!path) return String();
  const char* name = path + NameStart(path);
  const char* dot = std::strrchr(name, '.');
  return String(dot ? dot + 1 : path).ToLower();
}

String StripExtension(const char* path) {
  if (!path) return String();
  const char* name = path + NameStart(path);
  const char* dot = std::strrchr(name, '.');
  if (!dot) return String(path);
  return String(path, static_cast<int32_t>(dot - path));
}

String ReplaceExtension(const char* name, const char* extension) {
  if (!name) name = "";
  if (!extension) extension = "";
  const char* file = name + NameStart(name);
  const char* dot = std::strchr(file, '.');
  String out;
  if (dot) {
    out.Assign(name, static_cast<int32_t>(dot + 1 - name));
  } else {
    // Keep the folder and the name, so two caches never share one file.
    out.Assign(name, static_cast<int32_t>(std::strlen(name)));
    out.Append(".");
  }
  out.Append(extension);
  return out;
}

String GetDirectory(const char* path) {
  if (!path) return String();
  size_t start = NameStart(path);
  if (start == 0) return String();
  return String(path, static_cast<int32_t>(start - 1));
}

String GetFileName(const char* path) {
  if (!path) return String();
  return String(path + NameStart(path));
}

bool EagerMkdir(const char* path) {
  if (!path || !*path) return false;
  if (sys::IsFolder(path)) return true;
  String parent = GetDirectory(path);
  if (!parent.IsEmpty() && !sys::IsFolder(parent.CStr())) EagerMkdir(parent.CStr());
  if (!sys::CreateFolder(path)) return false;
  Trace("EagerMkdir: %s", path);
  return true;
}

// ---- folder scans ----

void ScanFolder(Variant& tree, const char* folder, const char* pattern, bool recursive) {
  std::string dir = folder ? folder : "";
  if (dir.empty() || !IsSeparator(dir.back())) dir += '/';
  tree.SetElement("Folder");
  tree.Attribute("name")->SetString(dir.c_str());
  tree.Attribute("path")->SetString(dir.c_str());
  std::vector<sys::FolderEntry> items;
  sys::ListFolder(dir, items, pattern && *pattern ? pattern : "*");
  for (const sys::FolderEntry& item : items) {
    Variant& child = tree.AppendElement(item.is_folder ? "Folder" : "File");
    std::string path = dir + item.name;
    if (item.is_folder && recursive && item.name != ".svn") ScanFolder(child, path.c_str(), pattern, true);
    child.Attribute("name")->SetString(item.name.c_str());
    child.Attribute("path")->SetString(path.c_str());
  }
}

struct cl_FileFinder::Impl {
  std::vector<sys::FolderEntry> items;
  size_t next = 0;
  const sys::FolderEntry* current = nullptr;
  std::string folder;
};

cl_FileFinder::cl_FileFinder() = default;

cl_FileFinder::~cl_FileFinder() {
  delete m_impl;
  m_impl = nullptr;
}

void cl_FileFinder::Close() {
  delete m_impl;
  m_impl = nullptr;
}

bool cl_FileFinder::FindFirst(const char* pattern) {
  Close();
  m_impl = new Impl;
  std::string p = pattern ? pattern : "*.*";
  size_t start = NameStart(p.c_str());
  // "a/b/*.x" -> folder "a/b", wildcard "*.x"; "/x" -> "/"; "x" -> ".".
  std::string folder = start > 1 ? p.substr(0, start - 1) : std::string(1, start == 1 ? '/' : '.');
  std::string wildcard = start < p.size() ? p.substr(start) : std::string(1, '*');
  if (!sys::ListFolder(folder, m_impl->items, wildcard) || m_impl->items.empty()) return false;
  m_impl->folder = sys::ResolvePath(folder);
  return true;
}

bool cl_FileFinder::FindNext() {
  if (!m_impl || m_impl->next >= m_impl->items.size()) {
    if (m_impl) m_impl->current = nullptr;
    return false;
  }
  m_impl->current = &m_impl->items[m_impl->next++];
  return true;
}

const char* cl_FileFinder::GetName() const {
  return m_impl && m_impl->current ? m_impl->current->name.c_str() : "";
}

bool cl_FileFinder::IsFolder() const { return m_impl && m_impl->current && m_impl->current->is_folder; }

uint64_t cl_FileFinder::GetSize() const { return m_impl && m_impl->current ? m_impl->current->size : 0; }

const char* cl_FileFinder::GetFolder() const { return m_impl ? m_impl->folder.c_str() : ""; }

}  // namespace base
