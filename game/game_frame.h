#pragma once
// The game's application module: the one object the system hands every frame's update,
// drawing and input to. It runs the start-up (script context, GUI, the start-up script,
// text parser, picture loaders and resource types, the resource list as loading tasks),
// owns the loading task queue and a full-screen fade, creates the game's states by name
// and keeps them on its stack, and chooses the first state once loading is done.

#include <cstdint>
#include <string>

#include "foundation/module.h"
#include "foundation/refobj.h"
#include "foundation/task_scheduler.h"
#include "game/actor_manager.h"

namespace ahead {
class GuiTexture;
}
namespace CSS {
class Context;
}
namespace gfx {
class cl_FreetypeFont;
}

// The full-screen fade: state 0 clear, 1 darkening, 2 dark, 3 brightening; value 0
// clear to 1 black.
struct ScreenFade {
  enum State : int32_t { CLEAR = 0, DARKENING = 1, DARK = 2, BRIGHTENING = 3 };
  // Frames longer than this are hitches (loading, a debugger stop): they do not move
  // the fade.
  static constexpr float kMaxStep = 0.5f;

  int32_t state = CLEAR;
  float value = 0.0f;
  float duration = 0.0f;

  // A positive duration starts a fade from the current level; otherwise the end level
  // is taken at once.
  void Set(bool dark, float seconds);
  void Advance(float dt);
  bool IsBlending() const { return state == DARKENING || state == BRIGHTENING; }
  // The black overlay's colour: alpha = value x 255, colour bytes zero.
  uint32_t GetColour() const;
};

class cl_GameFrame;

// What libraries above this one (the session, the editor, the game's script API) add to
// the frame. Each may be null: the states they make then push nothing
// and say why, the steps they run are skipped.
struct GameFrameHooks {
  // A session for "Game", "Diary", "Transit" or "Continue", set up for that state;
  // `savegame` is the pending savegame of "Game" (empty for none). Returned without a
  // reference; null pushes nothing.
  base::cl_State* (*createSession)(const char* stateName, const char* savegame) = nullptr;
  // The editor state (only asked with "Debug_KeysEnabled").
  base::cl_State* (*createEditor)() = nullptr;
  bool (*isEditorActive)() = nullptr;
  // The system GUI root that becomes the system's default root window (start-up step 1).
  void (*createSystemGui)(cl_GameFrame& frame) = nullptr;
  // Deletes that root with every window in it; the first step of the frame's destructor.
  void (*destroySystemGui)(cl_GameFrame& frame) = nullptr;
  // The game's widgets, natives and sound natives (start-up step 5).
  void (*registerScriptApi)(CSS::Context& context) = nullptr;
};
void SetGameFrameHooks(const GameFrameHooks& hooks);
const GameFrameHooks& GetGameFrameHooks();

class cl_GameFrame : public base::cl_StateHandlerModule {
 public:
  struct Config {
    // The resource list queued at start-up (null: none).
    const char* resourceList = "game_resources.xml";
    // The scheduler's clock (tests drive their own).
    base::cl_TaskScheduler::TickSource ticks;
    // Whether the constructor runs the start-up (tests of single operations skip it).
    bool startup = true;
    // The actor list read at start-up (null: none).
    const char* characterList = "characters/characters.xml";
  };

  cl_GameFrame();
  explicit cl_GameFrame(const Config& config);
  ~cl_GameFrame() override;
  cl_GameFrame(const cl_GameFrame&) = delete;
  cl_GameFrame& operator=(const cl_GameFrame&) = delete;

  // The frame, or null (before it is made and from the start of its destruction).
  static cl_GameFrame* GetInstance();

  void Update(float timeFactor, float dt) override;
  void Render() override;

  // Creates the state of that name and pushes it; false when nothing was pushed
  // (unknown name, "Editor" without developer keys, a menu that builds nothing).
  bool PushModule(const char* name);
  // Leaves every state, then PushModule.
  bool ChangeModule(const char* name);
  // "Game" loading that savegame.
  bool PushGame(const char* savegameName);
  void AddTask(base::i_Task* task);
  bool HasLoadingTasks() const { return m_scheduler.HasTasks(); }
  base::cl_TaskScheduler& GetScheduler() { return m_scheduler; }
  cl_ActorManager& GetActorManager() { return m_actors; }

  void SetFade(bool dark, float duration) { m_fade.Set(dark, duration); }
  ScreenFade& GetFade() { return m_fade; }
  // True once after "Credits" was pushed.
  bool TakeCreditsRequest();
  bool IsEditorActive() const;
  const std::string& GetPendingSavegame() const { return m_pendingSavegame; }
  ahead::GuiTexture* GetMainMenuTexture() const;

  // The start-up's last task: keeps the main-menu picture and pushes the first state.
  void ChooseStartState();
  bool IsStarted() const { return m_started; }

  // Without a display nobody closes the window: the program then ends once the first
  // state has run a frame.
  void SetQuitWhenStarted(bool quit) { m_quitWhenStarted = quit; }
  int32_t GetLoadingFrames() const { return m_loadingFrames; }
  // What the screen says when no first screen could be built; it names the setting that
  // lets the scripts' errors reach the trace while that is off.
  static std::u16string FallbackText();

 private:
  bool Startup(const Config& config);
  bool PushGuiModule(const char* layout);
  bool PushHookedState(base::cl_State* state, const char* name);
  void RenderLoadingScreen();
  void RenderFade();
  void RenderProgress();
  gfx::cl_FreetypeFont* SystemFont();

  // Declared before the scheduler, so that tasks still queued at the end find it.
  cl_ActorManager m_actors;
  base::cl_TaskScheduler m_scheduler;
  std::string m_pendingSavegame;
  ScreenFade m_fade;
  bool m_creditsRequested = false;
  ahead::tRefPtr<ahead::GuiTexture> m_mainMenuTexture;
  bool m_destroying = false;
  bool m_started = false;
  bool m_quitWhenStarted = false;
  int32_t m_loadingFrames = 0;
  int32_t m_queuedTasks = 0;
  bool m_fontMadeCurrent = false;
};

// Allocates the frame (start-up runs in the constructor); returned without a reference.
base::cl_Module* CreateGameFrame();

// Start-up's script starter: "gui"::"LoadResources" and "diary"::"DefineLayouts".
void StartGameScripts();
