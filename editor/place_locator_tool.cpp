/*
 * Places a new locator in the edited scene or edits an existing one: a plain point with a heading,
 * a point with radius and angle, or an area with corners. For a new one m_record stays null until
 * the first click that hits the scene. Mouse, keys and the dialog's position fields all write into
 * that one record, and Reposition draws it together with the character chosen in the dialog, posed
 * at the trackbar's point of the animation. Finish sends the whole record to the owner or puts the
 * backup back, and later input is ignored.
 */
#include "editor/place_locator_tool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "backend/sys/message_box.h"
#include "editor/editor_state.h"
#include "editor/place_light_tool.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/nav_geometry.h"
#include "game/scene.h"
#include "graphics/animation.h"
#include "graphics/mesh.h"
#include "graphics/skeleton.h"
#include "platform/render_state.h"

namespace {

using dialog::ControlKind;

constexpr int32_t kKeyEscape = 0x01, kKeyBackspace = 0x0E, kKeyEnter = 0x1C, kKeySpace = 0x39;
constexpr uint8_t kKeyR = 0x13;
constexpr float kPi = 3.14159265f;

// Dialog "Place Locator": ids, kinds, texts and boxes in dialog units.
const dialog::ControlTemplate kLocatorControls[] = {
    {1, ControlKind::DefaultButton, "OK", 195, 290, 50, 14},
    {2, ControlKind::PushButton, "Cancel", 250, 290, 50, 14},
    {1000, ControlKind::CheckBox, "Topmost", 255, 5, 43, 8},
    {1001, ControlKind::ListBox, "", 10, 20, 140, 210},
    {1002, ControlKind::ListBox, "", 160, 20, 140, 210},
    {1003, ControlKind::CheckBox, "Show Character", 10, 5, 70, 8},
    {1004, ControlKind::Trackbar, "", 50, 235, 250, 20},
    {1005, ControlKind::TextBox, "", 10, 235, 40, 20},
    {1006, ControlKind::Edit, "", 95, 0, 120, 15},
    {-1, ControlKind::Text, "X:", 10, 265, 10, 10},
    {1007, ControlKind::Edit, "", 20, 260, 40, 15},
    {-1, ControlKind::Text, "Y:", 10, 280, 10, 10},
    {1008, ControlKind::Edit, "", 20, 275, 40, 15},
    {-1, ControlKind::Text, "Z:", 10, 295, 10, 10},
    {1009, ControlKind::Edit, "", 20, 290, 40, 15},
};
const dialog::DialogTemplate kLocatorDialog = {"Place Locator", 309, 313, kLocatorControls,
                                               int(sizeof kLocatorControls / sizeof kLocatorControls[0])};

cl_PlaceLocatorTool* g_current = nullptr;

using editor::CtrlHeld;
using editor::Finite;
using editor::Held;

// Each animation of the actor's skeleton in name order, then its parent's, and so on;
// a chain that loops ends after a few steps.
void WalkAnimations(cl_Actor* actor, const std::function<bool(base::Animation&)>& visit) {
  // Sixteen actors at most are visited, so two actors that are each other's parent get eight turns
  // each. An actor without a skeleton is passed over, but the walk goes on to its parent. A
  // visitor that returns false ends the whole walk, parents included.
  for (int depth = 0; actor && depth < 16; ++depth, actor = actor->GetParentActor()) {
    base::cl_Skeleton* skeleton = actor->GetSkeleton();
    if (!skeleton) continue;
    for (auto& entry : skeleton->animations)
      if (entry.second && !visit(*entry.second)) return;
  }
}

cl_Actor* FindActor(const char* name) {
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  return manager && name && *name ? manager->FindActor(name) : nullptr;
}

}  // namespace

cl_PlaceLocatorTool* cl_PlaceLocatorTool::GetCurrent() { return g_current; }

// The record, the backup and g_current are set before the dialog opens, because InitDialog reads
// them through the tool. With no record the position fields stay blank and MouseDown makes the
// record later. The backup is a full copy, so Cancel can restore everything in one assignment.
cl_PlaceLocatorTool* cl_PlaceLocatorTool::Create(base::cl_Window* owner, SceneLocator* record) {
  auto* tool = new cl_PlaceLocatorTool();
  tool->Begin(owner);
  g_current = tool;
  if (record) {
    tool->m_record = record;
    tool->m_backup = std::make_unique<SceneLocator>(*record);
    tool->m_label = record->label;
  }
  tool->m_dialog = editor::OpenToolDialog(kLocatorDialog, &PlaceLocatorDialogProc);
  tool->FillCharacterList();
  tool->UpdatePositionFields();
  return tool;
}

editor::cl_EditorPanel* cl_PlaceLocatorTool::CreateForSceneEditor() {
  const char* selected = editor::SelectedElement("Locators");
  return Create(editor::SceneEditorPanel(),
                selected ? editor::EditedScene()->FindLocator(selected) : nullptr);
}

cl_PlaceLocatorTool::~cl_PlaceLocatorTool() {
  if (g_current == this) g_current = nullptr;
}

// Before the first click there is no record, so the name waits in m_label until MouseDown copies
// it over.
void cl_PlaceLocatorTool::SetLabel(const char* label) {
  m_label = label ? label : "";
  if (m_record) m_record->label = m_label;
}

void cl_PlaceLocatorTool::UpdatePositionFields() {
  if (!m_record || !m_dialog) return;
  // Filled by the tool, these send no change: the record keeps its exact position.
  const base::Vector3& p = m_record->locator.position;
  // Controls 1007, 1008 and 1009 take x, y and z with three decimals: 12.34567 shows as 12.346.
  // The buffer holds even the largest float, which has 39 digits before the point.
  const float v[3] = {p.x, p.y, p.z};
  for (int i = 0; i < 3; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", double(v[i]));
    dialog::SetItemText(m_dialog, 1007 + i, text);
  }
}

void cl_PlaceLocatorTool::FillCharacterList() {
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  if (!manager || !m_dialog) return;
  manager->ForEachActor(
      [this](cl_Actor& actor) { dialog::ListAddString(m_dialog, 1001, actor.GetLabel().CStr()); });
}

// The actor's own clips come first and its parents' after them, so a name both have is listed
// twice. An unknown actor leaves the list empty.
void cl_PlaceLocatorTool::FillAnimationList(const char* name) {
  if (!m_dialog) return;
  dialog::ListReset(m_dialog, 1002);
  WalkAnimations(FindActor(name), [this](base::Animation& a) {
    dialog::ListAddString(m_dialog, 1002, a.name.CStr());
    return true;
  });
}

// An unknown name changes nothing. Otherwise the first clip of the walk becomes the animation, so
// there is something to preview at once; an actor without clips leaves m_animation as it was.
void cl_PlaceLocatorTool::SelectCharacter(const char* name) {
  cl_Actor* actor = FindActor(name);
  if (!actor) return;
  m_character = name;
  bool first = true;
  WalkAnimations(actor, [&](base::Animation& a) {
    if (first) m_animation = a.name;
    first = false;
    return false;
  });
  FillAnimationList(name);
}

base::String cl_PlaceLocatorTool::SetAnimationPhase(float fraction) {
  // The clip the preview plays is the first of that name in the walk, as the actor
  // itself resolves it.
  float length = 0.0f;
  WalkAnimations(FindActor(m_character.CStr()), [&](base::Animation& a) {
    if (!(a.name == m_animation)) return true;
    length = a.length;
    return false;
  });
  // With a fraction of 0.25 and a clip of length 3.2 the time is 0.8 and the text "0.80". If no
  // clip has the name, length is still 0 and so is the time.
  m_time = fraction * length;
  // The list is the character's and stays as it is, its selection too.
  base::String text;
  text.Format("%.2f", double(m_time));
  return text;
}

// Needs a record, which Finish makes sure of. An area is sent as its corners without radius and
// angle; those two go out just for a locator without an area whose radius is not 0.
void cl_PlaceLocatorTool::BuildLocatorElement(base::Variant& node) {
  SceneLocator& r = *m_record;
  node.SetElement("Locator");
  node.Attribute("label")->SetString(r.label.CStr());
  if (r.area.GetCount() > 1) {
    // The record's own position moves to the area's centre at height 0. This has to happen before
    // x, y and z are written further down. Corners are Vector2 values whose y holds the world's z.
    const Vector2 centre = r.area.GetCentre();
    r.locator.position = Vector3(centre.x, 0.0f, centre.y);
    for (const Vector2& p : r.area.points) {
      base::Variant& point = node.AppendElement("Point");
      point.Attribute("x")->SetFloat(Finite(p.x));
      point.Attribute("y")->SetFloat(0.0f);
      point.Attribute("z")->SetFloat(Finite(p.y));
    }
  } else if (r.radius != 0.0f) {
    node.Attribute("radius")->SetFloat(Finite(r.radius));
    node.Attribute("angle")->SetFloat(Finite(r.angle));
  }
  const base::Vector3& p = r.locator.position;
  node.Attribute("x")->SetFloat(Finite(p.x));
  node.Attribute("y")->SetFloat(Finite(p.y));
  node.Attribute("z")->SetFloat(Finite(p.z));
  // The heading is read from the turned forward axis. It is the one angle that is sent: pitch and
  // roll go out as 0 whatever the rotation holds.
  node.Attribute("yaw")->SetFloat(Finite(r.locator.rotation.Rotate({0.0f, 0.0f, 1.0f}).GetYaw()));
  node.Attribute("pitch")->SetFloat(0.0f);
  node.Attribute("roll")->SetFloat(0.0f);
}

// A refused OK returns before End, so the tool stays open and the user can place or name the
// locator. Cancel asks for neither.
void cl_PlaceLocatorTool::Finish(bool accept) {
  if (m_finished) return;  // closing is deferred: a second end in the same frame is none
  base::Variant event;
  if (accept) {
    if (!m_record) {
      base::Trace("editor: no locator placed yet");
      sys::ShowMessageBox("Error", "Please create a Locator", sys::MessageIcon::Error);
      return;
    }
    if (m_label.IsEmpty()) {
      base::Trace("editor: a locator needs a name");
      sys::ShowMessageBox("Error", "Please enter a Name for the Locator", sys::MessageIcon::Error);
      return;
    }
    // The name field shows a notice while editing, so the label is taken from the backup and not
    // from what the field last gave.
    if (IsEditing()) SetLabel(m_backup->label.CStr());  // an edited locator keeps its name
    event.SetElement(IsEditing() ? "UpdateElement" : "AddElement");
    event.Attribute("category")->SetString("Locators");
    BuildLocatorElement(event.AppendElement("Locator"));
  } else if (IsEditing() && m_record) {
    *m_record = *m_backup;
  }
  // Done before End closes the dialog, so that a late field message finds no record to write into.
  // m_backup stays, which keeps IsEditing true.
  if (IsEditing()) m_record = nullptr;  // the scene keeps its record
  End(accept ? &event : nullptr);
}

void cl_PlaceLocatorTool::Reposition(float, float) {
  cl_Scene* scene = editor::EditedScene();
  if (!scene || !m_record || m_finished) return;
  // Gizmo and character share this 3D mode and lighting, so both are drawn before EndToolDrawing.
  editor::SetToolLighting(scene->camera);
  m_record->DrawGizmo();
  DrawPreview(*scene);
  editor::EndToolDrawing();
}

// Draws nothing unless a character is chosen and shown and its clip is found. The time does not
// advance here, so the figure holds the pose at m_time.
void cl_PlaceLocatorTool::DrawPreview(cl_Scene& scene) {
  if (!m_showCharacter || m_character.IsEmpty()) return;
  cl_ActorManager* manager = cl_ActorManager::GetInstance();
  cl_Actor* actor = manager ? manager->PeekActor(m_character.CStr()) : nullptr;
  base::cl_Skeleton* skeleton = actor ? actor->GetSkeleton() : nullptr;
  base::Animation* clip = skeleton ? actor->GetAnimation(m_animation.CStr()) : nullptr;
  if (!clip) return;
  // The pose has one slot for each bone. Sampling fills it, and UpdateHierarchy must take it in
  // before the actor is drawn.
  base::Pose pose(skeleton->bones.size());
  base::AnimationSample(pose, clip, m_time);
  skeleton->UpdateHierarchy(pose);
  base::Matrix4 scale, place, world;
  scale.SetScale(scene.characterScale);
  m_record->locator.GetMatrix(place);
  // The order of the factors matters: with a scale other than 1 and a locator away from the
  // origin, the swapped product puts the figure somewhere else.
  scale.Multiply(world, place);
  actor->Draw(world, &scene.camera);
}

// Compares squared pixel distances, with the corners taken at height 0. For a pointer at (100,
// 100) a corner at (103, 104) counts 25 and beats one at (110, 100) with 100. On a tie the lower
// index wins; without a scene, record or corner the result is -1.
int cl_PlaceLocatorTool::NearestPoint(float x, float y) const {
  cl_Scene* scene = editor::EditedScene();
  if (!scene || !m_record) return -1;
  int best = -1;
  float bestDistance = 1e29f;
  const auto& points = m_record->area.points;
  for (size_t i = 0; i < points.size(); ++i) {
    float sx = 0.0f, sy = 0.0f, depth = 0.0f;
    scene->camera.WorldToScreen(sx, sy, depth, {points[i].x, 0.0f, points[i].y});
    const float d = (sx - x) * (sx - x) + (sy - y) * (sy - y);
    if (d < bestDistance) {
      bestDistance = d;
      best = int(i);
    }
  }
  return best;
}

bool cl_PlaceLocatorTool::HandleEvent(const base::InputEvent& event) {
  // After Finish the tool still receives input until it is closed, and swallows it here.
  if (m_finished) return true;
  // Space is also the hotspot display's toggle key; here it is the area's key, which
  // the toggle would otherwise never let through.
  const bool space = event.type == base::InputEvent::KEY_DOWN && event.key == kKeySpace;
  if (cl_Editor* editor = cl_Editor::GetInstance(); !space && editor && editor->HandleToggleKey(event))
    return true;
  switch (event.type) {
    case base::InputEvent::KEY_DOWN:
      return KeyDown(event);
    case base::InputEvent::BUTTON_DOWN:
      return MouseDown(event);
    case base::InputEvent::MOUSE_MOVE:
      return MouseMove(event);
    default:
      return false;
  }
}

// Escape, Enter and Space are read as held keys and R from the event itself, so the order of the
// tests decides when several are down: Escape wins over Enter, and Enter over Space.
bool cl_PlaceLocatorTool::KeyDown(const base::InputEvent& event) {
  if (Held(kKeyEscape)) {
    Finish(false);
    return true;
  }
  if (Held(kKeyEnter)) {
    Finish(true);
    return true;
  }
  cl_Scene* scene = editor::EditedScene();
  if (Held(kKeySpace)) {
    if (!m_record) return false;
    auto& points = m_record->area.points;
    const base::Vector3& p = m_record->locator.position;
    if (points.empty()) {
      // The first press turns the locator into an area: a triangle around it whose corners average
      // to its own position, as 50 - 25 - 25 and 25 - 25 are both 0.
      points = {{p.x, p.z + 50.0f}, {p.x + 25.0f, p.z - 25.0f}, {p.x - 25.0f, p.z - 25.0f}};
      return false;
    }
    if (!scene) return false;
    // The edge nearest the pointer on the screen takes a point in its middle.
    size_t best = 0;
    float bestDistance = 1e29f;
    for (size_t i = 0; i < points.size(); ++i) {
      const Vector2& a = points[i];
      // The modulo closes the outline: the last corner's edge runs back to the first.
      const Vector2& b = points[(i + 1) % points.size()];
      Segment2D edge;
      float depth = 0.0f;
      scene->camera.WorldToScreen(edge.a.x, edge.a.y, depth, {a.x, 0.0f, a.y});
      scene->camera.WorldToScreen(edge.b.x, edge.b.y, depth, {b.x, 0.0f, b.y});
      const float d = edge.DistanceToPoint({float(event.x), float(event.y)});
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    // The new corner goes right after the edge's start. For the closing edge of a triangle best is
    // 2, so it lands at index 3, the end of the list. It is selected at once, and a left drag then
    // moves it.
    const Vector2 a = points[best], b = points[(best + 1) % points.size()];
    points.insert(points.begin() + std::ptrdiff_t(best + 1), Vector2((a.x + b.x) / 2, (a.y + b.y) / 2));
    m_selected = int(best + 1);
    return false;
  }
  if (event.key == kKeyR) {
    if (!m_record) return false;
    // R gives a locator without a radius one of 100 and leaves an existing radius alone. Holding
    // the key lets MouseMove change radius and angle.
    if (m_record->radius == 0.0f) m_record->radius = 100.0f;
    return true;
  }
  if (Held(kKeyBackspace) && CtrlHeld() && m_record && scene && scene->walkMesh) {
    const base::Vector3& p = m_record->locator.position;
    // Drops the locator onto the walk mesh. The ray starts 1000 above it, so a locator at height
    // 40 also finds ground up to 1040. Without a hit the height stays.
    const base::Ray ray{{p.x, p.y + 1000.0f, p.z}, {0.0f, -1.0f, 0.0f}};
    base::Vector3 hit;
    if (scene->walkMesh->RayIntersect(ray, hit)) {
      m_record->locator.position.y = hit.y;
      UpdatePositionFields();
    }
  }
  return false;
}

bool cl_PlaceLocatorTool::MouseDown(const base::InputEvent& event) {
  cl_Scene* scene = editor::EditedScene();
  if (!scene) return false;
  grSetCamera(&scene->camera);
  Vector3 hit;
  if (!scene->RayIntersect({float(event.x), float(event.y)}, hit, true, false)) return false;
  // The first click that hits the scene, with either button, makes the record at the full hit
  // position, height included, and gives it the name typed so far.
  if (!m_record) {
    m_ownRecord = std::make_unique<SceneLocator>();
    m_record = m_ownRecord.get();
    m_record->locator.position = hit;
    m_record->label = m_label;
    UpdatePositionFields();
    return false;
  }
  if (m_record->area.points.empty()) return false;
  // Selects the nearest corner however far away it is; a left drag moves that one.
  m_selected = NearestPoint(float(event.x), float(event.y));
  if (event.button == 1) {
    auto& points = m_record->area.points;
    if (points.size() > 3 && m_selected >= 0)
      points.erase(points.begin() + m_selected);
    else
      points.clear();  // below a triangle the locator is a plain one again
    // Removing a corner shifts the indices behind it, so the old selection must not be kept.
    m_selected = -1;
  }
  return false;
}

bool cl_PlaceLocatorTool::MouseMove(const base::InputEvent& event) {
  cl_Scene* scene = editor::EditedScene();
  if (!m_record || !scene) return false;
  grSetCamera(&scene->camera);
  Vector3 hit;
  // Where the pointer's ray hits nothing, the whole move is ignored, turning and Ctrl included.
  if (!scene->RayIntersect({float(event.x), float(event.y)}, hit, true, false)) return false;
  SceneLocator& r = *m_record;
  const bool left = base::cl_System::IsButtonDown(0), right = base::cl_System::IsButtonDown(1);
  if (!r.area.points.empty()) {
    // As long as there is an area, a drag moves its selected corner and nothing else. The range
    // test keeps an outdated selection from reaching past the list.
    if (left && m_selected >= 0 && m_selected < r.area.GetCount())
      r.area.points[size_t(m_selected)] = Vector2(hit.x, hit.z);
    return false;
  }
  base::Vector3& p = r.locator.position;
  if (Held(kKeyR)) {
    if (left) {
      const Vector3 to = hit - p;
      const Vector3 ahead = r.locator.rotation.Rotate({0.0f, 0.0f, 1.0f});
      // The radius is the distance to a hit ahead of the locator; a hit behind it gives 0. With
      // the locator at the origin facing +z, (30, 0, 40) gives 50 and (30, 0, -40) gives 0.
      r.radius = to.x * ahead.x + to.z * ahead.z > 0.0f ? to.Length() : 0.0f;
    } else if (right) {
      // 100 pixels add one radian, held between 0 and half a turn: 3.0 with a dx of 50 would be
      // 3.5 and stops at kPi.
      r.angle = std::clamp(r.angle + float(event.dx) / 100.0f, 0.0f, kPi);
    }
    return false;
  }
  if (left) {
    p.x = hit.x;
    p.z = hit.z;
    UpdatePositionFields();
  } else if (right) {
    // Onto its own place the locator has no heading to take: it keeps the one it has.
    const Vector3 to = hit - p;
    const float length = to.Length();
    if (length > 1e-4f && std::isfinite(length)) {
      // Turns the locator to face the pointer. The new rotation is about the vertical axis alone,
      // so an earlier tilt is lost.
      const float yaw = (to * (1.0f / length)).GetYaw();
      r.locator.rotation = base::Quaternion::AxisAngle({0.0f, 1.0f, 0.0f}, yaw);
      UpdatePositionFields();
    }
  }
  // Works alongside either button: a dy of -10 raises the locator by 10.
  if (CtrlHeld()) {
    p.y -= float(event.dy);
    UpdatePositionFields();
  }
  return false;
}

// ---- the dialog ----

dialog::DialogResult PlaceLocatorDialogProc(dialog::Dialog* d, dialog::Message message, uintptr_t wParam,
                                            intptr_t lParam) {
  cl_PlaceLocatorTool* tool = cl_PlaceLocatorTool::GetCurrent();
  if (!tool) return 0;
  // Null before the first click of a new locator and after an edit has ended, so the cases that
  // use it test it first.
  SceneLocator* record = tool->GetRecord();
  char text[dialog::kMaxText + 1];
  switch (message) {
    case dialog::Message::InitDialog:
      if (record) dialog::SetItemText(d, 1006, record->label.CStr());
      if (tool->IsEditing()) {
        dialog::SetItemText(d, 1006, "Sorry, can't rename for now");
        dialog::EnableItem(d, 1006, false);
      }
      return 1;
    case dialog::Message::SetCursor:
      return 1;
    case dialog::Message::Command: {
      const int id = dialog::CommandId(wParam), code = dialog::CommandCode(wParam);
      switch (id) {
        case 1:
          tool->Finish(true);
          return 1;
        case 2:
          tool->Finish(false);
          return 1;
        case 1000:
          return 1;  // one game window: nothing to keep above
        case 1001:
          if (code == dialog::kSelChange) {
            const int index = dialog::ListCurrent(d, 1001);
            // -1 means no row is selected; the shown character then stays.
            if (index != -1) {
              dialog::ListGetText(d, 1001, index, text, sizeof text);
              tool->SelectCharacter(text);
              tool->ShowCharacter(true);
              dialog::CheckButton(d, 1003, true);
            }
          }
          return 1;
        case 1002:
          if (code == dialog::kSelChange) {
            dialog::ListGetText(d, 1002, dialog::ListCurrent(d, 1002), text, sizeof text);
            tool->SetAnimationName(text);
            tool->ShowCharacter(true);
            dialog::CheckButton(d, 1003, true);
          }
          return 1;
        case 1003:
          tool->ShowCharacter(dialog::IsButtonChecked(d, 1003));
          return 1;
        case 1006:
          if (code == dialog::kEditChange) {
            dialog::GetItemText(d, 1006, text, sizeof text);
            tool->SetLabel(text);
          }
          return 1;
        case 1007:
        case 1008:
        case 1009:
          if (code == dialog::kEditChange && record) {
            dialog::GetItemText(d, id, text, sizeof text);
            // Text that is no number reads as 0, "12abc" as 12, and "inf" or "nan" is replaced by
            // 0, so the position stays finite. The fields are not written back here, which would
            // disturb the user's typing.
            const float v = float(std::atof(text));
            float* field[3] = {&record->locator.position.x, &record->locator.position.y,
                               &record->locator.position.z};
            *field[id - 1007] = std::isfinite(v) ? v : 0.0f;
          }
          return 1;
        default:
          return 0;
      }
    }
    case dialog::Message::HScroll: {
      const int code = dialog::ScrollCode(wParam);
      if (lParam == 1004 && (code == dialog::kThumbPosition || code == dialog::kThumbTrack)) {
        // The trackbar counts in hundredths of the clip: position 25 becomes the fraction 0.25.
        const base::String time = tool->SetAnimationPhase(float(dialog::ScrollPosition(wParam)) / 100.0f);
        dialog::SetItemText(d, 1005, time.CStr());
      }
      return 1;
    }
    default:
      return 0;
  }
}
