#include "game_api/game_widgets.h"

#include "game/game_frame.h"
#include "game/savegame.h"
#include "game_api/blinker.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "game_api/game_natives.h"
#include "game_api/key_puzzle.h"
#include "game_api/logos.h"
#include "game_api/portolan.h"
#include "game_api/save_load.h"
#include "game_api/xml_viewer.h"
#include "gui/gui_main.h"
#include "script/run/context.h"

void RegisterGameWidgets() { RegisterGameWidgets(CSS::GetContext()); }

void RegisterGameWidgets(CSS::Context& context) {
  ahead::GuiMain& gui = ahead::GuiMain::Get();
  // The game's screens and the Blinker, then the diary's natives. Type names are
  // matched as the GUI matches its own, case and all.
  // ---- the diary ----
  gui.RegisterWidgetType("Diary", &gameapi::DiaryWidget::Create);
  gameapi::InstallDiaryDeviceHook();
  // ---- the savegame browser; "Continue" lists the savegames the way it does ----
  gui.RegisterWidgetType("SaveLoad", &GuiSaveLoad::Create);
  SetSavegameLister(&ListSavegameSlots);
  // ---- sea chart ----
  gui.RegisterWidgetType("Portolan", &gameapi::Portolan::Create);
  // ---- key puzzles ----
  gui.RegisterWidgetType("KeyParts", &gameapi::KeyParts::Create);
  gui.RegisterWidgetType("KeyRotate", &gameapi::KeyRotate::Create);
  // ---- credits, logos and the Blinker ----
  gui.RegisterWidgetType("XmlViewer", &XmlViewer::Create);
  gui.RegisterWidgetType("Logos", &Logos::Create);
  gui.RegisterAnimatorType("Blinker", &Blinker::Create);
  // ---- the diary's natives ----
  gameapi::RegisterDiaryNatives(context);
}

namespace {

void (*g_widgetsBefore)(CSS::Context&) = nullptr;
// The game natives' binder as installed over ours: finding it on top means both are
// there already. Wrapping it again would make the two binders call each other.
void (*g_nativesOverWidgets)(CSS::Context&) = nullptr;

// The game's screens come first: a binder installed before may replace what they bind.
void RegisterWidgetsAfterOthers(CSS::Context& context) {
  RegisterGameWidgets(context);
  if (g_widgetsBefore) g_widgetsBefore(context);
}

}  // namespace

void InstallGameWidgets() {
  GameFrameHooks hooks = GetGameFrameHooks();
  if (hooks.registerScriptApi == &RegisterWidgetsAfterOthers ||
      (g_nativesOverWidgets && hooks.registerScriptApi == g_nativesOverWidgets))
    return;
  g_widgetsBefore = hooks.registerScriptApi;
  hooks.registerScriptApi = &RegisterWidgetsAfterOthers;
  SetGameFrameHooks(hooks);
  InstallGameScriptApi();
  g_nativesOverWidgets = GetGameFrameHooks().registerScriptApi;
}
