// Reads arbitrary bytes as a polygon's binary form: a refused form leaves the polygon
// empty, an accepted one writes back to exactly the bytes it took.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    base::SetTraceOutput([](const char*) {});
    return true;
  }();
  (void)quiet;

  base::Polygon2D polygon;
  size_t used = 0;
  if (!polygon.Read(data, size, &used)) {
    if (!polygon.points.empty() || used != 0) std::abort();
    return 0;
  }
  if (used > size || used != 4 + polygon.points.size() * 8) std::abort();
  std::vector<uint8_t> again;
  polygon.Write(again);
  if (again.size() != used || std::memcmp(again.data(), data, used) != 0) std::abort();

  // The queries must cope with whatever floats came in (NaNs, infinities).
  float x0, y0, x1, y1;
  polygon.GetBounds(x0, y0, x1, y1);
  polygon.GetCentre();
  polygon.Contains({x0, y1});
  polygon.Translate(1.0f, -1.0f);
  return 0;
}
