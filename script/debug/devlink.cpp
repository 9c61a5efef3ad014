/*
 * Carries framed messages between the program and one outside peer over a local socket. A reader
 * thread finds the peer, reads its messages and queues them; `Update` empties the queue on the
 * caller's thread and hands each message to the handlers registered for its channel. Sending skips
 * the queue: the calling thread writes straight to the socket under the write lock. Connects and
 * disconnects enter the same queue as messages, so handlers hear of them in order with the
 * traffic. Stopping is final, as the stop flag is never cleared here.
 */
#include "script/debug/devlink.h"

#include <poll.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>

#include "backend/sys/user_folders.h"
#include "foundation/trace.h"
#include "script/run/script_io.h"

namespace ZUZ {

namespace {

// The reader waits for room beyond this, so a flooding peer cannot eat the memory.
constexpr size_t kMaxQueued = 4096;
constexpr size_t kMaxQueuedBytes = 64u << 20;

using CSS::LoadU32;
using CSS::StoreU32;

// Copies at most size - 1 characters; the rest of the field stays zero.
void PutText(uint8_t* field, size_t size, const char* text) {
  // A null text writes nothing, so the caller must have zeroed the field first.
  if (!text) return;
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
}

std::string Lower(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The buffer is zeroed first because `PutText` adds no terminator. Only the low 16 bits of the
// type travel: 0x12345 goes out as 0x2345.
void EncodeHeader(uint8_t out[kHeaderSize], uint32_t type, const char* channel, const char* name,
                  uint32_t param1, uint32_t param2, uint32_t length) {
  std::memset(out, 0, kHeaderSize);
  StoreU32(out, type & 0xFFFFu);
  StoreU32(out + 4, param1);
  StoreU32(out + 8, param2);
  StoreU32(out + 12, length);
  PutText(out + 16, kNameField, channel);
  PutText(out + 48, kNameField, name);
}

// Returns the payload length the peer claims, unchecked; the caller must limit it before reserving
// memory. The payload itself is not touched.
uint32_t DecodeHeader(const uint8_t in[kHeaderSize], Message& message) {
  message.type = LoadU32(in);
  message.param1 = LoadU32(in + 4);
  message.param2 = LoadU32(in + 8);
  std::memcpy(message.channel, in + 16, kNameField);
  std::memcpy(message.name, in + 48, kNameField);
  // The peer need not terminate its names.
  message.channel[kNameField - 1] = 0;
  message.name[kNameField - 1] = 0;
  return LoadU32(in + 12);
}

void EncodeHello(uint8_t out[kHelloSize], const char* application, const char* folder, float version) {
  std::memset(out, 0, kHelloSize);
  PutText(out, kHelloNameSize, application);
  PutText(out + kHelloNameSize, kHelloFolderSize, folder);
  // The float travels as its bit pattern, so 1.0 is stored as 0x3F800000.
  StoreU32(out + kHelloVersionAt, std::bit_cast<uint32_t>(version));
}

// ---- the transport-independent part ------------------------------------------------------

int32_t ZUZNetwork::RegisterHandler(const char* channel, Handler callback, void* user) {
  std::lock_guard<std::mutex> lock(m_HandlerLock);
  while (m_Handlers.count(m_NextId)) ++m_NextId;
  const int32_t id = m_NextId++;
  // Stored in lower case, as `Update` lowers the incoming name too; channels therefore match
  // whatever their case. A null channel becomes the empty name.
  m_Handlers[id] = HandlerEntry{Lower(channel), callback, user};
  return id;
}

void ZUZNetwork::UnregisterHandler(int32_t id) {
  std::lock_guard<std::mutex> lock(m_HandlerLock);
  m_Handlers.erase(id);
}

bool ZUZNetwork::Update() {
  // Taken out in one piece: handlers run without the queue's lock, so one that sends or
  // registers never waits for the reader.
  std::deque<Message> batch;
  {
    std::lock_guard<std::mutex> lock(m_QueueLock);
    // Messages that arrive while the handlers run wait for the next call, so one call handles a
    // bounded batch.
    batch.swap(m_Queue);
    m_QueuedBytes = 0;
  }
  // The reader may be asleep in `Enqueue` on a full queue; without this it would not notice the
  // space just made.
  m_Room.notify_all();
  for (Message& message : batch) {
    const std::string channel = Lower(message.channel);
    // The entries are copied so that a callback can register or unregister without deadlocking on
    // the handler lock. A handler removed during this message's round is still called from the
    // copy, so its user pointer must outlive the round.
    std::vector<HandlerEntry> targets;
    {
      std::lock_guard<std::mutex> lock(m_HandlerLock);
      for (auto& [id, entry] : m_Handlers)
        if (entry.channel == channel) targets.push_back(entry);
    }
    for (const HandlerEntry& entry : targets)
      if (entry.callback) entry.callback(entry.user, *this, message);
  }
  return true;
}

void ZUZNetwork::PeerHello(uint8_t out[kHelloSize]) {
  std::lock_guard<std::mutex> lock(m_HelloLock);
  std::memcpy(out, m_PeerHello, kHelloSize);
}

size_t ZUZNetwork::QueuedCount() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_Queue.size();
}

bool ZUZNetwork::IsReaderWaitingForRoom() {
  std::lock_guard<std::mutex> lock(m_QueueLock);
  return m_WaitingForRoom;
}

// Passes the reader's result through: 1 for a whole message, otherwise the code that ended the
// read, which `Run` takes as a lost peer (0) or a stop (negative).
int ReadMessage(const ReadExactly& read, Message& message) {
  uint8_t header[kHeaderSize];
  int got = read(header, kHeaderSize);
  if (got != 1) return got;
  const uint32_t length = DecodeHeader(header, message);
  // Refused before any payload is read. The unread bytes would then be taken for the next header,
  // so the result is 0 and the connection ends.
  if (length > kMaxPayload) {
    base::TraceTagged("devlink", "developer link: a message of %u bytes refused, connection dropped", length);
    return 0;
  }
  message.payload.clear();
  // Grown as the bytes come, so a length the peer never sends costs no memory.
  constexpr uint32_t kPiece = 64 * 1024;
  // A length of 150000 is read as 65536, 65536 and 18928 bytes; a length of 0 skips the loop and
  // leaves an empty payload.
  for (uint32_t done = 0; done < length;) {
    const uint32_t piece = std::min(kPiece, length - done);
    message.payload.resize(done + piece);
    got = read(message.payload.data() + done, piece);
    if (got != 1) return got;
    done += piece;
  }
  return 1;
}

void ZUZNetwork::Receive(Message&& message) {
  // Stored at once on the reader thread, so `PeerHello` can return it before `Update` delivers the
  // same message to the handlers.
  if (message.type == kHello && message.channel[0] == 0) StorePeerHello(message);
  Enqueue(std::move(message));
}

void ZUZNetwork::Enqueue(Message&& message) {
  std::unique_lock<std::mutex> lock(m_QueueLock);
  // Set even when there is room, but others can only see it once the wait below gives up the lock.
  m_WaitingForRoom = true;
  // Room is tested before the new message is counted, so the byte total can pass the limit by one
  // message. While the reader waits here it takes nothing from the socket, which holds the peer
  // back.
  m_Room.wait(lock, [this] {
    return m_Stopping.load() || (m_Queue.size() < kMaxQueued && m_QueuedBytes < kMaxQueuedBytes);
  });
  m_WaitingForRoom = false;
  if (m_Stopping.load()) return;
  m_QueuedBytes += message.payload.size();
  m_Queue.push_back(std::move(message));
}

// Taking and releasing the lock makes sure the reader has either not yet tested the stop flag or
// is already asleep. Otherwise the notification could fall between its test and its sleep and be
// lost.
void ZUZNetwork::WakeReader() {
  { std::lock_guard<std::mutex> lock(m_QueueLock); }
  m_Room.notify_all();
}

void ZUZNetwork::NoteConnected(bool connected) {
  // Only a real change queues a note, so repeated calls with the same state stay silent.
  if (m_Connected.exchange(connected) == connected) return;
  Message note;
  note.type = connected ? kChannel : kLinkDown;
  std::lock_guard<std::mutex> lock(m_QueueLock);
  // Goes in without waiting for room, so a full queue cannot hold up or lose a change of state.
  m_Queue.push_back(std::move(note));
}

void ZUZNetwork::StorePeerHello(const Message& message) {
  // Copied as far as it goes; a short hello leaves the rest zero.
  std::lock_guard<std::mutex> lock(m_HelloLock);
  std::memset(m_PeerHello, 0, kHelloSize);
  if (!message.payload.empty())
    std::memcpy(m_PeerHello, message.payload.data(), std::min<size_t>(message.payload.size(), kHelloSize));
}

// ---- the socket transport ------------------------------------------------------------------

SocketZUZNetwork::SocketZUZNetwork(std::string runtimeFolder) : m_Folder(std::move(runtimeFolder)) {}

SocketZUZNetwork::~SocketZUZNetwork() { Stop(); }

// Must come before `Start`, whose thread sends this hello to each new peer.
bool SocketZUZNetwork::Init(const char* application, float version, const char* folder, bool flag) {
  EncodeHello(m_OwnHello, application, folder, version);
  return true;
}

bool SocketZUZNetwork::Start() {
  if (m_Thread.joinable()) return true;
  if (m_Stopping.load()) return false;  // a stopped link stays stopped
  const auto off = [](const std::string& why) {
    base::TraceTagged("devlink", "developer link off: %s", why.c_str());
    return false;
  };
  const std::string folder = m_Folder.empty() ? sys::RuntimeFolder() : m_Folder;
  std::string why;
  if (!sys::IsPrivateFolder(folder, &why)) return off(why + " (" + folder + ")");
  m_Path = folder + "/" + kSocketName;
  if (!m_Wake.Valid()) return off("no wake-up descriptor");
  try {
    m_Thread = std::thread(&SocketZUZNetwork::Run, this);
  } catch (...) {
    // Also sets the stop flag, so a later `Start` fails as well.
    Stop();
    return false;
  }
  return true;
}

// The order matters: the flag is set before the wake-ups so that the reader sees it. The peer is
// only shut down at first, since the reader may still be reading from it; it is closed, along with
// the listener, after the join.
void SocketZUZNetwork::Stop() {
  m_Stopping.store(true);
  m_Wake.Signal();
  {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    m_Peer.Shutdown();
  }
  WakeReader();
  if (m_Thread.joinable()) m_Thread.join();
  {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    m_Peer.Close();
  }
  m_Listener.Close();
  if (m_OwnsFile) sys::RemoveSocketFile(m_Path);
  m_OwnsFile = false;
}

void SocketZUZNetwork::Send(uint32_t type, const char* channel, const char* name, uint32_t param1,
                            uint32_t param2, const void* payload, uint32_t length) {
  // Keeps the length in the header equal to the bytes that follow.
  if (!payload) length = 0;
  uint8_t header[kHeaderSize];
  EncodeHeader(header, type, channel, name, param1, param2, length);
  // Held over header and payload together, so messages from two threads cannot mix. Without an
  // open peer the message is dropped.
  std::lock_guard<std::mutex> lock(m_WriteLock);
  if (!m_Peer.IsOpen()) return;
  WriteLocked(header, payload, length);
}

bool SocketZUZNetwork::WriteLocked(const uint8_t* header, const void* payload, uint32_t length) {
  if (m_Peer.WriteFull(header, kHeaderSize, kWriteTimeoutMs) == sys::LocalSocket::Wait::Ready &&
      (length == 0 || m_Peer.WriteFull(payload, length, kWriteTimeoutMs) == sys::LocalSocket::Wait::Ready))
    return true;
  // A peer that is gone or takes nothing: the reader sees the end and lets it go.
  m_Peer.Shutdown();
  return false;
}

// Sleeps up to `ms` but ends early on a wake-up. The answer comes from the stop flag, not from
// `poll`, so an interrupted sleep merely shortens the pause.
bool SocketZUZNetwork::Pause(int ms) {
  pollfd p{m_Wake.Fd(), POLLIN, 0};
  ::poll(&p, 1, ms);
  return !m_Stopping.load();
}

void SocketZUZNetwork::Connected(sys::LocalSocket&& peer) {
  {
    // The hello goes out before anything the main thread may send.
    std::lock_guard<std::mutex> lock(m_WriteLock);
    m_Peer = std::move(peer);
    uint8_t header[kHeaderSize];
    EncodeHeader(header, kHello, "", "", 0, 0, kHelloSize);
    WriteLocked(header, m_OwnHello, kHelloSize);
  }
  // Reported even if the hello failed to go out; the next read then finds the connection shut and
  // `Disconnect` queues the matching note.
  NoteConnected(true);
}

void SocketZUZNetwork::Disconnect() {
  {
    std::lock_guard<std::mutex> lock(m_WriteLock);
    m_Peer.Close();
  }
  NoteConnected(false);
}

// Finds a peer: as a client of a tool that serves, else by serving ourselves. False
// when the thread is to end.
bool SocketZUZNetwork::Serve() {
  using Wait = sys::LocalSocket::Wait;
  // The listener stays open between peers, so after the first one later rounds go straight to
  // accepting.
  if (!m_Listener.IsOpen()) {
    sys::LocalSocket client;
    if (client.Connect(m_Path)) {
      Connected(std::move(client));
      return true;
    }
    switch (m_Listener.Listen(m_Path)) {
      case sys::LocalSocket::ListenResult::Listening:
        m_OwnsFile = true;
        break;
      case sys::LocalSocket::ListenResult::Foreign:
        base::TraceTagged("devlink", "developer link off: %s is not our socket, left alone", m_Path.c_str());
        return false;
      default:
        // True here means "try again", not "connected"; `Run` checks the connection itself.
        return Pause(kRetryMs);
    }
  }
  sys::LocalSocket peer;
  switch (m_Listener.Accept(peer, &m_Wake, -1)) {
    case Wait::Ready:
      // A peer queued before we asked is taken at once, like one that comes later.
      Connected(std::move(peer));
      return true;
    case Wait::Woken:
      return false;
    default:
      // Dropping the listener makes the next round start over, trying first as a client and then
      // listening anew.
      m_Listener.Close();
      if (m_OwnsFile) sys::RemoveSocketFile(m_Path);
      m_OwnsFile = false;
      return Pause(kFailedAcceptMs);
  }
}

void SocketZUZNetwork::Run() {
  using Wait = sys::LocalSocket::Wait;
  while (!m_Stopping.load()) {
    if (!IsConnected()) {
      if (!Serve()) break;
      continue;
    }
    Message message;
    const int got = ReadMessage(
        [this](void* buffer, size_t size) {
          // Read without the write lock, so sends can go on meanwhile. That works because the peer
          // is replaced or closed only on this thread, or by `Stop` after the join.
          const Wait w = m_Peer.ReadFull(buffer, size, &m_Wake);
          return w == Wait::Ready ? 1 : w == Wait::Woken ? -1 : 0;
        },
        message);
    if (got < 0) break;
    if (got == 0) {
      // Messages already queued stay there, and the link-down note follows them.
      Disconnect();
      if (!Pause(kRetryMs)) break;
      continue;
    }
    Receive(std::move(message));
  }
}

// ---- the program's one link -------------------------------------------------------------

ZUZNetwork& GetNetwork() {
  static SocketZUZNetwork* link = new SocketZUZNetwork;  // lives to the very end
  return *link;
}

bool Connect(const char* application, float version, const char* folder, bool flag) {
  ZUZNetwork& link = GetNetwork();
  link.Init(application, version, folder, flag);
  return link.Start();
}

bool Update() { return GetNetwork().Update(); }

void Close() { GetNetwork().Close(); }

void SendLogMessage(const char* tag, const char* text) { GetNetwork().SendLog(tag, text); }

void ZUZNetwork::SendLog(const char* tag, const char* text) {
  if (!IsConnected()) return;
  // Tag and text each end in a zero byte: "ui" and "ok" make 6 bytes, and two nulls make 2.
  const std::string payload = std::string(tag ? tag : "") + '\0' + (text ? text : "") + '\0';
  Send(kLog, "LOGGER", "", 0, 0, payload.data(), static_cast<uint32_t>(payload.size()));
}

}  // namespace ZUZ
