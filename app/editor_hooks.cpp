#include "app/editor_hooks.h"

#include "editor/toolkit/system_gui.h"
#include "game/game_frame.h"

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

}  // namespace

void InstallEditorHooks() {
  GameFrameHooks hooks = GetGameFrameHooks();
  hooks.createSystemGui = &CreateSystemGui;
  hooks.destroySystemGui = &DestroySystemGui;
  SetGameFrameHooks(hooks);
}

cl_SystemGUI* GetSystemGui() { return g_root; }

}  // namespace app
