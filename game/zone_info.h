// The zone file beside a walk-area mesh: one hint per face (a point inside the
// face and its zone), so that zones survive re-exports of the mesh itself.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/vector.h"

namespace base {
class cl_Mesh;
}

struct ZoneHint {
  float x = 0.0f;
  float z = 0.0f;
  int32_t zone = 0;
};

namespace ZoneInfo {

// walk.Scene gives walk_zoneinfo.scene: the name without its extension, then
// "_zoneinfo." and the extension in lower case.
std::string FileNameFor(const std::string& meshFile);

// Writes a hint for every face (its current centre and zone); the file is
// replaced whole or not at all. False, with a trace line, when it cannot be written.
bool Write(const base::cl_Mesh& mesh, const char* path);
// Applies every hint that has a number "x", "z" and an integer "zone"; other
// children are skipped. False, leaving the mesh alone, when the file does not
// open or parse.
bool Read(base::cl_Mesh& mesh, const char* path);
// Gives every face whose outline (in XZ) contains the point the zone.
void ApplyHint(base::cl_Mesh& mesh, const Vector2& point, int32_t zone);

}  // namespace ZoneInfo
