// The text values of the script language: 8-bit strings (Windows-1252 bytes) owned by
// the object, and 16-bit Unicode strings for displayed text.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "script/run/var.h"

namespace CSS {

// The longest text a string value may hold: bytes of an 8-bit string, code units of a
// Unicode one. An operation that would make a longer one leaves its values as they were
// and fails; the thread ends with kStringTooLong at its line, where a script that keeps
// doubling a string would otherwise exhaust memory.
constexpr size_t kMaxStringLength = size_t{64} << 20;
inline constexpr const char* kStringTooLong = "String too long";
// The limit in force: kMaxStringLength unless a test set a smaller one (0 restores it).
inline size_t g_MaxStringLength = kMaxStringLength;
inline size_t MaxStringLength() { return g_MaxStringLength; }
void SetMaxStringLength(size_t length);
// Whether the value operation running on this OS thread refused a string as too long:
// set by the refusal, cleared as each value operation starts (the binary operators,
// Var::AssignTyped) and by the next error, so that only the error reporting that very
// operation reads it (see StringErrorFormat), not one that comes after a refusal that its
// caller (a native, say) let pass.
extern thread_local constinit bool t_StringRefused;
// Notes that a string was refused as too long (true, for StringTooLong).
inline bool StringRefused() {
  t_StringRefused = true;
  return true;
}
inline void ForgetStringRefusal() { t_StringRefused = false; }
// Whether a string of `length` is past the limit; one that is is noted as refused.
inline bool StringTooLong(size_t length) { return length > g_MaxStringLength && StringRefused(); }
// How the interpreter reports a failed binary operator and a failed assignment: the only
// errors that stand for a value operation, and so the only ones a refusal can explain.
inline constexpr char kBinaryOperationFailed[] =
    "Unable to execute binary operation '%s' on value %s(%s) and %s(%s)";
inline constexpr char kAssignFailed[] = "Unable to assign(%s) the value %s to a variable with type '%s'";
// The error text for a thread's error reported with `format`: kStringTooLong where
// `format` is one of those two (the very constant) and that operation refused a string,
// else `format`. Any error forgets the refusal.
const char* StringErrorFormat(const char* format);

class VarString final : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarString", type "string"
  static constexpr Shape kShape = Shape::kString;

  VarString() : VarExtension(kShape) {}
  explicit VarString(const char* text) : VarExtension(kShape), m_Text(text ? text : "") {}
  VarString(const char* text, size_t length) : VarExtension(kShape), m_Text(text, length) {}
  explicit VarString(std::string&& text) : VarExtension(kShape), m_Text(std::move(text)) {}
  // A cell holding a new string with a copy of the text (of `length` bytes), or taking
  // over the given text.
  static Var Make(const char* text);
  static Var Make(const char* text, size_t length);
  static Var Make(std::string&& text);
  // Stores in `result` a new string: `head` followed by the text `tail` holds (nothing
  // when it holds none), as adding `tail` to a string of `head` does. False, `result`
  // unchanged, where the sum would be too long.
  static bool Concat(Var& result, const char* head, const Var& tail);
  // The same with the tail's text itself (null counts as empty).
  static bool Concat(Var& result, const char* head, const char* tail);

  // Strings come and go with every text operation: freed ones are kept on a short list
  // per OS thread for the next one instead of going back to the heap.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);

  const std::string& Text() const { return m_Text; }
  void SetText(const char* text) { m_Text = text ? text : ""; }
  // (a short text no longer than the one held is copied in place, inline: a general
  // assignment's call costs more than the bytes)
  void SetText(const char* text, size_t length) {
    if (length > m_Text.size() || length > 16) return SetLongerText(text, length);
    char* const to = m_Text.data();
    for (size_t i = 0; i < length; ++i) to[i] = text[i];
    m_Text.erase(length);
  }
  // (the text may be part of this string's own)
  void AppendText(const char* text, size_t length) { m_Text.append(text ? text : "", length); }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "string"; }
  std::string ToString() const override { return m_Text; }
  const char* CStr() const override { return m_Text.c_str(); }
  bool ToBool(bool& out) const override;
  bool ToInt(int32_t& out) const override;
  bool ToFloat(float& out) const override;
  bool Assign(const Var& source) override;
  bool Add(Var& result, const Var& other) override;
  bool Less(Var& result, const Var& other) override;
  bool LessEqual(Var& result, const Var& other) override;
  bool Equal(Var& result, const Var& other) override;

 private:
  int CompareWith(const char* other) const;
  // SetText(text, length) for a text longer than the one held (or a long one).
  [[gnu::noinline]] void SetLongerText(const char* text, size_t length);

  std::string m_Text;
};

class VarUnicode final : public VarExtension {
 public:
  static const ClassInfo s_Class;  // "VarUnicode", type "unicode"
  static constexpr Shape kShape = Shape::kUnicode;

  VarUnicode() : VarExtension(kShape) {}
  explicit VarUnicode(const char16_t* text) : VarExtension(kShape), m_Text(text ? text : u"") {}
  explicit VarUnicode(std::u16string text) : VarExtension(kShape), m_Text(std::move(text)) {}
  // From 8-bit text: each Windows-1252 byte becomes its character.
  explicit VarUnicode(const char* text);
  static Var Make(const char16_t* text);
  static Var Make(const char* text);

  const std::u16string& Text() const { return m_Text; }
  void SetText(std::u16string text) { m_Text = std::move(text); }

  const ClassInfo* GetClassInfo() const override { return &s_Class; }
  const char* GetTypeName() const override { return "unicode"; }
  // "uni(" text ")", the text narrowed to Windows-1252 ('?' where it has no byte).
  std::string ToString() const override;
  bool Assign(const Var& source) override;
  bool Add(Var& result, const Var& other) override;
  bool Less(Var& result, const Var& other) override;
  bool LessEqual(Var& result, const Var& other) override;
  bool Equal(Var& result, const Var& other) override;

 private:
  // The other Unicode string, or null when `other` holds none.
  static const VarUnicode* UnicodeOf(const Var& other);

  std::u16string m_Text;
};

// 8-bit Windows-1252 text widened to 16 bits, and back ('?' where no byte exists).
std::u16string WidenCp1252(const char* text);
std::string NarrowCp1252(const std::u16string& text);

// The string path of Var::GetCString (declared in var.h).
inline const char* Var::GetCString() const {
  const Var& t = Target();
  if (t.Kind() == kObject && t.m_Payload.object && t.m_Payload.object->GetShape() == VarString::kShape)
    return static_cast<const VarString*>(t.m_Payload.object)->Text().c_str();
  return t.GetCStringSlow();
}

inline const char* Var::StringText(bool* object) const {
  const Var& t = Target();
  if (t.Kind() == kString) {
    if (object) *object = false;
    return t.m_Payload.text;
  }
  if (t.Kind() == kObject && t.m_Payload.object && t.m_Payload.object->GetShape() == VarString::kShape) {
    if (object) *object = true;
    return static_cast<const VarString*>(t.m_Payload.object)->Text().c_str();
  }
  return nullptr;
}

inline bool Var::IsStringType(const TypeRecord* type) {
  return type && type->kind == kObject && type->classInfo == &VarString::s_Class;
}

// (strings' record read from their class's entry of the shape table where that is current)
inline VarString* Var::SoleString(const Var& cell) {
  if (cell.Kind() != kObject) return nullptr;
  VarExtension* const object = cell.m_Payload.object;
  if (!object || object->GetShape() != VarString::kShape || object->RefCount() != 1 || object->HasWeakLinks())
    return nullptr;
  const ShapeType& known = g_ShapeTypes[static_cast<size_t>(VarString::kShape)];
  const TypeRecord* const record =
      known.generation == g_TypeGeneration ? known.record : ClassRecordOf(object);
  return record == cell.m_Type ? static_cast<VarString*>(object) : nullptr;
}

inline bool Var::ShareNewString(Var& target, const TypeRecord* type, std::string_view text) {
  if (target.m_Type != type || target.IsAuto()) return false;
  VarString* const own = SoleString(target);
  // (a large buffer is not kept for a short text)
  if (!own || own->Text().capacity() > 256) return false;
  own->SetText(text.data(), text.size());
  own->Renumber();
  AssignHeldObject(target);
  return true;
}

}  // namespace CSS
