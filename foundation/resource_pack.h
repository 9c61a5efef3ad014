// Archive packs: one container holding the raw bytes of a list of files and
// folders with an index by lower-cased path, loaded as a resource of the type
// "Archive" and cached by its label.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/resource.h"
#include "foundation/string.h"

namespace base {

// Version of resource packs and archive packs.
inline constexpr uint32_t PACK_VERSION = 0xA0013;

class cl_FileArchive : public i_Resource {
 public:
  struct Entry {
    uint32_t position = 0;  // payload position of the file's first byte
    uint32_t size = 0;
  };
  using Index = std::map<String, Entry>;

  // Reads the index of the pack named by the entry's "file"; needs "label" too.
  bool Load(ResourceNode entry, uint32_t extra = 0) override;
  // Writes the pack described by an "Archive" entry from its "File" and "Dir" children.
  bool Build(ResourceNode entry);
  // The index only, for packs inside resource groups.
  bool ReadCache(File& file) override;
  bool WriteCache(File& file) override;

  const Index& GetIndex() const { return m_index; }
  const String& GetLabel() const { return m_label; }
  const String& GetPackPath() const { return m_packPath; }
  // The bytes of a packed file, looked up by path in any letter case.
  bool ReadFileData(const char* path, std::vector<uint8_t>& out) const;

 private:
  bool ReadIndex(File& file);

  Index m_index;
  String m_label;
  String m_packPath;
};

}  // namespace base
