#include "game_api/game_widgets.h"

#include "game/game_frame.h"
#include "game/savegame.h"
#include "game_api/diary.h"
#include "game_api/diary_widget.h"
#include "game_api/game_natives.h"
#include "game_api/portolan.h"
#include "game_api/save_load.h"
#include "gui/gui_main.h"
#include "script/run/context.h"

void RegisterGameWidgets() { RegisterGameWidgets(CSS::GetContext()); }

void RegisterGameWidgets(CSS::Context& context) {
  ahead::GuiMain& gui = ahead::GuiMain::Get();
  // ---- the savegame browser; "Continue" lists the savegames the way it does ----
  gui.RegisterWidgetType("SaveLoad", &GuiSaveLoad::Create);
  SetSavegameLister(&ListSavegameSlots);
  // ---- the diary ----
  gui.RegisterWidgetType("Diary", &gameapi::DiaryWidget::Create);
  gameapi::InstallDiaryDeviceHook();
  gameapi::RegisterDiaryNatives(context);
  // ---- sea chart ----
  gui.RegisterWidgetType("Portolan", &gameapi::Portolan::Create);
}

namespace {

void (*g_widgetsBefore)(CSS::Context&) = nullptr;
// The game natives' binder as installed over ours: finding it on top means both are
// there already. Wrapping it again would make the two binders call each other.
void (*g_nativesOverWidgets)(CSS::Context&) = nullptr;

void RegisterWidgetsAfterOthers(CSS::Context& context) {
  if (g_widgetsBefore) g_widgetsBefore(context);
  RegisterGameWidgets(context);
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
