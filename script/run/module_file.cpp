#include "script/run/module_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string_view>

#include "backend/sys/files.h"
#include "backend/sys/paths.h"
#include "foundation/trace.h"
#include "script/run/bincode.h"
#include "script/run/free_blocks.h"

namespace CSS {

#if CSS_KEEP_FREED_BLOCKS
namespace {
// Every compiled function has two pools (its names and its variables' names), made and
// freed with it: a few thousand freed ones are kept for the next compilation.
thread_local FreeBlocks<sizeof(Vocabulary), 8192> t_FreePools;
}  // namespace
#endif
CSS_NEW_FROM_FREE_BLOCKS(Vocabulary, t_FreePools)

// ---- Vocabulary ----------------------------------------------------------------------

namespace {
// Byte order of unsigned characters, a shorter prefix first.
inline int CompareBytes(const char* a, const char* b) {
  // Names are short: compared here byte by byte, as unsigned char like strcmp.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
  for (;; ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
    if (*p == 0) return 0;
  }
}
constexpr int32_t kChunkSize = 4096;

// Calls `visit(ordinal, offset, text)` for each string after the empty one, in the
// order they were added, until it returns true.
template <class Visit>
void EachString(const Vocabulary& pool, Visit visit) {
  int32_t ordinal = 0;
  for (int32_t offset = 1; offset < pool.UsedSize(); ++ordinal) {
    const char* s = pool.StringAt(offset);
    if (visit(ordinal, offset, s)) return;
    offset += static_cast<int32_t>(std::strlen(s)) + 1;
  }
}
}  // namespace

Vocabulary::~Vocabulary() = default;

namespace {
// Never destroyed: pools retired late in the program's life stay reachable until it ends.
std::vector<ahead::tRefPtr<Vocabulary>>& RetiredPools() {
  static auto* pools = new std::vector<ahead::tRefPtr<Vocabulary>>;
  return *pools;
}
}  // namespace

void Vocabulary::Retire(ahead::tRefPtr<Vocabulary> pool) {
  if (pool) RetiredPools().push_back(std::move(pool));
}

void Vocabulary::FreeRetired() {
  std::vector<ahead::tRefPtr<Vocabulary>> pools;
  pools.swap(RetiredPools());
}

Vocabulary::Chunk& Vocabulary::NewChunk(int32_t start, int32_t capacity) {
  Chunk& chunk = m_ChunkCount == 0 ? m_First : m_More.emplace_back();
  chunk.start = start;
  chunk.used = 0;
  chunk.capacity = capacity;
  if (m_ChunkCount == 0 && capacity <= kInlineBytes) {
    chunk.owned.reset();
    chunk.bytes = m_Inline;
  } else {
    chunk.owned.reset(new char[static_cast<size_t>(capacity)]);
    chunk.bytes = chunk.owned.get();
  }
  ++m_ChunkCount;
  return chunk;
}

int32_t Vocabulary::Append(const char* text, size_t length) {
  if (m_Used == 0 && length > 0) Append("", 0);  // offset 0 is the empty string
  const int32_t need = static_cast<int32_t>(length + 1);
  Chunk* last = m_ChunkCount ? &ChunkAt(m_ChunkCount - 1) : nullptr;
  if (!last || last->capacity - last->used < need) {
    // Most pools hold a few names: the first chunk is small, later ones grow.
    const int32_t grown = last ? std::min(kChunkSize, last->capacity * 2) : kInlineBytes;
    last = &NewChunk(m_Used, std::max(grown, need));
  }
  Chunk& chunk = *last;
  std::memcpy(chunk.bytes + chunk.used, text, length);
  chunk.bytes[chunk.used + static_cast<int32_t>(length)] = '\0';
  const int32_t offset = chunk.start + chunk.used;
  chunk.used += need;
  m_Used += need;
  return offset;
}

int32_t Vocabulary::Add(const char* text) {
  if (!text) return -1;
  int32_t position = 0;
  if (const int32_t found = Find(text, &position); found >= 0) return found;
  const size_t length = std::strlen(text);
  if (length >= 0x7FFFFFF0u - static_cast<size_t>(m_Used)) return -1;
  // An empty pool starts with the empty string; Find has found it in any other.
  if (length == 0) return Append("", 0);
  int32_t offset = Append(text, length);
  if (m_Index.capacity() == 0) m_Index.reserve(8);  // most pools hold a few names
  m_Index.insert(m_Index.begin() + position, offset);
  return offset;
}

int32_t Vocabulary::Find(const char* text, int32_t* position) const {
  if (!text) return -1;
  // A binary search of the index, the strings found by `at(offset)`.
  const auto search = [&](auto at) {
    auto it = std::lower_bound(m_Index.begin(), m_Index.end(), text, [&](int32_t offset, const char* t) {
      return CompareBytes(at(offset), t) < 0;
    });
    if (position) *position = static_cast<int32_t>(it - m_Index.begin());
    if (it != m_Index.end() && CompareBytes(at(*it), text) == 0) return *it;
    if (*text == '\0' && m_Used > 0) return 0;  // the empty string lives at offset 0
    return -1;
  };
  // One chunk (a pool of a few names): its strings are at their offsets from its start.
  if (m_ChunkCount == 1) return search([base = m_First.bytes](int32_t offset) { return base + offset; });
  return search([this](int32_t offset) { return StringAt(offset); });
}

const char* Vocabulary::StringAt(int32_t offset) const {
  if (offset < 0 || offset >= m_Used) return nullptr;
  // The first chunk starts at 0; a later one holds the offset when it starts at or
  // before it.
  if (m_More.empty() || offset < m_More.front().start) return m_First.bytes + offset;
  auto it = std::upper_bound(m_More.begin(), m_More.end(), offset,
                             [](int32_t o, const Chunk& c) { return o < c.start; });
  const Chunk& chunk = *(it - 1);
  return chunk.bytes + (offset - chunk.start);
}

const char* Vocabulary::StringAtIndex(int32_t i) const {
  if (i < 0 || i >= IndexCount()) return nullptr;
  return StringAt(m_Index[i]);
}

int32_t Vocabulary::OrdinalOf(const char* text) const {
  int32_t found = -1;
  if (text)
    EachString(*this, [&](int32_t ordinal, int32_t, const char* s) {
      if (std::strcmp(s, text) == 0) found = ordinal;
      return found >= 0;
    });
  return found;
}

const char* Vocabulary::StringByOrdinal(int32_t n) const {
  const char* found = nullptr;
  EachString(*this, [&](int32_t ordinal, int32_t, const char* s) {
    if (ordinal == n) found = s;
    return found != nullptr;
  });
  return found;
}

void Vocabulary::CopyFrom(const Vocabulary& other) {
  if (&other == this) return;
  Clear();
  std::vector<uint8_t> bytes;
  for (int32_t i = 0; i < other.m_ChunkCount; ++i) {
    const Chunk& c = other.ChunkAt(i);
    bytes.insert(bytes.end(), c.bytes, c.bytes + c.used);
  }
  Load(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void Vocabulary::Clear() {
  m_First.owned.reset();
  m_First.bytes = nullptr;
  m_More.clear();
  m_ChunkCount = 0;
  m_Index.clear();
  m_Used = 0;
}

void Vocabulary::Write(ScriptIO& stream) const {
  stream.WriteU32(static_cast<uint32_t>(m_Used));
  for (int32_t i = 0; i < m_ChunkCount; ++i) {
    const Chunk& c = ChunkAt(i);
    stream.Write(c.bytes, static_cast<uint32_t>(c.used));
  }
}

bool Vocabulary::Load(const uint8_t* bytes, uint32_t size) {
  if (size == 0) {
    Clear();
    return true;
  }
  if (!bytes || bytes[0] != 0 || bytes[size - 1] != 0 || size > 0x7FFFFFF0u) return false;
  Clear();
  Chunk& chunk = NewChunk(0, static_cast<int32_t>(size));
  chunk.used = static_cast<int32_t>(size);
  std::memcpy(chunk.bytes, bytes, size);
  m_Used = static_cast<int32_t>(size);
  EachString(*this, [this](int32_t, int32_t offset, const char* s) {
    int32_t position = 0;
    // A stored pool may repeat a string; the index keeps the first.
    if (Find(s, &position) < 0 || *s == '\0') m_Index.insert(m_Index.begin() + position, offset);
    return false;
  });
  return true;
}

// ---- FileIO --------------------------------------------------------------------------

FileIO::~FileIO() {
  Close();
  ResetObjects();
}

bool FileIO::OpenRead(const char* path) {
  Close();
  m_Error = false;
  m_ReadMode = true;
  m_Size = 0;
  m_File = path ? sys::OpenFile(path, "rb") : nullptr;
  if (!m_File) {
    m_Error = true;
    return false;
  }
  uint64_t size = 0;
  if (sys::GetFileSize(path, size)) m_Size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  return true;
}

void FileIO::Read(void* buffer, uint32_t count) {
  if (m_Error || !m_File || !m_ReadMode) return;
  if (std::fread(buffer, 1, count, m_File) != count) m_Error = true;
}

void FileIO::Close() {
  if (!m_File) return;
  bool failed = m_Error;
  if (std::fclose(m_File) != 0) failed = true;
  m_File = nullptr;
  if (!m_ReadMode && !m_Temporary.empty()) {
    // Only a complete write replaces the old file.
    if (failed || std::rename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
      base::Trace("Unable to write file '%s'", m_Target.c_str());
      std::remove(m_Temporary.c_str());
      m_Error = true;
    }
  }
  m_Temporary.clear();
  m_Target.clear();
}

bool FileIO::OpenWrite(const char* path) {
  Close();
  m_Error = false;
  m_ReadMode = false;
  ResetObjects();
  const auto fail = [this] {
    m_Error = true;
    m_Temporary.clear();
    m_Target.clear();
    return false;
  };
  if (!path || !*path) return fail();
  // A read-only target is refused rather than made writable behind the user's back.
  std::string resolved = sys::ResolvePath(path);
  if (std::FILE* probe = std::fopen(resolved.c_str(), "rb")) {
    std::fclose(probe);
    std::FILE* writable = sys::OpenFile(resolved, "ab");
    if (!writable) return fail();
    std::fclose(writable);
  }
  m_Target = resolved;
  m_Temporary = resolved + ".tmp";
  m_File = std::fopen(m_Temporary.c_str(), "wb");
  return m_File || fail();
}

void FileIO::Write(const void* buffer, uint32_t count) {
  if (m_Error || !m_File || m_ReadMode || count == 0) return;
  if (std::fwrite(buffer, 1, count, m_File) != count) m_Error = true;
}

// ---- Module reader -------------------------------------------------------------------

namespace {

// The stored form names no classes: an object's body is a module, a structure or
// nothing, and only the bytes that follow tell which. The reader settles that by
// parsing with backtracking over a plain grammar first (no objects made, bounded work
// and nesting), then builds the objects along the parse that fit the whole file.
// Tried in this order: a module is told by its return type name; no body comes before
// a structure, so a structure is only taken where nothing else fits.
enum Body : uint8_t { kBodyModule, kBodyEmpty, kBodyNamed, kBodyCount };

// kItemCodeVar / kItemCodeObject: a function's code member ("~b"), whose object never
// has a body.
enum ItemKind : uint8_t {
  kItemVar,
  kItemObject,
  kItemModule,
  kItemNamed,
  kItemEnd,
  kItemCodeVar,
  kItemCodeObject
};

struct Item {
  ItemKind kind;
  uint32_t count;  // kItemVar: how many values in a row
};

constexpr size_t kMaxSteps = 2'000'000;
constexpr size_t kMaxItems = 512;  // bounds nesting, so the builder's recursion too
constexpr size_t kMaxChoices = 100'000;

class Reader {
 public:
  Reader(const uint8_t* bytes, size_t size) : m_Bytes(bytes), m_Size(size) {}

  bool Plan(std::string& error);
  // Null where the bytes do not hold what the plan said.
  ahead::tRefPtr<BinCode> Build();

 private:
  struct Choice {
    std::vector<Item> items;
    size_t pos;
    uint64_t nextId;
    size_t decisions;
    uint32_t id;
    uint8_t next;  // the body to try when resumed
  };

  bool Get(size_t n) { return n <= m_Size - m_Pos; }
  // Whether n bytes of text are left with no zero byte among them. Texts and member
  // names are written from C strings, so a zero byte inside one is damage: a name read
  // up to it would come out shorter than its stored length (and "~b\0..." would make
  // a code member the checks here never saw).
  bool Text(size_t n) { return Get(n) && !std::memchr(m_Bytes + m_Pos, 0, n); }
  // Steps over n bytes; false when fewer are left.
  bool Skip(size_t n) { return Get(n) && (m_Pos += n, true); }
  // A member name (u16 length, then the text), stepped over.
  bool Name(std::string_view& name) {
    if (!Get(2)) return false;
    const uint16_t n = U16();
    if (!Text(n)) return false;
    name = {reinterpret_cast<const char*>(m_Bytes + m_Pos), n};
    m_Pos += n;
    return true;
  }
  uint8_t U8() { return m_Bytes[m_Pos++]; }
  uint16_t U16() {
    uint16_t v = uint16_t(m_Bytes[m_Pos] | m_Bytes[m_Pos + 1] << 8);
    m_Pos += 2;
    return v;
  }
  uint32_t U32() {
    m_Pos += 4;
    return LoadU32(m_Bytes + m_Pos - 4);
  }
  // One grammar step on the top item; false when the bytes do not fit it.
  bool Step(std::vector<Item>& items);
  bool PushBody(std::vector<Item>& items, uint8_t body);
  // A module's header: parameter count, return type name, then its variable count and
  // name pool, stepped over; false when the bytes are too few.
  struct Header {
    uint8_t params;
    std::string_view type;
    uint16_t count;
    const uint8_t* pool;
    uint32_t used;
  };
  bool ReadHeader(Header& header);
  bool ModuleHeader(std::vector<Item>& items);
  bool VarBytes(std::vector<Item>& items, bool code = false);
  // Whether the object numbered `id` was read with a body along the current parse.
  bool HasBody(uint32_t id) const;

  // Building, along the planned parse.
  bool BuildObject(Var& cell, BinCode* owner, int depth);
  bool BuildModule(BinCode& module, BinCode* owner, int depth);
  bool BuildNamed(t_Named& named, BinCode* owner, int depth);
  bool BuildVar(Var& cell, BinCode* owner, int depth);
  const char* Keep(BinCode* owner, const char* text, size_t length);

  const uint8_t* m_Bytes;
  size_t m_Size;
  size_t m_Pos = 0;
  // One past the highest stream number met so far. Wider than the numbers: after
  // 0xFFFFFFFF no number is new any more, where a 32-bit count would wrap to 0 and take
  // every later number, a repeated one too, for a new object.
  uint64_t m_NextId = 1;
  std::vector<std::pair<uint32_t, uint8_t>> m_Decisions;
  std::map<uint32_t, uint8_t> m_Plan;
  std::map<uint32_t, ahead::tRefPtr<VarExtension>> m_Objects;
  std::vector<uint32_t> m_Building;  // objects whose bodies are being read
  ahead::tRefPtr<BinCode> m_Root;
};

bool Reader::VarBytes(std::vector<Item>& items, bool code) {
  if (!Get(4)) return false;
  const uint32_t tag = U32();
  if (tag & ~0x7Fu) return false;
  switch (tag & kKindMask) {
    case kBool:
      return Skip(1);
    case kInt:
    case kPosition:
    case kFloat:
      return Skip(4);
    case kReference: {
      if (!Get(4)) return false;
      uint32_t id = U32();
      if (id >= m_NextId) m_NextId = uint64_t(id) + 1;  // referenced cells share the numbering
      return true;
    }
    case kString:
    case kDeclaration: {
      if (!Get(4)) return false;
      uint32_t n = U32();
      return Text(n) && Skip(n);
    }
    case kObject:
    case kWeakObject: {
      if (!Get(1)) return false;
      uint8_t present = U8();
      if (present > 1) return false;
      if (present) items.push_back({code ? kItemCodeObject : kItemObject, 1});
      return true;
    }
    case kNil:
    case kPointer:
    case kBind:
    case kIgnore:
      return true;
    default:
      return false;  // kinds the value cells never hold
  }
}

bool Reader::HasBody(uint32_t id) const {
  // Numbers only grow along a parse, so the decisions are in order of their numbers.
  auto it = std::lower_bound(m_Decisions.begin(), m_Decisions.end(), id,
                             [](const std::pair<uint32_t, uint8_t>& d, uint32_t n) { return d.first < n; });
  return it != m_Decisions.end() && it->first == id && it->second != kBodyEmpty;
}

bool IsTypeName(const std::string& name) {
  static const char* const kBuiltIn[] = {"void",    "auto",  "int",    "float", "bool", "bind",  "string",
                                         "unicode", "array", "struct", "code",  "func", "thread"};
  if (name.empty()) return false;
  for (const char* builtIn : kBuiltIn)
    if (name == builtIn) return true;
  return FindType(name.c_str()) != nullptr;
}

bool Reader::ReadHeader(Header& header) {
  if (!Get(3)) return false;
  header.params = U8();
  const uint16_t n = U16();
  if (!Get(size_t(n) + 6)) return false;
  header.type = {reinterpret_cast<const char*>(m_Bytes + m_Pos), n};
  m_Pos += n;
  header.count = U16();
  header.used = U32();
  if (!Get(header.used)) return false;
  header.pool = m_Bytes + m_Pos;
  m_Pos += header.used;
  return true;
}

bool Reader::ModuleHeader(std::vector<Item>& items) {
  Header h;
  if (!ReadHeader(h)) return false;
  for (const char c : h.type)
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) return false;  // a type name is printable text
  // A return type is a type name: this tells a module's body from a structure's,
  // whose first member starts with the same shape of bytes.
  if (!IsTypeName(std::string(h.type))) return false;
  if (h.used > 0 && (h.pool[0] != 0 || h.pool[h.used - 1] != 0)) return false;
  if (h.count > 0 && h.used == 0) return false;
  // Each variable's name is in the pool (equal names once), so never more names than
  // variables.
  size_t names = 0;
  for (uint32_t i = 1; i < h.used; ++i) names += h.pool[i] == 0;
  if (names > h.count) return false;
  items.push_back({kItemNamed, 0});
  if (h.count) items.push_back({kItemVar, h.count});
  return true;
}

bool Reader::PushBody(std::vector<Item>& items, uint8_t body) {
  switch (body) {
    case kBodyModule:
      return ModuleHeader(items);
    case kBodyNamed:
      items.push_back({kItemNamed, 0});
      return true;
    default:
      return true;
  }
}

bool Reader::Step(std::vector<Item>& items) {
  Item item = items.back();
  items.pop_back();
  switch (item.kind) {
    case kItemEnd:
      return m_Pos == m_Size;
    case kItemVar:
      if (item.count > 1) items.push_back({kItemVar, item.count - 1});
      return VarBytes(items);
    case kItemCodeVar:
      return VarBytes(items, true);
    case kItemNamed: {
      if (!Get(1)) return false;
      uint8_t flag = U8();
      if (flag == 0) return true;
      std::string_view name;
      if (flag != 1 || !Name(name)) return false;
      items.push_back({kItemNamed, 0});
      items.push_back({name == "~b" ? kItemCodeVar : kItemVar, 1});
      return true;
    }
    case kItemModule:
    case kItemObject:
    case kItemCodeObject: {
      if (!Get(4)) return false;
      uint32_t id = U32();
      if (id == 0) return false;
      if (id < m_NextId) {
        // Written before: the number alone. A code member's object has no body, and the
        // writer puts an object's body at its first place in its own order (members
        // sorted, hidden ones left out), which may be this one: an object read with a
        // body is refused here.
        if (item.kind == kItemModule) return false;
        return item.kind != kItemCodeObject || !HasBody(static_cast<uint32_t>(id));
      }
      m_NextId = uint64_t(id) + 1;
      if (item.kind == kItemCodeObject) {
        m_Decisions.push_back({id, kBodyEmpty});
        return true;
      }
      if (item.kind == kItemModule) {
        m_Decisions.push_back({id, kBodyModule});
        return ModuleHeader(items);
      }
      return false;  // new objects of other kinds are planned by Plan, which owns the choices
    }
  }
  return false;
}

bool Reader::Plan(std::string& error) {
  std::vector<Item> items = {{kItemEnd, 0}, {kItemModule, 1}};
  std::vector<Choice> choices;
  size_t steps = 0;
  for (;;) {
    bool ok;
    if (items.empty()) return true;
    if (++steps > kMaxSteps || items.size() > kMaxItems || choices.size() > kMaxChoices) {
      error = "module file too complex or too deeply nested";
      return false;
    }
    // A new object: a choice of bodies, tried in order.
    const uint32_t id = items.back().kind == kItemObject && Get(4) ? LoadU32(m_Bytes + m_Pos) : 0;
    if (id != 0 && id >= m_NextId) {
      items.pop_back();
      m_Pos += 4;
      m_NextId = uint64_t(id) + 1;
      choices.push_back({items, m_Pos, m_NextId, m_Decisions.size(), id, 1});
      m_Decisions.push_back({id, kBodyModule});
      ok = PushBody(items, kBodyModule);
    } else {
      ok = Step(items);
    }
    if (ok) {
      if (items.empty()) {
        for (auto& [id, body] : m_Decisions) m_Plan[id] = body;
        return true;
      }
      continue;
    }
    // Back to the latest choice with a body left to try.
    for (;;) {
      if (choices.empty()) {
        error = "damaged module file";
        return false;
      }
      Choice& c = choices.back();
      if (c.next >= kBodyCount) {
        choices.pop_back();
        continue;
      }
      items = c.items;
      m_Pos = c.pos;
      m_NextId = c.nextId;
      m_Decisions.resize(c.decisions);
      const uint8_t body = c.next++;
      m_Decisions.push_back({c.id, body});
      if (PushBody(items, body)) break;
    }
  }
}

const char* Reader::Keep(BinCode* owner, const char* text, size_t length) {
  // Borrowed texts (name constants, declarations) live in the module's pool.
  Vocabulary* pool = owner->OwnVocabulary() ? owner->OwnVocabulary() : owner->CreateVocabulary();
  std::string copy(text, length);
  return pool->StringAt(pool->Add(copy.c_str()));
}

bool Reader::BuildVar(Var& cell, BinCode* owner, int depth) {
  // As in BuildModule: the plan was checked, but an object met again reads on from a
  // place the plan did not check, so every length is held to the bytes left.
  if (!Get(4)) return false;
  const uint32_t tag = U32();
  const uint32_t kind = tag & kKindMask;
  cell.Reset();
  switch (kind) {
    case kBool:
      if (!Get(1)) return false;
      cell.SetBool(U8() != 0);
      break;
    case kInt:
    case kPosition:
    case kFloat: {
      if (!Get(4)) return false;
      const uint32_t bits = U32();
      if (kind == kFloat)
        cell.SetFloat(std::bit_cast<float>(bits));
      else if (kind == kInt)
        cell.SetInt(static_cast<int32_t>(bits));
      else
        cell.SetPosition(static_cast<int32_t>(bits));
      break;
    }
    case kReference:
      if (!Skip(4)) return false;
      cell.SetReference(nullptr);  // the cell it named is not part of the file
      break;
    case kString:
    case kDeclaration: {
      if (!Get(4)) return false;
      uint32_t n = U32();
      if (!Get(n)) return false;
      const char* text = Keep(owner, reinterpret_cast<const char*>(m_Bytes + m_Pos), n);
      m_Pos += n;
      if (kind == kString)
        cell.SetCString(text);
      else
        cell.SetDeclaration(text);
      break;
    }
    case kObject:
    case kWeakObject:
      if (!Get(1)) return false;
      if (U8() && !BuildObject(cell, owner, depth + 1)) return false;
      if (!cell.GetExtension()) cell.SetKind(kind);
      break;
    case kPointer:
      cell.SetPointer(nullptr);
      break;
    case kBind:
    case kIgnore:
      cell.SetKind(kind);
      break;
    default:
      break;
  }
  cell.SetAuto((tag & kAutoFlag) != 0);
  return true;
}

bool Reader::BuildNamed(t_Named& named, BinCode* owner, int depth) {
  for (;;) {
    if (!Get(1)) return false;
    if (U8() != 1) break;
    std::string_view name;
    if (!Name(name)) return false;
    Var value;
    if (!BuildVar(value, owner, depth)) return false;
    named.GetOrCreateMember(std::string(name).c_str())->Swap(value);
  }
  return true;
}

bool Reader::BuildModule(BinCode& module, BinCode* owner, int depth) {
  // The build follows the plan, but an object met again (a cycle, a shared id) is not
  // read again: lengths are checked against the bytes left all the same.
  Header h;
  if (!ReadHeader(h)) return false;
  module.SetParamCount(h.params);
  module.SetReturnType(std::string(h.type).c_str());
  ahead::tRefPtr<Vocabulary> names(new Vocabulary);
  names->Load(h.pool, h.used);
  // Cell i carries the i-th name of the pool, as the table wrote them.
  std::vector<int32_t> offsets;
  EachString(*names, [&](int32_t i, int32_t offset, const char*) {
    if (i < h.count) offsets.push_back(offset);
    return i + 1 >= h.count;
  });
  BinCode* pool = owner ? owner : &module;
  std::vector<Var> cells(h.count);
  for (Var& cell : cells)
    if (!BuildVar(cell, pool, depth)) return false;
  module.Locals().Adopt(names, std::move(offsets), std::move(cells));
  if (!BuildNamed(module.Members(), pool, depth)) return false;
  // Nested functions hang off their module.
  for (auto& [name, value] : module.Members().Members())
    if (BinCode* child = value.GetExtension<BinCode>(); child && name[0] != '~') child->SetParent(&module);
  return true;
}

bool Reader::BuildObject(Var& cell, BinCode* owner, int depth) {
  if (!Get(4)) return false;
  const uint32_t id = U32();
  if (auto it = m_Objects.find(id); it != m_Objects.end()) {
    // An object that holds itself (through any chain) would never be freed: the inner
    // occurrence is left empty.
    if (std::find(m_Building.begin(), m_Building.end(), id) == m_Building.end())
      cell.SetExtension(static_cast<VarExtension*>(it->second.Get()));
    return true;
  }
  auto plan = m_Plan.find(id);
  if (plan == m_Plan.end()) return false;
  // The new object is known by its number (and held) before its body is read.
  const auto made = [&](VarExtension* object) {
    m_Objects[id] = object;
    cell.SetExtension(object);
    m_Building.push_back(id);
    return object;
  };
  bool ok = true;
  if (plan->second == kBodyModule)
    ok = BuildModule(*static_cast<BinCode*>(made(new BinCode)), owner, depth);
  else if (plan->second == kBodyNamed)
    ok = BuildNamed(*static_cast<t_Named*>(made(new t_Named)), owner, depth);
  else
    made(new VarBinary);
  m_Building.pop_back();
  return ok;
}

ahead::tRefPtr<BinCode> Reader::Build() {
  m_Pos = 0;
  const uint32_t id = U32();
  ahead::tRefPtr<BinCode> root(new BinCode);
  m_Objects[id] = root.Get();
  m_Building.push_back(id);
  if (!BuildModule(*root, nullptr, 0)) return nullptr;
  return root;
}

}  // namespace

ahead::tRefPtr<BinCode> ReadModule(const uint8_t* bytes, size_t size, std::string* error) {
  std::string why = "damaged module file";
  ahead::tRefPtr<BinCode> module;
  if (bytes && size >= 4) {
    Reader reader(bytes, size);
    if (reader.Plan(why)) module = reader.Build();
  }
  if (!module && error) *error = why;
  return module;
}

ahead::tRefPtr<BinCode> ReadModuleFile(const char* path, std::string* error) {
  FileIO file;
  if (!file.OpenRead(path)) {
    if (error) *error = std::string("Unable to open file '") + (path ? path : "") + "'";
    return nullptr;
  }
  std::vector<uint8_t> bytes(file.Size());
  if (!bytes.empty()) file.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
  bool failed = file.HasError();
  file.Close();
  if (failed) {
    if (error) *error = std::string("Unable to read file '") + path + "'";
    return nullptr;
  }
  return ReadModule(bytes.data(), bytes.size(), error);
}

}  // namespace CSS
