/*
 * Maps labels to actors and decides when an actor's data is loaded, dropped or deleted. Reading a
 * list fills the table with descriptions; the data follows when FindActor asks for it, or at once
 * under g_ForceActorLoad. Actors keep raw node pointers into the list they were read from, so a
 * replaced list and an actor taken out of the table are parked until Clear. LoadCharacterList has
 * to run first, since it is what makes the manager reachable through GetInstance.
 */
#include "game/actor_manager.h"

#include <set>

#include "foundation/resource.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/stage.h"

namespace {
cl_ActorManager* g_manager = nullptr;
}

cl_ActorManager::~cl_ActorManager() {
  Clear();
  // A manager that loaded its list later may be in charge by now; it stays reachable.
  if (g_manager == this) g_manager = nullptr;
}

cl_ActorManager* cl_ActorManager::GetInstance() { return g_manager; }

void cl_ActorManager::Clear() {
  // Children hold their parents' skeletons counted, so the order does not matter.
  for (auto& [label, actor] : m_actors) actor->Unload();
  for (auto& [label, actor] : m_actors) delete actor;
  for (cl_Actor* actor : m_retired) actor->Unload();
  for (cl_Actor* actor : m_retired) delete actor;
  m_actors.clear();
  m_retired.clear();
  // The lists go after the actors, whose description nodes point into them.
  m_description = base::PackedTree();
  m_oldLists.clear();
}

bool cl_ActorManager::ReloadCharacterList(const char* path) {
  base::PackedTree list;
  if (!path || !base::PackedTree::LoadXml(list, path) || !list.Root()) {
    base::Trace("ERROR: character list %s cannot be read again; the old one stays\n", path ? path : "");
    return false;
  }
  // Every actor's description points into the list it was read from.
  m_oldLists.push_back(std::move(m_description));
  m_description = std::move(list);
  return true;
}

void cl_ActorManager::RetireActor(const char* label) {
  auto it = m_actors.find(base::String(label ? label : ""));
  if (it == m_actors.end()) return;
  m_retired.push_back(it->second);
  m_actors.erase(it);
}

bool cl_ActorManager::LoadCharacterList(const char* path) {
  // Set before the list is read, so after a failure GetInstance gives this manager with an empty
  // table.
  g_manager = this;
  Clear();
  if (!path || !base::PackedTree::LoadXml(m_description, path) || !m_description.Root()) {
    m_description = base::PackedTree();
    return false;
  }
  for (base::PackedTree::Node node : base::EntryChildren(m_description.Root())) {
    auto* actor = new cl_Actor;
    actor->ReadDescription(node);
    if (!IsSafeActorLabel(actor->label.CStr())) {
      base::Trace("ERROR: actor label '%s' cannot name a data file; the actor is left out\n",
                  actor->label.CStr());
      delete actor;
      continue;
    }
    // emplace changes nothing when the label is taken, so the new actor is still owned here and
    // has to be deleted.
    if (!m_actors.emplace(actor->label, actor).second) {
      base::Trace("WARNING: actor %s is listed twice; the first one stays\n", actor->label.CStr());
      delete actor;
    }
  }
  if (g_ForceActorLoad)
    for (auto& [label, actor] : m_actors) actor->Load();
  return true;
}

cl_Actor* cl_ActorManager::PeekActor(const char* label) const {
  auto it = m_actors.find(base::String(label ? label : ""));
  return it == m_actors.end() ? nullptr : it->second;
}

cl_Actor* cl_ActorManager::FindActor(const char* label) {
  cl_Actor* actor = PeekActor(label);
  if (!actor) {
    base::Trace("ERROR: Actor %s not found.\n", label ? label : "");
    return nullptr;
  }
  actor->Load();
  return actor;
}

void cl_ActorManager::ForEachActor(const std::function<void(cl_Actor&)>& callback) {
  for (auto& [label, actor] : m_actors) callback(*actor);
}

void cl_ActorManager::UnloadActors() {
  // What characters on the stage play stays, with its parents: they hold its clips and
  // bones (a script's unload or the editor's viewer over a running scene).
  std::set<const cl_Actor*> inUse;
  // The insert doubles as the loop's end: an actor already in the set stops the walk, so shared
  // parents are followed once and a ring of parents ends.
  if (cl_Stage* stage = GetCurrentStage())
    for (const cl_Character* c : stage->characters)
      for (const cl_Actor* a = c ? c->actor : nullptr; a && inUse.insert(a).second;) a = a->parentActor;
  ForEachActor([&](cl_Actor& actor) {
    if (!inUse.count(&actor)) actor.Unload();
  });
}

void cl_ActorManager::ExportDefaultActor() {
  if (cl_Actor* actor = PeekActor(kDefaultActorLabel)) {
    actor->Import();
    // Marked loaded even when the file was not written, since the import leaves the actor usable
    // in memory and Load then does nothing.
    actor->loaded = true;
  }
}
