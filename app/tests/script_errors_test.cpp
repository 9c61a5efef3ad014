// What a game maker sees on the terminal when a script goes wrong, with the demo's own
// developer options (nothing set in the user folder): the broken file and line, the
// lines that called a failing function, why an include that was found did not load,
// and where a missing menu script was looked for. And the fallback screen, shown when
// no first screen could be built, names the setting while script errors are not traced.
#include <gtest/gtest.h>

#include <string>

#include "app/headless_platform.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"

namespace script_errors_test {

namespace {

namespace fs = std::filesystem;
using demotest::DemoCopy;

// Line numbers matter: the test names them.
const char* kFails =
    "function int Divide(int n) {\n"  // 1
    "  int zero = 0;\n"               // 2
    "  return n / zero;\n"            // 3
    "}\n"                             // 4
    "function int Twice(int n) {\n"   // 5
    "  return Divide(n) * 2;\n"       // 6
    "}\n"                             // 7
    "Twice(4);\n";                    // 8

TEST(ScriptErrors, ReachTheTerminalWithFileLineAndCallingLines) {
  DemoCopy demo;
  demo.Write(demo.work() / "scripts/System/Broken.cis", "int apples = 3;\nif (apples > 2 {\n}\n");
  demo.Write(demo.work() / "scripts/System/Fails.cis", kFails);
  {
    std::ofstream main(demo.work() / "scripts/System/MainInclude.cis", std::ios::app);
    main << "Include(\"System/Broken.cis\");\nIncludeAll(\"Fail*.cis\");\n";
  }
  std::string terminal;
  EXPECT_EQ(demo.RunProgram(terminal), 0) << terminal;
  // Messages carry the "script" tag; Debugout lines come through too.
  EXPECT_NE(terminal.find("script : MainInclude: scripts ready"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("Broken.cis(2) : "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("Fails.cis(3) : "), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("called from scripts/System/Fails.cis(6) <- scripts/System/Fails.cis(8)"),
            std::string::npos)
      << terminal;
  // The include that failed names its cause instead of seeming unread.
  EXPECT_NE(terminal.find("Unable to load file System/Fails.cis"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("the file was found: the error reported above stopped it"), std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("Developer options from the data folder's dev_config.xml"), std::string::npos);
}

TEST(ScriptErrors, AMissingMenuScriptNamesTheFolderAndTheFallbackScreenTheSetting) {
  DemoCopy demo;
  fs::remove(demo.work() / "scripts/menu/guisplash.cis");
  std::string terminal;
  EXPECT_EQ(demo.RunProgram(terminal), 0) << terminal;
  EXPECT_NE(terminal.find("menu/guisplash.cis(-1) : Unable to open file"), std::string::npos) << terminal;
  EXPECT_NE(terminal.find("(searched scripts/menu/guisplash.cis in the data folder " + demo.work().string()),
            std::string::npos)
      << terminal;

  // Quiet (the user's own developer file sets level 0): the screen says how to see more.
  demo.Write(demo.user() / "dev_config.xml", "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"0\"/>");
  fs::current_path(demo.work());
  testutil::TraceCapture trace;
  EXPECT_EQ(app::RunProgram(
                demotest::DemoHooks(&demotest::CreateFrameEndingWhenStarted, &demotest::CreateHeadless)),
            app::EXIT_NORMAL);
  EXPECT_TRUE(trace.Contains("built no screen")) << trace.All();
  EXPECT_FALSE(trace.Contains("Unable to open file")) << "level 0 keeps the scripts quiet";
  EXPECT_NE(cl_GameFrame::FallbackText().find(u"Debug_ScriptWarningLevel=\"1\" in dev_config.xml"),
            std::u16string::npos);
  g_Debug_ScriptWarningLevel = 1;
  EXPECT_EQ(cl_GameFrame::FallbackText().find(u"Debug_ScriptWarningLevel"), std::u16string::npos)
      << "with level 1 nothing is added";
  ResetGameOptions();
}

}  // namespace

}  // namespace script_errors_test
