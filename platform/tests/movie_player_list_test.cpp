// The list of movie players against the order things go at exit, and against players
// ending in any order while the list is walked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/movie_player.h"

namespace movie_player_list_test {

namespace {

// A player still held when the program's statics go: a cutscene kept by an object
// that is torn down by an exit handler registered before the first player existed.
BinkVideoPlayer* g_latePlayer = nullptr;
const bool g_exitHandlerInstalled = [] {
  std::atexit([] {
    delete g_latePlayer;
    g_latePlayer = nullptr;
  });
  return true;
}();

TEST(MoviePlayerListDeathTest, PlayerDestroyedAfterTheStaticsOfExitEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(g_exitHandlerInstalled);
  EXPECT_EXIT(
      {
        { BinkVideoPlayer early; }  // the list has been in use before the late one comes
        g_latePlayer = new BinkVideoPlayer();
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

// Players leave from the front, the middle and the back; the walk over the rest (with
// no device it touches each player and nothing else) must find only live ones.
TEST(MoviePlayerListTest, PlayersEndingInAnyOrderLeaveTheListWhole) {
  const int orders[][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {1, 2, 0}};
  for (const auto& order : orders) {
    std::unique_ptr<BinkVideoPlayer> players[3];
    for (auto& p : players) p = std::make_unique<BinkVideoPlayer>();
    for (const int i : order) {
      players[i].reset();
      BinkVideoPlayer::ReleaseAllDeviceResources();
    }
    // Emptied, the list takes players again.
    BinkVideoPlayer again;
    BinkVideoPlayer::ReleaseAllDeviceResources();
  }
  EXPECT_EQ(BinkVideoPlayer::PlayersWithResources(), 0u);
}

}  // namespace

}  // namespace movie_player_list_test
