#pragma once
// The game's loading tasks: an image loaded into an "Image" resource, and member calls
// on the session queued on the game frame (scene changes and the steps of a savegame
// load run between frames, never inside one).

#include <string>

#include "foundation/generic_tasks.h"
#include "foundation/task_scheduler.h"
#include "game/game_frame.h"

class cl_ImageLoadTask : public base::i_Task {
 public:
  cl_ImageLoadTask(const char* label, const char* fileName, bool raw);
  // Makes (or finds) the "Image" resource `label` and loads the file into it: raw, the
  // file is decoded through the picture loaders and built with both build options;
  // otherwise the image loads the file itself. Without a resource manager or "Image"
  // type nothing happens; a file that cannot be read leaves the image as it was.
  void Execute() override;

  const std::string& GetLabel() const { return m_label; }
  const std::string& GetFileName() const { return m_fileName; }
  bool IsRaw() const { return m_raw; }

 private:
  std::string m_label;
  std::string m_fileName;
  bool m_raw;
};

base::i_Task* CreateImageLoadTask(const char* label, const char* fileName, bool raw);

// Queues `(session->*method)(argument)` on the game frame with a copy of the argument;
// false (the task dropped) without a frame.
template <class Session>
bool QueueSessionTask(Session* session, void (Session::*method)(const char*), const char* argument) {
  cl_GameFrame* frame = cl_GameFrame::GetInstance();
  if (!frame || !session) return false;
  frame->AddTask(new base::tGenericTask_MethodCall_1Arg<Session>(session, method, argument));
  return true;
}
