// The scene, camera, effect and locator natives over a session whose scene has a hotspot,
// a lamp with two light maps, rain, a plain layer and locators, with the demo's "male"
// and "female" standing on it: the views they frame, scene scripts, locators at bones,
// rain steps, light maps, strips falling back to layer states, particles on the hand
// bone and the image load queued on the frame.
#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/rect.h"
#include "foundation/tests/trace_capture.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/scene_records.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game_api/game_natives.h"
#include "game_api/tests/script_runner.h"
#include "graphics/skeleton.h"
#include "testing/data_copy.h"
#include "tools/picture_writer.h"

namespace scene_natives_test {

namespace {

namespace fs = std::filesystem;
using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// The three values that SetView leaves in a scene, copied out so that a native's result can be
// compared with a reference scene's.
struct View {
  float left, top, zoom;
};

// Each test sends script text through Do and then reads the scene, the characters or the session
// directly. The order in SetUp matters: files and the character list come before the stage and its
// characters, and the natives are registered before the first script runs.
class SceneNativesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    WriteContent("<GameState><Missions/><Scenes/></GameState>", "<Tokens/>", "<SceneObjects/>");
    session->LoadInitialGameState();
    datacopy::CopyDataPart("characters", "characters",
                           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    datacopy::CopyDataPart("figure", "figure");
    datacopy::CopyDataPart("props", "props");
    fs::create_directories("particles");
    fs::copy_file(fs::path(QUARVEL_SOURCE_DIR) / "data/particles/smoke.xml", "particles/smoke.xml");
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    // The pictures must exist before the scene that names them is loaded. They are 8 by 8, the
    // size the wall layer declares.
    for (const char* map : {"Scenes/quay/lamp0.tga", "Scenes/quay/lamp1.tga", "Scenes/quay/wall.tga"})
      ASSERT_TRUE(picture_writer::WriteTga(map, picture_writer::Picture(8, 8, 0xFF808080u)));
    stagetest::WriteScene(
        "quay",
        "<Locators><Locator label=\"a\" x=\"200\" y=\"10\" z=\"0\"/><Locator label=\"b\" x=\"-150\" "
        "z=\"100\"/>"
        "</Locators>"
        "<HotSpots><HotSpot label=\"door\"><Point x=\"440\" y=\"120\"/><Point x=\"590\" y=\"110\"/>"
        "<Point x=\"610\" y=\"300\"/><Point x=\"470\" y=\"310\"/></HotSpot></HotSpots>"
        "<Lights><Light label=\"lamp\" type=\"point\" x=\"0\" y=\"100\" z=\"0\" range=\"300\" "
        "file0=\"lamp0.tga\" file1=\"lamp1.tga\"/></Lights>"
        "<BackgroundElements><Layer label=\"wall\" file=\"wall.tga\" x=\"0\" y=\"0\" w=\"8\" h=\"8\"/>"
        "</BackgroundElements>"
        "<Rain><RainLayer label=\"rainmask\" file=\"wall.tga\" intensity=\"0\"/></Rain>");
    session->stage = &NewStage("quay");
    scene = stage->scene;
    ASSERT_NE(scene, nullptr);
    hero = stage->AddCharacter("male", "hero", true);
    keeper = stage->AddCharacter("female", "keeper", true);
    ASSERT_TRUE(hero && keeper);
    stage->SetPlayerCharacter("hero");
    // The two stand apart in x, and the keeper also in depth, so a view of both has to be wider
    // than a view of either one.
    hero->locator.position = Vector3(-200.0f, 0.0f, 0.0f);
    keeper->locator.position = Vector3(150.0f, 0.0f, 100.0f);
    RegisterGameScriptFunctions(CSS::GetContext());
    // Drops whatever was written during setup, so that the first Do returns only its own lines.
    TakeSaid();
  }
  // A scene script may still be asleep when a test ends, as Hum is in the RunScene test. The
  // action manager is therefore reset while the session still exists, and the frame is released
  // before the base fixture takes the session down.
  void TearDown() override {
    frame.Reset();
    if (session) session->actionMgr.Reset();
    SessionTest::TearDown();
  }

  // Runs the statements; the lines they wrote, without the property module's.
  Lines Do(const std::string& body, const std::string& more = "") {
    // The counter gives every run a module name of its own (scene1, scene2 and so on), so a test
    // can call Do repeatedly without reusing a name.
    gameapitest::StartMain("scene" + std::to_string(++m_modules), body, more);
    Lines out;
    // rfind with position 0 matches only at the start of the line, so it is a prefix test: a line
    // that merely mentions SetProperty further on is kept.
    for (const std::string& line : TakeSaid())
      if (line.rfind("SetProperty", 0) != 0 && line.rfind("RemoveProperty", 0) != 0) out.push_back(line);
    return out;
  }
  View Current() const { return {scene->viewLeft, scene->viewTop, scene->zoom}; }
  // Where the scene's view stands after SetView(rectangle) on a scene of the same size.
  View Expected(float x0, float y0, float x1, float y1) const {
    // The reference goes through the same SetView as the real scene, so its fitting and rounding
    // cancel out and the tests judge only which rectangle a native chose. Width and height are
    // copied because the result depends on the scene's size.
    cl_Scene reference;
    reference.width = scene->width;
    reference.height = scene->height;
    reference.SetView(x0, y0, x1, y1);
    return {reference.viewLeft, reference.viewTop, reference.zoom};
  }
  // A view that no native leaves behind.
  void ResetView() {
    scene->viewLeft = 3.0f;
    scene->viewTop = 4.0f;
    scene->zoom = 1.5f;
  }
  // Counts every match, since FindLocator hands back one locator and cannot show that a label
  // occurs twice.
  int CountLocators(const char* label) const {
    int n = 0;
    for (const auto& locator : scene->locators) n += locator->label == label;
    return n;
  }
  // The character's box is measured on the screen and its corners are turned back into scene
  // points. Both depend on the camera, so call this under the same view that the native will start
  // from.
  base::Rect SceneRect(const cl_Character* character) const {
    const StageRect r = stage->GetCharacterScreenRect(character);
    const Vector2 a = scene->ScreenToScene({r.left, r.top}), b = scene->ScreenToScene({r.right, r.bottom});
    return {a.x, a.y, b.x, b.y};
  }

  // This member is destroyed with the fixture object, after TearDown has run, so the loaded
  // characters' manager is still there while the session is dismantled.
  std::unique_ptr<cl_ActorManager> actors;
  cl_Scene* scene = nullptr;
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
  ahead::tRefPtr<cl_GameFrame> frame;
  int m_modules = 0;
};

// Positions run into the hundreds while zoom stays near one, hence the finer tolerance for zoom.
// The text in what names the call, because the table loop would otherwise not tell which case
// failed.
void ExpectView(const View& got, const View& want, const std::string& what) {
  EXPECT_NEAR(got.left, want.left, 0.01f) << what;
  EXPECT_NEAR(got.top, want.top, 0.01f) << what;
  EXPECT_NEAR(got.zoom, want.zoom, 1e-4f) << what;
}

TEST_F(SceneNativesTest, ZoomsFrameAPointACharacterAHotspotAndTwoCharacters) {
  ASSERT_EQ(scene->width, 2560.0f);
  ASSERT_EQ(scene->height, 720.0f);
  // The rectangles below are projected under this view, and the loop restores it before each call.
  // A native that projects a character thus starts from the same camera as the expectation.
  ResetView();  // the scene points the natives see
  // The keeper from her feet to two units above them, at the screen's aspect.
  const Vector2 top =
      scene->WorldToScene(keeper->locator.position + Vector3(0.0f, 2.0f * keeper->scale, 0.0f));
  const Vector2 feet = scene->WorldToScene(keeper->locator.position);
  // Half the view's width, from its height: a figure 180 scene units tall needs 1280 / 720 * 180 =
  // 320 across, so half is 160.
  const float half = (1280.0f / 720.0f) * (feet.y - top.y) * 0.5f;
  // Both characters grown by a fifth about their middle.
  const base::Rect both = SceneRect(hero).Union(SceneRect(keeper));
  const Vector2 c = both.GetCenter();
  // Moves an edge away from the middle m by a fifth of its distance. With m = 200, the edges 100
  // and 300 become 80 and 320, so a width of 200 grows to 240.
  auto grow = [](float v, float m) { return m + 1.2f * (v - m); };
  // ZoomAt takes a centre and a multiple of 1280 by 720. Around (1000, 300), 0.5 gives 640 by 360,
  // that is 680 to 1320 and 120 to 480. Around (0, 0), 1.0 would begin at -640, -360 and is moved
  // inside to 0, 0. Factor 2.5 makes 3200 by 1800, larger than the scene, so only two edges can be
  // flush. The hotspot's view is the extent of its four points: 440 to 610 and 110 to 310.
  const struct {
    const char* call;
    View want;
  } cases[] = {
      {"ZoomAt(0, 0, 1.0);", Expected(0, 0, 1280, 720)},
      // Wider and taller than the scene: flush with its right and bottom edges.
      {"ZoomAt(100, 360, 2.5);", Expected(-640, -1080, 2560, 720)},
      {"ZoomAt(1000, 300, 0.5);", Expected(680, 120, 1320, 480)},
      {"ZoomOnCharacter(\"keeper\", 0, 2, 0);", Expected(top.x - half, top.y, feet.x + half, feet.y)},
      {"ZoomIn(\"door\");", Expected(440, 110, 610, 310)},
      {"ZoomIn(1.0, \"hero\", \"keeper\");",
       Expected(grow(both.x0, c.x), grow(both.y0, c.y), grow(both.x1, c.x), grow(both.y1, c.y))},
  };
  for (const auto& test : cases) {
    // Without this, a native that did nothing could pass on the view left by the case before it.
    ResetView();
    Do(test.call);
    ExpectView(Current(), test.want, test.call);
  }
}

TEST_F(SceneNativesTest, ZoomsRefuseEqualHeightsAndNumbersThatAreNotFinite) {
  testutil::TraceCapture trace;
  // 0.0 / 0.0 makes a NaN and 1.0 / 0.0 an infinity. Equal heights would frame a rectangle with no
  // height. The unknown character is here as well: it too must leave the view alone.
  for (const char* call : {"ZoomOnCharacter(\"keeper\", 1.0, 1.0, 0.5);", "ZoomAt(0.0 / 0.0, 0, 1);",
                           "ZoomAt(0, 0, 1.0 / 0.0);", "ZoomOnCharacter(\"keeper\", 0, 2, 0.0 / 0.0);",
                           "ZoomIn(0.0 / 0.0, \"hero\");", "ZoomOnCharacter(\"nobody\", 0, 2, 0);"}) {
    ResetView();
    Do(call);
    // Exact comparison is right here, because a refused call must not write to the view at all.
    EXPECT_EQ(scene->viewLeft, 3.0f) << call;
    EXPECT_EQ(scene->zoom, 1.5f) << call;
  }
  EXPECT_TRUE(trace.Contains("ZoomOnCharacter: top and bottom are both 1")) << trace.All();
  // The message counts the numeric arguments from one, so number 1 is x and number 3 is the zoom
  // factor.
  EXPECT_TRUE(trace.Contains("ZoomAt: number 1 is not finite")) << trace.All();
  EXPECT_TRUE(trace.Contains("ZoomAt: number 3 is not finite")) << trace.All();
  EXPECT_TRUE(trace.Contains("ZoomIn: number 1 is not finite")) << trace.All();
}

TEST_F(SceneNativesTest, RunSceneStartsTheSceneScriptOrPrintsItsSyntax) {
  testutil::WriteText("scripts/walks.cis", "function Stroll() { Debugout(\"strolling\"); Sleep(1.0); }\n");
  ASSERT_TRUE(CSS::GetContext().CompileFile("walks.cis", true));
  testutil::TraceCapture trace;
  // With a module but no function the call matches neither form: it returns 0 and traces a heading
  // followed by both signatures.
  EXPECT_EQ(Do("Debugout(RunScene(\"walks\"));"), (Lines{"0"}));
  const std::string all = trace.All();
  // The search text has to match the native's message letter for letter. The positions are
  // compared as well, so the three lines must also appear in this order.
  const size_t a = all.find("RunScene: Invalid parameter found. The Syntax ist");
  const size_t b = all.find("void RunScene(string module, string function);");
  const size_t c = all.find("void RunScene(func function);");
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c)
      << all;

  // A function that does not exist gives 0 and must not leave a scene script marked as running.
  EXPECT_EQ(Do("Debugout(RunScene(\"walks\", \"Nowhere\")); Debugout(IsSceneScriptRunning());"),
            (Lines{"0", "0"}));
  // "strolling" comes before the first 1, which shows that the new script runs up to its Sleep
  // before RunScene returns to the caller.
  EXPECT_EQ(Do("Debugout(RunScene(\"walks\", \"Stroll\")); Debugout(IsSceneScriptRunning());"),
            (Lines{"strolling", "1", "1"}));
  // Stroll sleeps for one second, about ten steps of 0.1. The limit of 15 leaves room for rounding
  // and keeps a script that never ends from hanging the test.
  for (int i = 0; i < 15 && session->actionMgr.IsSceneScriptRunning(); ++i)
    CSS::GetContext().UpdateThreads(0.1f);
  EXPECT_FALSE(session->actionMgr.IsSceneScriptRunning());
  // The second form takes a function value instead of names, so Hum is defined in the same module
  // as the call.
  EXPECT_EQ(Do("Debugout(RunScene(Hum));", "function Hum() { Debugout(\"humming\"); Sleep(1.0); }\n"),
            (Lines{"humming", "1"}));
  EXPECT_TRUE(session->actionMgr.IsSceneScriptRunning());
}

TEST_F(SceneNativesTest, LocatorsAreReplacedByLabelButBoneLocatorsAddUp) {
  // The second "mark" takes the place of the first, and a NaN coordinate creates no locator at
  // all.
  Do("CreateLocator(\"mark\", 1, 2, 3); CreateLocator(\"mark\", 4, 5, 6); CreateLocator(\"odd\", 0.0 / 0.0, "
     "0, 0);");
  EXPECT_EQ(CountLocators("mark"), 1);
  EXPECT_EQ(CountLocators("odd"), 0);
  EXPECT_TRUE(scene->FindLocator("mark")->locator.position == Vector3(4, 5, 6));

  // Her right hand in the world, as the drawing places the lantern.
  keeper->Update(0.1f);
  base::cl_Skeleton* skeleton = keeper->actor->GetSkeleton();
  skeleton->UpdateHierarchy(keeper->GetPose());
  const base::Bone* bone = skeleton->FindBone("R_Hand");
  ASSERT_NE(bone, nullptr);
  base::Matrix4 world, boneWorld;
  keeper->GetWorldTransform(world);
  // Multiply writes its result into the first argument: the posed bone matrix followed by the
  // character's world transform. The bone's bind position sent through it gives the hand in world
  // space.
  bone->matrix.Multiply(boneWorld, world);
  Vector3 hand;
  boneWorld.TransformPoint(hand, bone->bindPosition);

  testutil::TraceCapture trace;
  // The same label twice succeeds both times and keeps both locators, unlike CreateLocator. A
  // missing bone or character returns 0 and adds nothing.
  EXPECT_EQ(Do("Debugout(CreateLocatorAtBonePosition(\"keeper\", \"R_Hand\", \"hand\"));"
               "Debugout(CreateLocatorAtBonePosition(\"keeper\", \"R_Hand\", \"hand\"));"
               "Debugout(CreateLocatorAtBonePosition(\"keeper\", \"Tail\", \"tail\"));"
               "Debugout(CreateLocatorAtBonePosition(\"nobody\", \"R_Hand\", \"x\"));"),
            (Lines{"1", "1", "0", "0"}));
  EXPECT_TRUE(trace.Contains("'keeper' has no bone 'Tail'")) << trace.All();
  EXPECT_EQ(CountLocators("hand"), 2);
  EXPECT_EQ(CountLocators("tail"), 0);
  // Either of the two "hand" locators will do, as both were made in one script from the same pose.
  const SceneLocator* at = scene->FindLocator("hand");
  EXPECT_NEAR((at->locator.position - hand).Length(), 0.0f, 0.01f);
  // The locator turns as the bone does: its frame's axes agree with the bone's.
  base::Matrix4 frame, rotation;
  // The bone's own frame is its bind rotation, carried on by the same world matrix as the point
  // above.
  frame.SetRotation(bone->bindRotation);
  frame.Multiply(rotation, boneWorld);
  Vector3 boneAxis, locatorAxis, origin, tip;
  rotation.TransformPoint(origin, Vector3(0, 0, 0));
  rotation.TransformPoint(tip, Vector3(0, 0, 1));
  // Subtracting the transformed origin removes the translation and leaves a direction. It is
  // normalized before the comparison because the matrix may also carry the character's scale.
  boneAxis = tip - origin;
  locatorAxis = at->locator.rotation.Rotate(Vector3(0, 0, 1));
  EXPECT_NEAR((boneAxis.Normalized() - locatorAxis).Length(), 0.0f, 0.01f);

  // One call removes a single locator, so one of the two stays. The result is 1 even for a label
  // that was never created.
  EXPECT_EQ(Do("Debugout(RemoveLocator(\"hand\")); Debugout(RemoveLocator(\"never\"));"), (Lines{"1", "1"}));
  EXPECT_EQ(CountLocators("hand"), 1);
}

TEST_F(SceneNativesTest, RainStepsLightMapsAndStripsOnPlainLayers) {
  auto* rain = dynamic_cast<cl_RainLayer*>(scene->FindElement("rainmask"));
  ASSERT_NE(rain, nullptr);
  // The step is per update, not per second; a negative step still heads for the destination.
  EXPECT_EQ(Do("SetRain(0.5, -0.2); Debugout(GetDestinationRainIntensity());"), (Lines{"0.500000"}));
  // The sign of the step is dropped: 0.2, 0.4, and then 0.5 instead of 0.6, because the last step
  // stops at the destination and later updates stay there.
  std::vector<float> steps;
  for (int i = 0; i < 4; ++i) {
    rain->Update(1.0f);
    steps.push_back(rain->intensity);
  }
  EXPECT_EQ(steps, (std::vector<float>{0.2f, 0.4f, 0.5f, 0.5f}));
  // A call with one bad number is refused as a whole: SetRain(0.0, NaN) does not even take over
  // its valid destination, so 0.5 remains.
  EXPECT_EQ(Do("Debugout(GetCurrentRainIntensity()); SetRain(1.0 / 0.0, 0.1); SetRain(0.0, 0.0 / 0.0);"
               "Debugout(GetDestinationRainIntensity());"),
            (Lines{"0.500000", "0.500000"}));

  SceneLight* lamp = scene->FindLight("lamp");
  ASSERT_NE(lamp, nullptr);
  ASSERT_EQ(lamp->lightMaps.size(), 2u);
  // Both maps start switched off, so the first row shows that index 1 reaches the second map and
  // no other.
  lamp->lightMaps[0].enabled = lamp->lightMaps[1].enabled = 0;
  // The rows build on each other and must keep their order: the third starts from the 0, 1 left by
  // the second. Valid indices are 0 and 1, so 2, -1 and the largest 32-bit integer change nothing,
  // nor does an unknown light.
  const struct {
    const char* call;
    uint8_t first, second;
  } maps[] = {
      {"SetLightMapState(\"lamp\", 1, true);", 0, 1},
      {"SetLightMapState(\"lamp\", 2, true); SetLightMapState(\"lamp\", -1, true);", 0, 1},
      {"SetLightMapState(\"lamp\", 0, true); SetLightMapState(\"lamp\", 1, false);", 1, 0},
      {"SetLightMapState(\"nothing\", 1, true); SetLightMapState(\"lamp\", 2147483647, true);", 1, 0},
  };
  for (const auto& m : maps) {
    Do(m.call);
    EXPECT_EQ(lamp->lightMaps[0].enabled, m.first) << m.call;
    EXPECT_EQ(lamp->lightMaps[1].enabled, m.second) << m.call;
  }

  // A plain layer has no strip: its state fades and is kept for the savegame.
  cl_Layer* wall = scene->FindElement("wall");
  // Aims the fade at 0 first, so that a target of 1 afterwards can only come from the native.
  wall->fade.SetTarget(0.0f, -1.0f);
  // Cleared here, so that a true value below proves the call itself asked for a save.
  session->needsSave = false;
  Do("ShowTextureStrip(\"wall\", true);");
  EXPECT_FLOAT_EQ(wall->fade.target, 1.0f);
  EXPECT_FLOAT_EQ(wall->fade.duration, 1.0f);
  EXPECT_TRUE(session->needsSave);
  // Each step down the tree passes a null on, so a missing element ends in the assertion below
  // instead of a crash.
  const TiXmlElement* layers = session->GetGameState().RootElement()->FirstChildElement("Scenes");
  layers = layers ? layers->FirstChildElement("quay") : nullptr;
  layers = layers ? layers->FirstChildElement("Layers") : nullptr;
  ASSERT_NE(layers, nullptr);
  // The state is stored as an attribute named after the layer, with the fade target written into
  // its text.
  EXPECT_STREQ(layers->Attribute("wall"), "~f_1.000000");
  // Passing false as the third argument shortens the fade from 1 to 0.1.
  Do("ShowTextureStrip(\"wall\", false, false);");
  EXPECT_FLOAT_EQ(wall->fade.target, 0.0f);
  EXPECT_FLOAT_EQ(wall->fade.duration, 0.1f);
}

TEST_F(SceneNativesTest, ParticlesFollowTheHandBoneOrStandAtALocator) {
  testutil::TraceCapture trace;
  // The second call leaves out the label and the mode. Both are reported as wrong parameters, yet
  // the particle is still attached, which is why two are counted.
  Do("AttachParticle(\"keeper\", \"R_Hand\", \"particles/smoke.xml\", \"flame\", 1);"
     "AttachParticle(\"keeper\", \"R_Hand\", \"particles/smoke.xml\");");
  EXPECT_TRUE(trace.Contains("wrong parameter 4 - 'string' expected.")) << trace.All();
  EXPECT_TRUE(trace.Contains("wrong parameter 5 - 'integer' expected.")) << trace.All();
  ASSERT_EQ(keeper->attachedParticles.size(), 2u);
  // This refers to an object owned by the character's list, so it must not be read after the
  // DetachParticle call below.
  const AttachedParticle& flame = *keeper->attachedParticles[0];
  EXPECT_EQ(flame.label, "flame");
  EXPECT_EQ(flame.mode, 1);
  EXPECT_EQ(flame.boneIndex, int(keeper->actor->GetSkeleton()->FindBoneIndex("R_Hand")));
  // Equality alone would also hold if both lookups had failed with the same negative index.
  EXPECT_GE(flame.boneIndex, 0);
  // The final true removes the particle at once: the count drops without an update in between.
  Do("DetachParticle(\"keeper\", \"flame\", true);");
  EXPECT_EQ(keeper->attachedParticles.size(), 1u);

  // The position is taken from locator "a" of the scene written in SetUp. An unknown locator
  // creates no particle, not one at the origin.
  Do("AddParticle(\"particles/smoke.xml\", \"spark\", \"a\", 2); AddParticle(\"particles/smoke.xml\", "
     "\"lost\", "
     "\"nowhere\", 0);");
  const SceneParticle* spark = scene->FindParticle("spark");
  ASSERT_NE(spark, nullptr);
  EXPECT_TRUE(spark->position == Vector3(200, 10, 0));
  EXPECT_EQ(spark->render_sorting_mode, 2);
  EXPECT_EQ(spark->filename, "particles/smoke.xml");
  EXPECT_EQ(scene->FindParticle("lost"), nullptr);
  Do("RemoveParticle(\"spark\", true);");
  EXPECT_EQ(scene->FindParticle("spark"), nullptr);
}

TEST_F(SceneNativesTest, LoadImageIsQueuedOnTheFrameAtFiveTimesATasksCost) {
  Do("LoadImage(\"chart\", \"pictures/chart.tga\", false, false);");  // no frame: nothing to queue on
  cl_GameFrame::Config config;
  config.startup = false;
  frame = new cl_GameFrame(config);
  // Taken as a baseline, since a new frame may already have work queued. The two calls that follow
  // must add 5 in total.
  const float before = frame->GetScheduler().GetQueuedCost();
  Do("LoadImage(\"chart\", \"pictures/chart.tga\", true, false); LoadImage(\"chart\");");
  EXPECT_FLOAT_EQ(frame->GetScheduler().GetQueuedCost() - before, 5.0f);
}

}  // namespace

namespace {

// The demo's own scripts on its harbour: the keeper's lantern flame, the view on her
// line and the weather after it.
class DemoWeatherTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    for (const char* part :
         {"characters", "figure", "props", "particles", "pictures", "Scenes/demo", "scripts/dialogs"})
      datacopy::CopyDataPart(part, part, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
    session->stage = &NewStage("demo");
    RegisterGameScriptFunctions(CSS::GetContext());
    TakeSaid();
  }
  void TearDown() override {
    // The display state is reached through a global accessor and outlives the test, so the flash
    // raised by the storm is cleared for whichever test runs next.
    GetStageDisplay() = StageDisplay();
    SessionTest::TearDown();
  }
  std::unique_ptr<cl_ActorManager> actors;
};

TEST_F(DemoWeatherTest, TheKeepersLanternBurnsAndHerLineBringsTheStorm) {
  gameapitest::StartMain("arrive", "AddCharacter(\"keeper\", \"female\", \"keeper_a\");");
  cl_Character* keeper = stage->FindCharacter("keeper");
  ASSERT_NE(keeper, nullptr);
  // The streamed text is evaluated only when the assertion fails. On success TakeSaid is not
  // called here, so the check after FrameKeeper also covers the lines written since setup.
  ASSERT_EQ(keeper->attachedParticles.size(), 1u) << ::testing::PrintToString(TakeSaid());
  EXPECT_EQ(keeper->attachedParticles[0]->label, "lantern_flame");
  EXPECT_EQ(keeper->attachedParticles[0]->mode, 1);
  EXPECT_EQ(keeper->attachedParticles[0]->boneIndex,
            int(keeper->actor->GetSkeleton()->FindBoneIndex("R_Hand")));

  cl_Scene* scene = stage->scene;
  auto* rain = static_cast<cl_RainLayer*>(scene->FindRainLayer("rainmask"));
  SceneLight* lamp = scene->FindLight("lamp");
  ASSERT_TRUE(rain && lamp && lamp->lightMaps.size() == 2u);
  // Switched off by hand, so that finding it on later shows that StormAfterLine did it.
  lamp->lightMaps[1].enabled = 0;
  gameapitest::StartMain("line", "keeper_greeting::FrameKeeper();");
  EXPECT_GT(scene->zoom, 1.5f) << "closer than the whole harbour";
  EXPECT_EQ(TakeSaid(), Lines{});
  gameapitest::StartMain("after", "keeper_greeting::StormAfterLine();");
  EXPECT_EQ(scene->zoom, 1.0f);
  // The intensity is the streaks' grey on a 0..255 scale: a few units would draw black.
  EXPECT_GE(rain->destination, 64.0f);
  // The destination alone would not bring rain: with a step of zero the intensity would never move
  // towards it.
  EXPECT_GT(rain->intensityStep, 0.0f);
  EXPECT_EQ(lamp->lightMaps[1].enabled, 1);
  EXPECT_FLOAT_EQ(GetStageDisplay().flashIntensity, 1.0f);
}

}  // namespace

}  // namespace scene_natives_test
