#include "backend/sys/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/sys/detail.h"
#include "backend/sys/paths.h"

namespace sys {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;
constexpr int64_t kTicksPerSecond = 10'000'000;

FileTime FromTimespec(const timespec& ts) { return FileTime{int64_t(ts.tv_sec), int32_t(ts.tv_nsec)}; }

bool StatResolved(const std::string& path, struct stat& st) {
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool OwnerMayWrite(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// True when `path` exists and is read-only; sets errno for the refusal.
bool RefuseReadOnly(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && !OwnerMayWrite(st)) {
    errno = EACCES;
    return true;
  }
  return false;
}

void ForgetParent(const std::string& path) { ForgetFolderListing(detail::ParentOf(path)); }

bool ModeWrites(const char* mode) {
  return mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'));
}

// A name for a temporary file beside `target` that no other writer will pick.
std::string TempNameFor(const std::string& target) {
  static std::atomic<uint32_t> counter{0};
  const std::string parent = detail::ParentOf(target);
  const size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string path = parent;
  if (!path.empty() && path != "/") path += '/';
  path += '.';
  path += base;
  path += ".tmp";
  path += std::to_string(getpid());
  path += '-';
  path += std::to_string(counter.fetch_add(1));
  return path;
}

void SyncFolderOf(const std::string& path) {
  const std::string parent = detail::ParentOf(path);
  const int fd = open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);  // best effort: the rename is done either way
    close(fd);
  }
}

}  // namespace

uint64_t ToWindowsFileTime(FileTime t) {
  const int64_t seconds = t.seconds + kEpochDelta;
  if (seconds < 0) return 0;
  return uint64_t(seconds) * kTicksPerSecond + uint64_t(t.nanoseconds) / 100u;
}

FileTime FromWindowsFileTime(uint64_t filetime) {
  const int64_t seconds = int64_t(filetime / kTicksPerSecond) - kEpochDelta;
  return FileTime{seconds, int32_t(filetime % kTicksPerSecond) * 100};
}

namespace {
void FillInfo(const struct stat& st, FileInfo& info) {
  info.size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  info.modified = FromTimespec(st.st_mtim);
  info.is_folder = S_ISDIR(st.st_mode);
  info.is_file = S_ISREG(st.st_mode);
  info.read_only = !OwnerMayWrite(st);
}
}  // namespace

bool GetFileInfo(std::string_view path, FileInfo& info) {
  struct stat st {};
  if (!StatResolved(detail::Resolve(path), st)) return false;
  FillInfo(st, info);
  return true;
}

bool GetStreamInfo(FILE* stream, FileInfo& info) {
  struct stat st {};
  if (!stream || fstat(fileno(stream), &st) != 0) return false;
  FillInfo(st, info);
  return true;
}

bool Exists(std::string_view path) {
  struct stat st {};
  return StatResolved(detail::Resolve(path), st);
}

bool IsFile(std::string_view path) {
  struct stat st {};
  return StatResolved(detail::Resolve(path), st) && S_ISREG(st.st_mode);
}

bool IsFolder(std::string_view path) {
  struct stat st {};
  return StatResolved(detail::Resolve(path), st) && S_ISDIR(st.st_mode);
}

bool GetFileSize(std::string_view path, uint64_t& size) {
  FileInfo info;
  if (!GetFileInfo(path, info) || info.is_folder) return false;
  size = info.size;
  return true;
}

FILE* OpenFile(std::string_view path, const char* mode) {
  if (!mode) return nullptr;
  std::string m;
  for (const char* p = mode; *p; ++p)
    if (*p != 't') m += *p;
  m += 'e';  // close-on-exec
  const bool writes = ModeWrites(mode);
  if (!writes && !path.empty() && !detail::HasNul(path)) {
    // Most names exist as written: open first, look the name up only when it is missing.
    const std::string norm = NormalizePath(path);
    if (norm.empty()) return nullptr;
    FILE* f = std::fopen(norm.c_str(), m.c_str());
    if (f || (errno != ENOENT && errno != ENOTDIR)) return f;
  }
  const std::string real = detail::Resolve(path);
  if (real.empty()) return nullptr;
  if (writes && RefuseReadOnly(real)) return nullptr;
  FILE* f = std::fopen(real.c_str(), m.c_str());
  if (f && writes) ForgetParent(real);
  return f;
}

int OpenDescriptor(std::string_view path, OpenFor how) {
  const std::string real = detail::Resolve(path);
  if (real.empty()) return -1;
  int flags = O_CLOEXEC;
  switch (how) {
    case OpenFor::Read:
      flags |= O_RDONLY;
      break;
    case OpenFor::Write:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenFor::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
    case OpenFor::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  if (how != OpenFor::Read && RefuseReadOnly(real)) return -1;
  const int fd = open(real.c_str(), flags, 0666);
  if (fd >= 0 && how != OpenFor::Read) ForgetParent(real);
  return fd;
}

bool DeleteFile(std::string_view path) {
  const std::string real = detail::Resolve(path);
  if (real.empty() || RefuseReadOnly(real)) return false;
  struct stat st {};
  if (lstat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return false;
  }
  if (unlink(real.c_str()) != 0) return false;
  ForgetParent(real);
  return true;
}

bool DeleteFolder(std::string_view path) {
  const std::string real = detail::Resolve(path);
  if (real.empty() || rmdir(real.c_str()) != 0) return false;
  ForgetParent(real);
  ForgetFolderListing(real);
  return true;
}

bool RenameFile(std::string_view from, std::string_view to) {
  const std::string src = detail::Resolve(from);
  const std::string dst = detail::Resolve(to);
  if (src.empty() || dst.empty()) return false;
  struct stat st {};
  if (lstat(src.c_str(), &st) != 0) return false;
  if (RefuseReadOnly(dst)) return false;
  if (rename(src.c_str(), dst.c_str()) != 0) return false;
  ForgetParent(src);
  ForgetParent(dst);
  ForgetFolderListing(src);
  return true;
}

bool CreateFolder(std::string_view path) {
  const std::string real = detail::Resolve(path);
  if (real.empty()) return false;
  if (mkdir(real.c_str(), 0777) == 0) {
    ForgetParent(real);
    return true;
  }
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  errno = err;
  return false;
}

bool CreateFolders(std::string_view path) {
  const std::string real = detail::Resolve(path);
  if (real.empty()) return false;
  if (CreateFolder(real)) return true;
  if (errno != ENOENT) return false;
  const std::string parent = detail::ParentOf(real);
  if (parent.empty() || parent == real || !CreateFolders(parent)) return false;
  return CreateFolder(real);
}

bool GetModTime(std::string_view path, FileTime& time) {
  struct stat st {};
  if (!StatResolved(detail::Resolve(path), st)) return false;
  time = FromTimespec(st.st_mtim);
  return true;
}

bool SetModTime(std::string_view path, FileTime time) {
  const std::string real = detail::Resolve(path);
  if (real.empty()) return false;
  if (time.nanoseconds < 0 || time.nanoseconds > 999'999'999) {
    errno = EINVAL;
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT}, {time_t(time.seconds), long(time.nanoseconds)}};
  return utimensat(AT_FDCWD, real.c_str(), times, 0) == 0;
}

bool CopyModTime(std::string_view destination, std::string_view source) {
  FileTime t;
  return GetModTime(source, t) && SetModTime(destination, t);
}

bool IsReadOnly(std::string_view path, bool& read_only) {
  FileInfo info;
  if (!GetFileInfo(path, info)) return false;
  read_only = info.read_only;
  return true;
}

bool SetReadOnly(std::string_view path, bool read_only) {
  const std::string real = detail::Resolve(path);
  struct stat st {};
  if (!StatResolved(real, st)) return false;
  mode_t mode = st.st_mode & 07777;
  mode = read_only ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  return chmod(real.c_str(), mode) == 0;
}

bool ReadWholeFile(std::string_view path, std::string& out) {
  out.clear();
  const int fd = OpenDescriptor(path, OpenFor::Read);
  if (fd < 0) return false;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      out.clear();
      errno = err;
      return false;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  close(fd);
  return true;
}

namespace {

// Countdown of each injected fault (0: none), whether it keeps failing once hit, and
// the bytes a failing write keeps.
std::atomic<int> g_fault[3] = {0, 0, 0};
std::atomic<bool> g_faultSticky[3] = {false, false, false};
std::atomic<bool> g_faultFailing[3] = {false, false, false};
std::atomic<size_t> g_faultKeep{0};

std::atomic<int> g_faultExit{0};

// True when this step is the injected failure.
bool FaultHits(AtomicStep step) {
  const int i = static_cast<int>(step);
  if (g_faultFailing[i]) return true;
  std::atomic<int>& left = g_fault[i];
  int n = left.load();
  while (n > 0 && !left.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1 && g_faultExit != 0) _exit(g_faultExit);
  if (n == 1 && g_faultSticky[i]) g_faultFailing[i] = true;
  return n == 1;
}

}  // namespace

void InjectAtomicFault(AtomicStep step, int nth, size_t keep_bytes, bool sticky) {
  const int i = static_cast<int>(step);
  g_fault[i] = nth > 0 ? nth : 0;
  g_faultSticky[i] = nth > 0 && sticky;
  g_faultFailing[i] = false;
  if (step == AtomicStep::Write) g_faultKeep = keep_bytes;
}

void ClearAtomicFaults() {
  for (auto& fault : g_fault) fault = 0;
  for (auto& sticky : g_faultSticky) sticky = false;
  for (auto& failing : g_faultFailing) failing = false;
  g_faultKeep = 0;
  g_faultExit = 0;
}

void SetAtomicFaultExit(int status) { g_faultExit = status; }

bool WriteFileAtomic(std::string_view path, const void* data, size_t size) {
  AtomicFile file;
  if (!file.Open(path)) return false;
  if (!file.Write(data, size)) {
    const int err = errno;
    file.Abort();
    errno = err;
    return false;
  }
  return file.Commit();
}

bool AtomicFile::Write(const void* data, size_t size) {
  if (!stream_ || finished_) {
    errno = EBADF;
    return false;
  }
  if (size == 0) return true;
  if (FaultHits(AtomicStep::Write)) {
    const size_t keep = std::min(g_faultKeep.load(), size);
    if (keep) std::fwrite(data, 1, keep, stream_);
    errno = ENOSPC;
    return false;
  }
  return std::fwrite(data, 1, size, stream_) == size;
}

AtomicFile::~AtomicFile() { Abort(); }

bool AtomicFile::Open(std::string_view path) {
  Abort();
  const std::string real = detail::Resolve(path);
  if (real.empty()) return false;
  struct stat st {};
  if (stat(real.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return false;
    }
    if (!OwnerMayWrite(st)) {
      errno = EACCES;
      return false;
    }
    keep_mode_ = st.st_mode & 07777;
  } else {
    keep_mode_ = 0;
  }
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameFor(real);
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  if (keep_mode_ != 0) fchmod(fd, keep_mode_);
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    errno = err;
    return false;
  }
  target_ = real;
  temp_ = std::move(temp);
  return true;
}

bool AtomicFile::Finish() {
  if (finished_) return true;
  if (!stream_) {
    errno = EBADF;
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
  if (ok && (FaultHits(AtomicStep::Sync) ? (errno = EIO, true) : fsync(fileno(stream_)) != 0)) ok = false;
  int err = ok ? 0 : errno;
  if (std::fclose(stream_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  stream_ = nullptr;
  if (!ok) {
    unlink(temp_.c_str());
    temp_.clear();
    errno = err ? err : EIO;
    return false;
  }
  finished_ = true;
  return true;
}

bool AtomicFile::Commit() {
  if (!Finish()) return false;
  finished_ = false;
  int err = 0;
  if (FaultHits(AtomicStep::Rename))
    err = EIO;
  else if (rename(temp_.c_str(), target_.c_str()) != 0)
    err = errno;
  if (err) {
    unlink(temp_.c_str());
    temp_.clear();
    errno = err;
    return false;
  }
  SyncFolderOf(target_);
  ForgetParent(target_);
  temp_.clear();
  return true;
}

void AtomicFile::Abort() {
  finished_ = false;
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temp_.empty()) {
    unlink(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace sys
