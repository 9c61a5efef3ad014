// The script examples of the game maker's guide (docs/making-a-game.md) run as the
// guide says: each ```cis block, compiled in a fresh context and given 20 frames of
// 0.1 seconds, writes exactly the ```text block that follows it (whose lines carry the
// "script : " tag the terminal shows).
#include <filesystem>
#include <fstream>
#include <sstream>

#include "script/tests/compile_fixture.h"

namespace CSS::testing {
namespace {

struct Example {
  int line = 0;  // of the opening fence
  std::string source;
  std::string output;
  bool hasOutput = false;
};

const std::string kTag = "script : ";

// A ```cis block's output is the ```text block after it, before the next example;
// an example without one writes nothing. Other fenced blocks are not run.
std::vector<Example> ReadGuideExamples() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::vector<Example> examples;
  std::string line;
  int number = 0;
  enum { kProse, kSource, kOutput, kOther } state = kProse;
  while (std::getline(in, line)) {
    ++number;
    if (state == kProse) {
      if (line == "```cis") {
        examples.push_back(Example{number, "", "", false});
        state = kSource;
      } else if (line == "```text" && !examples.empty() && !examples.back().hasOutput) {
        examples.back().hasOutput = true;
        state = kOutput;
      } else if (line.rfind("```", 0) == 0) {
        state = kOther;
      }
      continue;
    }
    if (line == "```") {
      state = kProse;
      continue;
    }
    if (state == kSource) examples.back().source += line + "\n";
    // The guide shows each line as the terminal does, with the scripts' tag.
    if (state == kOutput) {
      EXPECT_EQ(line.rfind(kTag, 0), 0u) << "docs/making-a-game.md:" << number << " lacks \"" << kTag << "\"";
      examples.back().output += line.substr(line.rfind(kTag, 0) == 0 ? kTag.size() : 0) + "\n";
    }
  }
  return examples;
}

class GuideExamples : public CompileTest {};

TEST_F(GuideExamples, WriteWhatTheGuideShows) {
  const std::vector<Example> examples = ReadGuideExamples();
  ASSERT_GE(examples.size(), 8u) << "the guide's examples were not found";
  // As the game runs them: errors come with their calling lines.
  GetContext().SetExplainErrors(true);
  for (const Example& example : examples) {
    SCOPED_TRACE("docs/making-a-game.md:" + std::to_string(example.line));
    EXPECT_EQ(RunFresh(example.source, ScriptVM::kDefaultLoopBudget, 20, nullptr), example.output);
  }
  GetContext().SetExplainErrors(false);
}

}  // namespace
}  // namespace CSS::testing
