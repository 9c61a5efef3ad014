#include "app/editor_hooks.h"

#include "editor/editor_state.h"
#include "editor/toolkit/system_gui.h"
#include "game/game_frame.h"
#include "game/scene.h"

namespace app {

namespace {

cl_SystemGUI* g_root = nullptr;

void CreateSystemGui(cl_GameFrame&) {
  delete g_root;  // a frame made again without its end (tests) starts afresh
  g_root = new cl_SystemGUI();
  cl_SystemGUI::SetDefault(g_root);
}

void DestroySystemGui(cl_GameFrame&) {
  cl_SystemGUI* root = g_root;
  g_root = nullptr;
  delete root;  // also clears the default root
}

base::cl_State* CreateEditor() { return cl_Editor::GetInstance() ? nullptr : new cl_Editor(); }
bool IsEditorActive() { return cl_Editor::GetInstance() != nullptr; }
bool EditorExists() { return cl_Editor::GetInstance() != nullptr; }
bool IsElementInvisible(const char* category, const char* label) {
  cl_Editor* editor = cl_Editor::GetInstance();
  return editor && editor->IsElementInvisible(category, label);
}

}  // namespace

void InstallEditorHooks() {
  GameFrameHooks hooks = GetGameFrameHooks();
  hooks.createSystemGui = &CreateSystemGui;
  hooks.destroySystemGui = &DestroySystemGui;
  hooks.createEditor = &CreateEditor;
  hooks.isEditorActive = &IsEditorActive;
  SetGameFrameHooks(hooks);
  SceneHooks scene = GetSceneHooks();
  scene.editorExists = &EditorExists;
  scene.isElementInvisible = &IsElementInvisible;
  SetSceneHooks(scene);
}

cl_SystemGUI* GetSystemGui() { return g_root; }

}  // namespace app
