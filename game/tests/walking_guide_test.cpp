// The game maker's guide's "Walking" (docs/making-a-game.md) says what the engine does:
// its step-mask colours are the engine's key colours with their slots, its tuning
// values are the demo's, and its footstep example plays the demo's step sounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/step_sounds.h"
#include "platform/tests/sound_fixture.h"

namespace walking_guide_test {

namespace {

// The lines of the guide's "## Walking" section.
std::vector<std::string> WalkingSection() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Walking";
    if (inSection) lines.push_back(line);
  }
  return lines;
}

// The cells of a table row ("| a | b |" gives "a", "b"), trimmed.
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::stringstream in(row.substr(1));
  std::string cell;
  while (std::getline(in, cell, '|')) {
    const size_t b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
    cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
  }
  return cells;
}

// The rows of the first table after the heading, without its head and rule.
std::vector<std::vector<std::string>> TableAfter(const std::string& heading) {
  std::vector<std::vector<std::string>> rows;
  bool after = false;
  int skip = 2;
  for (const std::string& line : WalkingSection()) {
    if (line == heading) after = true;
    if (!after) continue;
    if (line.rfind("|", 0) == 0) {
      if (skip > 0)
        --skip;
      else
        rows.push_back(Cells(line));
    } else if (skip == 0) {
      break;
    }
  }
  return rows;
}

TEST(WalkingGuide, StepMaskColoursAreTheEnginesKeyColours) {
  const auto rows = TableAfter("### Footsteps");
  ASSERT_EQ(rows.size(), 13u) << "twelve key colours and the rest";
  std::set<int> slots;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const int slot = std::atoi(row[2].c_str());
    if (row[1].empty()) {
      EXPECT_EQ(row[0], "any other colour");
      EXPECT_EQ(slot, 0);
      continue;
    }
    const uint32_t colour = uint32_t(std::stoul(row[1], nullptr, 16));
    EXPECT_EQ(StepSoundTable::SlotForColour(colour), slot) << row[0] << " " << row[1];
    slots.insert(slot);
  }
  EXPECT_EQ(slots.size(), 12u) << "each key colour once";
  // The guide's warning about edges, and a near miss of every key colour.
  EXPECT_EQ(StepSoundTable::SlotForColour(0xFF7F0000u), 0);
  for (const auto& row : rows) {
    if (!row[1].empty()) {
      EXPECT_EQ(StepSoundTable::SlotForColour(uint32_t(std::stoul(row[1], nullptr, 16)) ^ 1u), 0);
    }
  }
}

TEST(WalkingGuide, TuningValuesAreTheDemosWithTheirUnits) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/data/config.xml", std::ios::binary);
  std::stringstream config;
  config << in.rdbuf();
  std::map<std::string, std::string> demo;
  const std::string text = config.str();
  const std::regex attribute(R"re((Movement_\w+)="([^"]*)")re");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator();
       ++it)
    demo[(*it)[1]] = (*it)[2];
  ASSERT_FALSE(demo.empty());

  std::set<std::string> described;
  for (const auto& row : TableAfter("### Tuning values")) {
    ASSERT_EQ(row.size(), 4u);
    // One row may name several values, with one demo value each.
    std::vector<std::string> names, values;
    const std::regex name("`(\\w+)`");
    for (auto it = std::sregex_iterator(row[0].begin(), row[0].end(), name); it != std::sregex_iterator();
         ++it)
      names.push_back((*it)[1]);
    std::stringstream v(row[2]);
    for (std::string value; std::getline(v, value, ',');)
      values.push_back(value.substr(value.find_first_not_of(' ')));
    ASSERT_EQ(names.size(), values.size()) << row[0];
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      ASSERT_TRUE(demo.count(names[i])) << "not in the demo's Tweakables";
      EXPECT_EQ(values[i], demo[names[i]]);
      EXPECT_TRUE(row[1] == "units" || row[1] == "degrees" || row[1] == "radians" || row[1] == "factor");
      described.insert(names[i]);
    }
  }
  for (const auto& [name, value] : demo) EXPECT_TRUE(described.count(name)) << name << " is not in the guide";
}

class WalkingGuideSounds : public soundtest::SoundTest {};

// The guide's two "SFXSetCharacterStepsound" lines fill the slots of red and blue, and
// their sounds play from the demo's archive as "walk1" and "walk2".
TEST_F(WalkingGuideSounds, TheFootstepExamplePlaysTheDemosSounds) {
  namespace fs = std::filesystem;
  for (const char* name : {"step_stone.wav", "step_wood.wav"})
    fs::copy_file(fs::path(QUARVEL_SOURCE_DIR) / "data/resources/sfx" / name, folder / "resources/sfx" / name,
                  fs::copy_options::overwrite_existing);
  Start();

  const std::regex call(
      R"re(SFXSetCharacterStepsound\((\d+), "(\w+)", "([\w.]+)", ([\d.]+), ([\d.]+), "([\w.]+)", ([\d.]+), ([\d.]+)\);)re");
  StepSoundTable table;
  std::map<int, std::string> sounds;
  for (const std::string& line : WalkingSection()) {
    std::smatch m;
    if (!std::regex_match(line, m, call)) continue;
    const int slot = std::stoi(m[1]);
    table.SetEntry(slot, m[3].str().c_str(), std::stof(m[4]), std::stof(m[5]), m[6].str().c_str(),
                   std::stof(m[7]), std::stof(m[8]));
    sounds[slot] = m[3];
  }
  ASSERT_EQ(sounds.size(), 2u);
  EXPECT_EQ(sounds[StepSoundTable::SlotForColour(0xFFFF0000u)], "step_stone.wav") << "red is stone";
  EXPECT_EQ(sounds[StepSoundTable::SlotForColour(0xFF0000FFu)], "step_wood.wav") << "blue is wood";

  for (uint32_t colour : {0xFFFF0000u, 0xFF0000FFu}) {
    const StepSoundEntry& entry = table.EntryForColour(colour);
    ASSERT_TRUE(entry.enabled);
    // Played as the default entry: this test has no scene, so no mask to stand on.
    table.entries[0] = entry;
    for (bool left : {true, false}) {
      ASSERT_TRUE(PlayFootstep(table, nullptr, {}, 0.5f, left)) << std::hex << colour;
      const sfx::SoundInstance* s = system->FindSound(left ? "walk1" : "walk2");
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->file, left ? entry.leftSound : entry.rightSound);
      EXPECT_FLOAT_EQ(s->volume, 0.5f * (left ? entry.leftVolume : entry.rightVolume));
    }
    EXPECT_GT(Run(0.1).Both(), 0.001) << "the step is heard";
  }
}

}  // namespace

}  // namespace walking_guide_test
