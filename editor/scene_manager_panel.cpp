/*
 * Keeps a list control in step with the editor's list of registered scenes and turns button
 * presses into work on that list. FillSceneList copies only the labels into a fresh "List", so the
 * control has to be refilled after each change; adding and removing both save first and refill
 * afterwards. "Add" finishes in two steps: OnEvent opens a modal cl_NewScene, and the chosen
 * folder comes back later as a "NewScene" event to the same OnEvent.
 */
#include "editor/scene_manager_panel.h"

#include <cstring>

#include "editor/editor_state.h"
#include "editor/scene_editor_panel.h"
#include "editor/toolkit/gui_root.h"
#include "foundation/file_helpers.h"
#include "game/game_options.h"
#include "game/scene.h"

namespace {

// An event without "ctrl_label" still counts as a button; the label then keeps the caller's empty
// string, which matches no branch.
bool IsButton(base::Variant& event, base::String& label) {
  if (std::strcmp(base::EventName(event), "ButtonPressed") != 0) return false;
  event.GetAttributeString("ctrl_label", label);
  return true;
}

// A missing child reads as an empty label, which "Remove" and "Ok" treat as nothing chosen.
base::String SelectedIn(base::cl_Window& panel, const char* child) {
  base::cl_Window* w = panel.FindByName(child);
  return w ? w->GetSelectedLabel() : base::String("");
}

void SetListValue(base::cl_Window* w, const base::Variant& list) {
  if (!w) return;
  w->m_value = list;
  w->SetFlag(base::cl_Window::SELECTABLE | base::cl_Window::REBUILD, true);
}

}  // namespace

bool cl_SceneManagerPanel::Open() {
  m_label = "Scene Manager";
  LoadChildren(editor::kGuiFile, "Scene Manager");
  FillSceneList();
  return true;
}

void cl_SceneManagerPanel::FillSceneList() {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor) return;
  base::Variant list;
  list.SetElement("List");
  base::Variant* scenes = editor->GetSceneList();
  for (int i = 0; i < scenes->Count(); ++i) {
    const base::Variant* child = scenes->ChildAt(i);
    base::String label;
    if (child && child->IsElement() && child->GetAttributeString("label", label))
      base::AppendStringEntry(list, label.CStr());
  }
  SetListValue(FindByName("SceneList"), list);
  if (base::cl_Window* lazy = FindByName("LazyCompile")) lazy->m_value.SetInt(g_Editor_LazyCompile ? 1 : 0);
}

// With folders "a" and "b" on disk and "a" registered, the result holds only "b".
void cl_SceneManagerPanel::ListUnregisteredScenes(base::Variant& out) {
  out.SetElement("List");
  cl_Editor* editor = cl_Editor::GetInstance();
  base::Variant folders;
  base::ScanFolder(folders, "Scenes", "*.*", false);
  for (int i = 0; i < folders.Count(); ++i) {
    const base::Variant* node = folders.ChildAt(i);
    base::String name;
    if (!node || !node->GetName() || std::strcmp(node->GetName(), "Folder") != 0 ||
        !node->GetAttributeString("name", name) || name == "." || name == "..")
      continue;
    // Without an editor there is no list to compare with, so every folder is offered.
    if (editor && editor->GetSceneList()->FindChildWhere("label", name.CStr())) continue;
    base::AppendStringEntry(out, name.CStr());
  }
}

bool cl_SceneManagerPanel::OnEvent(base::Variant& event) {
  cl_Editor* editor = cl_Editor::GetInstance();
  if (!editor) return true;
  base::String label;
  if (IsButton(event, label)) {
    if (label == "Add") {
      base::Variant list;
      ListUnregisteredScenes(list);
      auto* dialog = new cl_NewScene(this);
      // Opened before the fill below, because LoadChildren makes the "SceneNames" control that
      // FindByName looks for.
      dialog->Open();
      SetListValue(dialog->FindByName("SceneNames"), list);
      // Without a GUI root nothing takes the dialog over, so it is deleted here.
      if (base::cl_GUI* gui = GetGUI())
        gui->AddModal(dialog);
      else
        delete dialog;
    } else if (label == "Remove") {
      const base::String name = SelectedIn(*this, "SceneList");
      if (name.IsEmpty()) return true;
      base::Variant* scenes = editor->GetSceneList();
      scenes->RemoveChildrenWhere("label", name.CStr());
      scenes->CompactChildren();
      editor->SaveSceneList();  // unregisters only: the scene's folder stays
      FillSceneList();
    } else if (label == "Edit") {
      // The box is read before OpenScene, which closes this panel; afterwards its controls can no
      // longer be relied on.
      if (base::cl_Window* lazy = FindByName("LazyCompile"))
        g_Editor_LazyCompile = lazy->m_value.AsInt() == 1;
      const base::String name = SelectedIn(*this, "SceneList");
      if (!editor->OpenScene(name.CStr())) return true;
      // OpenScene closed this panel with the other main panels.
      editor->OpenMainPanel("Scene Editor");
    } else if (label == "Compile") {
      // The scene is open only for the compile: DeleteScene follows whether or not it could be
      // opened.
      const base::String name = SelectedIn(*this, "SceneList");
      if (editor->OpenScene(name.CStr()) && editor->GetScene()) cl_Editor::CompileScene(*editor->GetScene());
      editor->DeleteScene();
    }
  } else if (std::strcmp(base::EventName(event), "NewScene") == 0) {
    base::String name;
    event.GetAttributeString("name", name);
    if (name.IsEmpty()) return true;
    base::Variant* scenes = editor->GetSceneList();
    // A label already registered is ignored, so this path adds no duplicates.
    if (scenes->FindChildWhere("label", name.CStr())) return true;
    scenes->AppendElement("Scene").Attribute("label")->SetString(name.CStr());
    // Sorted before saving, so the file and the refilled control show the same order.
    scenes->SortChildrenByAttribute("label");
    editor->SaveSceneList();
    FillSceneList();
  }
  return true;
}

bool cl_NewScene::Open() {
  m_label = "NewScene";
  return LoadChildren(editor::kGuiFile, "NewScene");
}

bool cl_NewScene::OnEvent(base::Variant& event) {
  base::String label;
  if (!IsButton(event, label)) return true;
  if (label == "Ok") {
    const base::String name = SelectedIn(*this, "SceneNames");
    if (name.IsEmpty()) return true;  // nothing chosen: the dialog stays
    base::Variant answer;
    // The element's name is what the manager's OnEvent compares, so both must change together.
    answer.SetElement("NewScene");
    answer.Attribute("name")->SetString(name.CStr());
    m_requester.Send(answer);
    Close();
  } else if (label == "Cancel") {
    Close();
  }
  return true;
}
