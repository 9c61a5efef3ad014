#include "script/named.h"

#include <cstring>
#include <string_view>

#include "foundation/trace.h"
#include "script/script_io.h"

namespace CSS {

namespace {
VarExtension* CreateNamed() { return new t_Named; }
}  // namespace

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
  }
  return &it->second;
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
  m_Members.erase(it);
  m_Stamp = NewStamp();
  if (m_Scope) BumpNameEpoch();
  return true;
}

void t_Named::Clear() {
  MemberMap members;
  members.swap(m_Members);
  m_Stamp = NewStamp();
  if (m_Scope) BumpNameEpoch();
}

void t_Named::CopyFrom(const t_Named& other) {
  if (&other == this) return;
  MemberMap copy;
  for (const auto& [name, value] : other.m_Members) copy.emplace_hint(copy.end(), name, value);
  copy.swap(m_Members);
  m_Stamp = NewStamp();
  if (m_Scope) BumpNameEpoch();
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
