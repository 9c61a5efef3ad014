// Action sequences: the actions that script threads sleep on, the scene script of a
// sequence, skipping and stopping by the player, cutscene mode and speech bubbles.
#include "game/action_mgr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/platform.h"
#include "foundation/system.h"
#include "foundation/text_table.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "gui/gui_widget.h"
#include "platform/cursor_mgr.h"
#include "platform/draw.h"
#include "platform/sound.h"
#include "script/debug/devlink.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "script/run/var_string.h"

namespace {

uint32_t g_nextActionNumber = 0;

struct ChatBubblePosition {
  bool set = false;
  float x = 0.0f, y = 0.0f;
};
ChatBubblePosition g_bubblePosition;

cl_Character* FindStageCharacter(const base::String& label) {
  cl_Stage* stage = GetCurrentStage();
  return stage && !label.IsEmpty() ? stage->FindCharacter(label.CStr()) : nullptr;
}

void ResetFade() {
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(false, 0.0f);
}

}  // namespace

// ---- the action --------------------------------------------------------------------------

cl_GameAction::cl_GameAction() : number(++g_nextActionNumber) {}

cl_GameAction::~cl_GameAction() = default;

CSS::Thread* cl_GameAction::GetThread() const { return m_thread.GetAs<CSS::Thread>(); }

void cl_GameAction::SetThread(CSS::Thread* thread) { m_thread = thread; }

void cl_GameAction::ReleaseThread() {
  if (CSS::Thread* thread = GetThread()) thread->SetWaitTime(0.0f);
  m_thread = nullptr;
  m_finished = true;
}

void cl_GameAction::Finish() {
  if (m_finished) return;
  if (bubble) {
    ahead::GuiWidget::Close(dynamic_cast<ahead::GuiWidget*>(bubble.Get()));
    bubble.Reset();
  }
  if (name == "speak" && cl_Session::GetCurrent()) {
    char sound[256];
    std::snprintf(sound, sizeof sound, "speech_%s", ObjectLabel().CStr());
    if (cl_Character* character = FindStageCharacter(ObjectLabel())) character->ClearAction();
    sfx::StopSound(sound, 1.0f);
  }
  m_finished = true;
  ReleaseThread();
}

void cl_GameAction::Abort() {
  if (m_finished) return;
  if (cl_Character* character = FindStageCharacter(ObjectLabel())) {
    if (name == "speak") {
      character->ClearAction();
    } else if (name == "walk") {
      if (cl_MovementCtrl* movement = character->GetMovementCtrl()) {
        // Dropped first, so the stop cannot fire it.
        movement->DiscardCompletionEvent();
        movement->Stop();
      }
    } else if (name == "play_animation") {
      character->GetLayer(cl_Character::ACTION).SetWeight(0.0f, 0.25f);
      character->ClearAction();
    }
  }
  ReleaseThread();
}

void cl_GameAction::UpdateChatBubble() {
  cl_Session* session = cl_Session::GetCurrent();
  if (!session) return;
  float x = 0.0f, y = 0.0f;
  cl_Character* character = FindStageCharacter(ObjectLabel());
  cl_Stage* stage = GetCurrentStage();
  if (character && stage && stage->scene) {
    const Vector3 head = character->locator.position + Vector3(0.0f, 220.0f * character->scale, 0.0f);
    float depth = 0.0f;
    stage->scene->camera.WorldToScreen(x, y, depth, head);
  } else {
    session->GetObjectPosition(ObjectLabel().CStr(), x, y);
  }
  if (customBubbleOffset) {
    const float s = GetVirtualScreenScale();
    x += bubbleOffsetX * s;
    y += bubbleOffsetY * s;
  }
  if (bubblePending) {
    bubblePending = false;
    base::UnicodeString text;
    base::TextTable::Get().GetText(TextKey().CStr(), text);
    CSS::Var args[6];
    args[0].SetString(ObjectLabel().CStr());
    args[1].SetInt(static_cast<int32_t>(session->GetObjectColor(ObjectLabel().CStr())));
    args[2].SetExtension(new CSS::VarUnicode(std::u16string(text.CStr(), size_t(text.Length()))));
    args[3].SetFloat(x);
    args[4].SetFloat(y);
    args[5].SetBool(background);
    ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
    const uint32_t self = number;
    if (thread->Start("huddialog", "CreateChatBubble", false, args, 6)) {
      // The script may have ended this very action.
      if (session->actionMgr.FindAction(self) != this) return;
      if (ahead::GuiWidget* widget = thread->GetResult().GetExtension<ahead::GuiWidget>()) {
        bubble = widget;
        bubbleX = x;
        bubbleY = y;
      }
    }
    return;
  }
  if (!bubble || (x == bubbleX && y == bubbleY)) return;
  CSS::Var args[3];
  args[0].SetExtension(dynamic_cast<ahead::GuiWidget*>(bubble.Get()));
  args[1].SetFloat(x);
  args[2].SetFloat(y);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("huddialog", "MoveChatBubble", false, args, 3);
  bubbleX = x;
  bubbleY = y;
}

// ---- the manager ---------------------------------------------------------------------------

cl_ActionMgr::cl_ActionMgr(cl_Session* session) : m_session(session) {}

cl_ActionMgr::~cl_ActionMgr() {
  m_sceneScript = nullptr;
  for (cl_GameAction* action : m_actions) Delete(action);
  m_actions.clear();
}

const char* cl_ActionMgr::StateName(int32_t state) {
  switch (state) {
    case STATE_IDLE:
      return "STATE_IDLE";
    case STATE_SEQUENCE_RUNNING:
      return "STATE_SEQUENCE_RUNNING";
    case STATE_SKIPPING_SEQUENCE:
      return "STATE_SKIPPING_SEQUENCE";
    default:
      return "?";
  }
}

void cl_ActionMgr::Delete(cl_GameAction* action) {
  if (cl_Stage* stage = GetCurrentStage())
    for (cl_Character* character : stage->characters)
      if (character->GetCurrentAction() == action) character->SetCurrentAction(nullptr);
  delete action;
}

void cl_ActionMgr::SetProperty(const char* name, uint32_t bits, bool on) {
  if (m_session) m_session->SetGameProperty(name, bits, on);
}

void cl_ActionMgr::ClearSkipEnabled() {
  if (m_session) m_session->skipEnabled = false;
}

cl_GameAction* cl_ActionMgr::WaitForCompletion(CSS::Thread* thread) {
  auto* action = new cl_GameAction;
  action->SetThread(thread);
  if (thread) {
    thread->Suspend();
    action->background = thread->FindValue("back") != nullptr;
  }
  m_actions.push_back(action);
  return action;
}

void cl_ActionMgr::StartSceneScript(CSS::Thread* thread) {
  stopAllowed = true;
  state = STATE_SEQUENCE_RUNNING;
  m_sceneScript = thread;
  if (!m_sceneScript.IsAlive()) return;
  SetProperty("action", 0x120, true);
  actionPropertySet = true;
  SetCursorWithTransition("wait");
}

cl_GameAction* cl_ActionMgr::FirstForeground() const {
  for (cl_GameAction* action : m_actions)
    if (!action->background) return action;
  return nullptr;
}

cl_GameAction* cl_ActionMgr::FindAction(uint32_t number) const {
  for (cl_GameAction* action : m_actions)
    if (action->number == number) return action;
  return nullptr;
}

bool cl_ActionMgr::IsSequenceRunning() const { return FirstForeground() != nullptr; }

bool cl_ActionMgr::CanStop() const {
  const cl_GameAction* first = FirstForeground();
  return stopAllowed && first && first->stoppable && !cutsceneMode;
}

bool cl_ActionMgr::SkipCurrent(bool) {
  cl_GameAction* first = FirstForeground();
  // Only speech gives way to a click; walks, turns, gestures and waits run on.
  if (!first || first->name != "speak") return false;
  // Out of the list first: whatever the bubble's closing runs finds it gone.
  m_actions.erase(std::find(m_actions.begin(), m_actions.end(), first));
  first->Finish();
  Delete(first);
  ClearSkipEnabled();
  return true;
}

bool cl_ActionMgr::CheckStoppableMove() {
  cl_GameAction* first = FirstForeground();
  if (!stopAllowed || !first || !first->stoppable) return false;
  if (cutsceneMode) {
    base::TraceTagged("scripts", "*** ERROR *** Stoppable move betweeen BeginCutscene() and EndCutscene()");
    return false;
  }
  ClearSkipEnabled();
  first->Abort();
  if (CSS::Thread* script = m_sceneScript.GetAs<CSS::Thread>()) script->SetResult(nullptr);
  m_sceneScript = nullptr;
  state = STATE_IDLE;
  return true;
}

void cl_ActionMgr::SkipStep(float dt) {
  if (!m_sceneScript.IsAlive() && state != STATE_IDLE) {
    ResetFade();
    state = STATE_IDLE;
  }
  ZUZ::Update();
  CSS::GetContext().UpdateThreads(dt);
  if (cl_Stage* stage = GetCurrentStage()) stage->Update(dt);
  UpdateActions(dt);
  sfx::PSaiUpdate();
}

bool cl_ActionMgr::SkipLoopStep(float& stepped, const char* what) {
  if (stepped >= kCutsceneSkipLimit) {
    base::TraceTagged("scripts", "ERROR: %s skip stopped after %.0f seconds of game time without an end",
                      what, double(kCutsceneSkipLimit));
    return false;
  }
  SkipStep(kSkipStep);
  stepped += kSkipStep;
  return true;
}

void cl_ActionMgr::SkipSequence() {
  float stepped = 0.0f;
  if (cutsceneMode) {
    const float speech = sfx::GetChannel("SPEECH").volume;
    const float player = sfx::GetChannel("PLAYER").volume;
    sfx::FadeChannelVolume("SPEECH", 0.0f, 0.0f);
    sfx::FadeChannelVolume("PLAYER", 0.0f, 0.0f);
    inSkipLoop = true;
    // The scripts end the loop with EndCutscene(); a sequence that is over without it,
    // or one that never ends, must not hold the game in a loop that draws nothing.
    while (cutsceneMode) {
      if (!m_sceneScript.IsAlive() && !IsSequenceRunning()) {
        base::TraceTagged("scripts",
                          "WARNING: cutscene skip ended with the scene script, without EndCutscene()");
        break;
      }
      if (!SkipLoopStep(stepped, "cutscene")) break;
    }
    inSkipLoop = false;
    sfx::SetChannelVolume("SPEECH", speech);
    sfx::SetChannelVolume("PLAYER", player);
    return;
  }
  state = STATE_SKIPPING_SEQUENCE;
  inSkipLoop = true;
  while (state == STATE_SKIPPING_SEQUENCE && m_sceneScript.IsAlive() && SkipLoopStep(stepped, "sequence")) {
  }
  inSkipLoop = false;
}

void cl_ActionMgr::StopSkipping() {
  if (state != STATE_SKIPPING_SEQUENCE) return;
  state = m_sceneScript.IsAlive() ? STATE_SEQUENCE_RUNNING : STATE_IDLE;
  ResetFade();
}

void cl_ActionMgr::SetCutsceneMode(bool on) {
  if (on == cutsceneMode) return;
  cutsceneMode = on;
  if (on) {
    SetProperty("cutscene", 0x170, true);
    win32dx9::GetCursorMgr().SetCursor("wait");
  } else {
    win32dx9::GetCursorMgr().SetCursor("default");
    if (m_session) m_session->RemoveGameProperty("cutscene");
  }
}

void cl_ActionMgr::Update(float dt) {
  if (actionPropertySet) {
    if (!m_sceneScript.IsAlive()) {
      SetProperty("action", 0x120, false);
      actionPropertySet = false;
      base::cl_System* system = base::cl_System::Get();
      if (system && system->GetInputDevice()) system->GetInputDevice()->PushMouseMoveEvent();
    } else if (!m_session || !m_session->HasGameProperty(nullptr, cl_Session::PROP_KEEP_CURSOR)) {
      SetCursorWithTransition(CanStop() ? "default" : "wait");
    }
  }
  UpdateActions(dt);
}

void cl_ActionMgr::UpdateActions(float dt) {
  // By number: a bubble script or a closing bubble may add or end actions meanwhile.
  std::vector<uint32_t> numbers;
  numbers.reserve(m_actions.size());
  for (const cl_GameAction* action : m_actions) numbers.push_back(action->number);
  for (uint32_t number : numbers) {
    cl_GameAction* action = FindAction(number);
    if (!action || action->IsFinished()) continue;
    if (action->name == "speak") {
      action->UpdateChatBubble();
      if (FindAction(number) != action || action->IsFinished()) continue;
    }
    if (action->timer > 0.0f) {
      action->timer -= dt;
      if (action->timer < 0.0f) action->Finish();
    }
  }
  Sweep();
}

void cl_ActionMgr::Sweep() {
  auto done = std::stable_partition(m_actions.begin(), m_actions.end(),
                                    [](const cl_GameAction* a) { return !a->IsFinished(); });
  std::vector<cl_GameAction*> finished(done, m_actions.end());
  m_actions.erase(done, m_actions.end());
  for (cl_GameAction* action : finished) Delete(action);
}

void cl_ActionMgr::CompleteAction(uint32_t number) {
  cl_GameAction* action = FindAction(number);
  // Gone (skipped, swept, reset) or already ended: a late event changes nothing.
  if (!action || action->IsFinished()) return;
  m_actions.erase(std::remove(m_actions.begin(), m_actions.end(), action), m_actions.end());
  action->Finish();
  Delete(action);
}

void cl_ActionMgr::FinishBackground() {
  std::vector<cl_GameAction*> background;
  for (cl_GameAction* action : m_actions)
    if (action->background) background.push_back(action);
  m_actions.erase(std::remove_if(m_actions.begin(), m_actions.end(),
                                 [](const cl_GameAction* a) { return a->background; }),
                  m_actions.end());
  for (cl_GameAction* action : background) {
    action->Finish();
    Delete(action);
  }
  for (const auto& thread : CSS::GetContext().Threads()) {
    const CSS::Var* back = thread->FindValue("back");
    if (back && back->GetBool()) thread->SetResult(nullptr);
  }
}

void cl_ActionMgr::Reset() {
  std::vector<cl_GameAction*> all;
  all.swap(m_actions);
  for (cl_GameAction* action : all) Delete(action);
  state = STATE_IDLE;
  stopAllowed = true;
  cutsceneMode = false;
  m_sceneScript = nullptr;
}

void cl_ActionMgr::DrawInfo(float position[2]) const {
  constexpr uint32_t kWhite = 0xFFFFFFFFu, kYellow = 0xFFFFFF00u;
  char text[512];
  auto line = [&](const char* s, uint32_t colour) {
    grPrint(int32_t(position[0]), int32_t(position[1]), s, colour, 1.0f);
    position[1] += 20.0f;
  };
  line("ActionMgr:", kWhite);
  for (const cl_GameAction* a : m_actions) {
    std::snprintf(text, sizeof text, "action=%s (t=%.02f, obj=%s, text=%s)", a->name.CStr(), double(a->timer),
                  a->ObjectLabel().CStr(), a->TextKey().CStr());
    line(text, kWhite);
  }
  line(StateName(state), kYellow);
  CSS::Thread* script = m_sceneScript.GetAs<CSS::Thread>();
  if (!script) return;
  line("SCENE_SCRIPT_RUNNING", kWhite);
  for (uint32_t depth = 1; depth <= script->GetDepth(); ++depth) {
    const CSS::Frame* frame = script->GetFrame(depth);
    if (!frame || !frame->function) continue;
    std::snprintf(text, sizeof text, "%*s  %s::%s", int(4 * depth), "", frame->function->GetRootName(),
                  frame->function->GetDisplayName());
    line(text, kWhite);
  }
}

// ---- free helpers -------------------------------------------------------------------------------

void SetCursorWithTransition(const char* name) { win32dx9::GetCursorMgr().SetCursorWithTransition(name); }

void StopSpeakOnlySound() { sfx::StopSound("SpeakOnly", 0.0f); }

void SetChatBubblePosition(float x, float y) { g_bubblePosition = {true, x, y}; }

bool TakeChatBubblePosition(float& x, float& y) {
  if (!g_bubblePosition.set) return false;
  x = g_bubblePosition.x;
  y = g_bubblePosition.y;
  g_bubblePosition = ChatBubblePosition();
  return true;
}

void ResetCurrentSceneZoom() {
  if (cl_Session* session = cl_Session::GetCurrent())
    if (cl_Scene* scene = session->GetScene()) scene->zoom = 1.0f;
}

void OpenEditorCutscenes() { CSS::GetContext().CompileFile("editor_cutscenes", false); }
