// Resources: reference-counted assets that load themselves from a resource-list
// entry and write and read a binary cache of themselves, kept per class in a
// cache by label. Also the rules for where binary caches live.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/label_dictionary.h"
#include "foundation/packed_tree.h"
#include "foundation/refobj.h"
#include "foundation/string.h"

namespace base {

class File;

// A resource-list entry: a node of a packed tree.
using ResourceNode = PackedTree::Node;

// The text of an entry's attribute, empty when absent; the entry's element name.
String EntryAttribute(ResourceNode node, const char* name);
const char* EntryName(ResourceNode node);
int32_t EntryAttributeInt(ResourceNode node, const char* name, int32_t fallback);
// The element children of an entry, in document order (text children are skipped).
std::vector<ResourceNode> EntryChildren(ResourceNode node);

class i_Resource : public ahead::RefObj {
 public:
  ~i_Resource() override = default;
  // Loads from the entry; `extra` is handed on to importers (0 from every list).
  virtual bool Load(ResourceNode node, uint32_t extra) = 0;
  // The binary form. ReadCache must read exactly what WriteCache wrote; false
  // when the bytes are short or make no sense, so a damaged cache is rebuilt.
  virtual bool ReadCache(File& file) = 0;
  virtual bool WriteCache(File& file) = 0;
};

class i_ResourceType : public ahead::RefObj {
 public:
  ~i_ResourceType() override = default;
  // A new resource, stored in the class cache under `label` (replacing what was
  // there); with a null label it is not cached and belongs to the caller.
  virtual i_Resource* Create(const char* label) = 0;
  // Loads the entry into the cache unless its label is cached already.
  virtual bool Load(ResourceNode node, uint32_t extra) = 0;
  // Empties the class cache.
  virtual void Clear() = 0;
  // Caches a resource made by this type's Create(nullptr) under `label`,
  // replacing what was there.
  virtual void Store(const char* label, i_Resource* resource) = 0;
};

// The cache of class T: one map per T from label id to resource, shared by every
// tResourceType<T>. Look-ups never add entries.
template <class T>
class tResourceType : public i_ResourceType {
 public:
  using Cache = std::map<uint32_t, ahead::tRefPtr<T>>;

  ~tResourceType() override { Clear(); }

  T* Create(const char* label) override {
    T* resource = new T();
    if (label) {
      ahead::tRefPtr<T> hold(resource);
      // Swap in first and let the old one go afterwards: its destructor may
      // look at the cache.
      std::swap(GetCache()[LabelDictionary::GetId(label)], hold);
    }
    return resource;
  }

  bool Load(ResourceNode node, uint32_t extra) override {
    const uint32_t id = LabelDictionary::GetId(EntryAttribute(node, "label").CStr());
    if (FindById(id)) return true;  // the first load of a label wins
    ahead::tRefPtr<T> resource(new T());
    if (!resource->Load(node, extra)) return false;
    GetCache()[id] = resource;
    return true;
  }

  void Store(const char* label, i_Resource* resource) override {
    T* typed = dynamic_cast<T*>(resource);
    if (!typed) return;
    ahead::tRefPtr<T> hold(typed);
    std::swap(GetCache()[LabelDictionary::GetId(label)], hold);
  }

  void Clear() override {
    // The entries are released after the cache is empty; held on the heap, where
    // GCC does not mistake the tree's links for pointers into a stack frame.
    auto old = std::make_unique<Cache>();
    old->swap(GetCache());
  }

  static T* FindById(uint32_t id) {
    const Cache& cache = GetCache();
    auto it = cache.find(id);
    return it == cache.end() ? nullptr : it->second.Get();
  }
  // The cached resource of a label, or null.
  static T* Find(const char* label) {
    const uint32_t id = LabelDictionary::Find(label);
    return id ? FindById(id) : nullptr;
  }
  static size_t CachedCount() { return GetCache().size(); }

  static Cache& GetCache() {
    static Cache cache;
    return cache;
  }
};

// Binary caches live beside their sources. Where that folder cannot be written
// they go below the user's cache folder ($XDG_CACHE_HOME/quarvel plus the
// source's absolute path); readers look beside the source first.
String UserCachePath(const char* path);
// The copy of `path` that opens as a complete container of `version`: beside
// first, then in the user cache; empty when neither does.
String FindCompleteContainer(const char* path, uint32_t version);
// The same search that leaves the container open in `mode` (READING or
// COMPRESSED_READING), positioned after its header: each candidate is opened once.
// Returns the path opened, empty (and `file` closed) when neither opens.
String OpenCompleteContainer(File& file, const char* path, uint32_t mode, uint32_t version);
// Opens a container for writing at `path`, or at its user-cache place when
// `path` cannot be written. The read-only attribute of an old file is cleared
// first. Returns the path opened, empty on failure.
String OpenContainerForWriting(File& file, const char* path, uint32_t mode, uint32_t version);

// The binary-cache convention of resources imported from a source file: the
// cache (the source's name with `cacheExtension`) is read when it is a complete
// container of `version` whose time equals the newest time of the source and the
// further files the import reads (`dependencies`); otherwise, or when it cannot be
// read back, `import` runs and the cache is rewritten and given that time. False
// only when the import fails.
bool LoadWithBinaryCache(i_Resource& resource, const char* source, const char* cacheExtension,
                         uint32_t version, const std::function<bool()>& import,
                         const std::vector<String>& dependencies = {});

}  // namespace base
