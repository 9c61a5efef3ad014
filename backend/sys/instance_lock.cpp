#include "backend/sys/instance_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend/sys/user_folders.h"

namespace sys {
namespace {

// A folder fit for the lock file: ours, and nobody else may write to it, so no other
// user can plant a file or link there or hold the lock in our place.
bool PrivateFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

std::string LockFolder() {
  std::string runtime = RuntimeFolder();
  if (PrivateFolder(runtime)) return runtime;
  const std::string cache = CacheFolder();
  if (cache.empty()) return {};
  mkdir(cache.c_str(), 0700);  // usually there already
  const std::string own = cache + "/quarvel";
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return {};
  return PrivateFolder(own) ? own : std::string();
}

bool PlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

}  // namespace

InstanceLock::~InstanceLock() { Release(); }

InstanceLock::Result InstanceLock::Acquire(std::string_view name) {
  Release();
  if (!PlainName(name)) {
    errno = EINVAL;
    return Result::Failed;
  }
  const std::string folder = LockFolder();
  if (folder.empty()) return Result::Failed;
  path_ = folder + "/" + std::string(name) + ".lock";
  const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Result::Failed;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    errno = EPERM;
    return Result::Failed;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int err = errno;
    close(fd);
    errno = err;
    return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void InstanceLock::Release() {
  // The file stays: removing it would let a third process lock a fresh file while a
  // second still holds the old one.
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

}  // namespace sys
