/*
 * Implements the two script text values, 8-bit and 16-bit, with their conversions, comparisons and
 * joins. Adding builds the complete new text first and only then stores it in the result cell,
 * because that cell may hold the last reference to an operand. Joins check the length limit
 * beforehand; a refusal raises a per-thread flag, which the error reporting later turns into the
 * too-long message.
 */
#include "script/run/var_string.h"

#include <cstring>
#include <string_view>

#include "foundation/text_encoding.h"
#include "script/run/free_blocks.h"

namespace CSS {

namespace {
VarExtension* CreateString() { return new VarString; }
VarExtension* CreateUnicode() { return new VarUnicode; }

thread_local FreeBlocks<sizeof(VarString)> t_FreeStrings;

// A new cell holding `object`.
Var Holding(VarExtension* object) {
  Var v;
  v.SetExtension(object);
  return v;
}

}  // namespace

thread_local constinit bool t_StringRefused = false;

void SetMaxStringLength(size_t length) { g_MaxStringLength = length ? length : kMaxStringLength; }

// Clears the flag whichever format came in, so one refusal explains at most one error. The formats
// are matched by address: callers must pass the named constants, as an equal text from elsewhere
// comes back unchanged.
const char* StringErrorFormat(const char* format) {
  if (!t_StringRefused) return format;
  t_StringRefused = false;
  return format == kBinaryOperationFailed || format == kAssignFailed ? kStringTooLong : format;
}

void* VarString::operator new(size_t size) { return t_FreeStrings.Take(size); }

// The list is the freeing thread's own, so a string made on one thread and released on another
// ends up with the second.
void VarString::operator delete(void* p, size_t size) { t_FreeStrings.Give(p, size); }

const ClassInfo VarString::s_Class = {"VarString", &VarExtension::s_Class, &CreateString};
const ClassInfo VarUnicode::s_Class = {"VarUnicode", &VarExtension::s_Class, &CreateUnicode};

std::u16string WidenCp1252(const char* text) {
  std::u16string out;
  if (!text) return out;
  // Read as unsigned, since a byte such as 0x80 would be negative in a signed char. The loop stops
  // at the first NUL.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    out.push_back(base::Cp1252ToUnicode(*p));
  return out;
}

std::string NarrowCp1252(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  // One byte comes out per code unit, so a character stored as a surrogate pair yields two.
  for (char16_t c : text) out.push_back(static_cast<char>(base::UnicodeToCp1252(c)));
  return out;
}

// ---- VarString ------------------------------------------------------------------------

Var VarString::Make(const char* text) { return Holding(new VarString(text)); }

Var VarString::Make(const char* text, size_t length) { return Holding(new VarString(text, length)); }

Var VarString::Make(std::string&& text) { return Holding(new VarString(std::move(text))); }

bool VarString::Concat(Var& result, const char* head, const Var& tail) {
  return Concat(result, head, tail.GetCString());
}

bool VarString::Concat(Var& result, const char* head, const char* text) {
  const size_t headLength = head ? std::strlen(head) : 0;
  // The head ends at its first NUL byte: a string of the cell's own grows in place only
  // where the head is all its text.
  const VarString* const own = result.Kind() == kObject ? result.GetExtension<VarString>() : nullptr;
  if (own && own->m_Text.size() == headLength && result.AppendToSoleString(head, text)) return true;
  // Built completely first: storing it may release what `head` or `text` is part of.
  const size_t tailLength = text ? std::strlen(text) : 0;
  // Refused before anything is allocated or stored, which leaves `result` as it was.
  if (StringTooLong(headLength + tailLength)) return false;
  VarString* sum = new VarString;
  sum->m_Text.reserve(headLength + tailLength);
  sum->m_Text.append(head ? head : "", headLength);
  sum->m_Text.append(text ? text : "", tailLength);
  result.SetExtension(sum);
  return true;
}

void VarString::SetLongerText(const char* text, size_t length) {
  // (a short one that fits the buffer grows in place)
  if (length > 16 || length > m_Text.capacity()) return static_cast<void>(m_Text.assign(text, length));
  const size_t size = m_Text.size();
  char* const to = m_Text.data();
  for (size_t i = 0; i < size; ++i) to[i] = text[i];
  for (size_t i = size; i < length; ++i) m_Text.push_back(text[i]);
}

bool VarString::ToBool(bool& out) const {
  out = !m_Text.empty();
  return true;
}

bool VarString::ToInt(int32_t& out) const {
  out = ParseScriptInt(m_Text.c_str());
  return true;
}

bool VarString::ToFloat(float& out) const {
  out = ParseScriptFloat(m_Text.c_str());
  return true;
}

bool VarString::Assign(const Var& source) {
  const Var& s = source.Target();
  // Only a plain text cell is taken here; other kinds, string objects included, return false and
  // leave the text unchanged.
  if (s.Kind() != kString) return false;
  SetText(s.GetStringText());
  return true;
}

bool VarString::Add(Var& result, const Var& other) {
  // Build the new string completely first: storing it may release this object.
  const char* tail = other.GetCString();
  // A right operand without text adds nothing and the operation still succeeds: "ab" plus such a
  // value gives a new "ab".
  const size_t tailLength = tail ? std::strlen(tail) : 0;
  if (StringTooLong(m_Text.size() + tailLength)) return false;
  VarString* sum = new VarString;
  sum->m_Text.reserve(m_Text.size() + tailLength);
  sum->m_Text = m_Text;
  sum->m_Text.append(tail ? tail : "", tailLength);
  result.SetExtension(sum);
  return true;
}

// strcmp orders bytes as unsigned values and stops at the first NUL, so anything behind an
// embedded NUL does not count.
int VarString::CompareWith(const char* other) const { return std::strcmp(m_Text.c_str(), other); }

bool VarString::Less(Var& result, const Var& other) {
  const char* text = other.GetCString();
  // An operand without text makes the result false, yet the comparison counts as carried out.
  // VarUnicode instead fails when the other side is not Unicode.
  result.SetBool(text && CompareWith(text) < 0);
  return true;
}

bool VarString::LessEqual(Var& result, const Var& other) {
  const char* text = other.GetCString();
  result.SetBool(text && CompareWith(text) <= 0);
  return true;
}

bool VarString::Equal(Var& result, const Var& other) {
  const char* text = other.GetCString();
  result.SetBool(text && CompareWith(text) == 0);
  return true;
}

// ---- VarUnicode -----------------------------------------------------------------------

VarUnicode::VarUnicode(const char* text) : VarExtension(kShape), m_Text(WidenCp1252(text)) {}

Var VarUnicode::Make(const char16_t* text) { return Holding(new VarUnicode(text)); }

Var VarUnicode::Make(const char* text) { return Holding(new VarUnicode(text)); }

std::string VarUnicode::ToString() const { return "uni(" + NarrowCp1252(m_Text) + ")"; }

const VarUnicode* VarUnicode::UnicodeOf(const Var& other) { return other.GetExtension<VarUnicode>(); }

bool VarUnicode::Assign(const Var& source) {
  const char* text = source.GetCString();
  if (!text) return false;
  m_Text = WidenCp1252(text);
  return true;
}

bool VarUnicode::Add(Var& result, const Var& other) {
  std::u16string sum;
  if (const VarUnicode* u = UnicodeOf(other)) {
    if (StringTooLong(m_Text.size() + u->m_Text.size())) return false;
    sum = m_Text + u->m_Text;
  } else {
    const char* text = other.GetCString();
    // Unlike in VarString::Add, an operand with no text fails the operation.
    if (!text) return false;
    // Widening turns each byte into one code unit, so the byte count is already the length to
    // test.
    if (StringTooLong(m_Text.size() + std::strlen(text))) return false;
    sum = m_Text + WidenCp1252(text);
  }
  result.SetExtension(new VarUnicode(std::move(sum)));
  return true;
}

bool VarUnicode::Less(Var& result, const Var& other) {
  const VarUnicode* u = UnicodeOf(other);
  if (!u) return false;
  result.SetBool(m_Text < u->m_Text);  // by code units, unsigned; a proper prefix is less
  return true;
}

bool VarUnicode::LessEqual(Var& result, const Var& other) {
  const VarUnicode* u = UnicodeOf(other);
  if (!u) return false;
  result.SetBool(m_Text <= u->m_Text);
  return true;
}

bool VarUnicode::Equal(Var& result, const Var& other) {
  const VarUnicode* u = UnicodeOf(other);
  if (!u) return false;
  result.SetBool(m_Text == u->m_Text);
  return true;
}

}  // namespace CSS
