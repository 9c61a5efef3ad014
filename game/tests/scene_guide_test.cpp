// The game maker's guide's example project file (docs/making-a-game.md, "Scenes")
// loads as the guide says.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/scene.h"
#include "game/tests/scene_fixture.h"

namespace scene_guide_test {

namespace {

// The first ```xml block after the "## Scenes" heading.
std::string GuideProjectFile() {
  // If the guide cannot be opened, the loop never runs and the result is the empty string.
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::string line, text;
  bool inSection = false, inBlock = false;
  while (std::getline(in, line)) {
    if (line == "## Scenes") inSection = true;
    if (!inSection) continue;
    // The closing fence is tested before the line is added and the opening fence after it, so
    // neither ends up in the text.
    if (inBlock && line == "```") return text;
    if (inBlock) text += line + "\n";
    if (line == "```xml") inBlock = true;
  }
  // Also reached when a block is opened but never closed; the test takes an empty result as a
  // failure.
  return "";
}

TEST(SceneGuide, TheExampleProjectFileLoads) {
  const std::string project = GuideProjectFile();
  ASSERT_FALSE(project.empty()) << "the guide's project file was not found";
  // Makes a scratch folder current, so "Scenes/yard" below is found there and not in the source
  // tree. It has to exist before the project file is written and loaded.
  scenetest::DataFolder data;
  data.Write("Scenes/yard/ProjectFile.xml", project);
  cl_Scene scene;
  ASSERT_TRUE(scene.LoadProjectFile("yard"));
  scene.LoadXml(false);
  // Counts the children of the parsed project, so adding or removing an element in the guide's
  // example changes this number.
  EXPECT_EQ(scene.description.Count(), 14);
  EXPECT_FLOAT_EQ(scene.width, 1920);
  EXPECT_FLOAT_EQ(scene.groundFogHeight, 120);
  ASSERT_EQ(scene.stageElements.size(), 2u);
  EXPECT_EQ(scene.stageElements.front()->GetTypeName(), "ScrollingLayer");
  EXPECT_EQ(scene.stageElements.back()->ysort, 500);
  EXPECT_EQ(scene.heavenElements.front()->h, 300);
  EXPECT_EQ(scene.lights.size(), 2u);
  EXPECT_EQ(scene.FindLight("lamp")->range, 400);
  ASSERT_NE(scene.FindLocator("door"), nullptr);
  EXPECT_FLOAT_EQ(scene.FindLocator("door")->radius, 60);
  ASSERT_NE(scene.FindHotSpot("crate"), nullptr);
  EXPECT_TRUE(scene.FindHotSpot("crate")->Contains({1280, 430}));
  EXPECT_NE(scene.FindParticle("chimney"), nullptr);
  EXPECT_EQ(scene.rain.front()->GetTypeName(), "RainLayer");
}

}  // namespace

}  // namespace scene_guide_test
