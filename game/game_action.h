// What waits on a character: a completion event fired when a walk or turn ends,
// and the game action (a step of an action sequence) a character carries out.
#pragma once

#include "foundation/string.h"

// Something a caller waits for. The holder fires it once and then deletes it,
// or deletes it unfired when the wait is called off.
class i_Event {
 public:
  virtual ~i_Event() = default;
  virtual void Fire() = 0;
};

// One step of an action sequence as the character sees it: its name ("speak",
// "play_animation", ...) and four strings of arguments. The action manager owns
// it; a character only borrows it while carrying it out.
class cl_GameAction {
 public:
  virtual ~cl_GameAction() = default;

  // Marks the step done; the action manager moves on at its next update.
  virtual void Finish() { m_finished = true; }
  bool IsFinished() const { return m_finished; }

  base::String name;
  base::String args[4];

 private:
  bool m_finished = false;
};
