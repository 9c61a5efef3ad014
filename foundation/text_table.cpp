#include "foundation/text_table.h"

#include <algorithm>
#include <cstring>

#include "backend/sys/files.h"
#include "foundation/text_encoding.h"
#include "foundation/trace.h"

namespace base {

namespace {

constexpr size_t kHeader = 16;

uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// The key of a reference: after a leading "#" up to the first blank, else the
// whole text.
std::string ReferenceKey(const char* text) {
  if (text[0] == '#') {
    const char* end = std::strchr(text + 1, ' ');
    return end ? std::string(text + 1, end) : std::string(text + 1);
  }
  return std::string(text);
}

bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

UnicodeString ToUnicode(const std::u16string& s) {
  return UnicodeString(s.c_str(), static_cast<int32_t>(s.size()));
}

}  // namespace

// ---- UTF-8 ----

char32_t DecodeUtf8Char(const char* s, int* used) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
  unsigned char b = p[0];
  int n = 1;
  char32_t c = 0xFFFD;
  if (b < 0x80) {
    c = b;
  } else if (b >= 0xC2 && b <= 0xDF) {
    if (IsCont(p[1])) {
      c = char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
      n = 2;
    }
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (IsCont(p[1])) {
      n = 2;
      if (IsCont(p[2])) {
        n = 3;
        char32_t v = char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) c = v;
      }
    }
  } else if (b >= 0xF0 && b <= 0xF4) {
    if (IsCont(p[1])) {
      n = 2;
      if (IsCont(p[2])) {
        n = 3;
        if (IsCont(p[3])) {
          n = 4;
          char32_t v = char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6 |
                       (p[3] & 0x3F);
          if (v >= 0x10000 && v <= 0x10FFFF) c = v;
        }
      }
    }
  }
  if (used) *used = n;
  return c;
}

int32_t Utf8ByteCount(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

int32_t Utf8CharCount(const char* s) {
  int32_t n = 0;
  while (s && *s) {
    int used = 1;
    DecodeUtf8Char(s, &used);
    s += used;
    ++n;
  }
  return n;
}

std::u16string Utf8ToU16(const char* utf8) {
  std::u16string out;
  while (utf8 && *utf8) {
    int used = 1;
    char32_t c = DecodeUtf8Char(utf8, &used);
    utf8 += used;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void Utf8ToUnicode(const char* utf8, UnicodeString& result) { result = ToUnicode(Utf8ToU16(utf8)); }

String U16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  for (size_t i = 0; text && i < length; ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return String(out.c_str(), static_cast<int32_t>(out.size()));
}

String UnicodeToUtf8(const UnicodeString& text) {
  return U16ToUtf8(text.CStr(), static_cast<size_t>(text.Length()));
}

String ToUtf8(const char* text) {
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p)
    AppendUtf8(out, Cp1252ToUnicode(*p));
  return String(out.c_str(), static_cast<int32_t>(out.size()));
}

void GetTextKey(const char* text, String& result) {
  if (!text) {
    result = String();
    return;
  }
  const char* hash = std::strchr(text, '#');
  if (!hash) {
    result = String(text);
    return;
  }
  const char* end = std::strchr(hash + 1, ' ');
  result = end ? String(hash + 1, static_cast<int32_t>(end - hash - 1)) : String(hash + 1);
}

// ---- the table ----

TextTable& TextTable::Get() {
  static TextTable table;
  return table;
}

void TextTable::Clear() {
  m_image.clear();
  m_columns.clear();
  m_keyTable = 0;
  m_keyCount = 0;
  m_columnCount = 0;
}

const char* TextTable::TextAt(uint64_t offset, size_t* length, bool spare) const {
  if (offset >= m_image.size()) return nullptr;
  const char* start = reinterpret_cast<const char*>(m_image.data()) + offset;
  const void* zero = std::memchr(start, 0, m_image.size() - offset);
  if (!zero) return nullptr;
  size_t len = static_cast<size_t>(static_cast<const char*>(zero) - start);
  if (spare && offset + len + 1 >= m_image.size()) return nullptr;
  if (length) *length = len;
  return start;
}

bool TextTable::LoadFile(const char* path) {
  std::string bytes;
  if (!path || !sys::ReadWholeFile(path, bytes)) {
    Trace("ERROR: Cannot read text table %s", path ? path : "(null)");
    return false;
  }
  return LoadMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), path);
}

bool TextTable::LoadMemory(const uint8_t* data, size_t size, const char* nameForErrors) {
  auto fail = [nameForErrors](const char* why) {
    Trace("ERROR: Text table %s is damaged - %s", nameForErrors, why);
    return false;
  };
  if (!data || size < kHeader) return fail("too short");
  if (size > 0x7FFFFFFF) return fail("too large");
  TextTable t;
  t.m_image.assign(data, data + size);
  t.m_keyCount = GetU32(data + 4);
  t.m_columnCount = GetU32(data + 8);
  t.m_keyTable = GetU32(data + 12);
  if (t.m_keyTable + uint64_t(t.m_keyCount) * 8 > size || t.m_keyTable < kHeader)
    return fail("key table outside the file");
  if (t.m_columnCount > size) return fail("column count");
  uint64_t at = kHeader;
  for (uint32_t i = 0; i < t.m_columnCount; ++i) {
    size_t len = 0;
    const char* name = t.TextAt(at, &len, false);
    if (!name) return fail("column names run past the end");
    t.m_columns.emplace_back(name, len);
    at += len + 1;
  }
  for (uint32_t i = 0; i < t.m_keyCount; ++i) {
    const uint8_t* e = t.m_image.data() + t.m_keyTable + 8 * uint64_t(i);
    if (!t.TextAt(GetU32(e), nullptr, false) || GetU32(e + 4) >= size)
      return fail("key or text offset outside the file");
  }
  t.m_parser = m_parser;
  *this = std::move(t);
  return true;
}

const char* TextTable::KeyOf(uint32_t index) const {
  const uint8_t* e = m_image.data() + m_keyTable + 8 * uint64_t(index);
  return reinterpret_cast<const char*>(m_image.data()) + GetU32(e);
}

int32_t TextTable::FindKey(const char* key) const {
  if (!key || m_keyCount == 0 || std::strlen(key) > size_t(kMaxKeyBytes)) return -1;
  auto cmp = [](const char* a, const char* b) {
    return std::strcmp(a, b);  // unsigned byte order, as the table is sorted
  };
  int64_t lo = 0, hi = int64_t(m_keyCount) - 1;
  while (hi - lo > 1) {
    int64_t mid = (lo + hi) / 2;
    int c = cmp(key, KeyOf(static_cast<uint32_t>(mid)));
    if (c == 0) return static_cast<int32_t>(mid);
    if (c > 0)
      lo = mid;
    else
      hi = mid;
  }
  if (cmp(key, KeyOf(static_cast<uint32_t>(lo))) == 0) return static_cast<int32_t>(lo);
  if (cmp(key, KeyOf(static_cast<uint32_t>(hi))) == 0) return static_cast<int32_t>(hi);
  return -1;
}

int32_t TextTable::FindColumn(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < m_columns.size(); ++i)
    if (m_columns[i] == name) return static_cast<int32_t>(i);
  return -1;
}

const char* TextTable::EntryText(int32_t index, int32_t column) const {
  const uint8_t* e = m_image.data() + m_keyTable + 8 * uint64_t(index);
  uint64_t at = GetU32(e + 4);
  // Skip the main text and `column` further texts (each its bytes + 2).
  for (int32_t i = 0; i <= column; ++i) {
    size_t len = 0;
    if (!TextAt(at, &len, true)) return nullptr;
    at += len + 2;
  }
  return TextAt(at, nullptr, false);
}

void TextTable::GetText(const char* text, UnicodeString& result) const {
  if (!text) {
    result = UnicodeString();
    return;
  }
  std::string key = ReferenceKey(text);
  int32_t index = FindKey(key.c_str());
  if (index < 0) {
    // Missing translations stay visible on screen.
    result = ToUnicodeString(key.c_str());
    return;
  }
  const char* main = EntryText(index, -1);
  if (!main || !*main) {
    result = UnicodeString();
    return;
  }
  std::u16string decoded = Utf8ToU16(main);
  if (m_parser) {
    result = UnicodeString();
    m_parser->Parse(decoded.c_str(), result);
  } else {
    result = ToUnicode(decoded);
  }
}

const char* TextTable::GetColumnText(const char* text, const char* column) const {
  if (!text) return nullptr;
  int32_t index = FindKey(ReferenceKey(text).c_str());
  int32_t c = FindColumn(column);
  if (index < 0 || c < 0) return nullptr;
  const char* t = EntryText(index, c);
  return t && *t ? t : nullptr;
}

// ---- building ----

bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows, std::string* error) {
  rows.clear();
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, fieldStarted = false;
  size_t i = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;  // byte-order mark
  auto endRow = [&]() {
    row.push_back(field);
    field.clear();
    fieldStarted = false;
    rows.push_back(std::move(row));
    row.clear();
  };
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      endRow();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) {
    if (error) *error = "unterminated quote";
    return false;
  }
  if (fieldStarted || !row.empty()) endRow();
  return true;
}

bool BuildTextTable(const std::vector<std::string>& columns, std::vector<TextTableRow> rows,
                    std::vector<uint8_t>& out, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::sort(rows.begin(), rows.end(), [](const TextTableRow& a, const TextTableRow& b) {
    return std::strcmp(a.key.c_str(), b.key.c_str()) < 0;
  });
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& k = rows[i].key;
    if (k.empty() || k.size() > size_t(TextTable::kMaxKeyBytes) || k.find('\0') != std::string::npos ||
        k.find(' ') != std::string::npos)
      return fail("bad key \"" + k + "\"");
    if (i > 0 && rows[i - 1].key == k) return fail("duplicate key \"" + k + "\"");
    for (const std::string& t : rows[i].texts)
      if (t.find('\0') != std::string::npos) return fail("zero byte in a text of \"" + k + "\"");
    if (rows[i].texts.size() > columns.size() + 1) return fail("too many texts for \"" + k + "\"");
  }
  out.assign(kHeader, 0);
  for (const std::string& c : columns) out.insert(out.end(), c.c_str(), c.c_str() + c.size() + 1);
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (const TextTableRow& r : rows) {
    uint32_t keyAt = static_cast<uint32_t>(out.size());
    out.insert(out.end(), r.key.c_str(), r.key.c_str() + r.key.size() + 1);
    uint32_t textAt = static_cast<uint32_t>(out.size());
    for (size_t i = 0; i <= columns.size(); ++i) {
      const std::string empty;
      const std::string& t = i < r.texts.size() ? r.texts[i] : empty;
      out.insert(out.end(), t.begin(), t.end());
      out.push_back(0);
      out.push_back(0);  // the spare byte after each text
    }
    entries.emplace_back(keyAt, textAt);
  }
  size_t table = out.size();
  out.resize(table + 8 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    PutU32(out, table + 8 * i, entries[i].first);
    PutU32(out, table + 8 * i + 4, entries[i].second);
  }
  if (out.size() > 0x7FFFFFFF) return fail("table too large");
  PutU32(out, 4, static_cast<uint32_t>(rows.size()));
  PutU32(out, 8, static_cast<uint32_t>(columns.size()));
  PutU32(out, 12, static_cast<uint32_t>(table));
  return true;
}

bool BuildTextTableFromCsv(const std::string& csv, std::vector<uint8_t>& out, std::string* error) {
  std::vector<std::vector<std::string>> cells;
  if (!ParseCsv(csv, cells, error)) return false;
  if (cells.empty() || cells[0].size() < 2) {
    if (error) *error = "the first row must name the columns: key,text[,column...]";
    return false;
  }
  std::vector<std::string> columns(cells[0].begin() + 2, cells[0].end());
  std::vector<TextTableRow> rows;
  for (size_t i = 1; i < cells.size(); ++i) {
    const std::vector<std::string>& r = cells[i];
    if (r.size() == 1 && r[0].empty()) continue;  // blank line
    TextTableRow row;
    row.key = r[0];
    row.texts.assign(r.begin() + 1, r.end());
    if (row.texts.size() > columns.size() + 1) {
      if (error) *error = "row " + std::to_string(i + 1) + " has more fields than the header";
      return false;
    }
    rows.push_back(std::move(row));
  }
  return BuildTextTable(columns, std::move(rows), out, error);
}

}  // namespace base
