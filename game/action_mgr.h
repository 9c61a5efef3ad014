// Action sequences: blocking script calls (speak, walk, turn, play an animation)
// become timed game actions whose script thread sleeps until the action ends. The
// manager also tracks the scene script that drives a sequence, the player's skip and
// stop clicks, the cutscene mode, the cursor during sequences and the speech bubbles.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/refobj.h"
#include "game/game_action.h"

class cl_Session;

class cl_ActionMgr {
 public:
  enum State : int32_t { STATE_IDLE = 0, STATE_SEQUENCE_RUNNING = 1, STATE_SKIPPING_SEQUENCE = 2 };
  // Steps of the synchronous skip loops.
  static constexpr float kSkipStep = 0.1f;
  // A cutscene skip that the scripts never end stops after this much game time.
  static constexpr float kCutsceneSkipLimit = 600.0f;

  // `session` receives the game properties and the skip flag (null: none).
  explicit cl_ActionMgr(cl_Session* session = nullptr);
  ~cl_ActionMgr();
  cl_ActionMgr(const cl_ActionMgr&) = delete;
  cl_ActionMgr& operator=(const cl_ActionMgr&) = delete;

  // A new action for the thread, which is suspended until the action ends.
  cl_GameAction* WaitForCompletion(CSS::Thread* thread);
  void StartSceneScript(CSS::Thread* thread);
  bool IsSequenceRunning() const;
  bool CanStop() const;
  // Skips a running speech line only; true when it did.
  bool SkipCurrent(bool doubleClick);
  // Stops a stoppable move of the player's sequence; true when it did.
  bool CheckStoppableMove();
  void SkipSequence();
  void StopSkipping();
  void SetCutsceneMode(bool on);
  void Update(float dt);
  // One step of the skip loops: scripts, the stage, the actions, the music.
  void SkipStep(float dt);
  void FinishBackground();
  void Reset();
  // Developer text from position; each line moves position[1] down by 20.
  void DrawInfo(float position[2]) const;
  // A completion event's end of the action with that number: nothing when the action
  // is gone or already finished.
  void CompleteAction(uint32_t number);

  bool IsSceneScriptRunning() const { return m_sceneScript.IsAlive(); }
  const std::vector<cl_GameAction*>& GetActions() const { return m_actions; }
  cl_GameAction* FindAction(uint32_t number) const;
  static const char* StateName(int32_t state);

  int32_t state = STATE_IDLE;
  bool stopAllowed = false;
  bool cutsceneMode = false;
  bool inSkipLoop = false;
  bool actionPropertySet = false;

 private:
  cl_GameAction* FirstForeground() const;
  // Bubbles and timers of the unfinished actions, then the sweep of finished ones.
  void UpdateActions(float dt);
  // One step of a skip loop; false (traced) once the loop has run for the limit.
  bool SkipLoopStep(float& stepped, const char* what);
  void Sweep();
  // Unlinks the action from its character and deletes it.
  static void Delete(cl_GameAction* action);
  void SetProperty(const char* name, uint32_t bits, bool on);
  void ClearSkipEnabled();

  cl_Session* m_session;
  std::vector<cl_GameAction*> m_actions;  // owned, in creation order
  ahead::WeakRef m_sceneScript;
};

// Selects the cursor with "<name>_transition" first when that cursor exists.
void SetCursorWithTransition(const char* name);
// Stops the sound "SpeakOnly".
void StopSpeakOnlySound();
// The one-shot bubble offset the next speak action takes.
void SetChatBubblePosition(float x, float y);
// Takes (and clears) the one-shot bubble offset; false when none was set.
bool TakeChatBubblePosition(float& x, float& y);
void ResetCurrentSceneZoom();
void OpenEditorCutscenes();
// HasScriptFunction is in game/script_functions.h.
