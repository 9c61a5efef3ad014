// The developer link as a game maker uses it: the demo runs with "Debug_ConnectZUZ" and
// `devlink_client --session` follows it. A breakpoint on a menu handler (set before its
// menu script is loaded) and one given as file:line stop the GUI's handler threads when
// the player presses a button; the stack, values and evaluation errors print; a
// breakpoint on a line without code is refused with the reason; the session ends with
// status 0 once its last command is answered.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/trace.h"
#include "script/context.h"
#include "script/debugger.h"
#include "script/devlink.h"

extern char** environ;

namespace {

using demotest::SteppedFrame;

// The session of the guide's "Debugging scripts" section, word for word.
const char* kSession =
    "break guimainmenu::OnButton\n"
    "break menu/guimainmenu.cis:53\n"
    "break guimainmenu 1\n"
    "wait 3 60\n"
    "stack\n"
    "eval GuiGetValue(w, \"name\")\n"
    "eval nosuchname\n"
    "eval 1 +\n"
    "continue\n"
    "wait 3 30\n"
    "locals\n"
    "threads\n"
    "clear\n"
    "continue\n";

pid_t g_client = -1;
int g_clientStatus = -1;

bool ClientEnded() {
  if (g_client < 0) return true;
  int status = 0;
  if (waitpid(g_client, &status, WNOHANG) != g_client) return false;
  g_clientStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  g_client = -1;
  return true;
}

CSS::Debugger* GameDebugger() { return dynamic_cast<CSS::Debugger*>(CSS::GetContext().GetDebugger()); }

void ClickLayout(float x, float y) {
  int wx = 0, wy = 0;
  demotest::LayoutToWindow(x, y, &wx, &wy);
  demotest::Click(wx, wy);
}

base::cl_Module* CreatePressedMenu() {
  auto* frame = new SteppedFrame;
  using F = SteppedFrame;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { ClickLayout(640, 360); }},
      // Once both breakpoints stand: "Credits".
      {[](F& f) {
         CSS::Debugger* debugger = GameDebugger();
         return f.Settled("mainmenu") && debugger && debugger->Breakpoints().size() >= 2;
       },
       [](F&) { ClickLayout(640, 448); }},
      // The session has run to its end: "Quit".
      {[](F& f) { return ClientEnded() && f.Settled("mainmenu"); }, [](F&) { ClickLayout(640, 528); }},
  };
  frame->m_maxFrames = 20000;
  frame->m_maxWait = 12000;
  return frame;
}

bool ConnectLink(const char* program, float version, const char* folder, int flag) {
  base::SetTraceLogHook(&ZUZ::SendLogMessage);
  return ZUZ::Connect(program, version, folder, flag != 0);
}

void CloseLink() {
  base::SetTraceLogHook(nullptr);
  ZUZ::Close();
}

TEST(DevlinkSession, BreakpointsInMenuHandlersStopAndTheSessionEndsAfterItsLastAnswer) {
  demotest::DemoCopy demo;
  demo.WriteConfig(640, 360);
  demo.Write(demo.user() / "dev_config.xml",
             "<Dev Version=\"2\" Debug_ConnectZUZ=\"1\" Debug_ScriptWarningLevel=\"1\"/>");
  const std::string session = (demo.root / "session.txt").string();
  const std::string output = (demo.root / "client.txt").string();
  std::ofstream(session) << kSession;

  // The tool starts first and waits for the game.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string folder = demo.runtime().string();
  const char* argv[] = {QUARVEL_DEVLINK_CLIENT, "--folder", folder.c_str(), "--session", session.c_str(), nullptr};
  ASSERT_EQ(posix_spawn(&g_client, QUARVEL_DEVLINK_CLIENT, &actions, nullptr, const_cast<char**>(argv), environ),
            0);
  posix_spawn_file_actions_destroy(&actions);

  std::filesystem::current_path(demo.work());
  app::StartupHooks hooks = demotest::RealPlatformHooks(&CreatePressedMenu);
  hooks.connectDeveloperLink = &ConnectLink;
  hooks.closeDeveloperLink = &CloseLink;
  EXPECT_EQ(app::RunProgram(hooks), app::EXIT_NORMAL);
  if (g_client >= 0) {
    kill(g_client, SIGTERM);
    waitpid(g_client, nullptr, 0);
    g_client = -1;
  }
  std::ifstream in(output);
  const std::string client((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(demotest::g_lastStalled) << "stopped after step " << demotest::g_lastSteps << "\n" << client;
  EXPECT_EQ(g_clientStatus, 0) << client;

  // The handler, called from the GUI when the button is pressed, stops on its body's
  // first line, with its parameter set.
  EXPECT_NE(client.find("breakpoint guimainmenu::OnButton at line 58 placed"), std::string::npos) << client;
  EXPECT_NE(client.find("break scripts/menu/guimainmenu.cis:58 in OnButton"), std::string::npos) << client;
  EXPECT_NE(client.find("guimainmenu::OnButton line 58"), std::string::npos) << client;
  EXPECT_NE(client.find("eval GuiGetValue(w, \"name\") = credits (string)"), std::string::npos) << client;
  EXPECT_NE(client.find("eval nosuchname = error: The variable 'nosuchname' is undefined."), std::string::npos)
      << client;
  EXPECT_NE(client.find("eval 1 + = error: "), std::string::npos) << client;
  // The file:line breakpoint in the function it calls.
  EXPECT_NE(client.find("break scripts/menu/guimainmenu.cis:53 in Press"), std::string::npos) << client;
  EXPECT_NE(client.find("string name = credits"), std::string::npos) << client;
  EXPECT_NE(client.find("breakpoint guimainmenu line 1 refused: no code runs on line 1 of guimainmenu"),
            std::string::npos)
      << client;
  EXPECT_NE(client.find(" halted"), std::string::npos) << "thread states print as words\n" << client;
  ResetGameOptions();
}

}  // namespace
