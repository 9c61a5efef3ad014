#pragma once
// The localised text table "loca/loca.bin": display texts by key, with extra named
// columns ("delta", "lipsync"), plus the UTF-8 and 16-bit conversions that move text
// between the table, 8-bit strings and XML.
//
// File layout (u32 little-endian, offsets from the start of the file):
//   0 reserved, 4 key count K, 8 column count C, 12 key-table offset,
//   16 C column names (UTF-8, zero-terminated, back to back),
//   key table: K entries {key offset, text-block offset}, sorted by key bytes.
// A text block holds the main text and then one text per column; each text is its
// UTF-8 bytes, a zero byte and one spare byte.
//
// A text reference is "#key" optionally followed by a blank and a readable rest, or a
// plain key.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/string.h"

namespace base {

// The game's hook that turns a decoded table text into its displayed form.
class i_TextParser {
 public:
  virtual ~i_TextParser() = default;
  virtual bool Parse(const char16_t* text, UnicodeString& result) = 0;
};

class TextTable {
 public:
  static constexpr int kMaxKeyBytes = 255;

  // The program's one table.
  static TextTable& Get();

  // False (and the table as it was) when the file cannot be read or is not a
  // valid table; a trace line says which.
  bool LoadFile(const char* path);
  // The same from bytes in memory (copied).
  bool LoadMemory(const uint8_t* data, size_t size, const char* nameForErrors = "<memory>");
  void Clear();

  int32_t FindKey(const char* key) const;
  int32_t FindColumn(const char* name) const;
  int32_t GetKeyCount() const { return static_cast<int32_t>(m_keyCount); }
  int32_t GetColumnCount() const { return static_cast<int32_t>(m_columnCount); }

  // The display text of a reference; an unknown key shows as itself.
  void GetText(const char* text, UnicodeString& result) const;
  // The raw UTF-8 text of the reference's key in the named column; null when the
  // key or column is unknown or the text is empty. Valid as long as the table.
  const char* GetColumnText(const char* text, const char* column) const;

  void SetTextParser(i_TextParser* parser) { m_parser = parser; }
  i_TextParser* GetTextParser() const { return m_parser; }

 private:
  // The zero-terminated text at `offset`, or null when it does not end inside
  // the file (with its spare byte when `spare`).
  const char* TextAt(uint64_t offset, size_t* length, bool spare) const;
  const char* KeyOf(uint32_t index) const;
  const char* EntryText(int32_t index, int32_t column) const;

  std::vector<uint8_t> m_image;
  uint64_t m_keyTable = 0;
  uint32_t m_keyCount = 0;
  uint32_t m_columnCount = 0;
  std::vector<std::string> m_columns;
  i_TextParser* m_parser = nullptr;
};

// The key of a reference: after the first "#" (anywhere) up to the next blank, or
// the whole text when it holds no "#".
void GetTextKey(const char* text, String& result);

// ---- UTF-8 ----

// Decodes one character at `s` (which must not be at its terminator); `used`
// receives the bytes consumed (at least 1). Malformed or truncated sequences, overlong
// forms and encoded surrogates give U+FFFD; never reads past a zero byte.
char32_t DecodeUtf8Char(const char* s, int* used);
// Bytes without the terminator, and characters as DecodeUtf8Char counts them.
int32_t Utf8ByteCount(const char* s);
int32_t Utf8CharCount(const char* s);

// UTF-8 to 16-bit text; characters above U+FFFF become surrogate pairs.
void Utf8ToUnicode(const char* utf8, UnicodeString& result);
std::u16string Utf8ToU16(const char* utf8);
// 16-bit text to UTF-8; surrogate pairs become 4-byte sequences, a lone surrogate
// becomes U+FFFD.
String UnicodeToUtf8(const UnicodeString& text);
String U16ToUtf8(const char16_t* text, size_t length);
// 8-bit Windows-1252 text to UTF-8.
String ToUtf8(const char* text);

// ---- building tables ----

struct TextTableRow {
  std::string key;
  std::vector<std::string> texts;  // the main text, then one per column
};

// Splits UTF-8 CSV text (commas, double quotes with "" inside, CR/LF line ends)
// into rows of fields. False on an unterminated quote.
bool ParseCsv(const std::string& text, std::vector<std::vector<std::string>>& rows,
              std::string* error = nullptr);

// The bytes of a table. Rows are sorted by key; missing column texts are empty.
// False (with a reason) for a duplicate, empty or over-long key, or a text holding
// a zero byte.
bool BuildTextTable(const std::vector<std::string>& columns, std::vector<TextTableRow> rows,
                    std::vector<uint8_t>& out, std::string* error = nullptr);

// A table from CSV: the first row is the header ("key", "text", then the column
// names), every further row a key with its texts; blank rows are skipped.
bool BuildTextTableFromCsv(const std::string& csv, std::vector<uint8_t>& out, std::string* error = nullptr);

}  // namespace base
