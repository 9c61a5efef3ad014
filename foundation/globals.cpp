#include "foundation/globals.h"

namespace base {

namespace {
uint32_t g_layerOutlineCounter = 0;
}

uint32_t NextLayerOutlineColour() {
  return LAYER_OUTLINE_COLOURS[g_layerOutlineCounter++ % LAYER_OUTLINE_COLOUR_COUNT];
}

}  // namespace base
