#pragma once
// An axis-aligned rectangle by its two corners (x0, y0) to (x1, y1).

#include "foundation/vector.h"

namespace base {

struct Rect {
  float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;

  // The smallest rectangle holding both.
  Rect Union(const Rect& o) const {
    return {x0 < o.x0 ? x0 : o.x0, y0 < o.y0 ? y0 : o.y0, x1 > o.x1 ? x1 : o.x1, y1 > o.y1 ? y1 : o.y1};
  }
  Vector2 GetCenter() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
};

}  // namespace base
