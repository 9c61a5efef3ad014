/*
 * Ties six type names to the Create functions of their widget classes, so that the GUI manager can
 * build each kind by name, then installs the loader for cursor images.
 */
#include "gui/gui_picture_widgets.h"

#include "gui/gui_controls.h"
#include "gui/gui_main.h"
#include "gui/gui_movie.h"
#include "gui/gui_sprite.h"
#include "gui/gui_texture_set.h"

namespace ahead {

void RegisterPictureWidgets(GuiMain& gui) {
  gui.RegisterWidgetType("Sprite", &GuiSprite::Create);
  gui.RegisterWidgetType("Button", &GuiButton::Create);
  gui.RegisterWidgetType("Slider", &GuiSlider::Create);
  gui.RegisterWidgetType("Rotator", &GuiRotator::Create);
  gui.RegisterWidgetType("Splitter", &GuiSplitter::Create);
  gui.RegisterWidgetType("Movie", &GuiMovie::Create);
  InstallCursorImageLoader();
}

}  // namespace ahead
