#pragma once
// Files with times and attributes, all reached through the path resolver (paths.h).
//
// Every function takes a path as the program spells it ("\" or "/", any case) and
// resolves it first. Results are bool (or null / -1); on failure errno says why.
// Nothing throws.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace sys {

// A file's last-modification time at full precision.
struct FileTime {
  int64_t seconds = 0;      // since 1970-01-01 00:00 UTC
  int32_t nanoseconds = 0;  // 0 .. 999'999'999
  auto operator<=>(const FileTime&) const = default;
};

// Windows FILETIME: 100 ns units since 1601-01-01 00:00 UTC. Times before 1601
// become 0; the sub-100 ns part is dropped.
uint64_t ToWindowsFileTime(FileTime t);
FileTime FromWindowsFileTime(uint64_t filetime);

struct FileInfo {
  uint64_t size = 0;
  FileTime modified;
  bool is_folder = false;
  bool is_file = false;    // a regular file
  bool read_only = false;  // see IsReadOnly
};

// Symlinks are followed. False when the path does not exist.
bool GetFileInfo(std::string_view path, FileInfo& info);
bool Exists(std::string_view path);  // a file, folder or anything else
bool IsFile(std::string_view path);  // a regular file
bool IsFolder(std::string_view path);
bool GetFileSize(std::string_view path, uint64_t& size);
// The same for an open stream (one fstat, no path lookup).
bool GetStreamInfo(FILE* stream, FileInfo& info);

// fopen through the resolver (a name that exists as spelled opens without a lookup).
// The mode is the C one ("rb", "wb", "a+t", ...); "t" is
// accepted and ignored. A mode that writes refuses a read-only file (EACCES), as on
// the system the data comes from, even when running as root. Null on failure.
FILE* OpenFile(std::string_view path, const char* mode);

enum class OpenFor {
  Read,       // existing file, read only
  Write,      // created or truncated
  Append,     // created when missing, writes go to the end
  ReadWrite,  // existing file, read and write
};
// open() through the resolver, close-on-exec; the caller closes it. -1 on failure.
int OpenDescriptor(std::string_view path, OpenFor how);

// Deletes a file (not a folder). A read-only file is refused (EACCES).
bool DeleteFile(std::string_view path);
// Removes an empty folder.
bool DeleteFolder(std::string_view path);
// Renames a file or folder, replacing an existing file of the new name unless that
// one is read-only (EACCES).
bool RenameFile(std::string_view from, std::string_view to);

// Creates one folder (mode 0777 less the umask); true also when it already exists
// as a folder.
bool CreateFolder(std::string_view path);
// Creates the folder and every missing parent; true when it exists at the end.
bool CreateFolders(std::string_view path);

bool GetModTime(std::string_view path, FileTime& time);
// Sets the modification time, leaving the access time alone.
bool SetModTime(std::string_view path, FileTime time);
// Gives `destination` the modification time of `source`, exactly.
bool CopyModTime(std::string_view destination, std::string_view source);

// Read-only means the owner may not write (no owner write bit). SetReadOnly(true)
// clears every write bit; SetReadOnly(false) gives the owner the write bit back.
bool IsReadOnly(std::string_view path, bool& read_only);
bool SetReadOnly(std::string_view path, bool read_only);

// Reads the whole file into `out` (bytes, not text). `out` is cleared first.
bool ReadWholeFile(std::string_view path, std::string& out);

// Writes a file so that readers see either the old or the new content, never a mix:
// the bytes go to a temporary file in the same folder, which is flushed to disk and
// renamed over the target. A failed write reports false and leaves the old file whole
// (and no temporary behind). A read-only target is refused (EACCES). A new file gets
// mode 0666 less the umask; a replaced file keeps its mode.
bool WriteFileAtomic(std::string_view path, const void* data, size_t size);
inline bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
  return WriteFileAtomic(path, bytes.data(), bytes.size());
}

// The same for writers that produce their file piece by piece (and may seek back):
//   AtomicFile f; if (!f.Open(path)) ...; fwrite(..., f.Stream()); ...; f.Commit();
// Destroying an uncommitted AtomicFile (or Abort) discards the temporary file and
// leaves the target as it was.
class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool Open(std::string_view path);  // aborts anything open first
  FILE* Stream() const { return stream_; }
  bool IsOpen() const { return stream_ != nullptr; }
  // Writes bytes to the temporary file (the injected faults below see these writes).
  bool Write(const void* data, size_t size);
  // Flushes, syncs and closes the temporary file without renaming it: writers of
  // several files make all of them whole on disk before the first one is renamed.
  bool Finish();
  // Finishes (when not done) and renames into place. False (target untouched,
  // temporary removed) when any write failed or the rename did.
  bool Commit();
  void Abort();
  const std::string& TargetPath() const { return target_; }  // resolved

 private:
  FILE* stream_ = nullptr;
  std::string target_;
  std::string temp_;
  uint32_t keep_mode_ = 0;  // mode of the replaced file, 0 for a new one
  bool finished_ = false;   // temporary whole on disk, closed, not yet renamed
};

// Test seam: the n-th write, sync or rename (counted from this call, 1 the next one)
// of AtomicFile and WriteFileAtomic fails with ENOSPC or EIO; a failing write first
// puts `keep_bytes` of its bytes into the file. 0 for `nth` clears that fault. With
// `sticky` every later one fails too, until ClearAtomicFaults.
enum class AtomicStep { Write, Sync, Rename };
void InjectAtomicFault(AtomicStep step, int nth, size_t keep_bytes = 0, bool sticky = false);
void ClearAtomicFaults();
// Instead of failing, the injected step ends the process at once (_exit with this
// status) as a crash or a power cut would; 0 goes back to failing.
void SetAtomicFaultExit(int status);

}  // namespace sys
