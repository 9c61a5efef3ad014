#pragma once
// A test on a real device whose working folder is its scratch folder, with the script
// system running: the set-up the game's GUI widgets (screens, diary, puzzles) share.
// A test's own SetUp registers the widget types it needs after this one's.

#include <gtest/gtest.h>

#include <filesystem>

#include "game/tests/stage_fixture.h"
#include "gui/tests/gui_test_util.h"

namespace gameapitest {

class ScriptedDeviceTest : public guitest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    if (HasFatalFailure()) return;
    m_cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    stagetest::StartScripts();
  }
  void TearDown() override {
    // A set-up that stopped before the folder changed has nothing of this to undo.
    if (!m_cwd.empty()) {
      stagetest::StopScripts();
      std::filesystem::current_path(m_cwd);
    }
    DeviceTest::TearDown();
  }

 private:
  std::filesystem::path m_cwd;
};

}  // namespace gameapitest
