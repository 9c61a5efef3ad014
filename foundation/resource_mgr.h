// The one resource manager: resource types registered by name, and the loading
// of resource-list files (XML whose every element names a resource type), either
// at once or as one cooperative task per entry.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/packed_tree.h"
#include "foundation/resource.h"
#include "foundation/task_scheduler.h"

namespace base {

class cl_TaskScheduler;

class i_ResourceMgr {
 public:
  virtual ~i_ResourceMgr() = default;
  // Registers a type under its name; a name registered before keeps its first type.
  virtual void RegisterType(const char* typeName, i_ResourceType* type) = 0;
  // Loads every entry of a resource list at once. Always true; a list that
  // cannot be read is traced.
  virtual bool LoadGroup(const char* path) = 0;
  virtual i_ResourceType* FindType(const char* typeName) = 0;
  // Queues one load task per entry of a resource list. Always true.
  virtual bool QueueGroups(cl_TaskScheduler& scheduler, const char* path) = 0;
};

class cl_ResourceMgr : public i_ResourceMgr {
 public:
  // Called by every new manager, so that libraries above this one can register
  // their types (meshes, skeletons) without the foundation knowing them.
  using CreatedHook = void (*)(cl_ResourceMgr& mgr);
  static void SetCreatedHook(CreatedHook hook);

  cl_ResourceMgr();
  ~cl_ResourceMgr() override;
  cl_ResourceMgr(const cl_ResourceMgr&) = delete;
  cl_ResourceMgr& operator=(const cl_ResourceMgr&) = delete;

  void RegisterType(const char* typeName, i_ResourceType* type) override;
  bool LoadGroup(const char* path) override;
  i_ResourceType* FindType(const char* typeName) override;
  i_ResourceType* FindType(uint32_t typeId);
  bool QueueGroups(cl_TaskScheduler& scheduler, const char* path) override;

  // Loads one entry of a resource list: a resource, a "ResourceGroup" or an "Archive".
  void LoadEntry(ResourceNode entry);
  // Resource packs: one container holding the binary caches of a group.
  bool BuildPack(ResourceNode entry);
  bool LoadPack(ResourceNode entry);

  // The milliseconds above which a single load is traced as slow.
  static constexpr uint32_t SLOW_LOAD_MS = 20;

 private:
  void LoadGroupEntry(ResourceNode entry);
  void LoadArchiveEntry(ResourceNode entry);
  bool ReadList(const char* path, PackedTree& tree);

  std::map<uint32_t, ahead::tRefPtr<i_ResourceType>> m_types;
};

// Loads one queued entry of a resource list on its manager.
class cl_LoadResourceTask : public i_Task {
 public:
  cl_LoadResourceTask(cl_ResourceMgr* mgr, ResourceNode entry);
  void Execute() override;

 private:
  cl_ResourceMgr* m_mgr;
  PackedTree m_entry;  // our own copy of the entry
};

}  // namespace base
