#pragma once
// What the editor's full-screen viewers share: the screen's size before and after
// there is one, an orbit camera about the vertical axis, and the ground grid they
// stand things on.

#include <cstdint>

#include "foundation/camera.h"
#include "foundation/vector.h"

namespace editor {

// The screen's size; 1280 x 720 before there is a screen (editor windows and viewers alike).
int32_t ViewScreenWidth();
int32_t ViewScreenHeight();
// v turned about X, then about Y.
base::Vector3 RotateXThenY(const base::Vector3& v, float aboutX, float aboutY);
// The camera `distance` away from (0, height, 0), turned by pitch and yaw, looking at
// it; straight down or up the vertical axis "up" is the way the yaw faces, so the view
// is never undefined. Its viewport is the whole screen.
void PlaceOrbitCamera(base::cl_Camera& camera, float yaw, float pitch, float height, float distance);
// 41 lines each way, 5 apart, in greys: the middle and the edges brightest.
void DrawGroundGrid();

}  // namespace editor
