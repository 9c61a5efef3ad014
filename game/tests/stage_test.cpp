// The stage without drawing: scene loading and the script module, zone scripts round
// each character's update, the flash, picking, characters on the stage, the dynamic
// light settings, the draw-set order and the savegame's "stage" element.
#include <tinyxml.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/module.h"
#include "foundation/tests/trace_capture.h"
#include "game/character_face.h"
#include "game/character_look_at.h"
#include "game/movement_ctrl.h"
#include "game/tests/nav_fixtures.h"
#include "game/tests/stage_fixture.h"
#include "graphics/dynamic_light.h"
#include "graphics/particle_system.h"
#include "script/run/thread.h"
#include "testing/data_copy.h"

namespace stage_test {

namespace {

using stagetest::Said;
using stagetest::StageTest;
using stagetest::WriteScene;
using stagetest::WriteScript;
using stagetest::Zone;

// The Debugout lines since the last call, without their line ends.
std::vector<std::string> TakeSaid() {
  // The list is emptied on the way out, so a call whose result is dropped serves to discard setup
  // output just before the step under test.
  std::vector<std::string> out;
  for (std::string line : Said()) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    out.push_back(line);
  }
  Said().clear();
  return out;
}

// A character that steps to the next of its points at each update.
class Mover : public cl_Character {
 public:
  // The base update runs first and the next point then overwrites the position, so any movement
  // the base made is replaced. The stage sees one jump per update, from the old place to the new
  // one; when the path is used up, the position is left as the base update leaves it.
  void Update(float dt) override {
    cl_Character::Update(dt);
    if (next < path.size()) locator.position = path[next++];
  }
  std::vector<Vector3> path;
  // Index of the point the next update takes. It has to go back to 0 when a new path is assigned,
  // otherwise the first points of that path are skipped.
  size_t next = 0;
};

// ---- scenes and their module ----------------------------------------------------

TEST_F(StageTest, ASceneNameIsOnePlainName) {
  testutil::TraceCapture trace;
  cl_Stage stage;
  // Each name breaks the rule in its own way: a parent folder, either kind of slash, two dots
  // alone, nothing at all, a leading dot and a drive-like colon.
  for (const char* name : {"../demo", "a/b", "a\\b", "..", "", ".hidden", "c:demo"}) {
    trace.Clear();
    EXPECT_FALSE(stage.LoadScene(name)) << name;
    EXPECT_TRUE(trace.Contains("is not loaded")) << name;
    ASSERT_NE(stage.scene, nullptr);  // an empty scene stays
  }
  trace.Clear();
  // This name is well formed, so it passes the name check and fails later, when nothing is found
  // for it; hence the different message.
  EXPECT_FALSE(stage.LoadScene("nowhere"));
  EXPECT_TRUE(trace.Contains("scene nowhere has neither")) << trace.All();
}

// "town_rain" keeps its full name for the scene folder and label, while the script is looked up as
// "town". Several scenes such as town_rain and town_night can therefore share one script.
TEST_F(StageTest, TheModuleIsTheNameUpToTheFirstUnderscore) {
  WriteScene("town_rain", "<Locators>" + Zone("square", 0, 0, 100, 100) + "</Locators>");
  WriteScript("town", "function OnEnter_square(string who) { Debugout(who, \" on the square in town\"); }\n");
  cl_Stage& stage = NewStage("town_rain");
  EXPECT_EQ(stage.moduleName, "town");
  EXPECT_EQ(stage.scene->label, "town_rain");
  // AddCharacter builds its own character from an actor name, so a Mover has to be set up and put
  // into the stage's list by hand.
  auto* hero = new Mover;
  hero->label = "hero";
  hero->Setup(actors->FindActor("walker"), nullptr);
  // The zone covers 0..100 in x and z. The single step from x -50 to x 50 at z 50 crosses its edge
  // once, so exactly one enter line is expected.
  hero->locator.position = Vector3(-50, 0, 50);
  hero->path = {Vector3(50, 0, 50)};
  stage.characters.push_back(hero);
  TakeSaid();
  stage.Update(0.1f);
  EXPECT_EQ(TakeSaid(), std::vector<std::string>{"hero on the square in town"});
}

TEST_F(StageTest, SceneAndBackgroundScriptsRunInTheModule) {
  WriteScene("harbour_night", "");
  WriteScript("harbour",
              "function bool IsHero(string who) { return who == \"hero\"; }\n"
              "function OnEnterScene() { Debugout(\"entered\"); }\n"
              "function Gulls() { while (true) { Sleep(1); } }\n");
  // Held outside the block below so that the thread's state can still be read after the stage has
  // been destroyed.
  ahead::tRefPtr<CSS::Thread> gulls;
  {
    cl_Stage& stage = NewStage("harbour_night");
    EXPECT_TRUE(stage.CallScriptBool("IsHero", "hero"));
    EXPECT_FALSE(stage.CallScriptBool("IsHero", "keeper"));
    // A function the module lacks is no error for the caller: the bool call answers false and the
    // scene call returns a null thread.
    EXPECT_FALSE(stage.CallScriptBool("NoSuchFunction", "hero"));
    EXPECT_EQ(stage.RunSceneScript("NoSuchFunction").Get(), nullptr);
    TakeSaid();
    EXPECT_NE(stage.RunSceneScript("OnEnterScene").Get(), nullptr);
    EXPECT_EQ(TakeSaid(), std::vector<std::string>{"entered"});
    stage.RunBackgroundScript("Gulls");
    // The background thread is recognised among all threads of the context by its "back" value. If
    // several carried that value, the last one in the list would be kept.
    for (const auto& thread : CSS::GetContext().Threads())
      if (thread->FindValue("back")) gulls = thread;
    ASSERT_NE(gulls.Get(), nullptr);
    // Gulls sleeps in an endless loop and cannot finish by itself, so the finished state checked
    // after the block can only come from the stage's end.
    EXPECT_NE(gulls->GetState(), CSS::Thread::kFinished);
    // The local reference hides the fixture's member, hence this->. After the reset that reference
    // refers to a destroyed stage and must not be used again.
    this->stage.reset();
  }
  EXPECT_EQ(gulls->GetState(), CSS::Thread::kFinished);  // ended with its stage
}

// ---- zones ----------------------------------------------------------------------

class StageZoneTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    // Zones a (0..100) and b (50..150) overlap in 50..100, and the two zones named c (300..400 and
    // 350..450) overlap in 350..400. Zones d and e stand apart. All span z 0..100, so a walk along
    // z 50 depends on x alone.
    WriteScene("zones", "<Locators>" + Zone("a", 0, 0, 100, 100) + Zone("b", 50, 0, 150, 100) +
                            Zone("c", 300, 0, 400, 100) + Zone("c", 350, 0, 450, 100) +
                            Zone("d", 600, 0, 700, 100) + Zone("e", 800, 0, 900, 100) + "</Locators>");
    // Zones a, b and c have handlers without checks. Zone d has a check that refuses, so its
    // handler must stay silent. Zone e has no check on entering and one that agrees on leaving,
    // followed by a handler that speaks first and then fails an assertion.
    WriteScript("zones",
                "function OnEnter_a(string who) { Debugout(who, \" enters a\"); }\n"
                "function OnEnter_b(string who) { Debugout(who, \" enters b\"); }\n"
                "function OnLeave_a(string who) { Debugout(who, \" leaves a\"); }\n"
                "function OnLeave_b(string who) { Debugout(who, \" leaves b\"); }\n"
                "function OnEnter_c(string who) { Debugout(who, \" enters c\"); }\n"
                "function OnLeave_c(string who) { Debugout(who, \" leaves c\"); }\n"
                "function bool CheckOnEnter_d(string who) { Debugout(\"check d\"); return false; }\n"
                "function OnEnter_d(string who) { Debugout(who, \" enters d\"); }\n"
                "function OnEnter_e(string who) { Debugout(who, \" enters e\"); }\n"
                "function bool CheckOnLeave_e(string who) { return true; }\n"
                "function OnLeave_e(string who) { Debugout(who, \" leaves e\"); Assert(false, \"the quay is "
                "flooded\"); }\n");
    // The scene and script files have to be written before this call, because the stage is loaded
    // from them here.
    NewStage("zones");
    hero = new Mover;
    hero->label = "hero";
    hero->Setup(actors->FindActor("walker"), nullptr);
    stage->characters.push_back(hero);
  }
  std::vector<std::string> Walk(float fromX, float toX) {
    // Putting the hero at the starting point runs no zone script by itself, since zones are
    // compared only round his own update. The case that starts at 375, inside both zones named c,
    // shows it: nothing is said although he was at 125 before.
    hero->locator.position = Vector3(fromX, 0, 50);
    hero->path = {Vector3(toX, 0, 50)};
    // The previous walk left the index at 1, past the end of a one-point path; without this the
    // hero would not move.
    hero->next = 0;
    TakeSaid();
    stage->Update(0.1f);
    return TakeSaid();
  }
  Mover* hero = nullptr;
};

TEST_F(StageZoneTest, EnterAndLeaveScriptsRunForTheZonesCrossed) {
  // Scripts run for each zone crossed, but a zone is passed over while another of the same name
  // holds the hero both before and after. From 375 to 325 he leaves the second c (350..450) but is
  // still in the first (300..400), so nothing is said. From 375 to 500 he leaves both, and
  // OnLeave_c runs twice.
  struct Case {
    const char* what;
    float from, to;
    std::vector<std::string> said;
  } cases[] = {
      {"into the overlap of a and b from a", 25, 75, {"hero enters b"}},
      {"out of the overlap into b", 75, 125, {"hero leaves a"}},
      {"out of one of two zones named c", 375, 325, {}},
      {"out of both zones named c at once", 375, 500, {"hero leaves c", "hero leaves c"}},
      {"into both zones named c at once", 500, 375, {"hero enters c", "hero enters c"}},
      {"a check that says no", 500, 650, {"check d"}},
      {"no check: the handler runs", 750, 850, {"hero enters e"}},
      {"standing still", 850, 850, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.from, c.to), c.said) << c.what;
}

TEST_F(StageZoneTest, AnErringZoneScriptIsReportedAndTheStageGoesOn) {
  Walk(750, 850);
  const std::vector<std::string> said = Walk(850, 950);
  ASSERT_FALSE(said.empty());
  // The handler's own line comes before its failed assertion. The report follows somewhere in the
  // later lines, so those are joined and searched for the message instead of being compared one by
  // one.
  EXPECT_EQ(said.front(), "hero leaves e");
  std::string all;
  for (const auto& line : said) all += line + "|";
  EXPECT_NE(all.find("the quay is flooded"), std::string::npos) << all;
  // An ordinary crossing afterwards shows that the failed handler stopped neither the stage nor
  // the scripts of other zones.
  EXPECT_EQ(Walk(25, 75), std::vector<std::string>{"hero enters b"});
}

TEST_F(StageZoneTest, NoZoneScriptsWhileTheEditorExists) {
  // Hooks are set as one whole, so the current set is copied and a single entry changed; starting
  // from an empty set would drop the others.
  SceneHooks hooks = GetSceneHooks();
  hooks.editorExists = [] { return true; };
  SetSceneHooks(hooks);
  // This step enters zone a and would normally say "hero enters a". Only the scripts are held
  // back, which is why the position is checked as well.
  EXPECT_EQ(Walk(-50, 25), std::vector<std::string>{});
  EXPECT_EQ(hero->locator.position.x, 25.0f);  // the character still moved
}

// ---- frame values ---------------------------------------------------------------

TEST_F(StageTest, TheFlashFadesByTheRate) {
  WriteScene("plain", "");
  cl_Stage& stage = NewStage("plain");
  StageDisplay& display = GetStageDisplay();
  EXPECT_FLOAT_EQ(display.flashDecayRate, 15.0f);
  // The intensity is multiplied by exp(-dt × rate). Starting at 1, 0.1 s at rate 15 leaves
  // exp(-1.5), about 0.223; a further 0.5 s at rate 2 multiplies by exp(-1) and leaves about
  // 0.082. The rate is read at each update, so a change applies from the next one.
  display.flashIntensity = 1.0f;
  stage.Update(0.1f);
  EXPECT_NEAR(display.flashIntensity, std::exp(-1.5f), 1e-6f);
  display.flashDecayRate = 2.0f;
  stage.Update(0.5f);
  EXPECT_NEAR(display.flashIntensity, std::exp(-1.5f) * std::exp(-1.0f), 1e-6f);
}

TEST_F(StageTest, FinishedAttachedParticlesGoEveryFrame) {
  WriteScene("plain", "");
  cl_Stage& stage = NewStage("plain");
  cl_Character* hero = stage.AddCharacter("walker", "hero", true);
  ASSERT_NE(hero, nullptr);
  hero->attachedParticles.push_back(std::make_unique<AttachedParticle>());  // no system: finished
  // The debug overlay is confirmed to be off, so the clean-up seen below cannot depend on it.
  ASSERT_FALSE(GetStageDisplay().debugOverlay);
  stage.Update(0.1f);
  EXPECT_TRUE(hero->attachedParticles.empty());
}

TEST_F(StageTest, DynamicLightValuesFallBackAndClamp) {
  // The attributes cover the ways a value can be unusable: missing (ColorRed), out of range (300
  // and -4), plain text ("dark", "far") and a word a number parser may accept ("nan"). The valid
  // ones beside them must come through unchanged.
  WriteScene("lit",
             "<DynamicLight ColorGreen=\"100\" AmbientRed=\"300\" AmbientGreen=\"-4\" AmbientBlue=\"dark\" "
             "LightSizeX=\"2\" LightOffsetY=\"40\" PointLightRange=\"far\" PointLightColor=\"nan\"/>");
  cl_Stage& stage = NewStage("lit");
  stage.UpdateDynamicLight();
  // A reference to the shared settings, not a copy, so the checks further down see what each later
  // UpdateDynamicLight writes.
  const StageLightSettings& s = GetStageLightSettings();
  EXPECT_FLOAT_EQ(s.colour[0], 1.0f);  // no "ColorRed": 255
  EXPECT_FLOAT_EQ(s.colour[1], 100.0f / 255.0f);
  EXPECT_FLOAT_EQ(s.colour[2], 1.0f);
  EXPECT_FLOAT_EQ(s.ambient[0], 1.0f);  // 300 clamped
  EXPECT_FLOAT_EQ(s.ambient[1], 0.0f);  // -4 clamped
  EXPECT_FLOAT_EQ(s.ambient[2], 1.0f);  // text: 255
  EXPECT_FLOAT_EQ(s.lightSize[0], 2.0f);
  EXPECT_FLOAT_EQ(s.lightSize[1], 0.0f);
  EXPECT_FLOAT_EQ(s.lightOffsetY, 40.0f);
  // Unusable text falls back to the field's own default rather than to zero: "far" gives a range
  // of 0.1 and "nan" gives a colour factor of 0.5.
  EXPECT_FLOAT_EQ(s.pointLightRange, 0.1f);
  EXPECT_FLOAT_EQ(s.pointLightColor, 0.5f);
  EXPECT_FLOAT_EQ(s.pointLightAmbient, 0.5f);
  EXPECT_FLOAT_EQ(s.lightPosSclZ, 1.0f);
  EXPECT_FLOAT_EQ(s.lightPosOffZ, 1.0f);
  EXPECT_FLOAT_EQ(s.pointLightOffsetZ, 0.0f);
  // Colour bytes: 0.5 × 255 × channel.
  EXPECT_EQ(s.pointColour, 0xFF000000u | 128u << 16 | 50u << 8 | 128u);
  // The ambient channels are 1, 0 and 1 after clamping. At the factor 0.5 they become 127.5,
  // rounded up to 128, then 0, then 128 again, under a full alpha byte.
  EXPECT_EQ(s.pointAmbient, 0xFF000000u | 128u << 16 | 0u << 8 | 128u);
  EXPECT_FLOAT_EQ(gfx::GetDynamicLightSettings().color[1], 100.0f / 255.0f);

  // The light stands over the player, raised by LightOffsetY.
  cl_Character* hero = stage.AddCharacter("walker", "hero", false);
  ASSERT_TRUE(stage.SetPlayerCharacter("hero"));
  hero->locator.position = Vector3(0, 0, 0);
  stage.UpdateDynamicLight();
  float x, y, depth;
  // The offset is added in world space before projecting: a player at the origin with LightOffsetY
  // 40 puts the light where the camera shows (0, 40, 0).
  stage.scene->camera.WorldToScreen(x, y, depth, Vector3(0, 40, 0));
  EXPECT_FLOAT_EQ(s.screenPosition.x, x);
  EXPECT_FLOAT_EQ(s.screenPosition.y, y);
  // Without a source the position stays.
  stage.SetPlayerCharacter("");
  // The hero is moved well away, so a light that still followed him would end at another x.
  hero->locator.position = Vector3(300, 0, 0);
  stage.UpdateDynamicLight();
  EXPECT_FLOAT_EQ(s.screenPosition.x, x);
  // Naming a character as the light source works without a player, so the light now moves to the
  // hero's new place.
  stage.lightSourceLabel = "hero";
  stage.UpdateDynamicLight();
  EXPECT_NE(s.screenPosition.x, x);
}

TEST(StageDrawSet, MinusOneFirstThenFarthestFirstTiesInInsertionOrder) {
  SceneParticle early, plain;
  early.render_sorting_mode = -1;
  std::vector<cl_Stage::DrawEntry> set;
  // Made-up addresses that only tell the entries apart: layer 0 is 16, layer 1 is 32, and none is
  // null. They point at nothing, so SortDrawSet must never look inside a layer.
  auto layer = [](int i) { return reinterpret_cast<cl_Layer*>(uintptr_t(16 * (i + 1))); };
  set.push_back({500.0f, layer(0), nullptr, nullptr});
  set.push_back({900.0f, layer(1), nullptr, nullptr});
  set.push_back({-5.0f, nullptr, nullptr, &early});
  set.push_back({500.0f, layer(2), nullptr, nullptr});
  set.push_back({700.0f, nullptr, nullptr, &plain});
  set.push_back({5000.0f, nullptr, nullptr, &early});
  set.push_back({500.0f - 10000.0f, layer(3), nullptr, nullptr});  // an occluder's place
  cl_Stage::SortDrawSet(set);
  std::vector<float> keys;
  for (const auto& e : set) keys.push_back(e.key);
  // Larger keys are farther away and come first, but particles of mode -1 lead whatever their key:
  // -5 stands before 5000, so farthest-first does not hold among them. The occluder's 500 - 10000
  // = -9500 puts it last, over everything else.
  EXPECT_EQ(keys, (std::vector<float>{-5.0f, 5000.0f, 900.0f, 700.0f, 500.0f, 500.0f, -9500.0f}));
  EXPECT_EQ(set[4].layer, layer(0));  // equal depths keep their order
  EXPECT_EQ(set[5].layer, layer(2));
}

// ---- characters and picking -----------------------------------------------------

class StagePickTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    // "door" covers the whole 1280 x 720 picture and is listed first, so it answers wherever no
    // character does. The small "crate" lies inside it and can be reached only when the door is
    // skipped.
    WriteScene("pick",
               "<HotSpots><HotSpot label=\"door\"><Point x=\"0\" y=\"0\"/><Point x=\"1280\" y=\"0\"/>"
               "<Point x=\"1280\" y=\"720\"/><Point x=\"0\" y=\"720\"/></HotSpot>"
               "<HotSpot label=\"crate\"><Point x=\"0\" y=\"0\"/><Point x=\"100\" y=\"0\"/>"
               "<Point x=\"100\" y=\"100\"/><Point x=\"0\" y=\"100\"/></HotSpot></HotSpots>"
               "<Locators><Locator label=\"post\" x=\"400\" y=\"0\" z=\"0\"/></Locators>");
    NewStage("pick");
    hero = stage->AddCharacter("walker", "hero", true);
    ASSERT_NE(hero, nullptr);
    // The untouched box is the reference the tests compare with, so it is taken before any
    // property or position changes.
    box = stage->GetCharacterScreenRect(hero);
  }
  std::string Pick(float x, float y) {
    base::String label;
    return stage->PickObject({x, y}, label) ? label.CStr() : "(nothing)";
  }
  Vector2 Middle() const { return {(box.left + box.right) / 2, (box.top + box.bottom) / 2}; }
  cl_Character* hero = nullptr;
  StageRect box;
};

TEST_F(StagePickTest, TheBoxStandsOnTheCharactersFeet) {
  float x, y, depth;
  stage->scene->camera.WorldToScreen(x, y, depth, hero->locator.position);
  EXPECT_LT(box.left, x);
  EXPECT_GT(box.right, x);
  EXPECT_LT(box.top, y);  // 160 units up
  EXPECT_GT(box.bottom, y - 1.0f);
  EXPECT_GT(box.right - box.left, 50.0f);
  const StageRect none = stage->GetCharacterScreenRect(nullptr);
  EXPECT_EQ(none.left + none.top + none.right + none.bottom, 0.0f);
}

TEST_F(StagePickTest, CharactersComeBeforeHotspotsAndThePlayerNever) {
  const Vector2 m = Middle();
  EXPECT_EQ(Pick(m.x, m.y), "hero");
  // Clicking uses the closed box: both corners still hit the hero, while half a unit past the
  // right edge falls through to the door behind him.
  EXPECT_EQ(Pick(box.left, box.top), "hero");  // edges count
  EXPECT_EQ(Pick(box.right, box.bottom), "hero");
  EXPECT_EQ(Pick(box.right + 0.5f, box.bottom), "door");
  EXPECT_EQ(Pick(50, 50), "door");  // the first active hotspot
  ASSERT_TRUE(stage->SetPlayerCharacter("hero"));
  EXPECT_EQ(Pick(m.x, m.y), "door");
  // Each reason for leaving the hero out is undone before the next one is tried, so player,
  // ignored and invisible are each shown to be enough alone.
  stage->SetPlayerCharacter("");
  hero->SetIgnored(true);
  EXPECT_EQ(Pick(m.x, m.y), "door");
  hero->SetIgnored(false);
  hero->visible = false;
  EXPECT_EQ(Pick(m.x, m.y), "door");
  hero->visible = true;
  cl_Character* keeper = stage->AddCharacter("walker", "keeper", true);
  EXPECT_EQ(Pick(m.x, m.y), "hero");  // the first added of two on one spot
  stage->RemoveCharacter("hero");
  EXPECT_EQ(Pick(m.x, m.y), "keeper");
  EXPECT_EQ(stage->FindCharacter("keeper"), keeper);
}

TEST_F(StagePickTest, TheOverlayHoversTheFirstCharacterThenALocator) {
  // Feeds one mouse move through the system and updates the stage with no time passing, so only
  // the hovered label is refreshed. Mouse positions are whole pixels, which is why the callers
  // round towards the side they want to test.
  const auto hover = [&](float x, float y) {
    base::InputEvent move;
    move.type = base::InputEvent::MOUSE_MOVE;
    move.x = int16_t(std::lround(x)), move.y = int16_t(std::lround(y));
    system.HandleEvent(move);
    stage->Update(0.0f);
    return std::string(GetStageDisplay().hoveredLabel.CStr());
  };
  GetStageDisplay().debugOverlay = true;
  stage->AddCharacter("walker", "keeper", true);   // on the same spot, added later
  ASSERT_TRUE(stage->SetPlayerCharacter("hero"));  // the player hovers too
  const Vector2 m = Middle();
  EXPECT_EQ(hover(m.x, m.y), "hero");
  // The box edge may lie between pixels. With a left edge at 600.4 the pixel 600 is outside and
  // nothing is hovered; with an edge at exactly 600 it is inside.
  EXPECT_EQ(hover(std::floor(box.left), m.y), std::floor(box.left) >= box.left ? "hero" : "");
  EXPECT_EQ(hover(std::ceil(box.right), m.y), "");  // the right edge is out
  float x, y, depth;
  stage->scene->camera.WorldToScreen(x, y, depth, Vector3(400, 0, 0));
  EXPECT_EQ(hover(x - 14, y), "") << "locators only with their display";
  GetSceneDeveloperDisplay().locators = true;
  // A locator answers up to 14 pixels to the left and no longer at 15. If it is shown at x 700.3,
  // this probes 687, which is 13.3 away, and the next line probes 685, which is 15.3 away.
  EXPECT_EQ(hover(std::ceil(x) - 14, std::round(y)), "post");
  EXPECT_EQ(hover(std::floor(x) - 15, std::round(y)), "");
  // The display switches are shared by the whole program, so they are put back for the tests that
  // follow.
  GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
}

TEST_F(StagePickTest, AHotspotInStateZeroLetsTheClickThrough) {
  SceneHooks hooks = GetSceneHooks();
  // Only the door is reported as state 0; other labels get back the fallback the caller offered
  // and so stay active. At (50, 50) the pick then passes on to the crate, while (500, 500) lies
  // outside the crate and finds nothing.
  hooks.getObjectInfoValue = [](const char*, const char* label, const char*, int32_t fallback) {
    return std::string(label) == "door" ? 0 : fallback;
  };
  SetSceneHooks(hooks);
  EXPECT_EQ(Pick(50, 50), "crate");
  EXPECT_EQ(Pick(500, 500), "(nothing)");
}

TEST_F(StagePickTest, BoundariesCountOnlyAfterAPositiveLeft) {
  // The other three boundaries are set throughout, so the left value alone decides whether they
  // are taken into account.
  for (const char* name : {"boundary_right", "boundary_top", "boundary_bottom"})
    hero->SetFloatProperty(name, 100.0f);
  struct Case {
    const char* left;  // null: missing
    bool changes;
  } cases[] = {{nullptr, false}, {"0", false}, {"-5", false}, {"10", true}};
  for (const Case& c : cases) {
    // The attribute is removed first so that the null case tests a missing value and not the one
    // left by the case before it.
    hero->GetProperties()->RemoveAttribute("boundary_left");
    if (c.left) hero->GetProperties()->SetAttribute("boundary_left", c.left);
    const StageRect r = stage->GetCharacterScreenRect(hero);
    const bool same =
        r.left == box.left && r.right == box.right && r.top == box.top && r.bottom == box.bottom;
    EXPECT_EQ(!same, c.changes) << (c.left ? c.left : "missing");
  }
  // Left given without right: only the left moves.
  hero->GetProperties()->RemoveAttribute("boundary_right");
  hero->GetProperties()->SetAttribute("boundary_left", "10");
  const StageRect r = stage->GetCharacterScreenRect(hero);
  EXPECT_GT(r.left, box.left);
  EXPECT_FLOAT_EQ(r.right, box.right);
  // The top boundary is still set to 100 here, yet the top edge is expected to stay where it was
  // while the right boundary is missing.
  EXPECT_FLOAT_EQ(r.top, box.top);
}

TEST(StageRectTest, HoverLeavesOutTheRightAndBottomEdges) {
  const StageRect r{10, 20, 30, 40};
  // (30, 40) is the far corner and belongs to the closed box. The half-open test drops x 30 and y
  // 40 but keeps the near corner (10, 20), so two boxes that share an edge never both claim a
  // point on it.
  EXPECT_TRUE(r.Contains({30, 40}));
  EXPECT_FALSE(r.ContainsHalfOpen({30, 30}));
  EXPECT_FALSE(r.ContainsHalfOpen({20, 40}));
  EXPECT_TRUE(r.ContainsHalfOpen({10, 20}));
}

TEST_F(StageTest, AddingFindingAndRemovingCharacters) {
  WriteScene("plain", "");
  // Has to be written before the stage loads, since the character scale of 1.5 expected below
  // comes from this project file.
  testutil::WriteText("Scenes/plain/ProjectFile.xml",
                      "<Project name=\"plain\" w=\"1280\" h=\"720\" character_scale=\"1.5\"/>");
  cl_Stage& stage = NewStage("plain");
  testutil::TraceCapture trace;
  EXPECT_EQ(stage.AddCharacter("ghost", "hero", true), nullptr);
  EXPECT_TRUE(trace.Contains("ERROR: Actor 'ghost' not found. Character 'hero' was not created."))
      << trace.All();
  // A label becomes an element name in the savegame, so names XML cannot take are refused: empty,
  // starting with a digit, or holding a space, markup, a slash or a stray non-ASCII byte.
  for (const char* bad : {"", "1st", "two words", "a<b", "x/y", "\xe9t\xe9"}) {
    trace.Clear();
    EXPECT_EQ(stage.AddCharacter("walker", bad, true), nullptr) << bad;
    EXPECT_TRUE(trace.Contains("was not created")) << bad;
  }
  // Two characters may share a label. Finding, choosing the player and removing all act on the
  // first one added.
  cl_Character* a = stage.AddCharacter("walker", "twin", true);
  cl_Character* b = stage.AddCharacter("walker", "twin", true);
  cl_Character* wall = stage.AddCharacter("wall", "wall_1", true);
  ASSERT_TRUE(a && b && wall);
  EXPECT_FLOAT_EQ(a->scale, 1.5f);
  float scale = 0;
  EXPECT_TRUE(a->GetFloatProperty("scale", scale));
  EXPECT_FLOAT_EQ(scale, 1.5f);
  EXPECT_EQ(stage.FindCharacter("twin"), a);
  EXPECT_EQ(stage.FindCharacter(nullptr), nullptr);
  EXPECT_TRUE(stage.SetPlayerCharacter("twin"));
  EXPECT_FALSE(stage.SetPlayerCharacter("nobody"));
  EXPECT_EQ(stage.player, a);
  stage.RemoveCharacter("twin");  // the first, the player
  // Removing the player also clears the stage's player pointer, which would otherwise point at a
  // deleted character.
  EXPECT_EQ(stage.player, nullptr);
  EXPECT_EQ(stage.FindCharacter("twin"), b);
  stage.RemoveCharacter("nobody");
  EXPECT_EQ(stage.characters.size(), 2u);

  // Obstacles: every avoiding character but the one walking.
  b->locator.position = Vector3(5, 0, 7);
  std::vector<Obstacle> obstacles;
  // Nobody is called "someone", so no one is left out for being the walker. The walker is matched
  // by label, which is why asking for "twin" below gives an empty list.
  stage.CollectObstacles(obstacles, "someone");
  ASSERT_EQ(obstacles.size(), 1u);  // the occluder does not avoid
  EXPECT_FLOAT_EQ(obstacles[0].x, 5.0f);
  EXPECT_FLOAT_EQ(obstacles[0].z, 7.0f);
  EXPECT_FLOAT_EQ(obstacles[0].radius, 100.0f);
  obstacles.clear();
  stage.CollectObstacles(obstacles, "twin");
  EXPECT_TRUE(obstacles.empty());

  wall->scale = 3.0f;
  // The wall goes back to 1 and not to the project's 1.5: the scene's character scale is for the
  // figures, while an occluder keeps its own size.
  stage.ResetCharacterScales();
  EXPECT_FLOAT_EQ(wall->scale, 1.0f);
  EXPECT_FLOAT_EQ(b->scale, 1.5f);
}

// ---- the "stage" element --------------------------------------------------------

class StageXmlTest : public StageTest {
 protected:
  void SetUp() override {
    StageTest::SetUp();
    // The save holds a particle attachment that names a file in this folder, and it can only be
    // loaded again if that file is there.
    datacopy::CopyDataPart("particles", "particles");
    WriteScene("plain", "");
  }
  // A fresh stage on the scene with a 10 x 10 walk mesh.
  cl_Stage& Fresh() {
    cl_Stage& s = NewStage("plain");
    navtest::GridLayout grid;
    grid.size = 100.0f;
    // Ten cells of 100 from -500 cover -500..500 both ways, so every place used in these tests
    // lies on the mesh.
    grid.originX = grid.originZ = -500.0f;
    grid.cols = grid.rows = 10;
    s.scene->walkMesh = navtest::MakeGrid(grid).release();
    return s;
  }
  // Turns the element into text, attribute order included, so that two saves can be compared as a
  // whole.
  static std::string Print(const TiXmlElement& e) {
    TiXmlPrinter printer;
    e.Accept(&printer);
    return printer.CStr();
  }
};

TEST_F(StageXmlTest, TheStageComesBackAsItWasSaved) {
  cl_Stage& first = Fresh();
  cl_Character* hero = first.AddCharacter("walker", "hero", true);
  cl_Character* lamp = first.AddCharacter("prop", "lamp", true);
  cl_Character* keeper = first.AddCharacter("walker", "keeper", false);
  cl_Character* lamp2 = first.AddCharacter("prop", "lamp", true);
  ASSERT_TRUE(hero && lamp && keeper && lamp2);
  // A vertical character is kept off the walk mesh, so its height of 55 must survive the round
  // trip; on loading it gets no scene mesh, unlike the hero.
  first.SetVertical(keeper, true);
  base::cl_Locator at;
  at.position = Vector3(120, 0, -40);
  at.rotation = Quaternion::FromYawPitchRoll(1.25f, 0, 0);
  hero->SetPosition(at, 1, Vector3());
  at.position = Vector3(-10, 55, 30);
  keeper->SetPosition(at, 1, Vector3());
  hero->SetAvoidance(false);
  hero->SetFloatProperty("boundary_left", 12.0f);
  hero->GetProperties()->SetAttribute("mood", "cheerful");
  // The attachments are written as child elements of the properties, not as live attachments.
  // Loading the save is what turns them into attachedObjects and attachedParticles.
  TiXmlElement link("AttachedObject");
  link.SetAttribute("character", "lamp");
  link.SetAttribute("bone_index", 3);
  link.SetDoubleAttribute("scale", 0.5);
  hero->GetProperties()->InsertEndChild(link);
  TiXmlElement spark("AttachedParticle");
  spark.SetAttribute("particle_filename", "particles/sparks.xml");
  spark.SetAttribute("particle_label", "sparkle");
  spark.SetAttribute("bone_index", 2);
  spark.SetAttribute("particle_mode", 1);
  hero->GetProperties()->InsertEndChild(spark);
  lamp->GetProperties()->SetAttribute("is_attachment", 1);
  ASSERT_TRUE(first.SetPlayerCharacter("keeper"));

  TiXmlElement saved("stage");
  first.WriteXml(saved);
  const std::string text = Print(saved);
  EXPECT_NE(text.find("<stage player=\"keeper\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<hero actor=\"walker\" vertical=\"0\">"), std::string::npos) << text;
  EXPECT_NE(text.find("<keeper actor=\"walker\" vertical=\"1\">"), std::string::npos) << text;

  // Copied by value now, because the hero is destroyed together with the first stage on the next
  // line.
  const Quaternion turn = hero->locator.rotation;
  cl_Stage& second = Fresh();  // the first stage ends here
  second.ReadXml(saved);
  ASSERT_EQ(second.characters.size(), 4u);
  std::string order;
  for (const cl_Character* c : second.characters) order += std::string(c->label.CStr()) + ",";
  EXPECT_EQ(order, "hero,lamp,keeper,lamp,");
  cl_Character* hero2 = second.characters[0];
  cl_Character* keeper2 = second.characters[2];
  EXPECT_EQ(hero2->actor->GetLabel(), "walker");
  EXPECT_EQ(second.characters[1]->actor->GetLabel(), "prop");
  EXPECT_FALSE(second.IsVertical(hero2));
  EXPECT_TRUE(second.IsVertical(keeper2));
  EXPECT_EQ(hero2->GetSceneWalkMesh(), second.scene->walkMesh);
  EXPECT_EQ(keeper2->GetSceneWalkMesh(), nullptr);
  EXPECT_NEAR(hero2->locator.position.x, 120.0f, 1e-3f);
  EXPECT_NEAR(hero2->locator.position.z, -40.0f, 1e-3f);
  EXPECT_NEAR(keeper2->locator.position.y, 55.0f, 1e-3f);
  EXPECT_NEAR(hero2->locator.rotation.y, turn.y, 1e-5f);
  EXPECT_NEAR(hero2->locator.rotation.w, turn.w, 1e-5f);
  EXPECT_FALSE(hero2->HasAvoidance());
  EXPECT_STREQ(hero2->GetProperties()->Attribute("mood"), "cheerful");
  float left = 0;
  EXPECT_TRUE(hero2->GetFloatProperty("boundary_left", left));
  EXPECT_FLOAT_EQ(left, 12.0f);
  ASSERT_EQ(hero2->attachedObjects.size(), 1u);
  // The save names the attached character by label alone, so with two lamps the link goes to the
  // first.
  EXPECT_EQ(hero2->attachedObjects[0].character, second.characters[1]);  // the first "lamp"
  EXPECT_EQ(hero2->attachedObjects[0].boneIndex, 3);
  EXPECT_FLOAT_EQ(hero2->attachedObjects[0].scale, 0.5f);
  ASSERT_EQ(hero2->attachedParticles.size(), 1u);
  EXPECT_NE(hero2->attachedParticles[0]->system, nullptr);
  EXPECT_EQ(hero2->attachedParticles[0]->label, "sparkle");
  EXPECT_EQ(hero2->attachedParticles[0]->boneIndex, 2);
  EXPECT_EQ(hero2->attachedParticles[0]->mode, 1);
  EXPECT_TRUE(second.IsAttachment(second.characters[1]));
  EXPECT_FALSE(second.IsAttachment(hero2));
  EXPECT_EQ(second.player, keeper2);

  // A character put on the stage without AddCharacter and a label no element can
  // have is left out of the save, with a trace.
  auto* odd = new cl_Character;
  odd->label = "two words";
  second.characters.push_back(odd);
  testutil::TraceCapture trace;

  // And a second save reads the same.
  TiXmlElement again("stage");
  second.WriteXml(again);
  // The unnamed extra leaves no trace in the output, so the text equals the first save in order,
  // numbers and attachments alike.
  EXPECT_EQ(Print(again), text);
  EXPECT_TRUE(trace.Contains("'two words' is not saved")) << trace.All();
}

TEST_F(StageXmlTest, BadElementsFallBackToDefaults) {
  testutil::TraceCapture trace;
  TiXmlDocument doc;
  doc.Parse(
      "<stage player=\"ghost\">"
      "<nobody actor=\"stranger\"/>"
      "<hero actor=\"walker\" vertical=\"yes\"><pos x=\"abc\" y=\"1\" z=\"2\"/><rot x=\"q\" w=\"w\"/>"
      "<Properties scale=\"-3\"/>"
      "<AttachedObject character=\"ghost\" bone_index=\"x\"/>"
      "<AttachedParticle particle_filename=\"../../etc/passwd\" particle_label=\"p\"/>"
      "<AttachedParticle particle_filename=\"/etc/passwd\"/>"
      "<AttachedParticle particle_filename=\"particles/none.xml\"/></hero>"
      "<odd actor=\"walker\"><pos x=\"nan\" y=\"inf\" z=\"1e999\"/><rot x=\"0\" y=\"0\" z=\"0\" "
      "w=\"0\"/></odd>"
      "<bare/>"
      "</stage>");
  // The text is well-formed XML, so everything that goes wrong afterwards comes from values and
  // not from parsing.
  ASSERT_FALSE(doc.Error());
  cl_Stage& stage = Fresh();
  stage.ReadXml(*doc.RootElement());
  EXPECT_TRUE(trace.Contains("Actor 'stranger' not found")) << trace.All();
  // Of the four elements two remain: "nobody" names an unknown actor and "bare" names none at all,
  // while "hero" and "odd" are kept with their unusable values replaced.
  ASSERT_EQ(stage.characters.size(), 2u);
  cl_Character* hero = stage.characters[0];
  EXPECT_EQ(hero->label, "hero");
  EXPECT_FALSE(stage.IsVertical(hero));
  // Each coordinate falls back on its own: "abc" becomes 0 while the valid z of 2 is kept.
  EXPECT_FLOAT_EQ(hero->locator.position.x, 0.0f);
  EXPECT_FLOAT_EQ(hero->locator.position.z, 2.0f);
  EXPECT_FLOAT_EQ(hero->locator.rotation.w, 1.0f);
  EXPECT_GT(hero->scale, 0.0f);
  ASSERT_EQ(hero->attachedObjects.size(), 1u);
  // The link to an unknown character is kept with a null pointer and bone -1, so code that walks
  // attachedObjects must expect null.
  EXPECT_EQ(hero->attachedObjects[0].character, nullptr);
  EXPECT_EQ(hero->attachedObjects[0].boneIndex, -1);
  // All three particle files are turned down: one climbs out of the data folder, one is an
  // absolute path and one does not exist. No empty entry is left behind.
  EXPECT_TRUE(hero->attachedParticles.empty());
  EXPECT_TRUE(trace.Contains("attached particle")) << trace.All();
  cl_Character* odd = stage.characters[1];
  EXPECT_TRUE(std::isfinite(odd->locator.position.x) && std::isfinite(odd->locator.position.y) &&
              std::isfinite(odd->locator.position.z));
  // A quaternion of four zeros describes no turn, so the identity, with w = 1, takes its place.
  EXPECT_FLOAT_EQ(odd->locator.rotation.w, 1.0f);
  EXPECT_TRUE(trace.Contains("'odd' has a place or turn that is not a number")) << trace.All();
  EXPECT_EQ(stage.player, nullptr);
}

}  // namespace

namespace {

// The demo's harbour with its scene script: the hero walks from "start" to "door".
TEST(StageDemo, TheHeroLeavesStartAndReachesTheDoor) {
  namespace fs = std::filesystem;
  // Declared first, so the folder is removed last, after the working folder has been set back to
  // the old one at the end.
  testutil::ScratchDir dir;
  const fs::path old = fs::current_path();
  const fs::path data = fs::path(QUARVEL_SOURCE_DIR) / "data";
  for (const char* part : {"characters", "Scenes", "scripts", "particles"})
    datacopy::CopyDataPart(part, dir.path() / part);
  fs::create_directories(dir.path() / "data");
  fs::current_path(dir.path());
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  ResetGameOptions();
  stagetest::StartScripts();
  {
    // This block ends the stage, the actors and the system before the scripts are stopped below,
    // so a stage with running threads never outlives the script context.
    base::cl_System system;
    cl_ActorManager actors;
    actors.LoadCharacterList("characters/characters.xml");
    cl_Stage stage;
    EXPECT_EQ(stage.GetWalkMeshOrigin(), Vector3());  // no scene yet
    ASSERT_TRUE(stage.LoadScene("demo"));
    EXPECT_EQ(stage.moduleName, "demo");
    {
      // The origin is the centre of the mesh's first face, recomputed here as the mean of its
      // corners. The check against zero afterwards makes sure the demo's value differs from the
      // answer given without a scene.
      const base::cl_Mesh::Face* first = stage.scene->walkMesh->faces.front();
      Vector3 centre;
      for (int32_t i = 0; i < first->vertices.Count(); ++i) centre = centre + first->vertices[i]->position;
      centre = centre * (1.0f / float(first->vertices.Count()));
      EXPECT_LT((stage.GetWalkMeshOrigin() - centre).Length(), 1e-3f);
      EXPECT_NE(stage.GetWalkMeshOrigin(), Vector3());
    }
    cl_Character* hero = stage.AddCharacter("male", "hero", true);
    ASSERT_NE(hero, nullptr);
    hero->SetPosition(stage.scene->FindLocator("start")->locator, 1, Vector3());
    {
      // A head turns to another character of the stage that plays.
      // Expectations only: a failed assertion here would leave the scratch folder as
      // the working folder of the tests after this one.
      cl_Character* keeper = stage.AddCharacter("female", "keeper", true);
      EXPECT_NE(keeper, nullptr);
      CharacterFace* face = hero->GetFace();
      EXPECT_TRUE(face && face->GetLookAt());
      if (keeper && face && face->GetLookAt()) {
        face->LookAtObject("keeper", 0.5f, 1.0f);
        EXPECT_EQ(face->GetLookAt()->GetTargetLabel(), "keeper");
        // An unknown target clears the label instead of leaving the head on the previous one.
        face->LookAtObject("nobody", 0.5f, 1.0f);
        EXPECT_EQ(face->GetLookAt()->GetTargetLabel(), "");
      }
      stage.RemoveCharacter("keeper");
    }
    stage.Update(0.1f);  // standing in "start": nothing to say
    EXPECT_TRUE(TakeSaid().empty());
    hero->GetMovementCtrl()->WalkToPoint(stage.scene->FindLocator("door")->locator.position, nullptr, false,
                                         true);
    std::vector<std::string> said;
    // At most 300 frames of 1/30 s, so 10 seconds of stage time. The loop ends as soon as both
    // lines are in; a hero who never arrives makes the comparison fail instead of hanging the
    // test.
    for (int frame = 0; frame < 300 && said.size() < 2; ++frame) {
      stage.Update(1.0f / 30.0f);
      for (const std::string& line : TakeSaid()) said.push_back(line);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"hero left start", "hero at the door"}));
  }
  stagetest::StopScripts();
  fs::current_path(old);
}

}  // namespace

namespace {

// A fenced block of the guide's "Scenes on the stage": the first of that language ("": a
// block without one).
std::string GuideBlock(const std::string& language) {
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  std::string line, text;
  bool inSection = false, inBlock = false, wanted = false;
  while (std::getline(in, line)) {
    // Headings count only outside a fenced block, so a code line that starts with "## " does not
    // end the section.
    if (!inBlock && line.rfind("## ", 0) == 0) inSection = line == "## Scenes on the stage";
    if (!inSection) continue;
    if (line.rfind("```", 0) == 0) {
      if (inBlock && wanted) return text;
      // Only an opening fence can be the wanted one, and the whole line must match: an empty
      // language accepts a bare fence but not one that names a language. The closing fence of a
      // wanted block has already returned the text above.
      wanted = !inBlock && line == "```" + language;
      inBlock = !inBlock;
      continue;
    }
    if (inBlock && wanted) text += line + "\n";
  }
  // Also reached when the guide cannot be opened or the block is never closed, so callers check
  // for an empty result before using it.
  return "";
}

TEST_F(StageTest, TheGuidesZoneHandlersSayWhatTheGuideSays) {
  const std::string script = GuideBlock("cis");
  // The terminal's lines after it, without the scripts' tag.
  std::string said;
  std::istringstream shown(GuideBlock(""));
  // The tag "script : " is 9 characters long and is cut only from lines that begin with it; other
  // lines are kept whole.
  for (std::string line; std::getline(shown, line);)
    said += line.substr(line.rfind("script : ", 0) == 0 ? 9 : 0) + "\n";
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(said.empty());
  WriteScene("yard_night", "<Locators>" + Zone("start", -100, -100, 100, 100) +
                               Zone("door", 300, -100, 500, 100) + "</Locators>");
  WriteScript("yard", script);
  cl_Stage& stage = NewStage("yard_night");
  const auto walker = [&](const char* label, std::vector<Vector3> path) {
    auto* c = new Mover;
    c->label = label;
    c->Setup(actors->FindActor("walker"), nullptr);
    // The start is taken from the path before the path is moved into the character. It is also the
    // first point stepped to, so the first update leaves everyone in place.
    c->locator.position = path.front();
    c->path = std::move(path);
    stage.characters.push_back(c);
  };
  // In the second update the hero steps from 0 to 200 and leaves "start" (-100..100), and in the
  // third he reaches 400 inside "door" (300..500). The keeper tries the door in the second update.
  // Characters are updated in list order, so adding the hero first puts his line before hers.
  walker("hero", {Vector3(0, 0, 0), Vector3(200, 0, 0), Vector3(400, 0, 0)});
  walker("keeper", {Vector3(600, 0, 0), Vector3(400, 0, 0)});  // the check keeps her out
  TakeSaid();
  std::string out;
  for (int i = 0; i < 3; ++i) {
    stage.Update(0.1f);
    for (const std::string& line : TakeSaid()) out += line + "\n";
  }
  EXPECT_EQ(out, said);
}

}  // namespace

}  // namespace stage_test
