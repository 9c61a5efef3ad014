#include "script/run/named.h"

#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "foundation/trace.h"
#include "script/run/kept_cells.h"
#include "script/run/script_io.h"

namespace CSS {

namespace {
VarExtension* CreateNamed() { return new t_Named; }

// Member names interned for the order index: one text per distinct name, kept to the
// end of the run so that a site may keep its address. Bounded: once full, tables with
// new names are not indexed (their look-ups go by name, as without the index).
constexpr size_t kMaxAtoms = 1 << 16;

struct AtomHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct Atoms {
  std::mutex lock;
  std::unordered_set<std::string, AtomHash, std::equal_to<>> texts;
};

Atoms& TheAtoms() {
  static Atoms* atoms = new Atoms;  // never destroyed: sites may outlive static destruction
  return *atoms;
}

// The interned text of `name`; null when the table is full or the name holds a NUL
// byte (the index orders by C text).
const char* Intern(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return nullptr;
  Atoms& atoms = TheAtoms();
  std::lock_guard<std::mutex> guard(atoms.lock);
  auto it = atoms.texts.find(name);
  if (it != atoms.texts.end()) return it->c_str();
  if (atoms.texts.size() >= kMaxAtoms) return nullptr;
  return atoms.texts.emplace(name).first->c_str();
}
}  // namespace

namespace {
// The node made last, and whether the nodes a map lets go are freed at once (while the
// offset below is found).
thread_local void* t_LastMemberNode = nullptr;
thread_local bool t_FindingCellOffset = false;
// Where a member node holds its cell, found once on a map of one member.
size_t MemberCellOffset() {
  static const size_t offset = [] {
    t_FindingCellOffset = true;
    size_t at;
    {
      t_Named::MemberMap probe;
      const auto it = probe.emplace(std::string(), Var()).first;
      at = static_cast<size_t>(reinterpret_cast<char*>(&it->second) - static_cast<char*>(t_LastMemberNode));
    }
    t_FindingCellOffset = false;
    return at;
  }();
  return offset;
}
void FreeMemberNode(void* node, size_t) { ::operator delete(node); }
}  // namespace

void* AllocateMemberNode(size_t bytes) { return t_LastMemberNode = ::operator new(bytes); }

void LetGoMemberNode(void* node, size_t bytes) {
  if (t_FindingCellOffset) return FreeMemberNode(node, bytes);
  LetGoCells(node, bytes, MemberCellOffset(), 1, &FreeMemberNode);
}

const ClassInfo t_Named::s_Class = {"t_Named", &VarExtension::s_Class, &CreateNamed};

t_Named::~t_Named() { Clear(); }

Var* t_Named::FindMember(const char* name) {
  if (!name) return nullptr;
  auto it = m_Members.find(std::string_view(name));
  return it == m_Members.end() ? nullptr : &it->second;
}

Var* t_Named::GetOrCreateMember(const char* name) {
  if (!name) return nullptr;
  const std::string_view key(name);  // its length measured once for both compares
  auto it = m_Members.lower_bound(key);
  if (it == m_Members.end() || std::string_view(it->first) != key) {
    it = m_Members.emplace_hint(it, key, Var());
    if (m_Scope) BumpNameEpoch();
    if (!m_Index.empty()) IndexInserted(it, nullptr);
  }
  return &it->second;
}

bool t_Named::BuildIndex() {
  m_Index.clear();
  if (m_Members.size() > kMaxIndexed) return false;
  m_Index.reserve(m_Members.size());
  for (auto& [name, value] : m_Members) {
    const char* atom = Intern(name);
    if (!atom) {
      m_Index.clear();
      return false;
    }
    m_Index.push_back({atom, &value});
  }
  return true;
}

void t_Named::IndexInserted(MemberMap::iterator it, const char* atom) {
  if (!atom && m_Members.size() <= kMaxIndexed) atom = Intern(it->first);
  if (m_Members.size() > kMaxIndexed || !atom) return DropIndex();
  const auto place = std::distance(m_Members.begin(), it);
  m_Index.insert(m_Index.begin() + place, IndexEntry{atom, &it->second});
}

Var* t_Named::FindMemberSlow(const char* name, Site& site, bool create) {
  if (!name) return nullptr;
  if (m_Index.empty() && !m_Members.empty() && !BuildIndex()) {
    // Not indexed (too many members, or names that cannot be interned): by name.
    return create ? GetOrCreateMember(name) : FindMember(name);
  }
  for (int pass = 0; pass < 2; ++pass) {
    size_t low = 0, high = m_Index.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      const int order = std::strcmp(m_Index[middle].atom, name);
      if (order == 0) {
        site = {name, m_Index[middle].atom, static_cast<uint32_t>(middle)};
        return m_Index[middle].cell;
      }
      if (order < 0)
        low = middle + 1;
      else
        high = middle;
    }
    if (!create || pass > 0) break;
    // Absent: made here; the site's interned name serves when it names this text.
    const std::string_view key(name);
    auto it = m_Members.emplace_hint(m_Members.lower_bound(key), key, Var());
    if (m_Scope) BumpNameEpoch();
    if (m_Index.empty() && m_Members.size() > 1) return &it->second;  // not indexed
    IndexInserted(it, site.name == name ? site.atom : nullptr);
    if (m_Index.empty()) return &it->second;
  }
  return create ? GetOrCreateMember(name) : nullptr;
}

Var* t_Named::DeclareMember(const char* name, const char* typeText) {
  if (!name) return nullptr;
  Var* member = FindMember(name);
  if (!member) {
    member = GetOrCreateMember(name);
    if (typeText) member->Declare(typeText);
    return member;
  }
  if (typeText) {
    Var scratch;
    scratch.Declare(typeText);
    if (std::strcmp(scratch.GetTypeName(), member->GetTypeName()) != 0) {
      // Take the declared cell as it is, so that an object type keeps its empty slot.
      member->Swap(scratch);
    }
  }
  return member;
}

bool t_Named::RemoveMember(const char* name) {
  if (!name) return false;
  auto it = m_Members.find(std::string_view(name));
  if (it == m_Members.end()) return false;
  // Release the value after the member is gone: its object may reach this structure.
  Var value;
  value.Swap(it->second);
  if (!m_Index.empty()) {
    const auto place = std::distance(m_Members.begin(), it);
    m_Index.erase(m_Index.begin() + place);
  }
  m_Members.erase(it);
  if (m_Scope) BumpNameEpoch();
  return true;
}

void t_Named::Clear() {
  MemberMap members;
  members.swap(m_Members);
  Changed();
}

void t_Named::CopyFrom(const t_Named& other) {
  if (&other == this) return;
  MemberMap copy;
  for (const auto& [name, value] : other.m_Members) copy.emplace_hint(copy.end(), name, value);
  copy.swap(m_Members);
  Changed();
}

void t_Named::MergeFrom(const t_Named& other) {
  if (&other == this) return;
  ExtensionHold hold(const_cast<t_Named*>(&other));  // a value we overwrite may hold it
  for (const auto& [name, value] : other.m_Members) GetOrCreateMember(name.c_str())->Assign(value);
}

bool t_Named::Serialize(ScriptIO& stream) {
  for (const auto& [name, value] : m_Members) {
    if (name.size() >= 2 && name[0] == '~' && (name[1] == 'p' || name[1] == 'm')) continue;
    if (name.size() > 0xFFFF) {
      base::Trace("struct member name too long to save (%zu bytes)", name.size());
      continue;
    }
    stream.WriteU8(1);
    stream.WriteU16(static_cast<uint16_t>(name.size()));
    stream.Write(name.data(), static_cast<uint32_t>(name.size()));
    value.Serialize(stream);
  }
  stream.WriteU8(0);
  return !stream.HasError();
}

}  // namespace CSS
