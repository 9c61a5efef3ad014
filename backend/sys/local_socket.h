#pragma once
// A private local stream socket for talking to tools of the same user: a Unix-domain
// socket in a folder only we can enter, created with mode 0600, and peers accepted
// only when the kernel says they run under our uid (SO_PEERCRED). No network
// listener exists. A wake-up descriptor lets another thread end any wait at once.

#include <cstddef>
#include <cstdint>
#include <string>

namespace sys {

// An eventfd that a waiting thread watches beside its socket: Signal() wakes every
// wait on it until Clear().
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  bool Valid() const { return fd_ >= 0; }
  void Signal();
  void Clear();
  bool IsSignalled() const;
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// True when `folder` is a real folder (not a link) owned by our uid with no access for
// group or others; otherwise false with the reason in `why`.
bool IsPrivateFolder(const std::string& folder, std::string* why = nullptr);

// The uid a peer must have; our own unless a test sets another (-1 restores ours).
void SetExpectedPeerUid(long uid);
uint32_t ExpectedPeerUid();

class LocalSocket {
 public:
  enum class Wait { Ready, Woken, TimedOut, Failed };
  enum class ListenResult { Listening, Busy, Foreign, Failed };

  LocalSocket() = default;
  ~LocalSocket() { Close(); }
  LocalSocket(LocalSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LocalSocket& operator=(LocalSocket&& other) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  // Ends reads and writes on both sides without closing the descriptor, so a thread
  // blocked on it returns.
  void Shutdown();

  // Connects as a client to the socket file at `path`; false when nobody listens there
  // or the listener is not of the expected uid.
  bool Connect(const std::string& path);
  // Binds and listens at `path` with mode 0600. A stale socket file (nobody listening)
  // is replaced; a live one gives Busy; any other file there gives Foreign and is left
  // alone.
  ListenResult Listen(const std::string& path);
  // Waits for a peer (or the wake event, or `timeoutMs`, -1 for ever). A peer of
  // another uid is closed at once and the wait goes on.
  Wait Accept(LocalSocket& peer, const WakeEvent* wake, int timeoutMs);

  // Reads exactly `size` bytes, looping over short reads. Ready on success, Woken when
  // the wake event fired, Failed on a closed or broken connection.
  Wait ReadFull(void* buffer, size_t size, const WakeEvent* wake);
  // Writes all bytes without raising SIGPIPE; a peer that takes nothing for
  // `timeoutMs` counts as gone (Failed).
  Wait WriteFull(const void* buffer, size_t size, int timeoutMs);

  // The uid of the connected peer; false when the kernel cannot say.
  bool PeerUid(uint32_t& uid) const;

 private:
  explicit LocalSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Removes the socket file at `path` when it is a socket owned by us; other files stay.
void RemoveSocketFile(const std::string& path);

}  // namespace sys
