// The scene object: project file and categories, the cameras of the walk-mesh files,
// loading from the description, the element-list operations, the per-frame update and
// the fog colour.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "backend/sys/files.h"
#include "foundation/refobj.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/tests/scene_fixture.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace scene_test {

namespace {

using picture_writer::Picture;
using picture_writer::Rgb;
using scenetest::Xml;

using scenetest::kSquareMesh;

// Wraps the given camera nodes in a scene whose NavMesh entity refers to a mesh called "square".
// Tests that need the mesh itself write kSquareMesh to square.xml in the same scene folder, and
// the camera nodes follow the NavMesh node, so a reader has to walk past a node without a camera
// first.
std::string WalkScene(const std::string& camera) {
  return R"(<scene><nodes><node name="NavMesh"><position x="0" y="0" z="0"/>)"
         R"(<entity name="NavMesh" meshFile="square"/></node>)" +
         camera + "</nodes></scene>";
}

// Gives each test a data folder and a scene with a 1280 × 720 viewport. The members are destroyed
// in reverse order of declaration, so the scene goes before the folder its files were written to.
class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { scene.camera.SetViewport(0, 0, 1280, 720); }
  scenetest::DataFolder data;
  cl_Scene scene;
};

TEST_F(SceneTest, ProjectFileCategoriesAndSaving) {
  // No project file was written for "fresh", and loading still succeeds: the description then
  // holds one empty node for each of the 14 categories, in the order of kSceneCategoryNames.
  ASSERT_TRUE(scene.LoadProjectFile("fresh"));
  EXPECT_EQ(scene.label, "fresh");
  ASSERT_EQ(scene.description.Count(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_STREQ(scene.description.ChildAt(i)->GetName(), kSceneCategoryNames[i]);

  // Lights is written first, out of its usual place, and Rain and FrontFogElements are left out.
  // That puts 12 categories in the file, at indices 0 to 11. Loading keeps their order and appends
  // the two absent ones at 12 and 13.
  std::string partial = "<Project name=\"p\"><Lights exposure=\"2\"/>";
  for (const char* name : kSceneCategoryNames)
    if (std::string(name) != "Rain" && std::string(name) != "FrontFogElements" && std::string(name) != "Lights")
      partial += std::string("<") + name + "/>";
  data.Write("Scenes/p/ProjectFile.xml", partial + "</Project>");
  ASSERT_TRUE(scene.LoadProjectFile("p"));
  ASSERT_EQ(scene.description.Count(), 14);
  EXPECT_STREQ(scene.description.ChildAt(0)->GetName(), "Lights");
  EXPECT_STREQ(scene.description.ChildAt(12)->GetName(), "FrontFogElements");
  EXPECT_STREQ(scene.description.ChildAt(13)->GetName(), "Rain");
  ASSERT_TRUE(scene.SaveProjectFile());
  // A second scene object reads the saved file, so the check rests on what reached the disk and
  // not on the description still in memory.
  cl_Scene again;
  ASSERT_TRUE(again.LoadProjectFile("p"));
  EXPECT_STREQ(again.description.ChildAt(13)->GetName(), "Rain");  // a full file is unchanged

  // Category names are compared with their case, and a null name is answered with false, so
  // callers may pass an attribute they did not find.
  EXPECT_TRUE(IsSceneCategoryName("NavMeshes"));
  EXPECT_FALSE(IsSceneCategoryName("navmeshes"));
  EXPECT_FALSE(IsSceneCategoryName(nullptr));
}

TEST_F(SceneTest, SavingOverAReadOnlyProjectFileSaysItWasMadeWritable) {
  data.Write("Scenes/r/ProjectFile.xml", "<Project name=\"r\"/>");
  const std::string path = data / "Scenes/r/ProjectFile.xml";
  ASSERT_TRUE(scene.LoadProjectFile("r"));
  {
    // The inner block ends this capture before the next one starts, so the read-only message
    // looked for below can only come from the second save.
    testutil::TraceCapture trace;
    ASSERT_TRUE(scene.SaveProjectFile());
    EXPECT_FALSE(trace.Contains("read-only")) << "a writable file is saved without a word";
  }
  ASSERT_TRUE(sys::SetReadOnly(path, true));
  testutil::TraceCapture trace;
  ASSERT_TRUE(scene.SaveProjectFile());
  EXPECT_TRUE(trace.Contains("Scenes/r/ProjectFile.xml was read-only: it is made writable to save the scene"));
  // Starts as true so that the check below passes only if IsReadOnly really wrote false into it.
  bool readOnly = true;
  ASSERT_TRUE(sys::IsReadOnly(path, readOnly));
  EXPECT_FALSE(readOnly);
}

TEST_F(SceneTest, AnUnparsableProjectFileIsNeverSavedOver) {
  // Cut off in the closing tag, with Lights still open, so the parser has to reject it.
  const std::string broken = "<Project name=\"b\"><Lights></Project";
  data.Write("Scenes/b/ProjectFile.xml", broken);
  testutil::TraceCapture trace;
  EXPECT_FALSE(scene.LoadProjectFile("b"));
  EXPECT_TRUE(trace.Contains("does not parse"));
  // A failed load still leaves a usable description of 14 categories. Saving that one would wipe
  // out the user's broken but repairable file, which is why SaveProjectFile has to refuse until a
  // load has succeeded.
  EXPECT_EQ(scene.description.Count(), 14);
  EXPECT_FALSE(scene.SaveProjectFile());
  std::ifstream in(data / "Scenes/b/ProjectFile.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  // Scene names become part of a path, so parent steps, separators and the empty name are refused
  // on loading. The save after each of them must fail too, as there is no valid project to write
  // to.
  for (const char* bad : {"../x", "a/b", "", ".."}) {
    EXPECT_FALSE(scene.LoadProjectFile(bad)) << bad;
    EXPECT_FALSE(scene.SaveProjectFile());
  }
}

TEST_F(SceneTest, CamerasFromBothFilesPansAndClipRange) {
  data.Write("Scenes/s/square.xml", kSquareMesh);
  data.Write("Scenes/s/nav.scene",
             WalkScene(R"(<node name="Cam"><position x="50" y="100" z="-10"/><rotation qx="0.1" qy="0.2" qz="0.3" qw="0.9"/><camera fov="1.0"/></node>)"));
  data.Write("Scenes/s/cams.xml",
             R"(<cameras><camera><position x="1" y="2" z="3"/><rotation x="10" y="0" z="0"/><fov horizontal="90"/></camera></cameras>)");
  data.Write("Scenes/s/nocam.xml", "<cameras/>");
  scene.label = "s";
  // The scene is 640 wider than the 1280 viewport. A freshly loaded camera starts in the middle of
  // that range, which is the viewX of 320 expected below.
  scene.width = 1920, scene.height = 720;
  ASSERT_TRUE(scene.LoadCameraFromSceneFile(Xml(R"(<n file="nav.scene"/>)")));
  // The file's fov of 1.0 is converted: 2 · atan(0.6345 · 4/3 · tan(0.5)) is about 0.8659. The
  // LoadXml test spells out the same formula for a scene 1280 wide, so the scene's width plays no
  // part in it.
  EXPECT_NEAR(scene.camera.fov, 0.8659f, 1e-4f);
  // Coming from the file the z axis is mirrored: z -10 becomes 10, and the rotation keeps z and w
  // but changes the sign of x and y. Both have to be converted together, or the camera would stand
  // in one system and look in the other.
  EXPECT_EQ(scene.camera.position, Vector3(50, 100, 10));
  EXPECT_EQ(scene.camera.rotation, Quaternion(-0.1f, -0.2f, 0.3f, 0.9f));
  EXPECT_NEAR(scene.viewX, 320.0f, 1e-3f);
  EXPECT_FLOAT_EQ(scene.camera.zNear, 0.1f);

  scene.width = 2560;
  ASSERT_TRUE(scene.LoadCameraFromCameraList(Xml(R"(<n file="cams.xml"/>)")));
  // The camera list gives a horizontal angle in degrees, and here the width does count: 2 ·
  // atan(tan(45°) · 720 / 2560) is about 0.5483. The pan is again half the scroll range, (2560 -
  // 1280) / 2 = 640.
  EXPECT_NEAR(scene.camera.fov, 0.5483f, 1e-4f);
  EXPECT_EQ(scene.camera.position, Vector3(1, 2, -3));
  EXPECT_NEAR(scene.viewX, 640.0f, 1e-3f);

  scene.width = 1280;
  testutil::TraceCapture trace;
  EXPECT_FALSE(scene.LoadCameraFromCameraList(Xml(R"(<n file="nocam.xml"/>)")));
  EXPECT_TRUE(trace.Contains("WARNING: navmesh Scenes/s/nocam.xml has no camera."));
  data.Write("Scenes/s/cut.scene", R"(<scene><nodes><node><position x="1"/><rotation/><camera fov=)");
  data.Write("Scenes/s/nan.scene", WalkScene(R"(<node><position x="nan"/><rotation/><camera fov="1"/></node>)"));
  // Each node fails for its own reason: no file attribute, no such file, a camera list instead of
  // a scene, a path with a parent step, a file cut off inside the camera tag, and a position that
  // is not a number.
  for (const char* node : {R"(<n/>)", R"(<n file="missing.scene"/>)", R"(<n file="cams.xml"/>)",
                           R"(<n file="../s/nav.scene"/>)", R"(<n file="cut.scene"/>)", R"(<n file="nan.scene"/>)"})
    EXPECT_FALSE(scene.LoadCameraFromSceneFile(Xml(node))) << node;
  // This is still the value from cams.xml, so a failing load must read and check everything before
  // it writes to the camera.
  EXPECT_NEAR(scene.camera.fov, 0.5483f, 1e-4f);  // unchanged by the failures
  // A camera node without "fov" ends the search with false.
  data.Write("Scenes/s/nofov.scene", WalkScene(R"(<node><position/><rotation/><camera/></node><node><position/><rotation/><camera fov="1"/></node>)"));
  EXPECT_FALSE(scene.LoadCameraFromSceneFile(Xml(R"(<n file="nofov.scene"/>)")));

  // 1280 × 720 pans to 0; the clip range follows the walk mesh, never below 0.1.
  scene.walkMesh = new base::cl_Mesh;
  ASSERT_TRUE(base::cl_Mesh::Import((data / "Scenes/s/square.xml").c_str(), nullptr, scene.walkMesh));
  data.Write("Scenes/s/far.scene",
             WalkScene(R"(<node><position x="0" y="0" z="-500"/><rotation/><camera fov="1"/></node>)"));
  ASSERT_TRUE(scene.LoadCameraFromSceneFile(Xml(R"(<n file="far.scene"/>)")));
  EXPECT_NEAR(scene.viewX, 0.0f, 1e-3f);
  // The camera stands at z 500 after the mirroring. The mesh's near side at z 200 is 300 away, and
  // a margin of 200 leaves a near plane of 100.
  EXPECT_NEAR(scene.camera.zNear, 500 - 200 - 200, 1e-3f);
  // The farthest corner is 100 to the side and 400 deep, about 412.3 away. The same margin of 200
  // is added here, giving about 612.3.
  EXPECT_NEAR(scene.camera.zFar, std::sqrt(100.0f * 100 + 400 * 400) + 200, 1e-2f);
}

TEST_F(SceneTest, LoadXmlListsWalkMeshZonesLazySkipsAndSettings) {
  data.Picture("Scenes/l/pic.tga", Picture(8, 8, Rgb(10, 20, 30)));
  data.Write("Scenes/l/square.xml", kSquareMesh);
  data.Write("Scenes/l/walk.scene", WalkScene(R"(<node><position y="50" z="-400"/><rotation/><camera fov="1"/></node>)"));
  // The hints lie beside the scene file under its name with "_zoneinfo" added. Both name zone 3,
  // and the check further down expects both faces of the square to carry it.
  data.Write("Scenes/l/walk_zoneinfo.scene", R"(<ZoneInfo><Hint x="50" z="150" zone="3"/><Hint x="10" z="190" zone="3"/></ZoneInfo>)");
  data.Write("Scenes/l/ProjectFile.xml", R"(<Project name="l" w="1280" h="720" GroundFogHeight="90" ClampLightWidth="55" near_z="2" far_z="900">
    <HeavenElements><Layer file="pic.tga" label="sky"/></HeavenElements>
    <BackgroundElements><Layer file="pic.tga" label="b2" w="8" h="8"/><Layer file="pic.tga" label="b1" w="8" h="8"/><Layer file="pic.tga" w="0"/></BackgroundElements>
    <SpecialFX><Layer file="pic.tga" label="watermap"/><Water scale1="2"/></SpecialFX>
    <StageElements><ScrollingLayer file="pic.tga" label="sea"/><Whatever file="pic.tga" label="odd"/></StageElements>
    <ForegroundElements><Layer file="pic.tga" label="net"/></ForegroundElements>
    <NavMeshes><NavMesh file="walk.scene"/><NavMesh file="other.scene"/></NavMeshes>
    <Lights exposure="1.5"><Light type="ambient" label="a"/><Light type="bogus" label="x"/><Light type="point" label="p"/></Lights>
    <Locators><Locator label="start"/><Locator label="door"/></Locators>
    <HotSpots><HotSpot label="door"><p x="0" y="0"/><p x="10" y="0"/><p x="10" y="10"/></HotSpot></HotSpots>
    <DynamicLight/><Rain/><FrontFogElements/><Particles/><EnvironmentMap file="../EnvCubeDummy"/>
  </Project>)");
  ASSERT_TRUE(scene.LoadProjectFile("l"));
  testutil::TraceCapture trace;
  // Loads everything, as the flag is false. The description read by LoadProjectFile is the source,
  // so that call has to come first.
  scene.LoadXml(false);
  auto labels = [](const LayerList& list) {
    std::string s;
    for (const auto& l : list) s += std::string(l->label.CStr()) + ",";
    return s;
  };
  // The third background layer has a width of 0 and is dropped. Had it been kept, its empty label
  // would have added another comma to the string.
  EXPECT_EQ(labels(scene.backgroundElements), "b2,b1,");
  EXPECT_EQ(labels(scene.stageElements), "sea,odd,");
  EXPECT_EQ(scene.stageElements.front()->GetTypeName(), "ScrollingLayer");
  // An unknown tag among the layers falls back to the plain Layer kind and keeps its label. Lights
  // are stricter: the one of type "bogus" is left out, so two of the three remain.
  EXPECT_EQ(scene.stageElements.back()->GetTypeName(), "Layer");
  EXPECT_EQ(labels(scene.heavenElements), "sky,");
  EXPECT_EQ(labels(scene.foregroundElements), "net,");
  ASSERT_EQ(scene.lights.size(), 2u);
  EXPECT_EQ(scene.lights.back()->label, "p");
  EXPECT_EQ(scene.locators.front()->label, "start");
  EXPECT_EQ(scene.hotSpots.size(), 1u);
  EXPECT_FLOAT_EQ(scene.exposure, 1.5f);
  EXPECT_NE(scene.waterFx, nullptr);
  EXPECT_FALSE(scene.hasDynamicLights);
  EXPECT_FLOAT_EQ(scene.width, 1280);
  // The near_z and far_z of the project file win over the range worked out from the walk mesh.
  EXPECT_FLOAT_EQ(scene.camera.zNear, 2);
  EXPECT_FLOAT_EQ(scene.camera.zFar, 900);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().groundFogHeight, 90);
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().clampLightWidth, 55);
  // The project file sets only the clamp width, so the height reads 0.
  EXPECT_FLOAT_EQ(win32dx9::GetRenderStateBlock().clampLightHeight, 0);
  ASSERT_NE(scene.walkMesh, nullptr);
  // Two nav meshes are listed, but the mesh comes from the first. The second names a file that was
  // never written and only causes the warning checked below.
  ASSERT_EQ(scene.walkMesh->faces.size(), 2u);
  for (auto* face : scene.walkMesh->faces) EXPECT_EQ(face->zone, 3u);
  EXPECT_FLOAT_EQ(scene.camera.fov, 2 * std::atan(0.6345f * 1.3333334f * std::tan(0.5f)));
  EXPECT_TRUE(trace.Contains("WARNING: multiple navmeshes in project file!"));
  EXPECT_TRUE(trace.Contains("\"../EnvCubeDummy\" leaves the data folder"));

  // Lazy with the developer setting: heaven, effects and foreground stay empty.
  g_Editor_LazyCompile = true;
  scene.LoadXml(true);
  EXPECT_TRUE(scene.heavenElements.empty());
  EXPECT_TRUE(scene.specialFx.empty());
  EXPECT_TRUE(scene.foregroundElements.empty());
  EXPECT_EQ(scene.waterFx, nullptr);
  // Loading again replaces the lists and does not append to them, otherwise the labels would
  // appear twice.
  EXPECT_EQ(labels(scene.backgroundElements), "b2,b1,");
  // The effects list is empty after the lazy load, so there is no fog map to sample and the colour
  // becomes 0.
  scene.GetFogColourAt({0, 0, 0});
  EXPECT_EQ(win32dx9::GetRenderStateBlock().fogColor, 0u);
  g_Editor_LazyCompile = false;
  scene.LoadXml(true);
  EXPECT_EQ(labels(scene.heavenElements), "sky,");
}

// Starts from a project without a file and fills it through AddElement, so the element lists and
// the description tree hold the same labels in the same order before each test.
class ElementTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    data.Picture("Scenes/e/pic.tga", Picture(4, 4, Rgb(1, 1, 1)));
    ASSERT_TRUE(scene.LoadProjectFile("e"));
    scene.width = 4, scene.height = 4;
    Add("BackgroundElements", R"(<Layer file="pic.tga" label="x"/>)");
    Add("BackgroundElements", R"(<Layer file="pic.tga" label="y"/>)");
    Add("Lights", R"(<Light type="ambient" label="lamp"/>)");
    Add("Locators", R"(<Locator label="zone"><p x="0" z="0"/><p x="10" z="0"/><p x="0" z="10"/></Locator>)");
    Add("Locators", R"(<Locator label="line"><p x="0" z="0"/><p x="10" z="0"/></Locator>)");
  }
  // AddElement takes the node over and leaves it void, which is how the caller can tell that the
  // category was accepted. For an unknown category the node keeps its content.
  void Add(const char* category, const char* xml) {
    base::Variant node = Xml(xml);
    scene.AddElement(category, node, false);
    EXPECT_TRUE(node.IsVoid());  // the scene took the node's content
  }
  static std::string Labels(const LayerList& list) {
    std::string s;
    for (const auto& l : list) s += std::string(l->label.CStr()) + ",";
    return s;
  }
  // Reads the labels from the description, in the same comma form as Labels does for a list, so
  // the two can be compared directly. A node without a label adds just a comma, and an absent
  // category gives an empty string.
  std::string TreeLabels(const char* category) {
    std::string s;
    const base::Variant* node = scene.description.FindChild(category);
    for (int i = 0; node && i < node->Count(); ++i) {
      const base::Variant* a = node->ChildAt(i)->FindAttribute("label");
      s += std::string(a && a->AsCString() ? a->AsCString() : "") + ",";
    }
    return s;
  }
};

TEST_F(ElementTest, AddMoveAndUpdateKeepListsAndTreeInStep) {
  EXPECT_EQ(Labels(scene.backgroundElements), "x,y,");
  EXPECT_EQ(TreeLabels("BackgroundElements"), "x,y,");
  base::Variant node = Xml("<x/>");
  scene.AddElement("NoSuchCategory", node, false);
  EXPECT_FALSE(node.IsVoid());  // nothing taken

  // The flag picks the direction, true towards the start of the list and false towards its end. At
  // either end the move does nothing and does not wrap around.
  scene.MoveElement("BackgroundElements", "x", true);  // already first
  scene.MoveElement("BackgroundElements", "y", false);  // already last
  EXPECT_EQ(Labels(scene.backgroundElements), "x,y,");
  EXPECT_EQ(TreeLabels("BackgroundElements"), "x,y,");
  scene.MoveElement("BackgroundElements", "y", true);
  EXPECT_EQ(Labels(scene.backgroundElements), "y,x,");
  EXPECT_EQ(TreeLabels("BackgroundElements"), "y,x,");

  // Replaced in place, with a new kind.
  scene.UpdateElement(Xml(R"(<ScrollingLayer file="pic.tga" label="x" scroll="1"/>)"), "BackgroundElements", false);
  EXPECT_EQ(Labels(scene.backgroundElements), "y,x,");
  EXPECT_EQ(scene.backgroundElements.back()->GetTypeName(), "ScrollingLayer");
  // A label the tree lacks changes nothing, even where a list holds it.
  scene.backgroundElements.emplace_back(new cl_Layer(&scene));
  scene.backgroundElements.back()->label = "ghost";
  scene.UpdateElement(Xml(R"(<DynLightLayer file="pic.tga" label="ghost"/>)"), "BackgroundElements", false);
  EXPECT_EQ(scene.backgroundElements.back()->GetTypeName(), "Layer");

  // Records are replaced in place too; a replacement that does not read leaves none.
  scene.UpdateElement(Xml(R"(<Locator label="zone" x="7"/>)"), "Locators", false);
  EXPECT_EQ(scene.locators.front()->label, "zone");
  EXPECT_FLOAT_EQ(scene.locators.front()->locator.position.x, 7);
  EXPECT_EQ(scene.locators.size(), 2u);
  testutil::TraceCapture quiet;
  scene.UpdateElement(Xml(R"(<Light type="bogus" label="lamp"/>)"), "Lights", false);
  EXPECT_TRUE(scene.lights.empty());
  EXPECT_EQ(scene.description.FindChild("Lights")->Count(), 1);  // the node replaced all the same
  // AddLocator works on the list it is given and appends without looking for the same label, so
  // there are two locators called "zone" from here on.
  scene.AddLocator(Xml(R"(<Locator label="zone"><p x="0" z="0"/><p x="10" z="0"/><p x="0" z="10"/></Locator>)"),
                   scene.locators);
  EXPECT_TRUE(cl_Scene::RemoveLocator("line", scene.locators));
  EXPECT_FALSE(cl_Scene::RemoveLocator("line", scene.locators));

  // The front is the end of the list: y,x,ghost becomes x,ghost,y. Only the list is reordered and
  // the tree keeps y,x, unlike with MoveElement, which changes both.
  scene.SetBackgroundLayerToFront("y");
  EXPECT_EQ(Labels(scene.backgroundElements), "x,ghost,y,");
  EXPECT_EQ(TreeLabels("BackgroundElements"), "y,x,");

  std::vector<base::String> zones;
  // The point lies in the triangle, since 2 + 2 is less than 10. Of the two locators called "zone"
  // only the one with an outline can contain it, so there is one result.
  scene.GetZonesAt(2, 2, zones);
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0], "zone");
}

TEST_F(ElementTest, RemovalSearchesTheOwnCategoryFirstThenAcross) {
  Add("Lights", R"(<Light type="ambient" label="x"/>)");
  // Its own category's light goes, not the background layer of the same label.
  scene.RemoveElement("Lights", "x", true);
  EXPECT_EQ(scene.lights.size(), 1u);
  EXPECT_EQ(Labels(scene.backgroundElements), "x,y,");
  // With no light of that label, the search crosses into the layers.
  scene.RemoveElement("Lights", "y", true);
  EXPECT_EQ(Labels(scene.backgroundElements), "x,");
  // The fallback to other lists does not extend to the tree. The y node stays under
  // BackgroundElements although its layer is gone, so list and tree differ after such a removal.
  EXPECT_EQ(TreeLabels("BackgroundElements"), "x,y,");  // the tree of "Lights" only
  scene.RemoveElement("BackgroundElements", "x", true);
  EXPECT_TRUE(scene.backgroundElements.empty());
  EXPECT_EQ(TreeLabels("BackgroundElements"), "y,");
  // A label found nowhere is ignored and both locators stay.
  scene.RemoveElement("Locators", "nobody", true);
  EXPECT_EQ(scene.locators.size(), 2u);
}

TEST_F(ElementTest, ParticlesStopThenAreSweptOrGoAtOnce) {
  std::filesystem::create_directories(data / "particles");
  std::filesystem::copy_file(std::string(QUARVEL_SOURCE_DIR) + "/data/particles/smoke.xml", data / "particles/smoke.xml");
  for (const char* label : {"a", "b", "c"})
    Add("Particles", (std::string(R"(<Particle identifier="particles/smoke.xml" filename="particles/smoke.xml" label=")") +
                      label + "\"/>")
                         .c_str());
  // A path that leaves the data folder gives an element without a particle system. It is still
  // listed, so users of the list have to expect a null system.
  Add("Particles", R"(<Particle identifier="../particles/smoke.xml" label="refused"/>)");
  ASSERT_EQ(scene.particles.size(), 4u);
  ASSERT_NE(scene.particles.front()->system, nullptr);
  EXPECT_EQ(scene.particles.back()->system, nullptr);
  float elapsed = 0.0f;
  // Half a second of updates gets the systems going before one of them is stopped. The time is
  // added up beside the scene's own to check viewTimer at the end.
  for (int i = 0; i < 5; ++i) scene.Update(0.1f), elapsed += 0.1f;

  // With false the system is only stopped, and a later Update removes the element once it has run
  // out. With true, as for "b", the element leaves the list within the call.
  scene.RemoveElement("Particles", "a", false);
  EXPECT_EQ(scene.particles.size(), 4u);  // stopped, still there
  scene.RemoveElement("Particles", "b", true);
  EXPECT_EQ(scene.particles.size(), 3u);
  // The limit of 100 updates makes a system that never runs out fail the check below instead of
  // hanging the test.
  for (int i = 0; i < 100 && scene.FindParticle("a"); ++i) scene.Update(1.0f), elapsed += 1.0f;
  EXPECT_EQ(scene.FindParticle("a"), nullptr);
  EXPECT_NE(scene.FindParticle("c"), nullptr);
  EXPECT_NE(scene.FindParticle("refused"), nullptr);  // no instance: never swept
  EXPECT_NEAR(scene.viewTimer, elapsed, 1e-4f);
}

TEST_F(SceneTest, FogColourFromTheFogMapClampedToItsBorder) {
  scene.width = 1280, scene.height = 720;
  scene.camera.position = {0, 0, -100};
  scene.camera.UpdateProjection();
  // Without a layer labelled "fogmap" the colour is set to 0 and does not keep an earlier value.
  scene.GetFogColourAt({0, 0, 0});
  EXPECT_EQ(win32dx9::GetRenderStateBlock().fogColor, 0u);
  auto* fog = new cl_Layer(&scene);
  fog->label = "fogmap";
  ASSERT_TRUE(fog->pixels.Create(4, 4));
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      // Column and row go into different bytes, so the colour tells which pixel was read.
      uint8_t* p = fog->pixels.Pixel(i, j);
      p[0] = uint8_t(10 * i), p[1] = 0, p[2] = uint8_t(10 * j), p[3] = 255;
    }
  // The effects list takes ownership of the layer, so the raw pointer is not deleted here.
  scene.specialFx.emplace_back(fog);
  // Far to the right and below the picture: the map's far corner.
  scene.GetFogColourAt({1e6f, -1e6f, 1});
  // 0x14 is 20, so the pixel read is column 2, row 2 of the 4 × 4 map. The clamp stops one short
  // of the last index, 3, whose bytes would be 30.
  EXPECT_EQ(win32dx9::GetRenderStateBlock().fogColor, 0xFF140014u);
  scene.GetFogColourAt({-1e6f, 1e6f, 1});
  EXPECT_EQ(win32dx9::GetRenderStateBlock().fogColor, 0xFF000000u);
}

TEST_F(SceneTest, PanChangesCallTheHudOncePerChange) {
  // Static so that the lambda below can reach it without a capture. It outlives the test, so it is
  // cleared first in case the test runs more than once in a process.
  static std::vector<std::string> said;
  said.clear();
  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  context.SetDebugger(nullptr);
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  context.Init(new CSS::Compiler, [](const char* text) { said.push_back(text); }, nullptr);
  ASSERT_EQ(static_cast<CSS::Compiler*>(context.GetCompiler())
                ->CompileText("hud.cis", "function OnPanChange(float x, float y) { Debugout(x, \" \", y); }\n"),
            0);
  scene.width = 1920, scene.height = 720;
  // The scroll range is 1920 - 1280 = 640, so this pans to 320. The next call asks for the same
  // place and must not reach the script, which leaves two calls out of three.
  scene.SetPan(scene.GetScrollRange().x / 2, 0);
  scene.SetPan(320, 0);
  scene.SetPan(0, 0);
  ASSERT_EQ(said.size(), 2u);
  // Only the leading digits are compared, so the check does not depend on how many decimals the
  // script prints.
  EXPECT_EQ(said[0].substr(0, 3), "320");
  EXPECT_EQ(said[1].substr(0, 1), "0");
  // The script context is shared by the whole process, so the test's function, output callback and
  // compiler are taken out again.
  context.Reset(true, true);
  context.SetOutputs(nullptr, nullptr);
  context.SetCompiler(nullptr);
}

TEST_F(SceneTest, ViewConversionsAreInverse) {
  // The arguments are edges and not sizes: 1920 × 1080 with its corner at 10, 20. The scale is
  // 1080 / 720 = 1.5 times the zoom of 2, which gives 3. The offset corner and the pan make an
  // error in either conversion show up.
  scene.camera.SetViewport(10, 20, 1930, 1100);
  scene.zoom = 2;
  EXPECT_FLOAT_EQ(scene.GetViewScale(), 3.0f);
  scene.viewX = 100, scene.viewY = 5;
  const Vector2 p(333, 444);
  const Vector2 back = scene.SceneToScreen(scene.ScreenToScene(p));
  EXPECT_NEAR(back.x, p.x, 1e-3f);
  EXPECT_NEAR(back.y, p.y, 1e-3f);
}

}  // namespace

}  // namespace scene_test
