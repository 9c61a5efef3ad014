#include "backend/sys/local_socket.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "temp_folder.h"

namespace local_socket_test {

namespace {

using sys::LocalSocket;

class LocalSocketTest : public sys_test::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    ::chmod(root_.c_str(), 0700);
  }
  void TearDown() override {
    sys::SetExpectedPeerUid(-1);
    TempFolderTest::TearDown();
  }
  std::string SocketPath() const { return Path("link"); }
};

TEST_F(LocalSocketTest, OnlyAFolderOfOursClosedToOthersIsPrivate) {
  struct Case {
    const char* name;
    int mode;
    bool link;
    bool file;
    bool privateFolder;
  };
  for (const Case& c :
       {Case{"0700 folder", 0700, false, false, true}, Case{"0750 folder", 0750, false, false, false},
        Case{"0701 folder", 0701, false, false, false}, Case{"link to a folder", 0700, true, false, false},
        Case{"plain file", 0600, false, true, false}}) {
    SCOPED_TRACE(c.name);
    const std::string target = Path(std::string("t_") + c.name);
    if (c.file)
      Make(std::string("t_") + c.name);
    else
      std::filesystem::create_directory(target);
    ::chmod(target.c_str(), static_cast<mode_t>(c.mode));
    std::string probe = target;
    if (c.link) {
      probe = Path(std::string("l_") + c.name);
      std::filesystem::create_directory_symlink(target, probe);
    }
    std::string why;
    EXPECT_EQ(sys::IsPrivateFolder(probe, &why), c.privateFolder) << why;
  }
  EXPECT_FALSE(sys::IsPrivateFolder(""));
}

TEST_F(LocalSocketTest, ListenMakesA0600SocketReplacingOnlyAStaleOneOfOurs) {
  {
    LocalSocket first;
    ASSERT_EQ(first.Listen(SocketPath()), LocalSocket::ListenResult::Listening);
    struct stat st;
    ASSERT_EQ(::lstat(SocketPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    LocalSocket second;
    EXPECT_EQ(second.Listen(SocketPath()), LocalSocket::ListenResult::Busy);
  }
  // The first listener is gone, its file left behind: replaced.
  LocalSocket again;
  EXPECT_EQ(again.Listen(SocketPath()), LocalSocket::ListenResult::Listening);
  again.Close();
  sys::RemoveSocketFile(SocketPath());
  EXPECT_FALSE(std::filesystem::exists(SocketPath()));

  Make("link", "keep me");
  LocalSocket foreign;
  EXPECT_EQ(foreign.Listen(SocketPath()), LocalSocket::ListenResult::Foreign);
  sys::RemoveSocketFile(SocketPath());
  EXPECT_TRUE(std::filesystem::exists(SocketPath()));
}

TEST_F(LocalSocketTest, ReadsAndWritesCompleteAcrossPiecesAndTheWakeEndsWaits) {
  LocalSocket server;
  ASSERT_EQ(server.Listen(SocketPath()), LocalSocket::ListenResult::Listening);
  sys::WakeEvent wake;
  ASSERT_TRUE(wake.Valid());
  LocalSocket nobody;
  wake.Signal();
  EXPECT_EQ(server.Accept(nobody, &wake, -1), LocalSocket::Wait::Woken);
  wake.Clear();
  EXPECT_EQ(server.Accept(nobody, &wake, 0), LocalSocket::Wait::TimedOut);

  LocalSocket client;
  ASSERT_TRUE(client.Connect(SocketPath()));
  LocalSocket peer;
  ASSERT_EQ(server.Accept(peer, &wake, 1000), LocalSocket::Wait::Ready);
  uint32_t uid;
  ASSERT_TRUE(peer.PeerUid(uid));
  EXPECT_EQ(uid, static_cast<uint32_t>(::geteuid()));

  std::thread writer([&client] {
    const char* parts[] = {"ab", "cdef", "g"};
    for (const char* part : parts) {
      client.WriteFull(part, std::strlen(part), 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  char buffer[8] = {};
  EXPECT_EQ(peer.ReadFull(buffer, 7, &wake), LocalSocket::Wait::Ready);
  writer.join();
  EXPECT_STREQ(buffer, "abcdefg");

  std::thread waker([&wake] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wake.Signal();
  });
  EXPECT_EQ(peer.ReadFull(buffer, 1, &wake), LocalSocket::Wait::Woken);
  waker.join();
  wake.Clear();

  client.Close();
  EXPECT_EQ(peer.ReadFull(buffer, 1, &wake), LocalSocket::Wait::Failed);
  // Writing to a closed peer fails instead of raising SIGPIPE.
  EXPECT_EQ(peer.WriteFull("x", 1, 100), LocalSocket::Wait::Failed);
}

TEST_F(LocalSocketTest, PeersOfAnotherUidAreRefusedOnBothSides) {
  LocalSocket server;
  ASSERT_EQ(server.Listen(SocketPath()), LocalSocket::ListenResult::Listening);
  sys::SetExpectedPeerUid(static_cast<long>(::geteuid()) + 1);
  LocalSocket client;
  EXPECT_FALSE(client.Connect(SocketPath()));  // the server is not of that uid
  sys::SetExpectedPeerUid(-1);
  ASSERT_TRUE(client.Connect(SocketPath()));
  sys::SetExpectedPeerUid(static_cast<long>(::geteuid()) + 1);
  LocalSocket peer;
  EXPECT_EQ(server.Accept(peer, nullptr, 50), LocalSocket::Wait::TimedOut);
  EXPECT_FALSE(peer.IsOpen());
}

}  // namespace

}  // namespace local_socket_test
