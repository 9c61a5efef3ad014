#include "backend/sys/local_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace sys {

namespace {

std::atomic<long> g_expectedUid{-1};

bool MakeAddress(const std::string& path, sockaddr_un& address, socklen_t& length) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

int NewSocket() { return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Waits until `fd` has `events` or the wake event fires.
LocalSocket::Wait PollWith(int fd, short events, const WakeEvent* wake, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {wake && wake->Valid() ? wake->Fd() : -1, POLLIN, 0}};
  for (;;) {
    const int n = ::poll(fds, 2, timeoutMs);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LocalSocket::Wait::Failed;
    }
    if (n == 0) return LocalSocket::Wait::TimedOut;
    if (fds[1].revents & POLLIN) return LocalSocket::Wait::Woken;
    if (fds[0].revents & (events | POLLHUP | POLLERR | POLLNVAL)) return LocalSocket::Wait::Ready;
  }
}

}  // namespace

// ---- wake-up descriptor --------------------------------------------------------------

WakeEvent::WakeEvent() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeEvent::Signal() {
  if (fd_ < 0) return;
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeEvent::Clear() {
  if (fd_ < 0) return;
  uint64_t value;
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

bool WakeEvent::IsSignalled() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// ---- checks ---------------------------------------------------------------------------

bool IsPrivateFolder(const std::string& folder, std::string* why) {
  struct stat st;
  auto fail = [why](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (folder.empty()) return fail("no runtime folder");
  if (::lstat(folder.c_str(), &st) != 0) return fail("the runtime folder does not exist");
  if (!S_ISDIR(st.st_mode)) return fail("the runtime folder is not a folder");
  if (st.st_uid != ::geteuid()) return fail("the runtime folder belongs to another user");
  if (st.st_mode & 077) return fail("the runtime folder is open to other users");
  return true;
}

void SetExpectedPeerUid(long uid) { g_expectedUid.store(uid); }

uint32_t ExpectedPeerUid() {
  const long uid = g_expectedUid.load();
  return uid < 0 ? static_cast<uint32_t>(::geteuid()) : static_cast<uint32_t>(uid);
}

void RemoveSocketFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
    ::unlink(path.c_str());
}

// ---- the socket -------------------------------------------------------------------------

LocalSocket& LocalSocket::operator=(LocalSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void LocalSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LocalSocket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool LocalSocket::PeerUid(uint32_t& uid) const {
  ucred cred{};
  socklen_t length = sizeof cred;
  if (fd_ < 0 || ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
    return false;
  uid = static_cast<uint32_t>(cred.uid);
  return true;
}

bool LocalSocket::Connect(const std::string& path) {
  Close();
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, address, length)) return false;
  const int fd = NewSocket();
  if (fd < 0) return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  uint32_t uid;
  if (!PeerUid(uid) || uid != ExpectedPeerUid()) {
    Close();
    return false;
  }
  return true;
}

LocalSocket::ListenResult LocalSocket::Listen(const std::string& path) {
  Close();
  sockaddr_un address;
  socklen_t length;
  if (!MakeAddress(path, address, length)) return ListenResult::Failed;
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return ListenResult::Foreign;
    // A socket of ours: live when something still answers there, else left over.
    const int probe = NewSocket();
    if (probe < 0) return ListenResult::Failed;
    const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(probe);
    if (live) return ListenResult::Busy;
    if (::unlink(path.c_str()) != 0) return ListenResult::Failed;
  }
  const int fd = NewSocket();
  if (fd < 0) return ListenResult::Failed;
  // The socket inode's mode is what bind gives the file, so it is 0600 from the start.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EADDRINUSE ? ListenResult::Busy : ListenResult::Failed;
  }
  if (::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    ::unlink(path.c_str());
    return ListenResult::Failed;
  }
  fd_ = fd;
  return ListenResult::Listening;
}

LocalSocket::Wait LocalSocket::Accept(LocalSocket& peer, const WakeEvent* wake, int timeoutMs) {
  if (fd_ < 0) return Wait::Failed;
  for (;;) {
    const Wait w = PollWith(fd_, POLLIN, wake, timeoutMs);
    if (w != Wait::Ready) return w;
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      return Wait::Failed;
    }
    LocalSocket candidate(fd);
    uint32_t uid;
    if (candidate.PeerUid(uid) && uid == ExpectedPeerUid()) {
      peer = std::move(candidate);
      return Wait::Ready;
    }
    // Another user's process: closed unheard, and the wait goes on.
  }
}

LocalSocket::Wait LocalSocket::ReadFull(void* buffer, size_t size, const WakeEvent* wake) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (fd_ < 0) return Wait::Failed;
    const Wait w = PollWith(fd_, POLLIN, wake, -1);
    if (w != Wait::Ready) return w == Wait::Woken ? Wait::Woken : Wait::Failed;
    const ssize_t n = ::recv(fd_, out + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return Wait::Failed;  // 0: the peer closed
  }
  return Wait::Ready;
}

LocalSocket::Wait LocalSocket::WriteFull(const void* buffer, size_t size, int timeoutMs) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < size) {
    if (fd_ < 0) return Wait::Failed;
    const ssize_t n = ::send(fd_, in + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      const Wait w = PollWith(fd_, POLLOUT, nullptr, timeoutMs);
      if (w == Wait::Ready) continue;
      return Wait::Failed;  // the peer stopped reading
    }
    return Wait::Failed;
  }
  return Wait::Ready;
}

}  // namespace sys
