/*
 * Runs the game's end of the developer link against a scripted peer over a Unix socket in a
 * private temporary folder, checking the bytes sent, the delivery to handlers and what follows
 * when either end misbehaves. The fixture initialises the link and captures trace lines; a typical
 * test registers handlers, starts the link and connects a peer, whose first read must be the
 * hello. Messages from the peer queue up until the test calls Update, which runs the handlers.
 * Connection state changes in the background, so tests poll for it with a deadline. Trace output
 * and the expected peer uid are process-wide, so TearDown resets both.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "foundation/trace.h"
#include "script/debug/devlink.h"
#include "script/tests/devlink_peer.h"

namespace {

using devlink_test::Packet;
using devlink_test::Peer;

// Guards g_Traces, since a trace may come from the link's background work while a test searches
// the lines.
std::mutex g_TraceLock;
std::vector<std::string> g_Traces;

// Polls every 2 ms, so the default 3000 allows 1500 tries, and longer if the predicate itself is
// slow. The predicate may run many times and may have side effects, which some tests use to retry
// a connect or to pump Update.
template <class Pred>
bool WaitFor(Pred pred, int ms = 3000) {
  for (int i = 0; i < ms / 2; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One more try after the last sleep, so a condition that came true during it still counts.
  return pred();
}

// Collects what one handler registration receives. The link is given a raw pointer to it as
// `user`, and the tests keep it on their stack, so Update must not run once the test body has
// ended.
struct Received {
  std::vector<ZUZ::Message> messages;
  static void Handler(void* user, ZUZ::ZUZNetwork&, const ZUZ::Message& m) {
    auto* self = static_cast<Received*>(user);
    self->messages.push_back(m);
  }
};

class DevLink : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Traces.clear();
    base::SetTraceOutput([](const char* text) {
      std::lock_guard<std::mutex> lock(g_TraceLock);
      g_Traces.push_back(text);
    });
    // Init comes before Start because these values travel in the hello that a new peer is sent;
    // ExpectHello looks for the same ones.
    link.Init("VEMRA", 1.0f, "/games/demo", false);
  }
  void TearDown() override {
    // The link stops first, so it is down before the process-wide settings it works with are
    // changed.
    link.Stop();
    sys::SetExpectedPeerUid(-1);
    base::SetTraceOutput(nullptr);
  }
  bool Traced(const std::string& part) {
    std::lock_guard<std::mutex> lock(g_TraceLock);
    for (const std::string& line : g_Traces)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  // Starts the link serving and connects the peer; the hello is read.
  void ConnectPeer(Peer& peer) {
    // ASSERT macros return from the current function without a value, so helpers that use them
    // must return void.
    ASSERT_TRUE(link.Start());
    ASSERT_TRUE(peer.ConnectTo(folder.Socket()));
    Packet hello;
    ASSERT_TRUE(peer.Read(hello));
    ASSERT_EQ(hello.type, 1u);
    // The peer can hold the hello before the link reports itself connected, so this waits instead
    // of asserting at once.
    ASSERT_TRUE(WaitFor([&] { return link.IsConnected(); }));
  }

  // Declared before the link: the link's initialiser reads folder.path, and reverse destruction
  // removes the folder only after the link is gone.
  devlink_test::RuntimeFolder folder;
  ZUZ::SocketZUZNetwork link{folder.path};
};

// A connection to the socket at `path` made without checking whose the listener is: its
// descriptor, or -1 while nothing listens there.
int ConnectUnchecked(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, since the copy below takes one byte more for the terminator.
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  ::close(fd);
  return -1;
}

void ExpectHello(const Packet& hello) {
  EXPECT_EQ(hello.type, 1u);
  EXPECT_EQ(hello.channel, "");
  EXPECT_EQ(hello.name, "");
  // The layout is 128 bytes of name, 260 of path and a 4-byte float at 388, 392 in all. This has
  // to be an ASSERT, because the copy below reads up to the last of those bytes.
  ASSERT_EQ(hello.length, 392u);
  EXPECT_EQ(hello.Text(0, 128), "VEMRA");
  EXPECT_EQ(hello.Text(128, 260), "/games/demo");
  float version;
  std::memcpy(&version, &hello.payload[388], 4);
  EXPECT_EQ(version, 1.0f);
}

TEST_F(DevLink, GameFirstGreetsThePeerAndSendsWholeFramedMessages) {
  ASSERT_TRUE(link.Start());
  Peer peer;
  ASSERT_TRUE(peer.ConnectTo(folder.Socket()));
  struct stat st;
  ASSERT_EQ(::lstat(folder.Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Packet p;
  ASSERT_TRUE(peer.Read(p));
  ExpectHello(p);
  ASSERT_TRUE(WaitFor([&] { return link.IsConnected(); }));

  link.SendLog("default", "a");
  ASSERT_TRUE(peer.Read(p));
  EXPECT_EQ(p.type, 0u);
  EXPECT_EQ(p.channel, "LOGGER");
  EXPECT_EQ(p.name, "");
  // "default" and "a" each with a terminator: 7 + 1 + 1 + 1 = 10. The expected string is built
  // with an explicit length, as it would otherwise end at the first zero.
  ASSERT_EQ(p.length, 10u);
  EXPECT_EQ(std::string(p.payload.begin(), p.payload.end()), std::string("default\0a\0", 10));

  const std::string forty(40, 'c');
  link.Send(7, forty.c_str(), "second", 0, 0, nullptr, 0);
  ASSERT_TRUE(peer.Read(p));
  EXPECT_EQ(p.type, 7u);
  // The field holds 32 bytes and the sender keeps the last for a terminator, so 31 of the 40
  // characters arrive.
  EXPECT_EQ(p.channel, forty.substr(0, 31));
  EXPECT_EQ(p.name, "second");
  EXPECT_EQ(p.length, 0u);
}

TEST_F(DevLink, ToolFirstIsConnectedAsClientAndItsSocketIsLeftAlone) {
  sys::LocalSocket tool;
  // The tool listens before the link starts, so the link finds a live socket and connects to it
  // instead of serving its own.
  ASSERT_EQ(tool.Listen(folder.Socket()), sys::LocalSocket::ListenResult::Listening);
  ASSERT_TRUE(link.Start());
  Peer peer;
  ASSERT_EQ(tool.Accept(peer.socket, nullptr, 3000), sys::LocalSocket::Wait::Ready);
  Packet p;
  ASSERT_TRUE(peer.Read(p));
  ExpectHello(p);
  link.Stop();
  EXPECT_FALSE(link.IsRunning());
  EXPECT_TRUE(std::filesystem::exists(folder.Socket()));  // the tool's, not ours
}

TEST_F(DevLink, IncomingMessagesReachTheirHandlersInOrderOnUpdate) {
  Received debuggerChannel, localNotes, longName;
  link.RegisterHandler("CSSDebugger", &Received::Handler, &debuggerChannel);
  link.RegisterHandler("", &Received::Handler, &localNotes);
  link.RegisterHandler(std::string(31, 'x').c_str(), &Received::Handler, &longName);
  Peer peer;
  ConnectPeer(peer);
  peer.Send(2, "cssdebugger", {1, 0, 0, 0});
  peer.Send(2, "CSSDEBUGGER", {});
  peer.Send(2, "CSSDebugger", {3, 0, 0, 0, 9});
  // A channel name that fills its field without a terminator.
  std::vector<uint8_t> raw = Peer::Header(2, std::string(32, 'x'), std::string(32, 'y'), 0);
  peer.SendRaw(raw);
  // Five entries: the link's own note that it came up, the three debugger messages and the one
  // with the full-length name.
  ASSERT_TRUE(WaitFor([&] { return link.QueuedCount() >= 5; }));
  EXPECT_TRUE(debuggerChannel.messages.empty());  // nothing before the frame's update
  link.Update();

  // All three spellings of the channel reach the one handler, so channel names are matched without
  // regard to case.
  ASSERT_EQ(debuggerChannel.messages.size(), 3u);
  EXPECT_EQ(debuggerChannel.messages[0].payload, (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(debuggerChannel.messages[1].Length(), 0u);
  EXPECT_EQ(debuggerChannel.messages[1].Payload(), nullptr);
  EXPECT_EQ(debuggerChannel.messages[2].payload.size(), 5u);
  ASSERT_EQ(longName.messages.size(), 1u);
  EXPECT_EQ(std::string(longName.messages[0].name), std::string(31, 'y'));
  ASSERT_EQ(localNotes.messages.size(), 1u);
  EXPECT_EQ(localNotes.messages[0].type, 2u);  // the link came up
}

TEST_F(DevLink, PeerHelloIsCopiedAsFarAsItGoes) {
  Peer peer;
  ConnectPeer(peer);
  for (size_t size : {size_t(0), size_t(100), size_t(392), size_t(500)}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> hello(size);
    // Values run from 1 to 251 and are never 0, so a copied byte can't be mistaken for zero
    // filling.
    for (size_t i = 0; i < size; ++i) hello[i] = static_cast<uint8_t>(i % 251 + 1);
    const size_t before = link.QueuedCount();
    peer.Send(1, "", hello);
    ASSERT_TRUE(WaitFor([&] { return link.QueuedCount() > before; }));
    uint8_t stored[392];
    link.PeerHello(stored);
    // A hello of 100 bytes must fill 0 to 99 and leave 100 to 391 zero; one of 500 is cut at 392.
    for (size_t i = 0; i < 392; ++i) ASSERT_EQ(stored[i], i < size ? hello[i] : 0) << i;
  }
}

TEST_F(DevLink, AVanishedToolIsReportedAndTheNextOneGreeted) {
  Received notes;
  link.RegisterHandler("", &Received::Handler, &notes);
  {
    Peer first;
    ConnectPeer(first);
    // Gone in the middle of a header.
    first.SendRaw(std::vector<uint8_t>(30, 0));
  }
  ASSERT_TRUE(WaitFor([&] { return !link.IsConnected(); }));
  link.Update();
  ASSERT_EQ(notes.messages.size(), 2u);
  EXPECT_EQ(notes.messages[0].type, 2u);
  EXPECT_EQ(notes.messages[1].type, 3u);

  Peer second;
  ASSERT_TRUE(second.ConnectTo(folder.Socket()));
  Packet p;
  ASSERT_TRUE(second.Read(p));
  ExpectHello(p);
}

TEST_F(DevLink, AnOversizedMessageDropsTheConnection) {
  Peer peer;
  ConnectPeer(peer);
  // One byte over 16 MiB, 16777217. Only the header is sent, so the refusal must come from the
  // length field, before any payload is read.
  peer.SendRaw(Peer::Header(2, "CSSDebugger", "CSSDebugger", (16u << 20) + 1));
  EXPECT_TRUE(peer.HungUp());
  EXPECT_TRUE(WaitFor([&] { return Traced("refused, connection dropped"); }));
}

TEST_F(DevLink, APeerOfAnotherUserIsDroppedUnheard) {
  // The link takes another user's tools only: this process's own connection is one it
  // must refuse. (The setting is the process's, so the connection is made without the
  // tool's own check, which would refuse the game in turn.)
  sys::SetExpectedPeerUid(static_cast<long>(::geteuid()) + 1);
  ASSERT_TRUE(link.Start());
  int fd = -1;
  // The predicate stores the descriptor as it succeeds, and WaitFor stops at that first success,
  // so just one connection is left open.
  ASSERT_TRUE(WaitFor([&] { return (fd = ConnectUnchecked(folder.Socket())) >= 0; }));
  pollfd hangUp{fd, POLLIN, 0};
  uint8_t byte;
  // Readable with recv giving 0 means the end of the stream. Had a hello been sent first, recv
  // would give 1, so this also shows that nothing was said to the stranger.
  EXPECT_TRUE(::poll(&hangUp, 1, 3000) == 1 && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0);
  ::close(fd);
  // The tool's own check refuses the game too, now that it listens.
  Peer peer;
  EXPECT_FALSE(peer.socket.Connect(folder.Socket()));
  EXPECT_FALSE(link.IsConnected());
}

TEST_F(DevLink, AFolderOpenToOthersOrAForeignFileKeepsTheLinkOff) {
  ::chmod(folder.path.c_str(), 0755);
  EXPECT_FALSE(link.Start());
  EXPECT_FALSE(link.IsRunning());
  EXPECT_FALSE(std::filesystem::exists(folder.Socket()));
  EXPECT_TRUE(Traced("open to other users"));

  ::chmod(folder.path.c_str(), 0700);
  std::ofstream(folder.Socket()) << "not a socket";
  ZUZ::SocketZUZNetwork second(folder.path);
  // Start succeeds because the folder is private again; the foreign file is only met afterwards,
  // hence the wait for its trace.
  ASSERT_TRUE(second.Start());
  EXPECT_TRUE(WaitFor([&] { return Traced("is not our socket"); }));
  second.Stop();
  std::ifstream in(folder.Socket());
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "not a socket");
}

TEST_F(DevLink, StopEndsEveryWaitAndRemovesItsSocket) {
  // Waiting for a tool that never comes.
  ASSERT_TRUE(link.Start());
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(folder.Socket()); }));
  link.Stop();
  EXPECT_FALSE(link.IsRunning());
  EXPECT_FALSE(std::filesystem::exists(folder.Socket()));
  EXPECT_FALSE(link.Start());  // stopped for good

  // In the pause after a broken connection.
  ZUZ::SocketZUZNetwork second(folder.path);
  second.Init("VEMRA", 1.0f, "", false);
  ASSERT_TRUE(second.Start());
  {
    Peer peer;
    ASSERT_TRUE(peer.ConnectTo(folder.Socket()));
    ASSERT_TRUE(WaitFor([&] { return second.IsConnected(); }));
  }
  ASSERT_TRUE(WaitFor([&] { return !second.IsConnected(); }));
  const auto start = std::chrono::steady_clock::now();
  second.Stop();
  // The bound shows that Stop cuts the pause short instead of sitting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_FALSE(std::filesystem::exists(folder.Socket()));
}

TEST_F(DevLink, AFloodWaitsForTheFrameInsteadOfGrowingWithoutBound) {
  Received received;
  link.RegisterHandler("flood", &Received::Handler, &received);
  Peer peer;
  ConnectPeer(peer);
  // 5000 messages of 84 + 4 bytes make 440000 bytes. The write needs its own thread, as it can
  // block once the link stops reading, while this thread has to call Update.
  std::thread writer([&peer] {
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 5000; ++i) {
      std::vector<uint8_t> one = Peer::Header(2, "flood", "", 4);
      devlink_test::Put32(one, static_cast<uint32_t>(i));
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    peer.socket.WriteFull(bytes.data(), bytes.size(), 5000);
  });
  // The reader stops at the bound and waits for the frame, with the rest of the flood
  // still in the socket. (Expectations only until the writer is joined.)
  EXPECT_TRUE(WaitFor([&] { return link.IsReaderWaitingForRoom(); })) << link.QueuedCount() << " queued";
  EXPECT_EQ(link.QueuedCount(), 4096u);
  // Each try runs Update, which empties the queue and lets the reader go on with the rest.
  EXPECT_TRUE(WaitFor([&] {
    link.Update();
    return received.messages.size() == 5000;
  }));
  // Joined before the next ASSERT, whose early return would destroy a joinable thread and end the
  // process.
  writer.join();
  ASSERT_EQ(received.messages.size(), 5000u);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(devlink_test::Get32(received.messages[i].payload.data()), i);
}

TEST_F(DevLink, AToolThatStopsReadingDropsTheLinkInsteadOfFreezingTheGame) {
  Peer peer;
  ConnectPeer(peer);
  const std::string line(60000, 'z');
  // The peer reads nothing: the socket buffers fill, then a write times out.
  for (int i = 0; i < 200 && link.IsConnected(); ++i) link.SendLog("default", line.c_str());
  EXPECT_TRUE(WaitFor([&] { return !link.IsConnected(); }));
}

}  // namespace
