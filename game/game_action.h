// What waits on a character: a completion event fired when a walk or turn ends,
// and the game action (a step of an action sequence) a character carries out.
#pragma once

#include <cstdint>

#include "foundation/refobj.h"
#include "foundation/string.h"

namespace CSS {
class Thread;
}

// Something a caller waits for. The holder fires it once and then deletes it,
// or deletes it unfired when the wait is called off.
class i_Event {
 public:
  virtual ~i_Event() = default;
  virtual void Fire() = 0;
};

// One step of an action sequence: a script thread sleeps until it ends (timer run
// out, completion event fired, skip or stop). Its name ("speak", "walk",
// "play_animation", ...) and four strings of arguments: args[0] the acting
// character's or object's label, args[1] the text key of a speech, args[2] and
// args[3] free for the native (the speak native's "thinks"). The action manager
// owns it (action_mgr.cpp holds the bodies); a character only borrows it while
// carrying it out.
class cl_GameAction {
 public:
  cl_GameAction();
  virtual ~cl_GameAction();
  cl_GameAction(const cl_GameAction&) = delete;
  cl_GameAction& operator=(const cl_GameAction&) = delete;

  // Normal end: closes the bubble, stops the speech of a "speak", wakes the thread.
  // Nothing for a finished action.
  virtual void Finish();
  // The player's stop: the character lets go of what it does ("walk" drops its
  // completion event unfired), then the thread wakes.
  void Abort();
  // The waiting thread resumes at the scheduler's next run.
  void ReleaseThread();
  // Places (and first creates) the speech bubble of a "speak".
  void UpdateChatBubble();
  bool IsFinished() const { return m_finished; }

  const base::String& ObjectLabel() const { return args[0]; }
  const base::String& TextKey() const { return args[1]; }
  // The waiting thread while it lives.
  CSS::Thread* GetThread() const;
  void SetThread(CSS::Thread* thread);

  // Unique over the program's run: completion events find their action by it, so a
  // stale event never reaches a later action at a recycled address.
  const uint32_t number;
  base::String name;
  base::String args[4];
  // Seconds left; > 0 counts down and the action finishes below 0; <= 0 never times out.
  float timer = -1.0f;
  bool bubblePending = true;
  bool background = false;  // the thread has the value "back"
  bool stoppable = false;   // the player's right click may stop it
  bool customBubbleOffset = false;
  float bubbleOffsetX = 0.0f, bubbleOffsetY = 0.0f;  // reference-screen units
  ahead::RefPtr bubble;                              // the bubble widget
  float bubbleX = 0.0f, bubbleY = 0.0f;

 private:
  ahead::WeakRef m_thread;
  bool m_finished = false;
};
