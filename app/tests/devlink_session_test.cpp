// The developer link as a game maker uses it: the demo runs with "Debug_ConnectZUZ" and
// `devlink_client --session` runs the guide's worked session on it. A breakpoint on a menu handler (set
// before its menu script is loaded) and one given as file:line stop the GUI's handler threads when the player
// presses a button; the stack, values and evaluation errors print; a breakpoint on a line without code is
// refused with the reason; the session ends with status 0 once its last command is answered.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/trace.h"
#include "script/debug/debugger.h"
#include "script/run/context.h"

extern char** environ;

namespace devlink_session_test {

namespace {

using demotest::SteppedFrame;

// The guide's worked session and what it shows the tool printing: the plain fenced
// blocks after the lines that lead to them.
struct GuideSession {
  std::string commands;
  std::vector<std::string> printed;
};

GuideSession ReadGuideSession() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md");
  GuideSession session;
  std::string line;
  int block = 0;  // 1: the commands, 2: what is printed
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.find("saved as `session.txt`") != std::string::npos) block = 1;
    if (!inside && line.find("and it prints") != std::string::npos) block = 2;
    if (line == "```") {
      inside = !inside && block != 0;
      if (!inside) block = 0;
      continue;
    }
    if (!inside) continue;
    if (block == 1) session.commands += line + "\n";
    if (block == 2) session.printed.push_back(line);
  }
  return session;
}

// Thread numbers ("  0000004f ") and waiting times ("(0.27 s)") differ from run to run.
std::string Normalised(std::string line) {
  if (line.size() > 11 && line.compare(0, 2, "  ") == 0 && line[10] == ' ' &&
      line.find_first_not_of("0123456789abcdef", 2) == 10)
    line.replace(2, 8, "########");
  const size_t open = line.rfind(" (");
  if (open != std::string::npos && line.size() > open + 4 && line.compare(line.size() - 3, 3, " s)") == 0 &&
      line.find_first_not_of("0123456789.", open + 2) == line.size() - 3)
    line.replace(open + 2, line.size() - 3 - (open + 2), "#");
  return line;
}

// Whether `shown` appears in `printed` in this order (the tool prints more: the game's
// trace lines, module lists).
std::string MissingFromPrinted(const std::vector<std::string>& shown, const std::string& printed) {
  std::istringstream lines(printed);
  std::string line;
  size_t next = 0;
  while (next < shown.size() && std::getline(lines, line))
    if (Normalised(line) == Normalised(shown[next])) ++next;
  return next < shown.size() ? shown[next] : "";
}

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

base::cl_Module* CreatePressedMenu() {
  auto* frame = new SteppedFrame;
  using F = SteppedFrame;
  frame->m_steps = {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { demotest::ClickLayout(640, 360); }},
      // Once both breakpoints stand: "Credits".
      {[](F& f) {
         CSS::Debugger* debugger = GameDebugger();
         return f.Settled("mainmenu") && debugger && debugger->Breakpoints().size() >= 2;
       },
       [](F&) { demotest::ClickLayout(640, 488); }},
      // The session has run to its end: "Quit".
      {[](F& f) { return ClientEnded() && f.Settled("mainmenu"); },
       [](F&) { demotest::ClickLayout(640, 548); }},
  };
  frame->m_maxFrames = 20000;
  frame->m_maxWait = 12000;
  return frame;
}

TEST(DevlinkSession, BreakpointsInMenuHandlersStopAndTheSessionEndsAfterItsLastAnswer) {
  demotest::DemoCopy demo;
  demo.WriteConfig(640, 360);
  demo.Write(demo.user() / "dev_config.xml",
             "<Dev Version=\"2\" Debug_ConnectZUZ=\"1\" Debug_ScriptWarningLevel=\"1\"/>");
  const std::string session = (demo.root / "session.txt").string();
  const std::string output = (demo.root / "client.txt").string();
  const GuideSession guide = ReadGuideSession();
  ASSERT_NE(guide.commands.find("break guimainmenu::OnButton"), std::string::npos) << "the guide's session";
  ASSERT_GT(guide.printed.size(), 10u) << "what the guide shows it printing";
  std::ofstream(session) << guide.commands;

  // The tool starts first and waits for the game.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string folder = demo.runtime().string();
  const char* argv[] = {QUARVEL_DEVLINK_CLIENT, "--folder", folder.c_str(), "--session",
                        session.c_str(),        nullptr};
  ASSERT_EQ(
      posix_spawn(&g_client, QUARVEL_DEVLINK_CLIENT, &actions, nullptr, const_cast<char**>(argv), environ),
      0);
  posix_spawn_file_actions_destroy(&actions);

  std::filesystem::current_path(demo.work());
  app::StartupHooks hooks = demotest::DemoHooks(&CreatePressedMenu);
  hooks.connectDeveloperLink = &app::ConnectDeveloperLink;
  hooks.closeDeveloperLink = &app::CloseDeveloperLink;
  const demotest::FrameClock clock;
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
  EXPECT_NE(client.find("eval nosuchname = error: The variable 'nosuchname' is undefined."),
            std::string::npos)
      << client;
  EXPECT_NE(client.find("eval 1 + = error: "), std::string::npos) << client;
  // The file:line breakpoint in the function it calls.
  EXPECT_NE(client.find("break scripts/menu/guimainmenu.cis:53 in Press"), std::string::npos) << client;
  EXPECT_NE(client.find("string name = credits"), std::string::npos) << client;
  EXPECT_NE(client.find("breakpoint guimainmenu line 1 refused: no code runs on line 1 of guimainmenu"),
            std::string::npos)
      << client;
  EXPECT_NE(client.find(" halted"), std::string::npos) << "thread states print as words\n" << client;
  // The guide shows what the tool prints.
  EXPECT_EQ(MissingFromPrinted(guide.printed, client), "") << client;
  ResetGameOptions();
}

}  // namespace

}  // namespace devlink_session_test
