/*
 * Lets the user pick, place, edit and remove the locators of the stage's scene through two
 * cooperating panels. The chooser lists the scene's locator labels and opens the placing panel as
 * a modal that it owns. The placing panel works on its own copy of a locator, moved by the pointer
 * or by typed fields, and writes it to the scene on "Ok". Its answer is a "LocatorAdded" event:
 * with a label after a successful store, without one after a cancel. The chooser then refreshes
 * its list and shows its gizmo again.
 */
#include "editor/cutscene_locator_panels.h"

#include <cmath>
#include <cstring>

#include "editor/cutscene_panel_fields.h"
#include "editor/cutscene_script.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/matrix.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/model.h"
#include "graphics/resource_lookup.h"
#include "platform/model_draw.h"
#include "platform/render_state.h"

namespace {

using cutscene_fields::IsButton;

constexpr float kDegrees = 57.29578f;     // per radian
constexpr float kRadians = 0.017453292f;  // per degree
const Vector3 kUp(0.0f, 1.0f, 0.0f);
// The direction an unrotated locator faces; Heading turns this vector and reads the yaw of the
// result.
const Vector3 kForward(0.0f, 0.0f, 1.0f);

cl_Scene* SceneOf(cl_Stage* stage) { return stage ? stage->scene : nullptr; }

// The gizmos are drawn in the view of the scene open in the editor; the preview's own
// scene stands in when the editor has none.
base::cl_Camera* GizmoCamera(cl_Scene* fallback) {
  if (cl_Scene* edited = editor::EditedScene()) return &edited->camera;
  return fallback ? &fallback->camera : nullptr;
}

// The heading of a rotation about the up axis, in radians.
float Heading(const base::Quaternion& rotation) { return rotation.Rotate(kForward).GetYaw(); }

}  // namespace

// ---- the chooser -----------------------------------------------------------------------------

cl_ChooseLocatorPanel::cl_ChooseLocatorPanel(base::cl_Window* owner, cl_Stage* stage,
                                             const char* characterLabel, const char* layout)
    : i_CutsceneEditorPanelInterface(owner, layout),
      m_stage(stage),
      m_characterLabel(characterLabel ? characterLabel : "") {
  // This runs in the constructor body, when m_stage is already set, so a FillList reached from
  // here can find the scene. A virtual call made at this point resolves to this class, not to one
  // derived from it.
  m_listName = "LocatorList";
  RefreshList(nullptr);
}

cl_Scene* cl_ChooseLocatorPanel::GetScene() const { return SceneOf(m_stage); }

// Adds the labels in the scene's own order; without a scene the list gets no entries. The label is
// also the key by which a selection is found again through FindLocator.
void cl_ChooseLocatorPanel::FillList(base::Variant& list, const char*) {
  if (cl_Scene* scene = GetScene())
    for (const auto& locator : scene->locators) base::AppendStringEntry(list, locator->label.CStr());
}

void cl_ChooseLocatorPanel::Reposition(float x, float y) {
  i_CutsceneEditorPanelInterface::Reposition(x, y);
  cl_Scene* scene = GetScene();
  // m_gizmoShown is off while the placing panel is open: that panel draws its own axis at the
  // working position, and the stored locator would show a second one.
  if (!m_gizmoShown || !scene || HasFlag(HIDDEN)) return;
  const base::String selected = GetListSelection();
  const SceneLocator* locator = selected.IsEmpty() ? nullptr : scene->FindLocator(selected.CStr());
  base::cl_Camera* camera = GizmoCamera(scene);
  if (!locator || !camera) return;
  // Every early return comes before this call, so the tool lighting set here is always matched by
  // EndToolDrawing.
  editor::SetToolLighting(*camera);
  locator->DrawGizmo();
  editor::EndToolDrawing();
}

bool cl_ChooseLocatorPanel::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "ButtonPressed") == 0) {
    const base::String selected = GetListSelection();
    if (IsButton(event, "SelectLocator")) {
      // Remembered as well as sent: a later "EditLocator" or cancel compares the selection with
      // m_chosen to decide whether the character moves along.
      m_chosen = selected;
      base::Variant chosen;
      chosen.SetElement("SelectLocator");
      chosen.Attribute("LocatorLabel")->SetString(selected.CStr());
      SendToOwner(chosen);
      return true;
    }
    if (IsButton(event, "AddLocator") || IsButton(event, "EditLocator")) {
      // Stays off until "LocatorAdded" comes back, which the placing panel sends for "Ok" and
      // "Cancel" alike.
      m_gizmoShown = false;
      cl_AddLocatorPanel* placing = nullptr;
      if (IsButton(event, "AddLocator")) {
        placing = new cl_AddLocatorPanel(this, m_stage);
      } else {
        // Only the chosen locator carries the character with it.
        const char* character = selected == m_chosen ? m_characterLabel.CStr() : nullptr;
        placing = new cl_AddLocatorPanel(this, m_stage, character, selected.CStr());
      }
      if (base::cl_GUI* gui = GetGUI()) gui->AddModal(placing);
      return true;
    }
    if (IsButton(event, "RemoveLocator")) {
      if (cl_Scene* scene = GetScene(); scene && !selected.IsEmpty())
        scene->RemoveElement("Locators", selected.CStr(), true);
      RefreshList(nullptr);
      return true;
    }
    return false;
  }
  if (std::strcmp(name, "LocatorAdded") == 0) {
    // Read before the refresh rebuilds the list, so that a cancel can restore the selection.
    const base::String remembered = GetListSelection();
    RefreshList(nullptr);
    base::String added;
    if (event.GetAttributeString("LocatorLabel", added)) {
      SetListSelection(added);
    } else {
      SetListSelection(remembered);
      // A cancelled move puts the character back where its locator still is.
      cl_Scene* scene = GetScene();
      cl_Character* character =
          m_stage && !m_characterLabel.IsEmpty() ? m_stage->FindCharacter(m_characterLabel.CStr()) : nullptr;
      // Dragging changes only the placing panel's copy, so the scene still has the stored place.
      // If the chosen locator stands at x = 2 and was dragged to 5, the character was shown at 5;
      // this finds 2 and moves it back.
      const SceneLocator* locator =
          scene && !remembered.IsEmpty() ? scene->FindLocator(remembered.CStr()) : nullptr;
      if (character && locator && remembered == m_chosen)
        character->SetPosition(locator->locator, 1, Vector3());
    }
    m_gizmoShown = true;
    return true;
  }
  if (std::strcmp(name, "CharacterChanged") == 0) {
    base::String locator, character;
    // Both labels must be present, or the chosen locator and the character stay as they were; the
    // event counts as handled either way.
    if (event.GetAttributeString("LocatorLabel", locator) &&
        event.GetAttributeString("CharacterLabel", character)) {
      m_chosen = locator;
      SetListSelection(locator);
      if (m_stage) m_characterLabel = character;
    }
    return true;
  }
  return false;
}

// ---- the placing panel ------------------------------------------------------------------------

cl_AddLocatorPanel::cl_AddLocatorPanel(base::cl_Window* owner, cl_Stage* stage, const char* layout)
    : i_CutsceneEditorPanelInterface(owner, layout), m_stage(stage) {}

cl_AddLocatorPanel::cl_AddLocatorPanel(base::cl_Window* owner, cl_Stage* stage, const char* characterLabel,
                                       const char* locatorLabel, const char* layout)
    : cl_AddLocatorPanel(owner, stage, layout) {
  m_characterLabel = characterLabel ? characterLabel : "";
  cl_Scene* scene = GetScene();
  const SceneLocator* locator =
      scene && locatorLabel && *locatorLabel ? scene->FindLocator(locatorLabel) : nullptr;
  // The character label is already set here, but an empty or unknown locator label leaves the
  // position, rotation and label field at their defaults.
  if (!locator) return;
  cutscene_fields::SetText(*this, "LocatorLabel", locatorLabel);
  m_locator.rotation = locator->locator.rotation;
  m_locator.position = locator->locator.position;
  m_editing = true;
}

cl_Scene* cl_AddLocatorPanel::GetScene() const { return SceneOf(m_stage); }

cl_Character* cl_AddLocatorPanel::GetCharacter() const {
  return m_stage && !m_characterLabel.IsEmpty() ? m_stage->FindCharacter(m_characterLabel.CStr()) : nullptr;
}

// The order matters: Place applies the pointer first, so the fields show this frame's position,
// and a number being typed is written last and wins over the pointer.
void cl_AddLocatorPanel::Update(float) {
  if (!m_stage) return;
  Place();
  SyncFields();
  EnableControl("Ok", !GetControlValue("LocatorLabel").IsEmpty());
}

void cl_AddLocatorPanel::Place() {
  const float mouseX = float(base::cl_System::GetMouseX()), mouseY = float(base::cl_System::GetMouseY());
  cl_Scene* scene = GetScene();
  Vector3 ground;
  if (scene && scene->RayIntersect({mouseX, mouseY}, ground, true, false)) {
    // The panel's own rectangle, edges included, is where the pointer works the fields.
    const base::cl_Window* area = FindByName(kLayout);
    // Without a window of that name the pointer counts as outside, and placing goes on.
    const bool over = area && mouseX >= area->m_left && mouseX <= area->m_right && mouseY >= area->m_top &&
                      mouseY <= area->m_bottom;
    if (!over) {
      Vector3& p = m_locator.position;
      // One button acts at a time, the lowest number first. Button 0 changes x and z only, so the
      // height set with button 2 is kept.
      if (base::cl_System::IsButtonDown(0)) {
        p.x = ground.x;
        p.z = ground.z;
      } else if (base::cl_System::IsButtonDown(1)) {
        // It turns to face the pointer; on its own place there is nothing to face and
        // it keeps its heading.
        const Vector3 to(ground.x - p.x, 0.0f, ground.z - p.z);
        // The minimum length also rejects NaN, since that comparison fails; infinity would pass
        // it, hence the separate finite check.
        const float length = to.Length();
        if (length > 1e-4f && std::isfinite(length))
          m_locator.rotation = base::Quaternion::AxisAngle(kUp, to.GetYaw());
      } else if (base::cl_System::IsButtonDown(2)) {
        // Moving the pointer from y = 300 to y = 290 raises the locator by 10.
        p.y += m_lastMouseY - mouseY;
      }
      // Done even with no button held, so a coordinate typed in the last frame reaches the
      // character as well.
      if (cl_Character* character = GetCharacter()) character->SetPosition(m_locator, 1, Vector3());
    }
  }
  // Updated on every call, even over the panel or with no ground hit. Otherwise the next height
  // drag would start with a jump by all the movement made in between.
  m_lastMouseY = mouseY;
}

void cl_AddLocatorPanel::SyncFields() {
  // A field being typed into gives its number to the locator; every other one shows it.
  float* coordinates[3] = {&m_locator.position.x, &m_locator.position.y, &m_locator.position.z};
  const char* names[3] = {"LocatorPosX", "LocatorPosY", "LocatorPosZ"};
  // A field in use is never overwritten, so its text does not change under the user. A number that
  // is not finite is ignored and the old value stays.
  auto sync = [this](const char* field, float& value) {
    if (cutscene_fields::IsTyping(*this, field)) {
      const float typed = cutscene_fields::ParseNumber(GetControlValue(field), 0.0f);
      if (std::isfinite(typed)) value = typed;
    } else {
      cutscene_fields::SetNumber(*this, field, value);
    }
  };
  for (int i = 0; i < 3; ++i) sync(names[i], *coordinates[i]);
  // The heading in degrees within [0, 360); the rotation becomes a pure turn by it.
  float heading = Heading(m_locator.rotation) * kDegrees;
  // A yaw of -1.5708 radians gives -90 degrees and becomes 270. A typed 450 is not wrapped here,
  // but the rotation built from it reads back as 90 in the next frame.
  if (heading < 0.0f) heading += 360.0f;
  sync("LocatorRotY", heading);
  // A quaternion holds half the angle: 90 degrees gives a half of 0.7854 and the rotation (0,
  // 0.7071, 0, 0.7071). Any pitch or roll is dropped, in line with the zeros that Store writes.
  const float half = heading * kRadians * 0.5f;
  m_locator.rotation = base::Quaternion(0.0f, std::sin(half), 0.0f, std::cos(half));
}

void cl_AddLocatorPanel::Reposition(float x, float y) {
  i_CutsceneEditorPanelInterface::Reposition(x, y);
  base::cl_Camera* camera = GizmoCamera(GetScene());
  gfx::cl_Model* axis = base::GetResource<gfx::cl_Model>("axis");
  if (!m_stage || !camera || !axis || HasFlag(HIDDEN)) return;
  editor::SetToolLighting(*camera);
  base::Matrix4 world;
  m_locator.GetMatrix(world);
  grDrawMesh(axis, world);
  // The world transform is put back, or later drawing that relies on it would be placed at the
  // locator.
  grSetWorldTransform(base::Matrix4::kIdentity);
  editor::EndToolDrawing();
}

// Returns true only when the locator is in the scene and the project file is written. The label is
// checked before the scene is touched, so a refused label changes nothing.
bool cl_AddLocatorPanel::Store(const base::String& label) {
  cl_Scene* scene = GetScene();
  if (!scene) return false;
  // Its label goes into scripts as a string, as the start of a cast character.
  if (!cutscene_script::IsSafeLabel(label.CStr())) {
    base::Trace("cutscene editor: the locator label \"%s\" cannot be written into a script string",
                label.CStr());
    cutscene_fields::SetText(*this, "LocatorStatus", "This label cannot be used");
    return false;
  }
  base::Variant element;
  element.SetElement("Locator");
  element.Attribute("label")->SetString(label.CStr());
  element.Attribute("x")->SetFloat(editor::Finite(m_locator.position.x));
  element.Attribute("y")->SetFloat(editor::Finite(m_locator.position.y));
  element.Attribute("z")->SetFloat(editor::Finite(m_locator.position.z));
  // The yaw is stored in radians, while the panel's field shows degrees: 90 in the field is
  // written as about 1.5708.
  element.Attribute("yaw")->SetFloat(editor::Finite(Heading(m_locator.rotation)));
  element.Attribute("pitch")->SetFloat(0.0f);
  element.Attribute("roll")->SetFloat(0.0f);
  // One label, one locator: a label the scene has already is that locator, moved.
  if (scene->FindLocator(label.CStr()))
    scene->UpdateElement(element, "Locators", false);
  else
    scene->AddElement("Locators", element, false);
  // The scene already holds the locator here, so "Ok" pressed again after a failed write finds the
  // label and updates it instead of adding a second one.
  if (!scene->SaveProjectFile()) {
    const base::String path = scene->MakeScenePath() + "ProjectFile.xml";
    base::Trace("cutscene editor: cannot write %s; the locator is kept in the scene", path.CStr());
    cutscene_fields::SetText(*this, "LocatorStatus", (base::String("cannot write ") + path.CStr()).CStr());
    return false;
  }
  return true;
}

bool cl_AddLocatorPanel::OnEvent(base::Variant& event) {
  if (IsButton(event, "Ok")) {
    const base::String label = GetControlValue("LocatorLabel");
    // A failed store keeps the panel open with its reason; "Ok" again tries once more.
    if (!m_stage || label.IsEmpty() || !Store(label)) return true;
    base::Variant added;
    added.SetElement("LocatorAdded");
    added.Attribute("LocatorLabel")->SetString(label.CStr());
    // Sent before Close, because the event goes out through this panel.
    SendToOwner(added);
    Close();
    return true;
  }
  if (IsButton(event, "Cancel")) {
    base::Variant cancelled;
    // Leaving out "LocatorLabel" is what marks a cancel; the chooser then restores its selection
    // instead of selecting a new entry.
    cancelled.SetElement("LocatorAdded");
    SendToOwner(cancelled);
    Close();
    return true;
  }
  return false;
}
