/*
 * Turns an action into an event carrying only its number, which firing hands to the current
 * session, if any.
 */
#include "game/completion_event.h"

#include <new>

#include "game/session.h"

void cl_GameActionCompletionEvent::Fire() {
  if (cl_Session* session = cl_Session::GetCurrent()) session->actionMgr.CompleteAction(m_action);
}

cl_GameActionCompletionEvent* CreateGameActionCompletionEvent(cl_GameAction* action) {
  if (!action) return nullptr;
  return new (std::nothrow) cl_GameActionCompletionEvent(*action);
}
