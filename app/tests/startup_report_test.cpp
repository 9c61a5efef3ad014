// What start-up tells whoever starts the game: where it runs, what the data folder
// lacks, and why a second copy ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/headless_platform.h"
#include "app/startup.h"
#include "backend/sys/instance_lock.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "testing/data_copy.h"

namespace startup_report_test {

namespace fs = std::filesystem;

namespace {

// A private home and runtime folder; the working folder is a copy of the demo game's
// data folder or an empty folder.
class StartupReport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    oldCwd = fs::current_path();
  }
  void TearDown() override { fs::current_path(oldCwd); }

  // Runs the start-up sequence headless in `work` and returns what it traced.
  std::string Run(const fs::path& work, int status = app::EXIT_NORMAL) {
    fs::current_path(work);
    app::StartupHooks hooks;
    hooks.createPlatform = []() -> base::i_Platform* {
      app::cl_HeadlessPlatform::Config config;
      config.maxFrames = 3;
      return new app::cl_HeadlessPlatform(config);
    };
    hooks.createApplication = &CreateGameFrame;
    testutil::TraceCapture trace;
    EXPECT_EQ(app::RunProgram(hooks), status);
    return trace.All();
  }

  testutil::ScratchDir dir;
  fs::path oldCwd;
};

TEST_F(StartupReport, NamesTheFoldersAndTheModeAndHintsOnlyWhenContentIsMissing) {
  const fs::path data = dir.path() / "data";
  fs::copy(QUARVEL_SOURCE_DIR "/data", data, fs::copy_options::recursive);
  datacopy::DropCaches(data);
  const std::string user = dir / "home/Documents/Quarvel";
  const std::string inData = Run(data);
  EXPECT_NE(inData.find("Data folder: " + data.string() + ", user folder: " + user + ", running headless"),
            std::string::npos)
      << inData;
  EXPECT_EQ(inData.find("must be started in its data folder"), std::string::npos) << inData;

  // Started from another folder: each missing start file gets a line naming the folder
  // searched, and the program ends there with a failure.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  const std::string outside = Run(elsewhere, app::EXIT_INIT_FAILED);
  for (const char* file : {"scripts/System/MainInclude.cis", "game_resources.xml"}) {
    const std::string hint = std::string("No ") + file + " in the data folder " + elsewhere.string() +
                             ": the game must be started in its data folder (scripts/run does)";
    EXPECT_NE(outside.find(hint), std::string::npos) << outside;
  }
}

TEST_F(StartupReport, ASecondCopySaysTheGameIsAlreadyRunning) {
  sys::InstanceLock first;
  ASSERT_EQ(first.Acquire(app::INSTANCE_NAME), sys::InstanceLock::Result::Acquired);
  const std::string traced = Run(dir.path());
  EXPECT_NE(traced.find("already running for this user"), std::string::npos) << traced;
  EXPECT_EQ(traced.find("Data folder:"), std::string::npos) << traced;
  EXPECT_FALSE(fs::exists(dir / "home/Documents")) << "a second copy touches nothing";
}

}  // namespace

}  // namespace startup_report_test
