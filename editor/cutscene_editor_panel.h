#pragma once
// The cutscene editor: a live preview of the edited scene on a stage of its own in the
// editor's session, which plays a function of the editor's cutscene script with
// transport commands (play, pause, stop, rewind, forward, skip) and reports progress.
// The panel keeps its own script clock; its sub-panels float over the preview and
// send it their commands as events.

#include <map>
#include <string>
#include <vector>

#include "editor/tool_factories.h"
#include "foundation/camera.h"
#include "foundation/refobj.h"
#include "foundation/vector.h"

class cl_Session;
class cl_Stage;
class cl_Scene;
class cl_CutsceneEditorSceneManagerPanel;
class cl_CharacterListPanel;
class cl_ScriptManagerPanel;

class cl_CutsceneEditorPanel : public editor::cl_EditorPanel {
 public:
  enum Transport : int { PLAYING = 0, PAUSED = 1, STOPPED = 2 };
  // The fast runs never step finer than this, and stop after this much script time:
  // a mean frame time near 0 or a script that never ends must not hang the editor.
  static constexpr float kMinStep = 1.0f / 120.0f;
  static constexpr float kRunLimit = 600.0f;
  static constexpr const char* kScriptFile = "System/editor_cutscenes.cis";
  static constexpr const char* kModule = "editor_cutscenes";
  static constexpr const char* kLabel = "Cutscene Editor";

  cl_CutsceneEditorPanel();
  ~cl_CutsceneEditorPanel() override;

  // The set-up: the sub-panels, the clock, the preview session on the editor's scene.
  bool Open() override;
  void Show(bool visible) override;
  void Reposition(float px, float py) override;
  void Update(float dt) override;
  bool HandleEvent(const base::InputEvent& event) override;
  bool OnEvent(base::Variant& event) override;

  // The session with a new stage of the panel's own; false when none can be had.
  bool EnsureSession();
  bool IsScriptRunning() const;
  void StepAndPlace();
  // Compiles the cutscene script afresh and starts the function as the session's
  // scene script; false (the compiler or thread says why) when it does not start.
  bool StartScriptThread(const char* function);
  // Runs the function to its end at once; its length in script time (0 on failure).
  float MeasureRun(const char* function);
  bool StartRun(const char* function);
  // Starts the run again and steps it to that fraction of its measured length.
  bool SkipTo(const char* function, float fraction);
  bool SelectScene(const char* label);
  // Ends the run for good: actions dropped, the thread finished, cutscene mode off.
  void StopSequence();

  int GetTransportState() const { return m_state; }
  float GetScriptTime() const { return m_scriptTime; }
  float GetStep() const { return m_step; }
  float GetRunStart() const { return m_runStart; }
  float GetRunLength() const { return m_runLength; }
  int GetZoomSteps() const { return m_zoomSteps; }
  const float* GetView() const { return m_view; }
  bool IsInputBlocked() const { return m_inputBlocked; }
  cl_Session* GetSession() const { return m_session.Get(); }
  cl_Stage* GetStage() const { return m_stage; }
  cl_CutsceneEditorSceneManagerPanel* GetSceneManager() const { return m_sceneManager; }
  cl_CharacterListPanel* GetCharacterList() const { return m_characterList; }
  cl_ScriptManagerPanel* GetScriptManager() const { return m_scriptManager; }
  // The last "UpdateScriptProgressSlider" value sent (-1 before any).
  float GetLastProgress() const { return m_lastProgress; }
  // How many input events reached the session.
  int GetEventsToSession() const { return m_eventsToSession; }

 private:
  // MeasureRun, saying whether the function started at all.
  float Measure(const char* function, bool& started);
  // The thread started; `compile` false plays the module as the last compile left it.
  bool StartThread(const char* function, bool compile);
  // Steps the session (and the script scheduler) until the script ends or the clock
  // reaches `until`; traced once when the limit stops it.
  void FastRun(const char* function, float until);
  void SendProgress(float value);
  // The editor's scene on the stage; a scene the editor has dropped is let go first.
  void AttachEditorScene();
  void DetachScene();
  void SyncScene();
  void HoldRunThread(bool hold);
  // The game's script threads stand while the preview plays (its patrols and timers
  // would walk the preview's cast) and go on where they stood once it closes.
  void HoldGameThreads();
  void ReleaseGameThreads();
  cl_Scene* PreviewScene() const;

  ahead::tRefPtr<cl_Session> m_session;
  bool m_ownSession = false;    // made here because no session without a stage was current
  cl_Stage* m_stage = nullptr;  // owned by the session, made by the panel
  int m_state = STOPPED;
  cl_CharacterListPanel* m_characterList = nullptr;
  cl_ScriptManagerPanel* m_scriptManager = nullptr;
  cl_CutsceneEditorSceneManagerPanel* m_sceneManager = nullptr;
  float m_scriptTime = 0.0f;
  float m_step = 0.1f;
  float m_runStart = 0.0f;
  float m_runLength = 0.0f;
  float m_frameTimeSum = 0.0f;
  float m_frameCount = 0.0f;
  bool m_inputBlocked = true;
  int m_zoomSteps = 0;
  float m_view[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float m_lastProgress = -1.0f;
  int m_eventsToSession = 0;
  // A thread held out of the scheduler's count, with the wait it had left.
  struct HeldThread {
    ahead::WeakRef thread;
    float wait = 0.0f;
  };
  // The running cutscene's thread, and whether pause holds it out of the scheduler.
  ahead::WeakRef m_runThread;
  bool m_threadHeld = false;
  float m_heldWait = 0.0f;
  std::vector<HeldThread> m_gameThreads;
};
