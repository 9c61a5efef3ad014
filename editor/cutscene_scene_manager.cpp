/*
 * Lists the editor's scenes and turns button presses into requests to the owner or a compile of
 * the session's scene. Update polls the session and the selection to decide which buttons are
 * enabled, so no event has to report a change of either. OnEvent checks both again before acting
 * on them.
 */
#include "editor/cutscene_scene_manager.h"

#include <cstring>

#include "editor/editor_state.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/session.h"

namespace {

cl_Scene* SessionScene() {
  cl_Session* session = cl_Session::GetCurrent();
  return session ? session->GetScene() : nullptr;
}

}  // namespace

cl_CutsceneEditorSceneManagerPanel::cl_CutsceneEditorSceneManagerPanel(base::cl_Window* owner,
                                                                       const char* panelName)
    : i_CutsceneEditorPanelInterface(owner, panelName) {
  // The name must be set before the refresh, because null stands for it. The virtual FillList
  // already resolves to this class here; called from the base constructor it would reach the empty
  // base version.
  m_listName = "SceneList";
  RefreshList(nullptr);
}

void cl_CutsceneEditorSceneManagerPanel::FillList(base::Variant& list, const char*) {
  if (cl_Editor* editor = cl_Editor::GetInstance()) {
    base::Variant* scenes = editor->GetSceneList();
    for (int i = 0; i < scenes->Count(); ++i) {
      const base::Variant* entry = scenes->ChildAt(i);
      base::String label;
      if (entry && entry->IsElement() && entry->GetAttributeString("label", label))
        base::AppendStringEntry(list, label.CStr());
      else
        list.AppendElement("String");  // keeps the list's places in step with the scene list
    }
  }
  // Done on each refill, even when there is no editor and the list stays empty.
  ShowLazyCompile();
}

void cl_CutsceneEditorSceneManagerPanel::ShowLazyCompile() {
  if (base::cl_Window* lazy = FindByName("LazyCompile")) lazy->m_value.SetInt(g_Editor_LazyCompile ? 1 : 0);
}

void cl_CutsceneEditorSceneManagerPanel::Update(float dt) {
  i_CutsceneEditorPanelInterface::Update(dt);
  const bool scene = SessionScene() != nullptr;
  EnableControl("Compile", scene);
  EnableControl("StartSceneEditor", scene);
  EnableControl("Select", !GetListSelection().IsEmpty());
}

bool cl_CutsceneEditorSceneManagerPanel::OnEvent(base::Variant& event) {
  if (std::strcmp(base::EventName(event), "ButtonPressed") != 0) return false;
  base::String label;
  event.GetAttributeString("ctrl_label", label);
  if (label == "Select") {
    const base::String scene = GetListSelection();
    // A press without a selection counts as handled but sends nothing.
    if (scene.IsEmpty()) return true;
    base::Variant request;
    request.SetElement("SelectScene");
    request.Attribute("SceneLabel")->SetString(scene.CStr());
    SendToOwner(request);
    return true;
  }
  if (label == "StartSceneEditor") {
    base::Variant request;
    request.SetElement("StartSceneEditor");
    SendToOwner(request);
    return true;
  }
  if (label == "Compile") {
    // Brings the box up to date with the option just before compiling; without a scene the press
    // ends here, still handled.
    ShowLazyCompile();
    if (cl_Scene* scene = SessionScene()) cl_Editor::CompileScene(*scene);
    return true;
  }
  // Other buttons stay unhandled, as do events that are not presses.
  return false;
}
