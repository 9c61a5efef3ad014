/*
 * Checks that successive layer outline colours walk their table in order and wrap at its end, and
 * pins a few entries of two colour tables.
 */
#include "foundation/globals.h"

#include <gtest/gtest.h>

namespace globals_test {

namespace {

TEST(Globals, LayerOutlineColoursCycleThroughSixteen) {
  // The cycle may stand anywhere by now, so the test starts from wherever the first call lands.
  const uint32_t first = base::NextLayerOutlineColour();
  int index = -1;
  for (int i = 0; i < base::LAYER_OUTLINE_COLOUR_COUNT; ++i)
    if (base::LAYER_OUTLINE_COLOURS[i] == first) index = i;
  ASSERT_GE(index, 0);
  for (int i = 1; i <= base::LAYER_OUTLINE_COLOUR_COUNT; ++i)
    EXPECT_EQ(base::NextLayerOutlineColour(),
              base::LAYER_OUTLINE_COLOURS[(index + i) % base::LAYER_OUTLINE_COLOUR_COUNT]);
  EXPECT_EQ(base::LAYER_OUTLINE_COLOURS[0], 0xFFFF0000u);
  EXPECT_EQ(base::LAYER_OUTLINE_COLOURS[15], 0xFF009600u);
  EXPECT_EQ(base::WALKMESH_COLOURS[0], 0x80FF6464u);
  EXPECT_EQ(base::WALKMESH_COLOURS[19], 0x808080FFu);
}

}  // namespace

}  // namespace globals_test
