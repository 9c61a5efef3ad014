// The way points a character walks along and how it moves over them: the motion
// states, the turning heading, and the planners that choose for every way point
// whether the character sidesteps, walks or runs towards it.
#pragma once

#include <cstdint>

#include "foundation/vector.h"
#include "game/nav_mesh.h"

enum class MotionState : int {
  Standing = 0,
  Turning = 1,
  SidestepRight = 2,
  SidestepLeft = 3,
  Walking = 4,
  Running = 5,
};

// Whether the controller that started the latest walk was running then; the
// run/walk planner lets a running character keep running on shorter stretches.
extern bool g_Movement_Running;

// A character's heading (radians, 0 along +z, positive towards +x) as it turns
// towards a target, in one of three manners.
struct HeadingInterpolator {
  enum Mode : int {
    LINEAR = 0,       // a fixed rate in radians per second
    EXPONENTIAL = 1,  // the remaining turn shrinks by (1 - rate) every second
    EASED = 2,        // start to target along half a cosine, rate = share per second
  };

  float start = 0.0f;
  float current = 0.0f;
  float target = 0.0f;
  float rate = 6.28318531f;
  float t = 1.0f;
  int mode = LINEAR;

  // Turns from the current heading towards a new target. A target that is not a
  // number is refused, so a bad direction can never poison the heading.
  void Restart(float heading);
  void Advance(float dt);
};

// (0, 0, 1) turned about y by the heading.
Vector3 DirectionFromHeading(float heading);

struct MovementPath {
  // The character's walk mesh (not owned); null: straight lines.
  cl_NavMesh* navMesh = nullptr;
  WayPointList points;

  // From `from` to `to`: over the walk mesh its search's result (empty when it
  // fails), without one exactly the two points.
  bool BuildPath(const Vector3& from, const Vector3& to, const AvoidCircleList* obstacles, bool searchFlag);
  // Horizontal distance from the point to the first way point plus the length of
  // the way points' line; 0 for an empty path.
  float LengthFrom(const Vector3& point) const;
  // Control points on a straight path, `d` apart near each end of a segment.
  void InsertControlNodes(float d);

  // A short move square to the facing becomes a sidestep: every way point gets the
  // sidestep mode (a mode fixed by the caller stays) and the result is true.
  // Called with the start point still first.
  bool TrySidestep(const Vector3& facing, const Vector3& endDirection);
  // Writes walk or run into every way point not fixed by the caller, with lengths
  // and turns; called after the start point is removed. minRunDist is 0 when the
  // character already runs.
  void ChooseWalkOrRun(const Vector3& position, const Vector3& facing, float minRunDist, float maxRunAng,
                       float maxRunCheckDist);
};
