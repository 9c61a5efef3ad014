// The fast XML scanner: reads XML text straight into a PackedTree in one pass,
// without building a document. It knows what the engine's data files use:
// elements, double-quoted attributes, text, comments and a leading "<?xml ?>"
// declaration; entities and numeric character references are decoded.
#include <charconv>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/packed_tree.h"
#include "foundation/trace.h"
#include "foundation/xml.h"

namespace base {

class XmlScanner {
 public:
  XmlScanner(PackedTree& tree, const char* end) : m_tree(tree), m_end(end) {}

  // Scans the element at or after p; false on malformed text.
  bool Element(const char*& p, int depth);

  const char* m_failure = nullptr;  // where the text went wrong

 private:
  bool Fail(const char* at) {
    if (!m_failure) m_failure = at;
    return false;
  }
  const char* Find(const char* p, char c) const {
    return static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(m_end - p)));
  }
  // Like Find, for the few characters between an attribute's parts: a loop beats
  // the library call there. The text holds no 0 before its end.
  static const char* FindNear(const char* p, char c) {
    while (*p != c) {
      if (!*p) return nullptr;
      ++p;
    }
    return p;
  }
  const char* FindText(const char* p, const char* what, size_t n) const;
  // The label of a tag or attribute name: names repeat element after element, so the
  // ones seen are kept here, by a hash of their text, before asking the dictionary.
  base::LabelId Label(const char* text, size_t length);
  base::LabelId LongLabel(const char* text, size_t length);
  base::LabelId NewLabel(const char* text, size_t length, uint64_t a, uint64_t b, size_t slot);
  static size_t LabelSlot(uint64_t a, uint64_t b, size_t length) {
    return static_cast<size_t>(((a * 0x9E3779B97F4A7C15ull) ^ ((b + length) * 0xC2B2AE3D27D4EB4Full)) >> 56);
  }
  bool StringNode(const char* text, size_t length);
  // A value that is not one of SimpleNumber's shapes: another number or text.
  bool OtherValueNode(const char* text, const char* close);

  PackedTree& m_tree;
  const char* m_end;                // *m_end is 0
  std::vector<uint32_t> m_offsets;  // attribute and child offsets of the open elements
  std::string m_decoded;
  // A name of up to 16 characters is held whole by its two words (see NameWords);
  // longer ones up to 31 also by their text.
  struct KnownLabel {
    uint64_t a = 0, b = 0;
    base::LabelId id = 0;
    uint8_t length = 0;  // 0: empty
    char text[31];
  };
  KnownLabel m_labels[256];
};

namespace {

// Two words that, with the length, tell names of up to 16 characters apart exactly:
// the first and last 8 (or 4) bytes, which overlap for shorter names, or the first,
// middle and last byte of a name of 1 to 3.
inline void NameWords(const char* t, size_t n, uint64_t& a, uint64_t& b) {
  if (n >= 8) {
    std::memcpy(&a, t, 8);
    std::memcpy(&b, t + n - 8, 8);
  } else if (n >= 4) {
    uint32_t x, y;
    std::memcpy(&x, t, 4);
    std::memcpy(&y, t + n - 4, 4);
    a = x;
    b = y;
  } else {
    a = static_cast<uint8_t>(t[0]) | static_cast<uint32_t>(static_cast<uint8_t>(t[n / 2])) << 8 |
        static_cast<uint32_t>(static_cast<uint8_t>(t[n - 1])) << 16;
    b = 0;
  }
}

}  // namespace

inline base::LabelId XmlScanner::Label(const char* text, size_t length) {
  if (length == 0 || length > 16) return LongLabel(text, length);
  uint64_t a, b;
  NameWords(text, length, a, b);
  const size_t slot = LabelSlot(a, b, length);
  const KnownLabel& known = m_labels[slot];
  if (known.length == length && known.a == a && known.b == b) return known.id;
  return NewLabel(text, length, a, b, slot);
}

base::LabelId XmlScanner::LongLabel(const char* text, size_t length) {
  if (length == 0 || length > sizeof(KnownLabel::text)) return LabelDictionary::GetId(text, length);
  uint64_t a, b;
  NameWords(text, length, a, b);
  const size_t slot = LabelSlot(a, b, length);
  const KnownLabel& known = m_labels[slot];
  if (known.length == length && known.a == a && known.b == b) {
    size_t i = 0;
    while (i < length && known.text[i] == text[i]) ++i;  // names are short: no library call
    if (i == length) return known.id;
  }
  return NewLabel(text, length, a, b, slot);
}

base::LabelId XmlScanner::NewLabel(const char* text, size_t length, uint64_t a, uint64_t b, size_t slot) {
  // The pair of slots holds two names; a name found in the other one stays there.
  KnownLabel* other = &m_labels[slot ^ 1];
  if (other->length == length && other->a == a && other->b == b &&
      (length <= 16 || std::memcmp(other->text, text, length) == 0))
    return other->id;
  KnownLabel* known = &m_labels[slot];
  if (known->length != 0 && other->length == 0) known = other;
  const base::LabelId id = LabelDictionary::GetId(text, length);
  known->a = a;
  known->b = b;
  known->length = static_cast<uint8_t>(length);
  std::memcpy(known->text, text, length);
  known->id = id;
  return id;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// SkipBlanks for the runs of line ends and indentation between elements, 16 bytes
// at a time while they lie before `end`.
const char* SkipBlankRun(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'),
                cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                       _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
    if (other) return p + __builtin_ctz(other);
    p += 16;
  }
#else
  (void)end;
#endif
  return SkipBlanks(p);
}

// The characters of a tag name (IsXmlNameChar), as a table: the scanner's inner loop.
constexpr struct NameChars {
  bool table[256] = {};
  constexpr NameChars() {
    for (int c = 0; c < 256; ++c) table[c] = IsXmlNameChar(static_cast<unsigned char>(c));
  }
  constexpr bool operator[](uint8_t c) const { return table[c]; }
} kNameChar;

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Decodes one reference at p (which is '&') into out; returns the characters
// it took, or 0 when it is no reference we know (the '&' then stays as it is).
size_t DecodeReference(const char* p, const char* end, std::string& out) {
  static const struct {
    const char* name;
    size_t length;
    char c;
  } kNamed[] = {
      {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
  size_t left = static_cast<size_t>(end - p);
  for (const auto& e : kNamed)
    if (left >= e.length && std::memcmp(p, e.name, e.length) == 0) {
      out.push_back(e.c);
      return e.length;
    }
  if (left < 4 || p[1] != '#') return 0;
  const char* q = p + 2;
  bool hex = *q == 'x' || *q == 'X';
  if (hex) ++q;
  uint32_t code = 0;
  const char* digits = q;
  for (; q < end && q - digits < 8; ++q) {
    char c = *q;
    int d = c >= '0' && c <= '9'          ? c - '0'
            : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
    if (d < 0) break;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
  }
  if (q == digits || q >= end || *q != ';') return 0;
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  AppendUtf8(out, code);
  return static_cast<size_t>(q + 1 - p);
}

}  // namespace

const char* XmlScanner::FindText(const char* p, const char* what, size_t n) const {
  while (p && static_cast<size_t>(m_end - p) >= n) {
    p = Find(p, what[0]);
    if (!p || static_cast<size_t>(m_end - p) < n) return nullptr;
    if (std::memcmp(p, what, n) == 0) return p;
    ++p;
  }
  return nullptr;
}

bool XmlScanner::StringNode(const char* text, size_t length) {
  if (std::memchr(text, '&', length)) {
    m_decoded.clear();
    const char* end = text + length;
    for (const char* p = text; p < end;) {
      if (*p == '&') {
        if (size_t used = DecodeReference(p, end, m_decoded)) {
          p += used;
          continue;
        }
      }
      m_decoded.push_back(*p++);
    }
    text = m_decoded.data();
    length = m_decoded.size();
  }
  if (length > 0x7FFFFFF0u) return false;
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t* w = m_tree.Grow(static_cast<int32_t>(n / 4 + 3));
  if (!w) return false;
  w[0] = PackedTree::kString;
  w[1] = n;
  w[2 + n / 4] = 0;  // terminator and padding
  std::memcpy(w + 2, text, n);
  return true;
}

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr double kInversePowersOfTen[] = {1e0,  1e-1, 1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,
                                          1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};

// m / 10^k (k <= 15) as far as the float it becomes: the product with the rounded
// inverse lies within a few units of the last place of the exact quotient, so it
// rounds to the same float unless it lies near the middle between two floats; only
// then is the slower division needed.
inline double Quotient(uint64_t m, ptrdiff_t k) {
  const double product = static_cast<double>(m) * kInversePowersOfTen[k];
  uint64_t bits;
  std::memcpy(&bits, &product, 8);
  // The 29 bits a double has beyond a float; 2^28 there is a float midpoint.
  const uint32_t below = static_cast<uint32_t>(bits & ((1u << 29) - 1));
  const uint32_t fromMiddle = below > (1u << 28) ? below - (1u << 28) : (1u << 28) - below;
  if (fromMiddle > 8) return product;
  return static_cast<double>(m) / kPowersOfTen[k];
}

// The common shapes of a number written by a program: "-12", "3.25", up to 15 digits
// and nothing else up to the closing quote. Such a decimal is m / 10^k with m and 10^k
// exact in a double, so one division gives the double nearest to it, as a full parse
// would, and Quotient the float that double becomes. Returns 1 for an int (in `i`), 2 for a real (in `d`), 0
// for any other text. `stop` gets where the reading stopped: the closing quote for 1 and 2; for 0 no quote
// comes before it. Reading while looking for the quote saves a second pass.
inline int SimpleNumber(const char* text, const char*& stop, int32_t& i, double& d) {
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  uint64_t m = 0;
  const char* first = p;
  while (static_cast<unsigned>(*p - '0') < 10u) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  stop = p;
  const ptrdiff_t whole = p - first;
  if (whole == 0 || whole > 15) return 0;
  if (*p == '"') {
    if (whole > 9) return 0;
    i = negative ? -static_cast<int32_t>(m) : static_cast<int32_t>(m);
    return 1;
  }
  if (*p != '.') return 0;
  const char* fraction = ++p;
  while (static_cast<unsigned>(*p - '0') < 10u) m = m * 10 + static_cast<unsigned>(*p++ - '0');
  stop = p;
  const ptrdiff_t places = p - fraction;
  if (*p != '"' || places == 0 || whole + places > 15) return 0;
  d = Quotient(m, places);
  if (negative) d = -d;
  return 2;
}

}  // namespace

bool XmlScanner::OtherValueNode(const char* text, const char* close) {
  int kind, length;
  ClassifyNumber(text, kind, length);
  if (kind != kNotANumber && SkipBlanks(text + length) == close) {
    // from_chars reads what ClassifyNumber accepted, apart from a leading '+'.
    const char* first = *text == '+' ? text + 1 : text;
    const char* last = text + length;
    if (kind == kIntegerNumber) {
      int32_t value;
      auto [end, error] = std::from_chars(first, last, value);
      if (error == std::errc() && end == last) {  // out of int's range stays text
        uint32_t* w = m_tree.Grow(2);
        if (!w) return false;
        w[0] = PackedTree::kInt;
        w[1] = static_cast<uint32_t>(value);
        return true;
      }
    } else {
      double value;
      auto [end, error] = std::from_chars(first, last, value);
      if (error != std::errc())
        value = std::strtod(text, nullptr);  // under- or overflow: as the C library reads it
      uint32_t* w = m_tree.Grow(2);
      if (!w) return false;
      float f = static_cast<float>(value);
      w[0] = PackedTree::kFloat;
      std::memcpy(&w[1], &f, 4);
      return true;
    }
  }
  return StringNode(text, static_cast<size_t>(close - text));
}

bool XmlScanner::Element(const char*& p, int depth) {
  if (depth >= PackedTree::kMaxDepth) return Fail(p);
  if (*p != '<') {
    p = Find(p, '<');
    if (!p) return Fail(m_end);
  }
  ++p;
  const char* tagEnd = p;
  while (kNameChar[static_cast<uint8_t>(*tagEnd)]) ++tagEnd;
  base::LabelId label = Label(p, static_cast<size_t>(tagEnd - p));
  p = tagEnd;

  const int32_t start = m_tree.Count();
  uint32_t* header = m_tree.Grow(7);
  if (!header) return Fail(p);
  header[0] = PackedTree::kElement;
  header[2] = label;
  const size_t firstOffset = m_offsets.size();
  uint32_t attributes = 0, children = 0;

  // Attributes.
  bool open = false;
  for (;;) {
    p = SkipBlanks(p);
    if (*p == '>') {
      ++p;
      open = true;
      break;
    }
    if (*p == '/') {
      if (p[1] != '>') return Fail(p);
      p += 2;
      break;
    }
    if (p >= m_end) return Fail(p);
    const char* equals = FindNear(p, '=');
    if (!equals) return Fail(p);
    const char* quote = FindNear(equals, '"');
    if (!quote) return Fail(equals);
    const char* close;
    int32_t simpleInt = 0;
    double simpleReal = 0.0;
    const int simple = SimpleNumber(quote + 1, close, simpleInt, simpleReal);
    if (!simple && *close != '"') {
      close = FindNear(close, '"');
      if (!close) return Fail(quote);
    }
    uint32_t* nameWord = m_tree.Grow(1);
    if (!nameWord) return Fail(p);
    *nameWord = Label(p, static_cast<size_t>(equals - p));
    m_offsets.push_back(static_cast<uint32_t>(m_tree.Count() - 1 - start));
    if (simple) {
      uint32_t* w = m_tree.Grow(2);
      if (!w) return Fail(quote);
      if (simple == 1) {
        w[0] = PackedTree::kInt;
        w[1] = static_cast<uint32_t>(simpleInt);
      } else {
        const float f = static_cast<float>(simpleReal);
        w[0] = PackedTree::kFloat;
        std::memcpy(&w[1], &f, 4);
      }
    } else if (!OtherValueNode(quote + 1, close)) {
      return Fail(quote);
    }
    ++attributes;
    p = close + 1;
  }

  // Content.
  while (open) {
    if (IsBlank(*p)) p = SkipBlankRun(p + 1, m_end);
    if (p >= m_end) return Fail(p);
    if (*p == '>') {
      ++p;
      break;
    }
    if (*p == '<') {
      if (p[1] == '!' && p[2] == '-' && p[3] == '-') {
        const char* endComment = FindText(p + 4, "-->", 3);
        if (!endComment) return Fail(p);
        p = endComment + 3;
        continue;
      }
      if (p[1] == '/') {
        const char* gt = Find(p, '>');
        if (!gt) return Fail(p);
        p = gt + 1;
        break;
      }
      // Markup that opens no element ("<!DOCTYPE …>", "< x>", "<1>") is an unknown node
      // up to the next '>', as the document reader takes it, and no part of the tree:
      // read as an element it swallowed the elements after it.
      if (!IsXmlNameStart(static_cast<uint8_t>(p[1]))) {
        const char* gt = Find(p, '>');
        if (!gt) return Fail(p);
        p = gt + 1;
        continue;
      }
      m_offsets.push_back(static_cast<uint32_t>(m_tree.Count() - start));
      if (!Element(p, depth + 1)) return false;
      ++children;
      continue;
    }
    const char* lt = Find(p, '<');
    if (!lt) return Fail(p);
    m_offsets.push_back(static_cast<uint32_t>(m_tree.Count() - start));
    if (!StringNode(p, static_cast<size_t>(lt - p))) return Fail(p);
    ++children;
    p = lt;
  }

  // Tables: the attribute offsets came first, then the children's.
  uint32_t* tables = m_tree.Grow(static_cast<int32_t>(attributes + children));
  if (!tables) return Fail(p);
  const uint32_t* offsets = m_offsets.data() + firstOffset;
  for (uint32_t k = 0; k < attributes + children; ++k) tables[k] = offsets[k];  // mostly a few
  m_offsets.resize(firstOffset);
  uint32_t* element = const_cast<uint32_t*>(m_tree.Words()) + start;  // Grow may have moved the buffer
  uint32_t tableAt = static_cast<uint32_t>(tables - element);
  element[1] = static_cast<uint32_t>(m_tree.Count() - start);
  element[3] = attributes;
  element[4] = tableAt;
  element[5] = children;
  element[6] = tableAt + attributes;
  return true;
}

namespace {

// Scans the element at or after p into out; out is replaced only on success.
bool ScanFrom(PackedTree& out, const char* text, const char* p, const char* end, const char* name) {
  PackedTree scanned;
  size_t words = static_cast<size_t>(end - p) / 2 + 64;
  scanned.Reserve(static_cast<int32_t>(words < 0x10000000 ? words : 0x10000000));
  XmlScanner scanner(scanned, end);
  if (!scanner.Element(p, 0)) {
    const char* at = scanner.m_failure ? scanner.m_failure : p;
    Trace("xml-file %s is malformed near byte %ld.", name ? name : "", static_cast<long>(at - text));
    return false;
  }
  out = std::move(scanned);
  return true;
}

}  // namespace

bool PackedTree::ScanXml(const char* text, size_t length, const char* nameForErrors) {
  if (!text) return false;
  const char* end = text + strnlen(text, length);
  const char* p = text;
  if (const char* declaration =
          static_cast<const char*>(memmem(text, static_cast<size_t>(end - text), "<?xml", 5))) {
    const char* close = static_cast<const char*>(
        memmem(declaration + 5, static_cast<size_t>(end - declaration - 5), "?>", 2));
    if (!close) {
      Trace("xml-file %s: the declaration is not closed.", nameForErrors ? nameForErrors : "");
      return false;
    }
    p = close + 2;
  }
  return ScanFrom(*this, text, p, end, nameForErrors);
}

namespace {

// The whole file, terminated by a 0 (read without first clearing the block).
struct FileText {
  std::unique_ptr<char[]> data;
  size_t length = 0;
  const char* CStr() const { return data.get(); }
};

bool ReadText(const char* fileName, FileText& text) {
  File file;
  if (!fileName || !file.Open(fileName, File::READING)) return false;
  int32_t size = file.GetSize();
  bool ok = size >= 0;
  if (ok) {
    text.data.reset(new char[static_cast<size_t>(size) + 1]);
    text.length = static_cast<size_t>(size);
    text.data[text.length] = 0;
    ok = size == 0 || file.Read(text.data.get(), size);
  }
  file.Close();
  return ok;
}

}  // namespace

bool PackedTree::LoadXml(PackedTree& tree, const char* fileName) {
  FileText text;
  if (!ReadText(fileName, text)) {
    Trace("xml-file %s not found.\n", fileName ? fileName : "");
    return false;
  }
  return tree.ScanXml(text.CStr(), text.length, fileName);
}

bool PackedTree::LoadXmlElement(PackedTree& tree, const char* fileName, const char* tag) {
  FileText text;
  if (!tag || !ReadText(fileName, text)) return false;
  std::string start = std::string("<") + tag + ">";
  const char* found = std::strstr(text.CStr(), start.c_str());
  if (!found) return false;
  return ScanFrom(tree, text.CStr(), found, text.CStr() + strnlen(text.CStr(), text.length), fileName);
}

}  // namespace base
