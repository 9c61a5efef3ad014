#include "editor/cutscene_editor_panel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "editor/cutscene_character_list.h"
#include "editor/cutscene_scene_manager.h"
#include "editor/cutscene_script_manager.h"
#include "editor/editor_state.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/action_mgr.h"
#include "game/character.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/session.h"
#include "game/stage.h"
#include "game/virtual_screen.h"
#include "graphics/freetype_font.h"
#include "script/run/context.h"

namespace {

constexpr uint8_t kEscape = 1;
constexpr uint8_t kF1 = 59;
// The session caps its own step here: a fast step beyond it would let the clocks part.
constexpr float kMaxFastStep = 0.1f;

bool IsNamed(const base::Variant& event, const char* name) {
  return std::strcmp(event.GetName() ? event.GetName() : "", name) == 0;
}

// "ScriptFile" and "ScriptFunction" both present; only the function is used.
bool GetScriptArguments(const base::Variant& event, base::String& function) {
  base::String file;
  return event.GetAttributeString("ScriptFile", file) && event.GetAttributeString("ScriptFunction", function);
}

// Compiles the loose cutscene file into a fresh module: a function removed from the
// file no longer plays, and an archived copy never shadows what the editor wrote. When
// it does not compile, the module as it was stays (the game may call into it).
bool CompileCutscenes() {
  CSS::Context& context = CSS::GetContext();
  CSS::ICompiler* compiler = context.GetCompiler();
  if (!compiler) {
    base::Trace("ERROR: the cutscene editor has no script compiler");
    return false;
  }
  const char* module = cl_CutsceneEditorPanel::kModule;
  ahead::tRefPtr<CSS::BinCode> previous(context.FindModule(module));
  context.RemoveModule(module);
  const std::string path = std::string(CSS::Context::kScriptFolder) + cl_CutsceneEditorPanel::kScriptFile;
  const int result = compiler->CompileFile(path.c_str());
  if (result == 0 && context.FindModule(module)) return true;
  if (result == 1) context.ReportErrorText(cl_CutsceneEditorPanel::kScriptFile, -1, "Unable to open file");
  context.RemoveModule(module);
  if (previous) context.GetRoot()->GetOrCreateMember(module)->SetExtension(previous.Get());
  return false;
}

// A waiting thread counts its sleep down in every scheduler tick: held, it is taken out
// of the count (suspended) with what it had left; false when it was not waiting.
bool HoldWait(CSS::Thread* thread, float& wait) {
  if (!thread || thread->GetState() != CSS::Thread::kWaiting) return false;
  wait = thread->GetResult().GetFloat();
  thread->SetState(CSS::Thread::kSuspended);
  return true;
}

// Back into the count with the wait it had left, unless something ended it meanwhile.
void ReleaseWait(CSS::Thread* thread, float wait) {
  if (!thread || thread->GetState() != CSS::Thread::kSuspended) return;
  thread->SetState(CSS::Thread::kWaiting);
  thread->GetResult().SetFloat(wait);
}

}  // namespace

cl_CutsceneEditorPanel::cl_CutsceneEditorPanel() = default;

cl_CutsceneEditorPanel::~cl_CutsceneEditorPanel() {
  // The sub-panels go first: they may still name this panel as their owner.
  DeleteChildren();
  m_characterList = nullptr;
  m_scriptManager = nullptr;
  m_sceneManager = nullptr;
  if (!m_session) return;
  StopSequence();
  if (m_stage && m_session->stage == m_stage) {
    // The editor owns the scene: the stage must not delete it.
    DetachScene();
    m_session->DeleteStage();
  }
  m_stage = nullptr;
  m_session->stageLent = false;
  // A game below keeps its stage as the current one.
  if (!GetCurrentStage())
    for (cl_Session* s = m_session->previousSession; s; s = s->previousSession)
      if (s->stage) {
        SetCurrentStage(s->stage);
        SetActiveScene(s->stage->scene);
        break;
      }
  if (cl_Editor* editor = cl_Editor::GetInstance()) editor->sceneRunning = true;
  if (m_ownSession && cl_Session::GetCurrent() == m_session.Get())
    cl_Session::SetCurrent(m_session->previousSession);
  m_session = nullptr;
  ReleaseGameThreads();
}

// ---- set-up ----

bool cl_CutsceneEditorPanel::Open() {
  m_label = kLabel;
  m_characterList = new cl_CharacterListPanel(this, nullptr, "CutsceneEditorCharacterList");
  AddChild(m_characterList);
  m_scriptManager = new cl_ScriptManagerPanel(this, nullptr, m_characterList, "CutsceneEditorScriptManager");
  AddChild(m_scriptManager);
  m_sceneManager = new cl_CutsceneEditorSceneManagerPanel(this, "CutsceneEditorSceneManager");
  AddChild(m_sceneManager);
  m_state = STOPPED;
  m_scriptTime = base::GetTime();
  m_step = 0.1f;
  m_frameTimeSum = 0.0f;
  m_frameCount = 0.0f;
  cl_Editor* editor = cl_Editor::GetInstance();
  cl_Scene* scene = editor ? editor->GetScene() : nullptr;
  if (scene) {
    if (EnsureSession() && m_stage) AttachEditorScene();
    m_sceneManager->SetListSelection(scene->label);
  }
  return true;
}

bool cl_CutsceneEditorPanel::EnsureSession() {
  if (m_session) return true;
  cl_Session* session = cl_Session::GetCurrent();
  if (!session || session->stage) {
    // A running game keeps its stage: the preview then plays in a session of its own.
    ahead::tRefPtr<cl_Session> own(new cl_Session());
    own->LoadInitialGameState();
    own->previousSession = session;
    cl_Session::SetCurrent(own.Get());
    m_session = own;
    m_ownSession = true;
  } else {
    m_session = session;
  }
  HoldGameThreads();
  m_stage = new cl_Stage();
  m_session->SetStage(m_stage);
  // A cutscene that ends in a scene change or a load would delete this stage, and the
  // editor's scene with it: the session refuses those while the preview holds it.
  m_session->stageLent = true;
  if (m_characterList) m_characterList->SetStage(m_stage);
  if (m_scriptManager) {
    base::Variant e;
    e.SetElement("SetSession");
    m_scriptManager->OnEvent(e);
  }
  return true;
}

// ---- the scene ----

cl_Scene* cl_CutsceneEditorPanel::PreviewScene() const { return m_stage ? m_stage->scene : nullptr; }

void cl_CutsceneEditorPanel::AttachEditorScene() {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!m_stage || !editor) return;
  m_stage->scene = editor->GetScene();
  SetCurrentStage(m_stage);
  SetActiveScene(m_stage->scene);
  if (m_stage->scene) {
    m_stage->sceneName = m_stage->scene->label;
    m_stage->scene->UpdateViewport();
  }
  // The preview updates and draws the scene now.
  editor->sceneRunning = HasFlag(HIDDEN) || !m_stage->scene;
}

void cl_CutsceneEditorPanel::DetachScene() {
  if (!m_stage) return;
  StopSequence();
  // The characters stand on the scene's walk mesh: they go with it.
  if (m_characterList) m_characterList->RemoveAllCharacters();
  while (!m_stage->characters.empty()) {
    const base::String label = m_stage->characters.back()->label;
    m_stage->RemoveCharacter(label.CStr());
  }
  m_stage->player = nullptr;
  if (GetActiveScene() == m_stage->scene) SetActiveScene(nullptr);
  m_stage->scene = nullptr;
  m_stage->sceneName = "";
}

void cl_CutsceneEditorPanel::SyncScene() {
  // The editor deletes its scene when it opens another (a main panel asked it to): the
  // stage lets go of it before anything reads it. Only the pointers are compared.
  cl_Editor* editor = cl_Editor::GetInstance();
  if (m_stage && m_stage->scene && (!editor || editor->GetScene() != m_stage->scene)) DetachScene();
}

bool cl_CutsceneEditorPanel::SelectScene(const char* label) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!label || !*label || !editor || !EnsureSession() || !m_stage) return false;
  DetachScene();
  // The editor closes its main panels with the old scene; the preview stays open,
  // so it is out of that search while the scene changes.
  const base::String keep = m_label;
  m_label = "";
  editor->DeleteScene();
  const bool opened = editor->OpenScene(label);
  m_label = keep;
  if (!opened) return false;
  AttachEditorScene();
  return true;
}

// ---- runs ----

bool cl_CutsceneEditorPanel::IsScriptRunning() const {
  return m_session && m_session->actionMgr.IsSceneScriptRunning();
}

void cl_CutsceneEditorPanel::StepAndPlace() {
  const float step = std::clamp(m_step, kMinStep, kMaxFastStep);
  m_scriptTime += step;
  if (m_session) m_session->Update(1.0f, step);
  if (!m_stage) return;
  // A walk the run left going would carry the character off its start again.
  for (cl_Character* character : m_stage->characters)
    if (cl_MovementCtrl* movement = character->GetMovementCtrl()) movement->Stop();
  if (m_characterList) m_characterList->PlaceCharacters();
}

void cl_CutsceneEditorPanel::HoldRunThread(bool hold) {
  CSS::Thread* thread = m_runThread.GetAs<CSS::Thread>();
  if (!thread) {
    m_threadHeld = false;
    return;
  }
  // Paused, the cutscene's wait stands with the clock.
  if (hold && !m_threadHeld) {
    m_threadHeld = HoldWait(thread, m_heldWait);
  } else if (!hold && m_threadHeld) {
    ReleaseWait(thread, m_heldWait);
    m_threadHeld = false;
  }
}

void cl_CutsceneEditorPanel::HoldGameThreads() {
  // The preview has started nothing yet: every waiting thread is the game's (a thread
  // parked on one of the game's actions stays parked, as the game does not run). Held
  // the way pause holds the cutscene's own wait; what the preview starts runs.
  for (const ahead::tRefPtr<CSS::Thread>& thread : CSS::GetContext().Threads()) {
    HeldThread held;
    if (!HoldWait(thread.Get(), held.wait)) continue;
    held.thread = thread.Get();
    m_gameThreads.push_back(held);
  }
}

void cl_CutsceneEditorPanel::ReleaseGameThreads() {
  for (const HeldThread& held : m_gameThreads) ReleaseWait(held.thread.GetAs<CSS::Thread>(), held.wait);
  m_gameThreads.clear();
}

void cl_CutsceneEditorPanel::StopSequence() {
  if (!m_session) return;
  cl_ActionMgr& actions = m_session->actionMgr;
  // Every action ends, stoppable or not and in cutscene mode too: the walk stops
  // where it is and nothing waits on it any more.
  const std::vector<cl_GameAction*> running = actions.GetActions();
  for (cl_GameAction* action : running) action->Abort();
  HoldRunThread(false);
  if (CSS::Thread* thread = m_runThread.GetAs<CSS::Thread>())
    if (thread->GetState() != CSS::Thread::kFinished && thread->GetState() != CSS::Thread::kStopped)
      thread->SetResult(nullptr);
  m_runThread = nullptr;
  actions.SetCutsceneMode(false);
  actions.Reset();
}

bool cl_CutsceneEditorPanel::StartScriptThread(const char* function) { return StartThread(function, true); }

bool cl_CutsceneEditorPanel::StartThread(const char* function, bool compile) {
  if (!m_session || !function || !*function) return false;
  StopSequence();
  if (!PreviewScene()) {
    // Nothing would walk or end a wait on an empty stage.
    base::Trace("ERROR: the cutscene editor has no scene to play %s in", function);
    return false;
  }
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (compile && !CompileCutscenes()) return false;
  if (!thread->Start(kModule, function)) return false;  // the thread has said why
  m_session->actionMgr.StartSceneScript(thread.Get());
  m_runThread = thread.Get();
  return true;
}

void cl_CutsceneEditorPanel::FastRun(const char* function, float until) {
  const float step = std::clamp(m_step, kMinStep, kMaxFastStep);
  float stepped = 0.0f;
  CSS::Context& scripts = CSS::GetContext();
  while (IsScriptRunning() && m_scriptTime < until) {
    if (stepped >= kRunLimit) {
      base::Trace("ERROR: cutscene %s stopped after %.0f seconds of script time without an end", function,
                  double(kRunLimit));
      StopSequence();
      return;
    }
    m_scriptTime += step;
    stepped += step;
    scripts.UpdateThreads(step);
    if (m_session) m_session->Update(1.0f, step);
  }
}

float cl_CutsceneEditorPanel::MeasureRun(const char* function) {
  bool started = false;
  return Measure(function, started);
}

float cl_CutsceneEditorPanel::Measure(const char* function, bool& started) {
  started = false;
  if (!m_session) return 0.0f;
  const float t0 = m_scriptTime;
  if (!StartScriptThread(function)) return 0.0f;
  started = true;
  FastRun(function, std::numeric_limits<float>::infinity());
  const float length = m_scriptTime - t0;
  StepAndPlace();
  return length;
}

bool cl_CutsceneEditorPanel::StartRun(const char* function) {
  StopSequence();
  bool started = false;
  const float length = Measure(function, started);
  // The measure has just compiled the file: the run plays what it measured.
  if (!started || !StartThread(function, false)) return false;
  m_runStart = m_scriptTime;
  m_runLength = length;
  return true;
}

bool cl_CutsceneEditorPanel::SkipTo(const char* function, float fraction) {
  StopSequence();
  StepAndPlace();
  bool started = false;
  const float length = Measure(function, started);
  if (!started || !StartThread(function, false)) return false;
  m_runLength = length;
  m_runStart = m_scriptTime;
  // The scheduler ticks too, so the scripts stand where the run would be by then.
  FastRun(function, m_runStart + length * fraction);
  return true;
}

void cl_CutsceneEditorPanel::SendProgress(float value) {
  m_lastProgress = value;
  if (!m_scriptManager) return;
  base::Variant e;
  e.SetElement("UpdateScriptProgressSlider");
  e.Attribute("Value")->SetFloat(value);
  m_scriptManager->OnEvent(e);
}

// ---- events ----

bool cl_CutsceneEditorPanel::OnEvent(base::Variant& event) {
  SyncScene();
  base::String function;
  if (IsNamed(event, "ScriptPlay")) {
    if (!GetScriptArguments(event, function)) return true;
    if (m_state == PAUSED) {
      HoldRunThread(false);
      m_state = PLAYING;
      return true;
    }
    StepAndPlace();
    if (StartRun(function.CStr())) m_state = PLAYING;
  } else if (IsNamed(event, "ScriptPause")) {
    if (m_state == PLAYING) {
      HoldRunThread(true);
      m_state = PAUSED;
    } else if (m_state == PAUSED) {
      HoldRunThread(false);
      m_state = PLAYING;
    }
  } else if (IsNamed(event, "ScriptStop")) {
    if (!GetScriptArguments(event, function)) return true;
    if (m_state != STOPPED) StopSequence();
    m_state = STOPPED;
  } else if (IsNamed(event, "ScriptRewind")) {
    StopSequence();
    StepAndPlace();
    m_state = STOPPED;
    SendProgress(0.0f);
  } else if (IsNamed(event, "ScriptForward")) {
    if (!GetScriptArguments(event, function)) return true;
    if (m_state == STOPPED && !StartRun(function.CStr())) return true;
    HoldRunThread(false);
    if (m_session) m_session->actionMgr.SkipSequence();
    // A cutscene the skip could not end (no EndCutscene, a never-ending loop) ends here.
    FastRun(function.CStr(), std::numeric_limits<float>::infinity());
    StopSequence();
    m_state = STOPPED;
    SendProgress(1.0f);
  } else if (IsNamed(event, "ScriptSkip")) {
    float fraction = 0.0f;
    if (!GetScriptArguments(event, function) || !event.GetAttributeFloat("Frame", fraction) ||
        !std::isfinite(fraction))
      return true;
    if (SkipTo(function.CStr(), std::clamp(fraction, 0.0f, 1.0f))) m_state = PLAYING;
  } else if (IsNamed(event, "InitScript")) {
    if (!GetScriptArguments(event, function)) return true;
    const int state = m_state;
    if (StartScriptThread(function.CStr())) FastRun(function.CStr(), std::numeric_limits<float>::infinity());
    // A set-up ends the cutscene that was playing; the transport says so next frame.
    m_state = state;
  } else if (IsNamed(event, "SelectScene")) {
    base::String label;
    if (event.GetAttributeString("SceneLabel", label)) SelectScene(label.CStr());
  } else if (IsNamed(event, "StartSceneEditor")) {
    Show(false);
    if (cl_Editor* editor = cl_Editor::GetInstance()) {
      editor->ClosePanel("Scene Manager");
      editor->OpenMainPanel("Scene Editor");
    }
  } else if (IsNamed(event, "FreeMove")) {
    int on = 0;
    if (event.GetAttributeInt("State", on)) m_inputBlocked = on == 0;
  }
  return true;
}

// ---- frame ----

void cl_CutsceneEditorPanel::Show(bool visible) {
  editor::cl_EditorPanel::Show(visible);
  // Hidden, the editor draws its scene itself again.
  if (cl_Editor* editor = cl_Editor::GetInstance()) editor->sceneRunning = !visible || !PreviewScene();
}

void cl_CutsceneEditorPanel::Update(float dt) {
  SyncScene();
  if (m_state == PLAYING) {
    if (IsScriptRunning())
      SendProgress(m_runLength > 0.0f ? std::clamp((m_scriptTime - m_runStart) / m_runLength, 0.0f, 1.0f)
                                      : 1.0f);
    else
      m_state = STOPPED;
  }
  if (m_state == PAUSED) dt = 0.0f;
  m_frameTimeSum += dt;
  m_frameCount += 1.0f;
  m_step = m_frameTimeSum / m_frameCount;
  m_scriptTime += dt;
  if (m_session) m_session->Update(1.0f, dt);
  editor::cl_EditorPanel::Update(dt);
}

void cl_CutsceneEditorPanel::Reposition(float px, float py) {
  SyncScene();
  if (HasFlag(HIDDEN)) return;
  if (m_session) m_session->Render();
  if (auto* font = base::tResourceType<gfx::cl_FreetypeFont>::Find("system")) font->MakeCurrent();
  UpdateRect(px, py);
  DrawChildren(px, py);
}

bool cl_CutsceneEditorPanel::HandleEvent(const base::InputEvent& event) {
  using E = base::InputEvent;
  SyncScene();
  if (HasFlag(HIDDEN)) return false;
  const bool ctrl = (event.modifiers & E::CONTROL) != 0;
  cl_Scene* scene = PreviewScene();
  if (ctrl && event.type == E::MOUSE_WHEEL) {
    if (!scene) return true;
    m_zoomSteps = event.wheelStep >= 1 ? m_zoomSteps + 1 : std::max(0, m_zoomSteps - 1);
    if (m_zoomSteps == 0) {
      scene->zoom = 1.0f;
      return true;
    }
    ScreenRect r = GetScreenToVirtualScale();
    const float inset = 10.0f * float(m_zoomSteps);
    r.left += inset;
    r.top += inset;
    r.right -= inset;
    r.bottom -= inset;
    if (r.bottom < r.top) r.bottom = r.top;
    if (r.right < r.left) r.right = r.left;
    const float halfW = (r.right - r.left) / 2.0f, halfH = (r.bottom - r.top) / 2.0f;
    const float mx = float(event.x), my = float(event.y);
    m_view[0] = mx - halfW;
    m_view[1] = my - halfH;
    m_view[2] = mx + halfW;
    m_view[3] = my + halfH;
    // A view shrunk to nothing shows nothing: the scene keeps the last it had.
    if (m_view[2] > m_view[0] && m_view[3] > m_view[1])
      scene->SetView(m_view[0], m_view[1], m_view[2], m_view[3]);
    return true;
  }
  if (ctrl && base::cl_System::Get() && base::cl_System::IsButtonDown(0)) {
    m_view[0] += 0.5f * float(event.dx);
    m_view[1] += 0.5f * float(event.dy);
    m_view[2] += 0.5f * float(event.dx);
    m_view[3] += 0.5f * float(event.dy);
    if (scene && m_view[2] > m_view[0] && m_view[3] > m_view[1])
      scene->SetView(m_view[0], m_view[1], m_view[2], m_view[3]);
    return true;
  }
  if (event.type == E::KEY_UP && event.key == kEscape) {
    Close();
    return true;
  }
  if (editor::cl_EditorPanel::HandleEvent(event) || event.key == kEscape) return true;
  // The editor's own key stays the editor's: the session would push another editor.
  if (event.type == E::KEY_DOWN && event.key == kF1) return true;
  const bool key = event.type == E::KEY_DOWN || event.type == E::KEY_UP;
  if (m_inputBlocked && !IsScriptRunning() && !key) return true;
  if (m_session) {
    m_session->HandleEvent(event);
    ++m_eventsToSession;
  }
  return true;
}
