// Whole programs: each tests/data/programs/<name>.cis is compiled (its top-level code
// runs while it compiles), then the scheduler runs 20 frames of 0.1 seconds; what the
// program wrote ("Debugout" lines and script errors) must equal <name>.out.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> ProgramNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(QUARVEL_TEST_DATA "/programs"))
    if (entry.path().extension() == ".cis") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ProgramTest : public CompileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ProgramTest, WritesExpectedOutput) {
  const std::filesystem::path dir = QUARVEL_TEST_DATA "/programs";
  const std::string name = GetParam();
  const std::string source = ReadText(dir / (name + ".cis"));
  const std::string expected = ReadText(dir / (name + ".out"));
  ScriptVM::SetLoopBudget(100000);
  Compile(source, (name + ".cis").c_str());
  RunFrames(20, 0.1f);
  EXPECT_EQ(Output(), expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramTest, ::testing::ValuesIn(ProgramNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace CSS::testing
