// The bridge between a subsystem that knows nothing of scripts (the movement
// controller) and a script thread sleeping on a game action: the controller fires
// the event when the walk or turn is done, and the action ends.
#pragma once

#include <cstdint>

#include "game/game_action.h"

class cl_GameActionCompletionEvent : public i_Event {
 public:
  explicit cl_GameActionCompletionEvent(const cl_GameAction& action) : m_action(action.number) {}
  // Ends the action of the running session with the event's number; nothing when that
  // action is gone or already over.
  void Fire() override;
  uint32_t GetActionNumber() const { return m_action; }

 private:
  // The action's number, never its address: a freed action's address may be taken by
  // a later one, whose script a stale event must not wake.
  uint32_t m_action;
};

// A new event for the action (null for a null action); whoever it is handed to owns it.
cl_GameActionCompletionEvent* CreateGameActionCompletionEvent(cl_GameAction* action);
