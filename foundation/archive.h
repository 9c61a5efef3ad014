#pragma once
// Read-only ".dat2" archives: every file of a source folder (recursively), one zlib
// stream per file, found by name case-insensitively. An archive opened with its
// source folder is rebuilt when the folder's stamp differs from the stored one.
//
// Layout (little-endian u32): "dat2", version (0x10001), source stamp, entry count N,
// name pool size P; N entries {data offset, stored size, unpacked size, name offset};
// the name pool (lower-case names, each zero-terminated); then the zlib streams.
//
// LocaArchives: the localisation and speech archives behind the path prefixes
// "[LOCA]/" and "[SPEECH]/".

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/refobj.h"

namespace base {

class FileArchive : public ahead::RefObj {
 public:
  static constexpr uint32_t kMagic = 0x32746164;  // "dat2"
  static constexpr uint32_t kVersion = 0x10001;

  struct Entry {
    uint32_t dataOffset = 0;
    uint32_t storedSize = 0;
    uint32_t unpackedSize = 0;
    uint32_t nameOffset = 0;
  };

  FileArchive() = default;
  ~FileArchive() override;
  FileArchive(const FileArchive&) = delete;
  FileArchive& operator=(const FileArchive&) = delete;

  // Opens the archive (or its copy in the user's cache folder); with a source
  // folder, first (re)builds it when it is missing, unreadable or out of date,
  // into the cache folder when the archive's own folder cannot be written.
  // Null folder: never built, no stamp check.
  bool OpenOrBuild(const char* archivePath, const char* sourceFolder);
  // Reads and checks the header, the entry table and the name pool; the stream
  // stays open for LoadFile.
  bool Open(const char* archivePath);
  // Inflates one file into a new buffer of its size plus a terminating zero byte,
  // released with FreeBuffer. Null when the name is unknown or its data is damaged.
  uint8_t* LoadFile(const char* name, uint32_t* size = nullptr);
  static void FreeBuffer(uint8_t* buffer);
  // Writes the archive from the folder, into a temporary file renamed into place
  // when complete, so a failed build never replaces a good archive.
  bool Build(const char* archivePath, const char* sourceFolder);
  void Close();

  bool IsOpen() const { return m_file != nullptr; }
  int32_t GetEntryCount() const { return static_cast<int32_t>(m_entries.size()); }
  const char* GetEntryName(int32_t index) const;
  const Entry* FindEntry(const char* name) const;

  // The stamp of a folder's content: names, sizes and modification times of
  // every file (names starting with "." left out). False when the folder cannot
  // be read.
  static bool ComputeStamp(const char* sourceFolder, uint32_t& stamp);
  // Where a rebuilt archive goes when its own folder cannot be written: the
  // user's cache folder + "/quarvel" + the archive's full path.
  static std::string CachePathFor(const char* archivePath);

 private:
  std::vector<Entry> m_entries;
  std::vector<char> m_pool;
  std::string m_path;
  FILE* m_file = nullptr;
  bool m_checkStamp = false;
  uint32_t m_expectedStamp = 0;
  bool m_couldNotWrite = false;  // the last Build failed writing, not reading
};

class LocaArchives {
 public:
  // The program's one pair.
  static LocaArchives& Get();

  // Opens "loca/loca.dat2" and "loca/speech.dat2" below `folder` (the current
  // folder when null), never building them. Always true: a missing archive only
  // means that its names are not found.
  bool Open(const char* folder = nullptr);
  void Close();
  // "[LOCA]/name" from the localisation archive, "[SPEECH]/name" from the speech
  // archive (prefixes in any letter case, "/" or "\" after them); otherwise null.
  uint8_t* LoadFile(const char* name, uint32_t* size = nullptr);

  FileArchive& Loca() { return m_loca; }
  FileArchive& Speech() { return m_speech; }

 private:
  FileArchive m_loca;
  FileArchive m_speech;
};

}  // namespace base
