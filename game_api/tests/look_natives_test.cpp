// The scene look natives over a session whose scene has a dynamic-light node, two
// background layers and a video layer: layer states in the game state, the light's
// clamps and defaults, camera and effect switches, cursors kept during a cutscene,
// numbers that are not finite refused, and every native given bad arguments.
#include <tinyxml.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"
#include "game/stage.h"
#include "game/tests/session_fixture.h"
#include "game/video_layer.h"
#include "game_api/game_natives.h"
#include "game_api/strips.h"
#include "game_api/tests/native_names.h"
#include "game_api/tests/script_runner.h"
#include "platform/cursor_mgr.h"
#include "tools/picture_writer.h"

namespace look_natives_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using Lines = std::vector<std::string>;

// A cursor image of one frame and no texture: enough for the manager's bookkeeping.
class TestCursorImage : public win32dx9::i_CursorImage {
 public:
  gpu::Texture* GetFrameTexture() override { return nullptr; }
  int32_t GetFrame() const override { return 0; }
  void StartAnimation(float, bool, int32_t) override {}
  bool UpdateAnimation(float, float) override { return false; }
};
// Makes a new image for each call and leaves it to the caller. A null or empty description gives
// no image, which is how a failed load looks.
win32dx9::i_CursorImage* LoadTestCursor(const char* description) {
  return description && *description ? new TestCursorImage : nullptr;
}

class LookNativesTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // The game state starts with an empty "Scenes" element; the layer states are later looked for
    // beneath it.
    WriteContent("<GameState><Missions/><Scenes/></GameState>", "<Tokens/>", "<SceneObjects/>");
    session->LoadInitialGameState();
    ASSERT_TRUE(picture_writer::WriteTga("Scenes/quay/wall.tga", picture_writer::Picture(8, 8, 0xFF808080u)));
    std::filesystem::create_directories("movie");
    // The light node names only one colour, one ambient part and one size, so that the other
    // getters have to fall back on their defaults.
    stagetest::WriteScene("quay",
                          "<DynamicLight ColorRed=\"10\" AmbientGreen=\"20\" LightSizeX=\"0.25\"/>"
                          "<BackgroundElements>"
                          "<Layer label=\"sky\" file=\"wall.tga\" x=\"0\" y=\"0\" w=\"8\" h=\"8\"/>"
                          "<Layer label=\"wall\" file=\"wall.tga\" x=\"0\" y=\"0\" w=\"8\" h=\"8\"/>"
                          "</BackgroundElements>"
                          "<StageElements><VideoLayer label=\"fire\" file=\"movie/none.bik\" w=\"64\" h=\"48\"/>"
                          "</StageElements>");
    session->stage = &NewStage("quay");
    scene = stage->scene;
    ASSERT_NE(scene, nullptr);
    RegisterGameScriptFunctions(CSS::GetContext());
    win32dx9::SetCursorImageLoader(&LoadTestCursor);
    // Drops what the setup wrote, so that the first Do returns only its own lines.
    TakeSaid();
  }
  void TearDown() override {
    win32dx9::SetCursorImageLoader(nullptr);
    // The display, the light settings and the two scales belong to the program, not to the
    // session. Without this reset a flash or a scale set here would carry over into the next test.
    GetStageDisplay() = StageDisplay();
    GetStageLightSettings() = StageLightSettings();
    g_DynamicLightColorScale = g_DynamicLightSizeScale = 1.0f;
    SessionTest::TearDown();
  }
  // Runs the statements; the lines they wrote.
  Lines Do(const std::string& body) {
    // Each body is compiled as a module of its own, look1, look2 and so on, so a later call never
    // runs into an earlier one's Main.
    gameapitest::StartMain("look" + std::to_string(++m_modules), body);
    return TakeSaid();
  }
  // Follows GameState, Scenes, quay, Layers and reads the attribute named like the layer. A
  // missing step anywhere gives "(none)", so a layer never written can be told from one stored as
  // 0.
  std::string LayerState(const char* layer) {
    const TiXmlElement* scenes = session->GetGameState().RootElement()->FirstChildElement("Scenes");
    const TiXmlElement* quay = scenes ? scenes->FirstChildElement("quay") : nullptr;
    const TiXmlElement* layers = quay ? quay->FirstChildElement("Layers") : nullptr;
    const char* value = layers ? layers->Attribute(layer) : nullptr;
    return value ? value : "(none)";
  }

  // Belongs to the stage made in SetUp; a plain pointer, kept for looking at results directly.
  cl_Scene* scene = nullptr;
  int m_modules = 0;
};

TEST_F(LookNativesTest, DynamicLightClampsDefaultsAndNodeless) {
  EXPECT_EQ(Do("Debugout(GetDynamicLightColorRed(), \" \", GetDynamicLightColorGreen(), \" \","
               " GetDynamicLightAmbientGreen(), \" \", GetDynamicLightSizeX(), \" \", GetDynamicLightSizeY());"),
            (Lines{"10 255 20 0.250000 0.000000"}))
      << "an absent colour is full, an absent size none";
  // Colours are held to 0..255 and sizes to 0..1: 300 becomes 255, -5 becomes 0, 256 becomes 255,
  // 2.0 becomes 1.0 and -1.0 becomes 0. The values between pass unchanged.
  EXPECT_EQ(Do("SetDynamicLightColor(300, -5, 128); SetDynamicLightAmbient(0, 1, 256);"
               "SetDynamicLightSize(2.0, 0.5, -1.0);"
               "Debugout(GetDynamicLightColorRed(), \" \", GetDynamicLightColorGreen(), \" \", "
               "GetDynamicLightColorBlue());"
               "Debugout(GetDynamicLightAmbientRed(), \" \", GetDynamicLightAmbientGreen(), \" \", "
               "GetDynamicLightAmbientBlue());"
               "Debugout(GetDynamicLightSizeX(), \" \", GetDynamicLightSizeY(), \" \", GetDynamicLightSizeZ());"),
            (Lines{"255 0 128", "0 1 255", "1.000000 0.500000 0.000000"}));
  // The stage draws what the setters wrote.
  stage->UpdateDynamicLight();
  // The script's 0..255 becomes 0..1 for drawing: red 255 gives 1.0 and green 0 gives 0.0. Sizes
  // are taken over as they are.
  EXPECT_FLOAT_EQ(GetStageLightSettings().colour[0], 1.0f);
  EXPECT_FLOAT_EQ(GetStageLightSettings().colour[1], 0.0f);
  EXPECT_FLOAT_EQ(GetStageLightSettings().lightSize[1], 0.5f);

  // Numbers that are not finite change nothing and say so.
  EXPECT_EQ(Do("SetDynamicLightSize(0.0 / 0.0, 0.1, 0.1); SetDynamicLightColorScale(1.0 / 0.0);"
               "Debugout(GetDynamicLightSizeX(), \" \", GetDynamicLightColorScale());")
                .back(),
            "1.000000 1.000000");

  // The scales are not held to 1 as the sizes are: 2.0 comes back as 2.0.
  EXPECT_EQ(Do("SetDynamicLightColorScale(0.5); SetDynamicLightSizeScale(2.0); SetDynamicLight(false);"
               "Debugout(GetDynamicLightColorScale(), \" \", GetDynamicLightSizeScale(), \" \", GetDynamicLight());"),
            (Lines{"0.500000 2.000000 0"}));
  // The test makes no UpdateDynamicLight call after the setters, so the scales must reach the
  // light settings without one.
  EXPECT_FLOAT_EQ(GetStageLightSettings().intensity, 0.5f);
  EXPECT_FLOAT_EQ(GetStageLightSettings().lightSizeFactor, 2.0f);

  // A scene without the node ignores the setters, and its getters answer 0.
  scene->description.FindChild("DynamicLight")->SetName("Gone");
  // The node was renamed, so looking it up by name finds nothing. Note the difference from an
  // absent attribute: red without the attribute is 255, without the node it is 0.
  EXPECT_EQ(Do("SetDynamicLightColor(1, 2, 3);"
               "Debugout(GetDynamicLightColorRed(), \" \", GetDynamicLightAmbientBlue(), \" \", "
               "GetDynamicLightSizeX());"),
            (Lines{"0 0 0.000000"}));
  // With no stage at all the natives must still answer, and the script must run on to its
  // Debugout.
  session->stage = nullptr;
  EXPECT_EQ(Do("SetDynamicLightSize(1.0, 1.0, 1.0); Debugout(GetDynamicLightSizeZ(), \" \", GetDynamicLight());"),
            (Lines{"0.000000 0"}));
}

TEST_F(LookNativesTest, LayerStatesGoIntoTheGameStateAndTheFader) {
  cl_Layer* wall = scene->FindElement("wall");
  ASSERT_NE(wall, nullptr);
  // The rows build on each other and their order matters: the last one expects the value 0.75 that
  // the third left behind, with only the target at 0.
  const struct {
    const char* call;
    float value, target;
  } cases[] = {
      {"SetLayerState(\"wall\", 0.25);", 0.25f, 0.25f},        // default duration: at once
      {"SetLayerState(\"wall\", 0.5, 0.0);", 0.5f, 0.5f},      // 0 is at once too
      {"SetLayerState(\"wall\", 0.75, -3.0);", 0.75f, 0.75f},  // and so is below 0
      {"SetLayerState(\"wall\", 0.0, 2.0);", 0.75f, 0.0f},     // fades from where it was
  };
  for (const auto& c : cases) {
    // Cleared before each call, so that each row has to raise the flag by itself.
    session->needsSave = false;
    Do(c.call);
    EXPECT_TRUE(session->needsSave) << c.call;
    EXPECT_FLOAT_EQ(wall->fade.value, c.value) << c.call;
    EXPECT_FLOAT_EQ(wall->fade.target, c.target) << c.call;
  }
  // What is stored is the target, 0, although the layer still shows 0.75 at this moment; a game
  // loaded during the fade would find the final state.
  EXPECT_EQ(LayerState("wall"), "~f_0.000000");
  // One second of a fade that takes two, so the value must lie strictly between its start and its
  // target.
  wall->Update(1.0f);
  EXPECT_GT(wall->fade.value, 0.0f);
  EXPECT_LT(wall->fade.value, 0.75f);

  // An unknown layer, a number that is not finite: only the needs-save flag.
  session->needsSave = false;
  testutil::TraceCapture trace;
  // In turn: no arguments, an unknown layer, a value that is NaN, and a good value with an
  // infinite duration. The last shows that one bad number refuses the whole call.
  Do("SetLayerState(); SetLayerState(\"nothing\", 0.5); SetLayerState(\"sky\", 0.0 / 0.0); SetLayerState(\"sky\", 1.0, 1.0 / 0.0);");
  EXPECT_TRUE(session->needsSave);
  EXPECT_EQ(LayerState("nothing"), "(none)");
  EXPECT_EQ(LayerState("sky"), "(none)");
  // Still the value it had before the calls, so neither refused number reached the fader.
  EXPECT_FLOAT_EQ(scene->FindElement("sky")->fade.value, 1.0f);
  // Without arguments: reported, and the default layer is unknown.
  EXPECT_TRUE(trace.Contains("wrong parameter 1")) << trace.All();
  EXPECT_TRUE(trace.Contains("SetLayerState: number 1 is not finite")) << trace.All();
}

TEST_F(LookNativesTest, CameraEffectsAndLayerOrder) {
  // Moved away from 1 by hand, so that a reset to 1 can be seen; the same is done again before
  // TrackCharacter.
  scene->zoom = 2.0f;
  scene->trackCharacter = false;
  Do("ZoomOut();");
  EXPECT_EQ(scene->zoom, 1.0f);
  scene->zoom = 2.0f;
  Do("TrackCharacter(false);");
  EXPECT_EQ(scene->zoom, 2.0f) << "switching off keeps the zoom";
  Do("TrackCharacter(true);");
  // Switching tracking on sets the zoom back, which ZoomOut does too.
  EXPECT_EQ(scene->zoom, 1.0f);
  EXPECT_TRUE(scene->trackCharacter);

  // The four switches end up in different places: blur, shadow and light source on the stage, the
  // render switch on the session.
  Do("SetBlur(true); SetShadow(false); DisableSceneRender(true); SetDynamicLightSource(\"keeper\");");
  EXPECT_TRUE(stage->blurEnabled);
  EXPECT_FALSE(stage->shadowsEnabled);
  EXPECT_TRUE(session->sceneRenderDisabled);
  EXPECT_EQ(stage->lightSourceLabel, "keeper");

  // Again the rows build on each other: both refused calls must leave the 0.8 and 4.0 of the
  // first. The negative rate is not refused but taken as 0, together with its new intensity.
  const struct {
    const char* call;
    float value, rate;
  } flashes[] = {
      {"TriggerFlash(0.8, 4.0);", 0.8f, 4.0f},
      {"TriggerFlash(0.0 / 0.0, 4.0);", 0.8f, 4.0f},  // refused
      {"TriggerFlash(1.0, 1.0 / 0.0);", 0.8f, 4.0f},  // refused
      {"TriggerFlash(1.0, -2.0);", 1.0f, 0.0f},       // would grow without end
  };
  for (const auto& f : flashes) {
    Do(f.call);
    EXPECT_EQ(GetStageDisplay().flashIntensity, f.value) << f.call;
    EXPECT_EQ(GetStageDisplay().flashDecayRate, f.rate) << f.call;
  }

  // "sky" was written first and "wall" second. The front is the end of the list, so "sky" must
  // move behind "wall"; the size check shows it was moved and not copied, and that the unknown
  // label added nothing.
  Do("SetBackgroundLayerToFront(\"sky\"); SetBackgroundLayerToFront(\"nothing\");");
  ASSERT_EQ(scene->backgroundElements.size(), 2u);
  EXPECT_EQ(scene->backgroundElements.back()->label, "sky");
  EXPECT_EQ(Do("Debugout(GetVideoFrame(0));").back(), "-1") << "no widget";
}

TEST_F(LookNativesTest, CursorsAreKeptDuringACutsceneUnlessForced) {
  win32dx9::cl_CursorMgr& cursors = win32dx9::GetCursorMgr();
  // The hot spot is cut down to whole pixels, 3.7 to 3 and 4.2 to 4. A coordinate that is NaN, or
  // too large for a 32-bit whole number such as 100000000000, makes the call answer 0 and no
  // cursor is made.
  EXPECT_EQ(Do("Debugout(GuiCreateCursor(\"point\", \"gui/point\", 3.7, 4.2, 10.0, false, 0), \" \","
               " GuiCreateCursor(\"take\", \"gui/take\", 0.0, 0.0, 10.0, true, 2), \" \","
               " GuiCreateCursor(\"odd\", \"gui/odd\", 0.0 / 0.0, 0.0, 10.0, true, 2), \" \","
               " GuiCreateCursor(\"far\", \"gui/far\", 100000000000.0, 0.0, 10.0, true, 2));")
                .back(),
            "1 1 0 0");
  ASSERT_TRUE(cursors.FindCursor("point"));
  EXPECT_FALSE(cursors.FindCursor("odd"));
  EXPECT_EQ(Do("Debugout(GuiSetCursor(\"point\"));"), (Lines{"1"}));
  // Kept as a pointer, so that the refused GuiSetCursor below can be shown to leave this very
  // cursor in place.
  const auto* point = cursors.GetCurrent();
  EXPECT_EQ(point->hotX, 3);
  EXPECT_EQ(point->hotY, 4);

  // The property carries the cursor flag; while it is set GuiSetCursor answers 0, and only
  // GuiForceCursor gets through.
  session->SetGameProperty("cutscene", cl_Session::PROP_CURSOR, true);
  // Throws away anything written while the property was set, since the next check compares all
  // lines and not just the last.
  TakeSaid();
  EXPECT_EQ(Do("Debugout(GuiSetCursor(\"take\"));"), (Lines{"0"}));
  EXPECT_EQ(cursors.GetCurrent(), point);
  // Forcing gets past the cutscene but not past an unknown name, which still answers 0.
  EXPECT_EQ(Do("Debugout(GuiForceCursor(\"take\"), \" \", GuiForceCursor(\"unknown\"));"), (Lines{"1 0"}));
  EXPECT_TRUE(cursors.FindCursor("take"));
  const auto* take = cursors.GetCurrent();
  EXPECT_EQ(Do("Debugout(GuiForceCursor(0));").back(), "0");
  EXPECT_EQ(cursors.GetCurrent(), take) << "a wrong argument hides no cursor";
  // Taken away under the same name it was set with, which ends the hold on the cursor.
  session->RemoveGameProperty("cutscene");
}

TEST_F(LookNativesTest, VideoCommandsReachOnlyVideoLayers) {
  // The scene's video layer names a movie that is not there: it answers 0.
  auto* fire = dynamic_cast<cl_VideoLayer*>(scene->FindVideoLayer("fire"));
  ASSERT_NE(fire, nullptr);
  // Each known command answers in its own kind even without a movie: a number with a fraction for
  // "length", a whole number for "index", a truth value for "pause".
  EXPECT_EQ(SendVideoLayerCommand("fire", "length").GetFloat(), 0.0f);
  EXPECT_EQ(SendVideoLayerCommand("fire", "index").GetInt(), 0);
  EXPECT_TRUE(SendVideoLayerCommand("fire", "pause").GetBool());
  // Nil means that nobody understood the command, which differs from the 0 of a video layer that
  // has nothing to play. A label of another kind of layer gives nil as well.
  EXPECT_TRUE(SendVideoLayerCommand("fire", "dance").IsNil());
  for (const char* other : {"wall", "nothing"}) EXPECT_TRUE(SendVideoLayerCommand(other, "length").IsNil()) << other;
}

// Every native of the group with missing, wrong-kind and outlandish arguments.
TEST_F(LookNativesTest, EveryNativeSurvivesBadArguments) {
  // "none", "arr" and "st" are variables the script declares first: one never given a value, an
  // array of two and a structure. The longer sets also pass more arguments than many natives take.
  const std::string argumentSets[] = {
      "",
      "none, none, none, none, none, none, none, none",
      "arr, arr, arr, arr",
      "st, st, st",
      "\"wall\", 0.0 / 0.0, 1000000000000000000000000000000.0, -1000000000000000000000000000000.0, 2147483647, "
      "-2147483647, true, 1, 2",
      "\"wall\", \"wall\", \"wall\", \"wall\", \"wall\", \"wall\", \"wall\", \"wall\", \"wall\"",
      "1, 2.5, true, false, \"\", -1, 0",
  };
  testutil::TraceCapture trace;
  std::string body = "auto none; auto arr; SetSize(arr, 2); struct st; st.x = 1;\n";
  // The names come from the native table, so a new row in the group is called here without a
  // change to this test. Each is called with all seven argument sets.
  for (const char* name : gameapitest::kLookNatives)
    for (const std::string& args : argumentSets) body += std::string(name) + "(" + args + ");\n";
  // All calls share one Main, so this line is reached only if none of them stopped the script.
  body += "Debugout(\"survived\");";
  EXPECT_EQ(Do(body).back(), "survived");
  // The sets hold NaN and huge numbers. One let into a fade, the flash or the colour scale would
  // stay there and spoil later arithmetic, so the stored values are checked and not only the
  // script's end.
  for (const auto& layer : scene->backgroundElements) EXPECT_TRUE(std::isfinite(layer->fade.value));
  EXPECT_TRUE(std::isfinite(GetStageDisplay().flashIntensity));
  EXPECT_TRUE(std::isfinite(g_DynamicLightColorScale));
}

}  // namespace

}  // namespace look_natives_test
