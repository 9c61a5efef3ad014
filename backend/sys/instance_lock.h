#pragma once
// The per-user single-instance lock: a lock file in the user's runtime folder
// (fallback: a private folder under the cache folder), opened without following
// symlinks and held with flock() for as long as the object lives. The kernel drops
// the lock when the process ends, however it ends.

#include <string>
#include <string_view>

namespace sys {

class InstanceLock {
 public:
  enum class Result {
    Acquired,        // this process is the one instance
    AlreadyRunning,  // another holder has the lock
    Failed,          // no lock file could be made (no usable folder, ...)
  };

  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // `name` is a plain file name part ("quarvel"): the file is "<name>.lock".
  Result Acquire(std::string_view name);
  void Release();
  bool Held() const { return fd_ >= 0; }
  const std::string& LockPath() const { return path_; }

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace sys
