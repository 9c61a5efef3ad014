// Action sequences and completion events: scripts parked on actions by test natives,
// skipped by clicks (speech only), ended by timers, stopped by the player, skipped in
// and out of cutscene mode, and woken by completion events found by action number.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "backend/snd.h"
#include "foundation/tests/trace_capture.h"
#include "game/completion_event.h"
#include "game/movement_ctrl.h"
#include "game/tests/session_fixture.h"
#include "game/virtual_screen.h"
#include "platform/sound.h"
#include "script/run/context.h"
#include "script/tests/value_makers.h"

namespace action_mgr_test {

namespace {

using sessiontest::SessionTest;
using sessiontest::TakeSaid;
using sessiontest::TestNative;
using Lines = std::vector<std::string>;
using testvals::F;
using testvals::Str;

// What the natives leave for the test.
struct Parked {
  std::vector<uint32_t> numbers;  // actions in the order the scripts made them
  std::vector<std::unique_ptr<cl_GameActionCompletionEvent>> events;  // kept, not handed over
  std::vector<float> speechVolumes, playerVolumes;
};
// Global because the natives are lambdas without captures and have no other way to reach the test.
// SetUp and TearDown both clear it, so nothing carries over between tests.
Parked g_parked;

// Looks the newest action up by number instead of keeping a pointer, since the manager deletes
// actions once they are done. Null when nothing was parked or the action is gone.
cl_GameAction* Last() {
  cl_Session* session = cl_Session::GetCurrent();
  return session && !g_parked.numbers.empty() ? session->actionMgr.FindAction(g_parked.numbers.back())
                                              : nullptr;
}

class ActionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    g_parked = Parked();
    CSS::Context& context = CSS::GetContext();
    // Act(name, object, timer, stoppable): parks the calling script on a new action.
    context.BindFunction("Act", new TestNative([](CSS::t_Interface& call, CSS::Var&) {
                           // The calling thread stops here until the action ends; the script line
                           // after Act runs only then.
                           cl_GameAction* action =
                               cl_Session::GetCurrent()->actionMgr.WaitForCompletion(call.thread);
                           action->name = call.GetArg(0)->GetCString();
                           action->args[0] = call.GetArg(1)->GetCString();
                           action->timer = call.GetArg(2)->GetFloat();
                           action->stoppable = call.GetArg(3)->GetBool();
                           g_parked.numbers.push_back(action->number);
                           // The event is stored and not passed on, so it fires only when a test
                           // calls Fire. events[i] belongs to numbers[i] as long as a test uses
                           // Act alone, because Walk adds a number without an event.
                           g_parked.events.emplace_back(CreateGameActionCompletionEvent(action));
                         }));
    // Walk(who, x, z, stoppable): a real walk whose controller holds the event.
    context.BindFunction("Walk", new TestNative([](CSS::t_Interface& call, CSS::Var&) {
                           cl_Session* session = cl_Session::GetCurrent();
                           cl_GameAction* action = session->actionMgr.WaitForCompletion(call.thread);
                           action->name = "walk";
                           action->args[0] = call.GetArg(0)->GetCString();
                           action->stoppable = call.GetArg(3)->GetBool();
                           g_parked.numbers.push_back(action->number);
                           // The character is used without a check, so Walk needs a stage that
                           // holds it, as WalkActionTest sets up.
                           cl_Character* who = session->stage->FindCharacter(action->args[0].CStr());
                           who->GetMovementCtrl()->WalkToPoint(
                               Vector3(call.GetArg(1)->GetFloat(), 0.0f, call.GetArg(2)->GetFloat()),
                               CreateGameActionCompletionEvent(action), true, false);
                         }));
    context.BindFunction("EndCut", new TestNative([](CSS::t_Interface&, CSS::Var&) {
                           cl_Session::GetCurrent()->actionMgr.SetCutsceneMode(false);
                         }));
    // Records the channel volumes at the moment the script runs, which lets a test see values that
    // exist only during a skip.
    context.BindFunction("Probe", new TestNative([](CSS::t_Interface&, CSS::Var&) {
                           g_parked.speechVolumes.push_back(sfx::GetChannel("SPEECH").volume);
                           g_parked.playerVolumes.push_back(sfx::GetChannel("PLAYER").volume);
                         }));
    // Apart from Scene and Forever, each function prints a line after its wait, so the printed
    // lines show which scripts have gone on and in what order. Speak and Gesture pass a timer of
    // -1 and never end by themselves.
    testutil::WriteText(
        "scripts/seq.cis",
        "function Speak(string who) { Act(\"speak\", who, -1.0, false); Debugout(who, \" done\"); }\n"
        "function Timed(float t) { Act(\"wait\", \"\", t, false); Debugout(\"timed \", t); }\n"
        "function Gesture() { Act(\"play_animation\", \"hero\", -1.0, false); Debugout(\"gesture\"); }\n"
        "function WalkOn(string who, float x) { Walk(who, x, 0.0, true); Debugout(who, \" walked\"); }\n"
        "function Scene() { Sleep(1000.0); }\n"
        "function Short() { Sleep(1.0); Debugout(\"short over\"); }\n"
        "function Cut() { Sleep(3.0); Probe(); EndCut(); Debugout(\"cut over\"); }\n"
        "function Forever() { Sleep(100000.0); }\n");
    ASSERT_TRUE(CSS::GetContext().CompileFile("seq.cis", true));
    TakeSaid();
  }
  void TearDown() override {
    // Releases the kept events while the session whose actions they refer to still exists.
    g_parked = Parked();
    SessionTest::TearDown();
  }

  // A script on a fresh thread; `background` gives it the value "back".
  ahead::tRefPtr<CSS::Thread> Run(const char* function, std::vector<CSS::Var> args = {},
                                  bool background = false) {
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    // Must come before Start: the script runs up to its first wait inside that call, and the
    // action it makes there already has to count as background.
    if (background) thread->GetValue("back")->SetBool(true);
    thread->Start("seq", function, false, args.data(), int32_t(args.size()));
    return thread;
  }
  // One frame as the session runs it: scripts, the stage, then the actions.
  void Frame(float dt = 0.1f) {
    // Scripts run before the actions, so a script whose action ends in this frame's last step goes
    // on in the next frame. Many expectations below depend on that delay of one frame.
    CSS::GetContext().UpdateThreads(dt);
    if (session->stage) session->stage->Update(dt);
    session->actionMgr.Update(dt);
  }
  cl_ActionMgr& Mgr() { return session->actionMgr; }
  // What the test's own scripts said: without the property scripts' lines and the
  // missing bubble script's.
  static Lines Said() {
    Lines out;
    // TakeSaid empties the record, so each line is seen once and a second call shows only what is
    // new.
    for (const std::string& line : TakeSaid())
      if (line.rfind("SetProperty", 0) != 0 && line.rfind("RemoveProperty", 0) != 0 &&
          line.find("huddialog") == std::string::npos)
        out.push_back(line);
    return out;
  }
};

// ---- clicks and timers ---------------------------------------------------------------------

TEST_F(ActionTest, AClickSkipsOnlyARunningSpeechLine) {
  EXPECT_FALSE(Mgr().SkipCurrent(false)) << "nothing runs";
  auto back = Run("Speak", {Str("keeper")}, true);
  EXPECT_FALSE(Mgr().IsSequenceRunning()) << "background actions hold up nothing";
  EXPECT_FALSE(Mgr().SkipCurrent(false));
  auto gesture = Run("Gesture");
  // The gesture was parked first and is therefore the current foreground action. The click looks
  // at that one and does not search on for the speech behind it.
  auto speech = Run("Speak", {Str("hero")});
  EXPECT_TRUE(Mgr().IsSequenceRunning());
  EXPECT_FALSE(Mgr().SkipCurrent(false)) << "the first foreground action is no speech";
  Mgr().Reset();
  TakeSaid();

  speech = Run("Speak", {Str("hero")});
  // Raised by hand so that the check after the click can tell that skipping cleared it.
  session->skipEnabled = true;
  ASSERT_TRUE(Mgr().SkipCurrent(false));
  EXPECT_FALSE(session->skipEnabled);
  EXPECT_TRUE(Mgr().GetActions().empty());
  EXPECT_EQ(Said(), Lines{}) << "it resumes at the scheduler's next run";
  Frame();
  EXPECT_EQ(Said(), Lines{"hero done"});
  Frame();
  EXPECT_EQ(Said(), Lines{}) << "once";
}

TEST_F(ActionTest, TimersAboveZeroEndTheActionOthersNever) {
  const struct {
    float timer;
    // With steps of 0.1, a timer of 0.15 falls to 0.05 and then to -0.05, which ends it in frame
    // 2. A timer of 0.95 is at about 0.05 after nine frames and goes below zero in the tenth.
    int frames;  // frames until the script goes on; 0 never within 50
  } kCases[] = {{0.0f, 0}, {-1.0f, 0}, {0.05f, 1}, {0.1f, 0}, {0.15f, 2}, {0.95f, 10}};
  // 0.1 with steps of 0.1 reaches exactly 0: below 0 is needed, so it never ends.
  for (const auto& c : kCases) {
    Mgr().Reset();
    TakeSaid();
    auto thread = Run("Timed", {F(c.timer)});
    int frames = 0;
    // Each pass runs one frame, and the loop stops once the script has spoken. Said empties the
    // record, so the text is consumed by this very test.
    while (frames < 50 && Said().empty()) {
      Frame();
      ++frames;
      if (c.frames && frames == c.frames) {
        // The action must already be gone in the frame that ends it, one frame before its script
        // speaks.
        EXPECT_TRUE(Mgr().GetActions().empty()) << c.timer << " swept";
      }
    }
    // The script resumes at the scheduler's run of the frame after the one that ended it.
    EXPECT_EQ(frames < 50 ? frames - 1 : 0, c.frames) << c.timer;
  }
}

// ---- cutscenes and skipping -----------------------------------------------------------------

TEST_F(ActionTest, CutsceneModeSetsItsPropertyOnceAndOffOnlyOnce) {
  Mgr().SetCutsceneMode(false);
  EXPECT_EQ(TakeSaid(), Lines{}) << "off outside a cutscene";
  Mgr().SetCutsceneMode(true);
  EXPECT_EQ(TakeSaid(), (Lines{"SetProperty 16", "SetProperty 32", "SetProperty 64", "SetProperty 256"}));
  Mgr().SetCutsceneMode(true);
  EXPECT_EQ(TakeSaid(), Lines{});
  // 0x170 is 16 + 32 + 64 + 256, the four bits announced above.
  EXPECT_TRUE(session->HasGameProperty("cutscene", 0x170));
  Mgr().SetCutsceneMode(false);
  EXPECT_EQ(TakeSaid(),
            (Lines{"RemoveProperty 16", "RemoveProperty 32", "RemoveProperty 64", "RemoveProperty 256"}));
  Mgr().SetCutsceneMode(false);
  EXPECT_EQ(TakeSaid(), Lines{});
  // The mask covers every bit below the sign bit, so no property may be left over from the
  // cutscene.
  EXPECT_FALSE(session->HasGameProperty(nullptr, 0x7FFFFFFF));
}

// Adds a sound system with the two channels a skip mutes. Their volumes differ, 0.7 and 0.4, so a
// mix-up when they are restored would show.
class CutsceneSkipTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The output is chosen before the sound system is initialised, so that it starts on the
    // loopback output.
    snd::SetOutput(snd::Output::Loopback);
    sound = std::make_unique<sfx::cl_SoundSystem>();
    ASSERT_TRUE(sound->InitDefault());
    ASSERT_TRUE(sfx::CreateChannel("SPEECH", sfx::ChannelSettings{0.7f, 0.0f, 1, 1}));
    ASSERT_TRUE(sfx::CreateChannel("PLAYER", sfx::ChannelSettings{0.4f, 0.0f, 1, 1}));
  }
  void TearDown() override {
    // The sound system goes first, while the output it was started on is still selected and the
    // session still exists.
    sound.reset();
    snd::SetOutput(snd::Output::Default);
    ActionTest::TearDown();
  }
  // The function as the scene script, in cutscene mode.
  ahead::tRefPtr<CSS::Thread> StartCutscene(const char* function) {
    ahead::tRefPtr<CSS::Thread> thread = Run(function);
    // The function has already run to its first Sleep when it is registered as the scene script.
    // The property lines that switching the mode on produces are thrown away, so a test sees only
    // what the skip itself causes.
    Mgr().StartSceneScript(thread.Get());
    Mgr().SetCutsceneMode(true);
    TakeSaid();
    return thread;
  }
  std::unique_ptr<sfx::cl_SoundSystem> sound;
};

TEST_F(CutsceneSkipTest, SkippingMutesSpeechAndPlayerUntilTheScriptEndsTheCutscene) {
  auto thread = StartCutscene("Cut");
  // No Frame is called in this test: the skip itself runs the scripts through the three seconds of
  // sleep before it returns.
  Mgr().SkipSequence();
  EXPECT_FALSE(Mgr().cutsceneMode);
  EXPECT_FALSE(Mgr().inSkipLoop);
  // "action" (32 and 256) stays while the scene script runs.
  EXPECT_EQ(TakeSaid(), (Lines{"RemoveProperty 16", "RemoveProperty 64", "cut over"}));
  // Probe ran once, after the sleep and before EndCut, so the single value was taken while the
  // skip had the channel muted.
  EXPECT_EQ(g_parked.speechVolumes, std::vector<float>{0.0f});
  EXPECT_EQ(g_parked.playerVolumes, std::vector<float>{0.0f});
  // The volumes from SetUp are back once the skip has returned.
  EXPECT_FLOAT_EQ(sfx::GetChannel("SPEECH").volume, 0.7f);
  EXPECT_FLOAT_EQ(sfx::GetChannel("PLAYER").volume, 0.4f);
}

TEST_F(CutsceneSkipTest, ASkipEndsWithTheSceneScriptOrAfterTenMinutes) {
  {
    ahead::tRefPtr<CSS::Thread> thread = StartCutscene("Short");
    thread.Reset();  // the scene script lives on its own from here
  }
  // Capturing starts before the skip, because the message is written inside that call.
  testutil::TraceCapture trace;
  Mgr().SkipSequence();
  EXPECT_EQ(Said(), Lines{"short over"});
  EXPECT_TRUE(trace.Contains("cutscene skip ended with the scene script")) << trace.All();
  EXPECT_TRUE(Mgr().cutsceneMode) << "the scripts never ended it";
  // The volume comes back even though the script never ended the cutscene.
  EXPECT_FLOAT_EQ(sfx::GetChannel("SPEECH").volume, 0.7f);

  // The first half left the mode on. It is ended here so that the next cutscene switches it on
  // afresh.
  Mgr().SetCutsceneMode(false);
  auto forever = StartCutscene("Forever");
  trace.Clear();
  // Forever sleeps for 100000 seconds, far beyond the limit of 600, so only the limit can end this
  // skip.
  Mgr().SkipSequence();
  EXPECT_TRUE(trace.Contains("ERROR: cutscene skip stopped after 600 seconds of game time without an end"))
      << trace.All();
  EXPECT_FALSE(Mgr().inSkipLoop);
  EXPECT_EQ(forever->GetState(), CSS::Thread::kWaiting) << "the script itself waits on";
  EXPECT_FLOAT_EQ(sfx::GetChannel("PLAYER").volume, 0.4f);
}

TEST_F(ActionTest, ASkipOutsideCutscenesRunsUntilTheSceneScriptEndsOrSkippingStops) {
  {
    ahead::tRefPtr<CSS::Thread> thread = Run("Short");
    Mgr().StartSceneScript(thread.Get());
  }
  // A scene script alone makes a sequence; no action is needed for it.
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_SEQUENCE_RUNNING);
  // Outside a cutscene the skip also runs the script's sleep to its end within the call, but it
  // leaves the state for SkipStep to settle.
  Mgr().SkipSequence();
  EXPECT_EQ(Said(), Lines{"short over"});
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_SKIPPING_SEQUENCE) << "left for the next step";
  Mgr().SkipStep(0.1f);
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_IDLE);

  auto scene = Run("Scene");
  Mgr().StartSceneScript(scene.Get());
  // Set directly so that StopSkipping is tested alone; SkipSequence would start running the
  // scripts at once.
  Mgr().state = cl_ActionMgr::STATE_SKIPPING_SEQUENCE;
  Mgr().StopSkipping();
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_SEQUENCE_RUNNING) << "the scene script still runs";
  Mgr().StopSkipping();
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_SEQUENCE_RUNNING) << "only while skipping";
}

// ---- the player's stop and completion events -------------------------------------------------------

class WalkActionTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    stagetest::WriteScene("quay", "");
    session->stage = &NewStage("quay");
    hero = stage->AddCharacter("walker", "hero", true);
    keeper = stage->AddCharacter("walker", "keeper", true);
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(keeper, nullptr);
    TakeSaid();  // the scene has no script of its own
  }
  cl_Character* hero = nullptr;
  cl_Character* keeper = nullptr;
};

TEST_F(WalkActionTest, AStoppedWalkNeverFiresYetItsScriptResumes) {
  auto scene = Run("Scene");
  Mgr().StartSceneScript(scene.Get());
  auto walk = Run("WalkOn", {Str("hero"), F(300.0f)});
  ASSERT_TRUE(hero->GetMovementCtrl()->HasCompletionEvent());
  // Kept as a number because the action is deleted by the sweep further down, where a pointer
  // would dangle.
  const uint32_t number = g_parked.numbers.back();

  // Refused while the scripts may not be stopped, and inside a cutscene.
  Mgr().stopAllowed = false;
  // Each refusal has its own cause: first only stopAllowed is off, then only the cutscene mode is
  // on. The walk must survive both, as the accepted stop below still needs it.
  EXPECT_FALSE(Mgr().CheckStoppableMove());
  Mgr().stopAllowed = true;
  Mgr().cutsceneMode = true;
  testutil::TraceCapture trace;
  EXPECT_FALSE(Mgr().CheckStoppableMove());
  EXPECT_TRUE(
      trace.Contains("scripts : *** ERROR *** Stoppable move betweeen BeginCutscene() and EndCutscene()"));
  Mgr().cutsceneMode = false;

  session->skipEnabled = true;
  // The accepted stop does several things in one call: it takes the event from the walk without
  // firing it, finishes the action, ends the scene script and clears the skip flag.
  ASSERT_TRUE(Mgr().CheckStoppableMove());
  EXPECT_FALSE(hero->GetMovementCtrl()->HasCompletionEvent()) << "dropped unfired";
  EXPECT_FALSE(session->skipEnabled);
  EXPECT_EQ(Mgr().state, cl_ActionMgr::STATE_IDLE);
  EXPECT_EQ(scene->GetState(), CSS::Thread::kFinished) << "the scene script ends";
  // The action is finished but still listed. The next frame lets the script go on and removes the
  // action.
  ASSERT_NE(Mgr().FindAction(number), nullptr);
  EXPECT_TRUE(Mgr().FindAction(number)->IsFinished()) << "kept for the sweep";
  Frame();
  EXPECT_EQ(Said(), Lines{"hero walked"});
  EXPECT_EQ(Mgr().FindAction(number), nullptr);
  // Further frames must stay silent, or the script would have been woken twice.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Said(), Lines{});
}

// What a stop does to the character, by the action's name; a deleted action never stays
// the character's current one.
TEST_F(WalkActionTest, AnAbortLetsTheCharacterGoOfWhatItDoes) {
  auto walk = Run("WalkOn", {Str("hero"), F(300.0f)});
  cl_GameAction* walking = Last();
  // Aborting a walk stops the character and drops the controller's event, so the event cannot fire
  // later for an action that has already ended.
  walking->Abort();
  EXPECT_FALSE(hero->GetMovementCtrl()->HasCompletionEvent());
  EXPECT_EQ(hero->GetMovementCtrl()->GetMotionState(), MotionState::Standing);

  auto gesture = Run("Gesture");
  cl_GameAction* playing = Last();
  CharacterAnimLayer& action = hero->GetLayer(cl_Character::ACTION);
  // The layer starts at full weight, so the fade caused by the abort can be measured from 1.
  action.SetWeight(1.0f, 0.0f);
  hero->Update(0.0f);
  hero->SetCurrentAction(playing);
  playing->Abort();
  EXPECT_EQ(hero->GetCurrentAction(), nullptr);
  EXPECT_EQ(action.GetWeightTarget(), 0.0f);
  // Twenty steps of 0.1 are 2 seconds; at a quarter a second the weight falls from 1 to 0.5.
  for (int i = 0; i < 20; ++i) hero->Update(0.1f);
  EXPECT_NEAR(action.GetWeight(), 0.5f, 0.05f) << "a quarter a second";

  auto speech = Run("Speak", {Str("keeper")});
  cl_GameAction* speaking = Last();
  keeper->SetCurrentAction(speaking);
  // The link to the character is cut at once, but the action itself stays, marked as finished,
  // until the next frame.
  speaking->Abort();
  EXPECT_EQ(keeper->GetCurrentAction(), nullptr);
  EXPECT_TRUE(speaking->IsFinished());
  Frame();
  // One frame wakes all three scripts, in the order in which they were started.
  EXPECT_EQ(Said(), (Lines{"hero walked", "gesture", "keeper done"}));
  EXPECT_TRUE(Mgr().GetActions().empty()) << "swept";

  auto other = Run("Speak", {Str("hero")});
  hero->SetCurrentAction(Last());
  // The aborted actions have been swept, so this speech is the first foreground action and the
  // click takes it. Unlike an abort, the skip deletes the action at once, so the character must
  // not keep its pointer.
  ASSERT_TRUE(Mgr().SkipCurrent(false));
  EXPECT_EQ(hero->GetCurrentAction(), nullptr) << "unlinked when deleted";
  Frame();
  EXPECT_EQ(Said(), Lines{"hero done"});
}

TEST_F(WalkActionTest, APlainStopFiresTheEventAndWakesTheScript) {
  auto walk = Run("WalkOn", {Str("keeper"), F(-300.0f)});
  // Stopping the controller directly counts as the end of the walk and fires its event, in
  // contrast to CheckStoppableMove, which drops it.
  keeper->GetMovementCtrl()->Stop();
  EXPECT_TRUE(Mgr().GetActions().empty()) << "the event ended and deleted the action";
  Frame();
  EXPECT_EQ(Said(), Lines{"keeper walked"});
}

TEST_F(ActionTest, EachEventWakesOnlyItsOwnScriptAndLateFiresDoNothing) {
  auto first = Run("Speak", {Str("hero")});
  auto second = Run("Speak", {Str("keeper")});
  ASSERT_EQ(g_parked.events.size(), 2u);
  // Index 1 is the keeper's event, as the second script was started second. The hero's action must
  // stay parked.
  g_parked.events[1]->Fire();
  Frame();
  EXPECT_EQ(Said(), Lines{"keeper done"});
  EXPECT_EQ(Mgr().GetActions().size(), 1u);
  // The event finds its action by number, so a second fire looks for a number that no longer
  // exists.
  g_parked.events[1]->Fire();  // a late fire: its action is gone
  Frame();
  EXPECT_EQ(Said(), Lines{});
  EXPECT_EQ(Mgr().GetActions().size(), 1u);

  // Skipped by a click first: the event finds nothing.
  ASSERT_TRUE(Mgr().SkipCurrent(false));
  g_parked.events[0]->Fire();
  Frame();
  EXPECT_EQ(Said(), Lines{"hero done"});

  // A new action, wherever it lives, is not the old event's.
  auto third = Run("Timed", {F(-1.0f)});
  // The new action has a number of its own, which neither of the old events carries.
  g_parked.events[0]->Fire();
  g_parked.events[1]->Fire();
  Frame();
  EXPECT_EQ(Said(), Lines{});
  ASSERT_NE(Last(), nullptr);
  EXPECT_FALSE(Last()->IsFinished());

  // Finished (timed out or aborted) but not yet swept: the event changes nothing.
  Last()->Finish();
  g_parked.events[2]->Fire();
  EXPECT_EQ(Mgr().GetActions().size(), 1u);
  Frame();
  EXPECT_EQ(Said(), Lines{"timed -1.000000"});
  // An event keeps its number after the action is gone.
  EXPECT_EQ(g_parked.events[2]->GetActionNumber(), g_parked.numbers[2]);
  // Without an action there is nothing to complete, so no event is made.
  EXPECT_EQ(CreateGameActionCompletionEvent(nullptr), nullptr);
}

TEST_F(ActionTest, BackgroundActionsEndWithTheirStage) {
  auto back = Run("Speak", {Str("keeper")}, true);
  auto fore = Run("Speak", {Str("hero")});
  // This background script sleeps without any action, so it shows that the threads themselves are
  // ended and not just those behind an action.
  auto waiting = Run("Forever", {}, true);
  Mgr().FinishBackground();
  ASSERT_EQ(Mgr().GetActions().size(), 1u);
  EXPECT_FALSE(Mgr().GetActions()[0]->background);
  // Background scripts end with the stage instead of going on.
  EXPECT_EQ(waiting->GetState(), CSS::Thread::kFinished);
  EXPECT_EQ(back->GetState(), CSS::Thread::kFinished);
  EXPECT_NE(fore->GetState(), CSS::Thread::kFinished);
  // Nothing is printed: the background scripts are finished, and the hero's speech is still
  // waiting.
  Frame();
  EXPECT_EQ(Said(), Lines{});
}

// ---- speech bubbles ---------------------------------------------------------------------------------

TEST_F(ActionTest, ASpeechAsksForItsBubbleOnceWithTheSpeakersColour) {
  // The colour is written before the game state is loaded, since the loading reads this file.
  testutil::WriteText("xml/SceneObjects.xml", "<S><CharList><hero color=\"e8c070\"/></CharList></S>");
  session->LoadInitialGameState();
  testutil::WriteText(
      "scripts/huddialog.cis",
      "function CreateChatBubble(string who, int colour, unicode text, float x, float y, bool back) {\n"
      "  Debugout(\"bubble \", who, \" \", colour, \" \", text, \" \", x, \" \", y, \" \", back);\n"
      "}\n"
      "function MoveChatBubble(unicode w, float x, float y) { Debugout(\"move\"); }\n");
  ASSERT_TRUE(CSS::GetContext().CompileFile("huddialog.cis", true)) << ::testing::PrintToString(TakeSaid());
  auto speech = Run("Speak", {Str("hero")});
  // Act fills only the first argument, so the text's name is added by hand before the first Frame,
  // which is when the bubble is requested.
  Last()->args[1] = "char_hero";
  Last()->customBubbleOffset = true;
  Last()->bubbleOffsetX = 10.0f;
  TakeSaid();
  Frame();
  const float s = GetVirtualScreenScale();
  char expected[128];
  // The colour is passed as a plain number, and %d prints 0xE8C070 as 15253616.
  std::snprintf(expected, sizeof expected, "bubble hero %d Hero %g 360 0", 0xE8C070, 640.0 + 10.0 * s);
  const Lines said = TakeSaid();
  ASSERT_EQ(said.size(), 1u);
  // Eighteen characters reach through "bubble hero " and the first six digits of the colour,
  // 152536. The rest of the line is not compared.
  EXPECT_EQ(said[0].substr(0, 18), std::string(expected).substr(0, 18)) << said[0];
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Said(), Lines{}) << "no widget came back: the speech runs on without one";
  EXPECT_EQ(Mgr().GetActions().size(), 1u);

  // A bubble script that ends the speech it was asked for.
  Mgr().Reset();
  // Lets the bubble script delete the very action that is being updated when the script is called.
  CSS::GetContext().BindFunction("SkipNow", new sessiontest::TestNative([](CSS::t_Interface&, CSS::Var&) {
                                   cl_Session::GetCurrent()->actionMgr.SkipCurrent(false);
                                 }));
  testutil::WriteText(
      "scripts/huddialog.cis",
      "function CreateChatBubble(string who, int colour, unicode text, float x, float y, bool back) {\n"
      "  SkipNow();\n"
      "}\n");
  ASSERT_TRUE(CSS::GetContext().CompileFile("huddialog.cis", true));
  auto skipped = Run("Speak", {Str("keeper")});
  // Started after the speech, so it comes later in the list of actions. The update must still
  // reach it after the speech has been removed under it.
  auto timed = Run("Timed", {F(0.05f)});
  TakeSaid();
  // In this one frame the speech asks for its bubble and is skipped by the script, and the timer
  // falls from 0.05 to -0.05 and ends.
  Frame();
  EXPECT_TRUE(Mgr().GetActions().empty()) << "the timer after it still ran";
  // Both scripts go on one frame later, in the order in which they were started.
  Frame();
  EXPECT_EQ(Said(), (Lines{"keeper done", "timed 0.050000"}));
}

}  // namespace

}  // namespace action_mgr_test
