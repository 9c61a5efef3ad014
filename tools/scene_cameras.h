// The cameras of the demo scenes, shared by the walk-area maker (which writes them
// into each "nav.scene") and the scene painter (which paints props where they project).
#pragma once

namespace scene_cameras {

// Engine coordinates (y up, z into the picture); pitched down about x by `pitch`
// radians; `fov` is the exporter's value.
struct Camera {
  float x, y, z;
  float pitch;
  float fov;
};

inline constexpr Camera kDemo = {0.0f, 250.0f, -300.0f, 0.35f, 1.0f};
inline constexpr Camera kHouse = {0.0f, 220.0f, -250.0f, 0.4f, 1.0f};

}  // namespace scene_cameras
