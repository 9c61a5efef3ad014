#include "foundation/resource_pack.h"

#include <cstring>
#include <set>
#include <string>

#include "backend/sys/folders.h"
#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/trace.h"

namespace base {

namespace {

// The files of a folder whose names match the pattern; the pattern also filters
// the sub-folders that are entered. Symlinked folders and ".svn" are not entered.
void ScanFiles(std::string folder, const char* pattern, bool recursive, std::set<String>& names) {
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  std::vector<sys::FolderEntry> items;
  if (!sys::ListFolder(folder, items, pattern)) return;
  for (const sys::FolderEntry& item : items) {
    const std::string path = folder + item.name;
    if (!item.is_folder) {
      names.insert(String(path.c_str()).ToLower());
    } else if (recursive && !item.is_symlink && item.name != ".svn") {
      ScanFiles(path, pattern, recursive, names);
    }
  }
}

bool WriteU32(File& file, uint32_t value) {
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return file.Write(bytes, 4);
}

bool ReadU32(File& file, uint32_t& value) {
  uint8_t bytes[4];
  if (!file.Read(bytes, 4)) return false;
  value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return true;
}

bool WriteText(File& file, const String& text) {
  const uint32_t n = static_cast<uint32_t>(text.Length());
  return WriteU32(file, n) && (n == 0 || file.Write(text.CStr(), static_cast<int32_t>(n)));
}

// A length-prefixed text, refused when the length runs past `limit` bytes.
bool ReadText(File& file, uint32_t limit, String& out) {
  uint32_t n = 0;
  if (!ReadU32(file, n) || n > limit) return false;
  out = String();
  if (n == 0) return true;
  std::vector<char> bytes(n);
  if (!file.Read(bytes.data(), static_cast<int32_t>(n))) return false;
  out = String(bytes.data(), static_cast<int32_t>(n));
  return true;
}

uint32_t BytesLeft(const File& file) {
  const int64_t left = file.GetRemaining();
  return left > 0 ? static_cast<uint32_t>(left) : 0;
}

}  // namespace

bool cl_FileArchive::Build(ResourceNode entry) {
  const String label = EntryAttribute(entry, "label");
  const String file = EntryAttribute(entry, "file");
  if (label.IsEmpty() || file.IsEmpty()) return false;
  m_label = label;
  m_packPath = file;
  Trace("Write Archive: %s", file.CStr());

  std::set<String> names;  // lower-cased, in byte order: one entry per path
  for (ResourceNode child : EntryChildren(entry)) {
    const char* kind = EntryName(child);
    const String path = EntryAttribute(child, "path");
    if (path.IsEmpty()) continue;
    if (std::strcmp(kind, "File") == 0) {
      if (FileExists(path.CStr())) names.insert(path.ToLower());
    } else if (std::strcmp(kind, "Dir") == 0) {
      String pattern = EntryAttribute(child, "extension");
      if (pattern.IsEmpty()) pattern = "*.*";
      ScanFiles(path.CStr(), pattern.CStr(), EntryAttributeInt(child, "recursive", 0) == 1, names);
    }
  }

  struct Packed {
    String name;
    Blob data;
  };
  std::vector<Packed> files;
  for (const String& name : names) {
    Packed packed{name, Blob()};
    if (LoadBinaryFile(name.CStr(), packed.data)) files.push_back(std::move(packed));
  }

  File pack;
  const String written = OpenContainerForWriting(pack, file.CStr(), File::WRITING, PACK_VERSION);
  if (written.IsEmpty()) return false;

  uint64_t position = 4;
  for (const Packed& f : files) position += 12 + static_cast<uint64_t>(f.name.Length());
  bool ok = WriteU32(pack, static_cast<uint32_t>(files.size()));
  m_index.clear();
  for (const Packed& f : files) {
    position += 4;  // the data record's own size word
    if (position + f.data.size > UINT32_MAX) ok = false;
    ok = ok && WriteText(pack, f.name) && WriteU32(pack, static_cast<uint32_t>(position)) &&
         WriteU32(pack, f.data.size);
    m_index[f.name] = Entry{static_cast<uint32_t>(position), f.data.size};
    position += f.data.size;
  }
  for (const Packed& f : files) {
    ok = ok && f.data.Write(pack);
    Trace("\n Add File To Archive: %s", f.name.CStr());
  }
  if (!ok) {
    pack.Close();
    Trace("ERROR: cannot write archive %s\n", written.CStr());
    return false;
  }
  return pack.CloseComplete(1);
}

bool cl_FileArchive::Load(ResourceNode entry, uint32_t) {
  const String label = EntryAttribute(entry, "label");
  const String file = EntryAttribute(entry, "file");
  if (label.IsEmpty() || file.IsEmpty()) return false;
  m_label = label;
  m_packPath = FindCompleteContainer(file.CStr(), PACK_VERSION);
  if (m_packPath.IsEmpty()) m_packPath = file;
  File pack;
  if (pack.OpenVersioned(m_packPath.CStr(), File::READING, PACK_VERSION) != PACK_VERSION) return false;
  const bool ok = ReadIndex(pack);
  pack.Close();
  if (!ok) Trace("ERROR: archive %s is damaged\n", m_packPath.CStr());
  return ok;
}

bool cl_FileArchive::ReadIndex(File& file) {
  m_index.clear();
  uint32_t count = 0;
  if (!ReadU32(file, count) || count > BytesLeft(file) / 12) return false;
  const uint32_t payload = static_cast<uint32_t>(file.GetSize() > 0 ? file.GetSize() : 0);
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    Entry e;
    if (!ReadText(file, BytesLeft(file), name) || !ReadU32(file, e.position) || !ReadU32(file, e.size))
      return false;
    if (e.position > payload || e.size > payload - e.position) return false;
    m_index[name.ToLower()] = e;
  }
  return true;
}

bool cl_FileArchive::WriteCache(File& file) {
  bool ok = WriteText(file, m_label) && WriteText(file, m_packPath) &&
            WriteU32(file, static_cast<uint32_t>(m_index.size()));
  for (const auto& [name, e] : m_index)
    ok = ok && WriteText(file, name) && WriteU32(file, e.position) && WriteU32(file, e.size);
  return ok;
}

bool cl_FileArchive::ReadCache(File& file) {
  m_index.clear();
  uint32_t count = 0;
  if (!ReadText(file, BytesLeft(file), m_label) || !ReadText(file, BytesLeft(file), m_packPath) ||
      !ReadU32(file, count) || count > BytesLeft(file) / 12)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    String name;
    Entry e;
    if (!ReadText(file, BytesLeft(file), name) || !ReadU32(file, e.position) || !ReadU32(file, e.size))
      return false;
    m_index[name] = e;
  }
  return true;
}

bool cl_FileArchive::ReadFileData(const char* path, std::vector<uint8_t>& out) const {
  out.clear();
  if (!path) return false;
  auto it = m_index.find(String(path).ToLower());
  if (it == m_index.end()) return false;
  File pack;
  if (pack.OpenVersioned(m_packPath.CStr(), File::READING, PACK_VERSION) != PACK_VERSION) return false;
  const Entry& e = it->second;
  out.resize(e.size);
  pack.Seek(static_cast<int32_t>(e.position));
  const bool ok = e.size == 0 || pack.Read(out.data(), static_cast<int32_t>(e.size));
  pack.Close();
  if (!ok) out.clear();
  return ok;
}

}  // namespace base
