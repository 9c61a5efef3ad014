// Content a game maker forgot or misnamed: each source file that "game_resources.xml"
// names but the data folder lacks is named once; a missing text table says how to build
// it; started outside a data folder the program says so and fails, without a window.
#include <gtest/gtest.h>

#include <string>

#include "app/headless_platform.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"

namespace missing_content_test {

namespace {

namespace fs = std::filesystem;
using demotest::CountOf;
using demotest::DemoCopy;

TEST(MissingContent, EachMissingResourceFileIsNamedOnceAndTheTextTableSaysHowToBuildIt) {
  DemoCopy demo;
  fs::remove(demo.work() / "loca/loca.bin");
  demo.Write(demo.work() / "game_resources.xml",
             "<Resources>\n"
             "  <ResourceGroup file=\"packs/missing.pak\">\n"
             "    <Image label=\"Gone\" file=\"pictures/gone.tga\"/>\n"
             "    <Image label=\"Title\" file=\"pictures/title.tga\"/>\n"
             "  </ResourceGroup>\n"
             "  <FreetypeFont label=\"system\" file=\"fonts/DejaVuSans.ttf\" size=\"14\"/>\n"
             "  <FreetypeFont label=\"lost\" file=\"fonts/Lost.ttf\" size=\"14\"/>\n"
             "  <Texture label=\"nothing\" file=\"resources/nothing.tga\"/>\n"
             "</Resources>\n");
  fs::current_path(demo.work());
  testutil::TraceCapture trace;
  EXPECT_EQ(app::RunProgram(
                demotest::DemoHooks(&demotest::CreateFrameEndingWhenStarted, &demotest::CreateHeadless)),
            app::EXIT_NORMAL);
  const std::string all = trace.All();
  for (const char* file : {"pictures/gone.tga", "fonts/Lost.ttf", "resources/nothing.tga"})
    EXPECT_EQ(CountOf(all, std::string("Missing file ") + file + " ("), 1u) << file << "\n" << all;
  EXPECT_EQ(CountOf(all, "Missing file "), 3u) << all;
  EXPECT_NE(all.find("in game_resources.xml): no such file in the data folder"), std::string::npos);
  EXPECT_TRUE(trace.Contains("ERROR: Cannot initialize Textsystem"));
  EXPECT_TRUE(trace.Contains("build/release/tools/loca_builder data/loca/texts.csv data/loca/loca.bin"));
  ResetGameOptions();
}

TEST(MissingContent, StartedOutsideItsDataFolderTheProgramSaysSoAndFails) {
  DemoCopy demo;
  const fs::path elsewhere = demo.root / "elsewhere";
  fs::create_directories(elsewhere);
  std::string terminal;
  EXPECT_NE(demo.RunProgram(terminal, elsewhere), 0) << terminal;
  EXPECT_NE(
      terminal.find("Quarvel was started in " + elsewhere.string() + ", which is not a game's data folder"),
      std::string::npos)
      << terminal;
  EXPECT_NE(terminal.find("Start quarvel from inside the game's data folder"), std::string::npos) << terminal;
  // Nothing ran: no game frame, and no options written for a game that is not there.
  EXPECT_EQ(terminal.find("Script succesfully compiled"), std::string::npos) << terminal;
  EXPECT_FALSE(fs::exists(demo.user() / "config.xml"));
}

}  // namespace

}  // namespace missing_content_test
