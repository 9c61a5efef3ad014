#pragma once
// The actor table: every actor of "characters/characters.xml" by label, loaded on first
// use and unloaded between scenes. The game frame owns the one manager; everything
// else reaches it through GetInstance.

#include <functional>
#include <map>
#include <vector>

#include "foundation/packed_tree.h"
#include "foundation/string.h"
#include "game/actor.h"

class cl_ActorManager {
 public:
  cl_ActorManager() = default;
  ~cl_ActorManager();
  cl_ActorManager(const cl_ActorManager&) = delete;
  cl_ActorManager& operator=(const cl_ActorManager&) = delete;

  // The manager whose character list was loaded last (null before, and after its end).
  static cl_ActorManager* GetInstance();

  // Builds the table from the list; false (the table empty) when it cannot be read.
  bool LoadCharacterList(const char* path);
  // The actor, loaded; null with a trace when the table lacks it.
  cl_Actor* FindActor(const char* label);
  // The actor as it is, not loaded (null when missing; no trace).
  cl_Actor* PeekActor(const char* label) const;
  void ForEachActor(const std::function<void(cl_Actor&)>& callback);
  // Every actor back to unloaded but "male", "female" and what the characters of the
  // current stage play (with their parents).
  void UnloadActors();
  // Rebuilds the default actor's data file from its sources (the editor's export).
  void ExportDefaultActor();

  size_t GetActorCount() const { return m_actors.size(); }

  // The list as read: its entries in file order, whatever their names.
  const base::PackedTree& GetCharacterList() const { return m_description; }
  // The editor changed the list on disk: the list is read again (false, and the old one
  // kept, when it cannot be) and the table stays as it is.
  bool ReloadCharacterList(const char* path);
  // Takes the actor out of the table. Its record lives on, unused, until the manager
  // ends: scene characters, children and the editor may still hold it.
  void RetireActor(const char* label);

 private:
  void Clear();

  std::map<base::String, cl_Actor*, base::String> m_actors;
  base::PackedTree m_description;
  // Lists and actors that records may still point into (see above).
  std::vector<base::PackedTree> m_oldLists;
  std::vector<cl_Actor*> m_retired;
};
