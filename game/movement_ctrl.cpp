#include "game/movement_ctrl.h"

#include <cmath>
#include <iterator>

#include "foundation/geometry.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene_records.h"

namespace {

// The walk layer's weight moves at this rate (per second) wherever the controller
// fades it.
constexpr float kWeightRate = 5.0f;
// The heading counts as arrived when it is this close to its target.
constexpr float kTurnDone = 0.0001f;
// Targets this close (squared) to the character are already reached.
constexpr float kReachedSq = 0.01f;

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float FlatDistance(const Vector3& a, const Vector3& b) {
  const float dx = b.x - a.x, dz = b.z - a.z;
  return std::sqrt(dx * dx + dz * dz);
}

Vector3 Flat(const Vector3& v) { return Vector3(v.x, 0.0f, v.z); }

// The vector turned about y by the heading: (0, 0, 1) becomes DirectionFromHeading.
Vector3 RotateY(const Vector3& v, float heading) {
  const float s = std::sin(heading), c = std::cos(heading);
  return Vector3(v.x * c + v.z * s, v.y, -v.x * s + v.z * c);
}

Vector3 LocatorFacing(const SceneLocator& locator) {
  return locator.locator.rotation.Rotate(Vector3(0.0f, 0.0f, 1.0f));
}

// The turn clips by the size and side of the turn, as (upper bound, suffix).
struct TurnClip {
  float below;
  const char* format;
};
constexpr TurnClip kTurnClips[] = {
    {-2.7488935f, "%s_ccw_180"}, {-1.9634954f, "%s_ccw_135"}, {-1.1780972f, "%s_ccw_90"}, {0.0f, "%s_ccw_45"},
    {1.1780972f, "%s_cw_45"},    {1.9634954f, "%s_cw_90"},    {2.7488935f, "%s_cw_135"},
};

// A way point's mode and the motion state it asks for; other values ask for none.
struct ModeState {
  uint32_t bit;
  MotionState state;
};
constexpr ModeState kModeStates[] = {
    {WayPoint::FLAG_TURN, MotionState::Turning},
    {WayPoint::FLAG_SIDESTEP_RIGHT, MotionState::SidestepRight},
    {WayPoint::FLAG_SIDESTEP_LEFT, MotionState::SidestepLeft},
    {WayPoint::FLAG_WALK, MotionState::Walking},
    {WayPoint::FLAG_RUN, MotionState::Running},
};

}  // namespace

cl_MovementCtrl::cl_MovementCtrl(cl_Character* owner) : m_owner(owner) {}

// Whoever waits on the walk learns that it is over: the character goes, so it will
// not walk on.
cl_MovementCtrl::~cl_MovementCtrl() { SignalCompletion(); }

void cl_MovementCtrl::SignalCompletion() {
  // Taken out first: Fire may start a new walk with a new event of its own.
  i_Event* event = m_event;
  m_event = nullptr;
  if (!event) return;
  event->Fire();
  delete event;
}

void cl_MovementCtrl::HoldEvent(i_Event* event) {
  // An earlier wait that a new walk or turn replaces ends here rather than never.
  if (m_event && m_event != event) SignalCompletion();
  m_event = event;
}

void cl_MovementCtrl::DiscardCompletionEvent() {
  delete m_event;
  m_event = nullptr;
}

HeadingInterpolator* cl_MovementCtrl::Heading() const { return m_owner ? m_owner->GetHeading() : nullptr; }

float cl_MovementCtrl::CurrentHeading() const {
  const HeadingInterpolator* heading = Heading();
  return heading ? heading->current : 0.0f;
}

CharacterAnimLayer& cl_MovementCtrl::WalkLayer() const { return m_owner->GetLayer(cl_Character::WALK); }

void cl_MovementCtrl::BeginWalk(i_Event* event) {
  m_obstacles.clear();  // filled by the stage's avoidance once there is one
  if (HeadingInterpolator* heading = Heading()) {
    heading->rate = 0.9975f;
    heading->t = 1.0f;
    heading->mode = HeadingInterpolator::EXPONENTIAL;
  }
  HoldEvent(event);
  g_Movement_Running = m_state == MotionState::Running;
}

// ---- walk starts ---------------------------------------------------------------------------

void cl_MovementCtrl::WalkToPoint(const Vector3& target, i_Event* event, bool curved, bool searchFlag) {
  WalkToPointFacing(target, Vector3(), event, curved, searchFlag);
}

void cl_MovementCtrl::WalkToPointFacing(const Vector3& target, const Vector3& endDirection, i_Event* event,
                                        bool curved, bool searchFlag) {
  BeginWalk(event);
  const Vector3 position = m_owner->locator.position;
  m_path.BuildPath(position, target, &m_obstacles, searchFlag);
  if (m_path.points.empty()) {
    EndWithoutPath();
    return;
  }
  m_endDirection = Finite(endDirection) ? endDirection : Vector3();
  PlanPath(DirectionFromHeading(CurrentHeading()), curved, false);
}

void cl_MovementCtrl::PlanPath(const Vector3& facing, bool curved, bool keepLegFlags) {
  const Vector3 position = m_owner->locator.position;
  const bool sidestepping = m_state == MotionState::SidestepRight || m_state == MotionState::SidestepLeft;
  if ((m_state == MotionState::Standing || sidestepping) && m_path.TrySidestep(facing, m_endDirection)) {
    m_path.points.pop_front();
  } else {
    if (curved && m_path.navMesh) {
      float tension = g_Movement_StartStillCurveTension;
      if (m_state == MotionState::Running)
        tension = g_Movement_StartRunCurveTension;
      else if (m_state == MotionState::Walking)
        tension = g_Movement_StartWalkCurveTension;
      m_path.navMesh->BuildCurve(m_path.points, facing * tension, m_endDirection, &m_obstacles);
      cl_NavMesh::SampleCurve(m_path.points);
    } else {
      m_path.InsertControlNodes(g_Movement_CtrlNodeDist);
    }
    // The start point goes; in a walk over targets the first leg keeps its flags.
    const uint32_t flags = m_path.points.empty() ? 0u : m_path.points.front().flags;
    if (!m_path.points.empty()) m_path.points.pop_front();
    if (keepLegFlags && !m_path.points.empty()) m_path.points.front().flags = flags;
    m_path.ChooseWalkOrRun(position, facing, g_Movement_Running ? 0.0f : g_Movement_MinRunDist,
                           g_Movement_MaxRunAng, g_Movement_MaxRunChckDist);
  }
  // A path that was only its start leaves nothing to walk: the wait ends now, as
  // no later frame would end it.
  if (m_path.points.empty()) EndWithoutPath();
}

void cl_MovementCtrl::EndWithoutPath() {
  // The earlier walk's way points are gone with the new search: a character on the
  // move stops rather than tread on the spot. A turn runs out by itself.
  if (m_state != MotionState::Standing && m_state != MotionState::Turning)
    SetMotionState(MotionState::Standing, true);
  SignalCompletion();
}

void cl_MovementCtrl::WalkTo(const std::vector<Target>& targets, i_Event* event, bool curved, int endFacing,
                             bool searchFlag) {
  BeginWalk(event);
  m_path.points.clear();
  const Vector3 position = m_owner->locator.position;
  Vector3 legStart = position;

  size_t first = 0;
  while (first < targets.size() && targets[first].first) {
    const Vector3 d = targets[first].first->locator.position - position;
    if (d.LengthSquared() >= kReachedSq) break;
    ++first;
  }
  WayPointList planned;
  for (size_t i = first; i < targets.size(); ++i) {
    const SceneLocator* target = targets[i].first;
    planned = m_path.points;
    if (!target || !m_path.BuildPath(legStart, target->locator.position, &m_obstacles, searchFlag) ||
        m_path.points.empty()) {
      // The legs so far stay; the first target that cannot be reached ends the walk there.
      m_path.points.swap(planned);
      break;
    }
    WayPoint& legFirst = m_path.points.front();
    legFirst.flags |= WayPoint::FLAG_PINNED;
    const uint32_t mode = targets[i].second & (WayPoint::FLAG_WALK | WayPoint::FLAG_RUN);
    if (mode != 0) legFirst.flags |= mode | WayPoint::FLAG_FIXED;
    legStart = m_path.points.back().position;
    // The earlier legs end where this one starts.
    if (!planned.empty()) planned.pop_back();
    m_path.points.splice(m_path.points.begin(), planned);
  }

  const SceneLocator* last = targets.empty() ? nullptr : targets.back().first;
  if (m_path.points.empty()) {
    if (m_state == MotionState::Standing && endFacing != 0 && last) {
      i_Event* held = m_event;
      m_event = nullptr;
      TurnToLocator(*last, held, endFacing < 0);
    } else {
      EndWithoutPath();
    }
    return;
  }
  m_endDirection = Vector3();
  if (last && endFacing != 0) {
    m_endDirection = ApproachDirection(*last, searchFlag);
    if (endFacing < 0) m_endDirection = -m_endDirection;
  }
  PlanPath(DirectionFromHeading(CurrentHeading()), curved, true);
}

Vector3 cl_MovementCtrl::ApproachDirection(const SceneLocator& target, bool searchFlag) {
  const Vector3 facing = LocatorFacing(target);
  const float r = target.radius;
  WayPointList& points = m_path.points;
  if (!(r > 0.0f) || !std::isfinite(r) || points.size() < 2) return facing;

  const Vector3 centre = target.locator.position;
  if (FlatDistance(points.back().position, centre) > r) return (points.back().position - centre).Normalized();

  // The last way point outside the circle, the first one tested last. The last one is
  // not outside (above), though it may lie on the circle: the point after the one found
  // must be a way point.
  auto outside = points.end();
  for (auto it = std::prev(points.end()); it != points.begin();) {
    --it;
    if (FlatDistance(it->position, centre) >= r) {
      outside = it;
      break;
    }
  }
  if (outside == points.end()) return Vector3();
  const auto inside = std::next(outside);

  base::Ray2D ray;
  ray.origin = Vector2(outside->position.x, outside->position.z);
  ray.direction = Vector2(inside->position.x - outside->position.x, inside->position.z - outside->position.z);
  Vector2 hit;
  if (!base::RayCircleIntersect2D(hit, ray, Vector2(centre.x, centre.z), r))
    hit = Vector2(inside->position.x, inside->position.z);
  const Vector3 entry(hit.x, 0.0f, hit.y);

  const float hL = facing.GetYaw();
  const float a = std::fabs(target.angle);
  const float side = base::WrapAngle((entry - centre).GetYaw() - hL);
  if (side >= -a && side <= a) {
    inside->position = Vector3(entry.x, inside->position.y, entry.z);
    points.erase(std::next(inside), points.end());
    return Flat(centre - entry).Normalized();
  }

  // Outside the sector: the nearer of its edges on the circle, reached by planning
  // the leg again from its first point.
  const Vector3 p1 = centre + DirectionFromHeading(hL - a) * r;
  const Vector3 p2 = centre + DirectionFromHeading(hL + a) * r;
  const Vector3 edge = FlatDistance(entry, p1) <= FlatDistance(entry, p2) ? p1 : p2;
  auto legFirst = outside;
  while (legFirst != points.begin() && !(legFirst->flags & WayPoint::FLAG_PINNED)) --legFirst;

  WayPointList kept(points.begin(), legFirst);
  const WayPoint legStart = *legFirst;
  WayPointList original;
  original.swap(points);
  if (!m_path.BuildPath(legStart.position, edge, &m_obstacles, searchFlag) || points.empty()) {
    // The edge cannot be reached: the walk stays as planned and ends facing the locator.
    points.swap(original);
    return Flat(centre - points.back().position).Normalized();
  }
  points.front().flags = legStart.flags;
  points.splice(points.begin(), kept);
  return Flat(centre - points.back().position).Normalized();
}

// ---- stopping and turning ------------------------------------------------------------------

void cl_MovementCtrl::Stop() {
  m_path.points.clear();
  SetMotionState(MotionState::Standing, true);
  // Already standing, the state does not change; the wait ends all the same.
  SignalCompletion();
}

void cl_MovementCtrl::HardStop() {
  m_path.points.clear();
  SetMotionState(MotionState::Standing, false);
  SignalCompletion();
}

void cl_MovementCtrl::TurnTo(const Vector3& direction, i_Event* event) {
  const Vector3 facing = DirectionFromHeading(CurrentHeading());
  HoldEvent(event);
  // A direction without a horizontal part (or that is no number) names no heading.
  const bool named = Finite(direction) && (direction.x != 0.0f || direction.z != 0.0f);
  // Measured the short way round: headings either side of the half turn are close.
  if (named && std::fabs(base::WrapAngle(direction.GetYaw() - facing.GetYaw())) >= g_Movement_TurnThreshold) {
    WayPoint turn;
    turn.position = m_path.points.empty() ? m_owner->locator.position : m_path.points.back().position;
    turn.weight = 0.0f;
    turn.flags = WayPoint::FLAG_TURN;
    m_path.points.push_back(turn);
    m_endDirection = direction;
  } else {
    SignalCompletion();
  }
}

void cl_MovementCtrl::TurnToLocator(const SceneLocator& locator, i_Event* event, bool opposite) {
  const Vector3 facing = LocatorFacing(locator);
  TurnTo(opposite ? -facing : facing, event);
}

void cl_MovementCtrl::GetDestination(Vector3& out) const {
  out = m_path.points.empty() ? m_owner->locator.position : m_path.points.back().position;
}

// ---- per frame -----------------------------------------------------------------------------

void cl_MovementCtrl::Update(float dt) {
  HeadingInterpolator* heading = Heading();
  CharacterAnimLayer& walk = WalkLayer();
  // A turn asked for while the last one ends waits in the path: the wait of the new
  // one ends only after that turn.
  if (m_state == MotionState::Turning && m_path.points.empty() &&
      (!heading || std::fabs(heading->current - heading->target) < kTurnDone)) {
    walk.SetWeight(0.0f, kWeightRate);
    SetMotionState(MotionState::Standing, true);
  }
  if (m_path.points.empty()) return;
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;

  if (m_state == MotionState::Standing) {
    walk.SetWeight(1.0f, kWeightRate);
    SetMotionStateFromMode(m_path.points.front().flags, false);
  }

  Vector3 motion = walk.GetRootMotion(dt) * m_owner->scale;
  if (m_state == MotionState::SidestepRight)
    motion = Vector3(motion.z, motion.y, motion.x);
  else if (m_state == MotionState::SidestepLeft)
    motion = Vector3(-motion.z, -motion.y, -motion.x);
  float step = motion.Length();
  // From standing the walk layer has no weight yet: no motion and no direction, and
  // a root motion that is no number moves nothing.
  if (!std::isfinite(step)) step = 0.0f;
  const Vector3 dir = step > 0.0f ? motion / step : Vector3();
  const bool sidestepping = m_state == MotionState::SidestepRight || m_state == MotionState::SidestepLeft;

  Vector3& position = m_owner->locator.position;
  auto headFor = [&](const Vector3& point, float distance) {
    if (distance <= 0.0f) return;
    const float h = Flat(point - position).GetYaw();
    if (!sidestepping && heading) heading->Restart(h);
    const Vector3 move = RotateY(dir, h) * distance;
    if (Finite(move)) position += move;
  };

  float dist = FlatDistance(position, m_path.points.front().position);
  while (step >= dist) {
    const Vector3 point = m_path.points.front().position;
    m_path.points.pop_front();
    headFor(point, dist);
    step -= dist;
    if (m_path.points.empty()) {
      Arrive();
      return;
    }
    dist = FlatDistance(position, m_path.points.front().position);
  }
  if (!(dist > 0.0f) || !std::isfinite(dist)) step = 0.0f;  // a point that is no number is never reached
  headFor(m_path.points.front().position, step);

  uint32_t mode = m_path.points.front().flags & WayPoint::MODE_MASK;
  const float remaining = m_path.LengthFrom(position);
  if (mode == WayPoint::FLAG_RUN && remaining <= g_Movement_RunStopDist) mode = WayPoint::FLAG_WALK;
  if (mode == WayPoint::FLAG_WALK && remaining <= g_Movement_WalkStopDist && g_Movement_WalkStopDist > 0.0f) {
    walk.SetWeight(remaining / g_Movement_WalkStopDist + 0.15f, 0.0f);
  } else if (walk.GetWeight() < 1.0f && walk.GetWeightTarget() < 1.0f) {
    walk.SetWeight(1.0f, kWeightRate);
  }
  SetMotionStateFromMode(mode, true);
}

void cl_MovementCtrl::Arrive() {
  HeadingInterpolator* heading = Heading();
  const bool turn = m_endDirection.x != 0.0f || m_endDirection.z != 0.0f;
  if (turn && heading) {
    heading->rate = 3.0f;
    heading->mode = HeadingInterpolator::LINEAR;
    heading->Restart(m_endDirection.GetYaw());
    WalkLayer().SetWeight(1.0f, kWeightRate);
    SetMotionState(MotionState::Turning, true);
    return;
  }
  if (m_state == MotionState::Standing) {
    // A path walked without ever leaving Standing still ends the wait.
    WalkLayer().SetWeight(0.0f, kWeightRate);
    SignalCompletion();
    return;
  }
  SetMotionState(MotionState::Standing, true);
}

// ---- animation choice ----------------------------------------------------------------------

base::String cl_MovementCtrl::TurnAnimationName() const {
  const HeadingInterpolator* heading = Heading();
  float target = heading ? heading->target : 0.0f;
  // A turn asked for while standing is chosen by the turn asked for, not by the
  // heading's target of the moment.
  if (!m_path.points.empty() && (m_path.points.front().flags & WayPoint::FLAG_TURN) &&
      (m_endDirection.x != 0.0f || m_endDirection.z != 0.0f))
    target = m_endDirection.GetYaw();
  const float d = base::WrapAngle(target - CurrentHeading());
  const char* format = "%s_cw_180";
  for (const TurnClip& clip : kTurnClips)
    if (d < clip.below) {
      format = clip.format;
      break;
    }
  base::String name;
  name.Format(format, turnPrefix.CStr());
  return name;
}

void cl_MovementCtrl::SetMotionState(MotionState state, bool blend) {
  if (state == m_state) return;
  const MotionState from = m_state;
  CharacterAnimLayer& walk = WalkLayer();
  // Plays the clip when the character has it; the state changes either way.
  auto play = [&](const base::String& name, float fade, bool synchronised) {
    if (!m_owner->FindAnimation(name.CStr())) return;
    const float time = blend ? fade : 0.0f;
    if (synchronised)
      walk.PlaySynchronized(name.CStr(), time, {"FootStepRight", "FootStepLeft"});
    else
      walk.Play(name.CStr(), time, true);
  };
  m_state = state;
  switch (state) {
    case MotionState::Standing:
      walk.SetWeight(0.0f, kWeightRate);
      SignalCompletion();
      return;
    case MotionState::Turning:
      play(TurnAnimationName(), 0.5f, false);
      break;
    case MotionState::SidestepRight:
      play(sidestepRightAnimation, 0.5f, false);
      break;
    case MotionState::SidestepLeft:
      play(sidestepLeftAnimation, 0.5f, false);
      break;
    case MotionState::Walking:
      if (from == MotionState::Running)
        play(walkAnimation, 0.4f, true);
      else
        play(walkAnimation, 1.0f, false);
      break;
    case MotionState::Running:
      play(runAnimation, 0.4f, from == MotionState::Walking);
      break;
  }
}

void cl_MovementCtrl::SetMotionStateFromMode(uint32_t modeBits, bool blend) {
  // The leg and caller bits beside the mode do not hide it.
  const uint32_t mode = modeBits & WayPoint::MODE_MASK;
  for (const ModeState& row : kModeStates)
    if (row.bit == mode) {
      SetMotionState(row.state, blend);
      return;
    }
}
