#include "foundation/packed_tree.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace base {

namespace {

const char kNotAString[] = "error: not a string";

uint32_t FloatBits(float f) { return std::bit_cast<uint32_t>(f); }

[[maybe_unused]] uint32_t ToLittle(uint32_t v) {
  if constexpr (std::endian::native == std::endian::big)
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
  return v;
}

int TruncateToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int>(v);
}

bool IsTextNode(const Variant& v) {
  return v.IsElement() && static_cast<const dt_element*>(v.Value())->kind == dt_element::NodeKind::Text;
}

// Comments and other markup read from XML carry no data and are left out of
// packed trees.
bool IsComment(const Variant& v) {
  if (!v.IsElement()) return false;
  dt_element::NodeKind kind = static_cast<const dt_element*>(v.Value())->kind;
  return kind == dt_element::NodeKind::Comment || kind == dt_element::NodeKind::Unknown;
}

// Words a Variant takes when packed.
uint64_t Measure(const Variant& v) {
  if (IsTextNode(v)) {
    const char* name = v.GetName();
    return 3 + (name ? std::strlen(name) : 0) / 4;
  }
  if (v.IsElement()) {
    uint64_t words = 7;
    int a = v.AttributeCount();
    for (int i = 0; i < a; ++i) words += 1 + Measure(*v.AttributeAt(i));
    uint64_t c = 0;
    for (int i = 0, n = v.Count(); i < n; ++i) {
      const Variant& child = *v.ChildAt(i);
      if (IsComment(child)) continue;
      words += Measure(child);
      ++c;
    }
    return words + static_cast<uint64_t>(a) + c;
  }
  if (v.IsString()) return 3 + static_cast<uint64_t>(v.Count()) / 4;
  if (v.IsInt() || v.IsFloat() || v.IsDouble()) return 2;
  return 1;
}

void PutString(uint32_t* w, const char* text, uint32_t n) {
  w[0] = PackedTree::kString;
  w[1] = n;
  uint32_t words = n / 4 + 1;
  w[2 + words - 1] = 0;  // terminator and padding
  if (n) std::memcpy(w + 2, text, n);
}

// Writes v at w; returns the words written.
uint32_t Pack(uint32_t* w, const Variant& v) {
  if (IsTextNode(v)) {
    const char* name = v.GetName();
    uint32_t n = name ? static_cast<uint32_t>(std::strlen(name)) : 0;
    PutString(w, name, n);
    return n / 4 + 3;
  }
  if (v.IsElement()) {
    uint32_t a = static_cast<uint32_t>(v.AttributeCount());
    uint32_t c = 0;
    w[0] = PackedTree::kElement;
    w[2] = LabelDictionary::GetId(v.GetName());
    uint32_t p = 7;
    std::vector<uint32_t> offsets;
    offsets.reserve(a + c);
    for (uint32_t i = 0; i < a; ++i) {
      offsets.push_back(p);
      w[p] = LabelDictionary::GetId(v.AttributeName(static_cast<int>(i)));
      p += 1 + Pack(w + p + 1, *v.AttributeAt(static_cast<int>(i)));
    }
    for (int i = 0, n = v.Count(); i < n; ++i) {
      const Variant& child = *v.ChildAt(i);
      if (IsComment(child)) continue;
      offsets.push_back(p);
      p += Pack(w + p, child);
      ++c;
    }
    w[3] = a;
    w[4] = p;
    w[5] = c;
    w[6] = p + a;
    for (uint32_t o : offsets) w[p++] = o;
    w[1] = p;
    return p;
  }
  if (v.IsString()) {
    uint32_t n = static_cast<uint32_t>(v.Count());
    PutString(w, v.AsCString(), n);
    return n / 4 + 3;
  }
  if (v.IsInt()) {
    w[0] = PackedTree::kInt;
    w[1] = static_cast<uint32_t>(v.AsInt());
    return 2;
  }
  if (v.IsFloat() || v.IsDouble()) {
    w[0] = PackedTree::kFloat;
    w[1] = FloatBits(v.AsFloat());
    return 2;
  }
  w[0] = PackedTree::kVoid;
  return 1;
}

// Size of the node at pos when it is well formed and fits in [pos, limit), else 0.
// The layout must be exactly the packed order (attributes, children, tables),
// so every word is visited once and no node can be reached twice.
uint64_t CheckNode(const uint32_t* w, uint64_t pos, uint64_t limit, int depth, bool valueOnly) {
  if (pos >= limit) return 0;
  uint64_t room = limit - pos;
  switch (w[pos]) {
    case PackedTree::kVoid:
      return 1;
    case PackedTree::kInt:
    case PackedTree::kFloat:
      return room >= 2 ? 2 : 0;
    case PackedTree::kString: {
      if (room < 2) return 0;
      uint64_t n = w[pos + 1];
      uint64_t size = n / 4 + 3;
      if (size > room) return 0;
      const char* text = reinterpret_cast<const char*>(w + pos + 2);
      return text[n] == 0 ? size : 0;
    }
    case PackedTree::kElement: {
      if (valueOnly || depth >= PackedTree::kMaxDepth || room < 7) return 0;
      uint64_t size = w[pos + 1];
      if (size < 7 || size > room) return 0;
      uint64_t a = w[pos + 3], attrTable = w[pos + 4];
      uint64_t c = w[pos + 5], childTable = w[pos + 6];
      if (attrTable + a > size || childTable + c > size) return 0;
      uint64_t p = 7;
      for (uint64_t i = 0; i < a; ++i) {
        if (p + 1 >= size || w[pos + attrTable + i] != p) return 0;
        uint64_t value = CheckNode(w, pos + p + 1, pos + size, depth + 1, true);
        if (!value) return 0;
        p += 1 + value;
      }
      for (uint64_t i = 0; i < c; ++i) {
        if (p >= size || w[pos + childTable + i] != p) return 0;
        uint64_t child = CheckNode(w, pos + p, pos + size, depth + 1, false);
        if (!child) return 0;
        p += child;
      }
      if (attrTable != p || childTable != p + a || p + a + c != size) return 0;
      return size;
    }
    default:
      return 0;
  }
}

void CollectLabels(PackedTree::Node node, std::set<LabelId>& ids) {
  if (!PackedTree::IsElement(node)) return;
  if (node[2]) ids.insert(node[2]);
  for (int32_t i = 0, a = PackedTree::AttributeCount(node); i < a; ++i)
    if (LabelId id = PackedTree::AttributeLabel(node, i)) ids.insert(id);
  for (int32_t i = 0, c = PackedTree::ChildCount(node); i < c; ++i)
    CollectLabels(PackedTree::Child(node, i), ids);
}

// The stored label keys and the ids they stand for here, sorted by key.
using LabelMap = std::vector<std::pair<uint32_t, LabelId>>;

void Remap(uint32_t* node, const LabelMap& map) {
  if (node[0] != PackedTree::kElement) return;
  auto lookup = [&](uint32_t key) -> LabelId {
    if (key == 0) return 0;
    // The last entry of a key counts, should a table name one twice.
    auto after =
        std::upper_bound(map.begin(), map.end(), key,
                         [](uint32_t k, const std::pair<uint32_t, LabelId>& e) { return k < e.first; });
    return after == map.begin() || (after - 1)->first != key ? 0 : (after - 1)->second;
  };
  node[2] = lookup(node[2]);
  for (uint32_t i = 0; i < node[3]; ++i) {
    uint32_t& label = node[node[node[4] + i]];
    label = lookup(label);
  }
  for (uint32_t i = 0; i < node[5]; ++i) Remap(node + node[node[6] + i], map);
}

// Byte sources and sinks of the stored form.
// Remaining() is what the source is known to hold, SIZE_MAX when unknown.
struct FileSource {
  File& file;
  bool Get(void* dest, size_t n) { return n == 0 || file.Read(dest, static_cast<int32_t>(n)); }
  size_t Remaining() const {
    if (file.GetMode() == File::COMPRESSED_READING) return static_cast<size_t>(file.GetBytesLeft());
    if (file.GetMode() == File::READING) {
      int64_t left = static_cast<int64_t>(file.GetSize()) - file.Tell();
      return left > 0 ? static_cast<size_t>(left) : 0;
    }
    return SIZE_MAX;
  }
};
struct StreamSource {
  std::istream& in;
  bool Get(void* dest, size_t n) {
    if (n == 0) return true;
    in.read(static_cast<char*>(dest), static_cast<std::streamsize>(n));
    return static_cast<size_t>(in.gcount()) == n;
  }
  size_t Remaining() const { return SIZE_MAX; }
};
struct MemorySource {
  const unsigned char* data;
  size_t left;
  bool Get(void* dest, size_t n) {
    if (n > left) return false;
    if (n) std::memcpy(dest, data, n);
    data += n;
    left -= n;
    return true;
  }
  size_t Remaining() const { return left; }
};
struct FileSink {
  File& file;
  bool Put(const void* src, size_t n) { return n == 0 || file.Write(src, static_cast<int32_t>(n)); }
};
struct StreamSink {
  std::ostream& out;
  bool Put(const void* src, size_t n) {
    out.write(static_cast<const char*>(src), static_cast<std::streamsize>(n));
    return static_cast<bool>(out);
  }
};

template <class Source>
bool GetU32(Source& s, uint32_t& v) {
  unsigned char b[4];
  if (!s.Get(b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

template <class Sink>
bool PutU32(Sink& s, uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  return s.Put(b, 4);
}

// Reads n bytes in bounded steps, so a damaged length never allocates more
// than the data that is actually there (plus one step).
template <class Source>
bool GetBytes(Source& s, size_t n, std::string& out) {
  constexpr size_t kStep = size_t(1) << 16;
  out.clear();
  if (n > s.Remaining()) return false;
  while (out.size() < n) {
    size_t step = n - out.size() < kStep ? n - out.size() : kStep;
    size_t at = out.size();
    out.resize(at + step);
    if (!s.Get(out.data() + at, step)) return false;
  }
  return true;
}

template <class Sink>
bool WriteTo(const PackedTree& tree, Sink& sink) {
  std::set<LabelId> ids;
  CollectLabels(tree.Root(), ids);
  for (LabelId id : ids) {
    uint32_t n = static_cast<uint32_t>(LabelDictionary::GetLength(id));
    if (!PutU32(sink, id) || !PutU32(sink, n) || !sink.Put(LabelDictionary::GetText(id), n)) return false;
  }
  if (!PutU32(sink, 0)) return false;
  uint32_t bytes = static_cast<uint32_t>(tree.Count()) * 4;
  if (!PutU32(sink, bytes)) return false;
  if constexpr (std::endian::native == std::endian::little) return sink.Put(tree.Words(), bytes);
  for (int32_t i = 0; i < tree.Count(); ++i)
    if (!PutU32(sink, tree.Words()[i])) return false;
  return true;
}

}  // namespace

// ---- object ----

PackedTree::PackedTree(const PackedTree& other) {
  if (other.m_count > 0) {
    Reserve(other.m_count);
    std::memcpy(m_words, other.m_words, static_cast<size_t>(other.m_count) * 4);
    m_count = other.m_count;
  }
}

PackedTree::PackedTree(PackedTree&& other) noexcept
    : m_words(other.m_words), m_count(other.m_count), m_capacity(other.m_capacity) {
  other.m_words = nullptr;
  other.m_count = other.m_capacity = 0;
}

PackedTree& PackedTree::operator=(const PackedTree& other) {
  if (this != &other) {
    PackedTree copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PackedTree& PackedTree::operator=(PackedTree&& other) noexcept {
  if (this != &other) {
    std::free(m_words);
    m_words = other.m_words;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
    other.m_words = nullptr;
    other.m_count = other.m_capacity = 0;
  }
  return *this;
}

PackedTree::~PackedTree() { std::free(m_words); }

void PackedTree::Clear() {
  std::free(m_words);
  m_words = nullptr;
  m_count = m_capacity = 0;
}

void PackedTree::Reserve(int32_t n) {
  if (n <= 0) {
    Clear();
    return;
  }
  void* block = std::realloc(m_words, static_cast<size_t>(n) * 4);
  if (!block) std::abort();
  m_words = static_cast<uint32_t*>(block);
  m_capacity = n;
  if (m_count > n) m_count = n;
}

uint32_t* PackedTree::GrowSlow(int32_t words) {
  int64_t need = static_cast<int64_t>(m_count) + words;
  if (words < 0 || need > INT32_MAX) return nullptr;
  if (need > m_capacity) {
    int64_t want = static_cast<int64_t>(m_capacity) * 2;
    if (want < need) want = need;
    if (want < 64) want = 64;
    if (want > INT32_MAX) want = INT32_MAX;
    Reserve(static_cast<int32_t>(want));
  }
  uint32_t* at = m_words + m_count;
  m_count = static_cast<int32_t>(need);
  return at;
}

void PackedTree::FromVariant(const Variant& tree) {
  uint64_t words = Measure(tree);
  if (words > static_cast<uint64_t>(INT32_MAX)) {
    Trace("packed tree: the tree is too large to pack (%llu words)", static_cast<unsigned long long>(words));
    Clear();
    return;
  }
  std::free(m_words);
  m_words = static_cast<uint32_t*>(std::malloc(words * 4));
  if (!m_words) std::abort();
  m_capacity = static_cast<int32_t>(words);
  m_count = static_cast<int32_t>(Pack(m_words, tree));
}

void PackedTree::ToVariant(Node node, Variant& out) {
  if (IsEmpty(node)) {
    out.Clear();
    return;
  }
  switch (node[0]) {
    case kInt:
      out.SetInt(IntValue(node));
      return;
    case kFloat:
      out.SetFloat(FloatValue(node));
      return;
    case kString:
      out.SetString(AsString(node), static_cast<int>(node[1]));
      return;
    case kElement: {
      out.SetElement(LabelDictionary::GetText(node[2]));
      for (int32_t i = 0, a = AttributeCount(node); i < a; ++i)
        ToVariant(AttributeValue(node, i), *out.Attribute(LabelDictionary::GetText(AttributeLabel(node, i))));
      int32_t c = ChildCount(node);
      if (c > 0) {
        out.SetArray(c);
        for (int32_t i = 0; i < c; ++i) ToVariant(Child(node, i), *out.ChildAt(i));
      }
      return;
    }
    default:
      out.Clear();
  }
}

void PackedTree::CopyFrom(Node node) {
  uint32_t size = NodeSize(node);
  if (size == 0) {
    Clear();
    return;
  }
  auto* block = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(size) * 4));
  if (!block) std::abort();
  std::memcpy(block, node, static_cast<size_t>(size) * 4);  // node may lie in our own buffer
  std::free(m_words);
  m_words = block;
  m_count = m_capacity = static_cast<int32_t>(size);
}

// ---- accessors ----

uint32_t PackedTree::NodeSize(Node node) {
  if (!node) return 0;
  switch (node[0]) {
    case kVoid:
      return 1;
    case kInt:
    case kFloat:
      return 2;
    case kString:
      return node[1] / 4 + 3;
    case kElement:
      return node[1];
    default:
      return 0;
  }
}

const char* PackedTree::AsString(Node node) {
  if (!node || node[0] != kString) return kNotAString;
  return reinterpret_cast<const char*>(node + 2);
}

float PackedTree::FloatValue(Node node) { return std::bit_cast<float>(node[1]); }

PackedTree::Node PackedTree::Child(Node node, int32_t i) {
  if (!IsElement(node) || i < 0 || static_cast<uint32_t>(i) >= node[5]) return nullptr;
  return node + node[node[6] + static_cast<uint32_t>(i)];
}

LabelId PackedTree::AttributeLabel(Node node, int32_t i) {
  if (!IsElement(node) || i < 0 || static_cast<uint32_t>(i) >= node[3]) return 0;
  return node[node[node[4] + static_cast<uint32_t>(i)]];
}

PackedTree::Node PackedTree::AttributeValue(Node node, int32_t i) {
  if (!IsElement(node) || i < 0 || static_cast<uint32_t>(i) >= node[3]) return nullptr;
  return node + node[node[4] + static_cast<uint32_t>(i)] + 1;
}

PackedTree::Node PackedTree::FindChildElement(Node node, base::LabelId id, int32_t n) {
  for (int32_t i = 0, c = ChildCount(node); i < c; ++i) {
    Node child = Child(node, i);
    if (child[0] == kElement && child[2] == id && n-- == 0) return child;
  }
  return nullptr;
}

PackedTree::Node PackedTree::FindAttributeById(Node node, base::LabelId id) {
  for (int32_t i = 0, a = AttributeCount(node); i < a; ++i)
    if (AttributeLabel(node, i) == id) return AttributeValue(node, i);
  return nullptr;
}

PackedTree::Node PackedTree::FindAttribute(Node node, const char* text) {
  if (!node) return nullptr;
  return FindAttributeById(node, LabelDictionary::GetId(text));
}

bool PackedTree::GetAttributeIntById(Node node, base::LabelId id, int& out) {
  Node v = FindAttributeById(node, id);
  if (IsEmpty(v)) return false;
  out = v[0] == kInt ? IntValue(v) : v[0] == kFloat ? TruncateToInt(FloatValue(v)) : 0;
  return true;
}

bool PackedTree::GetAttributeFloatById(Node node, base::LabelId id, float& out) {
  Node v = FindAttributeById(node, id);
  if (IsEmpty(v)) return false;
  out = v[0] == kFloat ? FloatValue(v) : v[0] == kInt ? static_cast<float>(IntValue(v)) : 0.0f;
  return true;
}

bool PackedTree::GetAttributeStringById(Node node, base::LabelId id, String& out) {
  Node v = FindAttributeById(node, id);
  if (IsEmpty(v)) return false;
  if (v[0] == kString)
    out.Assign(AsString(v), static_cast<int32_t>(v[1]));
  else
    out = kNotAString;
  return true;
}

bool PackedTree::GetAttributeInt(Node node, const char* text, int& out) {
  base::LabelId id = LabelDictionary::Find(text);
  return id && GetAttributeIntById(node, id, out);
}

bool PackedTree::GetAttributeFloat(Node node, const char* text, float& out) {
  base::LabelId id = LabelDictionary::Find(text);
  return id && GetAttributeFloatById(node, id, out);
}

bool PackedTree::GetAttributeString(Node node, const char* text, String& out) {
  base::LabelId id = LabelDictionary::Find(text);
  return id && GetAttributeStringById(node, id, out);
}

// ---- stored form ----

bool PackedTree::Write(File& file) const {
  FileSink sink{file};
  return WriteTo(*this, sink);
}

bool PackedTree::Write(std::ostream& out) const {
  StreamSink sink{out};
  return WriteTo(*this, sink);
}

template <class Source>
bool PackedTree::ReadFrom(Source& source) {
  Clear();
  LabelMap map;
  std::string text;
  for (;;) {
    uint32_t key, n;
    if (!GetU32(source, key)) {
      Trace("packed tree: the label table ends early");
      return false;
    }
    if (key == 0) break;
    if (!GetU32(source, n) || !GetBytes(source, n, text)) {
      Trace("packed tree: the label table ends early");
      return false;
    }
    map.emplace_back(key, LabelDictionary::GetId(text.data(), text.size()));
  }
  // Our writer stores the keys in ascending order; another order is sorted here.
  auto byKey = [](const LabelMap::value_type& a, const LabelMap::value_type& b) { return a.first < b.first; };
  if (!std::is_sorted(map.begin(), map.end(), byKey)) std::stable_sort(map.begin(), map.end(), byKey);
  uint32_t bytes;
  if (!GetU32(source, bytes) || bytes % 4 != 0) {
    Trace("packed tree: bad word-array size");
    return false;
  }
  if (bytes == 0) return true;
  int32_t count = static_cast<int32_t>(bytes / 4);
  bool read;
  if (source.Remaining() != SIZE_MAX) {
    // The size is known to be there: one bulk read straight into the buffer.
    read = bytes <= source.Remaining();
    if (read) {
      Reserve(count);
      read = source.Get(m_words, bytes);
    }
  } else {
    std::string data;
    read = GetBytes(source, bytes, data);
    if (read) {
      Reserve(count);
      std::memcpy(m_words, data.data(), bytes);
    }
  }
  if (!read) {
    Clear();
    Trace("packed tree: the word array ends early (%u bytes expected)", bytes);
    return false;
  }
  m_count = count;
  if constexpr (std::endian::native != std::endian::little)
    for (int32_t i = 0; i < count; ++i) m_words[i] = ToLittle(m_words[i]);
  if (CheckNode(m_words, 0, static_cast<uint64_t>(count), 0, false) != static_cast<uint64_t>(count)) {
    Trace("packed tree: damaged word array (%d words)", count);
    Clear();
    return false;
  }
  Remap(m_words, map);
  return true;
}

bool PackedTree::Read(File& file) {
  FileSource source{file};
  return ReadFrom(source);
}

bool PackedTree::Read(std::istream& in) {
  StreamSource source{in};
  return ReadFrom(source);
}

bool PackedTree::Read(const void* data, size_t size) {
  MemorySource source{static_cast<const unsigned char*>(data), size};
  return ReadFrom(source);
}

bool PackedTree::Read(const void* data, size_t size, size_t& used) {
  MemorySource source{static_cast<const unsigned char*>(data), size};
  const bool ok = ReadFrom(source);
  used = ok ? size - source.left : 0;
  return ok;
}

// ---- Variant's packed form ----

bool Variant::SavePacked(std::ostream& out) const {
  PackedTree tree;
  tree.FromVariant(*this);
  return tree.Write(out);
}

bool Variant::LoadPacked(std::istream& in) {
  PackedTree tree;
  if (!tree.Read(in)) {
    Clear();
    return false;
  }
  PackedTree::ToVariant(tree.Root(), *this);
  return true;
}

bool Variant::LoadPacked(const void* data, size_t size, size_t& used) {
  PackedTree tree;
  if (!tree.Read(data, size, used)) {
    Clear();
    return false;
  }
  PackedTree::ToVariant(tree.Root(), *this);
  return true;
}

bool Variant::SavePacked(File& file) const {
  PackedTree tree;
  tree.FromVariant(*this);
  return tree.Write(file);
}

bool Variant::LoadPacked(File& file) {
  PackedTree tree;
  if (!tree.Read(file)) {
    Clear();
    return false;
  }
  PackedTree::ToVariant(tree.Root(), *this);
  return true;
}

}  // namespace base
