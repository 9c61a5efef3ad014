/*
 * Advances the stage frame by frame, swaps its scene and calls the scene module's script
 * functions. Update is the hub: it moves the scene, then samples the zones around each character's
 * own update and turns the difference into script calls through CallScriptBool. Script calls here
 * look in moduleName, which LoadScene sets, so a scene has to be loaded before they can find
 * anything. The current stage and the active scene are program-wide pointers; the constructor, the
 * destructor and LoadScene change them together, so that neither is left on a deleted object.
 */
#include "game/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/session.h"
#include "graphics/particle_system.h"
#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "script/run/var.h"

namespace {

bool Contains(const std::vector<base::String>& names, const base::String& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names of `from` that `minus` does not hold, in the order of `from`. A name in
// `minus` removes all its copies; two zones of one name left together stay two.
std::vector<base::String> Difference(const std::vector<base::String>& from,
                                     const std::vector<base::String>& minus) {
  std::vector<base::String> out;
  for (const auto& name : from)
    if (!Contains(minus, name)) out.push_back(name);
  return out;
}

// An unset hook counts as no editor, so zone scripts run in a program that never installs one.
bool EditorExists() {
  const SceneHooks& hooks = GetSceneHooks();
  return hooks.editorExists && hooks.editorExists();
}

// What the scene's queries and overlays read of the running stage.
bool FillSceneStageInfo(SceneStageInfo& out) {
  const cl_Stage* stage = GetCurrentStage();
  if (!stage) return false;
  out.moduleName = stage->moduleName;
  out.avoidanceRadius = stage->avoidanceRadius;
  out.characters.clear();
  for (const cl_Character* c : stage->characters) {
    SceneStageCharacter entry;
    entry.label = c->label;
    entry.position = c->locator.position;
    // Ignored, occluding and handheld characters stay in the list with this mark off; they are not
    // dropped from it.
    entry.indexed = !c->IsIgnored() && !c->IsOccluder() && !c->IsHandheld();
    entry.avoidance = c->HasAvoidance();
    out.characters.push_back(entry);
  }
  return true;
}

void InstallStageHooks() {
  if (GetSceneHooks().getStage == &FillSceneStageInfo) return;
  // The whole set is copied and written back with one member changed, so hooks installed by
  // others, such as editorExists, survive.
  SceneHooks hooks = GetSceneHooks();
  hooks.getStage = &FillSceneStageInfo;
  SetSceneHooks(hooks);
}

}  // namespace

StageDisplay& GetStageDisplay() {
  static StageDisplay display;
  return display;
}

// The rectangle only widens, so it must start on a real point. A default one grown by (50, 60)
// spans 0 to 50 and 0 to 60, with the screen origin still inside.
void StageRect::Grow(const Vector2& p) {
  left = std::min(left, p.x);
  top = std::min(top, p.y);
  right = std::max(right, p.x);
  bottom = std::max(bottom, p.y);
}

cl_Stage::cl_Stage() {
  InstallStageHooks();
  SetCurrentStage(this);
}

cl_Stage::~cl_Stage() {
  // A newer stage may have taken over as current; its pointers are then left alone.
  if (GetCurrentStage() == this) {
    SetCurrentStage(nullptr);
    if (GetActiveScene() == scene) SetActiveScene(nullptr);
  }
  delete scene;
  scene = nullptr;
  // The player is one of the characters, so the pointer is just dropped and DeleteAll frees the
  // object once.
  player = nullptr;
  DeleteAll(characters);
  m_flags.clear();
  // Background scripts end with the stage that started them.
  for (auto& thread : m_backgroundThreads) thread->SetResult(nullptr);
  m_backgroundThreads.clear();
}

bool cl_Stage::LoadScene(const char* name) {
  m_layerKeys.clear();
  // Emptied first and set again on the last step, so a name here means that the load succeeded.
  sceneName = "";
  // The shared pointer is cleared before the delete, so nothing can reach the old scene through it
  // in between.
  if (GetActiveScene() == scene) SetActiveScene(nullptr);
  delete scene;
  scene = new cl_Scene;
  if (GetCurrentStage() == this) SetActiveScene(scene);
  if (!cl_Scene::IsPlainSceneName(name)) {
    base::Trace("ERROR: scene \"%s\" is not loaded: a scene name is one plain name", name ? name : "");
    moduleName = "";
    return false;
  }
  // "harbour_night" has its separator at offset 7 and gives the module "harbour"; a name without
  // "_" is its own module.
  const char* separator = std::strchr(name, '_');
  moduleName = separator ? base::String(name, int32_t(separator - name)) : base::String(name);
  // The compiled file when there is a whole one, else the scene's folder. The module's
  // script comes only with a scene: a scene that fails must not replace the functions
  // of the one still playing.
  if (!scene->LoadCompiledOrXml(name)) return false;
  char script[256];
  std::snprintf(script, sizeof script, "scenes/%s.cis", moduleName.CStr());
  CSS::GetContext().CompileFile(script, true);
  sceneName = name;
  return true;
}

Vector3 cl_Stage::GetWalkMeshOrigin() const {
  if (!scene || !scene->walkMesh || scene->walkMesh->faces.empty()) return {};
  // The mean of the face's corners: (0,0,0), (6,0,0) and (0,0,3) give (2,0,1).
  const base::cl_Mesh::Face* face = scene->walkMesh->faces.front();
  if (!face || face->vertices.IsEmpty()) return {};
  Vector3 sum;
  for (int32_t i = 0; i < face->vertices.Count(); ++i) sum = sum + face->vertices[i]->position;
  return sum * (1.0f / float(face->vertices.Count()));
}

void cl_Stage::Update(float dt) {
  if (scene) scene->Update(dt);
  StageDisplay& display = GetStageDisplay();
  // Exponential decay gives the same fade at any frame rate. At rate 15, one step of 0.1 s leaves
  // e^-1.5, about 22 percent, and so do two steps of 0.05 s.
  display.flashIntensity *= std::exp(-dt * display.flashDecayRate);

  std::vector<base::String> before, after;
  // Index loop: a zone script may add characters to the list.
  for (size_t i = 0; i < characters.size(); ++i) {
    cl_Character* c = characters[i];
    before.clear();
    // Sampled just before the character's own update, so a character moved between frames by other
    // code is already in its new zones here and sets off no scripts.
    if (scene) scene->GetZonesAt(c->locator.position.x, c->locator.position.z, before);
    c->Update(dt);
    if (!scene || EditorExists()) continue;
    after.clear();
    scene->GetZonesAt(c->locator.position.x, c->locator.position.z, after);
    if (!before.empty() || !after.empty()) RunZoneScripts(*c, before, after);
  }
  if (display.debugOverlay) UpdateHover();
  // Finished particles go every frame, overlay or not, so the lists never grow.
  SweepAttachedParticles();
}

void cl_Stage::RunZoneScripts(cl_Character& character, const std::vector<base::String>& before,
                              const std::vector<base::String>& after) {
  // The label is copied: a zone script may remove the character.
  const base::String label = character.label;
  const auto run = [&](const std::vector<base::String>& zones, const char* checkFormat,
                       const char* handlerFormat) {
    CSS::Context& context = CSS::GetContext();
    for (const auto& zone : zones) {
      char check[256], handler[256];
      std::snprintf(check, sizeof check, checkFormat, zone.CStr());
      std::snprintf(handler, sizeof handler, handlerFormat, zone.CStr());
      // The check is optional: without one the handler runs. One that returns false, or is still
      // waiting, drops the handler for this crossing, and the next frame does not ask again.
      if (context.HasFunction(moduleName.CStr(), check) && !CallScriptBool(check, label.CStr())) continue;
      if (context.HasFunction(moduleName.CStr(), handler)) CallScriptBool(handler, label.CStr());
    }
  };
  // Going from zones {a, b} to {b, c} enters c and then leaves a; b is in both lists and stays
  // silent. Enter scripts run before leave scripts.
  run(Difference(after, before), "CheckOnEnter_%s", "OnEnter_%s");
  run(Difference(before, after), "CheckOnLeave_%s", "OnLeave_%s");
}

void cl_Stage::UpdateHover() {
  StageDisplay& display = GetStageDisplay();
  const Vector2 mouse{float(base::cl_System::GetMouseX()), float(base::cl_System::GetMouseY())};
  // The first match in list order wins, whatever its depth, and characters go before locators.
  for (const cl_Character* c : characters)
    if (GetCharacterScreenRect(c).ContainsHalfOpen(mouse)) {
      display.hoveredLabel = c->label;
      return;
    }
  const SceneLocator* locator =
      scene && GetSceneDeveloperDisplay().locators ? scene->FindLocatorAt(mouse) : nullptr;
  display.hoveredLabel = locator ? locator->label.CStr() : "";
}

void cl_Stage::SweepAttachedParticles() {
  for (cl_Character* c : characters) {
    auto& list = c->attachedParticles;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::unique_ptr<AttachedParticle>& p) {
                                return !p->system || p->system->IsFinished();
                              }),
               list.end());
  }
}

void cl_Stage::UpdatePanFollow() {
  if (!scene) return;
  if (player && scene->zoom == 1.0f && scene->trackCharacter) {
    const float w = scene->width, h = scene->height;
    const float range = scene->GetScrollRange().x;
    // The track runs along the scene's bottom edge, centred and as long as the scroll range. Width
    // 2000 and range 1000 put its ends at x 500 and 1500.
    const Vector2 a((w - range) / 2.0f, h), b((w + range) / 2.0f, h);
    const Vector2 p = scene->WorldToScene(player->locator.position);
    const Vector2 ab = b - a;
    // A scene with no scroll range has a track of length zero; the test avoids the division and
    // the pan stays 0.
    const float length2 = ab.x * ab.x + ab.y * ab.y;
    float t = length2 > 0.0f ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / length2 : 0.0f;
    if (!(t >= 0.0f)) t = 0.0f;  // NaN too
    if (t > 1.0f) t = 1.0f;
    // Half a sine wave maps 0..1 onto 0..1 with flat ends. On the track above, a player at x 750
    // has t = 0.25, s = 0.146 and a pan of 146.
    const float s = 0.5f + 0.5f * std::sin(float(M_PI) * (t - 0.5f));
    scene->SetPan(std::round(s * range), 0.0f);
  } else {
    scene->SetPan(scene->viewX, scene->viewY);
  }
}

// ---- scripts ------------------------------------------------------------------------

void cl_Stage::RunBackgroundScript(const char* function) {
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // Set before Start, because the function may run to its end inside that call.
  thread->GetValue("back")->SetBool(true);
  thread->Start(moduleName.CStr(), function);
  // Finished threads need no ending; those still running are ended with the stage.
  m_backgroundThreads.erase(std::remove_if(m_backgroundThreads.begin(), m_backgroundThreads.end(),
                                           [](const ahead::tRefPtr<CSS::Thread>& t) {
                                             return t->GetState() == CSS::Thread::kFinished;
                                           }),
                            m_backgroundThreads.end());
  if (thread->GetState() != CSS::Thread::kFinished) m_backgroundThreads.push_back(thread);
}

ahead::tRefPtr<CSS::Thread> cl_Stage::RunSceneScript(const char* function) {
  if (!CSS::GetContext().HasFunction(moduleName.CStr(), function)) return ahead::tRefPtr<CSS::Thread>();
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start(moduleName.CStr(), function);
  // The sequence it begins belongs to the session's action manager.
  if (cl_Session* session = cl_Session::GetCurrent(); session && session->stage == this)
    session->actionMgr.StartSceneScript(thread.Get());
  return thread;
}

bool cl_Stage::CallScriptBool(const char* function, const char* characterLabel) {
  CSS::Var argument;
  if (characterLabel) argument.SetCString(characterLabel);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  if (!thread->Start(moduleName.CStr(), function, false, characterLabel ? &argument : nullptr,
                     characterLabel ? 1 : 0))
    return false;
  // An error is traced but does not return early; the result is read either way.
  if (thread->HasError())
    base::Trace("ERROR: %s::%s: %s", moduleName.CStr(), function, thread->GetErrorText().c_str());
  return thread->GetResult().GetBool();
}
