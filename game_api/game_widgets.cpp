#include "game_api/game_widgets.h"

#include "game/savegame.h"
#include "game_api/save_load.h"
#include "gui/gui_main.h"

void RegisterGameWidgets() {
  ahead::GuiMain& gui = ahead::GuiMain::Get();
  // The savegame browser; "Continue" lists the savegames the way it does.
  gui.RegisterWidgetType("SaveLoad", &GuiSaveLoad::Create);
  SetSavegameLister(&ListSavegameSlots);
}
