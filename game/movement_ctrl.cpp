#include "game/movement_ctrl.h"

#include "game/character.h"

cl_MovementCtrl::cl_MovementCtrl(cl_Character* owner) : m_owner(owner) {}

cl_MovementCtrl::~cl_MovementCtrl() { DiscardCompletionEvent(); }

void cl_MovementCtrl::WalkToPoint(const Vector3& target, i_Event* event, bool curved, bool searchFlag) {
  WalkToPointFacing(target, Vector3(), event, curved, searchFlag);
}
void cl_MovementCtrl::WalkToPointFacing(const Vector3&, const Vector3&, i_Event* event, bool, bool) {
  delete event;
}
void cl_MovementCtrl::WalkTo(const std::vector<Target>&, i_Event* event, bool, int, bool) { delete event; }
void cl_MovementCtrl::Stop() { m_path.points.clear(); }
void cl_MovementCtrl::HardStop() { m_path.points.clear(); }
void cl_MovementCtrl::TurnTo(const Vector3&, i_Event* event) { delete event; }
void cl_MovementCtrl::TurnToLocator(const SceneLocator&, i_Event* event, bool) { delete event; }
void cl_MovementCtrl::GetDestination(Vector3& out) const {
  out = m_path.points.empty() ? m_owner->locator.position : m_path.points.back().position;
}
void cl_MovementCtrl::Update(float) {}
void cl_MovementCtrl::SetMotionState(MotionState state, bool) { m_state = state; }
void cl_MovementCtrl::SetMotionStateFromMode(uint32_t, bool) {}
void cl_MovementCtrl::DiscardCompletionEvent() {
  delete m_event;
  m_event = nullptr;
}
