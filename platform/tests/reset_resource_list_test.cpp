// The list of reset-critical resources (fonts, render targets, effects) against the
// order things go at exit, and against resources that come and go while the device
// calls them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/graphics_device.h"
#include "platform/tests/platform_fixture.h"

namespace reset_resource_list_test {

namespace {

using namespace platformtest;

struct Counted : win32dx9::i_ResetCriticalResource {
  void OnLostDevice() override {
    ++lost;
    if (onLost) onLost();
  }
  void OnResetDevice() override { ++reset; }
  int lost = 0, reset = 0;
  std::function<void()> onLost;
};

// A resource still held when the program's statics go: a font kept by an object that
// is torn down by an exit handler registered before the first resource existed.
Counted* g_lateResource = nullptr;
const bool g_exitHandlerInstalled = [] {
  std::atexit([] {
    delete g_lateResource;
    g_lateResource = nullptr;
  });
  return true;
}();

TEST(ResetResourceListDeathTest, ResourceDestroyedAfterTheStaticsOfExitEndsCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(g_exitHandlerInstalled);
  EXPECT_EXIT(
      {
        Counted early;  // the list is in use before the late one comes
        g_lateResource = new Counted();
        std::exit(5);
      },
      ::testing::ExitedWithCode(5), "");
}

using ResetResourceListTest = PlatformTest;

TEST_F(ResetResourceListTest, ResourcesGoingAndComingDuringTheLossAreCalledOnce) {
  ASSERT_TRUE(Start(kWindowed640));
  Counted first;
  auto* doomed = new Counted();
  Counted third;
  Counted* born = nullptr;
  // The first one released takes a later one with it and makes a new one.
  first.onLost = [&] {
    delete doomed;
    doomed = nullptr;
    if (!born) born = new Counted();
  };
  FakeClock::Install(0, 10);
  app->onUpdate = [this](int n) {
    if (n == 1) grGetD3DDevice()->SimulateDeviceLoss();
    if (n >= 4) system->SetQuit();
  };
  system->Run();
  ASSERT_NE(born, nullptr);
  for (const Counted* c : std::vector<const Counted*>{&first, &third, born}) {
    EXPECT_EQ(c->lost, 1);
    EXPECT_EQ(c->reset, 1);
  }
  delete born;
}

}  // namespace

}  // namespace reset_resource_list_test
