// Moves one character over the ground: turns a target point, a list of scene
// locators or a facing request into way points and follows them frame by frame,
// turning the heading, choosing the locomotion clip (stand, turn, sidestep, walk,
// run) and firing a completion event once the character stands still. The speed
// is the walk layer's root motion, so slowing down, stopping and blending between
// walk and run are done through that layer's weight and clip.
#pragma once

#include <utility>
#include <vector>

#include "foundation/string.h"
#include "foundation/vector.h"
#include "game/game_action.h"
#include "game/movement_path.h"
#include "game/step_sounds.h"

class CharacterAnimLayer;
class cl_Character;
class SceneLocator;

class cl_MovementCtrl {
 public:
  // (scene locator, mode bits: 0 free, WayPoint::FLAG_WALK or WayPoint::FLAG_RUN)
  using Target = std::pair<const SceneLocator*, uint32_t>;

  explicit cl_MovementCtrl(cl_Character* owner);
  virtual ~cl_MovementCtrl();
  cl_MovementCtrl(const cl_MovementCtrl&) = delete;
  cl_MovementCtrl& operator=(const cl_MovementCtrl&) = delete;

  // Walks to a point with no final turn. The controller owns `event` from here on.
  void WalkToPoint(const Vector3& target, i_Event* event, bool curved, bool searchFlag);
  // Walks to a point and turns to endDirection there (zero: no final turn).
  void WalkToPointFacing(const Vector3& target, const Vector3& endDirection, i_Event* event, bool curved,
                         bool searchFlag);
  // Walks through the locators in order; endFacing > 0 faces along the last one's
  // facing on arrival, < 0 against it, 0 keeps the walking direction.
  void WalkTo(const std::vector<Target>& targets, i_Event* event, bool curved, int endFacing,
              bool searchFlag);
  void Stop();
  // Stops without blending; used when the character is placed somewhere.
  void HardStop();
  void TurnTo(const Vector3& direction, i_Event* event);
  void TurnToLocator(const SceneLocator& locator, i_Event* event, bool opposite);
  // The last way point, or the character's position without a path.
  void GetDestination(Vector3& out) const;
  // One frame; the character calls it right after advancing its heading.
  void Update(float dt);
  void SetMotionState(MotionState state, bool blend);
  void SetMotionStateFromMode(uint32_t modeBits, bool blend);
  // The turn clip's name for the turn about to be made ("<turn prefix>_cw_90", ...).
  base::String TurnAnimationName() const;
  // The direction to face on arriving at the locator of a walk over targets, by its
  // approach sector ("radius", "angle"); may end the path on the sector's circle.
  Vector3 ApproachDirection(const SceneLocator& locator, bool searchFlag);
  // Deletes the held completion event without firing it (the wait was called off).
  void DiscardCompletionEvent();
  // The walk mesh the character plans over (not owned; null: straight lines).
  void SetWalkMesh(cl_NavMesh* mesh) { m_path.navMesh = mesh; }
  cl_NavMesh* GetWalkMesh() const { return m_path.navMesh; }

  MotionState GetMotionState() const { return m_state; }
  const MovementPath& GetPath() const { return m_path; }
  const Vector3& GetEndDirection() const { return m_endDirection; }
  bool HasCompletionEvent() const { return m_event != nullptr; }

  // Clip names set by the character's animation categories.
  base::String walkAnimation;
  base::String runAnimation;
  base::String sidestepRightAnimation;
  base::String sidestepLeftAnimation;
  base::String turnPrefix;

  StepSoundTable stepSounds;

 private:
  // Fires the held event, then deletes it.
  void SignalCompletion();
  // Holds the event of a new walk or turn; an earlier one is fired first.
  void HoldEvent(i_Event* event);
  void BeginWalk(i_Event* event);
  // The walk start after the path search: sidestep, or curve and walk/run choice.
  void PlanPath(const Vector3& facing, bool curved, bool keepLegFlags);
  void Arrive();
  // A walk start that found nothing to walk.
  void EndWithoutPath();
  HeadingInterpolator* Heading() const;
  float CurrentHeading() const;
  CharacterAnimLayer& WalkLayer() const;

  cl_Character* m_owner;
  MovementPath m_path;
  AvoidCircleList m_obstacles;
  Vector3 m_endDirection;
  MotionState m_state = MotionState::Standing;
  i_Event* m_event = nullptr;  // owned
};
