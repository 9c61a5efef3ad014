#include "script/run/bincode.h"

#include <algorithm>
#include <cstring>

#include "script/run/cycles.h"
#include "script/run/decoded.h"
#include "script/run/free_blocks.h"
#include "script/run/instructions.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"

namespace CSS {

namespace {
VarExtension* CreateBinCode() { return new BinCode; }
VarExtension* CreateVarBinary() { return new VarBinary; }

#if CSS_KEEP_FREED_BLOCKS
// A compilation makes a function, its code and its line map for every function of the
// file, and a compilation of the same file again frees the old ones all at once when
// the new ones replace them: more than the heap's own per-size caches hold, so each
// would otherwise go through the heap's general path. A few thousand of each are kept.
constexpr int kKeptBlocks = 4096;
thread_local FreeBlocks<sizeof(BinCode), kKeptBlocks> t_FreeFunctions;
thread_local FreeBlocks<sizeof(VarBinary), kKeptBlocks> t_FreeCode;
thread_local FreeBlocks<sizeof(MapFile), kKeptBlocks> t_FreeMaps;
#endif
}  // namespace

CSS_NEW_FROM_FREE_BLOCKS(BinCode, t_FreeFunctions)
CSS_NEW_FROM_FREE_BLOCKS(VarBinary, t_FreeCode)
CSS_NEW_FROM_FREE_BLOCKS(MapFile, t_FreeMaps)

const ClassInfo VarBinary::s_Class = {"VarBinary", &VarExtension::s_Class, &CreateVarBinary};
const ClassInfo BinCode::s_Class = {"BinCode", &VarExtension::s_Class, &CreateBinCode};

// ---- VarBinary -----------------------------------------------------------------------

VarBinary::VarBinary() = default;
VarBinary::VarBinary(const uint8_t* bytes, uint32_t size) : m_Bytes(bytes, bytes + size) {}
VarBinary::~VarBinary() = default;

const ScriptVM::DecodedCode& VarBinary::BuildDecoded(i_NamePool* pool) const {
  m_Decoded = std::make_unique<ScriptVM::DecodedCode>(*this, pool);
  m_DecodedPool = pool;
  ++g_CallGeneration;  // (memories of the form it replaces no longer hold)
  return *m_Decoded;
}

const VarBinary::Layout& VarBinary::BuildLayout() const {
  const uint32_t size = Size();
  m_Layout.boundary.assign(size + 1, 0);
  m_Layout.next.assign(size + 1, 0);
  m_Layout.imm.assign(size + 1, 0);
  m_Layout.immKind.assign(size + 1, 0);
  const uint8_t* code = m_Bytes.data();
  uint32_t pc = 0;
  while (pc < size) {
    size_t n = InstructionSize(code + pc, size - pc);
    if (n == 0) break;
    m_Layout.boundary[pc] = 1;
    if (code[pc] < 128) {
      // The operand alone (a switch's table is not part of it).
      const uint32_t operandEnd = pc + 1 + static_cast<uint32_t>(ConstantSize(code + pc + 1, size - pc - 1));
      m_Layout.next[pc] = code[pc] == OP_SWITCH ? operandEnd : static_cast<uint32_t>(pc + n);
      const uint8_t tag = code[pc + 1] & 0x3F;
      if ((tag >= 2 && tag <= 6) || tag == 8) {
        Var v;
        v.DecodeConstant(code + pc + 1, size - pc - 1, nullptr);
        m_Layout.imm[pc] = v.GetInt();
        m_Layout.immKind[pc] = tag == 8 ? kPosition : kInt;
      } else if ((tag == 7 || tag == 11) && pc + 5 < size) {
        // A float constant's bits, so that pushing it decodes nothing; a pool name's index.
        m_Layout.imm[pc] = static_cast<int32_t>(LoadU32(code + pc + 2));
        m_Layout.immKind[pc] = tag == 7 ? kFloat : kString;
      }
    } else {
      m_Layout.next[pc] = pc + 1;
    }
    pc += static_cast<uint32_t>(n);
  }
  m_Layout.validEnd = pc;
  if (pc == size) m_Layout.boundary[size] = 1;
  m_LayoutReady = true;
  return m_Layout;
}

void VarBinary::BuildNameSlots() const {
  const Layout& layout = GetLayout();
  m_NameSlotAt.assign(Size() + 1, 0);
  m_NameSlots.assign(1, NameSlot());  // slot 0: a spare for any other position
  int32_t prev = -1;
  for (uint32_t pc = 0; pc < layout.validEnd; ++pc) {
    if (!layout.boundary[pc]) continue;
    if (m_Bytes[pc] == OP_PUSH_VAR) {
      NameSlot slot;
      slot.prev = prev;
      m_NameSlotAt[pc] = static_cast<uint32_t>(m_NameSlots.size());
      m_NameSlots.push_back(slot);
    }
    prev = static_cast<int32_t>(pc);
  }
}

// ---- MapFile -------------------------------------------------------------------------

MapFile::MapFile(const uint8_t* bytes, uint32_t size) : m_Bytes(bytes, bytes + size) {
  // The name is a string-literal constant (code 17, text up to a zero byte; a byte
  // with the top bit set is a one-byte constant that decodes all the same); the rest
  // is decoded when a line is first asked for.
  if (size > 0 && (bytes[0] & 0x3F) == 17)
    m_HasName = (bytes[0] & ~0x40) != 17 || std::memchr(bytes + 1, 0, size - 1) != nullptr;
}

void MapFile::Decode() const {
  m_Decoded = true;
  const uint8_t* p = m_Bytes.data();
  size_t left = m_Bytes.size();
  Var v;
  size_t used = v.DecodeConstant(p, left, nullptr);
  if (used == 0) return;
  p += used;
  left -= used;
  // Pairs until the bytes end; a pair cut short or not made of ints ends the map.
  while (left > 0) {
    Var line, offset;
    size_t a = line.DecodeConstant(p, left, nullptr);
    if (a == 0 || line.Kind() != kInt) break;
    size_t b = offset.DecodeConstant(p + a, left - a, nullptr);
    if (b == 0 || offset.Kind() != kInt) break;
    m_Pairs.push_back({line.GetInt(), static_cast<uint32_t>(offset.GetInt())});
    p += a + b;
    left -= a + b;
  }
}

const char* MapFile::FileName() const {
  if (m_Bytes.empty() || !m_HasName) return nullptr;
  return reinterpret_cast<const char*>(m_Bytes.data() + 1);
}

int32_t MapFile::FirstLine() const {
  if (!m_Decoded) Decode();
  return m_Pairs.empty() ? -1 : m_Pairs.front().line;
}

int32_t MapFile::LineAt(uint32_t offset) const {
  uint32_t start;
  int32_t end;
  return LineRangeAt(offset, start, end);
}

int32_t MapFile::LineRangeAt(uint32_t offset, uint32_t& start, int32_t& end) const {
  int32_t line = -1;
  start = 0;
  end = -1;
  if (!m_Decoded) Decode();
  for (const Pair& pair : m_Pairs) {
    if (pair.offset > offset) {
      end = static_cast<int32_t>(pair.offset);
      break;
    }
    line = pair.line;
    start = pair.offset;
  }
  return line;
}

bool MapFile::HasLine(int32_t line) const {
  if (!m_Decoded) Decode();
  for (const Pair& pair : m_Pairs)
    if (pair.line == line) return true;
  return false;
}

// ---- BinCode -------------------------------------------------------------------------

BinCode::BinCode() : VarExtension(Shape::kFunction) {
  m_Members.AddRef();
  m_Members.SetScope();
}

BinCode::~BinCode() {
  // A module's variables may hold structures, arrays and modules in a ring: when they
  // go, rings are collected with them (see cycles.h). Its code and its natives are no
  // part of any ring.
  std::vector<const Var*> dying;
  const auto hold = [&dying](const Var& cell) {
    if (cell.Kind() != kObject || !cell.GetExtension()) return;
    const Shape shape = cell.GetExtension()->GetShape();
    if (shape == Shape::kStruct || shape == Shape::kArray || shape == Shape::kFunction)
      dying.push_back(&cell);
  };
  for (const auto& member : static_cast<const t_Named&>(m_Members).Members()) hold(member.second);
  for (int32_t i = 0; i < m_Locals.Count(); ++i) hold(*m_Locals.GetCell(i));
  if (!dying.empty()) CollectRings(dying.data(), dying.size());
  Vocabulary::Retire(std::move(m_Vocabulary));  // (values may still borrow its texts)
}

void BinCode::PutHiddenInTable() const {
  m_HiddenHeld = false;
  t_Named& members = const_cast<t_Named&>(m_Members);
  if (m_HeldParentSet) members.GetOrCreateMember("~p")->SetPointer(m_ParentMirror);
  if (m_HeldCode) members.GetOrCreateMember("~b")->SetExtension(m_HeldCode.Get());
  m_HeldCode.Reset();
  m_HiddenDirty = true;
}

void BinCode::RefreshHidden() const {
  if (m_HiddenHeld) PutHiddenInTable();
  t_Named& members = const_cast<t_Named&>(m_Members);
  Var* p = members.FindMember("~p");
  m_ParentMirror = p && p->Kind() == kPointer ? static_cast<BinCode*>(p->GetRawPointer()) : nullptr;
  Var* b = members.FindMember("~b");
  m_CodeMirror = b ? b->GetExtension<VarBinary>() : nullptr;
  m_HiddenDirty = false;
}

BinCode* BinCode::GetParent() const {
  if (m_HiddenDirty) RefreshHidden();
  // (a parent that died leaves none: its address may be another object's by now)
  if (m_ParentMirror && m_ParentMirror == m_ParentLinked && !m_ParentLink.IsAlive()) return nullptr;
  return m_ParentMirror;
}

void BinCode::SetParent(BinCode* module) {
  m_ParentLink = module;
  m_ParentLinked = module;
  if (m_HiddenHeld) {
    m_HeldParentSet = true;
    m_ParentMirror = module;
  } else {
    m_Members.GetOrCreateMember("~p")->SetPointer(module);
    m_HiddenDirty = true;
  }
  BumpNameEpoch();
}

BinCode* BinCode::Climb(bool belowRoot) const {
  BinCode* at = const_cast<BinCode*>(this);
  // Bounded: a damaged chain that loops must not hang the caller.
  for (int guard = 0; guard < 1024; ++guard) {
    BinCode* parent = at->GetParent();
    if (!parent || (belowRoot && !parent->GetParent())) break;
    at = parent;
  }
  return at;
}

Vocabulary* BinCode::GetVocabulary() const {
  const BinCode* at = this;
  for (int guard = 0; at && guard < 1024; ++guard) {
    if (at->m_Vocabulary) return at->m_Vocabulary.Get();
    at = at->GetParent();
  }
  return nullptr;
}

Vocabulary* BinCode::CreateVocabulary() {
  BumpNameEpoch();
  Vocabulary::Retire(std::move(m_Vocabulary));  // (a recompiled module's old texts)
  m_Vocabulary = new Vocabulary;
  return m_Vocabulary.Get();
}

VarBinary* BinCode::GetCode() const {
  if (m_HiddenDirty) RefreshHidden();
  return m_CodeMirror;
}

void BinCode::SetCode(const uint8_t* bytes, uint32_t size) {
  BumpNameEpoch();
  if (m_HiddenHeld) {
    m_HeldCode = bytes && size >= 1 ? new VarBinary(bytes, size) : nullptr;
    m_CodeMirror = m_HeldCode.Get();
    return;
  }
  m_HiddenDirty = true;
  if (!bytes || size < 1) {
    m_Members.RemoveMember("~b");
    return;
  }
  m_Members.GetOrCreateMember("~b")->SetExtension(new VarBinary(bytes, size));
}

void BinCode::SetMap(const uint8_t* bytes, uint32_t size) {
  m_Map = new MapFile(bytes ? bytes : reinterpret_cast<const uint8_t*>(""), bytes ? size : 0);
}

const char* BinCode::GetFileName() const {
  if (!m_Map) return "(unkown)";
  return m_Map->FileName();
}

int32_t BinCode::LineAt(uint32_t offset) const { return m_Map ? m_Map->LineAt(offset) : -1; }

int32_t BinCode::LineRangeAt(uint32_t offset, uint32_t& start, int32_t& end) const {
  if (!m_Map) {
    start = 0;
    end = -1;
    return -1;
  }
  return m_Map->LineRangeAt(offset, start, end);
}

bool BinCode::HasLine(int32_t line) const { return m_Map && m_Map->HasLine(line); }

const char* BinCode::FindMemberName(const BinCode* child) const {
  if (!child) return nullptr;
  for (const auto& [name, value] : m_Members.Members()) {
    if (!name.empty() && name[0] == '~') continue;
    if (value.GetExtension() == child) return name.c_str();
  }
  return nullptr;
}

const char* BinCode::GetDisplayName() const {
  BinCode* parent = GetParent();
  const char* name = parent ? parent->FindMemberName(this) : nullptr;
  return name ? name : "(unknown)";
}

const char* BinCode::GetRootName() {
  if (!GetParent()) return "(global)";
  BinCode* owner = GetFileModule();
  const char* name = owner->GetParent()->FindMemberName(owner);
  return name ? name : "(unknown)";
}

void BinCode::GetQualifiedName(std::string& text) const {
  BinCode* parent = GetParent();
  if (!parent) return;
  // Iterative: collect the chain first so a looping chain cannot recurse for ever.
  std::vector<const BinCode*> chain;
  for (const BinCode* at = this; at && at->GetParent() && chain.size() < 1024; at = at->GetParent())
    chain.push_back(at);
  for (size_t i = chain.size(); i-- > 0;) {
    if (!text.empty()) text += "::";
    text += chain[i]->GetDisplayName();
  }
}

bool BinCode::Serialize(ScriptIO& stream) {
  if (m_HiddenHeld) PutHiddenInTable();
  stream.WriteU8(m_ParamCount);
  const uint16_t n = static_cast<uint16_t>(m_ReturnType.size() > 0xFFFF ? 0xFFFF : m_ReturnType.size());
  stream.WriteU16(n);
  if (n) stream.Write(m_ReturnType.data(), n);
  m_Locals.Serialize(stream);
  m_Members.Serialize(stream);
  return !stream.HasError();
}

const TypeRecord* BinCode::ReturnTypeRecord() const {
  if (m_ReturnRecordName != m_ReturnType) {
    m_ReturnRecordName = m_ReturnType;
    m_ReturnRecord = FindType(m_ReturnType.c_str());
  }
  return m_ReturnRecord;
}

void BinCode::RefreshCallFacts() const {
  CallFacts facts;
  facts.owner = GetFileModule();
  facts.code = GetCode();
  facts.vocabulary = GetVocabulary();
  const char* type = m_ReturnType.c_str();
  facts.returnVoid = !*type || std::strcmp(type, "void") == 0;
  facts.returnArray = std::strcmp(type, "array") == 0;
  const TypeRecord* record = ReturnTypeRecord();
  switch (record ? record->kind : kObject) {  // without a record the text decides
    case kNil:
      facts.resultDefault = kResultNil;
      break;
    case kAutoNil:
      facts.resultDefault = kResultAuto;
      break;
    case kBool:
    case kInt:
    case kFloat:
    case kBind:
      facts.resultDefault = kResultKind;
      facts.returnKind = record->kind;
      break;
    default:
      facts.resultDefault = facts.returnVoid                 ? kResultNil
                            : std::strcmp(type, "auto") == 0 ? kResultAuto
                                                             : kResultDeclare;
  }
  if (facts.resultDefault == kResultDeclare && type[0] != '#') facts.returnType = FindDeclaredType(type);
  const int32_t params = std::min<int32_t>(m_ParamCount, CallFacts::kKnownParams);
  for (int32_t i = 0; i < params; ++i) {
    const Var* cell = m_Locals.GetCell(i);
    if (!cell || cell->Kind() != kDeclaration) continue;
    const char* text = cell->GetDeclarationText();
    const TypeRecord* record = FindDeclaredType(text);
    if (!record || (record->kind != kInt && record->kind != kFloat && record->kind != kAutoNil &&
                    record->kind != kObject))
      continue;
    facts.paramText[i] = text;
    facts.paramKind[i] = static_cast<uint8_t>(record->kind);
    facts.paramType[i] = record;
  }
  m_Facts = facts;
  m_FactsEpoch = g_NameEpoch;
}

std::string GetSourceName(const char* name) {
  if (!name) return std::string();
  const char* start = name;
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') start = p + 1;
  std::string key;
  for (const char* p = start; *p && *p != '.'; ++p)
    key += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;  // ASCII only
  if (key.empty() && *name) key = "(memory)";
  return key;
}

}  // namespace CSS
