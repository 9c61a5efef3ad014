#include "foundation/string.h"

#include "foundation/text_encoding.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

template <class C>
int CompareChars(const C* a, const C* b) {
  using U = std::make_unsigned_t<C>;
  static const C empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  U ca = static_cast<U>(*a), cb = static_cast<U>(*b);
  return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

void CopyNarrow(char* dest, const char* src, int n) { std::memcpy(dest, src, static_cast<size_t>(n)); }
void CopyNarrow(char16_t* dest, const char* src, int n) {
  for (int i = 0; i < n; ++i) dest[i] = Cp1252ToUnicode(static_cast<unsigned char>(src[i]));
}

template <class C>
int32_t CLength(const C* text) {
  int32_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

}  // namespace

int SafeStrCmp(const char* a, const char* b) { return CompareChars(a, b); }
int SafeStrCmp(const char16_t* a, const char16_t* b) { return CompareChars(a, b); }
int WStrLen(const char16_t* text) { return CLength(text); }

// ---- tString ----

template <class B>
const typename tString<B>::Char* tString<B>::EmptyText() {
  static const Char empty[1] = {0};
  return empty;
}

template <class B>
tString<B>::tString(const Char* text) {
  if (text) tString::Assign(text, CLength(text));
}

template <class B>
tString<B>& tString<B>::operator=(const Char* text) {
  // The text may live inside our own block: copy before freeing.
  if (text && m_buffer && text >= m_buffer && text <= m_buffer + m_length) {
    tString copy(text);
    Assign(copy.m_buffer, copy.m_length);
    return *this;
  }
  Free();
  if (text) Assign(text, CLength(text));
  return *this;
}

template <class B>
void tString<B>::Free() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_length = 0;
}

template <class B>
void tString<B>::Assign(const Char* src, int32_t n) {
  if (n < 0) n = 0;
  Char* block = nullptr;
  if (n > 0) {
    block = new Char[static_cast<size_t>(n) + 1];
    if (src)
      std::memcpy(block, src, static_cast<size_t>(n) * sizeof(Char));
    else
      std::memset(block, 0, static_cast<size_t>(n) * sizeof(Char));
    block[n] = 0;
  }
  // Free only after copying, so assigning a part of ourselves is safe.
  delete[] m_buffer;
  m_buffer = block;
  m_length = n;
}

template <class B>
void tString<B>::SetLength(int32_t n) {
  if (n <= 0) {
    Free();
    return;
  }
  Char* block = new Char[static_cast<size_t>(n) + 1];
  int32_t keep = m_length < n ? m_length : n;
  if (keep > 0) std::memcpy(block, m_buffer, static_cast<size_t>(keep) * sizeof(Char));
  std::memset(block + keep, 0, static_cast<size_t>(n - keep + 1) * sizeof(Char));
  delete[] m_buffer;
  m_buffer = block;
  m_length = n;
}

template <class B>
tString<B> tString<B>::Right(int32_t n) const {
  if (n >= m_length) return *this;
  if (n <= 0) return tString();
  return tString(m_buffer + (m_length - n), n);
}

template <class B>
tString<B> tString<B>::SubString(int32_t count, int32_t start) const {
  if (m_length == 0 || start < 0 || count < 0 || static_cast<int64_t>(start) + count > m_length) return *this;
  return tString(m_buffer + start, count);
}

template <class B>
tString<B> tString<B>::ToLower() const {
  tString out(*this);
  for (int32_t i = 0; i < out.m_length; ++i)
    if (out.m_buffer[i] >= 'A' && out.m_buffer[i] <= 'Z')
      out.m_buffer[i] = static_cast<Char>(out.m_buffer[i] + ('a' - 'A'));
  return out;
}

template <class B>
void tString<B>::Append(const Char* text, int32_t n) {
  if (!text) return;
  if (n < 0) n = CLength(text);
  if (n == 0) return;
  // The text may be part of our own block, which SetLength replaces.
  if (m_buffer && text >= m_buffer && text <= m_buffer + m_length) {
    tString copy(text, n);
    Append(copy.m_buffer, copy.m_length);
    return;
  }
  int32_t old = m_length;
  SetLength(old + n);
  std::memcpy(m_buffer + old, text, static_cast<size_t>(n) * sizeof(Char));
}

template <class B>
void tString<B>::AppendFormatV(const char* format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return;
  int32_t old = m_length;
  // Format into a temporary block: the arguments may point into this string.
  char* temp = new char[static_cast<size_t>(n) + 1];
  std::vsnprintf(temp, static_cast<size_t>(n) + 1, format, args);
  SetLength(old + n);
  CopyNarrow(m_buffer + old, temp, n);
  delete[] temp;
}

template <class B>
void tString<B>::AppendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatV(format, args);
  va_end(args);
}

template <class B>
void tString<B>::Format(const char* format, ...) {
  tString temp;
  va_list args;
  va_start(args, format);
  temp.AppendFormatV(format, args);
  va_end(args);
  Assign(temp.m_buffer, temp.m_length);
}

template <class B>
tString<B> tString<B>::FromInt(int value) {
  char buffer[16];
  int n = std::snprintf(buffer, sizeof buffer, "%d", value);
  tString out;
  out.Assign(nullptr, n);
  CopyNarrow(out.m_buffer, buffer, n);
  return out;
}

template class tString<BaseString>;
template class tString<BaseUnicodeString>;

// ---- Text ----

Text::Text(const char* text) {
  if (text) Text::Assign(text, CLength(text));
}
Text::Text(const Text& other) : String() { Text::Assign(other.m_buffer, other.m_length); }
Text::Text(Text&& other) noexcept : String() {
  m_buffer = other.m_buffer;
  m_length = other.m_length;
  m_capacity = other.m_capacity;
  other.m_buffer = nullptr;
  other.m_length = other.m_capacity = 0;
}
Text& Text::operator=(const Text& other) {
  if (this != &other) Assign(other.m_buffer, other.m_length);
  return *this;
}
Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    delete[] m_buffer;
    m_buffer = other.m_buffer;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_buffer = nullptr;
    other.m_length = other.m_capacity = 0;
  }
  return *this;
}
Text& Text::operator=(const char* text) {
  String::operator=(text);
  return *this;
}

void Text::Free() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_length = 0;
  m_capacity = 0;
}

void Text::Assign(const char* src, int32_t n) {
  if (!src || n <= 0) {
    Free();
    return;
  }
  if (n > m_capacity) {
    char* block = new char[static_cast<size_t>(n) + 1];
    std::memcpy(block, src, static_cast<size_t>(n));
    delete[] m_buffer;
    m_buffer = block;
    m_capacity = n;
  } else {
    std::memmove(m_buffer, src, static_cast<size_t>(n));
  }
  m_length = n;
  m_buffer[n] = 0;
}

void Text::SetLength(int32_t n) {
  if (n < 0) n = 0;
  if (n > m_capacity) {
    int64_t want = 2 * static_cast<int64_t>(n);
    int32_t capacity = want > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(want);
    char* block = new char[static_cast<size_t>(capacity) + 1];
    if (m_length > 0) std::memcpy(block, m_buffer, static_cast<size_t>(m_length));
    delete[] m_buffer;
    m_buffer = block;
    m_capacity = capacity;
  }
  if (m_buffer) {
    if (n > m_length) std::memset(m_buffer + m_length, 0, static_cast<size_t>(n - m_length));
    m_buffer[n] = 0;
  }
  m_length = n;
}

String operator+(const String& s, const char* text) {
  String out(s);
  out.Append(text);
  return out;
}
Text operator+(const Text& s, const char* text) {
  Text out(s);
  out.Append(text);
  return out;
}
UnicodeString operator+(const UnicodeString& s, const char16_t* text) {
  UnicodeString out(s);
  out.Append(text);
  return out;
}

// ---- C-string helpers ----

const char* SkipSpace(const char* text) {
  while (IsSpace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

bool StartsWith(const char* text, const char* prefix) {
  if (!prefix || !*prefix) return true;
  if (!text) return false;
  while (*prefix)
    if (*text++ != *prefix++) return false;
  return true;
}

const char* SkipIdentifier(const char* text) {
  for (;; ++text) {
    char c = *text;
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return text;
  }
}

const char* FindChar(const char* text, char c) {
  while (*text && *text != c) ++text;
  return text;
}

bool ClassifyNumber(const char* text, int& kind, int& length) {
  kind = kNotANumber;
  length = 0;
  if (!text) return false;
  const char* p = text;
  if (!((*p >= '0' && *p <= '9') || *p == '+' || *p == '-')) return true;
  if (*p == '+' || *p == '-') ++p;
  int digits[3] = {0, 0, 0};
  int phase = 0;
  for (;; ++p) {
    char c = *p;
    if (c >= '0' && c <= '9') {
      ++digits[phase];
      continue;
    }
    if (phase == 0 && c == '.') {
      phase = 1;
      continue;
    }
    if (phase < 2 && (c == 'e' || c == 'E')) {
      phase = 2;
      if (p[1] == '+' || p[1] == '-') ++p;
      continue;
    }
    break;
  }
  if (phase != 0)
    kind = kRealNumber;
  else if (digits[0] > 0)
    kind = kIntegerNumber;
  length = static_cast<int>(p - text);
  return true;
}

namespace {
// atof truncated toward zero, kept inside int's range (the C cast of an
// out-of-range double is undefined).
int TruncateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int>(v);
}
}  // namespace

int ParseInt(const char* text) {
  if (!text) return 0;
  int kind, length;
  ClassifyNumber(text, kind, length);
  if (kind == kIntegerNumber) return AtoI(text);
  return TruncateToInt(std::atof(text));
}

float ParseFloat(const char* text) {
  if (!text) return 0.0f;
  int kind, length;
  ClassifyNumber(text, kind, length);
  if (kind == kIntegerNumber) return static_cast<float>(AtoI(text));
  return static_cast<float>(std::atof(text));
}

int SNPrintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int VSNPrintf(char* buffer, size_t size, const char* format, va_list args) {
  return std::vsnprintf(buffer, size, format, args);
}

std::string FormatV(const char* format, va_list args) {
  if (!format) return std::string();
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (n <= 0) return std::string();
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

int VSCPrintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  return n;
}

// atoi's overflow is undefined: read through strtol and clamp.
int AtoI(const char* text) {
  if (!text) return 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

double AtoF(const char* text) { return text ? std::atof(text) : 0.0; }

}  // namespace base
