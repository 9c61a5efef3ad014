/*
 * Wraps the manager's loading and unloading in tasks that run later from a queue. Labels are
 * copied, so the caller's text may go once a task is made. The manager is looked up when a task
 * runs; without one, nothing happens.
 */
#include "game/actor_tasks.h"

#include "foundation/trace.h"
#include "game/actor_manager.h"

cl_LoadCharacterTask::cl_LoadCharacterTask(cl_ActorManager* manager, const char* label)
    : m_manager(manager), m_label(label ? label : "") {
  m_cost = 5.0f;
}

void cl_LoadCharacterTask::Execute() {
  // The manager the task was made for, as long as it is still the one in charge.
  if (m_manager && m_manager == cl_ActorManager::GetInstance()) m_manager->FindActor(m_label.c_str());
}

cl_ActorLoadTask::cl_ActorLoadTask(const char* label) : m_label(label ? label : "") {}

void cl_ActorLoadTask::Execute() {
  if (cl_ActorManager* manager = cl_ActorManager::GetInstance()) manager->FindActor(m_label.c_str());
}

void cl_ActorsUnloadTask::Execute() {
  if (cl_ActorManager* manager = cl_ActorManager::GetInstance()) manager->UnloadActors();
}

// Binds the task to the manager of this moment; null before a list was loaded, which makes Execute
// do nothing.
base::i_Task* CreateLoadCharacterTask(const char* label) {
  return new cl_LoadCharacterTask(cl_ActorManager::GetInstance(), label);
}

base::i_Task* CreateActorLoadTask(const char* label) {
  base::Trace("CreateActorLoadTask for %s", label ? label : "");
  return new cl_ActorLoadTask(label);
}

base::i_Task* CreateActorsUnloadTask() { return new cl_ActorsUnloadTask; }
