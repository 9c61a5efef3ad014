// The game frame without a display: start-up's steps, the first state's choice, the
// state names, the fade, the frame's update order and its script natives. Menu scripts
// are small files in a scratch working folder; they build plain frames named after
// themselves.
#include "game/game_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "foundation/resource_mgr.h"
#include "foundation/system.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/text_table.h"
#include "game/game_options.h"
#include "game/game_text_parser.h"
#include "game_api/game_natives.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "script/compile/compiler.h"
#include "script/debug/debugger.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/thread.h"

namespace game_frame_test {

namespace fs = std::filesystem;

namespace {

// A menu script that builds one frame carrying its own name.
std::string Menu(const std::string& name) {
  // The new frame goes under the child of the widget the script is handed, and GameFrameTest::Name
  // walks the same two steps down to read "name" back. Changing the nesting here means changing
  // that walk too.
  return "function OnCreate(widget frame) {\n"
         "  GuiCreate(GuiGetChild(frame), \"type\", \"Frame\", \"name\", \"" +
         name + "\", \"xsize\", 10, \"ysize\", 10);\n}\n";
}

// The two functions trace only when called, while the last statement traces as the include itself
// runs. The start-up test can thus tell loading the include from StartGameScripts calling into its
// modules.
const char* const kMainInclude =
    "module gui { function LoadResources() { Debugout(\"gui loads\"); } }\n"
    "module diary { function DefineLayouts() { Debugout(\"diary defines\"); } }\n"
    "Debugout(\"main include ran\");\n";

// A state that counts what the frame hands it.
class CountingState : public base::cl_State {
 public:
  // GameFrameTest::Name reports this name for the state, since it is not a GuiModule.
  explicit CountingState(const char* name) : base::cl_State(name) {}
  void Update(float, float) override { ++updates; }
  void Shutdown() override {
    // Reached while the frame is destroyed: the frame is gone and pushes nothing.
    if (pushOnShutdown) pushedOnShutdown = cl_GameFrame::GetInstance() != nullptr;
  }
  int updates = 0;
  bool pushOnShutdown = false;
  bool pushedOnShutdown = false;
};

// A debugger whose pause the test switches by hand through `held`, so a frame can be stopped and
// released between two Update calls.
class HeldDebugger : public CSS::Debugger {
 public:
  bool IsPaused() override { return held; }
  bool held = false;
};

struct SessionCall {
  std::string state, savegame;
};
// Filled by the createSession hook of the state-name test. It outlives a single test, so SetUp
// clears it; otherwise the indices and the count checked there would shift.
std::vector<SessionCall> g_sessions;

// Runs a real cl_GameFrame inside a scratch working folder with small menu scripts. SetUp prepares
// folder, options and system, a test then calls MakeFrame, acts on the frame and reads the result
// through Stack and Run. Options, hooks, script context and working folder are shared by the whole
// process, so TearDown puts them back for the next test.
class GameFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameOptions();
    g_sessions.clear();
    SetGameFrameHooks(GameFrameHooks());
    // The old folder is remembered before the switch, and the switch comes before the Put calls,
    // whose relative paths would otherwise land in the real working folder.
    m_old = fs::current_path();
    fs::current_path(m_dir.path());
    Put("scripts/System/MainInclude.cis", kMainInclude);
    Put("scripts/menu/guisplash.cis", Menu("guisplash"));
    Put("scripts/menu/guimainmenu.cis", Menu("guimainmenu"));
    Put("scripts/menu/GuiDemo.cis", "function OnCreate(widget frame) { }\n");  // builds nothing
    m_system = new base::cl_System();
    base::cl_System::SetScreenSize(1280, 720);
  }
  // The frame goes before the system it was built on, and both before the script context is reset,
  // so that whatever a state does while shutting down still finds them in place. The working
  // folder leaves the scratch folder here because m_dir is destroyed only after TearDown.
  void TearDown() override {
    m_frame = nullptr;
    m_system = nullptr;
    CSS::Context& context = CSS::GetContext();
    context.Reset(true, true);
    context.SetDebugger(nullptr);
    context.SetOutputs(nullptr, nullptr);
    base::TextTable::Get().SetTextParser(nullptr);
    SetGameFrameHooks(GameFrameHooks());
    ResetGameOptions();
    fs::current_path(m_old);
  }
  // The path is relative to the scratch folder and has a folder part, which is created if needed.
  // Binary mode keeps line ends as written, and the temporary stream closes at the end of its
  // statement, so the file is complete before a frame reads it.
  void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Builds the frame with a clock that always reads 0, so no run depends on real time. Start-up
  // happens in the constructor, which is why options, hooks and files it should see are set before
  // this call. To build a second frame, clear m_frame first: the new one is constructed before the
  // assignment lets go of the old.
  cl_GameFrame& MakeFrame() {
    cl_GameFrame::Config config;
    config.resourceList = nullptr;
    config.ticks = [] { return 0u; };
    m_frame = new cl_GameFrame(config);
    // The state stack's natives are the game script API's.
    RegisterGameScriptFunctions(CSS::GetContext());
    return *m_frame;
  }
  // The top state's name as a one-entry list (empty stack: empty list): a GUI screen
  // by the name its menu gave its frame, any other state by its module name.
  std::vector<std::string> Stack() {
    // Only the top is named; tests check the depth of the stack through GetStateCount.
    std::vector<std::string> names;
    if (base::cl_State* top = m_frame->GetTopState()) names.push_back(Name(top));
    return names;
  }
  // For a GUI screen the path is frame, first child, its first child, then the "name" property
  // that Menu wrote, giving "guisplash" for the splash. A break anywhere in that chain gives "?",
  // so a comparison fails readably instead of following a null pointer.
  static std::string Name(base::cl_State* state) {
    auto* screen = dynamic_cast<ahead::GuiModule*>(state);
    if (!screen) return state->GetName().CStr();
    ahead::GuiWidget* design = screen->GetFrame() ? screen->GetFrame()->GetFirstChild() : nullptr;
    ahead::GuiWidget* built = design ? design->GetFirstChild() : nullptr;
    CSS::Var* name = built ? built->Properties().FindMember("name") : nullptr;
    return name && name->GetCString() ? name->GetCString() : "?";
  }
  // Calls a script function returning `expression`, compiled in a fresh module; its result.
  CSS::Var Run(const std::string& expression) {
    // The counter is never reset, so modules are called probe1, probe2 and so on across all tests
    // of the process, and no call meets a module compiled by an earlier one.
    static int n = 0;
    const std::string module = "probe" + std::to_string(++n);
    const std::string source = "function auto Probe() { return " + expression + "; }\n";
    auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
    // Zero means compiled. A failure is reported with the source text, but the function carries
    // on.
    EXPECT_EQ(compiler->CompileText((module + ".cis").c_str(), source.c_str()), 0) << source;
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    if (!thread->Start(module.c_str(), "Probe")) return CSS::Var();
    // Returned by value, so the caller's result is made before the local reference to the thread
    // is dropped.
    return thread->GetResult().Target();
  }

  // Members are destroyed in reverse order, so the frame would go first, then the system and the
  // scratch folder last, the same order TearDown follows.
  testutil::ScratchDir m_dir;
  fs::path m_old;
  ahead::tRefPtr<base::cl_System> m_system;
  ahead::tRefPtr<cl_GameFrame> m_frame;
};

TEST_F(GameFrameTest, StartupRunsItsStepsAndQueuesTheChoiceLast) {
  // The warning level and the capture both precede MakeFrame, because the traces checked below are
  // written during construction.
  g_Debug_ScriptWarningLevel = 1;
  testutil::TraceCapture trace;
  cl_GameFrame& frame = MakeFrame();
  EXPECT_EQ(cl_GameFrame::GetInstance(), &frame);
  // The first second fades in from black.
  EXPECT_EQ(frame.GetFade().state, ScreenFade::BRIGHTENING);
  EXPECT_FLOAT_EQ(frame.GetFade().value, 1.0f);
  EXPECT_FLOAT_EQ(frame.GetFade().duration, 1.0f);
  CSS::Context& context = CSS::GetContext();
  EXPECT_NE(context.GetDebugger(), nullptr);
  EXPECT_TRUE(trace.Contains("main include ran"));
  EXPECT_NE(dynamic_cast<cl_GameTextParser*>(base::TextTable::Get().GetTextParser()), nullptr);
  base::i_ResourceMgr* mgr = m_system->GetResourceMgr();
  ASSERT_NE(mgr, nullptr);
  for (const char* type : {"Texture", "FreetypeFont", "Image", "TextureStrip", "Archive"})
    EXPECT_NE(mgr->FindType(type), nullptr) << type;
  // No text table in this folder: traced, and start-up goes on.
  EXPECT_TRUE(trace.Contains("ERROR: Cannot initialize Textsystem"));
  // The frame's own actor table, read from the (here missing) character list.
  EXPECT_EQ(cl_ActorManager::GetInstance(), &frame.GetActorManager());
  EXPECT_EQ(frame.GetActorManager().GetActorCount(), 0u);
  // The two actors, then the choice of the first state are queued; until they run the
  // stack stays empty.
  EXPECT_EQ(frame.GetScheduler().GetTaskCount(), 3);
  EXPECT_EQ(frame.GetStateCount(), 0);
  frame.Update(1.0f, 0.016f);
  const std::string all = trace.All();
  // The scratch folder holds no actors, so each actor task leaves an error, and the positions of
  // the two errors in the trace show the order in which the tasks ran.
  EXPECT_LT(all.find("ERROR: Actor male not found."), all.find("ERROR: Actor female not found."));
  EXPECT_FALSE(frame.HasLoadingTasks());
  EXPECT_TRUE(frame.IsStarted());
  EXPECT_EQ(Stack(), std::vector<std::string>{"guisplash"});
  EXPECT_FLOAT_EQ(frame.GetFade().value, 1.0f) << "the loading frame does not move the fade";

  StartGameScripts();
  EXPECT_TRUE(trace.Contains("gui loads"));
  EXPECT_TRUE(trace.Contains("diary defines"));
}

// The capture starts after MakeFrame, so it holds only what the failing include traces. Clearing
// m_frame at the end of each round lets the next level start with a fresh frame.
TEST_F(GameFrameTest, ScriptErrorsAreTracedFromWarningLevelOne) {
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    g_Debug_ScriptWarningLevel = level;
    MakeFrame();
    testutil::TraceCapture trace;
    CSS::GetContext().IncludeFile("System/NoSuchFile.cis");
    EXPECT_EQ(trace.Contains("NoSuchFile.cis"), level == 1);
    m_frame = nullptr;
  }
}

// One row of the start table: the options going in, then the expected stack depth and the name on
// top. A null `top` stands for an empty stack.
struct StartCase {
  const char* name;
  bool keys;
  const char* quickLaunch;
  bool noSplash;
  int count;
  const char* top;
};

class GameFrameStart : public GameFrameTest, public ::testing::WithParamInterface<StartCase> {};

// Calls ChooseStartState directly; the choice queued by start-up never runs, as there is no
// Update. The options can therefore be set after MakeFrame. The main menu pushed beforehand would
// add one to each count if it were not removed, and the "Nowhere" row shows it goes even when
// nothing replaces it.
TEST_P(GameFrameStart, ChoosesTheFirstState) {
  const StartCase& c = GetParam();
  GameFrameHooks hooks;
  hooks.createEditor = []() -> base::cl_State* { return new CountingState("Editor"); };
  SetGameFrameHooks(hooks);
  cl_GameFrame& frame = MakeFrame();
  g_Debug_KeysEnabled = c.keys;
  g_QuickLaunch = c.quickLaunch;
  g_NoSplash = c.noSplash;
  frame.PushModule("MainMenu");  // whatever was there goes first
  frame.ChooseStartState();
  EXPECT_EQ(frame.GetStateCount(), c.count);
  if (c.top) {
    EXPECT_EQ(Stack(), std::vector<std::string>{c.top});
  } else {
    EXPECT_TRUE(Stack().empty());
  }
}

// Without keys, the quick launch and the no-splash option are both ignored. With keys, a non-empty
// quick launch decides before the splash option does. "Editor" ends with two states because the
// main menu lies beneath it, and "Credits" shows the main menu.
INSTANTIATE_TEST_SUITE_P(
    Table, GameFrameStart,
    ::testing::Values(StartCase{"no_keys_always_splash", false, "MainMenu", true, 1, "guisplash"},
                      StartCase{"keys_default_splash", true, "", false, 1, "guisplash"},
                      StartCase{"keys_no_splash", true, "", true, 1, "guimainmenu"},
                      StartCase{"keys_quick_launch_wins", true, "Credits", false, 1, "guimainmenu"},
                      StartCase{"quick_launch_editor_over_main_menu", true, "Editor", false, 2, "Editor"},
                      StartCase{"quick_launch_unknown", true, "Nowhere", false, 0, nullptr}),
    [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

TEST_F(GameFrameTest, StateNamesPushWhatExistsAndNothingElse) {
  GameFrameHooks hooks;
  hooks.createSession = [](const char* state, const char* savegame) -> base::cl_State* {
    g_sessions.push_back({state, savegame});
    return new CountingState("Session");
  };
  hooks.createEditor = []() -> base::cl_State* { return new CountingState("Editor"); };
  SetGameFrameHooks(hooks);
  cl_GameFrame& frame = MakeFrame();
  struct Case {
    const char* name;
    bool pushed;
  };
  // "Demo" is refused because its script builds nothing, "Editor" because developer keys are off
  // although its hook is set, and "splash" because names are case-sensitive.
  const Case cases[] = {
      {"Splash", true},   {"MainMenu", true}, {"Demo", false}, {"Editor", false}, {"splash", false},
      {"Nowhere", false}, {"", false},        {"Diary", true}, {"Transit", true}, {"Continue", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = frame.GetStateCount();
    EXPECT_EQ(frame.PushModule(c.name), c.pushed);
    EXPECT_EQ(frame.GetStateCount(), before + (c.pushed ? 1 : 0));
  }
  EXPECT_FALSE(frame.PushModule(nullptr));
  // "Game" hands the pending savegame over once.
  EXPECT_TRUE(frame.PushGame("slot1"));
  EXPECT_TRUE(frame.PushModule("Game"));
  // Diary, Transit and Continue made the first three sessions, PushGame the fourth and "Game" the
  // fifth. The assertion stops the test before indices 3 and 4 could reach past the end.
  ASSERT_EQ(g_sessions.size(), 5u);
  EXPECT_EQ(g_sessions[3].state, "Game");
  EXPECT_EQ(g_sessions[3].savegame, "slot1");
  EXPECT_EQ(g_sessions[4].savegame, "");
  EXPECT_TRUE(frame.GetPendingSavegame().empty());
  // With developer keys the editor comes.
  g_Debug_KeysEnabled = true;
  EXPECT_TRUE(frame.PushModule("Editor"));
  EXPECT_EQ(Stack(), std::vector<std::string>{"Editor"});
  // "Change" empties the stack first.
  EXPECT_TRUE(frame.ChangeModule("MainMenu"));
  EXPECT_EQ(frame.GetStateCount(), 1);
}

TEST_F(GameFrameTest, BrokenMenuPictureAndScriptAreTracedNotFatal) {
  // Script errors are traced from level one, and the compile error of the splash is looked for
  // below.
  g_Debug_ScriptWarningLevel = 1;
  // A GUI archive with a main-menu picture that is no picture, and a splash script that
  // does not compile.
  fs::create_directories("data");
  Put("resources/gui/menu/Main.tga", "not a picture at all");
  Put("scripts/menu/guisplash.cis", "function OnCreate(widget frame) { GuiCreate(frame, ;\n");
  testutil::TraceCapture trace;
  cl_GameFrame& frame = MakeFrame();
  frame.ChooseStartState();
  EXPECT_EQ(frame.GetMainMenuTexture(), nullptr);
  EXPECT_EQ(frame.GetStateCount(), 0);
  EXPECT_TRUE(trace.Contains("guisplash.cis"));
  EXPECT_TRUE(trace.Contains("\"guisplash\" built no screen"));
  // The other screens still come.
  EXPECT_TRUE(frame.PushModule("MainMenu"));
}

// SetUp left the hooks empty, so these states have nothing to create them. Keys are switched on so
// that "Editor" is turned down for its missing hook and not for the keys.
TEST_F(GameFrameTest, LaterStatesWithoutTheirLibrariesPushNothingAndSayWhy) {
  cl_GameFrame& frame = MakeFrame();
  g_Debug_KeysEnabled = true;
  testutil::TraceCapture trace;
  for (const char* name : {"Game", "Diary", "Transit", "Continue", "Editor"}) {
    EXPECT_FALSE(frame.PushModule(name)) << name;
    EXPECT_TRUE(trace.Contains(std::string("\"") + name + "\" is not available")) << name;
  }
  EXPECT_EQ(frame.GetStateCount(), 0);
}

// Pushing "Credits" opens the main menu and leaves a request behind. The first ShowCredits takes
// that request and answers true, the second finds none.
TEST_F(GameFrameTest, CreditsAreShownOnce) {
  cl_GameFrame& frame = MakeFrame();
  EXPECT_FALSE(frame.TakeCreditsRequest());
  EXPECT_TRUE(frame.PushModule("Credits"));
  EXPECT_EQ(Stack(), std::vector<std::string>{"guimainmenu"});
  EXPECT_TRUE(Run("ShowCredits()").GetBool());
  EXPECT_FALSE(Run("ShowCredits()").GetBool());
}

// A duration of zero or less jumps straight to the end level; a positive one moves the value
// linearly over that many seconds.
TEST(ScreenFadeTest, SetAndAdvance) {
  ScreenFade fade;
  fade.Set(true, 0.0f);
  EXPECT_EQ(fade.state, ScreenFade::DARK);
  EXPECT_FLOAT_EQ(fade.value, 1.0f);
  fade.Set(false, -1.0f);
  EXPECT_EQ(fade.state, ScreenFade::CLEAR);
  EXPECT_FLOAT_EQ(fade.value, 0.0f);

  fade.Set(true, 2.0f);  // darkening from the current level
  EXPECT_TRUE(fade.IsBlending());
  EXPECT_FLOAT_EQ(fade.value, 0.0f);
  // Half a second of a two-second fade moves the value by 0.5 / 2 = 0.25. A step of 0.5 still
  // counts, while the 0.6 below is dropped whole. Three more steps of 0.5 then bring 0.25 to 1.0.
  fade.Advance(0.5f);
  EXPECT_FLOAT_EQ(fade.value, 0.25f);
  fade.Advance(0.6f);  // a hitch: no step
  EXPECT_FLOAT_EQ(fade.value, 0.25f);
  for (int i = 0; i < 3; ++i) fade.Advance(0.5f);
  EXPECT_FLOAT_EQ(fade.value, 1.0f);
  EXPECT_EQ(fade.state, ScreenFade::DARK);
  EXPECT_FALSE(fade.IsBlending());

  fade.Set(false, 1.0f);
  EXPECT_EQ(fade.state, ScreenFade::BRIGHTENING);
  fade.Advance(0.3f);
  EXPECT_FLOAT_EQ(fade.value, 0.7f);
  // The level goes into the top byte as alpha, cut to a whole number: 0.7 gives 178, so the colour
  // is 0xB2000000, black with that opacity.
  EXPECT_EQ(fade.GetColour(), uint32_t(0.7f * 255.0f) << 24);
  fade.Advance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FLOAT_EQ(fade.value, 0.7f);
  // The first step takes 0.7 to 0.2; the second would pass zero, so the fade stops at clear.
  fade.Advance(0.5f);
  fade.Advance(0.5f);
  EXPECT_EQ(fade.state, ScreenFade::CLEAR);
  EXPECT_EQ(fade.GetColour(), 0u);
}

TEST_F(GameFrameTest, TheTopStateWaitsForTasksAndTheDebugger) {
  cl_GameFrame& frame = MakeFrame();
  // Drains the start-up queue, since a waiting task would hold back the state and the fade. This
  // also pushes the splash, which PopAllStates then removes.
  frame.Update(1.0f, 0.016f);  // the start-up's own task
  ahead::tRefPtr<CountingState> state(new CountingState("Counting"));
  frame.PopAllStates();
  frame.PushState(state.Get());
  // Start-up left the fade at 1, so it is first set clear at once and then started towards dark,
  // giving a known rise from 0 over one second.
  frame.SetFade(false, 0.0f);
  frame.SetFade(true, 1.0f);

  // Counts into an int owned by the test, so `runs` must be set before the frame can execute the
  // task.
  struct Task : base::i_Task {
    void Execute() override { ++*runs; }
    int* runs;
  };
  int runs = 0;
  auto* task = new Task;
  task->runs = &runs;
  frame.AddTask(task);
  EXPECT_TRUE(Run("HasLoadingTasks()").GetBool());
  // A frame that had a task to run leaves state and fade alone, even though the queue is empty by
  // its end.
  frame.Update(1.0f, 0.1f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(state->updates, 0);
  EXPECT_FLOAT_EQ(frame.GetFade().value, 0.0f);

  // A held debugger: neither the tasks nor the state nor the fade move.
  auto* debugger = new HeldDebugger;
  CSS::GetContext().SetDebugger(debugger);
  debugger->held = true;
  auto* second = new Task;
  second->runs = &runs;
  frame.AddTask(second);
  frame.Update(1.0f, 0.1f);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(state->updates, 0);

  debugger->held = false;
  // The first frame after the release is spent on the waiting task. Only the next one updates the
  // state and moves the fade, by its 0.1 second step.
  frame.Update(1.0f, 0.1f);
  EXPECT_EQ(runs, 2);
  frame.Update(1.0f, 0.1f);
  EXPECT_EQ(state->updates, 1);
  EXPECT_FLOAT_EQ(frame.GetFade().value, 0.1f);
  EXPECT_TRUE(Run("IsBlending()").GetBool());
  EXPECT_FALSE(Run("HasLoadingTasks()").GetBool());
}

TEST_F(GameFrameTest, StateNativesFollowTheirTable) {
  g_Debug_ScriptWarningLevel = 1;
  cl_GameFrame& frame = MakeFrame();
  testutil::TraceCapture trace;
  EXPECT_FALSE(Run("GameState_Push()").GetBool());
  EXPECT_TRUE(trace.Contains("Missing parameters for GameState_Push"));
  EXPECT_FALSE(Run("GameState_Push(3)").GetBool());
  EXPECT_TRUE(trace.Contains("Expected module name at GameState_Push"));
  // The stack is empty here because no Update has run the queued choice of the first state, so
  // there is nothing to pop.
  EXPECT_FALSE(Run("GameState_Pop()").GetBool());
  EXPECT_TRUE(Run("GameState_Push(\"Splash\")").GetBool());
  EXPECT_TRUE(Run("GameState_Push(\"MainMenu\")").GetBool());
  // A refused name leaves the stack as it was, so the two pushes before it still make the count 2.
  EXPECT_FALSE(Run("GameState_Push(\"Nowhere\")").GetBool());
  EXPECT_EQ(frame.GetStateCount(), 2);
  EXPECT_TRUE(Run("GameState_Pop()").GetBool());
  EXPECT_EQ(Stack(), std::vector<std::string>{"guisplash"});
  EXPECT_TRUE(Run("GameState_Change(\"MainMenu\")").GetBool());
  EXPECT_EQ(frame.GetStateCount(), 1);
  Run("GameState_Clear()");
  EXPECT_EQ(frame.GetStateCount(), 0);
  EXPECT_FALSE(m_system->IsQuit());
  Run("Game_Quit()");
  EXPECT_TRUE(m_system->IsQuit());
}

TEST_F(GameFrameTest, StatesAndNativesReachedDuringDestructionFindNoFrame) {
  cl_GameFrame& frame = MakeFrame();
  // The test's own reference keeps the state alive after the frame is gone, so its flags can still
  // be read.
  ahead::tRefPtr<CountingState> state(new CountingState("Counting"));
  state->pushOnShutdown = true;
  // Starts out true so that the check below passes only if Shutdown really ran and found no frame
  // instance.
  state->pushedOnShutdown = true;
  frame.PushState(state.Get());
  m_frame = nullptr;
  EXPECT_EQ(cl_GameFrame::GetInstance(), nullptr);
  EXPECT_FALSE(state->pushedOnShutdown);
  // The natives do nothing and answer false.
  EXPECT_FALSE(Run("GameState_Push(\"Splash\")").GetBool());
  EXPECT_FALSE(Run("GameState_Pop()").GetBool());
  EXPECT_FALSE(Run("ShowCredits()").GetBool());
  EXPECT_FALSE(Run("HasLoadingTasks()").GetBool());
  EXPECT_FALSE(Run("IsBlending()").GetBool());
}

}  // namespace

}  // namespace game_frame_test
