#pragma once
// The demo's game frame driven by a list of steps, on the real platform (SDL's offscreen
// window, OpenGL on llvmpipe): each step waits for its condition, then acts, with pushed
// input as the window system would send it. A run that stops following quits and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/headless_platform.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "backend/movie.h"
#include "backend/sys/clock.h"
#include "backend/window.h"
#include "foundation/system.h"
#include "foundation/tests/trace_capture.h"
#include "game/game_frame.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/virtual_screen.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "platform/cursor_mgr.h"
#include "platform/graphics_device.h"
#include "platform/platform.h"
#include "platform/tests/platform_fixture.h"
#include "script/run/context.h"
#include "script/run/named.h"
#include "script/run/thread.h"
#include "testing/device_fixture.h"

namespace demotest {

// The name a screen's menu gave its first frame ("splash", "mainmenu", "demo").
inline std::string ScreenName(base::cl_State* state) {
  auto* screen = dynamic_cast<ahead::GuiModule*>(state);
  ahead::GuiWidget* design = screen && screen->GetFrame() ? screen->GetFrame()->GetFirstChild() : nullptr;
  ahead::GuiWidget* built = design ? design->GetFirstChild() : nullptr;
  CSS::Var* name = built ? built->Properties().FindMember("name") : nullptr;
  return name && name->GetCString() ? name->GetCString() : "";
}

// The first widget of the state's screen of that name, or null.
inline ahead::GuiWidget* FindWidget(base::cl_State* state, const char* name) {
  auto* screen = dynamic_cast<ahead::GuiModule*>(state);
  if (!screen || !screen->GetFrame()) return nullptr;
  std::vector<ahead::GuiWidget*> stack{screen->GetFrame()};
  while (!stack.empty()) {
    ahead::GuiWidget* w = stack.back();
    stack.pop_back();
    CSS::Var* n = w->Properties().FindMember("name");
    if (n && n->GetCString() && std::string(n->GetCString()) == name) return w;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) stack.push_back(c);
  }
  return nullptr;
}

inline bool HasWidget(base::cl_State* state, const char* name) { return FindWidget(state, name) != nullptr; }

// The main loop's clock for a driven run, installed for its lifetime: every frame lasts
// `frameMs` however long the machine took to make it, and silent movies (the logo, the
// brazier) play by the same clock. Walks, fades, scrolling layers, held keys and movie
// frames follow the frame's time, so on a busy machine a step that waits a few frames
// would otherwise find a walk or a movie already over or a picture moved on by seconds.
//
// A run may lead in with longer frames (`leadInMs`) until its first step acts: the
// frames that only wait for the first scene's load and fade-in are fewer, and the steps
// that follow still see the short ones.
class FrameClock {
 public:
  explicit FrameClock(uint32_t frameMs = 20, uint32_t leadInMs = 0) {
    Now() = 100000;
    RunStep() = frameMs;
    Step() = leadInMs ? leadInMs : frameMs;
    win32dx9::SetClock(&Read, &Sleep);
    movie::SetClock(&ReadMovie);
  }
  // The run's frame length from the next frame on.
  static void EndLeadIn() { Step() = RunStep(); }
  ~FrameClock() {
    win32dx9::SetClock(nullptr, nullptr);
    movie::SetClock(nullptr);
  }
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

 private:
  static uint32_t& Now() {
    static uint32_t now = 0;
    return now;
  }
  static uint32_t& Step() {
    static uint32_t step = 20;
    return step;
  }
  static uint32_t& RunStep() {
    static uint32_t step = 20;
    return step;
  }
  static uint32_t Read() { return Now(); }
  static uint64_t ReadMovie() { return Now(); }
  // The loop still yields as it would, so threads that answer it (the developer link,
  // loaders) keep their pace; only the frame's time is fixed.
  static void Sleep(uint32_t ms) {
    sys::Sleep(ms);
    Now() += Step();
  }
};

// The frame length for runs whose steps only wait for walks, fades, speech and loads
// and whose checks sample state, not the timing of single frames: fewer frames to draw.
constexpr uint32_t kWaitingFrameMs = 100;

// The back buffer's colour at a pixel (0xRRGGBB).
inline uint32_t ReadPixel(int x, int y) { return testdevice::ReadPixel(x, y).value_or(0); }

// How the last driven run ended: true when it stopped following its steps.
inline bool g_lastStalled = false;
// The steps the last run had taken.
inline size_t g_lastSteps = 0;

class SteppedFrame : public cl_GameFrame {
 public:
  ~SteppedFrame() override {
    g_lastStalled = m_stalled;
    g_lastSteps = m_step;
  }
  struct Step {
    std::function<bool(SteppedFrame&)> ready;
    std::function<void(SteppedFrame&)> act;
  };

  void Update(float timeFactor, float dt) override {
    cl_GameFrame::Update(timeFactor, dt);
    Observe();
    ++m_frames;
    ++m_waited;
    if (m_frames > m_maxFrames || m_waited > m_maxWait) {
      m_stalled = true;
      base::cl_System::Get()->SetQuit(true);
      return;
    }
    // A step's input is taken at the next frame's start and what it changed is drawn in
    // that frame, so the step after it may look from the second frame on.
    if (m_step < m_steps.size() && m_waited > 1 && m_steps[m_step].ready(*this)) {
      if (m_step == 0) FrameClock::EndLeadIn();
      m_steps[m_step].act(*this);
      ++m_step;
      m_waited = 0;
    }
  }
  // What a test looks at after each frame's update, before the next step.
  virtual void Observe() {}
  std::string Top() { return GetTopState() ? ScreenName(GetTopState()) : ""; }
  bool Settled(const char* screen) { return Top() == screen && !GetFade().IsBlending(); }

  std::vector<Step> m_steps;
  size_t m_step = 0;
  int m_frames = 0;
  int m_waited = 0;
  int m_maxFrames = 4000;
  int m_maxWait = 1500;
  bool m_stalled = false;
};

// ---- the session under way (for tests that play the game) ----

inline cl_Session* TopSession(SteppedFrame& f) { return dynamic_cast<cl_Session*>(f.GetTopState()); }

// The first widget of class T in the session's GUI, or null.
template <class T>
T* FindSessionWidget(SteppedFrame& f) {
  cl_Session* s = TopSession(f);
  if (!s || !s->gui || !s->gui->GetFrame()) return nullptr;
  std::vector<ahead::GuiWidget*> stack{s->gui->GetFrame()};
  while (!stack.empty()) {
    ahead::GuiWidget* w = stack.back();
    stack.pop_back();
    if (auto* found = dynamic_cast<T*>(w)) return found;
    for (ahead::GuiWidget* c = w->GetFirstChild(); c; c = c->GetNext()) stack.push_back(c);
  }
  return nullptr;
}

// The scene is `scene`, faded in, with nothing loading and no scene script running.
inline bool SceneSettled(SteppedFrame& f, const char* scene) {
  auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
  return s && s->GetScene() && std::string(s->GetScene()->label.CStr()) == scene &&
         f.GetFade().state == ScreenFade::CLEAR && !f.HasLoadingTasks() &&
         !s->actionMgr.IsSceneScriptRunning();
}

// Compiles `body` as Main of a fresh module in the data folder's scripts/ and starts it.
inline void RunScript(const std::string& body) {
  static int scripts = 0;
  const std::string module = "e2eStep" + std::to_string(++scripts);
  std::ofstream("scripts/" + module + ".cis") << "function Main() {\n" << body << "\n}\n";
  ASSERT_TRUE(CSS::GetContext().CompileFile((module + ".cis").c_str(), true)) << body;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(module.c_str(), "Main");
}

// Where a point of the 1280 x 720 layouts is drawn in the window: the layouts are
// scaled and centred onto the back buffer, which the window shows over its client area.
inline void LayoutToWindow(float x, float y, int* wx, int* wy) {
  const float bw = float(base::cl_System::GetScreenWidth()), bh = float(base::cl_System::GetScreenHeight());
  const ScreenRect r = GetScreenToVirtualScale(ScreenSize{bw, bh});
  const float s = GetVirtualScreenScale(ScreenSize{bw, bh});
  int cw = 0, ch = 0;
  gpu::GetClientSize(&cw, &ch);
  *wx = int((r.left + x * s) * float(cw) / bw);
  *wy = int((r.top + y * s) * float(ch) / bh);
}

// A key pressed and released.
inline void PushKey(SDL_Scancode key) {
  platformtest::PushKey(key, true);
  platformtest::PushKey(key, false);
}

// A press and release with the pointer moved there first.
inline void Click(int x, int y) {
  platformtest::PushMotion(x, y, 1, 1);
  platformtest::PushButton(SDL_BUTTON_LEFT, true, x, y);
  platformtest::PushButton(SDL_BUTTON_LEFT, false, x, y);
}

// A press and release at a point of the 1280 x 720 layouts, where it is drawn.
inline void ClickLayout(float x, float y) {
  int wx = 0, wy = 0;
  LayoutToWindow(x, y, &wx, &wy);
  Click(wx, wy);
}

// A new game's first steps: past the splash, "Start" in the main menu, and the harbour's
// first cutscene skipped with Esc. A test appends its own.
inline std::vector<SteppedFrame::Step> StartNewGame() {
  using F = SteppedFrame;
  return {
      {[](F& f) { return f.Settled("splash"); }, [](F&) { ClickLayout(640, 360); }},
      {[](F& f) { return f.Settled("mainmenu"); }, [](F&) { ClickLayout(640, 368); }},
      {[](F& f) {
         auto* s = dynamic_cast<cl_Session*>(f.GetTopState());
         return s && s->actionMgr.cutsceneMode && f.GetFade().state == ScreenFade::CLEAR;
       },
       [](F&) {
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, true);
         platformtest::PushKey(SDL_SCANCODE_ESCAPE, false);
       }},
  };
}

// Start-up as the program does it, with this platform and application module.
inline app::StartupHooks DemoHooks(base::cl_Module* (*create)(),
                                   base::i_Platform* (*platform)() = &win32dx9::CreatePlatform) {
  app::StartupHooks hooks;
  hooks.createPlatform = platform;
  hooks.createApplication = create;
  hooks.registerGameOptions = &RegisterGameOptions;
  hooks.isDeveloperFlagOn = &IsGameDeveloperFlagOn;
  hooks.startScripts = &StartGameScripts;
  hooks.showCursor = [](bool visible) { win32dx9::GetCursorMgr().SetVisible(visible); };
  return hooks;
}

// The program on a copy of the demo with the session's hooks, its window this size and
// these developer settings (the debug keys on), driven by the frame `create` makes, with
// `trace` set while it runs, each frame `frameMs` long. What it traced.
inline std::string RunDemo(const DemoCopy& demo, int width, int height, const std::string& settings,
                           base::cl_Module* (*create)(), testutil::TraceCapture*& trace,
                           uint32_t frameMs = 20) {
  demo.WriteConfig(width, height);
  std::ofstream(demo.user() / "dev_config.xml")
      << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\" Debug_KeysEnabled=\"1\" " << settings << "/>";
  std::filesystem::current_path(demo.work());
  const GameFrameHooks saved = GetGameFrameHooks();
  app::InstallSessionHooks();
  testutil::TraceCapture capture;
  trace = &capture;
  const FrameClock clock(frameMs);
  EXPECT_EQ(app::RunProgram(DemoHooks(create)), app::EXIT_NORMAL);
  trace = nullptr;
  SetGameFrameHooks(saved);
  return capture.All();
}

inline base::i_Platform* CreateHeadless() { return new app::cl_HeadlessPlatform(); }

// The game frame as the program makes it without a display: it ends once the first
// screen is chosen (or found missing).
inline base::cl_Module* CreateFrameEndingWhenStarted() {
  auto* frame = static_cast<cl_GameFrame*>(CreateGameFrame());
  frame->SetQuitWhenStarted(true);
  return frame;
}

}  // namespace demotest
