// The developer link: framed messages between the game and an outside development
// tool of the same user. Trace lines go out on "LOGGER", the script debugger talks on
// "CSSDebugger", and each side greets the other with a hello record. A reader thread
// receives into a queue; the main thread hands the queue to handlers by channel once
// per frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "backend/sys/local_socket.h"

namespace ZUZ {

// ---- the wire form ------------------------------------------------------------------------
constexpr uint32_t kHeaderSize = 84;
constexpr uint32_t kHelloSize = 392;
constexpr uint32_t kHelloNameSize = 128;
constexpr uint32_t kHelloFolderSize = 260;
constexpr uint32_t kHelloVersionAt = 388;
constexpr uint32_t kNameField = 32;  // 31 characters and a NUL
// A larger payload is no message of ours: the connection is dropped.
constexpr uint32_t kMaxPayload = 16u << 20;
// The socket's file name in the user's runtime folder.
constexpr const char* kSocketName = "ZOVU4Zori";

enum MessageType : uint32_t {
  kLog = 0,
  kHello = 1,
  kChannel = 2,   // on the empty channel: the local "link came up"
  kLinkDown = 3,  // local only
};

struct Message {
  uint32_t type = 0;
  uint32_t param1 = 0;
  uint32_t param2 = 0;
  char channel[kNameField] = {};
  char name[kNameField] = {};
  std::vector<uint8_t> payload;

  uint32_t Length() const { return static_cast<uint32_t>(payload.size()); }
  // Null when the message has no payload.
  const uint8_t* Payload() const { return payload.empty() ? nullptr : payload.data(); }
};

// The 84 header bytes of a message: names cut to 31 characters, the rest zero.
void EncodeHeader(uint8_t out[kHeaderSize], uint32_t type, const char* channel, const char* name,
                  uint32_t param1, uint32_t param2, uint32_t length);
// Fills a record from header bytes (names always terminated); returns the length.
uint32_t DecodeHeader(const uint8_t in[kHeaderSize], Message& message);
// A hello block: texts cut to their fields, never overrun.
void EncodeHello(uint8_t out[kHelloSize], const char* application, const char* folder, float version);

// The reader's work on one message, whatever carries the bytes. `read` fills exactly the
// bytes asked for and answers 1, or 0 when the stream ended or broke, or -1 when woken
// to stop. The result is 1 for a message, 0 for the end of the stream or a message the
// link refuses (a payload above kMaxPayload, traced), -1 when woken.
using ReadExactly = std::function<int(void* buffer, size_t size)>;
int ReadMessage(const ReadExactly& read, Message& message);

class ZUZNetwork;
using Handler = void (*)(void* user, ZUZNetwork& link, const Message& message);

// The transport-independent part.
class ZUZNetwork {
 public:
  ZUZNetwork() = default;
  virtual ~ZUZNetwork() = default;
  ZUZNetwork(const ZUZNetwork&) = delete;
  ZUZNetwork& operator=(const ZUZNetwork&) = delete;

  virtual bool Init(const char* application, float version, const char* folder, bool flag) = 0;
  // Hands every queued message to its handlers, oldest first.
  virtual bool Update();
  virtual bool IsConnected() { return m_Connected.load(); }
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  virtual void Send(uint32_t type, const char* channel, const char* name, uint32_t param1, uint32_t param2,
                    const void* payload, uint32_t length) = 0;

  bool Close() {
    Stop();
    return true;
  }
  // A trace line as type 0 on "LOGGER": tag, NUL, text, NUL.
  void SendLog(const char* tag, const char* text);
  // Channel names match case-blind; several handlers may share one.
  int32_t RegisterHandler(const char* channel, Handler callback, void* user);
  void UnregisterHandler(int32_t id);

  // The tool's hello (zero until one arrived).
  void PeerHello(uint8_t out[kHelloSize]);
  size_t QueuedCount();
  // True while the reader holds a record and waits for the frame to make room.
  bool IsReaderWaitingForRoom();

 protected:
  // From the reader: a hello is kept, then the record joins the queue (waiting while the
  // queue is full).
  void Receive(Message&& message);
  void Enqueue(Message&& message);
  // Wakes a reader waiting for room (after m_Stopping is set).
  void WakeReader();
  // Queues the local notification when the state changes.
  void NoteConnected(bool connected);
  void StorePeerHello(const Message& message);
  // The reader gives up waiting for room when this is set.
  std::atomic<bool> m_Stopping{false};

  uint8_t m_OwnHello[kHelloSize] = {};

 private:
  struct HandlerEntry {
    std::string channel;
    Handler callback;
    void* user;
  };
  std::atomic<bool> m_Connected{false};
  std::mutex m_HelloLock;
  uint8_t m_PeerHello[kHelloSize] = {};
  std::mutex m_HandlerLock;
  std::map<int32_t, HandlerEntry> m_Handlers;
  int32_t m_NextId = 0;
  std::mutex m_QueueLock;
  std::condition_variable m_Room;
  std::deque<Message> m_Queue;
  size_t m_QueuedBytes = 0;
  bool m_WaitingForRoom = false;
};

// The socket transport: "ZOVU4Zori" in the user's runtime folder.
class SocketZUZNetwork : public ZUZNetwork {
 public:
  // `runtimeFolder` empty: the user's runtime folder.
  explicit SocketZUZNetwork(std::string runtimeFolder = std::string());
  ~SocketZUZNetwork() override;

  bool Init(const char* application, float version, const char* folder, bool flag) override;
  bool Start() override;
  void Stop() override;
  void Send(uint32_t type, const char* channel, const char* name, uint32_t param1, uint32_t param2,
            const void* payload, uint32_t length) override;

  bool IsRunning() const { return m_Thread.joinable(); }
  // A write the peer does not take within this time drops the link.
  static constexpr int kWriteTimeoutMs = 500;
  static constexpr int kRetryMs = 500;
  static constexpr int kFailedAcceptMs = 5000;

 private:
  void Run();
  // False when the thread is to end.
  bool Pause(int ms);
  bool Serve();
  void Connected(sys::LocalSocket&& peer);
  void Disconnect();
  bool WriteLocked(const uint8_t* header, const void* payload, uint32_t length);

  std::string m_Folder;
  std::string m_Path;
  std::thread m_Thread;
  sys::WakeEvent m_Wake;
  sys::LocalSocket m_Listener;
  bool m_OwnsFile = false;
  std::mutex m_WriteLock;  // over the connection's descriptor and whole messages
  sys::LocalSocket m_Peer;
};

// ---- the program's one link -------------------------------------------------------------
ZUZNetwork& GetNetwork();
// Init and Start of the global link; the result is whether its reader runs.
bool Connect(const char* application, float version, const char* folder, bool flag);
bool Update();
// Close of the global link.
void Close();
// A trace line as type 0 on "LOGGER": tag, NUL, text, NUL.
void SendLogMessage(const char* tag, const char* text);

}  // namespace ZUZ
