#pragma once
// A session over the stage tests' scratch folder: the three game-state files, the
// "property" script that reports its calls, natives that park a script on a game
// action, and a text table with a few keys.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text_table.h"
#include "game/game_frame.h"
#include "game/session.h"
#include "game/tests/stage_fixture.h"
#include "script/run/context.h"
#include "script/run/interface.h"
#include "script/run/thread.h"

namespace sessiontest {

// The lines scripts wrote since the last call.
inline std::vector<std::string> TakeSaid() {
  std::vector<std::string> out;
  for (std::string line : stagetest::Said()) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    out.push_back(line);
  }
  stagetest::Said().clear();
  return out;
}

// A native whose body is a lambda without captures.
class TestNative : public CSS::NativeFunction {
 public:
  using Body = void (*)(CSS::t_Interface& call, CSS::Var& result);
  explicit TestNative(Body body) : m_body(body) {}
  void Call(CSS::t_Interface& call, CSS::Var& result) override { m_body(call, result); }

 private:
  Body m_body;
};

class SessionTest : public stagetest::StageTest {
 protected:
  void SetUp() override {
    savedGlobals = GetSessionGlobals();
    StageTest::SetUp();
    testutil::WriteText("scripts/property.cis",
                        "function SetProperty(int bit) { Debugout(\"SetProperty \", bit); }\n"
                        "function RemoveProperty(int bit) { Debugout(\"RemoveProperty \", bit); }\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("property.cis", true));
    std::string error;
    std::vector<uint8_t> table;
    ASSERT_TRUE(
        base::BuildTextTableFromCsv("key,text\nhotspot_door,Door\nchar_hero,Hero\ntoken_key,Brass key\n"
                                    "plain_key,From the table\n",
                                    table, &error))
        << error;
    ASSERT_TRUE(base::TextTable::Get().LoadMemory(table.data(), table.size()));
    session = new cl_Session();
    session->Activate();
  }
  void TearDown() override {
    if (session) {
      // The stage belongs to the fixture here; the session must not delete it.
      session->stage = nullptr;
      session.Reset();
    }
    cl_Session::SetCurrent(nullptr);
    // What the whole program shares of the sessions (a load's savegame flag, the game
    // speed) goes back to what the next test expects.
    GetSessionGlobals() = savedGlobals;
    base::TextTable::Get().Clear();
    StageTest::TearDown();
  }

  static void WriteContent(const std::string& initial, const std::string& tokens,
                           const std::string& objects) {
    testutil::WriteText("xml/initialgamestate.xml", initial);
    testutil::WriteText("xml/Tokens.xml", tokens);
    testutil::WriteText("xml/SceneObjects.xml", objects);
  }

  ahead::tRefPtr<cl_Session> session;  // held as the state stack holds it
  SessionGlobals savedGlobals;         // as they were before the test
};

// A session whose scene changes run: the hud reports the scene leaving, and a game
// frame that starts nothing runs the queued tasks. The session owns its stages here.
class SceneChangeTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    std::filesystem::create_directories("scripts/menu");
    testutil::WriteText("scripts/menu/hud.cis", "function OnSceneLeave() { Debugout(\"hud leave\"); }\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("menu/hud.cis", true));
    cl_GameFrame::Config config;
    config.startup = false;
    frame = ahead::tRefPtr<cl_GameFrame>(new cl_GameFrame(config));
  }
  void TearDown() override {
    session->DeleteStage();
    frame = nullptr;
    SessionTest::TearDown();
  }
  void RunTasks() {
    while (frame->HasLoadingTasks()) frame->GetScheduler().Run(1.0f, 0.01f);
  }

  ahead::tRefPtr<cl_GameFrame> frame;
};

}  // namespace sessiontest
