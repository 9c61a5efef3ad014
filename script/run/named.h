// The structure value ("struct"): named member cells, ordered bytewise by name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "script/run/var.h"

namespace CSS {

// Bumped by every change that can alter what a by-name look-up finds or move or free a
// cell it found: a member inserted into or removed from a scope table (a module's or a
// function's members), a module's parent or code changed. The interpreter keeps found
// cells per instruction and trusts them while this number stays the same.
inline uint64_t g_NameEpoch = 1;
// Bumped with the name epoch and by every other change that can alter how a script
// function's frame is entered: its locals table asked for writing, its parameter count
// set, a code blob's decoded form made anew. A call site's memory of the function it
// entered last holds while this number stays the same (see EntryMemo).
inline uint64_t g_CallGeneration = 1;
inline void BumpNameEpoch() {
  ++g_NameEpoch;
  ++g_CallGeneration;
}

// A structure's member nodes are allocated here; a node the map lets go is kept where a
// frame still refers to its cell (see kept_cells.h).
void* AllocateMemberNode(size_t bytes);
void LetGoMemberNode(void* node, size_t bytes);
template <class T>
struct MemberNodes {
  using value_type = T;
  MemberNodes() = default;
  template <class U>
  MemberNodes(const MemberNodes<U>&) {}  // NOLINT(google-explicit-constructor): rebinding
  T* allocate(size_t n) { return static_cast<T*>(AllocateMemberNode(n * sizeof(T))); }
  void deallocate(T* p, size_t n) { LetGoMemberNode(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const MemberNodes<U>&) const {
    return true;
  }
};

class t_Named final : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "t_Named", type "struct"
  static constexpr Shape kShape = Shape::kStruct;
  // Bytewise (strcmp) order; looks names up without copying them.
  using MemberMap = std::map<std::string, Var, std::less<>, MemberNodes<std::pair<const std::string, Var>>>;

  t_Named() : VarExtension(kShape) {}
  ~t_Named() override;

  // The member's cell, or null when absent or the name is null. Never creates.
  Var* FindMember(const char* name);
  // Declares a member: absent ones are inserted (nil, then declared with the type text
  // when one is given); a present one is re-declared only when the type text names
  // another type, and then loses its value.
  Var* DeclareMember(const char* name, const char* typeText);
  bool RemoveMember(const char* name);
  void Clear();
  void CopyFrom(const t_Named& other);
  void MergeFrom(const t_Named& other);
  const MemberMap& Members() const { return m_Members; }
  // Handed out for writing: a scope table counts as changed, and the order index (see
  // Site) is dropped: it is made again by the next look-up through a site.
  MemberMap& Members() {
    Changed();
    return m_Members;
  }
  // Marks the table as a scope that by-name look-ups search (see g_NameEpoch).
  void SetScope() { m_Scope = true; }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "struct"; }
  int32_t Count() const override { return static_cast<int32_t>(m_Members.size()); }
  Var* GetMember(const char* name) override { return FindMember(name); }
  // The member's cell; a missing one is created nil. Null only for a null name.
  Var* GetOrCreateMember(const char* name) override;
  // Members in name order, except those whose names begin "~p" or "~m".
  bool Serialize(ScriptIO& stream) override;

  // ---- look-ups through a site's memory ---------------------------------------------
  // What one look-up site (an instruction naming a member) keeps between runs: the
  // name text it looked up (the site's own, alive as long as the site and compared by
  // address), that name's interned form and the member's place in the name order of
  // the structure met last. Structures with the same member names (made by the same
  // code) then hit it whichever object the site meets, with no compare of texts.
  struct Site {
    const char* name = nullptr;
    const char* atom = nullptr;
    uint32_t place = 0;
  };
  // The member through the site's memory, else found by name (null when absent or the
  // name is null); the memory then remembers it.
  [[gnu::always_inline]] Var* FindMember(const char* name, Site& site) { return AtSite(name, site, false); }
  // The same, creating a missing member nil (as GetOrCreateMember).
  Var* GetOrCreateMember(const char* name, Site& site) { return AtSite(name, site, true); }

 private:
  // The members in name order with interned names, made on the first look-up through a
  // site and kept up by inserts and removals while the table is small; empty otherwise
  // (every site then misses). Each entry's cell is the map's own. Empty with members
  // means not made (or dropped).
  struct IndexEntry {
    const char* atom;
    Var* cell;
  };
  static constexpr size_t kMaxIndexed = 64;
  [[gnu::always_inline]] Var* AtSite(const char* name, Site& site, bool create) {
    if (site.name == name && site.place < m_Index.size() && m_Index[site.place].atom == site.atom)
      return m_Index[site.place].cell;
    return FindMemberSlow(name, site, create);
  }
  Var* FindMemberSlow(const char* name, Site& site, bool create);
  bool BuildIndex();
  void DropIndex() { m_Index.clear(); }
  // Member cells may have gone: no index, and a scope table counts as changed.
  void Changed() {
    if (m_Scope) BumpNameEpoch();
    DropIndex();
  }
  // Keeps the index up after the member at `it` was inserted; `atom` is its interned
  // name when the caller knows it.
  void IndexInserted(MemberMap::iterator it, const char* atom);

  MemberMap m_Members;
  std::vector<IndexEntry> m_Index;
  bool m_Scope = false;
};

}  // namespace CSS
