/*
 * Holds the helpers shared by the editor's dialog tools and, built on them, the tool that places
 * or edits one light. Create points the tool at the scene's own light or at a fresh one, then
 * opens and fills the dialog. The dialog procedure, which finds the tool through g_current, and
 * the mouse handler both write straight into that light, while Reposition draws its marker. OK and
 * Cancel both go through Finish, which builds the event or puts the backup back; End then closes
 * the dialog, restores the camera and answers the owner.
 */
#include "editor/place_light_tool.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "backend/sys/message_box.h"
#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

using dialog::ControlKind;

constexpr int32_t kKeyEscape = 0x01, kKeyBackspace = 0x0E, kKeyEnter = 0x1C, kKeyLeftCtrl = 0x1D,
                  kKeyRightCtrl = 0x9D, kKeyLeftShift = 0x2A, kKeyRightShift = 0x36, kKeyQ = 0x10,
                  kKeyW = 0x11, kKeyY = 0x15, kKeyA = 0x1E, kKeyS = 0x1F, kKeyD = 0x20, kKeyZ = 0x2C,
                  kKeyX = 0x2D;

// Dialog "Place Light": ids, kinds, texts and boxes in dialog units.
const dialog::ControlTemplate kLightControls[] = {
    {1, ControlKind::DefaultButton, "OK", 195, 290, 50, 14},
    {2, ControlKind::PushButton, "Cancel", 250, 290, 50, 14},
    {1000, ControlKind::CheckBox, "Topmost", 255, 5, 43, 8},
    {1001, ControlKind::Edit, "", 95, 0, 120, 15},
    {1002, ControlKind::MultiListBox, "", 10, 20, 140, 120},
    {1003, ControlKind::Trackbar, "", 50, 145, 225, 20},
    {1004, ControlKind::TextBox, "", 10, 145, 40, 20},
    {1005, ControlKind::Trackbar, "", 50, 165, 225, 20},
    {1006, ControlKind::TextBox, "", 10, 165, 40, 20},
    {1007, ControlKind::Trackbar, "", 50, 185, 225, 20},
    {1008, ControlKind::TextBox, "", 10, 185, 40, 20},
    {1009, ControlKind::Trackbar, "", 50, 205, 225, 20},
    {1010, ControlKind::TextBox, "", 10, 205, 40, 20},
    {1022, ControlKind::TextBox, "Color", 275, 145, 25, 80},
    {1011, ControlKind::Trackbar, "", 50, 235, 225, 20},
    {1012, ControlKind::TextBox, "", 10, 235, 40, 20},
    {-1, ControlKind::GroupBox, "Type", 155, 20, 145, 120},
    {1013, ControlKind::RadioButton, "Ambient", 165, 35, 80, 8},
    {1014, ControlKind::RadioButton, "Directional", 165, 45, 80, 8},
    {1015, ControlKind::RadioButton, "Point", 165, 55, 80, 8},
    {1016, ControlKind::RadioButton, "Directional Specular", 165, 65, 80, 8},
    {1017, ControlKind::RadioButton, "Point Specular", 165, 75, 80, 8},
    {1018, ControlKind::RadioButton, "Directional Clamped", 165, 85, 80, 8},
    {1019, ControlKind::RadioButton, "Point Clamped", 165, 95, 80, 8},
    {1020, ControlKind::RadioButton, "Blobbshadow", 165, 105, 75, 8},
    {1021, ControlKind::RadioButton, "Projected Shadow", 165, 115, 80, 8},
};
const dialog::DialogTemplate kLightDialog = {"Place Light", 309, 313, kLightControls,
                                             int(sizeof kLightControls / sizeof kLightControls[0])};

// The colour trackbars with their texts, in the order red, green, blue, alpha, and the
// bit position of their byte in the light's colour.
struct ColourBar {
  int bar, text;
  const char* format;
  int shift;
};
// BuildLightElement pairs entry i with color_r, color_g, color_b and color_a by position, so the
// order here and there must stay the same.
constexpr ColourBar kColourBars[] = {{1003, 1004, "Red: %i", 16},
                                     {1005, 1006, "Green: %i", 8},
                                     {1007, 1008, "Blue: %i", 0},
                                     {1009, 1010, "Alpha: %i", 24}};
// A light's type is its button's id less 1013, so button 1017 means type 4. The ids must stay
// consecutive, and 1022, right after the last button, already belongs to the colour box.
constexpr int kRangeBar = 1011, kRangeText = 1012, kFirstTypeButton = 1013, kTypeCount = 9;

cl_PlaceLightTool* g_current = nullptr;

using editor::CtrlHeld;
using editor::Finite;
using editor::Held;

// Gives a whole trackbar position from 1 to 1000: 0.4 becomes 1, 250.7 becomes 250, 5000 becomes
// 1000. The negated comparison also sends NaN to 1, which keeps it away from the cast to int.
int RangePosition(float range) {
  if (!(range >= 1.0f)) return 1;
  return range >= 1000.0f ? 1000 : int(range);
}

}  // namespace

namespace editor {

bool Held(int32_t key) { return base::cl_System::IsKeyDown(key); }
bool CtrlHeld() { return Held(kKeyLeftCtrl) || Held(kKeyRightCtrl); }

cl_Scene* EditedScene() {
  cl_Editor* editor = cl_Editor::GetInstance();
  return editor ? editor->GetScene() : nullptr;
}

// Steps are scaled by dt, so the speed does not hang on the frame rate: with dt at 0.02 a held key
// moves the camera 2 units, or with Shift turns it about 0.031 radians. Opposite keys cancel out.
void FlyToolCamera(base::cl_Camera& camera, const base::cl_Camera& saved, float dt) {
  if (Held(kKeyLeftShift) || Held(kKeyRightShift)) {
    const float angle = dt * 1.5707964f;
    if (Held(kKeyW)) camera.rotation.RotateX(angle);
    if (Held(kKeyS)) camera.rotation.RotateX(-angle);
    if (Held(kKeyD)) camera.rotation.PreRotateY(angle);
    if (Held(kKeyA)) camera.rotation.PreRotateY(-angle);
  } else {
    const float d = dt * 100.0f;
    if (Held(kKeyW)) camera.MoveLocalZ(d);
    if (Held(kKeyS)) camera.MoveLocalZ(-d);
    if (Held(kKeyD)) camera.MoveLocalX(d);
    if (Held(kKeyA)) camera.MoveLocalX(-d);
    if (Held(kKeyQ)) camera.MoveLocalY(d);
    if (Held(kKeyY)) camera.MoveLocalY(-d);
  }
  // Comes last so that Backspace wins over a movement key held in the same call.
  if (Held(kKeyBackspace)) camera = saved;
}

// The directional light follows the camera's own Z axis, so the marker is lit the same way
// wherever the camera flies. The two greys add up to full white, 0x37 + 0xC8 = 0xFF. Earlier
// lights are dropped first, or they would add to these. EndToolDrawing has to follow once the 3D
// part is drawn.
void SetToolLighting(base::cl_Camera& camera) {
  grSetCamera(&camera);
  grSet3DMode();
  grResetLights();
  grSetAmbient(0xFF373737u);
  grAddDirectionalLight(camera.rotation.Rotate({0.0f, 0.0f, 1.0f}), 0xFFC8C8C8u);
}

void EndToolDrawing() {
  grSet2DMode();
  grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
}

dialog::Dialog* OpenToolDialog(const dialog::DialogTemplate& tmpl, dialog::DialogProc proc) {
  dialog::Dialog* d = dialog::OpenDialog(tmpl, proc, 0);
  if (!d) {
    base::Trace("editor: the dialog \"%s\" cannot be opened", tmpl.caption);
    return nullptr;
  }
  // One game window: "Topmost" and giving the keyboard back to the game need nothing more.
  dialog::MoveDialog(d, 0, 0);
  dialog::CheckButton(d, 1000, false);
  return d;
}

base::cl_Window* SceneEditorPanel() {
  base::cl_GUI* gui = cl_Editor::GetGUI();
  return gui ? gui->FindByName("Scene Editor") : nullptr;
}

// Gives the selected label only when the selection lies in the asked category and is not empty. A
// non-null answer also means that EditedScene() is not null; both CreateForSceneEditor methods
// rely on this and use the scene without a test.
const char* SelectedElement(const char* category) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor || !EditedScene() || editor->GetSelectedCategory() != category ||
      editor->GetSelectedLabel().IsEmpty())
    return nullptr;
  return editor->GetSelectedLabel().CStr();
}

// Serves a tool destroyed without End, which leaves m_dialog null. The derived destructor has
// already run and taken the tool out of g_current, so a message sent by this closing does not
// reach a half-destroyed tool.
cl_DialogTool::~cl_DialogTool() { dialog::CloseDialog(m_dialog); }

void cl_DialogTool::Begin(base::cl_Window* owner) {
  m_owner.Set(owner);
  if (cl_Scene* scene = EditedScene()) m_savedCamera = scene->camera;
}

// The tool can outlive End, as closing is deferred; without the m_finished test a held key would
// move the camera End has just put back.
void cl_DialogTool::Update(float dt) {
  cl_Scene* scene = EditedScene();
  if (scene && !m_finished) FlyToolCamera(scene->camera, m_savedCamera, dt);
}

// m_finished is set first, so a Finish that arrives while the dialog closes returns at once. The
// owner is answered last, when dialog and camera are already dealt with.
void cl_DialogTool::End(base::Variant* answer) {
  m_finished = true;
  dialog::CloseDialog(m_dialog);
  m_dialog = nullptr;
  if (cl_Scene* scene = EditedScene()) scene->camera = m_savedCamera;
  EndPlacingTool(*this, m_owner, answer);
}

}  // namespace editor

// ---- the tool ----

cl_PlaceLightTool* cl_PlaceLightTool::GetCurrent() { return g_current; }

// The light, the backup and g_current are set before the dialog opens, because the procedure asks
// for them as early as InitDialog. An existing light is edited in place, so the backup is all that
// Cancel can go back to. A new one belongs to the tool and reaches the scene editor panel as an
// event.
cl_PlaceLightTool* cl_PlaceLightTool::Create(base::cl_Window* owner, SceneLight* light) {
  auto* tool = new cl_PlaceLightTool();
  tool->Begin(owner);
  cl_Scene* scene = editor::EditedScene();
  g_current = tool;
  if (light) {
    tool->m_light = light;
    auto backup = std::make_unique<Backup>();
    backup->label = light->label;
    backup->position = light->position;
    backup->direction = light->direction;
    backup->rot_x = light->rot_x;
    backup->rot_y = light->rot_y;
    backup->range = light->range;
    backup->type = light->type;
    backup->files = light->lightMapFiles;
    backup->colour = light->colour;
    tool->m_backup = std::move(backup);
    tool->m_label = light->label;
  } else {
    // A new light is a point light within the range trackbar's span, so one type is
    // checked and the trackbar shows where it stands.
    tool->m_ownLight = std::make_unique<SceneLight>(scene);
    tool->m_light = tool->m_ownLight.get();
    tool->m_light->type = kLightPoint;
    tool->m_light->range = 100.0f;
  }
  tool->m_dialog = editor::OpenToolDialog(kLightDialog, &PlaceLightDialogProc);
  if (!tool->m_dialog) return tool;
  tool->FillTextureList();
  for (const ColourBar& c : kColourBars) {
    // Picks one byte of the packed colour: 0xFF804020 gives red 128, green 64, blue 32 and alpha
    // 255.
    const int value = int((tool->m_light->colour >> c.shift) & 0xFF);
    dialog::TrackbarSetRange(tool->m_dialog, c.bar, 0, 255);
    dialog::TrackbarSetPos(tool->m_dialog, c.bar, value);
    char text[32];
    std::snprintf(text, sizeof text, c.format, value);
    dialog::SetItemText(tool->m_dialog, c.text, text);
  }
  const int32_t type = tool->m_light->type;
  // A type outside 0 to 8 has no button, and the sum would name another control: type 9 would give
  // 1022, the colour box.
  if (type >= 0 && type < kTypeCount) dialog::CheckButton(tool->m_dialog, kFirstTypeButton + type, true);
  tool->UpdateRangeControls();
  return tool;
}

editor::cl_EditorPanel* cl_PlaceLightTool::CreateForSceneEditor() {
  const char* selected = editor::SelectedElement("Lights");
  return Create(editor::SceneEditorPanel(), selected ? editor::EditedScene()->FindLight(selected) : nullptr);
}

cl_PlaceLightTool::~cl_PlaceLightTool() {
  // A tool created later has already put itself here and must stay when this one goes.
  if (g_current == this) g_current = nullptr;
}

// Keeps both labels equal: Finish tests m_label for emptiness, while BuildLightElement sends the
// light's own. Null counts as empty.
void cl_PlaceLightTool::SetLabel(const char* label) {
  m_label = label ? label : "";
  if (m_light) m_light->label = m_label;
}

void cl_PlaceLightTool::FillTextureList() {
  cl_Scene* scene = editor::EditedScene();
  if (!m_dialog || !scene || !m_light) return;
  base::Variant files;
  base::ScanFolder(files, scene->MakeScenePath().CStr(), "*.tga", false);
  for (int i = 0; i < files.Count(); ++i) {
    const base::Variant* f = files.ChildAt(i);
    base::String name;
    // Entries that are not a "File" or have no name get no row, so the row index comes from
    // ListAddString and not from i.
    if (!f || !f->GetName() || std::strcmp(f->GetName(), "File") != 0 || !f->GetAttributeString("name", name))
      continue;
    const int index = dialog::ListAddString(m_dialog, 1002, name.CStr());
    for (const base::String& used : m_light->lightMapFiles)
      if (used == name) dialog::ListSetSelected(m_dialog, 1002, index, true);
  }
}

// Shows the range without writing to the light: a point light of range 2500 puts the bar at 1000
// while its field stays 2500. Has to be called again after each change of type, since other types
// have the bar disabled.
void cl_PlaceLightTool::UpdateRangeControls() {
  if (!m_dialog || !m_light) return;
  dialog::TrackbarSetRange(m_dialog, kRangeBar, 1, 1000);
  if (m_light->IsPointLight()) {
    dialog::EnableItem(m_dialog, kRangeBar, true);
    const int range = RangePosition(m_light->range);
    dialog::TrackbarSetPos(m_dialog, kRangeBar, range);
    char text[32];
    std::snprintf(text, sizeof text, "Range: %i", range);
    dialog::SetItemText(m_dialog, kRangeText, text);
  } else {
    dialog::EnableItem(m_dialog, kRangeBar, false);
    dialog::SetItemText(m_dialog, kRangeText, "Range: N.A.");
  }
}

void cl_PlaceLightTool::BuildLightElement(base::Variant& node) const {
  const SceneLight& l = *m_light;
  const char* type = SceneLightTypeName(l.type);
  node.SetElement("Light");
  node.Attribute("type")->SetString(type ? type : "ambient");
  node.Attribute("label")->SetString(l.label.CStr());
  node.Attribute("x")->SetFloat(Finite(l.position.x));
  node.Attribute("y")->SetFloat(Finite(l.position.y));
  node.Attribute("z")->SetFloat(Finite(l.position.z));
  node.Attribute("rot_x")->SetFloat(Finite(l.rot_x));
  node.Attribute("rot_y")->SetFloat(Finite(l.rot_y));
  if (l.IsPointLight()) node.Attribute("range")->SetFloat(Finite(l.range));
  const char* names[] = {"color_r", "color_g", "color_b", "color_a"};
  // Each colour byte goes out as a fraction, so 128 becomes about 0.502 and 255 becomes 1.
  for (int i = 0; i < 4; ++i)
    node.Attribute(names[i])->SetFloat(float((l.colour >> kColourBars[i].shift) & 0xFF) / 255.0f);
  for (size_t i = 0; i < l.lightMapFiles.size(); ++i) {
    const std::string name = "file" + std::to_string(i);
    node.Attribute(name.c_str())->SetString(l.lightMapFiles[i].CStr());
  }
}

// A refused OK returns before End, so the tool and its dialog stay open for another try. Cancel on
// a new light has nothing to restore.
void cl_PlaceLightTool::Finish(bool accept) {
  if (m_finished) return;  // closing is deferred: a second end in the same frame is none
  base::Variant event;
  if (accept) {
    if (!m_light) return;
    if (m_label.IsEmpty()) {
      base::Trace("editor: a light needs a name");
      sys::ShowMessageBox("Error", "Please enter a Name for the Light", sys::MessageIcon::Error);
      return;
    }
    // While editing, the label field shows a notice instead of the name; taking the label from the
    // backup makes sure no such text is sent.
    if (IsEditing()) SetLabel(m_backup->label.CStr());  // an edited light keeps its name
    event.SetElement(IsEditing() ? "UpdateElement" : "AddElement");
    event.Attribute("category")->SetString("Lights");
    BuildLightElement(event.AppendElement("Light"));
  } else if (IsEditing() && m_light) {
    // The values go back into the scene's own object, field by field. A further field the tool is
    // to change must be added here, in Backup and in Create.
    SceneLight& l = *m_light;
    l.label = m_backup->label;
    l.position = m_backup->position;
    l.direction = m_backup->direction;
    l.rot_x = m_backup->rot_x;
    l.rot_y = m_backup->rot_y;
    l.range = m_backup->range;
    l.type = m_backup->type;
    l.lightMapFiles = m_backup->files;
    l.colour = m_backup->colour;
  }
  // From here GetLight returns null, so a late dialog message cannot touch the scene's light.
  // m_backup stays, and IsEditing with it.
  if (IsEditing()) m_light = nullptr;  // the scene keeps its light
  End(accept ? &event : nullptr);
}

void cl_PlaceLightTool::Reposition(float, float) {
  cl_Scene* scene = editor::EditedScene();
  if (!scene || !m_light || m_finished) return;
  editor::SetToolLighting(scene->camera);
  m_gizmo.locator.position = m_light->position;
  base::Quaternion q = base::Quaternion::Identity();
  q.RotateY(m_light->rot_y);
  q.RotateX(m_light->rot_x);
  m_gizmo.locator.rotation = q;
  m_gizmo.DrawGizmo();
  // The light's own colour beside its gizmo, so a change shows on the scene at once.
  float x = 0.0f, y = 0.0f, depth = 0.0f;
  scene->camera.WorldToScreen(x, y, depth, m_light->position);
  editor::EndToolDrawing();
  // A light outside the depth range gets no square. The finite tests also guard the casts to
  // int32_t below, which are undefined for NaN and infinity.
  if (std::isfinite(x) && std::isfinite(y) && depth > 0.0f && depth < 1.0f) {
    // For a light at pixel (100, 200) the square runs from (108, 188) to (120, 200), its frame one
    // pixel further out. Alpha is forced to 0xFF so that the light's own alpha has no say in the
    // marker.
    grDrawFilledRect(x + 8, y - 12, x + 20, y, 0xFF000000u | (m_light->colour & 0xFFFFFFu));
    grDrawRect(int32_t(x + 7), int32_t(y - 13), int32_t(x + 21), int32_t(y + 1), 0xFF000000u);
  }
}

// Returns true for the toggle key, Escape, Enter and all input after Finish. Mouse moves change
// the light and still return false.
bool cl_PlaceLightTool::HandleEvent(const base::InputEvent& event) {
  if (m_finished) return true;
  if (cl_Editor* editor = cl_Editor::GetInstance(); editor && editor->HandleToggleKey(event)) return true;
  if (!m_light) return false;
  SceneLight& l = *m_light;
  if (event.type == base::InputEvent::KEY_DOWN) {
    if (Held(kKeyEscape)) {
      Finish(false);
      return true;
    }
    if (Held(kKeyEnter)) {
      Finish(true);
      return true;
    }
    return false;
  }
  if (event.type != base::InputEvent::MOUSE_MOVE) return false;
  // Button 1 turns the light, 100 pixels to a radian. Holding X or Z limits the turn to rot_x or
  // rot_y, and X wins if both are down. Without the button the mouse moves the light.
  if (base::cl_System::IsButtonDown(1)) {
    const bool onlyX = Held(kKeyX), onlyY = !onlyX && Held(kKeyZ);
    if (!onlyY) l.rot_x = base::WrapAngle(l.rot_x + float(event.dy) * 0.01f);
    if (!onlyX) l.rot_y = base::WrapAngle(l.rot_y - float(event.dx) * 0.01f);
  } else if (cl_Scene* scene = editor::EditedScene()) {
    grSetCamera(&scene->camera);
    Vector3 hit;
    if (scene->RayIntersect({float(event.x), float(event.y)}, hit, true, false)) {
      // Just x and z follow the hit, so dragging keeps the light's height.
      if (base::cl_System::IsButtonDown(0)) {
        l.position.x = hit.x;
        l.position.z = hit.z;
      }
      // Height follows the mouse's own travel: a dy of -5 raises the light by 5. The pointer must
      // be over something the ray hits, but button 0 is not needed.
      if (CtrlHeld()) l.position.y -= float(event.dy);
    }
  }
  if (l.HasDirection())
    l.direction = Vector3(0.0f, 0.0f, 1.0f).RotatedY(l.rot_y).RotatedX(l.rot_x);
  else if (l.IsPointLight())
    l.direction = l.position;
  return false;
}

// ---- the dialog ----

dialog::DialogResult PlaceLightDialogProc(dialog::Dialog* d, dialog::Message message, uintptr_t wParam,
                                          intptr_t lParam) {
  cl_PlaceLightTool* tool = cl_PlaceLightTool::GetCurrent();
  // Null once the edit of a scene light has ended; the cases below then leave everything as it is.
  SceneLight* light = tool ? tool->GetLight() : nullptr;
  switch (message) {
    case dialog::Message::InitDialog:
      if (light) dialog::SetItemText(d, 1001, light->label.CStr());
      if (tool && tool->IsEditing()) {
        dialog::SetItemText(d, 1001, "Sorry, can't rename for now");
        dialog::EnableItem(d, 1001, false);
      }
      return 1;
    case dialog::Message::SetCursor:
      return 1;
    case dialog::Message::Command: {
      if (!light) return 0;
      const int id = dialog::CommandId(wParam), code = dialog::CommandCode(wParam);
      if (id == 1) {
        tool->Finish(true);
        return 1;
      }
      if (id == 2) {
        tool->Finish(false);
        return 1;
      }
      if (id == 1000) return 1;  // one game window: nothing to keep above
      if (id == 1001) {
        if (code == dialog::kEditChange) {
          char text[dialog::kMaxText + 1];
          dialog::GetItemText(d, 1001, text, sizeof text);
          tool->SetLabel(text);
        }
        return 1;
      }
      if (id == 1002) {
        if (code == dialog::kSelChange) {
          // The file list is built anew from the selected rows, at most 256, so a row no longer
          // selected drops out.
          light->lightMapFiles.clear();
          int selected[256];
          const int n = dialog::ListSelectedItems(d, 1002, selected, 256);
          for (int i = 0; i < n; ++i) {
            char text[dialog::kMaxText + 1];
            dialog::ListGetText(d, 1002, selected[i], text, sizeof text);
            light->lightMapFiles.push_back(text);
          }
        }
        return 1;
      }
      if (id >= kFirstTypeButton && id < kFirstTypeButton + kTypeCount) {
        light->type = id - kFirstTypeButton;
        tool->UpdateRangeControls();
        return 1;
      }
      return 0;
    }
    case dialog::Message::HScroll: {
      if (!light) return 0;
      const int code = dialog::ScrollCode(wParam);
      if (code != dialog::kThumbPosition && code != dialog::kThumbTrack) return 1;
      const int position = dialog::ScrollPosition(wParam);
      char text[32];
      for (const ColourBar& c : kColourBars) {
        if (lParam != c.bar) continue;
        const uint32_t value = uint32_t(position < 0 ? 0 : position > 255 ? 255 : position);
        // Clears the bar's byte and puts the new one in: green 0x80 on 0xFF112233 gives
        // 0xFF110033, then 0xFF118033. The clamp above keeps the value from spilling into a
        // neighbouring byte.
        light->colour = (light->colour & ~(0xFFu << c.shift)) | value << c.shift;
        std::snprintf(text, sizeof text, c.format, int(value));
        dialog::SetItemText(d, c.text, text);
      }
      if (lParam == kRangeBar) {
        light->range = float(position);
        std::snprintf(text, sizeof text, "Range: %i", position);
        dialog::SetItemText(d, kRangeText, text);
      }
      return 1;
    }
    case dialog::Message::ColourStatic: {
      if (!light || lParam != 1022) return 0;
      const uint32_t c = light->colour;
      return dialog::SolidColour(uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c));
    }
  }
  return 0;
}
