#pragma once
// Actors loaded and unloaded between frames through the game frame's task queue: the
// two actors of the first start, "LoadActor" and "UnloadActors". Tasks run first in,
// first out, so an unload queued after a load runs after it.

#include <string>

#include "foundation/task_scheduler.h"

class cl_ActorManager;

// The start-up's actor: loads it through the manager that existed when it was made.
class cl_LoadCharacterTask : public base::i_Task {
 public:
  cl_LoadCharacterTask(cl_ActorManager* manager, const char* label);
  void Execute() override;
  const std::string& GetLabel() const { return m_label; }

 private:
  cl_ActorManager* m_manager;
  std::string m_label;
};

// "LoadActor": loads the actor through the current manager.
class cl_ActorLoadTask : public base::i_Task {
 public:
  explicit cl_ActorLoadTask(const char* label);
  void Execute() override;
  const std::string& GetLabel() const { return m_label; }

 private:
  std::string m_label;
};

// "UnloadActors".
class cl_ActorsUnloadTask : public base::i_Task {
 public:
  void Execute() override;
};

// New tasks, owned by the caller until queued.
base::i_Task* CreateLoadCharacterTask(const char* label);
base::i_Task* CreateActorLoadTask(const char* label);
base::i_Task* CreateActorsUnloadTask();
