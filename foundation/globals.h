// Program-wide tables that exist before main() runs and whose contents the
// rest of the program relies on. Registries and caches that need construction
// live as function-local statics beside their owners (built on first use,
// destroyed after main() in reverse order), so no global depends on another
// translation unit's initialisation order or on the system object.
#pragma once

#include <cstdint>

namespace base {

constexpr uint32_t MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// Debug outlines of the scene layers, used in turn (a running counter modulo 16).
inline constexpr int32_t LAYER_OUTLINE_COLOUR_COUNT = 16;
inline constexpr uint32_t LAYER_OUTLINE_COLOURS[LAYER_OUTLINE_COLOUR_COUNT] = {
    MakeArgb(255, 255, 0, 0),     MakeArgb(255, 0, 255, 0),     MakeArgb(255, 0, 0, 255),
    MakeArgb(255, 255, 255, 255), MakeArgb(255, 155, 155, 155), MakeArgb(255, 200, 200, 0),
    MakeArgb(255, 0, 200, 200),   MakeArgb(255, 200, 0, 200),   MakeArgb(255, 200, 100, 0),
    MakeArgb(255, 200, 0, 100),   MakeArgb(255, 100, 0, 200),   MakeArgb(255, 100, 200, 0),
    MakeArgb(255, 0, 100, 200),   MakeArgb(255, 0, 200, 100),   MakeArgb(255, 150, 0, 0),
    MakeArgb(255, 0, 150, 0),
};
// The next outline colour; every call moves the shared counter on by one.
uint32_t NextLayerOutlineColour();

// Half-transparent colours of the walk-mesh editor.
inline constexpr int32_t WALKMESH_COLOUR_COUNT = 20;
inline constexpr uint32_t WALKMESH_COLOURS[WALKMESH_COLOUR_COUNT] = {
    MakeArgb(128, 255, 100, 100), MakeArgb(128, 100, 100, 255), MakeArgb(128, 100, 255, 100),
    MakeArgb(128, 200, 100, 200), MakeArgb(128, 100, 200, 200), MakeArgb(128, 200, 200, 100),
    MakeArgb(128, 100, 100, 100), MakeArgb(128, 255, 0, 0),     MakeArgb(128, 0, 255, 0),
    MakeArgb(128, 0, 0, 255),     MakeArgb(128, 128, 128, 0),   MakeArgb(128, 128, 0, 0),
    MakeArgb(128, 0, 128, 0),     MakeArgb(128, 0, 0, 128),     MakeArgb(128, 0, 128, 128),
    MakeArgb(128, 128, 0, 128),   MakeArgb(128, 128, 255, 0),   MakeArgb(128, 128, 255, 128),
    MakeArgb(128, 0, 255, 128),   MakeArgb(128, 128, 128, 255),
};

// The two greys of the window toolkit's simple window and scroll bar.
inline constexpr uint32_t WINDOW_COLOUR_DARK = MakeArgb(255, 100, 100, 100);
inline constexpr uint32_t WINDOW_COLOUR_LIGHT = MakeArgb(255, 200, 200, 200);

}  // namespace base
