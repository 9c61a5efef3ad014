/*
 * Shows a walk mesh from above and lets the held mouse button give its faces a zone number. Create
 * names the mesh and zone files, and Load fills a private mesh and fits the view; an empty face
 * list then stands for having no mesh, and drawing, painting and saving all test for it.
 * Reposition draws each frame and paints in the same pass, while HandleEvent picks the zone, saves
 * or leaves. Save writes the zone file first and then lets the edited scene's mesh read that file,
 * so zones pass between the two meshes through the disk.
 */
#include "editor/nav_mesh_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/editor_state.h"
#include "editor/placing_tool.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kFailureColour = 0xFFFF6060u;

// The x/z rectangle of every vertex that is a number: a vertex far out of reach or
// not a number would otherwise leave the view centred on nothing.
bool FiniteBounds(const base::cl_Mesh& mesh, float& x0, float& z0, float& x1, float& z1) {
  bool any = false;
  for (const base::cl_Mesh::Face* f : mesh.faces)
    for (int i = 0; i < f->vertices.Count(); ++i) {
      const base::Vector3& p = f->vertices[i]->position;
      if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
      // The first finite vertex seeds all four limits, so the zeros passed in never widen the
      // rectangle: vertices at x 5 and 9 give 5 to 9, not 0 to 9.
      if (!any) {
        x0 = x1 = p.x;
        z0 = z1 = p.z;
        any = true;
      }
      x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x);
      z0 = std::fmin(z0, p.z), z1 = std::fmax(z1, p.z);
    }
  // An extent beyond a float's range gives no zoom to fit it with.
  return any && std::isfinite(x1 - x0) && std::isfinite(z1 - z0);
}

}  // namespace

cl_NavMeshEditor::cl_NavMeshEditor() : m_mesh(std::make_unique<base::cl_Mesh>()) {}

cl_NavMeshEditor::~cl_NavMeshEditor() = default;

cl_NavMeshEditor* cl_NavMeshEditor::Create(base::cl_Window* requester, const char* meshFile) {
  auto* tool = new cl_NavMeshEditor();
  tool->m_label = "NavMeshEditor";
  tool->m_requester.Set(requester);
  tool->m_meshFile = meshFile ? meshFile : "";
  tool->m_zoneFile = ZoneInfo::FileNameFor(tool->m_meshFile);
  // Load reads both file names, so they must be set first. It reports failure only by trace, and
  // the caller gets a tool either way.
  tool->Load();
  return tool;
}

editor::cl_EditorPanel* cl_NavMeshEditor::CreateForSceneEditor() {
  cl_Scene* scene = editor::EditedScene();
  cl_Editor* editor = cl_Editor::GetInstance();
  const char* label = editor::SelectedElement("NavMeshes");
  base::Variant* desc = editor && label ? editor->FindElementDesc("NavMeshes", label) : nullptr;
  base::String file;
  if (!scene || !desc || !desc->GetAttributeString("file", file) || file.IsEmpty()) {
    base::Trace("editor: the selected walk mesh names no file");
    return nullptr;
  }
  if (!IsSafeSceneFileName(file.CStr(), "walk mesh")) return nullptr;
  const base::String path = scene->MakeScenePath() + file.CStr();
  return Create(editor::SceneEditorPanel(), path.CStr());
}

void cl_NavMeshEditor::Load() {
  // The view gets the target's rectangle before anything can fail, because both early returns
  // below leave it as it is here.
  const uint32_t width = grGetTargetWidth(), height = grGetTargetHeight();
  m_view.x0 = m_view.y0 = 0.0f;
  m_view.x1 = float(width);
  m_view.y1 = float(height);
  if (m_meshFile.empty() || !base::cl_Mesh::Import(m_meshFile.c_str(), nullptr, m_mesh.get())) {
    base::Trace("editor: walk mesh %s does not load; only the palette is shown", m_meshFile.c_str());
    // HasMesh looks only at the faces, so this makes it false whatever a failed import left
    // behind.
    m_mesh->Clear();
    return;
  }
  if (m_mesh->faces.empty()) {
    base::Trace("editor: walk mesh %s has no faces; only the palette is shown", m_meshFile.c_str());
    return;
  }
  // A missing zone file leaves the zones as the mesh file gave them.
  ZoneInfo::Read(*m_mesh, m_zoneFile.c_str());
  for (base::cl_Mesh::Face* f : m_mesh->faces) f->ComputeCenterAndNormal();
  m_mesh->ComputeBounds();
  float x0 = 0, z0 = 0, x1 = 0, z1 = 0;
  if (FiniteBounds(*m_mesh, x0, z0, x1, z1))
    m_view.FitRect(x0, z0, x1, z1);
  else
    base::Trace("editor: walk mesh %s has no vertex to fit the view to", m_meshFile.c_str());
}

bool cl_NavMeshEditor::HasMesh() const { return !m_mesh->faces.empty(); }

void cl_NavMeshEditor::Update(float dt) {
  m_messageTime -= dt;
  cl_Panel::Update(dt);
}

void cl_NavMeshEditor::PaintAt(float viewX, float viewY) {
  if (!HasMesh()) return;
  base::Vector2 p;
  m_view.ViewToWorld(p, viewX, viewY);
  if (std::isfinite(p.x) && std::isfinite(p.y)) ZoneInfo::ApplyHint(*m_mesh, p, m_zone);
}

void cl_NavMeshEditor::Reposition(float, float) {
  if (HasFlag(HIDDEN)) return;
  grSet2DMode();
  if (HasMesh()) cl_NavMesh::DrawEditor(*m_mesh, m_view);
  char text[32];
  for (int i = 0; i < kZoneCount; ++i) {
    const float y = 8.0f + 16.0f * float(i);
    const uint32_t colour = kRegionColours[i];
    // The current zone gets a square three pixels larger on each side behind its own, in the same
    // colour. Zone 3 has y = 8 + 48 = 56, so its square spans 56 to 64 and the larger one 53 to
    // 67.
    if (i == m_zone) grDrawFilledRect(5.0f, y - 3.0f, 19.0f, y + 11.0f, colour);
    grDrawFilledRect(8.0f, y, 16.0f, y + 8.0f, colour);
    std::snprintf(text, sizeof text, "zone %d", i);
    grPrint(32, int32_t(y) - 8, text, kWhite, 1.0f);
  }
  // Painting is polled here and not driven by events: it goes on for as long as the button is
  // down, and stops while the panel is hidden. It comes after the mesh is drawn, so a painted face
  // shows the change in the next frame.
  if (base::cl_System::IsButtonDown(0))
    PaintAt(float(base::cl_System::GetMouseX()), float(base::cl_System::GetMouseY()));
  if (m_messageTime > 0.0f) {
    if (!m_saveFailed) {
      grPrint(8, 240, "ZONE INFO HAS BEEN SAVED!", kWhite, 1.0f);
    } else {
      const std::string line = "ZONE INFO NOT SAVED: " + m_zoneFile;
      grPrint(8, 240, line.c_str(), kFailureColour, 1.0f);
    }
  }
  grSetViewport(0, 0, -1, -1, 0.0f, 1.0f);
}

bool cl_NavMeshEditor::Save() {
  m_messageTime = kMessageSeconds;
  // An unloaded mesh has no zones: writing would empty the zone file it has.
  m_saveFailed = !HasMesh() || !ZoneInfo::Write(*m_mesh, m_zoneFile.c_str());
  if (m_saveFailed) {
    base::Trace("editor: zone info %s was not saved; the painted zones are kept", m_zoneFile.c_str());
    return false;
  }
  // The edited scene's own walk mesh takes the zones too, so that compiling the scene
  // carries them without a reload.
  if (cl_Scene* scene = editor::EditedScene(); scene && scene->walkMesh) {
    // The scene's mesh is refreshed only if an entry's path matches m_meshFile character for
    // character. CreateForSceneEditor joins the scene path and the file name in the same way, so a
    // tool opened there matches as long as the entry stays the same. No match still counts as a
    // successful save.
    base::Variant* meshes = scene->description.FindChild("NavMeshes");
    base::String file;
    for (int i = 0; meshes && i < meshes->Count(); ++i) {
      const base::Variant* e = meshes->ChildAt(i);
      if (e && e->IsElement() && e->GetAttributeString("file", file) &&
          (scene->MakeScenePath() + file.CStr()) == m_meshFile.c_str()) {
        ZoneInfo::Read(*scene->walkMesh, m_zoneFile.c_str());
        break;
      }
    }
  }
  return true;
}

void cl_NavMeshEditor::End() {
  if (m_ended) return;
  m_ended = true;
  editor::EndPlacingTool(*this, m_requester, nullptr);
}

bool cl_NavMeshEditor::HandleEvent(const base::InputEvent& event) {
  if (m_ended) return true;
  if (cl_Editor* editor = cl_Editor::GetInstance(); editor && editor->HandleToggleKey(event)) return true;
  // The pointer paints here (through the held button) and must not reach the editor
  // beneath, whose picking would drag the hidden scene's y-sort lines and hotspots.
  if (event.type == base::InputEvent::BUTTON_DOWN || event.type == base::InputEvent::BUTTON_UP ||
      event.type == base::InputEvent::MOUSE_MOVE || event.type == base::InputEvent::MOUSE_WHEEL)
    return true;
  if (event.type != base::InputEvent::KEY_DOWN) return false;
  const bool ctrl = event.modifiers & base::InputEvent::CONTROL;
  // Rows do not exclude each other: the digit row looks at the character typed, and the loop then
  // goes on to compare scan codes. A row without ctrl also fires with Control held, while S alone
  // does nothing. A key press that gets this far is consumed even when it matches no row.
  for (const ZoneEditorKey& k : kZoneEditorKeys) {
    if (k.action == ZoneEditorKey::DIGIT) {
      if (event.character >= '0' && event.character <= '9') m_zone = int(event.character - '0');
      continue;
    }
    if (event.key != k.key || (k.ctrl && !ctrl)) continue;
    switch (k.action) {
      case ZoneEditorKey::UP:
        if (m_zone > 0) --m_zone;
        break;
      case ZoneEditorKey::DOWN:
        if (m_zone < kZoneCount - 1) ++m_zone;
        break;
      case ZoneEditorKey::SAVE:
        Save();
        break;
      case ZoneEditorKey::LEAVE:
        End();
        break;
      case ZoneEditorKey::DIGIT:
        break;
    }
  }
  return true;
}

bool cl_NavMeshEditor::OnEvent(base::Variant& event) {
  const char* name = event.GetName();
  if (!name || std::strcmp(name, "Cancel") != 0) return false;
  End();
  return true;
}
