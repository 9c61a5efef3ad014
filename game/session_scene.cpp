// The session's way into the game: the campaign's first scripts, the hud, scene changes
// queued as two tasks on the frame, the enter scripts and the sliding layers.
#include <tinyxml.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/refobj.h"
#include "foundation/system.h"
#include "foundation/task_scheduler.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/game_frame.h"
#include "game/scene.h"
#include "game/scene_layer.h"
#include "game/session.h"
#include "game/stage.h"
#include "gui/gui_module.h"
#include "gui/gui_widget.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace {

constexpr const char* kCampaign = "System/campaign.cis";
constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;

// The two halves of a scene change, run later by the frame's task list: the change,
// then the enter scripts, which run only when the new scene came. The tasks hold the
// session, which may have left the stack by then.
struct TransitRequest {
  std::string scene;
  std::string function;  // empty: none
  bool changed = false;
};

class TransitTask : public base::i_Task {
 public:
  TransitTask(cl_Session* session, std::shared_ptr<TransitRequest> request, bool enter)
      : m_session(session), m_request(std::move(request)), m_enter(enter) {}
  void Execute() override {
    TransitRequest& r = *m_request;
    if (!m_enter)
      r.changed = m_session->ChangeScene(r.scene.c_str());
    else if (r.changed)
      m_session->RunEnterScripts(r.function.empty() ? nullptr : r.function.c_str());
  }

 private:
  ahead::tRefPtr<cl_Session> m_session;
  std::shared_ptr<TransitRequest> m_request;
  bool m_enter;
};

void StartThread(const char* module, const char* function, const CSS::Var* args, int32_t argc) {
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(module, function, false, args, argc);
}

// A game begins on the campaign's initial state. The savegame flag is the program's: a
// game loaded earlier, and left before any scene change cleared it, must not make this
// one look loaded (its load, if it is one, sets the flag again).
void BeginGameState(cl_Session& session) {
  session.LoadInitialGameState();
  GetSessionGlobals().loadedFromSavegame = false;
}

}  // namespace

void cl_Session::BeginWith(Begin begin, const char* sceneName, const char* diaryFunction) {
  m_begin = begin;
  m_beginScene = sceneName ? sceneName : "";
  m_diaryFunction = diaryFunction;
}

bool cl_Session::Startup() {
  BeginGameState(*this);
  CreateHud();
  StartThread(kCampaign, "Startup", nullptr, 0);
  return true;
}

bool cl_Session::Jump(const char* sceneName) {
  BeginGameState(*this);
  CreateHud();
  CSS::Var argument;
  argument.SetCString(sceneName ? sceneName : "");
  StartThread(kCampaign, "Jump", &argument, 1);
  return true;
}

bool cl_Session::BeginFromSavegame(const char* name) {
  BeginGameState(*this);
  if (LoadSavegame(name)) return true;
  base::Trace("cl_Session: savegame \"%s\" cannot be loaded; back to the main menu", name ? name : "");
  // The stack cannot change while this state is being pushed: the update hands over
  // once the screen is dark, as at a game's end.
  gameProperties["over"] = 9;
  nextState = "MainMenu";
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(true, 0.0f);
  return false;
}

void cl_Session::CreateHud() {
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (gui || (frame && frame->IsEditorActive())) return;
  ahead::tRefPtr<ahead::GuiModule> module(new ahead::GuiModule());
  const float width = float(base::cl_System::GetScreenWidth()),
              height = float(base::cl_System::GetScreenHeight());
  // Without a screen (tests of single operations) the hud takes the reference size.
  if (!module->Create("hud", width > 0 ? width : kReferenceWidth, height > 0 ? height : kReferenceHeight,
                      kReferenceWidth, kReferenceHeight)) {
    base::Trace("cl_Session: the hud could not be built");
    return;
  }
  if (ahead::GuiWidget* root = module->GetFrame()) root->Show(true);
  gui = module;
}

bool cl_Session::RefusesStageChange(const char* what, const char* name) const {
  if (!stageLent) return false;
  base::Trace("%s \"%s\" refused: this stage is a preview's and stays", what, name ? name : "");
  return true;
}

void cl_Session::Transit(const char* sceneName, const char* functionName) {
  if (RefusesStageChange("cl_Session::Transit: the scene change to", sceneName)) return;
  skipEnabled = false;
  GetSessionGlobals().loadedFromSavegame = false;
  sceneRenderDisabled = false;
  RemoveLayerTranslations(false);
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (!frame) {
    base::Trace("cl_Session::Transit: no game frame to queue the scene change on");
    return;
  }
  auto request = std::make_shared<TransitRequest>();
  request->scene = sceneName ? sceneName : "";
  request->function = functionName ? functionName : "";
  frame->AddTask(new TransitTask(this, request, false));
  frame->AddTask(new TransitTask(this, request, true));
}

std::unique_ptr<cl_Stage> cl_Session::LoadStageBeside(const char* sceneName) {
  // A new stage makes itself the current one; what was current stays so until the old
  // stage goes.
  cl_Stage* const wasCurrent = GetCurrentStage();
  cl_Scene* const wasActive = GetActiveScene();
  auto next = std::make_unique<cl_Stage>();
  const bool loaded = next->LoadScene(sceneName);
  SetCurrentStage(wasCurrent);
  SetActiveScene(wasActive);
  if (!loaded) next.reset();
  return next;
}

bool cl_Session::ChangeScene(const char* sceneName) {
  const char* name = sceneName ? sceneName : "";
  // A change queued before the stage was lent still finds it lent.
  if (RefusesStageChange("cl_Session::ChangeScene: the scene", name)) return false;
  // The new scene loads beside the old one, so that a scene that fails leaves the game
  // where it was: same stage, scripts, characters and recorded scene.
  std::unique_ptr<cl_Stage> next = LoadStageBeside(name);
  if (!next) {
    KeepSceneAfterFailedChange(name);
    return false;
  }
  EnterStage(std::move(next));
  return true;
}

void cl_Session::EnterStage(std::unique_ptr<cl_Stage> next) {
  // 1, 2. Every script ends; the hud hears the scene go.
  CSS::GetContext().StopAllThreads();
  StartThread("hud", "OnSceneLeave", nullptr, 0);
  // 3, 4. The new stage replaces the old.
  DeleteStage();  // the layer translations point into the scene that goes
  stage = next.release();
  SetCurrentStage(stage);
  SetActiveScene(stage->scene);
  // 5. Where the game is.
  RecordCurrentScene();
  // 6. Saved layer states.
  const char* label = stage->scene->label.CStr();
  const TiXmlElement* root = gameState->RootElement();
  const TiXmlElement* scenes = root ? root->FirstChildElement("Scenes") : nullptr;
  const TiXmlElement* scene = scenes ? scenes->FirstChildElement(label) : nullptr;
  const TiXmlElement* layers = scene ? scene->FirstChildElement("Layers") : nullptr;
  for (const TiXmlAttribute* a = layers ? layers->FirstAttribute() : nullptr; a; a = a->Next()) {
    CSS::Var value;
    if (!CSS::Var::FromXmlText(a->Value(), value)) continue;
    if (cl_Layer* element = stage->scene->FindElement(a->Name()))
      element->fade.SetTarget(value.GetFloat(), -1.0f);
  }
  // 7. The scene's own preparation.
  stage->RunSceneScript("OnLoadScene");
  stage->RunSceneScript("PrepareScene");
  // 8, 9.
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(false, 0.5f);
  skipEnabled = false;
}

void cl_Session::RecordCurrentScene() {
  TiXmlElement* root = gameState->RootElement();
  if (!root || !stage || !stage->scene || stage->sceneName.IsEmpty()) return;
  TiXmlElement* missions = root->FirstChildElement("Missions");
  if (!missions) missions = root->InsertEndChild(TiXmlElement("Missions"))->ToElement();
  missions->SetAttribute("CurrentScene", stage->scene->label.CStr());
  missions->SetAttribute("CurrentSceneFile", stage->sceneName.CStr());
}

void cl_Session::KeepSceneAfterFailedChange(const char* name) {
  if (stage && stage->scene) {
    base::Trace("ERROR: cl_Session::ChangeScene - the scene \"%s\" did not load; the game stays in \"%s\"",
                name, stage->scene->label.CStr());
    // The game state names the scene that is actually playing, so that the next
    // savegame loads.
    RecordCurrentScene();
  } else {
    base::Trace(
        "ERROR: cl_Session::ChangeScene - the scene \"%s\" did not load and there is no scene to stay in",
        name);
  }
  // A script fades out before it changes the scene: the scene that stays is shown again.
  if (cl_GameFrame* frame = cl_GameFrame::GetInstance()) frame->SetFade(false, 0.5f);
  skipEnabled = false;
}

void cl_Session::RunEnterScripts(const char* functionName) {
  if (!stage) return;
  stage->RunSceneScript("OnEnterScene");
  stage->RunSceneScript("OnAlphaHack");
  if (functionName) stage->RunSceneScript(functionName);
}

bool cl_Session::TriggerObject(const char* label) {
  if (actionMgr.IsSceneScriptRunning()) return false;
  CSS::Var argument;
  argument.SetCString(label ? label : "");
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  return thread->Start("hud", "OnTrigger", false, &argument, 1);
}

bool cl_Session::RightClickObject(const char* label) {
  if (actionMgr.IsSceneScriptRunning()) return false;
  CSS::Var argument;
  argument.SetCString(label ? label : "");
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  return thread->Start("hud", "OnRightClick", false, &argument, 1);
}

void cl_Session::DeleteStage() {
  layerTranslations.clear();
  if (!stage) return;
  delete stage;
  stage = nullptr;
  // A lent stage (the cutscene preview's) has ended the background threads it started
  // itself; any other is the game's below, held while the preview plays, and goes on.
  if (!stageLent) actionMgr.FinishBackground();
}

void cl_Session::SetStage(cl_Stage* newStage) {
  DeleteStage();
  stage = newStage;
}

// ---- layer translations -----------------------------------------------------------------

void cl_Session::TranslateLayer(const char* label, float dx, float dy, float duration) {
  cl_Scene* scene = GetScene();
  cl_Layer* element = scene && label ? scene->FindElement(label) : nullptr;
  if (!element) return;
  const float scale = scene->GetViewScale();
  const float tx = element->x + dx * scale, ty = element->y + dy * scale;
  if (duration > 0.0f) {
    LayerTranslation record;
    record.element = element;
    record.targetX = tx;
    record.targetY = ty;
    record.velocityX = (tx - element->x) / duration;
    record.velocityY = (ty - element->y) / duration;
    layerTranslations.push_back(record);
    return;
  }
  element->x = tx;
  element->y = ty;
}

namespace {

// One axis: moved by the step and held at the target once reached or passed.
float Slide(float position, float target, float velocity, float step) {
  const float next = position + velocity * step;
  if (velocity > 0.0f) return next > target ? target : next;
  if (velocity < 0.0f) return next < target ? target : next;
  return next;
}

}  // namespace

void cl_Session::AdvanceLayerTranslations(float step) {
  RemoveLayerTranslations(true);
  for (LayerTranslation& record : layerTranslations) {
    cl_Layer* element = record.element;
    element->x = Slide(element->x, record.targetX, record.velocityX, step);
    element->y = Slide(element->y, record.targetY, record.velocityY, step);
    if (element->x == record.targetX && element->y == record.targetY) record.element = nullptr;
  }
}

void cl_Session::RemoveLayerTranslations(bool finishedOnly) {
  if (!finishedOnly) {
    layerTranslations.clear();
    return;
  }
  std::erase_if(layerTranslations, [](const LayerTranslation& r) { return r.element == nullptr; });
}
