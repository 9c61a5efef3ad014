#include "foundation/variant.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace base {

namespace {

int TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}

// Each kind and operation has its own buffer (per thread, so two threads never
// share one).
template <int Slot>
char* NumberBuffer() {
  thread_local char buffer[64];
  return buffer;
}

}  // namespace

// ---- kinds ----

Variant::datatype* Variant::datatype::ToStringTyped() {
  String text;
  ToString(text);
  return new dt_string(text);
}

Variant::dt_void* Variant::dt_void::Instance() {
  static dt_void instance;
  return &instance;
}

const char* dt_int::AsCString() const {
  char* b = NumberBuffer<0>();
  std::snprintf(b, 64, "%d", value);
  return b;
}
void dt_int::ToString(String& out) const { out.Format("%d", value); }

const char* dt_pointer::AsCString() const {
  char* b = NumberBuffer<1>();
  // The pointer's value as a number (an address does not fit "%d" on 64 bits).
  std::snprintf(b, 64, "%lld", static_cast<long long>(reinterpret_cast<intptr_t>(value)));
  return b;
}
void dt_pointer::ToString(String& out) const {
  out.Format("%lld", static_cast<long long>(reinterpret_cast<intptr_t>(value)));
}

// The shortest of six to nine digits that reads back as the same float, so that a value
// written to a file and read again is the value that was written (6 digits alone lose
// colour fractions such as 3 / 255).
static void FloatText(char* b, size_t size, float value) {
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(b, size, "%.*g", digits, static_cast<double>(value));
    if (!std::isfinite(value) || std::strtof(b, nullptr) == value) return;
  }
}

int dt_float::AsInt() const { return TruncateToInt(value); }
const char* dt_float::AsCString() const {
  char* b = NumberBuffer<2>();
  FloatText(b, 64, value);
  return b;
}
void dt_float::ToString(String& out) const {
  char b[64];
  FloatText(b, sizeof b, value);
  out = b;
}

int dt_double::AsInt() const { return TruncateToInt(value); }
const char* dt_double::AsCString() const {
  char* b = NumberBuffer<3>();
  std::snprintf(b, 64, "%g", value);
  return b;
}
void dt_double::ToString(String& out) const { out.Format("%g", value); }

int dt_string::AsInt() const { return AtoI(value.Buffer()); }
float dt_string::AsFloat() const { return static_cast<float>(AtoF(value.Buffer())); }
double dt_string::AsDouble() const { return AtoF(value.Buffer()); }

Variant::datatype* dt_string::ParseTyped() {
  int kind, length;
  ClassifyNumber(value.Buffer(), kind, length);
  if (kind == kIntegerNumber) return new dt_int(ParseInt(value.Buffer()));
  if (kind == kRealNumber) return new dt_double(ParseFloat(value.Buffer()));
  return this;
}

Variant* dt_array::At(int i) {
  if (i < 0) return nullptr;
  if (static_cast<size_t>(i) >= children.size()) children.resize(static_cast<size_t>(i) + 1);
  return &children[static_cast<size_t>(i)];
}

const Variant* dt_array::AtConst(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= children.size()) return nullptr;
  return &children[static_cast<size_t>(i)];
}

void dt_array::Resize(int n) { children.resize(n < 0 ? 0 : static_cast<size_t>(n)); }

Variant::datatype* dt_array::Clone() const {
  auto* copy = new dt_array;
  copy->children = children;
  return copy;
}

Variant::datatype* dt_array::ToStringTyped() {
  for (Variant& child : children) child.ToStringTyped();
  return this;
}

Variant::datatype* dt_array::ParseTyped() {
  for (Variant& child : children) child.ParseTyped();
  return this;
}

dt_element::dt_element(const char* label, int length) {
  if (label) name.Assign(label, length < 0 ? static_cast<int32_t>(std::strlen(label)) : length);
}

Variant::datatype* dt_element::Clone() const {
  auto* copy = new dt_element;
  copy->children = children;
  copy->name = name;
  copy->attributes = attributes;
  copy->kind = kind;
  return copy;
}

Variant* dt_element::Attribute(const char* attributeName) {
  for (AttributeRecord& a : attributes)
    if (SafeStrCmp(a.name.Buffer(), attributeName) == 0) return &a.value;
  attributes.push_back(AttributeRecord{String(attributeName), Variant()});
  return &attributes.back().value;
}

Variant* dt_element::AttributeAt(int i) {
  if (i < 0 || static_cast<size_t>(i) >= attributes.size()) return nullptr;
  return &attributes[static_cast<size_t>(i)].value;
}

const Variant* dt_element::AttributeAt(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= attributes.size()) return nullptr;
  return &attributes[static_cast<size_t>(i)].value;
}

Variant* dt_element::FindAttribute(const char* attributeName) {
  for (AttributeRecord& a : attributes)
    if (SafeStrCmp(a.name.Buffer(), attributeName) == 0) return &a.value;
  return nullptr;
}

const char* dt_element::AttributeName(int i) const {
  if (i < 0 || static_cast<size_t>(i) >= attributes.size()) return nullptr;
  return attributes[static_cast<size_t>(i)].name.Buffer();
}

Variant::datatype* dt_element::ToStringTyped() {
  for (AttributeRecord& a : attributes) a.value.ToStringTyped();
  return dt_array::ToStringTyped();
}

Variant::datatype* dt_element::ParseTyped() {
  for (AttributeRecord& a : attributes) a.value.ParseTyped();
  return dt_array::ParseTyped();
}

// ---- Variant ----

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) Replace(other.m_value->Clone());
  return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    datatype* taken = other.m_value;
    other.m_value = dt_void::Instance();
    Replace(taken);
  }
  return *this;
}

void Variant::Replace(datatype* value) {
  // The new value may belong to a child of the old one: release afterwards.
  datatype* old = m_value;
  m_value = value ? value : dt_void::Instance();
  if (old != m_value) old->Release();
}

void Variant::Clear() { Replace(dt_void::Instance()); }

void Variant::TakeFrom(Variant& other) {
  if (this == &other) return;
  datatype* taken = other.m_value;
  other.m_value = dt_void::Instance();
  Replace(taken);
}

void Variant::SetInt(int value) { Replace(new dt_int(value)); }
void Variant::SetPointer(void* value) { Replace(new dt_pointer(value)); }
void Variant::SetFloat(float value) { Replace(new dt_float(value)); }
void Variant::SetDouble(double value) { Replace(new dt_double(value)); }

void Variant::SetString(const char* text, int length) {
  if (!text) {
    Clear();
    return;
  }
  Replace(new dt_string(text, length < 0 ? static_cast<int>(std::strlen(text)) : length));
}

void Variant::SetElement(const char* label, int length) { Replace(new dt_element(label, length)); }

void Variant::SetArray(int n) {
  if (m_value->IsArray()) {
    m_value->Resize(n);
    return;
  }
  auto* array = new dt_array;
  array->children.resize(n < 0 ? 0 : static_cast<size_t>(n));
  Replace(array);
}

Variant& Variant::At(int i) {
  if (i < 0) {
    // No such cell: hand out a scratch cell instead of corrupting memory.
    thread_local Variant scratch;
    scratch.Clear();
    return scratch;
  }
  if (!m_value->IsArray()) {
    auto* array = new dt_array;
    array->children.resize(static_cast<size_t>(i) + 1);
    Replace(array);
  }
  return *m_value->At(i);
}

bool Variant::GetAttributeString(const char* name, String& out) const {
  const Variant* a = FindAttribute(name);
  if (!a) return false;
  out = a->AsCString();
  return true;
}

bool Variant::GetAttributeFloat(const char* name, float& out) const {
  const Variant* a = FindAttribute(name);
  if (!a) return false;
  out = a->AsFloat();
  return true;
}

bool Variant::GetAttributeInt(const char* name, int& out) const {
  const Variant* a = FindAttribute(name);
  if (!a) return false;
  out = a->AsInt();
  return true;
}

bool Variant::GetAttributeBool(const char* name, bool& out) const {
  const Variant* a = FindAttribute(name);
  if (!a) return false;
  out = a->AsInt() != 0;
  return true;
}

const Variant* Variant::FindChild(const char* label) const {
  if (!IsElement()) return nullptr;
  for (const Variant& child : static_cast<const dt_element*>(m_value)->children)
    if (child.IsElement() && SafeStrCmp(child.GetName(), label) == 0) return &child;
  return nullptr;
}

Variant* Variant::FindChild(const char* label) {
  return const_cast<Variant*>(static_cast<const Variant*>(this)->FindChild(label));
}

Variant& Variant::AppendElement(const char* label) {
  Variant& child = At(Count());
  child.SetElement(label);
  return child;
}

Variant& Variant::Append(const Variant& value) {
  Variant copy(value);  // the value may be one of our own children
  Variant& child = At(Count());
  child.TakeFrom(copy);
  return child;
}

Variant& Variant::GetOrAddChild(const char* label) {
  if (Variant* found = FindChild(label)) return *found;
  return AppendElement(label);
}

Variant* Variant::FindChildWhere(const char* attribute, const char* value) {
  if (!IsArray()) return nullptr;
  for (Variant& child : static_cast<dt_array*>(m_value)->children) {
    if (!child.IsElement()) continue;
    const Variant* a = child.FindAttribute(attribute);
    if (a && SafeStrCmp(a->AsCString(), value) == 0) return &child;
  }
  return nullptr;
}

void Variant::RemoveChildrenWhere(const char* attribute, const char* value) {
  if (!IsArray()) return;
  for (Variant& child : static_cast<dt_array*>(m_value)->children) {
    if (!child.IsElement()) continue;
    const Variant* a = child.FindAttribute(attribute);
    if (a && SafeStrCmp(a->AsCString(), value) == 0) child.Clear();
  }
  CompactChildren();
}

void Variant::RemoveChildrenNamed(const char* label) {
  if (!IsArray()) return;
  for (Variant& child : static_cast<dt_array*>(m_value)->children)
    if (child.IsElement() && SafeStrCmp(child.GetName(), label) == 0) child.Clear();
  CompactChildren();
}

void Variant::CompactChildren() {
  if (!IsArray()) return;
  std::vector<Variant>& children = static_cast<dt_array*>(m_value)->children;
  size_t empty = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].IsVoid())
      ++empty;
    else if (empty > 0)
      children[i - empty].TakeFrom(children[i]);
  }
  if (empty > 0) children.resize(children.size() - empty);
}

void Variant::SetAttributeDeep(const char* name, const Variant& value) {
  if (!IsElement()) return;
  *Attribute(name) = value;
  for (Variant& child : static_cast<dt_array*>(m_value)->children) child.SetAttributeDeep(name, value);
}

void Variant::SortChildrenByAttribute(const char* name) {
  if (!IsArray() || Count() < 2) return;
  std::vector<Variant>& children = static_cast<dt_array*>(m_value)->children;
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (size_t i = 0; i + 1 < children.size(); ++i) {
      Variant& a = children[i];
      Variant& b = children[i + 1];
      if (!a.IsElement() || !b.IsElement()) continue;
      const Variant* va = a.FindAttribute(name);
      const Variant* vb = b.FindAttribute(name);
      if (!va || !vb) continue;
      // Copy the first text: numbers of one kind share a conversion buffer.
      String first(va->AsCString());
      if (SafeStrCmp(first.Buffer(), vb->AsCString()) > 0) {
        Variant temp;
        temp.TakeFrom(a);
        a.TakeFrom(b);
        b.TakeFrom(temp);
        swapped = true;
      }
    }
  }
}

void Variant::ToStringTyped() { Replace(m_value->ToStringTyped()); }
void Variant::ParseTyped() { Replace(m_value->ParseTyped()); }

namespace {

// Calls visit(part, length) for each non-empty '/'-separated part; stops when
// visit returns false. Works on the caller's text without copying or state.
template <class F>
bool ForEachPart(const char* path, F visit) {
  if (!path) return true;
  const char* p = path;
  while (*p) {
    while (*p == '/') ++p;
    const char* start = p;
    while (*p && *p != '/') ++p;
    if (p > start && !visit(start, static_cast<size_t>(p - start))) return false;
  }
  return true;
}

}  // namespace

Variant* Variant::Path(Variant* root, const char* path, bool create) {
  if (!root) return nullptr;
  Variant* node = root;
  std::string part;
  bool complete = ForEachPart(path, [&](const char* start, size_t length) {
    part.assign(start, length);
    Variant* next = node->FindChild(part.c_str());
    if (!next) {
      if (!create) return false;
      next = &node->AppendElement(part.c_str());
    }
    node = next;
    return true;
  });
  return complete ? node : nullptr;
}

const Variant* Variant::Path(const Variant* root, const char* path) {
  return Path(const_cast<Variant*>(root), path, false);
}

Variant* Variant::FindPathAttribute(Variant* root, const char* path, bool create) {
  if (!root || !path) return nullptr;
  const char* leaf = PathLeaf(path);
  std::string elementPath(path, static_cast<size_t>(leaf - path));
  Variant* node = Path(root, elementPath.c_str(), create);
  if (!node) return nullptr;
  return create ? node->Attribute(leaf) : node->FindAttribute(leaf);
}

const char* PathLeaf(const char* path) {
  if (!path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace base
