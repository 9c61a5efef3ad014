#pragma once
// Registers the picture widget kinds with the GUI manager: "Sprite", "Button",
// "Slider", "Rotator", "Splitter" and "Movie", and makes the mouse cursors' images out of
// texture sets.

namespace ahead {

class GuiMain;

void RegisterPictureWidgets(GuiMain& gui);

}  // namespace ahead
