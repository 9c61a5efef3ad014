// Compiled script modules and functions (one class serves both), their code blobs and
// the maps from code offsets to source lines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/refobj.h"
#include "script/run/named.h"
#include "script/run/var.h"
#include "script/run/var_table.h"

namespace CSS {

class Vocabulary;
class BinCode;
class i_NamePool;
namespace ScriptVM {
class DecodedCode;
}  // namespace ScriptVM

// A block of bytes held by a script value (type "code"): a function's instructions.
// The stored form has no body.
class VarBinary : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarBinary", type "code"

  VarBinary();
  VarBinary(const uint8_t* bytes, uint32_t size);
  ~VarBinary() override;

  // Freed objects are kept for the next ones (see bincode.cpp).
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  const uint8_t* Data() const { return m_Bytes.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "code"; }

  // The code's instruction boundaries, worked out once before it first runs, so the
  // interpreter can trust every operand it decodes and check a jump with one load.
  // boundary[i] is 1 where an instruction starts (and at the end); `validEnd` is where
  // the walk stopped: the code size, or the offset of a truncated instruction.
  // For each instruction start, `next` is where the following instruction starts and
  // `imm` the operand read as an int (an int constant's value, a code position's
  // offset), so the hot loop decodes nothing twice; `immKind` is the operand's kind
  // (0 when it is neither an int constant nor a position; kFloat with `imm` holding a
  // float constant's bits, kString with `imm` holding a pool name's index).
  struct Layout {
    std::vector<uint8_t> boundary;
    std::vector<uint32_t> next;
    std::vector<int32_t> imm;
    std::vector<uint8_t> immKind;
    uint32_t validEnd = 0;
  };
  const Layout& GetLayout() const {
    if (m_LayoutReady) return m_Layout;
    return BuildLayout();
  }
  // The decoded form of the code (script/run/decoded.h) for a function whose names come
  // from `pool`, built on first use (and again when the pool differs).
  const ScriptVM::DecodedCode& GetDecoded(i_NamePool* pool) const {
    if (m_Decoded && m_DecodedPool == pool) [[likely]]
      return *m_Decoded;
    return BuildDecoded(pool);
  }
  // Whether `form` is the decoded form kept now, built for `pool`.
  bool KeepsDecoded(const ScriptVM::DecodedCode* form, i_NamePool* pool) const {
    return form && m_Decoded.get() == form && m_DecodedPool == pool;
  }

  // The cell a by-name look-up instruction found last, kept for the next run of it: good
  // while g_NameEpoch equals `epoch`, the running function is `function` and the name on
  // the stack is the very text `name` (a name constant of this code's pool, whose texts
  // never move while that pool lives). `prev` is the start of the instruction before it
  // (-1 at the start): only a name that instruction pushed as a constant is kept.
  struct NameSlot {
    uint64_t epoch = 0;
    const BinCode* function = nullptr;
    const char* name = nullptr;
    Var* found = nullptr;
    int32_t prev = -1;
  };
  // `pc` must be the start of an OP_PUSH_VAR instruction.
  NameSlot& NameSlotAt(uint32_t pc) const {
    if (m_NameSlotAt.empty()) BuildNameSlots();
    return m_NameSlots[m_NameSlotAt[pc]];
  }

  // What a member access instruction remembers of the member it found last (see
  // t_Named::Site): the structures it meets next find theirs without a look-up by name
  // while their members stand as in that one.
  using MemberSlot = t_Named::Site;
  MemberSlot& MemberSlotAt(uint32_t pc) const {
    if (m_MemberSlots.empty()) m_MemberSlots.resize(Size() + 1);
    return m_MemberSlots[pc];
  }

 private:
  void BuildNameSlots() const;
  const Layout& BuildLayout() const;

  std::vector<uint8_t> m_Bytes;
  mutable std::vector<uint32_t> m_NameSlotAt;
  mutable std::vector<NameSlot> m_NameSlots;
  mutable std::vector<MemberSlot> m_MemberSlots;
  mutable Layout m_Layout;
  mutable bool m_LayoutReady = false;
  mutable std::unique_ptr<ScriptVM::DecodedCode> m_Decoded;
  mutable i_NamePool* m_DecodedPool = nullptr;  // what m_Decoded was built for
  const ScriptVM::DecodedCode& BuildDecoded(i_NamePool* pool) const;
};

// Map bytes: the source file name as a string-literal constant, then pairs of int
// constants (line, code offset) in ascending offset.
class MapFile : public ahead::RefObj {
 public:
  MapFile(const uint8_t* bytes, uint32_t size);

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  const uint8_t* Data() const { return m_Bytes.data(); }
  uint32_t Size() const { return static_cast<uint32_t>(m_Bytes.size()); }
  // Null when the map has no bytes (or its first constant is no text).
  const char* FileName() const;
  int32_t LineAt(uint32_t offset) const;
  // The line, with the code range [start, end) it holds for (end -1: to the end).
  int32_t LineRangeAt(uint32_t offset, uint32_t& start, int32_t& end) const;
  bool HasLine(int32_t line) const;
  // The line of the first entry; -1 for an empty map.
  int32_t FirstLine() const;

 private:
  struct Pair {
    int32_t line;
    uint32_t offset;
  };
  // The pairs are decoded on first use: a compilation makes a map for every function,
  // and most are never asked for a line.
  void Decode() const;

  std::vector<uint8_t> m_Bytes;
  mutable std::vector<Pair> m_Pairs;
  mutable bool m_Decoded = false;
  bool m_HasName = false;
};

class BinCode : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "BinCode", type "func"

  BinCode();
  ~BinCode() override;

  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  // ---- signature and variables -----------------------------------------------------
  uint8_t GetParamCount() const { return m_ParamCount; }
  void SetParamCount(uint8_t n) {
    m_ParamCount = n;
    ++m_LocalsVersion;  // (other cells are parameters now)
    ++g_CallGeneration;
  }
  const char* GetReturnType() const { return m_ReturnType.c_str(); }
  void SetReturnType(const char* typeName) {
    m_ReturnType = typeName ? typeName : "";
    m_FactsEpoch = 0;
    ++g_CallGeneration;  // (a frame entered on a call's memory may read its result's kind)
  }
  // The locals table: parameters first, then the function's other variables, each a
  // frame's starting cell. Asking for it to write counts as changing it.
  VarTable& Locals() {
    ++m_LocalsVersion;
    ++g_CallGeneration;
    return m_Locals;
  }
  const VarTable& Locals() const { return m_Locals; }
  // Changes whenever the locals table was asked for writing.
  uint64_t LocalsVersion() const { return m_LocalsVersion; }
  // Whether the parameter cells were found plain declarations of the texts in the call
  // facts (see MarkPlainParams) and the table was not asked for writing since.
  bool HasPlainParams() const { return m_PlainParamsVersion == m_LocalsVersion; }
  void MarkPlainParams() const { m_PlainParamsVersion = m_LocalsVersion; }
  // The member table. The hidden members "~p" and "~b" are mirrored for the
  // interpreter's calls; changing them through this table (rather than SetParent and
  // SetCode) counts as changed because the table was asked for writing.
  t_Named& Members() {
    if (m_HiddenHeld) PutHiddenInTable();
    m_HiddenDirty = true;
    BumpNameEpoch();
    return m_Members;
  }
  const t_Named& Members() const {
    if (m_HiddenHeld) PutHiddenInTable();
    return m_Members;
  }

  // ---- module chain ------------------------------------------------------------------
  BinCode* GetParent() const;
  void SetParent(BinCode* module);
  BinCode* GetOutermost() { return Climb(false); }
  Vocabulary* GetVocabulary() const;
  Vocabulary* OwnVocabulary() const { return m_Vocabulary.Get(); }
  Vocabulary* CreateVocabulary();

  // ---- code and line map ---------------------------------------------------------------
  VarBinary* GetCode() const;
  void SetCode(const uint8_t* bytes, uint32_t size);
  MapFile* GetMap() const { return m_Map.Get(); }
  void SetMap(const uint8_t* bytes, uint32_t size);
  // "(unkown)" without a map, null when the map has no file name.
  const char* GetFileName() const;
  int32_t LineAt(uint32_t offset) const;
  int32_t LineRangeAt(uint32_t offset, uint32_t& start, int32_t& end) const;
  bool HasLine(int32_t line) const;

  // ---- names ---------------------------------------------------------------------------
  // Name of the member holding this child, skipping hidden names; null when none.
  const char* FindMemberName(const BinCode* child) const;
  // The name the parent holds this object under; "(unknown)" when none.
  const char* GetDisplayName() const;
  // The file-level module: the one just below the root (or the outermost of a chain
  // that is not under the root); this one at the root.
  BinCode* GetFileModule() const { return Climb(true); }
  // "(global)" at the root, else the file-level module's key.
  const char* GetRootName();
  // Appends "parent::...::name" (a module without parent adds nothing).
  void GetQualifiedName(std::string& text) const;

  // ---- script value ---------------------------------------------------------------------
  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "func"; }
  // A hidden member handed out for writing may change: its mirror is refreshed.
  Var* GetMember(const char* name) override {
    if (m_HiddenHeld) PutHiddenInTable();
    if (name && name[0] == '~') HiddenHandedOut(name);
    return m_Members.FindMember(name);
  }
  Var* GetOrCreateMember(const char* name) override {
    if (m_HiddenHeld) PutHiddenInTable();
    if (name && name[0] == '~') HiddenHandedOut(name);
    return m_Members.GetOrCreateMember(name);
  }
  // u8 parameter count, u16 + return type name, locals, members.
  bool Serialize(ScriptIO& stream) override;

  // The return type's record, looked up once (null for "void" and unknown names).
  const TypeRecord* ReturnTypeRecord() const;

  // What a call needs to know about this function, worked out once and kept while no
  // scope, parent, code or registered type changes (g_NameEpoch) and the return type
  // stays the same.
  enum ResultDefault : uint8_t {
    kResultNil,      // the result starts nil
    kResultAuto,     // nil with the auto flag
    kResultKind,     // a scalar of `returnKind`
    kResultDeclare,  // declared from the return type's text
  };
  struct CallFacts {
    BinCode* owner = nullptr;  // the file-level module (see the interpreter's frames)
    VarBinary* code = nullptr;
    Vocabulary* vocabulary = nullptr;
    uint32_t returnKind = 0;
    ResultDefault resultDefault = kResultNil;
    bool returnVoid = true;    // "" or "void"
    bool returnArray = false;  // "array"
    // The named return type's record where the result is declared from it (kResultDeclare;
    // null for an array's text or an unknown name, which declare from the text).
    const TypeRecord* returnType = nullptr;
    // The first parameters' declarations: the text a frame's parameter cell declares,
    // the kind of the type it names (kInt, kFloat, kAutoNil or kObject; 0 for any other
    // type) and its record, so the parameter copy need not look the type up on every call.
    static constexpr int32_t kKnownParams = 8;
    const char* paramText[kKnownParams] = {};
    uint8_t paramKind[kKnownParams] = {};
    const TypeRecord* paramType[kKnownParams] = {};
  };
  const CallFacts& GetCallFacts() const {
    if (m_FactsEpoch != g_NameEpoch) RefreshCallFacts();
    return m_Facts;
  }

 private:
  friend class RingRoots;  // walks and empties the variables and members (cycles.cpp)
  uint8_t m_ParamCount = 0;
  std::string m_ReturnType = "void";
  VarTable m_Locals;
  t_Named m_Members;  // embedded: holds one count of its own so holders never free it
  // A new function's parent and code are kept here, not yet as the members "~p" and
  // "~b", until its member table is first asked for: most functions of a compilation
  // are replaced by the next compilation of their file before anything asks, and two
  // fewer table entries are much cheaper to make and tear down. While held, the
  // mirrors below are what the members would be.
  void PutHiddenInTable() const;
  // The outermost module of the chain, or with `belowRoot` the one just below it.
  BinCode* Climb(bool belowRoot) const;
  mutable bool m_HiddenHeld = true;
  mutable bool m_HeldParentSet = false;          // SetParent was called: "~p" exists
  mutable ahead::tRefPtr<VarBinary> m_HeldCode;  // "~b" when not null
  ahead::tRefPtr<MapFile> m_Map;
  ahead::tRefPtr<Vocabulary> m_Vocabulary;
  void RefreshHidden() const;
  void RefreshCallFacts() const;
  // The mirrored hidden members may be written through the cell handed out.
  void HiddenHandedOut(const char* name) {
    m_HiddenDirty = true;
    if ((name[1] == 'p' || name[1] == 'b') && name[2] == 0) BumpNameEpoch();
  }

  mutable const TypeRecord* m_ReturnRecord = nullptr;
  // Mirrors of "~p" and "~b", good while the flag is clear.
  mutable bool m_HiddenDirty = false;
  mutable BinCode* m_ParentMirror = nullptr;
  mutable VarBinary* m_CodeMirror = nullptr;
  // The parent SetParent named, observed: "~p" is a plain address, which outlives a
  // parent that dies first (a script that gives its module's name another value lets the
  // module go while values elsewhere still hold its functions). `m_ParentLinked` is the
  // address it was given, only compared.
  ahead::WeakRef m_ParentLink;
  const BinCode* m_ParentLinked = nullptr;
  mutable std::string m_ReturnRecordName;
  mutable CallFacts m_Facts;
  mutable uint64_t m_FactsEpoch = 0;
  uint64_t m_LocalsVersion = 1;
  mutable uint64_t m_PlainParamsVersion = 0;
};

// The script function a cell holds (or refers to), told by its object's shape byte
// without a virtual call; null for anything else.
[[gnu::always_inline]] inline BinCode* AsFunction(const Var& value) {
  VarExtension* const object = value.GetExtension();
  return object && object->GetShape() == VarExtension::Shape::kFunction ? static_cast<BinCode*>(object)
                                                                        : nullptr;
}

// Module key of a name or path: the text after the last '/' or '\', lower-cased, cut
// before its first '.'; "(memory)" when that leaves nothing; empty for no name.
std::string GetSourceName(const char* name);

}  // namespace CSS
