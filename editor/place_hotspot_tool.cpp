/*
 * Collects left clicks as the corners of a hotspot and sends the finished outline to the owner as
 * an "AddElement" request. HandleEvent stores the points in scene coordinates, Reposition projects
 * them back to the screen for drawing, and Enter opens the label dialog whose "LabelEntered"
 * answer makes OnEvent build the request. Both endings set m_ended, after which HandleEvent
 * swallows further events.
 */
#include "editor/place_hotspot_tool.h"

#include <cmath>
#include <cstring>

#include "editor/editor_dialogs.h"
#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "editor/toolkit/gui_root.h"
#include "game/scene.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

constexpr uint8_t kKeyEscape = 0x01;
constexpr uint8_t kKeyBackspace = 0x0E;
constexpr uint8_t kKeyEnter = 0x1C;
constexpr uint32_t kOutlineColour = 0xFF6464FFu;

}  // namespace

cl_PlaceHotspotTool* cl_PlaceHotspotTool::Create(base::cl_Window* owner) {
  auto* tool = new cl_PlaceHotspotTool();
  tool->m_label = "PlaceHotspotTool";
  tool->m_owner.Set(owner);
  return tool;
}

editor::cl_EditorPanel* cl_PlaceHotspotTool::CreateForSceneEditor() {
  return Create(editor::SceneEditorPanel());
}

base::Vector2 cl_PlaceHotspotTool::PopPoint() {
  // Backspace calls this without checking, so an empty outline yields a default point and changes
  // nothing.
  if (m_points.empty()) return {};
  const base::Vector2 p = m_points.back();
  m_points.pop_back();
  return p;
}

void cl_PlaceHotspotTool::End() {
  m_ended = true;
  editor::EndPlacingTool(*this, m_owner, nullptr);
}

void cl_PlaceHotspotTool::Reposition(float, float) {
  if (cl_Scene* scene = editor::EditedScene(); scene && !HasFlag(HIDDEN)) {
    grSetCamera(&scene->camera);
    grSet2DMode();
    if (!m_points.empty()) {
      // Converted anew on each draw, so the outline stays fixed to the scene when the camera
      // changes.
      const base::Vector2 last = scene->SceneToScreen(m_points.back());
      grDrawLineThin(last.x, last.y, m_mouseX, m_mouseY, kOutlineColour);
      // Open on purpose: the moving line closes the outline while it is drawn.
      for (size_t i = 1; i < m_points.size(); ++i) {
        const base::Vector2 a = scene->SceneToScreen(m_points[i - 1]);
        const base::Vector2 b = scene->SceneToScreen(m_points[i]);
        grDrawLineThin(a.x, a.y, b.x, b.y, kOutlineColour);
      }
    }
  }
  grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
}

bool cl_PlaceHotspotTool::HandleEvent(const base::InputEvent& event) {
  if (m_ended) return true;
  if (cl_Editor* editor = cl_Editor::GetInstance(); editor && editor->HandleToggleKey(event)) return true;
  // Clicks update the pointer position too, so the moving line ends at the right place even before
  // the next mouse move.
  if (event.type == base::InputEvent::MOUSE_MOVE || event.type == base::InputEvent::BUTTON_DOWN) {
    m_mouseX = float(event.x);
    m_mouseY = float(event.y);
  }
  if (event.type == base::InputEvent::BUTTON_DOWN && event.button == 0) {
    cl_Scene* scene = editor::EditedScene();
    if (!scene) return false;  // no scene, nothing to outline
    const base::Vector2 p = scene->ScreenToScene({float(event.x), float(event.y)});
    // A point that is no number is dropped here, as it would otherwise reach both the drawing and
    // the request.
    if (std::isfinite(p.x) && std::isfinite(p.y)) m_points.push_back(p);
    return false;
  }
  if (event.type != base::InputEvent::KEY_DOWN) return false;
  if (event.key == kKeyBackspace) {
    PopPoint();
    return false;
  }
  // Three points are the least that enclose an area; with two, Enter does nothing and drawing goes
  // on.
  if (event.key == kKeyEnter && m_points.size() >= 3) {
    base::Variant answer;
    answer.SetElement("LabelEntered");
    Show(false);
    // The proposal is "Locator", as it always was; the user types the hotspot's name.
    cl_EnterLabelDialog* dialog = cl_EnterLabelDialog::Create(this, answer, "Locator");
    // The GUI takes over the dialog. Without one nothing else holds it, so it is deleted here.
    if (base::cl_GUI* gui = GetGUI())
      gui->AddModal(dialog);
    else
      delete dialog;
    return false;
  }
  if (event.key == kKeyEscape) {
    End();
    return true;
  }
  return false;
}

bool cl_PlaceHotspotTool::OnEvent(base::Variant& event) {
  const char* name = base::EventName(event);
  if (std::strcmp(name, "Cancel") == 0) {
    End();
    return true;
  }
  if (std::strcmp(name, "LabelEntered") != 0) return false;
  base::String label;
  if (!event.GetAttributeString("label", label)) label = "error";
  base::Variant add;
  add.SetElement("AddElement");
  add.Attribute("category")->SetString("HotSpots");
  base::Variant& hotspot = add.AppendElement("HotSpot");
  hotspot.Attribute("label")->SetString(label.CStr());
  // Points go out in click order, which defines the outline. The first is not repeated at the end:
  // four clicks give four "Point" elements.
  for (const base::Vector2& p : m_points) {
    base::Variant& point = hotspot.AppendElement("Point");
    point.Attribute("x")->SetFloat(p.x);
    point.Attribute("y")->SetFloat(p.y);
  }
  // Set before ending, so input that still arrives cannot add points or open a second dialog.
  m_ended = true;
  editor::EndPlacingTool(*this, m_owner, &add);
  return true;
}
