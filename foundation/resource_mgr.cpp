#include "foundation/resource_mgr.h"

#include <cstring>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/label_dictionary.h"
#include "foundation/resource_pack.h"
#include "foundation/trace.h"

namespace base {

namespace {
cl_ResourceMgr::CreatedHook g_createdHook = nullptr;

// A source file the list names but the data folder lacks is named once, up front: the
// resource types themselves often fail quietly or with the label only. A pack's or an
// archive's own file is the cache it writes, not a source.
void TraceMissingSources(ResourceNode node, const char* list) {
  for (ResourceNode entry : EntryChildren(node)) {
    const char* name = EntryName(entry);
    if (std::strcmp(name, "ResourceGroup") == 0) {
      TraceMissingSources(entry, list);
      continue;
    }
    if (std::strcmp(name, "Archive") == 0) continue;
    const String file = EntryAttribute(entry, "file");
    if (file.IsEmpty() || FileExists(file.CStr())) continue;
    Trace("Missing file %s (%s \"%s\" in %s): no such file in the data folder", file.CStr(), name,
          EntryAttribute(entry, "label").CStr(), list);
  }
}
}  // namespace

void cl_ResourceMgr::SetCreatedHook(CreatedHook hook) { g_createdHook = hook; }

cl_ResourceMgr::cl_ResourceMgr() {
  if (g_createdHook) g_createdHook(*this);
}

cl_ResourceMgr::~cl_ResourceMgr() {
  // Types go one by one, so a resource released by one type's cache may still
  // find the others registered.
  while (!m_types.empty()) {
    ahead::tRefPtr<i_ResourceType> type = std::move(m_types.begin()->second);
    m_types.erase(m_types.begin());
  }
}

void cl_ResourceMgr::RegisterType(const char* typeName, i_ResourceType* type) {
  ahead::tRefPtr<i_ResourceType> hold(type);  // an unwanted type dies here
  if (!typeName || !*typeName || !type) return;
  const uint32_t id = LabelDictionary::GetId(typeName);
  if (m_types.count(id)) return;  // the first registration stays
  m_types[id] = hold;
}

i_ResourceType* cl_ResourceMgr::FindType(uint32_t typeId) {
  auto it = m_types.find(typeId);
  return it == m_types.end() ? nullptr : it->second.Get();
}

i_ResourceType* cl_ResourceMgr::FindType(const char* typeName) {
  const uint32_t id = LabelDictionary::Find(typeName);
  return id ? FindType(id) : nullptr;
}

bool cl_ResourceMgr::ReadList(const char* path, PackedTree& tree) {
  if (!path || !PackedTree::LoadXml(tree, path) || !PackedTree::IsElement(tree.Root())) {
    Trace("Resource file %s not found.\n", path ? path : "");
    return false;
  }
  return true;
}

bool cl_ResourceMgr::LoadGroup(const char* path) {
  PackedTree list;
  if (!ReadList(path, list)) return true;
  TraceMissingSources(list.Root(), path);
  for (ResourceNode entry : EntryChildren(list.Root())) LoadEntry(entry);
  return true;
}

bool cl_ResourceMgr::QueueGroups(cl_TaskScheduler& scheduler, const char* path) {
  PackedTree list;
  if (!ReadList(path, list)) return true;
  TraceMissingSources(list.Root(), path);
  for (ResourceNode entry : EntryChildren(list.Root()))
    scheduler.AddTask(new cl_LoadResourceTask(this, entry));
  return true;
}

void cl_ResourceMgr::LoadEntry(ResourceNode entry) {
  const char* name = EntryName(entry);
  if (std::strcmp(name, "ResourceGroup") == 0) {
    LoadGroupEntry(entry);
    return;
  }
  if (std::strcmp(name, "Archive") == 0) {
    LoadArchiveEntry(entry);
    return;
  }
  i_ResourceType* type = FindType(name);
  if (!type) {
    Trace("Unknown resourcetype found. skipping...\n");
    return;
  }
  const String label = EntryAttribute(entry, "label");
  const String file = EntryAttribute(entry, "file");
  Trace("Loading resource %s (Type %s, File=%s)\n", label.CStr(), name, file.CStr());
  const uint32_t start = GetTickCount();
  type->Load(entry, 0);
  const uint32_t elapsed = GetTickCount() - start;
  if (elapsed > SLOW_LOAD_MS) Trace("WARNING: t=%dms\n", static_cast<int>(elapsed));
}

void cl_ResourceMgr::LoadGroupEntry(ResourceNode entry) {
  const String file = EntryAttribute(entry, "file");
  bool built = false;
  if (FindCompleteContainer(file.CStr(), PACK_VERSION).IsEmpty()) {
    if (!BuildPack(entry)) return;
    built = true;
  }
  bool loaded = LoadPack(entry);
  if (!loaded && !built) {
    // A complete pack that does not read back is damaged: build it afresh once.
    Trace("ResourceGroup %s is damaged. rebuilding...\n", file.CStr());
    if (BuildPack(entry)) loaded = LoadPack(entry);
  }
  if (loaded)
    Trace("Loading ResourceGroup %s...\n", file.CStr());
  else
    Trace("Unabel to load ResourceGroup %s. skipping...\n", file.CStr());
}

bool cl_ResourceMgr::BuildPack(ResourceNode entry) {
  const std::vector<ResourceNode> children = EntryChildren(entry);
  if (children.empty()) return true;
  const String path = EntryAttribute(entry, "file");
  const bool compressed = EntryAttributeInt(entry, "compressed", 0) == 1;
  File pack;
  if (OpenContainerForWriting(pack, path.CStr(), compressed ? File::COMPRESSED_WRITING : File::WRITING,
                              PACK_VERSION)
          .IsEmpty())
    return false;

  for (ResourceNode child : children) {
    i_ResourceType* type = FindType(EntryName(child));
    if (!type) continue;
    const String label = EntryAttribute(child, "label");
    const String file = EntryAttribute(child, "file");
    ahead::tRefPtr<i_Resource> resource(type->Create(nullptr));
    Trace("Add File To Resourcegroup %s, label: %s", file.CStr(), label.CStr());
    // One resource that does not load or write would shift every later one in a
    // pack without an index: stop, and leave the pack incomplete.
    if (!resource || !resource->Load(child, 0) || !resource->WriteCache(pack)) {
      Trace("ERROR: cannot pack %s (label %s) into ResourceGroup %s. build aborted\n", file.CStr(),
            label.CStr(), path.CStr());
      pack.Close();
      return false;
    }
  }
  if (!pack.CloseComplete(1)) {
    Trace("ERROR: cannot write ResourceGroup %s\n", path.CStr());
    return false;
  }
  return true;
}

bool cl_ResourceMgr::LoadPack(ResourceNode entry) {
  const String file = EntryAttribute(entry, "file");
  const bool compressed = EntryAttributeInt(entry, "compressed", 0) == 1;
  const String path = FindCompleteContainer(file.CStr(), PACK_VERSION);
  if (path.IsEmpty()) return false;
  File pack;
  if (pack.OpenVersioned(path.CStr(), compressed ? File::COMPRESSED_READING : File::READING, PACK_VERSION) !=
      PACK_VERSION)
    return false;

  for (ResourceNode child : EntryChildren(entry)) {
    i_ResourceType* type = FindType(EntryName(child));
    if (!type) continue;
    const String label = EntryAttribute(child, "label");
    // Read into a loose resource first, so a failed read caches nothing.
    ahead::tRefPtr<i_Resource> resource(type->Create(nullptr));
    if (!resource || !resource->ReadCache(pack)) {
      Trace("ERROR: cannot read %s (label %s) from ResourceGroup %s\n", EntryName(child), label.CStr(),
            path.CStr());
      pack.Close();
      return false;
    }
    type->Store(label.CStr(), resource.Get());
  }
  pack.Close();
  return true;
}

void cl_ResourceMgr::LoadArchiveEntry(ResourceNode entry) {
  const String file = EntryAttribute(entry, "file");
  i_ResourceType* type = FindType("Archive");
  if (!type) {
    Trace("ERROR: no resource type Archive registered. skipping %s...\n", file.CStr());
    return;
  }
  if (FindCompleteContainer(file.CStr(), PACK_VERSION).IsEmpty()) {
    if (file.IsEmpty()) return;
    DeleteFile(file.CStr());
    ahead::tRefPtr<cl_FileArchive> builder(new cl_FileArchive());
    if (!builder->Build(entry)) return;
  }
  type->Load(entry, 0);
  Trace("Loading resource %s (Type %s, File=%s)\n", EntryAttribute(entry, "label").CStr(), "Archive",
        file.CStr());
}

cl_LoadResourceTask::cl_LoadResourceTask(cl_ResourceMgr* mgr, ResourceNode entry) : m_mgr(mgr) {
  m_entry.CopyFrom(entry);
}

void cl_LoadResourceTask::Execute() {
  if (m_mgr) m_mgr->LoadEntry(m_entry.Root());
}

}  // namespace base
