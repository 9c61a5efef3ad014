/*
 * Builds the way points between two places, gives each one a mode, and turns a heading towards its
 * target over time. BuildPath fills the list and the later steps rewrite it in place: TrySidestep
 * may claim a short sideways move, while ChooseWalkOrRun measures lengths and turns and picks walk
 * or run. Way points marked FLAG_FIXED are passed over whenever a mode is written. Positions that
 * are not plannable are refused or simply walked, so that they do not spoil the measurements.
 */
#include "game/movement_path.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "foundation/trace.h"
#include "game/game_options.h"

// One flag shared by all characters, so it has to describe the one being planned when
// ChooseWalkOrRun reads it.
bool g_Movement_Running = false;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Usable(const Vector3& v) { return IsPlannablePoint(v); }
float Heading(const Vector3& v) { return v.GetYaw(); }

bool IsFixed(const WayPoint& w) { return (w.flags & WayPoint::FLAG_FIXED) != 0; }
// Fixed way points are passed over silently, so callers can set a mode on a whole range without
// checking each point.
void SetMode(WayPoint& w, uint32_t mode) {
  if (!IsFixed(w)) w.flags = (w.flags & ~WayPoint::MODE_MASK) | mode;
}
void BecomeWalk(WayPoint& w) { SetMode(w, WayPoint::FLAG_WALK); }
void BecomeRun(WayPoint& w) { SetMode(w, WayPoint::FLAG_RUN); }
bool Has(const WayPoint& w, uint32_t bit) { return (w.flags & bit) != 0; }

float FlatDistance(const Vector3& a, const Vector3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

Vector3 DirectionFromHeading(float heading) { return {std::sin(heading), 0.0f, std::cos(heading)}; }

void HeadingInterpolator::Restart(float heading) {
  if (!std::isfinite(heading)) return;
  start = current;
  target = base::WrapAngle(heading);
  t = 0.0f;
}

// Each mode works on the wrapped difference, so the turn takes the shorter way round: from 3.0 to
// -3.0 it goes 0.28 forward through pi, not 6.0 back.
void HeadingInterpolator::Advance(float dt) {
  if (!(dt > 0.0f) || !std::isfinite(dt)) return;
  switch (mode) {
    case LINEAR: {
      const float step = std::max(0.0f, rate * dt);
      const float d = base::WrapAngle(target - current);
      current += std::copysign(std::min(step, std::fabs(d)), d);
      break;
    }
    case EXPONENTIAL: {
      // A rate outside [0, 1] would raise a negative base or overshoot forever.
      const float keep = std::clamp(1.0f - rate, 0.0f, 1.0f);
      // The power of dt makes the result independent of the frame rate: with rate 0.75, keep is
      // 0.25 and half a second leaves 0.5 of the turn, whether taken in one step or in many.
      current = target + base::WrapAngle(current - target) * std::pow(keep, dt);
      break;
    }
    case EASED:
      t = std::min(1.0f, t + rate * dt);
      current = start + base::WrapAngle(target - start) * (0.5f - 0.5f * std::cos(kPi * t));
      break;
    default:
      break;
  }
  current = base::WrapAngle(current);
  if (!std::isfinite(current)) current = std::isfinite(target) ? target : 0.0f;
}

bool MovementPath::BuildPath(const Vector3& from, const Vector3& to, const AvoidCircleList* obstacles, bool) {
  points.clear();
  if (!Usable(from) || !Usable(to)) {
    base::Trace("Walk from (%g, %g, %g) to (%g, %g, %g) refused: not a usable point\n", from.x, from.y,
                from.z, to.x, to.y, to.z);
    return false;
  }
  if (navMesh == nullptr) {
    WayPoint a, b;
    a.position = from;
    b.position = to;
    points.push_back(a);
    points.push_back(b);
    return true;
  }
  const bool found = navMesh->FindPath(from, to, points, obstacles);
  // A failed search may have left points behind; callers get an empty list instead.
  if (!found) points.clear();
  return found;
}

float MovementPath::LengthFrom(const Vector3& point) const {
  if (points.empty()) return 0.0f;
  // Callers compare and divide by it: a point that is not a number measures nothing.
  const float length = FlatDistance(point, points.front().position) + PathLength(points);
  return std::isfinite(length) ? length : 0.0f;
}

// With d = 2, a segment of 10 gets nodes at 2 and 8, one of 5 a single node at 2.5, and one of 2
// or less none. The length written here is the distance to the next way point, unlike in
// ChooseWalkOrRun, where it is the distance from the one before.
void MovementPath::InsertControlNodes(float d) {
  const bool spacing = d > 0.0f && std::isfinite(d);
  for (auto p = points.begin(); p != points.end();) {
    const auto q = std::next(p);
    if (q == points.end()) break;
    const Vector3 delta = q->position - p->position;
    const float len = delta.Length();
    const bool measured = std::isfinite(len);
    p->length = measured ? len : 0.0f;
    if (spacing && measured) {
      const Vector3 u = delta / len;
      WayPoint node;
      node.weight = 0.0f;
      if (len > 3.0f * d) {
        node.position = p->position + u * d;
        points.insert(q, node);
        node.position = q->position - u * d;
        points.insert(q, node);
      } else if (len > d) {
        node.position = (p->position + q->position) * 0.5f;
        points.insert(q, node);
      }
    }
    // Going on from q skips the nodes just inserted, so they are not divided again.
    p = q;
  }
}

bool MovementPath::TrySidestep(const Vector3& facing, const Vector3& endDirection) {
  // A single point gives nothing to step along; left in place it would end the
  // walk with no way point to arrive at.
  if (points.size() < 2 || !Finite(facing) || !Finite(endDirection)) return false;
  for (const WayPoint& w : points)
    if (!Usable(w.position)) return false;

  const Vector3& first = points.front().position;
  if (LengthFrom(first) > g_Movement_SidestepMaxDist) return false;
  const float facingHeading = Heading(facing);
  if (endDirection.LengthSquared() > 0.01f &&
      std::fabs(base::WrapAngle(Heading(endDirection) - facingHeading)) > g_Movement_SidestepMaxAng)
    return false;
  // The straight line from the first to the last point gives the side, whatever bends lie between.
  // Facing 0 and moving along +x gives s = pi/2, a step to the right; the tolerance is counted
  // from exactly sideways.
  const float s = base::WrapAngle(Heading(points.back().position - first) - facingHeading);
  if (std::fabs(std::fabs(s) - kHalfPi) > g_Movement_SidestepMaxAng) return false;

  const uint32_t mode = s <= 0.0f ? WayPoint::FLAG_SIDESTEP_LEFT : WayPoint::FLAG_SIDESTEP_RIGHT;
  for (WayPoint& w : points) SetMode(w, mode);
  return true;
}

void MovementPath::ChooseWalkOrRun(const Vector3& position, const Vector3& facing, float minRunDist,
                                   float maxRunAng, float maxRunCheckDist) {
  if (points.empty()) return;

  bool usable = Usable(position);
  for (const WayPoint& w : points) usable = usable && Usable(w.position);
  if (!usable) {
    // Nothing sound can be measured: walk, with no lengths or turns to mislead.
    for (WayPoint& w : points) {
      w.length = 0.0f;
      w.turn = 0.0f;
      BecomeWalk(w);
    }
    return;
  }

  // Short paths are walked outright, but a character already running goes on to the full plan,
  // where a run may survive.
  if (!g_Movement_Running && PathLength(points) < g_Movement_MinRunPathLen) {
    for (WayPoint& w : points) BecomeWalk(w);
    return;
  }

  for (WayPoint& w : points)
    if (!IsFixed(w)) w.flags &= ~WayPoint::MODE_MASK;
  if (points.size() < 2) return;

  // Indexed work; the break split below inserts, so the list is rebuilt at the end.
  std::vector<WayPoint> p(points.begin(), points.end());
  const size_t n = p.size();
  const float h0 = Finite(facing) ? Heading(facing) : 0.0f;

  // From here on, length is the stretch leading to a point and turn is the bend made on leaving
  // it, so the last point has no turn.
  p[0].length = (p[0].position - position).Length();
  for (size_t i = 1; i < n; ++i) p[i].length = (p[i].position - p[i - 1].position).Length();
  p[0].turn = base::WrapAngle(Heading(p[1].position - p[0].position) - h0);
  for (size_t i = 1; i + 1 < n; ++i)
    p[i].turn = base::WrapAngle(Heading(p[i + 1].position - p[i].position) -
                                Heading(p[i].position - p[i - 1].position));
  p[n - 1].turn = 0.0f;

  // A mode the script chose for a leg holds for all of the leg's points.
  uint32_t legMode = 0;
  // The mode of a pinned point carries on to the points after it until the next pinned one; a
  // point pinned without FLAG_FIXED ends the carry. Fixed marks ahead of the first pinned point
  // are dropped.
  for (WayPoint& w : p) {
    if (Has(w, WayPoint::FLAG_PINNED)) {
      if (!Has(w, WayPoint::FLAG_FIXED))
        legMode = 0;
      else if (Has(w, WayPoint::FLAG_WALK))
        legMode = WayPoint::FLAG_FIXED | WayPoint::FLAG_WALK;
      else if (Has(w, WayPoint::FLAG_RUN))
        legMode = WayPoint::FLAG_FIXED | WayPoint::FLAG_RUN;
    }
    w.flags = (w.flags & ~(WayPoint::MODE_MASK | WayPoint::FLAG_FIXED)) | legMode;
  }

  for (size_t i = 0; i < n; ++i) {
    WayPoint& w = p[i];
    if (std::fabs(w.turn) > maxRunAng) {
      BecomeWalk(w);
      continue;
    }
    if (w.length > maxRunCheckDist) {
      BecomeRun(w);
      continue;
    }
    // The turning within reach on both sides decides; at the start the first
    // point counts again in every pass.
    float distance = 0.0f, angle = 0.0f;
    // Both ends start on the point itself, so its own turn counts twice: with maxRunAng 1.0, a
    // turn of 0.6 sums to 1.2 and the point is walked, although it passed the single test above.
    size_t b = i, f = i;
    for (;;) {
      distance += p[b].length;
      angle += std::fabs(p[b].turn);
      distance += p[f].length;
      angle += std::fabs(p[f].turn);
      if (distance > maxRunCheckDist || angle > maxRunAng) break;
      if (b > 0) --b;
      if (++f >= n) break;
    }
    if (angle > maxRunAng)
      BecomeWalk(w);
    else
      BecomeRun(w);
  }

  // The final stretch is walked, so the character does not arrive at a run unless that mode was
  // fixed.
  BecomeWalk(p[n - 1]);

  // Runs too short to be worth the start and the stop are walked.
  for (size_t i = 0; i < n;) {
    if (!Has(p[i], WayPoint::FLAG_RUN)) {
      ++i;
      continue;
    }
    size_t end = i;
    float sum = 0.0f;
    while (end < n && Has(p[end], WayPoint::FLAG_RUN)) sum += p[end++].length;
    if (sum < minRunDist)
      for (size_t j = i; j < end; ++j) BecomeWalk(p[j]);
    i = end;
  }

  // Running ends the break distance before each walking stretch, splitting the
  // segment where that falls.
  const float breakDist = g_Movement_CtrlRunBreakDist;
  for (size_t i = 1; i < p.size(); ++i) {
    if (!Has(p[i], WayPoint::FLAG_WALK) || Has(p[i - 1], WayPoint::FLAG_WALK)) continue;
    float sum = p[i].length;
    size_t c = i;
    while (sum <= breakDist && c != 0) sum += p[--c].length;
    // The first point has no way point before it to split against, so everything ahead of the walk
    // is walked too.
    if (c == 0) {
      for (size_t j = 0; j < i; ++j) BecomeWalk(p[j]);
    } else if (sum >= 1.1f * breakDist) {
      // With a break distance of 4, a walking stretch of 1 and a running one of 5 before it, sum
      // is 6 and r = 4 - (6 - 5) = 3. The split lies 3 before p[c]: the run keeps 2 of the 5, and
      // 3 + 1 are walked.
      const float r = breakDist - (sum - p[c].length);
      const Vector3 u = (p[c].position - p[c - 1].position).Normalized();
      WayPoint split;
      split.position = p[c].position - u * r;
      split.weight = 0.0f;
      split.flags = WayPoint::FLAG_RUN;
      split.length = p[c].length - r;
      p[c].length = r;
      p.insert(p.begin() + static_cast<std::ptrdiff_t>(c), split);
      ++i;  // w moved one place on
      for (size_t j = c + 1; j < i; ++j) BecomeWalk(p[j]);
    } else {
      // The surplus is under a tenth of the break distance, too little for a way point of its own,
      // so whole stretches are walked.
      for (size_t j = c; j < i; ++j) BecomeWalk(p[j]);
    }
  }

  points.assign(p.begin(), p.end());
}
