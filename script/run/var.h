// The script language's one value cell, its kinds, the type registry, conversions,
// typed assignment, the operators the interpreter applies, the constant encoding of
// compiled code and the stream form of saved script state.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TiXmlElement;
class TiXmlDocument;

namespace ahead {
class RefObj;
}

namespace CSS {

class Var;
class VarExtension;
class VarString;
class ScriptIO;
struct ClassInfo;

// Value kinds (bits 0-5 of the tag word). 3-6 never occur.
enum VarKind : uint32_t {
  kNil = 0,
  kBool = 1,
  kInt = 2,
  kFloat = 7,
  kPosition = 8,
  kReference = 9,
  kPointer = 10,
  kString = 11,       // borrowed NUL-terminated 8-bit text (module constant or owned elsewhere)
  kDeclaration = 12,  // type text of a declared, not yet initialised variable
  kObject = 13,       // strong VarExtension holder
  kWeakObject = 14,   // weak handle of a VarExtension
  kBind = 15,         // bound native function object
  kIgnore = 16,
  kAutoNil = 31,  // only as an argument of SetKind / a type record: nil with the auto flag
};

constexpr uint32_t kKindMask = 0x3F;
constexpr uint32_t kAutoFlag = 0x40;
// The kinds whose cells hold a counted object are one run, so one compare finds them.
static_assert(kWeakObject == kObject + 1 && kBind == kObject + 2);

// One record per registered type name; never freed, so cells may point at it for ever.
struct TypeRecord {
  uint32_t kind = 0;
  const ClassInfo* classInfo = nullptr;
  const char* name = nullptr;
};

// Registering a name again replaces its record (the old one stays valid for cells
// that still point at it). Returns the new record.
const TypeRecord* RegisterType(const char* name, uint32_t kind, const ClassInfo* classInfo);
const TypeRecord* FindType(const char* name);
// FindType for a declaration's type text (null for an array declaration "#n:..."):
// declarations name their types with long-lived texts (vocabulary or registry strings),
// so the last few are cached by the text's address; an entry is trusted only when the
// record found then still carries that very name.
const TypeRecord* FindDeclaredType(const char* name);
// The types this library defines itself: void, auto, int, float, bool, bind, string,
// unicode, array, struct. The script context adds code, func and thread.
void RegisterValueTypes();

// Where value errors that no caller can report go (the case ordering's "Invalid
// variable type in case statement"). The script context installs its output here;
// without one the text is traced.
using ValueErrorSink = void (*)(const char* text);
void SetValueErrorSink(ValueErrorSink sink);
void ReportValueError(const char* text);

// A module's pool of names and constant texts as the constant encoding sees it.
class i_NamePool {
 public:
  virtual ~i_NamePool() = default;
  // Offset of the text, added when new; -1 for no text.
  virtual int32_t AddName(const char* text) = 0;
  // Text at an offset, or null when the offset is out of range.
  virtual const char* NameAt(int32_t offset) const = 0;
};

class Var {
 public:
  Var() = default;
  Var(const Var& other) { Assign(other); }
  Var(Var&& other) noexcept;
  ~Var() { Clear(); }
  Var& operator=(const Var& other) {
    Assign(other);
    return *this;
  }
  Var& operator=(Var&& other) noexcept;

  // ---- raw cell -------------------------------------------------------------------
  uint32_t Kind() const { return m_Tag & kKindMask; }
  uint32_t Tag() const { return m_Tag; }
  bool IsAuto() const { return (m_Tag & kAutoFlag) != 0; }
  [[gnu::always_inline]] void SetAuto(bool on) { m_Tag = on ? (m_Tag | kAutoFlag) : (m_Tag & ~kAutoFlag); }
  const TypeRecord* GetTypeRecord() const { return m_Type; }
  // The final target of a reference chain (the cell itself when it is no reference).
  // (forced inline: a call here costs more than the look, and the interpreter's loops
  // are too large for the compiler to inline it everywhere on its own)
  [[gnu::always_inline]] const Var& Target() const {
    return Kind() == kReference && m_Payload.ref ? *m_Payload.ref : *this;
  }
  [[gnu::always_inline]] Var& Target() {
    return Kind() == kReference && m_Payload.ref ? *m_Payload.ref : *this;
  }

  // ---- release and setters (each keeps the auto flag and the type record) ----------
  // Scalars are cleared in place; only cells holding a counted object call out. The
  // scalar setters are forced inline: the interpreter's loop is too large for the
  // compiler to inline them on its own, and a call costs more than the work.
  [[gnu::always_inline]] void Clear() {
    if (HoldsObject()) [[unlikely]] {
      ClearHolding();
      return;
    }
    m_Tag &= ~kKindMask;
    m_Payload.raw = 0;
  }
  void SetNil() { Clear(); }
  // Clear, and drop the auto flag and the type record too: an all-zero cell.
  [[gnu::always_inline]] void Reset() {
    if (HoldsObject()) [[unlikely]]
      ClearHolding();
    m_Tag = 0;
    m_Payload.raw = 0;
    m_Type = nullptr;
  }
  // Reset for a cell known to hold no counted object: nothing looked at.
  [[gnu::always_inline]] void ResetScalar() {
    m_Tag = 0;
    m_Payload.raw = 0;
    m_Type = nullptr;
  }
  // Reset, with a strongly held object let go inline (the call only where it goes): for
  // the passes that empty a frame, whose cells mostly hold values or objects that live on.
  [[gnu::always_inline]] inline void ResetInline();
  // Exchanges two cells' contents bit for bit (no count changes).
  void Swap(Var& other) noexcept {
    const uint32_t tag = m_Tag;
    const Payload payload = m_Payload;
    const TypeRecord* type = m_Type;
    m_Tag = other.m_Tag;
    m_Payload = other.m_Payload;
    m_Type = other.m_Type;
    other.m_Tag = tag;
    other.m_Payload = payload;
    other.m_Type = type;
  }
  [[gnu::always_inline]] void SetBool(bool value) {
    if (HoldsObject()) [[unlikely]]
      ClearHolding();
    m_Tag = (m_Tag & ~kKindMask) | kBool;
    m_Payload.raw = value ? 1 : 0;
  }
  [[gnu::always_inline]] void SetInt(int32_t value) {
    if (HoldsObject()) [[unlikely]]
      ClearHolding();
    m_Tag = (m_Tag & ~kKindMask) | kInt;
    m_Payload.raw = static_cast<uint32_t>(value);
  }
  [[gnu::always_inline]] void SetFloat(float value) {
    if (HoldsObject()) [[unlikely]]
      ClearHolding();
    m_Tag = (m_Tag & ~kKindMask) | kFloat;
    m_Payload.raw = 0;
    m_Payload.f = value;
  }
  // A number from its tag (kInt or kFloat, with the auto flag where it has it) and its
  // payload word (the int, or the float's bits).
  [[gnu::always_inline]] void SetNumber(uint32_t tag, uint32_t payload) {
    if ((tag & kKindMask) == kInt)
      SetInt(static_cast<int32_t>(payload));
    else
      SetFloat(std::bit_cast<float>(payload));
    if (tag & kAutoFlag) SetAuto(true);
  }
  // SetNumber(tag, payload) for a cell holding no counted object and no type record (an
  // all-zero one, say), in two stores: the cell's auto flag is then the tag's.
  [[gnu::always_inline]] void InitNumber(uint32_t tag, uint32_t payload) {
    m_Tag = tag;
    m_Payload.raw = payload;
  }
  // The payload of a cell already known to be of kind int or float (no reference).
  int32_t IntPayload() const { return m_Payload.i; }
  // A new int for a cell already known to hold an int: its tag stays as it is.
  [[gnu::always_inline]] void ReplaceInt(int32_t value) { m_Payload.raw = static_cast<uint32_t>(value); }
  // The whole payload word of a cell known to hold an int: the int zero-extended, as
  // SetInt and ReplaceInt leave it. Code that keeps ints in such words may write one
  // back the same way (the high half zero).
  uint64_t* IntWord() { return &m_Payload.raw; }
  // SetInt for a cell holding no counted object whose tag the caller has just read as
  // `tag`: the flags kept from it, nothing read again.
  [[gnu::always_inline]] void SetIntOver(uint32_t tag, int32_t value) {
    m_Tag = (tag & ~kKindMask) | kInt;
    m_Payload.raw = static_cast<uint32_t>(value);
  }
  float FloatPayload() const { return m_Payload.f; }
  void SetPosition(int32_t value);
  void SetPointer(void* value);
  [[gnu::always_inline]] void SetCString(const char* text) {
    Clear();
    m_Tag = (m_Tag & ~kKindMask) | kString;
    m_Payload.text = text;
  }
  void SetDeclaration(const char* typeText);
  void SetBind(ahead::RefObj* function);
  [[gnu::always_inline]] void SetReference(Var* target) {
    if (target && target->Kind() == kReference) target = target->m_Payload.ref;
    if (target == this) target = nullptr;  // a cell never refers to itself
    if (HoldsObject()) [[unlikely]]
      ClearHolding();
    m_Tag = (m_Tag & ~kKindMask) | kReference;
    m_Payload.ref = target;
  }
  // SetReference(target) and SetAuto(autoFlag) for an all-zero cell, in one store.
  [[gnu::always_inline]] void InitReference(Var* target, bool autoFlag) {
    if (target && target->Kind() == kReference) target = target->m_Payload.ref;
    if (target == this) target = nullptr;
    m_Tag = kReference | (autoFlag ? kAutoFlag : 0u);
    m_Payload.ref = target;
  }
  void SetKind(uint32_t kind);
  void SetExtension(VarExtension* object);
  // As SetExtension(object) followed by one release of the object: the caller hands
  // over a count it holds (a spare list's own count; a new object has none to give).
  void TakeObject(VarExtension* object);
  // The reverse: a cell that strongly holds an object gives it up with its count, which
  // the caller then holds, and is left all-zero (as Reset leaves it). Null, and the cell
  // unchanged, for any other cell.
  VarExtension* DetachObject();
  void SetString(const char* text);  // a new VarString holding a copy
  // Adding `tail` (null counts as empty) to a string whose text is `head`, done in place
  // where this cell strongly holds that very string and is its only holder (no weak one
  // either): no other cell can see the text change, and the text grows without being
  // copied whole. The cell is then exactly what storing a new string of the sum in it
  // leaves. False, nothing changed, in every other case.
  bool AppendToSoleString(const char* head, const char* tail);

  // ---- queries (references followed unless said otherwise) ------------------------
  bool IsBool() const { return Target().Kind() == kBool; }
  bool IsInt() const { return Target().Kind() == kInt; }
  bool IsFloat() const { return Target().Kind() == kFloat; }
  bool IsString() const { return Target().Kind() == kString; }
  bool IsExtension() const {
    uint32_t k = Target().Kind();
    return k == kObject || k == kWeakObject;
  }
  bool IsNumber() const {
    uint32_t k = Target().Kind();
    return k == kInt || k == kFloat;
  }
  bool IsDeclaration() const { return Target().Kind() == kDeclaration; }
  bool IsReference() const { return Kind() == kReference; }  // the cell itself
  // The cell itself holds a counted object (releasing it may call out).
  [[gnu::always_inline]] bool HoldsObject() const { return Kind() - kObject < 3u; }
  bool IsNil() const;

  const char* GetTypeName() const;
  [[gnu::always_inline]] Var* GetReferenced() const { return Kind() == kReference ? m_Payload.ref : nullptr; }
  void* GetRawPointer() const;
  ahead::RefObj* GetBindObject() const {
    const Var& t = Target();
    return t.Kind() == kBind ? t.m_Payload.bind : nullptr;
  }
  const char* GetStringText() const;
  const char* GetDeclarationText() const;
  [[gnu::always_inline]] VarExtension* GetExtension() const {
    const Var& t = Target();
    const uint32_t kind = t.Kind();
    if (kind == kObject) return t.m_Payload.object;
    return kind == kWeakObject ? t.GetExtensionSlow() : nullptr;  // (no call for a value)
  }
  template <class T>
  T* GetExtension() const;
  // The text of a borrowed text or of an object that has one (a string's), else null.
  const char* GetCString() const;
  // The cell's own borrowed text (kString, references not followed), else null.
  const char* BorrowedText() const { return Kind() == kString ? m_Payload.text : nullptr; }
  // The text of a string value (references followed), read without making a value: a
  // borrowed text (a constant's) or a string object's; null for every other value.
  // `object` (optional) tells which: the value operators order a string object against
  // another text, but only test a borrowed text on the left for equality.
  const char* StringText(bool* object = nullptr) const;

  // ---- element and member access ---------------------------------------------------
  // An array's count and cells are read without a virtual call (var_array.h).
  int32_t Count() const;
  Var* GetElement(int32_t index) const;
  // Never null: a missing element gives the shared nil cell, which is reset to nil each
  // time it is handed out, so a write into it is lost instead of being seen by others.
  Var* GetOrCreateElement(int32_t index) const;
  Var* GetMember(const char* name) const;
  Var* GetOrCreateMember(const char* name) const;
  static Var& SharedNil();

  // ---- conversions -----------------------------------------------------------------
  bool ToBool(bool& out) const;
  bool ToInt(int32_t& out) const;
  bool ToFloat(float& out) const;
  [[gnu::always_inline]] bool GetBool() const {
    const Var& t = Target();
    const uint32_t k = t.Kind();
    if (k == kBool) return t.m_Payload.b != 0;
    if (k == kInt) return t.m_Payload.i != 0;
    return GetBoolSlow();
  }
  [[gnu::always_inline]] int32_t GetInt() const {
    const Var& t = Target();
    return t.Kind() == kInt ? t.m_Payload.i : GetIntSlow();
  }
  [[gnu::always_inline]] float GetFloat() const {
    const Var& t = Target();
    if (t.Kind() == kFloat) return t.m_Payload.f;
    if (t.Kind() == kInt) return static_cast<float>(t.m_Payload.i);
    return GetFloatSlow();
  }
  std::string ToText() const;

  // ---- copying, typed assignment, declaration --------------------------------------
  // A copy of the source's kind, payload and auto flag (the type record stays); an
  // object is held once more. Plain values on both sides are copied inline.
  [[gnu::always_inline]] void Assign(const Var& source) {
    if (!source.HoldsObject() && !HoldsObject()) {
      m_Tag = (m_Tag & ~(kKindMask | kAutoFlag)) | (source.m_Tag & (kKindMask | kAutoFlag));
      m_Payload = source.m_Payload;
      return;
    }
    AssignHolding(source);
  }
  // Assign(source) for a source that strongly holds an object under the record its class
  // is stored with (as Assign, Take and AssignDeclared of such an object leave a cell),
  // into this cell holding no object: the record is taken over instead of looked up again.
  [[gnu::always_inline]] inline void AssignHeldObject(const Var& source);
  // Whether this cell strongly holds an object under the record its class is stored with
  // (what AssignHeldObject takes), told inline where the registry's record for the class
  // is at hand; false otherwise.
  [[gnu::always_inline]] inline bool HoldsUnderClassRecord() const;
  // As Assign(source) followed by source.Reset(), but a strongly held object moves over
  // without being counted again: for values that are made to be stored (a native's
  // result).
  void Take(Var& source);
  bool AssignTyped(const Var& source);
  // What DeclareType(type) and then AssignTyped(source) leave, in one step, where
  // `source` (references followed) strongly holds an object of that very type and this
  // cell is no auto one: the object held once more (a parameter or a result taking a
  // structure or a string). False, the cell unchanged, for every other case: the caller
  // then takes those two steps.
  [[gnu::always_inline]] inline bool AssignDeclared(const TypeRecord* type, const Var& source);
  // AssignDeclared(type, source) where `source` (no reference) is let go right after: its
  // hold moves over uncounted where the record is at hand inline, `source` left all-zero.
  [[gnu::always_inline]] inline bool MoveDeclared(const TypeRecord* type, Var& source);
  // The same for an all-zero cell (a parameter's), with nothing of it to let go (kKnown:
  // `type` already known to be an object type's record, not null, of kind kObject).
  template <bool kKnown = false>
  [[gnu::always_inline]] inline bool AssignDeclaredFresh(const TypeRecord* type, const Var& source);
  // AssignDeclaredFresh<true> where the entry of the class of shape `shape` (a shape table
  // index) held `type` in the current type generation when the caller looked: an object of
  // that shape is held under `type` without reading the entry again, any other as there.
  [[gnu::always_inline]] inline bool AssignDeclaredFresh(const TypeRecord* type, const Var& source,
                                                         uint8_t shape);
  // The shape (a shape table index) of the object this cell holds where its class's entry
  // holds `type` in the current type generation; kNoShape else.
  static constexpr uint8_t kNoShape = 0xff;
  uint8_t ShapeHeldAs(const TypeRecord* type) const;
  // What Reset, DeclareType(type) and then AssignTyped of the borrowed text `text` leave,
  // in one step, where `type` is a string type (IsStringType): a new string of its own
  // with a copy of the text, held under `type`.
  void ResetToNewString(const TypeRecord* type, const char* text);
  // ResetToNewString(type, text) here (holding nothing), then AssignDeclared into `target`,
  // where `target` (no auto cell) alone holds a string under `type`, strings' record: that
  // string takes the text and a new one's number, held here too. False, nothing changed.
  // (inline, with var_string.h: every text a call returns into a string local takes it)
  [[gnu::always_inline]] inline bool ShareNewString(Var& target, const TypeRecord* type,
                                                    std::string_view text);
  static inline bool IsStringType(const TypeRecord* type);  // (defined with VarString)
  void Declare(const char* typeText);
  // Declare for a type looked up before (a named type's record, not an array's text).
  void DeclareType(const TypeRecord* record);
  void EnsureObject();

  // ---- operators: left (this cell) op right; the result replaces this cell ---------
  bool Add(const Var& right);
  bool Sub(const Var& right);
  bool Mul(const Var& right);
  bool Div(const Var& right);
  bool Mod(const Var& right);
  bool BitAnd(const Var& right);
  bool BitOr(const Var& right);
  bool BitXor(const Var& right);
  bool ShiftLeft(const Var& right);
  bool ShiftRight(const Var& right);
  bool Less(const Var& right);
  bool LessEqual(const Var& right);
  bool Equal(const Var& right);
  bool NotEqual(const Var& right);
  bool Greater(const Var& right);
  bool GreaterEqual(const Var& right);
  bool LogicalAnd(const Var& right) {
    const bool v = GetBool() && right.GetBool();
    SetBool(v);
    return true;
  }
  bool LogicalOr(const Var& right) {
    const bool v = GetBool() || right.GetBool();
    SetBool(v);
    return true;
  }
  bool Negate();
  bool BitNot();
  bool LogicalNot();
  bool AddInt(int32_t n);

  // Strict ordering of a switch statement's case table.
  static bool CaseLess(const Var& a, const Var& b);

  // ---- compiled-code constants and the stream form ---------------------------------
  // Appends the constant's bytes; false (and code 0 written) for a kind that has no
  // constant form.
  bool EncodeConstant(std::vector<uint8_t>& out, i_NamePool* pool) const;
  // Reads one constant; returns the bytes used, 0 when the bytes end inside it (the
  // cell is then unchanged).
  size_t DecodeConstant(const uint8_t* bytes, size_t size, i_NamePool* pool);
  bool Serialize(ScriptIO& stream) const;

  // ---- XML text forms (var_xml.cpp) -------------------------------------------------
  static bool ToXmlText(const Var& value, std::string& out);
  static bool ToXmlAttribute(TiXmlElement* root, const char* path, const Var& value);
  // False (and the value nil, with a trace line) for a malformed typed text.
  static bool FromXmlText(const char* text, Var& value);
  static bool FromXmlPath(TiXmlElement* root, const char* path, Var& value);
  static bool FromXmlPathInherited(TiXmlElement* root, const char* path, Var& value);

 private:
  friend class VarExtension;
  void ClearHolding();
  void AssignHolding(const Var& source);
  // AssignTyped's steps (AssignTyped itself forgets a refused string where they fail).
  [[gnu::always_inline]] inline bool AssignTypedSteps(const Var& source);
  // AssignHolding for all but a strongly held object (kept apart so that its path
  // saves no registers).
  [[gnu::noinline]] void AssignOther(const Var& source);
  int32_t CountSlow() const;
  Var* GetElementSlow(int32_t index) const;
  const char* GetCStringSlow() const;
  int32_t GetIntSlow() const;
  bool GetBoolSlow() const;
  float GetFloatSlow() const;
  VarExtension* GetExtensionSlow() const;
  void StoreObject(VarExtension* object, const TypeRecord* record);
  // Holds `object` strongly with `record` (no weak type's) in place of what the cell held,
  // which is let go after the cell is whole.
  [[gnu::always_inline]] inline void StoreStrong(VarExtension* object, const TypeRecord* record);
  // StoreStrong for an object whose hold the caller already has (taken over from another cell).
  [[gnu::always_inline]] inline void StoreHeld(VarExtension* object, const TypeRecord* record);
  // Holds `object` with `record` in an all-zero cell (nothing of it to let go).
  [[gnu::always_inline]] inline void HoldFresh(VarExtension* object, const TypeRecord* record);
  // AssignDeclared (kFresh: AssignDeclaredFresh; kKnown: its type known to be an object's).
  template <bool kFresh, bool kKnown = false, bool kMove = false>
  [[gnu::always_inline]] inline bool AssignDeclaredAs(const TypeRecord* type, const Var& source);
  // AssignDeclared's end for an object whose class record is not at hand inline.
  [[gnu::noinline]] bool AssignDeclaredLookingUp(VarExtension* object);
  // The record `object`'s class is held under (FindTypeForObject's look-up).
  [[gnu::noinline]] static const TypeRecord* ClassRecordOf(const VarExtension* object);
  // The string `cell` itself holds strongly and alone (no other holder, no weak one
  // either) under the record strings are held under; null else. (With var_string.h.)
  static inline VarString* SoleString(const Var& cell);

  uint32_t m_Tag = 0;
  // Widened to hold a pointer on 64-bit; scalar setters zero all of it first, so the
  // 32-bit kinds always leave the upper bytes 0.
  union Payload {
    uint64_t raw;
    int32_t i;
    float f;
    uint8_t b;
    void* p;
    Var* ref;
    const char* text;
    VarExtension* object;
    void* weak;  // the object's weak-link block
    ahead::RefObj* bind;
  } m_Payload{0};
  const TypeRecord* m_Type = nullptr;

  // Gives up what a payload of that kind held (nothing for a kind holding no object).
  static void ReleasePayload(uint32_t kind, Payload old);
};

// The record each class that says its shape (see VarExtension::Shape) is stored with,
// as the type registry found it last: good while the registry's generation (bumped by
// every registration) is the one it was found in. Read inline by AssignDeclared.
struct ShapeType {
  const TypeRecord* record = nullptr;
  uint32_t generation = 0;
};
inline constexpr size_t kShapeTypes = 8;
inline ShapeType g_ShapeTypes[kShapeTypes];
inline uint32_t g_TypeGeneration = 1;

// A new all-zero cell holding a bool.
Var MakeBoolVar(bool value);

// A script text read as a decimal integer: leading white space and a sign allowed,
// reading stops at the first non-digit, 0 without digits, saturating at the 32-bit
// limits.
int32_t ParseScriptInt(const char* text);
// A script text read as a decimal floating-point number; 0.0 when it does not start
// with one. Independent of the C locale. `used` (optional) receives the bytes read.
float ParseScriptFloat(const char* text, size_t* used = nullptr);

}  // namespace CSS

#include "script/run/var_extension.h"

namespace CSS {
void Var::AssignHeldObject(const Var& source) {
  source.m_Payload.object->AddRef();
  m_Tag = (m_Tag & ~kKindMask) | kObject;
  m_Payload.raw = 0;
  m_Payload.object = source.m_Payload.object;
  m_Type = source.m_Type;
}

bool Var::HoldsUnderClassRecord() const {
  if (Kind() != kObject || !m_Payload.object) return false;
  const size_t shape = static_cast<size_t>(m_Payload.object->GetShape());
  if (shape == 0 || shape >= kShapeTypes || g_ShapeTypes[shape].generation != g_TypeGeneration) return false;
  const TypeRecord* const record = g_ShapeTypes[shape].record;
  return record && record == m_Type && record->kind != kWeakObject;
}

void Var::ResetInline() {
  if (Kind() == kObject) {
    // (as ClearHolding lets it go: released once the cell is consistent)
    VarExtension* const object = m_Payload.object;
    m_Tag &= ~kKindMask;
    m_Payload.raw = 0;
    if (object) object->ReleaseInline();
  } else if (HoldsObject()) [[unlikely]] {
    ClearHolding();
  }
  m_Tag = 0;
  m_Payload.raw = 0;
  m_Type = nullptr;
}

void Var::StoreStrong(VarExtension* object, const TypeRecord* record) {
  VarExtension::HoldObject(object);
  StoreHeld(object, record);
}

void Var::HoldFresh(VarExtension* object, const TypeRecord* record) {
  VarExtension::HoldObject(object);
  m_Tag = kObject;
  m_Payload.raw = 0;
  m_Payload.object = object;
  m_Type = record;
}

void Var::StoreHeld(VarExtension* object, const TypeRecord* record) {
  const uint32_t oldKind = Kind();
  const Payload old = m_Payload;
  m_Tag = (m_Tag & ~kKindMask) | kObject;
  m_Payload.raw = 0;
  m_Payload.object = object;
  m_Type = record;
  // (released once the cell is whole: the old value may reach it)
  if (oldKind == kObject) {
    if (old.object) old.object->ReleaseInline();
  } else if (oldKind - kObject < 3u) {
    ReleasePayload(oldKind, old);
  }
}

template <bool kFresh, bool kKnown, bool kMove>
bool Var::AssignDeclaredAs(const TypeRecord* type, const Var& source) {
  const Var& s = source.Target();
  if (s.Kind() != kObject || s.m_Type != type || (!kKnown && (!type || type->kind != kObject)) ||
      (!kFresh && IsAuto()))
    return false;
  VarExtension* const object = s.m_Payload.object;
  if (!object) return false;
  // (stored with the record of its class, as SetExtension stores it: mostly the declared
  // type itself, an object record, which one look at the class's entry tells)
  const size_t shape = static_cast<size_t>(object->GetShape());
  if (shape >= kShapeTypes) [[unlikely]]
    return AssignDeclaredLookingUp(object);
  const ShapeType& known = g_ShapeTypes[shape];
  const TypeRecord* record = type;
  if (known.record != type || known.generation != g_TypeGeneration) [[unlikely]] {
    if (shape == 0 || known.generation != g_TypeGeneration) return AssignDeclaredLookingUp(object);
    record = known.record;
    if (record && record->kind == kWeakObject) return false;
  }
  if constexpr (kFresh) {
    HoldFresh(object, record);
  } else if constexpr (kMove) {
    // (the source cell's hold taken over: it is left empty)
    Var& from = const_cast<Var&>(s);
    from.m_Tag = 0;
    from.m_Payload.raw = 0;
    from.m_Type = nullptr;
    StoreHeld(object, record);
  } else {
    StoreStrong(object, record);
  }
  return true;
}

bool Var::AssignDeclared(const TypeRecord* type, const Var& source) {
  return AssignDeclaredAs<false>(type, source);
}

bool Var::MoveDeclared(const TypeRecord* type, Var& source) {
  return AssignDeclaredAs<false, false, true>(type, source);
}

template <bool kKnown>
bool Var::AssignDeclaredFresh(const TypeRecord* type, const Var& source) {
  return AssignDeclaredAs<true, kKnown>(type, source);
}

bool Var::AssignDeclaredFresh(const TypeRecord* type, const Var& source, uint8_t shape) {
  const Var& s = source.Target();
  VarExtension* const object = s.m_Payload.object;
  if (s.Kind() != kObject || s.m_Type != type || !object || static_cast<uint8_t>(object->GetShape()) != shape)
      [[unlikely]]
    return AssignDeclaredFresh<true>(type, source);
  HoldFresh(object, type);
  return true;
}

template <class T>
T* Var::GetExtension() const {
  VarExtension* object = GetExtension();
  if (!object) return nullptr;
  if constexpr (requires { T::kShape; }) {
    // A final class that carries its shape: one byte tells.
    return object->GetShape() == T::kShape ? static_cast<T*>(object) : nullptr;
  } else {
    if (object->GetClassInfo() == &T::s_Class) return static_cast<T*>(object);
    return VarExtension::IsKindOf(object, &T::s_Class) ? static_cast<T*>(object) : nullptr;
  }
}
}  // namespace CSS

// The inline parts of Count, GetElement and GetCString need the classes they look into.
#include "script/run/var_array.h"
#include "script/run/var_string.h"
