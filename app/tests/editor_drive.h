#pragma once
// What the in-process editor runs over the demo share: the demo copy with developer
// keys on and the editor's and session's hooks installed for one driven run, and
// pushed clicks on a labelled editor button or scene-tree entry where it was last drawn.
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/editor_hooks.h"
#include "app/session_hooks.h"
#include "app/startup.h"
#include "app/tests/demo_copy.h"
#include "app/tests/driven_frame.h"
#include "editor/toolkit/edit.h"
#include "editor/toolkit/window.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"

namespace editordrive {

inline base::cl_Window* FindLabelled(base::cl_Window* window, const char* label) {
  if (window->m_label == label) return window;
  for (base::cl_Window* child : window->Children())
    if (base::cl_Window* found = FindLabelled(child, label)) return found;
  return nullptr;
}

// A pushed click at the middle of the labelled window inside `window`; false when it
// is not there or not on the width x height screen.
inline bool ClickButton(base::cl_Window* window, const char* label, int width, int height) {
  base::cl_Window* b = window ? FindLabelled(window, label) : nullptr;
  const int x = b ? int((b->m_left + b->m_right) / 2) : -1, y = b ? int((b->m_top + b->m_bottom) / 2) : -1;
  if (!b || b->m_right <= b->m_left || x < 0 || y < 0 || x >= width || y >= height) return false;
  demotest::Click(x, y);
  return true;
}

// Opens a category of the scene editor's tree as its toggle would; with `rebuild` the
// tree shows it from the next draw.
inline void OpenTreeCategory(base::cl_Window* sceneEditor, const char* category, bool rebuild) {
  base::cl_Window* list = sceneEditor ? sceneEditor->FindByName("ResourceList") : nullptr;
  base::Variant* node = list ? list->m_value.FindChildWhere("label", category) : nullptr;
  if (!node) return;
  node->Attribute("_open")->SetInt(1);
  if (rebuild) list->SetFlag(base::cl_Window::REBUILD, true);
}

// The clickable text of the scene tree's entry of that label (a node's entry, or the
// entry itself) where it was last drawn; null when it is not shown.
inline base::cl_Window* TreeEntry(base::cl_Window* sceneEditor, const char* label) {
  base::cl_Window* w = sceneEditor ? FindLabelled(sceneEditor, label) : nullptr;
  if (auto* node = dynamic_cast<base::cl_TreeCtrl*>(w)) w = node->m_entry;
  return w && w->m_right > w->m_left ? w : nullptr;
}

// A pushed click on that entry; false when it is not shown.
inline bool ClickTreeEntry(base::cl_Window* sceneEditor, const char* label) {
  base::cl_Window* entry = TreeEntry(sceneEditor, label);
  if (entry)
    demotest::Click(int((entry->m_left + entry->m_right) / 2), int((entry->m_top + entry->m_bottom) / 2));
  return entry != nullptr;
}

// A stepped frame that runs a reader once, right after the next frame is drawn, while
// its picture can still be read back.
class ReadingFrame : public demotest::SteppedFrame {
 public:
  void Render() override {
    cl_GameFrame::Render();
    if (m_read) m_read();
    m_read = nullptr;
  }
  static ReadingFrame& Of(demotest::SteppedFrame& f) { return static_cast<ReadingFrame&>(f); }
  std::function<void()> m_read;
};

// A new frame of that type that takes the steps, as RunEditorDemo wants its frame made.
template <class Frame, std::vector<demotest::SteppedFrame::Step> (*steps)()>
base::cl_Module* MakeSteppedFrame() {
  auto* frame = new Frame;
  frame->m_maxFrames = 4000;
  frame->m_steps = steps();
  return frame;
}

// The frames' times: fixed (each frame 20 ms however busy the machine), fixed at the
// waiting runs' length throughout (runs whose steps wait for script or game time and
// sample state: fewer frames drawn for the same time), or the real clock for the runs
// whose steps still wait on it.
enum class RunClock { FIXED, WAITING, REAL };

// Runs the program in the demo copy (developer keys on, straight into "demo") with the
// frame that `create` makes; the hooks and developer displays are as before afterwards.
inline int RunEditorDemo(demotest::DemoCopy& demo, int width, int height, base::cl_Module* (*create)(),
                         RunClock frameTimes = RunClock::FIXED) {
  demo.WriteConfig(width, height);
  std::ofstream(demo.user() / "dev_config.xml")
      << "<Dev Version=\"2\" Debug_ScriptWarningLevel=\"1\" Debug_KeysEnabled=\"1\" QuickLaunch=\"Transit\""
         " StartScene=\"demo\"/>";
  std::filesystem::current_path(demo.work());
  const GameFrameHooks saved = GetGameFrameHooks();
  const SceneHooks savedScene = GetSceneHooks();
  app::InstallEditorHooks();
  app::InstallSessionHooks();
  std::optional<demotest::FrameClock> clock;
  // Until the first step the run only waits for the harbour's load and fade-in.
  if (frameTimes == RunClock::FIXED) clock.emplace(20, demotest::kWaitingFrameMs);
  if (frameTimes == RunClock::WAITING) clock.emplace(demotest::kWaitingFrameMs);
  const int status = app::RunProgram(demotest::DemoHooks(create));
  SetGameFrameHooks(saved);
  SetSceneHooks(savedScene);
  ResetGameOptions();
  GetSceneDeveloperDisplay() = SceneDeveloperDisplay();
  GetCharacterDeveloperDisplay() = CharacterDeveloperDisplay();
  return status;
}

}  // namespace editordrive
