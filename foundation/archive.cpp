#include "foundation/archive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <zlib.h>

#include "backend/sys/files.h"
#include "backend/sys/folders.h"
#include "backend/sys/paths.h"
#include "backend/sys/user_folders.h"
#include "foundation/file.h"
#include "foundation/trace.h"

namespace base {

namespace {

constexpr const char* kTag = "FileArchive";
constexpr size_t kChunk = 131072;
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kEntrySize = 16;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Names are compared case-insensitively (ASCII letters) and "\" matches "/".
char Fold(char c) { return c == '\\' ? '/' : Lower(c); }

int CompareNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(Fold(*a));
    unsigned char cb = static_cast<unsigned char>(Fold(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

struct SourceFile {
  std::string name;  // lower case, "/" separated, relative to the folder
  std::string path;  // to open
  uint64_t size = 0;
  sys::FileTime modified;
};

std::string LowerName(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = Lower(c == '\\' ? '/' : c);
  return out;
}

// The folder's files, sorted by archive name; names that collide once lower-cased
// keep the first file.
bool CollectSources(const char* folder, std::vector<SourceFile>& out) {
  out.clear();
  std::vector<sys::FolderEntry> items;
  if (!folder || !sys::ScanFolderTree(folder, items, true)) return false;
  for (const sys::FolderEntry& e : items) {
    if (e.is_folder) continue;
    if (e.is_symlink && e.size == 0 && !sys::IsFile(e.path)) continue;  // dangling link
    out.push_back(SourceFile{LowerName(e.relative), e.path, e.size, e.modified});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  auto dup = std::unique(out.begin(), out.end(),
                         [](const SourceFile& a, const SourceFile& b) { return a.name == b.name; });
  for (auto it = dup; it != out.end(); ++it)
    TraceTagged(kTag, "WARNING: %s differs from another file only in letter case - left out",
                it->path.c_str());
  out.erase(dup, out.end());
  return true;
}

uint32_t StampOf(const std::vector<SourceFile>& files) {
  // FNV-1a over name, size and time of every file: a rename, a resize or two
  // swapped times all change it, which a plain sum of times would not notice.
  uint32_t h = 2166136261u;
  auto mix = [&h](const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) {
      h ^= p[i];
      h *= 16777619u;
    }
  };
  for (const SourceFile& f : files) {
    mix(f.name.data(), f.name.size() + 1);
    uint8_t b[20];
    uint64_t s = f.size;
    uint64_t sec = static_cast<uint64_t>(f.modified.seconds);
    uint32_t ns = static_cast<uint32_t>(f.modified.nanoseconds);
    for (int i = 0; i < 8; ++i) {
      b[i] = uint8_t(s >> (8 * i));
      b[8 + i] = uint8_t(sec >> (8 * i));
    }
    PutU32(b + 16, ns);
    mix(b, sizeof b);
  }
  return h;
}

}  // namespace

FileArchive::~FileArchive() { Close(); }

void FileArchive::FreeBuffer(uint8_t* buffer) { std::free(buffer); }

bool FileArchive::ComputeStamp(const char* sourceFolder, uint32_t& stamp) {
  std::vector<SourceFile> files;
  if (!CollectSources(sourceFolder, files)) return false;
  stamp = StampOf(files);
  return true;
}

void FileArchive::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
  m_entries.clear();
  m_pool.clear();
  m_path.clear();
}

const char* FileArchive::GetEntryName(int32_t index) const {
  if (index < 0 || index >= GetEntryCount()) return nullptr;
  return m_pool.data() + m_entries[static_cast<size_t>(index)].nameOffset;
}

bool FileArchive::OpenOrBuild(const char* archivePath, const char* sourceFolder) {
  TraceTagged(kTag, "Open archive %s at %s", archivePath ? archivePath : "(null)",
              sourceFolder ? sourceFolder : "(null)");
  Close();
  m_expectedStamp = 0;
  m_checkStamp = sourceFolder && ComputeStamp(sourceFolder, m_expectedStamp);
  if (Open(archivePath)) {
    TraceTagged(kTag, "success!");
    return true;
  }
  std::string cached = archivePath ? CachePathFor(archivePath) : std::string();
  if (!cached.empty() && sys::IsFile(cached) && Open(cached.c_str())) {
    TraceTagged(kTag, "success!");
    return true;
  }
  if (!sourceFolder) {
    TraceTagged(kTag, "no HD path specified - no build");
    return false;
  }
  TraceTagged(kTag, "building ....");
  std::string target = archivePath;
  if (!Build(archivePath, sourceFolder) && m_couldNotWrite) {
    // The archive's folder cannot be written (installed data, say): keep the
    // rebuilt archive in the user's cache folder, where the next open looks too.
    std::string cached = CachePathFor(archivePath);
    if (!cached.empty() && sys::CreateFolders(cached.substr(0, cached.rfind('/'))) &&
        Build(cached.c_str(), sourceFolder))
      target = cached;
  }
  if (!Open(target.c_str())) {
    TraceTagged(kTag, "Unable to open archive %s", archivePath);
    return false;
  }
  TraceTagged(kTag, "done ....");
  return true;
}

bool FileArchive::Open(const char* archivePath) {
  Close();
  if (!archivePath) return false;
  FILE* f = OpenStdioFile(archivePath, "rb");
  if (!f) return false;
  auto fail = [&](const char* format) {
    std::fclose(f);
    m_entries.clear();
    m_pool.clear();
    TraceTagged(kTag, format, archivePath);
    return false;
  };
  uint64_t fileSize = 0;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long end = std::ftell(f);
    fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  std::fseek(f, 0, SEEK_SET);

  uint8_t head[kHeaderSize];
  if (std::fread(head, 1, 4, f) != 4 || GetU32(head) != kMagic)
    return fail("Invalid archive %s - wrong archive header found");
  if (std::fread(head + 4, 1, kHeaderSize - 4, f) != kHeaderSize - 4)
    return fail("Invalid archive %s - archive is truncated");
  if (GetU32(head + 4) > kVersion) return fail("Invalid archive %s - wrong archive version");
  if (m_checkStamp && GetU32(head + 8) != m_expectedStamp)
    return fail("Archive %s is out of data - rebuilduing archive");

  const uint64_t count = GetU32(head + 12);
  const uint64_t poolSize = GetU32(head + 16);
  const uint64_t dataStart = kHeaderSize + kEntrySize * count + poolSize;
  if (dataStart > fileSize || (count > 0 && poolSize == 0))
    return fail("Invalid archive %s - archive is truncated");

  std::vector<uint8_t> table(static_cast<size_t>(kEntrySize * count));
  m_pool.resize(static_cast<size_t>(poolSize));
  if ((!table.empty() && std::fread(table.data(), 1, table.size(), f) != table.size()) ||
      (!m_pool.empty() && std::fread(m_pool.data(), 1, m_pool.size(), f) != m_pool.size()))
    return fail("Invalid archive %s - archive is truncated");
  if (!m_pool.empty() && m_pool.back() != 0) return fail("Invalid archive %s - damaged name table");

  m_entries.resize(static_cast<size_t>(count));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const uint8_t* p = table.data() + kEntrySize * i;
    Entry& e = m_entries[i];
    e = Entry{GetU32(p), GetU32(p + 4), GetU32(p + 8), GetU32(p + 12)};
    // Data inside the file, after the tables; a zlib stream cannot expand by
    // more than about 1032:1, which bounds what an entry may claim.
    bool ok = e.nameOffset < poolSize && e.dataOffset >= dataStart &&
              uint64_t(e.dataOffset) + e.storedSize <= fileSize &&
              uint64_t(e.unpackedSize) <= uint64_t(e.storedSize) * 1040 + 64;
    if (!ok) return fail("Invalid archive %s - damaged entry table");
  }
  // Binary search needs the table in order; an archive from elsewhere may not be.
  const char* pool = m_pool.data();
  std::stable_sort(m_entries.begin(), m_entries.end(), [pool](const Entry& a, const Entry& b) {
    return CompareNoCase(pool + a.nameOffset, pool + b.nameOffset) < 0;
  });
  m_file = f;
  m_path = archivePath;
  return true;
}

const FileArchive::Entry* FileArchive::FindEntry(const char* name) const {
  if (!name || m_entries.empty()) return nullptr;
  const char* pool = m_pool.data();
  auto it = std::lower_bound(m_entries.begin(), m_entries.end(), name, [pool](const Entry& e, const char* n) {
    return CompareNoCase(pool + e.nameOffset, n) < 0;
  });
  if (it == m_entries.end() || CompareNoCase(pool + it->nameOffset, name) != 0) return nullptr;
  return &*it;
}

uint8_t* FileArchive::LoadFile(const char* name, uint32_t* size) {
  if (size) *size = 0;
  if (!m_file) return nullptr;
  const Entry* e = FindEntry(name);
  if (!e) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(size_t(e->unpackedSize) + 1));
  if (!out) return nullptr;
  out[e->unpackedSize] = 0;

  z_stream zs{};
  bool ok = inflateInit(&zs) == Z_OK;
  int ret = Z_OK;
  if (ok) {
    std::unique_ptr<uint8_t[]> in(new uint8_t[kChunk]);
    zs.next_out = out;
    zs.avail_out = e->unpackedSize;
    uint32_t remaining = e->storedSize;
    ok = std::fseek(m_file, static_cast<long>(e->dataOffset), SEEK_SET) == 0;
    while (ok && remaining > 0 && ret != Z_STREAM_END) {
      size_t want = std::min<size_t>(remaining, kChunk);
      size_t got = std::fread(in.get(), 1, want, m_file);
      if (got != want) {
        ok = false;
        break;
      }
      remaining -= static_cast<uint32_t>(got);
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(got);
      ret = inflate(&zs, Z_NO_FLUSH);
      if (ret != Z_OK && ret != Z_STREAM_END) ok = false;  // damaged data, or more data than the entry claims
    }
    ok = ok && ret == Z_STREAM_END && zs.total_out == e->unpackedSize;
    inflateEnd(&zs);
  }
  if (!ok) {
    TraceTagged(kTag, "ERROR: %s in archive %s is damaged", name, m_path.c_str());
    std::free(out);
    return nullptr;
  }
  if (size) *size = e->unpackedSize;
  return out;
}

std::string FileArchive::CachePathFor(const char* archivePath) {
  std::string cache = sys::CacheFolder();
  if (cache.empty() || !archivePath || !*archivePath) return std::string();
  return cache + "/quarvel" + sys::FullPath(archivePath);
}

bool FileArchive::Build(const char* archivePath, const char* sourceFolder) {
  m_couldNotWrite = false;
  if (!archivePath) return false;
  Close();
  sys::AtomicFile out;
  if (!out.Open(archivePath)) {
    m_couldNotWrite = true;
    TraceTagged(kTag, "Unable to open archive file %s for writing", archivePath);
    return false;
  }
  std::vector<SourceFile> files;
  if (!CollectSources(sourceFolder, files)) {
    TraceTagged(kTag, "Unable to create archive %s (Dir: %s)", archivePath,
                sourceFolder ? sourceFolder : "(null)");
    return false;
  }
  // Files that cannot be read now are left out rather than stored as holes.
  std::erase_if(files, [](const SourceFile& s) {
    FILE* f = OpenStdioFile(s.path.c_str(), "rb");
    if (!f) {
      TraceTagged(kTag, "Unable to open file %s for adding to archive", s.path.c_str());
      return true;
    }
    std::fclose(f);
    return false;
  });
  const uint32_t stamp = StampOf(files);

  FILE* f = out.Stream();
  const uint64_t count = files.size();
  uint64_t poolSize = 0;
  for (const SourceFile& s : files) poolSize += s.name.size() + 1;
  std::vector<Entry> entries(files.size());
  std::vector<char> pool;
  pool.reserve(static_cast<size_t>(poolSize));
  for (size_t i = 0; i < files.size(); ++i) {
    entries[i].nameOffset = static_cast<uint32_t>(pool.size());
    pool.insert(pool.end(), files[i].name.c_str(), files[i].name.c_str() + files[i].name.size() + 1);
  }
  uint8_t head[kHeaderSize];
  PutU32(head, 0);  // the magic goes in last
  PutU32(head + 4, kVersion);
  PutU32(head + 8, stamp);
  PutU32(head + 12, static_cast<uint32_t>(count));
  PutU32(head + 16, static_cast<uint32_t>(poolSize));
  bool ok = std::fwrite(head, 1, kHeaderSize, f) == kHeaderSize;
  std::vector<uint8_t> table(static_cast<size_t>(kEntrySize * count));
  ok = ok && (table.empty() || std::fwrite(table.data(), 1, table.size(), f) == table.size());
  ok = ok && (pool.empty() || std::fwrite(pool.data(), 1, pool.size(), f) == pool.size());
  uint64_t pos = kHeaderSize + table.size() + pool.size();

  std::unique_ptr<uint8_t[]> inBuf(new uint8_t[kChunk]);
  std::unique_ptr<uint8_t[]> outBuf(new uint8_t[kChunk]);
  for (size_t i = 0; ok && i < files.size(); ++i) {
    Entry& e = entries[i];
    e.dataOffset = static_cast<uint32_t>(pos);
    FILE* src = OpenStdioFile(files[i].path.c_str(), "rb");
    if (!src) TraceTagged(kTag, "Unable to open file %s for adding to archive", files[i].path.c_str());
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK) {
      ok = false;
      if (src) std::fclose(src);
      break;
    }
    uint64_t unpacked = 0, stored = 0;
    int flush = Z_NO_FLUSH;
    // A file that cannot be read (or stops being readable) keeps the bytes
    // actually read, so the sizes always describe the stored stream.
    while (ok) {
      size_t got = 0;
      if (src) {
        got = std::fread(inBuf.get(), 1, kChunk, src);
        if (got < kChunk) flush = Z_FINISH;
        if (std::ferror(src)) TraceTagged(kTag, "WARNING: reading %s stopped early", files[i].path.c_str());
      } else {
        flush = Z_FINISH;
      }
      unpacked += got;
      zs.next_in = inBuf.get();
      zs.avail_in = static_cast<uInt>(got);
      int ret;
      do {
        zs.next_out = outBuf.get();
        zs.avail_out = kChunk;
        ret = deflate(&zs, flush);
        size_t produced = kChunk - zs.avail_out;
        if (produced && std::fwrite(outBuf.get(), 1, produced, f) != produced) ok = false;
        stored += produced;
      } while (ok && zs.avail_out == 0);
      if (flush == Z_FINISH && ret == Z_STREAM_END) break;
    }
    deflateEnd(&zs);
    if (src) std::fclose(src);
    pos += stored;
    if (unpacked > UINT32_MAX || stored > UINT32_MAX || pos > UINT32_MAX) {
      TraceTagged(kTag, "Unable to create archive %s - too large", archivePath);
      ok = false;
    }
    e.storedSize = static_cast<uint32_t>(stored);
    e.unpackedSize = static_cast<uint32_t>(unpacked);
  }
  if (ok) {
    for (size_t i = 0; i < entries.size(); ++i) {
      uint8_t* p = table.data() + kEntrySize * i;
      PutU32(p, entries[i].dataOffset);
      PutU32(p + 4, entries[i].storedSize);
      PutU32(p + 8, entries[i].unpackedSize);
      PutU32(p + 12, entries[i].nameOffset);
    }
    uint8_t magic[4];
    PutU32(magic, kMagic);
    ok = std::fseek(f, kHeaderSize, SEEK_SET) == 0 &&
         (table.empty() || std::fwrite(table.data(), 1, table.size(), f) == table.size()) &&
         std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(magic, 1, 4, f) == 4 &&
         std::fseek(f, 0, SEEK_END) == 0;
  }
  if (!ok || !out.Commit()) {
    out.Abort();
    m_couldNotWrite = true;
    TraceTagged(kTag, "Unable to write archive %s", archivePath);
    return false;
  }
  if (m_checkStamp) m_expectedStamp = stamp;
  return true;
}

// ---- localisation archives ----

LocaArchives& LocaArchives::Get() {
  static LocaArchives archives;
  return archives;
}

bool LocaArchives::Open(const char* folder) {
  std::string base = folder && *folder ? std::string(folder) + "/" : std::string();
  m_loca.OpenOrBuild((base + "loca/loca.dat2").c_str(), nullptr);
  m_speech.OpenOrBuild((base + "loca/speech.dat2").c_str(), nullptr);
  return true;
}

void LocaArchives::Close() {
  m_loca.Close();
  m_speech.Close();
}

uint8_t* LocaArchives::LoadFile(const char* name, uint32_t* size) {
  if (size) *size = 0;
  if (!name) return nullptr;
  auto hasPrefix = [name](const char* prefix, size_t n) {
    if (std::strlen(name) <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (Lower(name[i]) != Lower(prefix[i])) return false;
    return name[n] == '/' || name[n] == '\\';
  };
  if (hasPrefix("[loca]", 6)) return m_loca.LoadFile(name + 7, size);
  if (hasPrefix("[speech]", 8)) return m_speech.LoadFile(name + 9, size);
  return nullptr;
}

}  // namespace base
