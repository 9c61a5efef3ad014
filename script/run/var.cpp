#include "script/run/var.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "foundation/trace.h"
#include "script/run/named.h"
#include "script/run/script_io.h"
#include "script/run/var_array.h"
#include "script/run/var_string.h"

namespace CSS {

// ======================================================================================
// Type registry
// ======================================================================================

namespace {

struct Registry {
  // Records are never freed: a re-registered name gets a new record and cells that
  // still name the old one keep a valid pointer.
  std::deque<TypeRecord> records;
  std::deque<std::string> names;
  std::map<std::string, const TypeRecord*, std::less<>> byName;
  // (the generation is g_TypeGeneration, the shape entries g_ShapeTypes: read inline)
  // Object type names are static texts of their classes, so the last few look-ups are
  // cached by the text's address: storing an object costs no map search on the hot path.
  struct CacheEntry {
    const char* name = nullptr;
    const TypeRecord* record = nullptr;
    uint32_t generation = 0;
  };
  CacheEntry cache[16];
  CacheEntry declared[16];
};

std::atomic<Registry*> g_Registry{nullptr};

[[gnu::noinline]] Registry& MakeRegistry() {
  // Deliberately never destroyed: cells in static storage may still name records while
  // the program exits.
  static Registry* registry = new Registry;
  g_Registry.store(registry, std::memory_order_release);
  return *registry;
}

Registry& TheRegistry() {
  Registry* registry = g_Registry.load(std::memory_order_acquire);
  return registry ? *registry : MakeRegistry();
}

ValueErrorSink g_ErrorSink = nullptr;

[[gnu::noinline]] const TypeRecord* FindTypeForObjectSlow(const VarExtension* object) {
  Registry& r = TheRegistry();
  const size_t shape = static_cast<size_t>(object->GetShape());
  if (shape != 0 && shape < kShapeTypes) {
    ShapeType& e = g_ShapeTypes[shape];
    if (e.generation == g_TypeGeneration) return e.record;
    const char* name = object->GetTypeName();
    const TypeRecord* record = name ? FindType(name) : nullptr;
    e = {record, g_TypeGeneration};
    return record;
  }
  const char* name = object->GetTypeName();
  if (!name) return nullptr;
  Registry::CacheEntry& e = r.cache[(reinterpret_cast<uintptr_t>(name) >> 3) & 15];
  if (e.name == name && e.generation == g_TypeGeneration) return e.record;
  const TypeRecord* record = FindType(name);
  e = {name, record, g_TypeGeneration};
  return record;
}

// The type record an object is stored with: a class that says its shape hits its entry
// here, without a call.
[[gnu::always_inline]] inline const TypeRecord* FindTypeForObject(const VarExtension* object) {
  const Registry* r = g_Registry.load(std::memory_order_acquire);
  const size_t shape = static_cast<size_t>(object->GetShape());
  if (r && shape != 0 && shape < kShapeTypes && g_ShapeTypes[shape].generation == g_TypeGeneration)
    return g_ShapeTypes[shape].record;
  return FindTypeForObjectSlow(object);
}

}  // namespace

const TypeRecord* FindDeclaredType(const char* name) {
  if (!name || name[0] == '#') return nullptr;
  Registry& r = TheRegistry();
  Registry::CacheEntry& e = r.declared[(reinterpret_cast<uintptr_t>(name) >> 3) & 15];
  if (e.name == name && e.generation == g_TypeGeneration && std::strcmp(e.record->name, name) == 0)
    return e.record;
  const TypeRecord* record = FindType(name);
  if (record) e = {name, record, g_TypeGeneration};
  return record;
}

const TypeRecord* RegisterType(const char* name, uint32_t kind, const ClassInfo* classInfo) {
  if (!name) return nullptr;
  Registry& r = TheRegistry();
  r.names.emplace_back(name);
  r.records.push_back(TypeRecord{kind, classInfo, r.names.back().c_str()});
  const TypeRecord* record = &r.records.back();
  r.byName[name] = record;
  ++g_TypeGeneration;
  BumpNameEpoch();  // kept call facts may name the type
  return record;
}

const TypeRecord* FindType(const char* name) {
  if (!name) return nullptr;
  Registry& r = TheRegistry();
  auto it = r.byName.find(std::string_view(name));
  return it == r.byName.end() ? nullptr : it->second;
}

void RegisterValueTypes() {
  RegisterType("void", kNil, nullptr);
  RegisterType("auto", kAutoNil, nullptr);
  RegisterType("int", kInt, nullptr);
  RegisterType("float", kFloat, nullptr);
  RegisterType("bool", kBool, nullptr);
  RegisterType("bind", kBind, nullptr);
  RegisterType("string", kObject, &VarString::s_Class);
  RegisterType("unicode", kObject, &VarUnicode::s_Class);
  RegisterType("array", kObject, &VarArray::s_Class);
  RegisterType("struct", kObject, &t_Named::s_Class);
}

void SetValueErrorSink(ValueErrorSink sink) { g_ErrorSink = sink; }

void ReportValueError(const char* text) {
  if (g_ErrorSink)
    g_ErrorSink(text);
  else
    base::Trace("%s", text);
}

// ======================================================================================
// Helpers
// ======================================================================================

namespace {

// A nil cell that operators read where an operand has no value of its own.
const Var& NilValue() {
  static const Var* nil = new Var;
  return *nil;
}

int32_t WrapInt(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Float to int truncating toward zero; out-of-range values saturate and NaN gives 0, so
// no conversion is undefined.
int32_t TruncateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

}  // namespace

int32_t ParseScriptInt(const char* text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > 2147483648LL) value = 2147483648LL;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

float ParseScriptFloat(const char* text, size_t* used) {
  if (used) *used = 0;
  if (!text) return 0.0f;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') negative = *digits++ == '-';
  // Only a plain decimal number (digits, point, exponent); no hex, inf or nan.
  if (!((*digits >= '0' && *digits <= '9') || (*digits == '.' && digits[1] >= '0' && digits[1] <= '9')))
    return 0.0f;
  double value = 0.0;
  auto [end, ec] = std::from_chars(digits, digits + std::strlen(digits), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched when out of range: saturate by hand.
    value = DBL_MAX;
    for (const char* q = digits; q < end; ++q)
      if (*q == 'e' || *q == 'E') {
        if (q[1] == '-') value = 0.0;
        break;
      }
  } else if (ec != std::errc()) {
    return 0.0f;
  }
  if (used) *used = static_cast<size_t>(end - text);
  // Saturate at the largest float: a text never reads as infinity, which no text
  // form of ours could write back.
  float f = value > FLT_MAX ? FLT_MAX : static_cast<float>(value);
  return negative ? -f : f;
}

namespace {

std::string FormatAddress(const void* p, const char* suffix) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%08" PRIXPTR "%s", reinterpret_cast<uintptr_t>(p), suffix);
  return buffer;
}

int CompareBytes(const char* a, const char* b) {
  return std::strcmp(a, b);  // strcmp compares as unsigned char
}

// Numeric rank: nil 0, bool 1, int 2, float 3, anything else not numeric.
constexpr int kNoRank = 999;
int Rank(const Var& v) {
  switch (v.Kind()) {
    case kNil:
      return 0;
    case kBool:
      return 1;
    case kInt:
      return 2;
    case kFloat:
      return 3;
    default:
      return kNoRank;
  }
}

// An operand as the operators see it: references followed, and an array of exactly one
// element standing for that element. An empty array counts as nil: it has no element
// that could be read, and nothing may be written through the operand.
const Var& Unwrap(const Var& v) {
  const Var* cell = &v.Target();
  for (int depth = 0; depth < 16; ++depth) {  // an array may hold itself
    uint32_t k = cell->Kind();
    if (k != kObject && k != kWeakObject) break;
    VarArray* array = cell->GetExtension<VarArray>();
    if (!array) break;
    int32_t n = array->Count();
    if (n == 0) return NilValue();
    if (n != 1) break;
    cell = &array->GetElement(0)->Target();
  }
  return *cell;
}

bool BoolOf(const Var& v) { return v.GetBool(); }
int32_t IntOf(const Var& v) { return v.GetInt(); }
double FloatOf(const Var& v) { return v.GetFloat(); }

bool IsObjectKind(uint32_t k) { return k == kObject || k == kWeakObject; }

enum class Op { Add, Sub, Mul, Div, Mod, BitAnd, BitOr, BitXor, Less, LessEqual, Equal };

bool Forward(VarExtension* object, Op op, Var& result, const Var& other) {
  ExtensionHold hold(object);  // the operation may replace the cell that held it
  switch (op) {
    case Op::Add:
      return object->Add(result, other);
    case Op::Sub:
      return object->Sub(result, other);
    case Op::Mul:
      return object->Mul(result, other);
    case Op::Div:
      return object->Div(result, other);
    case Op::Mod:
      return object->Mod(result, other);
    case Op::BitAnd:
      return object->BitAnd(result, other);
    case Op::BitOr:
      return object->BitOr(result, other);
    case Op::BitXor:
      return object->BitXor(result, other);
    case Op::Less:
      return object->Less(result, other);
    case Op::LessEqual:
      return object->LessEqual(result, other);
    case Op::Equal:
      return object->Equal(result, other);
  }
  return false;
}

bool Arithmetic(Var& self, Op op, const Var& right) {
  ForgetStringRefusal();  // (a refusal noted before was another operation's)
  const Var& l = Unwrap(self);
  const Var& r = Unwrap(right);
  if (IsObjectKind(l.Kind())) {
    VarExtension* object = l.GetExtension();
    if (op == Op::Add && object && object->GetShape() == VarString::kShape &&
        self.AppendToSoleString(static_cast<VarString*>(object)->Text().c_str(), r.GetCString()))
      return true;
    return object && Forward(object, op, self, r);
  }
  if (op == Op::Add && l.Kind() == kString) {
    // Text plus anything is a string object, as if the literal became one first.
    return VarString::Concat(self, l.GetStringText(), r);
  }
  switch (std::max(Rank(l), Rank(r))) {
    case 1: {
      bool a = BoolOf(l), b = BoolOf(r), v;
      switch (op) {
        case Op::Add:
        case Op::BitOr:
          v = a || b;
          break;
        case Op::Sub:
        case Op::BitAnd:
          v = a && b;
          break;
        case Op::BitXor:
          v = a != b;
          break;
        default:
          return false;
      }
      self.SetBool(v);
      return true;
    }
    case 2: {
      int32_t a = IntOf(l), b = IntOf(r);
      uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
      int32_t v;
      switch (op) {
        case Op::Add:
          v = static_cast<int32_t>(ua + ub);
          break;
        case Op::Sub:
          v = static_cast<int32_t>(ua - ub);
          break;
        case Op::Mul:
          v = static_cast<int32_t>(ua * ub);
          break;
        case Op::Div:
        case Op::Mod:
          // No defined quotient: the operation fails and the interpreter reports it.
          if (b == 0 || (a == INT32_MIN && b == -1)) return false;
          v = op == Op::Div ? a / b : a % b;
          break;
        case Op::BitAnd:
          v = a & b;
          break;
        case Op::BitOr:
          v = a | b;
          break;
        case Op::BitXor:
          v = a ^ b;
          break;
        default:
          return false;
      }
      self.SetInt(v);
      return true;
    }
    case 3: {
      double a = FloatOf(l), b = FloatOf(r), v;
      switch (op) {
        case Op::Add:
          v = a + b;
          break;
        case Op::Sub:
          v = a - b;
          break;
        case Op::Mul:
          v = a * b;
          break;
        case Op::Div:
          v = a / b;
          break;
        case Op::Mod:
          v = std::fmod(a, b);
          break;
        default:
          return false;
      }
      self.SetFloat(static_cast<float>(v));
      return true;
    }
    default:
      return false;
  }
}

bool Compare(Var& self, Op op, const Var& right) {
  ForgetStringRefusal();
  const Var& l = Unwrap(self);
  const Var& r = Unwrap(right);
  if (IsObjectKind(l.Kind())) {
    VarExtension* object = l.GetExtension();
    if (object) return Forward(object, op, self, r);
    if (op != Op::Equal) return false;
    // An empty slot equals exactly another object cell without a live object.
    bool equal = IsObjectKind(r.Kind()) && !r.GetExtension();
    self.SetBool(equal);
    return true;
  }
  bool v;
  switch (std::max(Rank(l), Rank(r))) {
    case 0:
      v = op != Op::Less;
      break;
    case 1: {
      bool a = BoolOf(l), b = BoolOf(r);
      v = op == Op::Less ? (!a && b) : op == Op::LessEqual ? (!a || b) : a == b;
      break;
    }
    case 2: {
      int32_t a = IntOf(l), b = IntOf(r);
      v = op == Op::Less ? a < b : op == Op::LessEqual ? a <= b : a == b;
      break;
    }
    case 3: {
      double a = FloatOf(l), b = FloatOf(r);
      v = op == Op::Less ? a < b : op == Op::LessEqual ? a <= b : a == b;
      break;
    }
    default: {
      if (op != Op::Equal) return false;
      if (l.Kind() == kString) {
        const char* a = l.GetCString();
        const char* b = r.GetCString();
        v = (!a || !b) ? (!a && !b) : std::strcmp(a, b) == 0;
      } else {
        v = false;
      }
      break;
    }
  }
  self.SetBool(v);
  return true;
}

}  // namespace

// ======================================================================================
// Cell life
// ======================================================================================

Var::Var(Var&& other) noexcept : m_Tag(other.m_Tag), m_Payload(other.m_Payload), m_Type(other.m_Type) {
  other.m_Tag &= ~kKindMask;
  other.m_Payload.raw = 0;
}

Var& Var::operator=(Var&& other) noexcept {
  if (this != &other) {
    Assign(other);
  }
  return *this;
}

void Var::ClearHolding() {
  uint32_t kind = Kind();
  Payload old = m_Payload;
  m_Tag &= ~kKindMask;
  m_Payload.raw = 0;
  // Released after the cell is consistent: the object's destructor may look at cells.
  // A strongly held object (the common case: a structure or a string) is let go here
  // without the calls, as most drops leave it alive.
  if (kind == kObject) {
    if (old.object) old.object->ReleaseInline();
    return;
  }
  ReleasePayload(kind, old);
}

void Var::ReleasePayload(uint32_t kind, Payload old) {
  switch (kind) {
    case kObject:
      if (old.object) VarExtension::ReleaseObject(old.object);
      break;
    case kWeakObject:
      if (old.weak) VarExtension::ReleaseWeak(old.weak);
      break;
    case kBind:
      if (old.bind) VarExtension::ReleaseObject(old.bind);
      break;
    default:
      break;
  }
}

#define CSS_SET_SCALAR(kindValue, field, value) \
  Clear();                                      \
  m_Tag = (m_Tag & ~kKindMask) | (kindValue);   \
  m_Payload.field = (value)

void Var::SetPosition(int32_t value) { CSS_SET_SCALAR(kPosition, i, value); }
void Var::SetPointer(void* value) { CSS_SET_SCALAR(kPointer, p, value); }
void Var::SetDeclaration(const char* typeText) { CSS_SET_SCALAR(kDeclaration, text, typeText); }

void Var::SetBind(ahead::RefObj* function) {
  // Hold first: the function may be held only by this very cell.
  if (function) VarExtension::HoldObject(function);
  CSS_SET_SCALAR(kBind, bind, function);
}

#undef CSS_SET_SCALAR

void Var::SetKind(uint32_t kind) {
  Clear();
  if (kind == kAutoNil) {
    m_Tag |= kAutoFlag;
    return;
  }
  m_Tag = (m_Tag & ~kKindMask) | (kind & kKindMask);
}

void Var::StoreObject(VarExtension* object, const TypeRecord* record) {
  uint32_t kind = record && record->kind == kWeakObject ? kWeakObject : kObject;
  Payload fresh{0};
  if (kind == kObject) {
    VarExtension::HoldObject(object);
    fresh.object = object;
  } else {
    fresh.weak = VarExtension::AcquireWeak(object);
  }
  Clear();  // releases the old payload only after the new object is held
  m_Tag = (m_Tag & ~kKindMask) | kind;
  m_Payload = fresh;
  m_Type = record;
}

void Var::SetExtension(VarExtension* object) {
  if (!object) {
    uint32_t kind = Kind();
    Clear();
    if (IsObjectKind(kind)) m_Tag |= kind;  // an empty slot of its declared type
    return;
  }
  // A class whose type name was never registered is still stored (strongly, without a
  // record) rather than refused: its type name then reads "(unknown Extension)".
  const TypeRecord* const record = FindTypeForObject(object);
  if (record && record->kind == kWeakObject) {
    StoreObject(object, record);
    return;
  }
  StoreStrong(object, record);
}

void Var::TakeObject(VarExtension* object) {
  if (!object) {
    SetExtension(nullptr);
    return;
  }
  const TypeRecord* record = FindTypeForObject(object);
  if (record && record->kind == kWeakObject) {
    // The cell holds it weakly: the count handed over is not the cell's to keep.
    StoreObject(object, record);
    object->Release();
    return;
  }
  Clear();  // the count handed over keeps the object alive while the old payload goes
  m_Tag = (m_Tag & ~kKindMask) | kObject;
  m_Payload.raw = 0;
  m_Payload.object = object;
  m_Type = record;
}

VarExtension* Var::DetachObject() {
  if (Kind() != kObject || !m_Payload.object) return nullptr;
  VarExtension* object = m_Payload.object;
  m_Tag = 0;
  m_Payload.raw = 0;
  m_Type = nullptr;
  return object;
}

void Var::Take(Var& source) {
  if (&source == this) return;
  // Out of the source first: it may live inside what this cell releases.
  Var value;
  value.Swap(source);
  if (value.Kind() == kObject && value.m_Payload.object) {
    VarExtension* object = value.m_Payload.object;
    value.m_Tag &= ~kKindMask;
    value.m_Payload.raw = 0;
    TakeObject(object);
    return;
  }
  Assign(value);
}

void Var::SetString(const char* text) { SetExtension(new VarString(text)); }

void Var::ResetToNewString(const TypeRecord* type, const char* text) {
  // (the old value let go first, as Reset lets it go before the typed copy makes the string)
  ResetInline();
  StoreStrong(new VarString(text), type);
}

const TypeRecord* Var::ClassRecordOf(const VarExtension* object) { return FindTypeForObject(object); }

uint8_t Var::ShapeHeldAs(const TypeRecord* type) const {
  const size_t shape =
      Kind() == kObject && m_Payload.object ? static_cast<size_t>(m_Payload.object->GetShape()) : 0;
  if (shape == 0 || shape >= kShapeTypes) return kNoShape;
  const ShapeType& known = g_ShapeTypes[shape];
  return known.record == type && known.generation == g_TypeGeneration ? static_cast<uint8_t>(shape)
                                                                      : kNoShape;
}

bool Var::AppendToSoleString(const char* head, const char* tail) {
  VarString* const text = SoleString(*this);
  if (!text || text->Text().c_str() != head) return false;
  // One too long is not grown here: the caller's general path refuses it.
  const size_t tailLength = tail ? std::strlen(tail) : 0;
  if (text->Text().size() + tailLength > MaxStringLength()) return false;
  text->AppendText(tail, tailLength);
  return true;
}

Var MakeBoolVar(bool value) {
  Var v;
  v.SetBool(value);
  return v;
}

Var& Var::SharedNil() {
  static Var* nil = new Var;
  // Handed out where a caller wants a cell to write into and none exists: whatever the
  // last caller wrote there is dropped.
  nil->Reset();
  return *nil;
}

// ======================================================================================
// Queries
// ======================================================================================

bool Var::IsNil() const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kNil:
      return true;
    case kPointer:
      return t.m_Payload.p == nullptr;
    case kBind:
      return t.m_Payload.bind == nullptr;
    case kObject:
    case kWeakObject:
      return t.GetExtension() == nullptr;
    default:
      return false;
  }
}

const char* Var::GetTypeName() const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kNil:
      return "nil";
    case kBool:
      return "bool";
    case kInt:
      return "int";
    case kFloat:
      return "float";
    case kPosition:
      return "position";
    case kPointer:
      return "pointer";
    case kString:
      return "string";
    case kDeclaration:
      return "declaration";
    case kObject:
    case kWeakObject:
      return t.m_Type && t.m_Type->name ? t.m_Type->name : "(unknown Extension)";
    case kBind:
      return "bind";
    case kIgnore:
      return "ignore";
    default:
      return "(unknown)";
  }
}

void* Var::GetRawPointer() const {
  const Var& t = Target();
  return t.Kind() == kPointer ? t.m_Payload.p : nullptr;
}

const char* Var::GetStringText() const {
  const Var& t = Target();
  return t.Kind() == kString ? t.m_Payload.text : nullptr;
}

const char* Var::GetDeclarationText() const {
  const Var& t = Target();
  return t.Kind() == kDeclaration ? t.m_Payload.text : nullptr;
}

VarExtension* Var::GetExtensionSlow() const {
  // Called on the target with any kind but kObject.
  if (Kind() == kWeakObject) return m_Payload.weak ? VarExtension::WeakTarget(m_Payload.weak) : nullptr;
  return nullptr;
}

const char* Var::GetCStringSlow() const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kString:
      return t.m_Payload.text;
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      return object ? object->CStr() : nullptr;
    }
    default:
      return nullptr;
  }
}

// ======================================================================================
// Elements and members
// ======================================================================================

int32_t Var::CountSlow() const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kNil:
      return 0;
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      return object ? object->Count() : 0;
    }
    default:
      return 1;
  }
}

Var* Var::GetElementSlow(int32_t index) const {
  const Var& t = Target();
  if (IsObjectKind(t.Kind())) {
    VarExtension* object = t.GetExtension();
    return object ? object->GetElement(index) : nullptr;
  }
  return index == 0 ? const_cast<Var*>(&t) : nullptr;
}

Var* Var::GetOrCreateElement(int32_t index) const {
  const Var& t = Target();
  if (IsObjectKind(t.Kind())) {
    VarExtension* object = t.GetExtension();
    Var* cell = object ? object->GetOrCreateElement(index) : nullptr;
    return cell ? cell : &SharedNil();
  }
  return index == 0 ? const_cast<Var*>(&t) : &SharedNil();
}

Var* Var::GetMember(const char* name) const {
  VarExtension* object = GetExtension();
  return object ? object->GetMember(name) : nullptr;
}

Var* Var::GetOrCreateMember(const char* name) const {
  VarExtension* object = GetExtension();
  return object ? object->GetOrCreateMember(name) : nullptr;
}

// ======================================================================================
// Conversions
// ======================================================================================

bool Var::ToBool(bool& out) const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kNil:
      out = false;
      return true;
    case kBool:
      out = t.m_Payload.b != 0;
      return true;
    case kInt:
    case kPosition:
      out = t.m_Payload.i != 0;
      return true;
    case kFloat:
      out = t.m_Payload.f != 0.0f;
      return true;
    case kPointer:
      out = t.m_Payload.p != nullptr;
      return true;
    case kBind:
      out = t.m_Payload.bind != nullptr;
      return true;
    case kString:
      out = t.m_Payload.text && *t.m_Payload.text;
      return true;
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      if (object && object->ToBool(out)) return true;
      out = object != nullptr;
      return true;
    }
    default:
      return false;
  }
}

bool Var::ToInt(int32_t& out) const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kBool:
      out = t.m_Payload.b ? 1 : 0;
      return true;
    case kInt:
    case kPosition:
      out = t.m_Payload.i;
      return true;
    case kFloat:
      out = TruncateToInt(t.m_Payload.f);
      return true;
    case kString:
      out = t.m_Payload.text ? ParseScriptInt(t.m_Payload.text) : 0;
      return true;
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      return object && object->ToInt(out);
    }
    default:
      return false;
  }
}

bool Var::ToFloat(float& out) const {
  const Var& t = Target();
  switch (t.Kind()) {
    case kBool:
      out = t.m_Payload.b ? 1.0f : 0.0f;
      return true;
    case kInt:
      out = static_cast<float>(t.m_Payload.i);
      return true;
    case kFloat:
      out = t.m_Payload.f;
      return true;
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      return object && object->ToFloat(out);
    }
    default:
      return false;
  }
}

bool Var::GetBoolSlow() const {
  bool v = false;
  return ToBool(v) ? v : false;
}
int32_t Var::GetIntSlow() const {
  int32_t v = 0;
  return ToInt(v) ? v : 0;
}
float Var::GetFloatSlow() const {
  float v = 0.0f;
  return ToFloat(v) ? v : 0.0f;
}

std::string Var::ToText() const {
  const Var& t = Target();
  char buffer[64];
  switch (t.Kind()) {
    case kNil:
      return "NULL";
    case kBool:
      return t.m_Payload.b ? "1" : "0";
    case kInt:
      std::snprintf(buffer, sizeof buffer, "%d", t.m_Payload.i);
      return buffer;
    case kFloat: {
      // A NaN's sign bit depends on which operand the machine's instruction took it from,
      // which the C++ compiler may swap: every NaN reads as the one an invalid
      // operation makes here.
      if (std::isnan(t.m_Payload.f)) return "-nan";
      // "%f" of a large float needs more than any fixed buffer of ours.
      int n = std::snprintf(nullptr, 0, "%f", static_cast<double>(t.m_Payload.f));
      std::string s(static_cast<size_t>(n), '\0');
      std::snprintf(s.data(), s.size() + 1, "%f", static_cast<double>(t.m_Payload.f));
      return s;
    }
    case kPosition:
      std::snprintf(buffer, sizeof buffer, "%d(pos)", t.m_Payload.i);
      return buffer;
    case kPointer:
      return FormatAddress(t.m_Payload.p, "(ptr)");
    case kString:
      return t.m_Payload.text ? t.m_Payload.text : "(?\?\?)";
    case kObject:
    case kWeakObject: {
      VarExtension* object = t.GetExtension();
      return object ? object->ToString() : "(null)";
    }
    case kBind:
      return FormatAddress(t.m_Payload.bind, "(cfunc)");
    default:
      return "(?\?\?)";
  }
}

// ======================================================================================
// Copying, typed assignment, declaration
// ======================================================================================

void Var::AssignHolding(const Var& source) {
  if (&source == this) return;
  uint32_t kind = source.Kind();
  if (kind == kObject && source.m_Payload.object) {
    // A strongly held object (a structure handed from cell to cell): SetExtension's
    // steps in one place, the old payload released once the new one is in.
    VarExtension* object = source.m_Payload.object;
    const TypeRecord* record = FindTypeForObject(object);
    if (!record || record->kind != kWeakObject) {
      StoreStrong(object, record);
      return;
    }
  }
  AssignOther(source);
}

void Var::AssignOther(const Var& source) {
  const uint32_t kind = source.Kind();
  if (IsObjectKind(kind)) {
    SetExtension(source.GetExtension());
    return;
  }
  // Read the source before clearing: it may live inside the object this cell releases.
  uint32_t tag = source.m_Tag & (kKindMask | kAutoFlag);
  Payload payload = source.m_Payload;
  if (kind == kBind && payload.bind) VarExtension::HoldObject(payload.bind);
  Clear();
  m_Tag = (m_Tag & ~(kKindMask | kAutoFlag)) | tag;
  m_Payload = payload;
}

bool Var::AssignTyped(const Var& source) {
  if (AssignTypedSteps(source)) [[likely]]
    return true;
  // (an assignment refuses no string: its error is its own)
  ForgetStringRefusal();
  return false;
}

bool Var::AssignTypedSteps(const Var& source) {
  if (Kind() == kDeclaration) Declare(m_Payload.text);
  if (source.Kind() == kIgnore) return true;
  if (IsAuto()) {
    Assign(source);
    SetAuto(true);
    return true;
  }
  uint32_t kind = Kind();
  if (kind == source.Kind()) {
    // A typed variable stays typed: the source's auto flag is not taken over.
    Assign(source);
    SetAuto(false);
    return true;
  }
  switch (kind) {
    case kBool: {
      bool v;
      if (!source.ToBool(v)) return false;
      SetBool(v);
      return true;
    }
    case kInt: {
      int32_t v;
      if (!source.ToInt(v)) return false;
      SetInt(v);
      return true;
    }
    case kFloat: {
      float v;
      if (!source.ToFloat(v)) return false;
      SetFloat(v);
      return true;
    }
    case kObject:
    case kWeakObject: {
      const Var& s = source.Target();
      if (IsObjectKind(s.Kind())) {
        VarExtension* object = s.GetExtension();
        if (!object) {
          SetExtension(nullptr);
          return true;
        }
        if (s.m_Type != m_Type) return false;
        SetExtension(object);
        return true;
      }
      if (s.Kind() == kNil) {
        SetExtension(nullptr);
        return true;
      }
      if (kind == kObject && s.Kind() == kString && IsStringType(m_Type)) {
        // A text into a string cell (a constant returned or passed), as the steps below
        // take it without their look-ups: the cell's own string rewritten, else a new one.
        VarExtension* const object = m_Payload.object;
        if (!object || object->GetShape() == VarString::kShape) {
          if (object && object->RefCount() == 1)
            static_cast<VarString*>(object)->SetText(s.m_Payload.text);
          else
            StoreStrong(new VarString(s.m_Payload.text), m_Type);
          return true;
        }
      }
      EnsureObject();
      VarExtension* object = GetExtension();
      if (!object) return false;
      const ClassInfo* info = object->GetClassInfo();
      if (kind == kObject && object->RefCount() > 1 && info->creator &&
          (VarExtension::IsKindOf(object, &VarString::s_Class) ||
           VarExtension::IsKindOf(object, &VarUnicode::s_Class))) {
        // Text is a value: a string that other cells share (a copy made by assignment
        // shares it) is not written through; this cell gets a string of its own.
        VarExtension* own = info->creator();
        ExtensionHold hold(own);
        if (!own->Assign(s)) return false;
        StoreObject(own, m_Type);
        return true;
      }
      ExtensionHold hold(object);
      return object->Assign(s);
    }
    case kBind: {
      ahead::RefObj* function = source.GetBindObject();
      if (!function) return false;
      SetBind(function);
      return true;
    }
    default:
      return false;
  }
}

bool Var::AssignDeclaredLookingUp(VarExtension* object) {
  const TypeRecord* const record = FindTypeForObject(object);
  if (record && record->kind == kWeakObject) return false;
  StoreStrong(object, record);
  return true;
}

void Var::DeclareType(const TypeRecord* record) {
  if (!record) {
    Clear();
    return;
  }
  if (IsObjectKind(record->kind)) {
    Clear();
    m_Type = record;
    m_Tag |= record->kind;
    return;
  }
  SetKind(record->kind);
}

void Var::Declare(const char* typeText) {
  if (!typeText) {
    Clear();
    return;
  }
  if (typeText[0] != '#') {
    DeclareType(FindDeclaredType(typeText));
    return;
  }
  // "#n:element type": an array of n cells, element 0 declared, the rest copies of it.
  int32_t n = ParseScriptInt(typeText + 1);
  const char* colon = std::strchr(typeText, ':');
  const char* elementType = colon ? colon + 1 : "";
  if (n < 0) n = 0;
  if (n > VarArray::kMaxCount) {
    base::Trace("array declaration %s is too large", typeText);
    Clear();
    return;
  }
  VarArray* array = new VarArray;
  ExtensionHold hold(array);
  array->Resize(n);
  if (n > 0) {
    Var* first = array->GetElement(0);
    first->Declare(elementType);
    for (int32_t i = 1; i < n; ++i) array->GetElement(i)->Assign(*first);
  }
  SetExtension(array);
}

void Var::EnsureObject() {
  uint32_t kind = Kind();
  if (!IsObjectKind(kind) || GetExtension()) return;
  if (!m_Type || !m_Type->classInfo || !m_Type->classInfo->creator) return;
  VarExtension* object = m_Type->classInfo->creator();
  if (!object) return;
  if (kind == kObject)
    StoreObject(object, m_Type);
  else
    SetExtension(object);
}

// ======================================================================================
// Operators
// ======================================================================================

bool Var::Add(const Var& right) { return Arithmetic(*this, Op::Add, right); }
bool Var::Sub(const Var& right) { return Arithmetic(*this, Op::Sub, right); }
bool Var::Mul(const Var& right) { return Arithmetic(*this, Op::Mul, right); }
bool Var::Div(const Var& right) { return Arithmetic(*this, Op::Div, right); }
bool Var::Mod(const Var& right) { return Arithmetic(*this, Op::Mod, right); }
bool Var::BitAnd(const Var& right) { return Arithmetic(*this, Op::BitAnd, right); }
bool Var::BitOr(const Var& right) { return Arithmetic(*this, Op::BitOr, right); }
bool Var::BitXor(const Var& right) { return Arithmetic(*this, Op::BitXor, right); }
bool Var::Less(const Var& right) { return Compare(*this, Op::Less, right); }
bool Var::LessEqual(const Var& right) { return Compare(*this, Op::LessEqual, right); }
bool Var::Equal(const Var& right) { return Compare(*this, Op::Equal, right); }

bool Var::NotEqual(const Var& right) { return Equal(right) && LogicalNot(); }
bool Var::GreaterEqual(const Var& right) { return Less(right) && LogicalNot(); }
bool Var::Greater(const Var& right) { return LessEqual(right) && LogicalNot(); }

bool Var::ShiftLeft(const Var& right) {
  ForgetStringRefusal();
  const Var& l = Target();
  const Var& r = right.Target();
  if (l.Kind() != kInt || r.Kind() != kInt) return false;
  uint32_t v = static_cast<uint32_t>(l.m_Payload.i) << (r.m_Payload.i & 31);
  SetInt(static_cast<int32_t>(v));
  return true;
}

bool Var::ShiftRight(const Var& right) {
  ForgetStringRefusal();
  const Var& l = Target();
  const Var& r = right.Target();
  if (l.Kind() != kInt || r.Kind() != kInt) return false;
  SetInt(l.m_Payload.i >> (r.m_Payload.i & 31));  // arithmetic: the sign is kept
  return true;
}

bool Var::Negate() {
  switch (Kind()) {
    case kInt:
      SetInt(static_cast<int32_t>(0u - static_cast<uint32_t>(m_Payload.i)));
      return true;
    case kFloat:
      SetFloat(-m_Payload.f);
      return true;
    default:
      return false;
  }
}

bool Var::BitNot() {
  if (Kind() != kInt) return false;
  SetInt(~m_Payload.i);
  return true;
}

bool Var::LogicalNot() {
  SetBool(!GetBool());
  return true;
}

bool Var::AddInt(int32_t n) {
  switch (Kind()) {
    case kInt:
      SetInt(WrapInt(static_cast<int64_t>(m_Payload.i) + n));
      return true;
    case kFloat:
      SetFloat(static_cast<float>(static_cast<double>(m_Payload.f) + n));
      return true;
    default:
      return false;
  }
}

bool Var::CaseLess(const Var& a, const Var& b) {
  const Var& x = a.Target();
  const Var& y = b.Target();
  int rx = Rank(x), ry = Rank(y);
  if (rx != kNoRank && ry != kNoRank) {
    switch (std::max(rx, ry)) {
      case 1:
        return !x.GetBool() && y.GetBool();
      case 2:
        return x.GetInt() < y.GetInt();
      case 3:
        return static_cast<double>(x.GetFloat()) < static_cast<double>(y.GetFloat());
      default:
        return false;
    }
  }
  int byName = CompareBytes(x.GetTypeName(), y.GetTypeName());
  if (byName != 0) return byName < 0;
  if (IsObjectKind(x.Kind())) {
    VarExtension* object = x.GetExtension();
    if (!object) {
      // Empty slots order before live objects and are not less than each other, so the
      // ordering stays strict for the case table's sort.
      return IsObjectKind(y.Kind()) && y.GetExtension();
    }
    Var scratch;
    if (!Forward(object, Op::Less, scratch, Unwrap(y))) {
      ReportValueError("Invalid variable type in case statement");
      return false;
    }
    return scratch.GetBool();
  }
  if (x.Kind() == kString) {
    const char* s = x.GetCString();
    const char* t = y.GetCString();
    if (!s) return t != nullptr;  // a null text is less than any text, not than itself
    if (!t) return false;
    return std::strcmp(s, t) < 0;
  }
  return std::memcmp(&x.m_Payload, &y.m_Payload, sizeof x.m_Payload) < 0;
}

// ======================================================================================
// Constant encoding and stream form
// ======================================================================================

namespace {
void PutLE32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

bool Var::EncodeConstant(std::vector<uint8_t>& out, i_NamePool* pool) const {
  const uint8_t flag = IsAuto() ? 0x40 : 0;
  switch (Kind()) {
    case kNil:
      out.push_back(0 | flag);
      return true;
    case kBool:
      out.push_back(1 | flag);
      out.push_back(m_Payload.b ? 1 : 0);
      return true;
    case kInt: {
      int32_t v = m_Payload.i;
      if (v == 0) {
        out.push_back(6 | flag);
        return true;
      }
      uint8_t bytes[4] = {uint8_t(uint32_t(v) >> 24), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 8),
                          uint8_t(v)};
      const uint8_t fill = v < 0 ? 0xFF : 0x00;
      int first = 0;
      while (first < 3 && bytes[first] == fill) ++first;
      // Keep one fill byte when the top remaining byte would read back with the wrong sign.
      if (first > 0 && ((bytes[first] & 0x80) != 0) != (v < 0)) --first;
      int count = 4 - first;
      out.push_back(static_cast<uint8_t>((6 - count) | flag));  // 4 bytes: code 2 ... 1 byte: code 5
      out.insert(out.end(), bytes + first, bytes + 4);
      return true;
    }
    case kFloat: {
      uint32_t bits;
      std::memcpy(&bits, &m_Payload.f, 4);
      out.push_back(7 | flag);
      PutLE32(out, bits);
      return true;
    }
    case kPosition:
      out.push_back(8 | flag);
      PutLE32(out, static_cast<uint32_t>(m_Payload.i));
      return true;
    case kIgnore:
      out.push_back(16 | flag);
      return true;
    case kString:
    case kObject:
    case kWeakObject: {
      const char* text = GetCString();
      if (pool) {
        int32_t index = text ? pool->AddName(text) : -1;
        out.push_back(11 | flag);
        PutLE32(out, static_cast<uint32_t>(index));
      } else {
        out.push_back(17 | flag);
        if (text) out.insert(out.end(), text, text + std::strlen(text));
        out.push_back(0);
      }
      return true;
    }
    default:
      out.push_back(0 | flag);
      return false;
  }
}

size_t Var::DecodeConstant(const uint8_t* bytes, size_t size, i_NamePool* pool) {
  if (!bytes || size < 1) return 0;
  const uint8_t code = bytes[0] & ~0x40;
  const bool autoFlag = (bytes[0] & 0x40) != 0;
  size_t used = 1;
  switch (code) {
    case 0:
      Clear();
      break;
    case 1:
      if (size < 2) return 0;
      SetBool(bytes[1] != 0);
      used = 2;
      break;
    case 2:
    case 3:
    case 4:
    case 5: {
      size_t count = 6 - code;
      if (size < 1 + count) return 0;
      uint32_t v = (bytes[1] & 0x80) ? 0xFFFFFFFFu : 0u;  // sign extension
      for (size_t i = 0; i < count; ++i) v = (v << 8) | bytes[1 + i];
      SetInt(static_cast<int32_t>(v));
      used = 1 + count;
      break;
    }
    case 6:
      SetInt(0);
      break;
    case 7: {
      if (size < 5) return 0;
      uint32_t bits = LoadU32(bytes + 1);
      float f;
      std::memcpy(&f, &bits, 4);
      SetFloat(f);
      used = 5;
      break;
    }
    case 8:
      if (size < 5) return 0;
      SetPosition(static_cast<int32_t>(LoadU32(bytes + 1)));
      used = 5;
      break;
    case 11: {
      if (size < 5) return 0;
      int32_t index = static_cast<int32_t>(LoadU32(bytes + 1));
      if (pool) {
        SetCString(pool->NameAt(index));
      } else {
        char text[32];
        std::snprintf(text, sizeof text, "#%d", index);
        SetString(text);
      }
      used = 5;
      break;
    }
    case 16:
      SetKind(kIgnore);
      break;
    case 17: {
      const void* end = std::memchr(bytes + 1, 0, size - 1);
      if (!end) return 0;
      SetString(reinterpret_cast<const char*>(bytes + 1));
      used = static_cast<const uint8_t*>(end) - bytes + 1;
      break;
    }
    default:
      break;  // no value of its own: one byte used, only the flag taken
  }
  SetAuto(autoFlag);
  return used;
}

bool Var::Serialize(ScriptIO& stream) const {
  stream.WriteU32(m_Tag);
  switch (Kind()) {
    case kBool:
      stream.WriteU8(m_Payload.b);
      break;
    case kInt:
    case kPosition:
      stream.WriteU32(static_cast<uint32_t>(m_Payload.i));
      break;
    case kReference:
      // A stream number for the referenced cell, never its address.
      stream.WriteU32(m_Payload.ref ? stream.IdOf(m_Payload.ref) : 0);
      break;
    case kFloat: {
      uint32_t bits;
      std::memcpy(&bits, &m_Payload.f, 4);
      stream.WriteU32(bits);
      break;
    }
    case kString:
    case kDeclaration: {
      const char* text = m_Payload.text ? m_Payload.text : "";
      uint32_t n = static_cast<uint32_t>(std::strlen(text));
      stream.WriteU32(n);
      stream.Write(text, n);
      break;
    }
    case kObject:
    case kWeakObject: {
      VarExtension* object = GetExtension();
      stream.WriteU8(object ? 1 : 0);
      if (object) stream.WriteObject(object);
      break;
    }
    default:
      break;
  }
  return !stream.HasError();
}

}  // namespace CSS
