// The particle viewer: its start file and side list, the key table, the orbit's
// bounds, and reloads of a file that is being rewritten while it plays.

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "editor/editor_menu.h"
#include "editor/particle_test.h"
#include "editor/tests/particle_fixture.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"

namespace particle_test_viewer_test {

namespace {

using toolkittest::Key;

constexpr float kPi = 3.1415927f;

using editortest::ParticleEffect;

class ParticleViewerTest : public editortest::ParticleFilesTest {
 protected:
  // Each file has its own number of emitters (2, 1 and 3), so counting them tells which effect is
  // playing.
  void SetUp() override {
    ParticleFilesTest::SetUp();
    Write("particles/Test.xml", ParticleEffect(2));
    Write("particles/a.xml", ParticleEffect(1));
    Write("particles/Template.xml", ParticleEffect(3));
  }
  void TearDown() override {
    // The viewer and its playing instances go before the base fixture clears the template table.
    viewer.reset();
    ParticleFilesTest::TearDown();
  }
  // The new viewer is created before reset destroys the former one. It is not attached to the
  // root, so the tests pass it keys and updates directly.
  cl_ParticleTest* Start() {
    viewer.reset(cl_ParticleTest::Create());
    return viewer.get();
  }
  // Counts the emitters of the first instance only, and gives 0 when nothing is playing.
  size_t Emitters() const {
    return viewer->GetInstances().empty() ? 0 : viewer->GetInstances().front()->Emitters().size();
  }
  std::unique_ptr<cl_ParticleTest> viewer;
};

TEST_F(ParticleViewerTest, OpensOnTestXmlAndPlaysWhatTheSideListPicks) {
  Start();
  EXPECT_STREQ(viewer->GetCurrentPath().CStr(), "particles/Test.xml");
  ASSERT_EQ(viewer->GetInstances().size(), 1u);
  EXPECT_EQ(Emitters(), 2u);
  base::cl_Window* list = viewer->GetHelper()->FindByName("ParticleList");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->GetSelectedLabel().CStr(), "Test.xml");

  list->ClearSelection();
  list->SelectByLabel("a.xml", true);
  // The change of selection is reported by hand: the helper is given the event that names the
  // list, and the viewer follows.
  base::Variant changed;
  changed.SetElement("SelectionChanged");
  changed.Attribute("ctrl_label")->SetString("ParticleList");
  EXPECT_TRUE(viewer->GetHelper()->OnEvent(changed));
  EXPECT_STREQ(viewer->GetCurrentPath().CStr(), "particles/a.xml");
  EXPECT_EQ(Emitters(), 1u);
  // An empty selection tries "particles/" and leaves nothing playing; "A" adds nothing.
  list->ClearSelection();
  viewer->GetHelper()->OnEvent(changed);
  EXPECT_TRUE(viewer->GetInstances().empty());
  viewer->HandleEvent(Key(0x1E));
  EXPECT_TRUE(viewer->GetInstances().empty());
}

TEST_F(ParticleViewerTest, WithoutTestXmlTheViewIsEmptyAndWatchesTheFile) {
  std::filesystem::remove(dir.path() / "particles/Test.xml");
  Start();
  EXPECT_TRUE(viewer->GetInstances().empty());
  // An update while the file is still missing must neither fail nor end the watching; the next one
  // then picks up the new file.
  viewer->Update(0.1f);
  EXPECT_TRUE(viewer->GetInstances().empty());
  Write("particles/Test.xml", ParticleEffect(3));
  viewer->Update(0.1f);
  ASSERT_EQ(viewer->GetInstances().size(), 1u);
  EXPECT_EQ(Emitters(), 3u);
}

TEST_F(ParticleViewerTest, TheKeysSetTheViewAsTheirTableSays) {
  Start();
  // A thrice: four instances at the origin; touching the file leaves one.
  for (int i = 0; i < 3; ++i) viewer->HandleEvent(Key(0x1E));
  ASSERT_EQ(viewer->GetInstances().size(), 4u);
  for (auto* s : viewer->GetInstances()) EXPECT_EQ(s->position.x, 0.0f);
  Write("particles/Test.xml", ParticleEffect(1));
  // Two writes in quick succession can carry the same file time. Touch moves the time on by a
  // growing number of seconds, so the viewer is sure to see a change.
  Touch("particles/Test.xml");
  viewer->Update(0.1f);
  ASSERT_EQ(viewer->GetInstances().size(), 1u);
  EXPECT_EQ(Emitters(), 1u);

  const struct {
    uint8_t key;
    float yaw, pitch;
  } cases[] = {{0x02, kPi, 0.0f}, {0x05, kPi / 2, 0.0f}, {0x06, -kPi / 2, 0.0f}, {0x0B, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    // Each key starts from the reset view, so no row can pass on values left by the row before.
    viewer->ResetView();
    viewer->HandleEvent(Key(c.key));
    EXPECT_FLOAT_EQ(viewer->yaw, c.yaw) << int(c.key);
    EXPECT_FLOAT_EQ(viewer->pitch, c.pitch) << int(c.key);
  }
  // None of the keys tested above sets a yaw of 0.5, so finding it unchanged shows that the key
  // left it alone.
  viewer->yaw = 0.5f;
  viewer->HandleEvent(Key(0x04));
  EXPECT_FLOAT_EQ(viewer->pitch, kPi / 2);
  EXPECT_FLOAT_EQ(viewer->yaw, 0.5f) << "3 keeps the yaw";
  viewer->HandleEvent(Key(0x03));
  EXPECT_FLOAT_EQ(viewer->pitch, -kPi / 2);
  // This key sets pitch, height and distance together.
  viewer->HandleEvent(Key(0x07));
  EXPECT_FLOAT_EQ(viewer->pitch, -0.248f);
  EXPECT_FLOAT_EQ(viewer->height, 175.0f);
  EXPECT_FLOAT_EQ(viewer->distance, 600.0f);
  viewer->HandleEvent(Key(0x26));
  EXPECT_EQ(viewer->unlit, 1);
  viewer->HandleEvent(Key(0x26));
  EXPECT_EQ(viewer->unlit, 0);
  // Both keys must do the same reset, so each round first adds an instance and turns the light
  // away; in the first round the height is still 175 from the key above.
  for (uint8_t reset : {uint8_t(0x13), uint8_t(0x0E)}) {
    viewer->HandleEvent(Key(0x1E));
    viewer->lightYaw = 0.0f;
    viewer->HandleEvent(Key(reset));
    EXPECT_FLOAT_EQ(viewer->lightYaw, kPi) << int(reset);
    EXPECT_FLOAT_EQ(viewer->height, 0.0f) << int(reset);
    EXPECT_EQ(viewer->GetInstances().size(), 1u) << int(reset);
  }
}

TEST_F(ParticleViewerTest, TheOrbitStaysFiniteLookingStraightUpOrDownAndNeverPassesItsCentre) {
  Start();
  // At plus and minus a quarter turn the line of sight runs along the vertical axis, where a
  // rotation derived from a fixed up vector has no defined sideways direction and can turn into
  // NaN.
  for (float pitch : {kPi / 2, -kPi / 2, 0.0f, 1.0f}) {
    viewer->pitch = pitch;
    viewer->BuildCamera();
    const base::cl_Camera& c = viewer->GetCamera();
    for (float v : {c.position.x, c.position.y, c.position.z, c.rotation.x, c.rotation.y, c.rotation.z, c.rotation.w})
      EXPECT_TRUE(std::isfinite(v)) << pitch;
    // The camera looks at the orbit centre.
    const base::Vector3 forward = c.rotation.Rotate({0.0f, 0.0f, 1.0f});
    const base::Vector3 toCentre = (base::Vector3(0.0f, viewer->height, 0.0f) - c.position).Normalized();
    // For two unit vectors a dot product of 1 means the same direction.
    EXPECT_NEAR(forward.Dot(toCentre), 1.0f, 1e-3f) << pitch;
  }
  // Ctrl with the left button and the middle button pull the eye in; never past 1.
  base::InputEvent press = toolkittest::Down(10, 10);
  viewer->HandleEvent(press);
  base::InputEvent pull = toolkittest::Move(10, 900);
  // The pull is far longer than the starting distance, so the eye would pass the centre if the
  // distance were not held at its minimum.
  pull.dy = 30000;
  pull.modifiers = base::InputEvent::CONTROL;
  viewer->HandleEvent(pull);
  EXPECT_EQ(viewer->distance, cl_ParticleTest::kMinDistance);
  // The camera is built once more at the minimum distance, where the vector from eye to centre is
  // shortest.
  viewer->BuildCamera();
  EXPECT_TRUE(std::isfinite(viewer->GetCamera().rotation.w));
}

TEST_F(ParticleViewerTest, AHalfWrittenFileKeepsEveryInstancePlayingUntilItIsWhole) {
  Start();
  viewer->HandleEvent(Key(0x1E));
  viewer->HandleEvent(Key(0x1E));
  ASSERT_EQ(viewer->GetInstances().size(), 3u);
  const std::string whole = ParticleEffect(5);
  // Cuts at 0, 11, 22 and so on characters, beginning with an empty file. The cut stays below the
  // full size, so the closing tag is never complete and no step writes a whole effect.
  for (size_t cut = 0; cut < whole.size(); cut += 11) {
    Write("particles/Test.xml", whole.substr(0, cut));
    Touch("particles/Test.xml");
    viewer->Update(0.05f);
    ASSERT_EQ(viewer->GetInstances().size(), 3u) << cut;
    // Two emitters are those of the first file: the broken text has replaced neither the instances
    // nor what they play.
    ASSERT_EQ(Emitters(), 2u) << cut;
  }
  Write("particles/Test.xml", whole);
  Touch("particles/Test.xml");
  viewer->Update(0.05f);
  // The first whole version does reload, and as with any reload the three instances become one.
  ASSERT_EQ(viewer->GetInstances().size(), 1u);
  EXPECT_EQ(Emitters(), 5u);
}

TEST_F(ParticleViewerTest, TheMenuOpensTheViewerAndEscapeClosesIt) {
  cl_EditorMenu menu;
  ASSERT_TRUE(Open());
  Button(&menu, "ParticleTest");
  EXPECT_EQ(editor->GetScene(), nullptr) << "the edited scene is dropped";
  auto* shown = dynamic_cast<cl_ParticleTest*>(root->FindChildByLabel("ParticleTest"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->GetInstances().size(), 1u);
  Frame(0.1f);
  root->HandleEvent(Key(0x01));
  // Escape only asks for the closing; the window is gone from the root after the next frame.
  Frame();
  EXPECT_EQ(root->FindChildByLabel("ParticleTest"), nullptr);
}

}  // namespace

namespace {

TEST_F(ParticleViewerTest, TheDemoFountainPlaysAndTheLayoutsHoldEveryLabelTheToolsAddress) {
  // SetUp has already written a Test.xml, so the copy must be allowed to replace it.
  std::filesystem::copy_file(std::filesystem::path(QUARVEL_SOURCE_DIR) / "data/particles/Test.xml",
                             dir.path() / "particles/Test.xml", std::filesystem::copy_options::overwrite_existing);
  Start();
  ASSERT_EQ(viewer->GetInstances().size(), 1u);
  gfx::cl_ParticleSystem* fountain = viewer->GetInstances().front();
  EXPECT_EQ(fountain->Emitters().size(), 1u);
  // Twenty steps of 0.05 s make one second of play, by which time the fountain must have living
  // particles.
  for (int i = 0; i < 20; ++i) viewer->Update(0.05f);
  EXPECT_GT(fountain->LivingCount(), 0u);

  cl_ParticleChooserPanel chooser(nullptr);
  // The labels must be spelled exactly as in the layout, "Allways" included, because they are
  // looked up by name.
  for (const char* label : {"ParticleEditor", "ParticleFile", "AllwaysInBack", "PositionSort", "AllwaysOnTop",
                            "CreateParticle", "DeleteParticle", "UseParticle", "SaveParticle"})
    EXPECT_NE(chooser.FindByName(label), nullptr) << label;
  EXPECT_NE(viewer->GetHelper()->FindByName("ParticleList"), nullptr);
}

}  // namespace

namespace {

// The lines of the guide's section of that "### " heading.
std::vector<std::string> GuideSection(const std::string& heading) {
  // In binary mode no line end is converted, so the guide needs plain newlines for its heading to
  // compare equal. If the file cannot be opened, the result is empty, which the caller checks for.
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    // Any line that starts with "#", whatever its level, ends the section unless it is the wanted
    // heading itself. That holds inside a code block too, so the example must have no such line.
    if (line.rfind("#", 0) == 0) inside = line == "### " + heading;
    if (inside) lines.push_back(line);
  }
  return lines;
}

TEST_F(ParticleViewerTest, TheGuidesExampleEffectPlaysAndItsKeyTableIsTheViewers) {
  const std::vector<std::string> section = GuideSection("Particle effects while you write them");
  ASSERT_FALSE(section.empty());
  std::string effect;
  std::vector<std::string> keys;
  bool inXml = false;
  for (const std::string& line : section) {
    if (line.rfind("```", 0) == 0) {
      // Only a fence marked xml opens the example; the bare closing fence compares unequal and so
      // ends it.
      inXml = line == "```xml";
      continue;
    }
    if (inXml) effect += line + "\n";
    // A key table row starts with a bar, a space and a backquote, three characters, and the name
    // runs to the next backquote. In a row for A that quote is at 4, so one character is taken.
    if (line.rfind("| `", 0) == 0) keys.push_back(line.substr(3, line.find('`', 3) - 3));
  }
  Write("particles/Test.xml", effect);
  Start();
  ASSERT_EQ(viewer->GetInstances().size(), 1u) << effect;
  std::vector<std::string> viewerKeys;
  for (const cl_ParticleTest::ViewKey& k : cl_ParticleTest::kViewKeys) viewerKeys.push_back(k.name);
  // The comparison covers the order as well, so a key added to the viewer's table needs its row at
  // the same place in the guide.
  EXPECT_EQ(keys, viewerKeys);
}

}  // namespace

}  // namespace particle_test_viewer_test
