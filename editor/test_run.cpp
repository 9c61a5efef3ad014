#include "editor/test_run.h"

#include <cmath>

#include "editor/editor_state.h"
#include "editor/test_run_menu.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "game/virtual_screen.h"
#include "platform/draw.h"

namespace {

editor::KeyProbe g_keyProbe = &base::cl_System::IsKeyDown;

// The demo's default figure plays the test character unless the developer options
// name another.
const char* const kDefaultFigure = "male";

struct AnimationRow {
  const char* category;
  const char* male;
  const char* female;
};
const AnimationRow kAnimations[] = {
    {"idle", "male_idle_01", "female_idle"}, {"neutral", "male_idle_01", "female_idle"},
    {"walk", "male_walk", "female_walk"},    {"run", "male_run", "female_run"},
    {"talk", "male_idle_01", "female_idle"},
};

bool IsFemale(cl_Actor* actor) {
  // A parent chain is short; the bound keeps a damaged one that loops from hanging us.
  for (int depth = 0; actor && depth < 64; ++depth, actor = actor->GetParentActor())
    if (actor->GetLabel() == "female") return true;
  return false;
}

bool IsKey(const base::InputEvent& event, uint8_t key) {
  return (event.type == base::InputEvent::KEY_DOWN || event.type == base::InputEvent::KEY_UP) &&
         event.key == key;
}

// The pointer as the system last saw it; the event's own place without a system.
base::Vector2 Pointer(const base::InputEvent& event) {
  if (base::cl_System::Get())
    return {float(base::cl_System::GetMouseX()), float(base::cl_System::GetMouseY())};
  return {float(event.x), float(event.y)};
}

}  // namespace

void cl_TestRun::SetKeyProbe(editor::KeyProbe probe) {
  g_keyProbe = probe ? probe : &base::cl_System::IsKeyDown;
}
editor::KeyProbe cl_TestRun::GetKeyProbe() { return g_keyProbe; }

cl_TestRun* CreateTestRun(base::cl_Window* owner) { return new cl_TestRun(owner); }

editor::cl_EditorPanel* MakeTestRunTool() {
  base::cl_GUI* gui = cl_Editor::GetGUI();
  return CreateTestRun(gui ? gui->FindChildByLabel("Scene Editor") : nullptr);
}

cl_TestRun::cl_TestRun(base::cl_Window* owner) : m_owner(owner) {
  m_label = "TestRun";
  std::string label = kDefaultFigure, actor = kDefaultFigure;
  if (!g_Editor_Name.empty()) label = g_Editor_Name;
  if (!g_Editor_Actor.empty()) actor = g_Editor_Actor;
  cl_Editor* editor = cl_Editor::GetInstance();
  if (editor) editor->sceneRunning = false;  // the run updates and draws the scene now
  m_stage.scene = editor ? editor->GetScene() : nullptr;
  if (!m_stage.scene) return;
  m_character = m_stage.AddCharacter(actor.c_str(), label.c_str(), true);
  if (!m_character) {
    // The stage has said which actor is missing; the scene runs on without a figure.
    base::Trace("Test run: no test character of actor '%s'; clicks do nothing", actor.c_str());
    return;
  }
  base::cl_Locator start;
  start.position = m_stage.GetWalkMeshOrigin();
  m_character->SetPosition(start, 0, Vector3(0.0f, 0.0f, 0.0f));
  const bool female = IsFemale(m_character->actor);
  for (const AnimationRow& row : kAnimations) {
    const char* clip = female ? row.female : row.male;
    // A figure without the clip keeps its own for the category: an "idle" stand-in
    // for "walk" would slide it nowhere, its steps taking no ground.
    if (!m_character->FindAnimation(clip)) {
      base::Trace("Test run: actor '%s' has no animation '%s'; '%s' keeps its own", actor.c_str(), clip,
                  row.category);
      continue;
    }
    m_character->SetDefaultAnimationCategory(row.category, clip, true);
  }
}

cl_TestRun::~cl_TestRun() {
  // The stage deletes the scene it holds; this one is the editor's.
  m_stage.scene = nullptr;
  if (cl_Editor* editor = cl_Editor::GetInstance()) editor->sceneRunning = true;
  DeleteChildren();
}

cl_Scene* cl_TestRun::Scene() {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (m_stage.scene && (!editor || editor->GetScene() != m_stage.scene)) {
    // The editor closed the scene under us; we close at the root's next update.
    m_stage.scene = nullptr;
    m_character = nullptr;
    DeleteAll(m_stage.characters);
    m_stage.player = nullptr;
  }
  return m_stage.scene;
}

void cl_TestRun::Update(float dt) {
  cl_Scene* scene = Scene();
  if (!scene) return;
  if (g_keyProbe(editor::kKeyE)) {
    m_sceneChanged = true;
    float exposure = std::isfinite(scene->exposure) ? scene->exposure : 1.0f;
    if (g_keyProbe(editor::kKeyUp)) exposure /= 0.99f;
    if (g_keyProbe(editor::kKeyDown)) exposure *= 0.99f;
    // Kept a plain number however long the key is held.
    scene->exposure = std::fmin(std::fmax(exposure, 0.0f), 1000.0f);
    // Made when missing: the tuned value would otherwise be lost on saving.
    scene->description.GetOrAddChild("Lights").Attribute("exposure")->SetFloat(scene->exposure);
  }
  m_stage.Update(dt);
}

void cl_TestRun::Reposition(float px, float py) {
  cl_Scene* scene = Scene();
  if (scene) {
    const ScreenRect r = GetScreenToVirtualScale();
    m_stage.Render(r.left, r.top, r.right, r.bottom);
  }
  if (scene && g_keyProbe(editor::kKeyE)) {
    char line[64];
    std::snprintf(line, sizeof line, "exposure = %.02f", double(scene->exposure));
    grPrint(100, 100, line, editor::kOverlayWhite, 1.0f);
  }
  if (scene) {
    for (const editor::OverlayLine& line :
         editor::TuningOverlay(m_mode, editor::ReadTuningKeys(g_keyProbe), *scene))
      grPrint(int32_t(line.x), int32_t(line.y), line.text.c_str(), line.colour, 1.0f);
  }
  DrawChildren(px, py);
  if (scene && GetStageDisplay().debugOverlay) {
    float position[2] = {10.0f, 50.0f};
    m_stage.DrawInfo(position);
  }
}

bool cl_TestRun::HandleEvent(const base::InputEvent& event) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (editor && editor->HandleToggleKey(event)) return true;
  if (DispatchToChildren(event)) return true;
  cl_Scene* scene = Scene();
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0) {
    Vector3 hit;
    cl_MovementCtrl* movement = m_character ? m_character->GetMovementCtrl() : nullptr;
    if (scene && movement && scene->RayIntersect(Pointer(event), hit, true, true))
      movement->WalkToPoint(hit, nullptr, true, false);
  } else if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 1) {
    if (cl_MovementCtrl* movement = m_character ? m_character->GetMovementCtrl() : nullptr) movement->Stop();
  } else if (IsKey(event, editor::kKeyEscape)) {
    // A failed save is said by the editor and keeps the old file; the tuned values
    // stay in the scene for the next save.
    if (m_sceneChanged && editor && scene) editor->SaveProjectFile();
    Close();
    if (base::cl_Window* owner = m_owner.Get()) owner->Show(true);
    return true;
  } else if (event.type == base::InputEvent::KEY_UP && event.key == editor::kKeyF2) {
    GetStageDisplay().debugOverlay = !GetStageDisplay().debugOverlay;
  } else if (IsKey(event, editor::kKeyTab) && GetChildCount() == 0) {
    auto* menu = new cl_TestRunMenu(this);
    const base::Vector2 at = Pointer(event);
    menu->m_x = at.x;
    menu->m_y = at.y;
    AddChild(menu);
    menu->ReadAttributes(base::PackedTree::Node());
    menu->SetFocus();
  }
  if (scene && editor::ApplyTuningStep(m_mode, event, editor::ReadTuningKeys(g_keyProbe), *scene))
    m_sceneChanged = true;
  return false;
}
