/*
 * Lets the user drag a live particle effect through the edited scene and turns the result into an
 * add or update request for the owner. Create saves the scene camera and removes the edited
 * element's own system; mouse drags then change m_position, Update copies it to the chooser's
 * instance, and Reposition draws that instance through the tool's camera. Enter leads, directly or
 * by way of the label dialog, to a "LabelEntered" event from which OnEvent builds the commit. Each
 * ending sets m_finished, since closing is deferred and events can still arrive. The destructor
 * puts the scene camera back.
 */
#include "editor/particle_editor.h"

#include <cmath>
#include <cstring>

#include "editor/editor_dialogs.h"
#include "editor/editor_state.h"
#include "editor/particle_chooser_panel.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/matrix.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/scene_records.h"
#include "graphics/model.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/resource_lookup.h"
#include "platform/draw.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"

namespace {

constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyEnter = 0x1C;
constexpr uint8_t kKeySpace = 0x39;
constexpr int32_t kKeyLeftCtrl = 0x1D;
constexpr uint32_t kWaypointColour = 0xFF6464FFu;

// The sorting boxes in the order the group resolves them, with the stored mode each
// stands for.
struct SortingBox {
  const char* label;
  int32_t mode;
};
constexpr SortingBox kSortingBoxes[] = {{"AllwaysInBack", -1}, {"PositionSort", 0}, {"AllwaysOnTop", 1}};

}  // namespace

cl_ParticleEditor* cl_ParticleEditor::Create(base::cl_Window* owner, SceneParticle* element) {
  auto* tool = new cl_ParticleEditor();
  tool->m_label = "ParticleTool";
  tool->m_owner.Set(owner);
  tool->m_element = element;
  // Two copies with different jobs: m_savedCamera is what the destructor restores, m_viewCamera is
  // what Reposition writes over the scene's camera on each draw.
  if (cl_Scene* scene = editor::EditedScene()) {
    tool->m_savedCamera = scene->camera;
    tool->m_viewCamera = tool->m_savedCamera;
  }
  // Has to exist before the sorting boxes are set below, because SetOption finds them through
  // m_chooser and does nothing without it.
  tool->m_chooser = new cl_ParticleChooserPanel(tool);
  if (element) {
    // A stored position that is no number places the tool at the origin instead.
    const base::Vector3& p = element->position;
    tool->m_position = base::Vector3(std::isfinite(p.x) ? p.x : 0.0f, std::isfinite(p.y) ? p.y : 0.0f,
                                     std::isfinite(p.z) ? p.z : 0.0f);
    tool->m_chooser->LoadFromElement(element);
    const int32_t mode = element->render_sorting_mode;
    // Mode 1, for example, sets the boxes to 0, 0, 1. A mode outside -1 to 1 leaves the loop
    // before the first box is touched.
    for (const SortingBox& box : kSortingBoxes) {
      if (mode != -1 && mode != 0 && mode != 1) break;  // the layout's states stay
      tool->SetOption(box.label, box.mode == mode ? 1 : 0);
    }
    // The remembered states start equal to the boxes, so the first UpdateSortingOptions sees none
    // of them as newly checked.
    if (mode >= -1 && mode <= 1) {
      tool->m_inBack = mode == -1;
      tool->m_positionSort = mode == 0;
      tool->m_onTop = mode == 1;
    }
    // While the tool runs its own instance stands in for the element's.
    if (element->system) element->system->Clear();
    delete element->system;
    // The element stays in the scene without a system, so the pointer must not dangle: Finish
    // tests it again before loading a replacement.
    element->system = nullptr;
  }
  return tool;
}

editor::cl_EditorPanel* cl_ParticleEditor::CreateForSceneEditor() {
  // The panel's buttons act on the editor's selection: a particle there is edited.
  const char* selected = editor::SelectedElement("Particles");
  return Create(editor::SceneEditorPanel(),
                selected ? editor::EditedScene()->FindParticle(selected) : nullptr);
}

cl_ParticleEditor::~cl_ParticleEditor() {
  // The chooser belongs to the tool directly, which is why Update, Reposition and HandleEvent each
  // forward to it by hand.
  delete m_chooser;
  if (cl_Scene* scene = editor::EditedScene()) scene->camera = m_savedCamera;
}

// Ends the tool with no commit for the owner. When an edit is given up, the element gets a newly
// loaded system in place of the one Create deleted; its position needs no undoing, because
// dragging changed only m_position.
void cl_ParticleEditor::Finish(bool accepted) {
  if (m_finished) return;  // closing is deferred: a second end in the same frame is none
  m_finished = true;
  if (!accepted && m_element) {
    SceneParticle* e = m_element;
    if (e->system) e->system->Clear();
    delete e->system;
    e->system = nullptr;
    // An identifier that the check turns down, or a file that does not load, leaves the element
    // with a null system.
    if (IsSafeSceneFileName(e->identifier.CStr(), "particle identifier")) {
      e->system = gfx::LoadParticleSystem(e->identifier.CStr(), true);
      if (e->system) e->system->position = e->position;
    }
  }
  editor::EndPlacingTool(*this, m_owner, nullptr);
}

bool cl_ParticleEditor::IsOptionChecked(const char* label) {
  base::cl_Window* w = m_chooser ? m_chooser->FindByName(label) : nullptr;
  if (!w) return false;
  return w->m_value.AsInt() != 0;
}

void cl_ParticleEditor::SetOption(const char* label, int on) {
  if (base::cl_Window* w = m_chooser ? m_chooser->FindByName(label) : nullptr) w->m_value.SetInt(on);
}

base::cl_Window::Rect cl_ParticleEditor::GetChooserRect() {
  return m_chooser ? m_chooser->GetArea() : base::cl_Window::Rect();
}

// Makes three independent check boxes act as a group by comparing them with their state at the
// last call. The first box that is checked now but was not before wins and clears the others:
// remembered 0,1,0 and now 1,1,0 becomes 1,0,0. Unchecking the only checked box finds no new one,
// so having none checked is a valid state.
void cl_ParticleEditor::UpdateSortingOptions() {
  uint8_t* remembered[] = {&m_inBack, &m_positionSort, &m_onTop};
  uint8_t now[3];
  for (int i = 0; i < 3; ++i) now[i] = IsOptionChecked(kSortingBoxes[i].label) ? 1 : 0;
  for (int i = 0; i < 3; ++i) {
    if (!now[i] || *remembered[i]) continue;
    for (int j = 0; j < 3; ++j)
      if (j != i) {
        SetOption(kSortingBoxes[j].label, 0);
        now[j] = 0;
      }
    break;
  }
  for (int i = 0; i < 3; ++i) *remembered[i] = now[i];
}

void cl_ParticleEditor::Update(float dt) {
  m_chooser->Update(dt);
  if (m_chooser->ReloadIfOutdated() == cl_ParticleChooserPanel::Reload::Failed) ++m_failedReloads;
  // Fetched only after the reload above, which can replace the instance; a pointer taken earlier
  // could be stale.
  LoadedParticle* loaded = m_chooser->GetLoadedParticle();
  if (loaded && loaded->instance) {
    // The instance stands at the tool position itself, so that an unmoved commit
    // stores the element where it was.
    loaded->instance->position = m_position;
    loaded->instance->Update(dt);
  }
  UpdateSortingOptions();
  cl_EditorPanel::Update(dt);
}

void cl_ParticleEditor::Reposition(float px, float py) {
  if (HasFlag(HIDDEN)) return;
  m_chooser->Reposition(px, py);
  cl_Scene* scene = editor::EditedScene();
  if (!scene) return;
  scene->camera = m_viewCamera;
  editor::SetToolLighting(m_viewCamera);
  gfx::cl_Model* axis = base::GetResource<gfx::cl_Model>("axis");
  // Draws the axis model with m_locator's orientation at the given point. The world transform goes
  // back to identity afterwards because the lines drawn next are given in world coordinates and
  // would otherwise be moved along with the axis.
  auto drawAxis = [&](const base::Vector3& at) {
    if (!axis) return;
    base::cl_Locator l = m_locator;
    l.position = at;
    base::Matrix4 world;
    l.GetMatrix(world);
    grDrawMesh(axis, world);
    grSetWorldTransform(base::Matrix4::kIdentity);
  };
  // Three waypoints give three axes and two joining lines; the line to the position still being
  // dragged is added below only while m_placing is set.
  for (size_t i = 0; i < m_waypoints.size(); ++i) {
    drawAxis(m_waypoints[i]);
    if (i >= 1) grDrawLine3D(m_waypoints[i - 1], m_waypoints[i], kWaypointColour);
  }
  if (m_placing) {
    if (!m_waypoints.empty()) grDrawLine3D(m_waypoints.back(), m_position, kWaypointColour);
    drawAxis(m_position);
  }
  LoadedParticle* loaded = m_chooser->GetLoadedParticle();
  if (loaded && loaded->instance) loaded->instance->Render();
}

bool cl_ParticleEditor::HandleEvent(const base::InputEvent& event) {
  if (m_finished) return true;
  if (m_chooser->HandleEvent(event)) return true;
  if (cl_Editor* editor = cl_Editor::GetInstance(); editor && editor->HandleToggleKey(event)) return true;
  switch (event.type) {
    case base::InputEvent::KEY_DOWN:
      if (event.key == kKeySpace) {
        // Drops one waypoint per placement: m_placing goes to 0, so a second Space at the same
        // spot adds nothing until a drag across the scene sets it again.
        if (m_placing) {
          m_waypoints.push_back(m_position);
          m_placing = 0;
        }
      } else if (event.key == kKeyEnter) {
        if (!m_placing && m_waypoints.empty()) return true;
        if (!m_chooser->GetLoadedParticle()) {
          Finish(false);
          return true;
        }
        // The final position closes the drawn path. The commit takes its coordinates from
        // m_position, not from this list.
        m_waypoints.push_back(m_position);
        base::Variant answer;
        answer.SetElement("LabelEntered");
        Show(false);
        // A new particle needs a name, so the dialog receives the prepared event to answer with.
        // An edited one already has its label and goes straight to OnEvent, which keeps a single
        // commit path for both.
        if (!m_element) {
          cl_EnterLabelDialog* dialog = cl_EnterLabelDialog::Create(this, answer, "");
          if (base::cl_GUI* gui = GetGUI())
            gui->AddModal(dialog);
          else
            delete dialog;
        } else {
          answer.Attribute("label")->SetString(m_element->label.CStr());
          OnEvent(answer);
        }
      } else if (event.key == kKeyEscape) {
        Finish(false);
      }
      return true;  // every key-down stays with the tool
    case base::InputEvent::BUTTON_DOWN:
      if (event.button == 0) m_leftDown = true;
      return false;
    case base::InputEvent::BUTTON_UP:
      if (event.button == 0) m_leftDown = false;
      return false;
    case base::InputEvent::MOUSE_MOVE: {
      // Either the tool's own record of the button or the polled system state is enough to count
      // as a drag.
      if (!m_leftDown && !base::cl_System::IsButtonDown(0)) return false;
      cl_Scene* scene = editor::EditedScene();
      if (!scene) return false;  // nothing to place in
      if ((event.modifiers & base::InputEvent::CONTROL) || base::cl_System::IsKeyDown(kKeyLeftCtrl)) {
        // Screen y grows downwards, hence the minus: dragging up by 20 pixels (dy = -20) raises
        // the particle by 2 units. x and z stay as they are.
        m_position.y -= float(event.dy) * 0.1f;
        return false;
      }
      const base::Vector2 screen(float(event.x), float(event.y));
      base::Vector3 hit;
      if (m_chooser->IsOver(screen.x, screen.y) || !scene->RayIntersect(screen, hit, false, false))
        return false;
      // A coordinate that is no number would stay in m_position and end up in the commit. The
      // hit's y is not used, so a height set with Left Ctrl survives later drags.
      if (!std::isfinite(hit.x) || !std::isfinite(hit.z)) return false;
      m_position.x = hit.x;
      m_position.z = hit.z;
      m_placing = 1;
      return false;
    }
    default:
      return false;
  }
}

bool cl_ParticleEditor::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "Cancel") == 0) {
    Finish(false);
    return true;
  }
  if (std::strcmp(name, "LabelEntered") != 0) return false;
  LoadedParticle* loaded = m_chooser->GetLoadedParticle();
  if (!loaded || !loaded->instance) {
    m_finished = true;
    editor::EndPlacingTool(*this, m_owner, nullptr);
    return true;
  }
  base::String label;
  if (!event.GetAttributeString("label", label)) label = "error";
  base::Variant commit;
  commit.SetElement(m_element ? "UpdateElement" : "AddElement");
  commit.Attribute("category")->SetString("Particles");
  base::Variant& particle = commit.AppendElement("Particle");
  particle.Attribute("label")->SetString(label.CStr());
  particle.Attribute("x")->SetFloat(m_position.x);
  particle.Attribute("y")->SetFloat(m_position.y);
  particle.Attribute("z")->SetFloat(m_position.z);
  particle.Attribute("filename")->SetString(loaded->path.CStr());
  particle.Attribute("identifier")->SetString(loaded->identifier.CStr());
  // 2 lies outside the stored modes -1, 0 and 1, so it can mark "none". PositionSort is tested
  // last and overrides the other two if several boxes are checked.
  int32_t mode = 2;  // none checked: no attribute
  if (IsOptionChecked("AllwaysInBack"))
    mode = -1;
  else if (IsOptionChecked("AllwaysOnTop"))
    mode = 1;
  if (IsOptionChecked("PositionSort")) mode = 0;
  if (mode != 2) particle.Attribute("render_sorting_mode")->SetInt(mode);
  // Set before ending, so that HandleEvent swallows what still arrives and a later Finish returns
  // at once. The commit is a local and lives only until this method returns.
  m_finished = true;
  editor::EndPlacingTool(*this, m_owner, &commit);
  return true;
}
