#include "script/compile/tokenizer.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "script/compile/snode.h"

namespace CSS {

namespace {

// Operator look-aheads nest once per operator in a row ("- - - x"); no script needs
// more, and the limit keeps hostile input from exhausting the stack.
constexpr int kMaxPeekDepth = 64;

bool IsLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Letters, digits and '_', by table: names are most of a script's text.
constexpr struct IdentChars {
  bool table[256] = {};
  constexpr IdentChars() {
    for (int c = 0; c < 256; ++c)
      table[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
} kIdentChars;

bool IsIdentChar(unsigned char c) { return kIdentChars.table[c]; }

// The length of the identifier at `p`, whose first character is taken as it is.
inline size_t IdentLength(const char* p) {
  const char* q = p + 1;
  while (IsIdentChar(static_cast<unsigned char>(*q))) ++q;
  return static_cast<size_t>(q - p);
}

bool EndsOperand(const t_OpEntry* row) {
  return row && (row->type == OT_POSTFIX || row->type == OT_VALUE || row->type == OT_NAME ||
                 row->subType == ST_CLOSE_PAREN || row->subType == ST_CLOSE_BRACKET);
}

// A leading "::" begins an operand too (a bound native, "x = ::Max(a, b)"); without it
// no operator could stand before such a name.
bool BeginsOperand(const t_OpEntry* row) {
  return row && (row->subType == ST_OPEN_PAREN || row->subType == ST_OPEN_BRACE || row->type == OT_VALUE ||
                 row->type == OT_NAME || row->type == OT_PREFIX ||
                 (row->type == OT_KEYWORD && row->subType == ST_SCOPE));
}

int DigitValue(unsigned char c, int base) {
  const int lower = c | 0x20;  // 'A'-'F' as 'a'-'f'
  const int d = IsDigit(c) ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
  return d < base ? d : -1;
}

// The rows the source text can match (keywords, punctuation, operators), listed by
// their first character in table order, with their text lengths.
struct RowIndex {
  struct Entry {
    const t_OpEntry* row;
    size_t length;
  };
  std::vector<Entry> rows;
  uint32_t first[257] = {};  // rows of character c: [first[c], first[c + 1])
  // Whether every row of character c is a plain word (letters, digits, "_") that
  // needs no look-ahead: such a row matches exactly when the identifier at the
  // position is its text, so an identifier is read once and compared by length.
  bool words[256] = {};
  // The lengths of the rows of character c (bit n: a row of n characters, n < 32): an
  // identifier of another length is none of them.
  uint32_t lengths[256] = {};
  // The row of a character that makes a one-character punctuation token by itself
  // (the only row it begins, neither an operator nor a word); null for the others.
  const t_OpEntry* single[256] = {};
  // Whether character c begins operator or punctuation rows only and nothing else a
  // token can be (no name, number, text or comment): ReadOperator reads it as ReadToken
  // would, outside comments.
  bool operatorOnly[256] = {};
  // The rows of character c that can fit after an operand (1) or elsewhere (0), in
  // table order: ReadOperator's candidates, without the rows the context rules out.
  std::vector<Entry> fitting[2];
  uint32_t fittingFirst[2][257] = {};
  // The characters that stand second in a row of character c (bit d of word d / 64):
  // when the character after c is none of them, only c's one-character rows can match.
  uint64_t second[256][4] = {};
  // What ReadOperator finds among the one-character rows of c (not a name character)
  // after an operand (1) or elsewhere (0) when no longer row can match: `row` when a
  // plain operand follows or no row there asks, `asks` whether one of the rows that
  // `row` is chosen over, or `row` itself, is an operator and so asks for the operand.
  struct Single {
    const t_OpEntry* row = nullptr;
    bool asks = false;
  };
  Single lone[2][256];
  // The rows of literals and of names.
  const t_OpEntry* valueRow = FindOpEntryByType(OT_VALUE);
  const t_OpEntry* nameRow = FindOpEntryByType(OT_NAME);

  RowIndex() {
    for (int c = 0; c < 256; ++c) {
      first[c] = static_cast<uint32_t>(rows.size());
      if (c == 0) continue;
      bool allWords = true;
      for (const t_OpEntry* row = g_OpTable; row->text; ++row) {
        const en_OpType kind = row->type;
        if (kind != OT_BINARY && kind != OT_POSTFIX && kind != OT_PREFIX && kind != OT_SYS &&
            kind != OT_KEYWORD)
          continue;
        if (static_cast<unsigned char>(row->text[0]) != c) continue;
        rows.push_back({row, std::strlen(row->text)});
        if (rows.back().length < 32) lengths[c] |= uint32_t{1} << rows.back().length;
        if (kind == OT_BINARY || kind == OT_POSTFIX || kind == OT_PREFIX) allWords = false;
        for (const char* t = row->text; *t; ++t)
          if (!IsIdentChar(static_cast<unsigned char>(*t))) allWords = false;
      }
      words[c] = allWords;
      if (rows.size() - first[c] == 1) {
        const t_OpEntry* row = rows.back().row;
        if (rows.back().length == 1 && (row->type == OT_SYS || row->type == OT_KEYWORD) &&
            !IsIdentChar(static_cast<unsigned char>(c)) && c != '"' && c != '/' && c != '*' && c > ' ')
          single[c] = row;
      }
    }
    first[256] = static_cast<uint32_t>(rows.size());
    for (int c = 33; c < 256; ++c)
      operatorOnly[c] = first[c] != first[c + 1] && !single[c] &&
                        !IsIdentChar(static_cast<unsigned char>(c)) && c != '@' && c != '"' && c != '/' &&
                        c != '*';
    for (int after = 0; after < 2; ++after) {
      for (int c = 0; c < 256; ++c) {
        fittingFirst[after][c] = static_cast<uint32_t>(fitting[after].size());
        for (uint32_t i = first[c]; i < first[c + 1]; ++i) {
          const en_OpType kind = rows[i].row->type;
          if ((kind == OT_BINARY || kind == OT_POSTFIX) && !after) continue;
          if (kind == OT_PREFIX && after) continue;
          fitting[after].push_back(rows[i]);
        }
      }
      fittingFirst[after][256] = static_cast<uint32_t>(fitting[after].size());
    }
    for (const Entry& entry : rows)
      if (entry.length > 1) {
        const unsigned char d = static_cast<unsigned char>(entry.row->text[1]);
        second[static_cast<unsigned char>(entry.row->text[0])][d >> 6] |= uint64_t{1} << (d & 63);
      }
    for (int after = 0; after < 2; ++after)
      for (int c = 1; c < 256; ++c) {
        if (IsIdentChar(static_cast<unsigned char>(c))) continue;
        Single& lone1 = lone[after][c];
        // As ReadOperator's loop goes when a plain operand follows: the first row of
        // length 1 that is no operator, or an operator that takes an operand after it.
        for (uint32_t i = fittingFirst[after][c]; i < fittingFirst[after][c + 1]; ++i) {
          if (fitting[after][i].length != 1) continue;
          const en_OpType kind = fitting[after][i].row->type;
          const bool op = kind == OT_BINARY || kind == OT_PREFIX || kind == OT_POSTFIX;
          if (op) lone1.asks = true;
          if (!op || kind != OT_POSTFIX) {
            lone1.row = fitting[after][i].row;
            break;
          }
        }
      }
  }
};

// Built at start-up from the constant operator table; read by every token.
const RowIndex g_RowIndex;

inline const RowIndex& Rows() { return g_RowIndex; }

// The row whose text is the identifier of `n` characters at `pos`, whose first
// character c begins plain words only; null for a name. Most names match no row's
// length, which settles them without comparing.
inline const t_OpEntry* FindWord(const RowIndex& index, unsigned char c, const char* pos, size_t n) {
  if (n < 32 && !(index.lengths[c] & (uint32_t{1} << n))) return nullptr;
  for (uint32_t i = index.first[c], end = index.first[c + 1]; i < end; ++i)
    if (index.rows[i].length == n && SameChars(pos, index.rows[i].row->text, n)) return index.rows[i].row;
  return nullptr;
}

// Where the most common number ends, a decimal int standing alone, with its value in
// `integer`; null when the text after the first digit needs ParseNumber (a prefix, a
// fraction, a malformed end).
inline const char* PlainDecimalEnd(const char* text, uint32_t& integer) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'b')) return nullptr;
  uint32_t v = 0;  // literals wrap at 32 bits
  for (; IsDigit(*p); ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  if (*p == '.' || IsLetter(*p)) return nullptr;
  integer = v;
  return reinterpret_cast<const char*>(p);
}

// ParseNumber for text that starts with a digit, the plain decimal int without the call.
inline bool ReadNumber(const char* text, int& length, Var& value, int& errorPos) {
  uint32_t integer;
  if (const char* end = PlainDecimalEnd(text, integer)) {
    errorPos = -1;
    value.SetInt(static_cast<int32_t>(integer));
    length = static_cast<int>(end - text);
    return true;
  }
  return ParseNumber(text, length, value, errorPos);
}

// Whether the token after the blanks at `p` is a name or a number, as a look-ahead
// would read it: a word that is no keyword, or a well-formed number. Anything else is
// left to the look-ahead.
[[gnu::always_inline]] inline bool NextIsPlainOperand(const char* p) {
  while (*p == ' ') ++p;
  const unsigned char c = static_cast<unsigned char>(*p);
  if (IsLetter(c)) {
    const RowIndex& index = Rows();
    if (index.first[c] == index.first[c + 1]) return true;
    if (!index.words[c]) return false;
    // Only words begin with c: a name unless it is one of them, as ReadToken finds.
    return !FindWord(index, c, p, IdentLength(p));
  }
  if (IsDigit(c)) {
    uint32_t integer;
    if (PlainDecimalEnd(p, integer)) return true;
    int length = 1;
    int errorPos = -1;
    Var scratch;
    return ParseNumber(p, length, scratch, errorPos);
  }
  return false;
}

// The one-character row of c at `pos` when no longer row can match there and nothing
// after it needs a look-ahead (see RowIndex::lone); null when ReadOperator's loop has to
// decide. `afterOperand` as ReadOperator takes it; `mainPass`: outside a look-ahead.
inline const t_OpEntry* LoneOperator(const RowIndex& index, const char* pos, int afterOperand,
                                     bool mainPass) {
  const unsigned char c = static_cast<unsigned char>(pos[0]);
  const unsigned char d = static_cast<unsigned char>(pos[1]);
  const RowIndex::Single& lone = index.lone[afterOperand][c];
  if (lone.row && !(index.second[c][d >> 6] & (uint64_t{1} << (d & 63))) &&
      (!lone.asks || (mainPass && NextIsPlainOperand(pos + 1))))
    return lone.row;
  return nullptr;
}

const t_OpEntry* ValueRow() { return Rows().valueRow; }

const t_OpEntry* NameRow() { return Rows().nameRow; }

}  // namespace

bool ParseNumber(const char* text, int& length, Var& value, int& errorPos) {
  errorPos = -1;
  const unsigned char* start = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* p = start;
  int base = 10;
  // Only lower-case prefixes; a leading 0 is plain decimal.
  if (p[0] == '0' && p[1] == 'x') {
    base = 16;
    p += 2;
  } else if (p[0] == '0' && p[1] == 'b') {
    base = 2;
    p += 2;
  }
  uint32_t integer = 0;  // literals wrap at 32 bits
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p)
    integer = integer * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  if (p == start) return false;
  if (*p != '.') {
    if (IsLetter(*p) || IsDigit(*p)) {
      errorPos = static_cast<int>(p - start);
      return false;
    }
    value.SetInt(static_cast<int32_t>(integer));
    length = static_cast<int>(p - start);
    return true;
  }
  ++p;
  double fraction = 0.0;
  double place = 1.0;
  for (int d; (d = DigitValue(*p, base)) >= 0; ++p) {
    place /= base;
    fraction += d * place;
  }
  if (*p == 'f') {
    ++p;
  } else if (IsLetter(*p) || IsDigit(*p) || *p == '.') {
    errorPos = static_cast<int>(p - start);
    return false;
  }
  value.SetFloat(static_cast<float>(fraction + static_cast<double>(static_cast<int32_t>(integer))));
  length = static_cast<int>(p - start);
  return true;
}

t_Failure Tokenizer::Error(t_CompileState& state, const char* format, ...) {
  error = true;
  if (state.errorReported) return {};
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return state.ReportError(line, "%s", buffer);
}

bool Tokenizer::Run(t_CompileState& state) {
  if (!Begin(state)) return false;
  int more;
  while ((more = Step(state)) > 0) {
  }
  return more == 0;
}

bool Tokenizer::LineText(int32_t number, const char*& text, size_t& length) {
  if (!m_LinesReady) {
    m_LinesReady = true;
    m_LineStarts.clear();
    const char* all = m_Text ? m_Text : "";
    m_LineStarts.push_back(0);
    for (const char* p = all; (p = std::strchr(p, '\n')) != nullptr; ++p)
      m_LineStarts.push_back(static_cast<uint32_t>(p + 1 - all));
  }
  if (number < 1 || static_cast<size_t>(number) > m_LineStarts.size()) return false;
  const char* start = (m_Text ? m_Text : "") + m_LineStarts[static_cast<size_t>(number) - 1];
  const char* end = std::strchr(start, '\n');
  const char* a = start;
  const char* b = end ? end : start + std::strlen(start);
  while (a < b && static_cast<unsigned char>(*a) < 32) ++a;
  while (b > a && static_cast<unsigned char>(b[-1]) < 32) --b;
  if (b == a) return false;
  text = a;
  length = static_cast<size_t>(b - a);
  return true;
}

bool Tokenizer::Begin(t_CompileState& state) {
  commentDepth = 0;
  lineComment = false;
  skipLine = false;
  error = false;
  state.errorReported = false;
  state.tokenRoot = SNode::Create(OT_REM, ST_NONE, 1);
  if (!state.tokenRoot) return false;
  const char* text = state.source ? state.source : "";
  m_Text = text;
  m_LinesReady = false;
  // Made on the first look-ahead: most texts need none, and a block of twice the
  // text's size made and freed per compilation costs more than the tokens.
  m_PeekMemo.clear();
  m_PeekMemoSize = (std::strlen(text) + 1) * 2;
  m_PeekDepth = 0;
  m_Pos = text;
  m_Last = nullptr;
  m_Done = false;
  for (int k = 0; k < 3; ++k) m_BracketDepth[k] = m_BracketLow[k] = 0;
  line = 1;
  return true;
}

int Tokenizer::Step(t_CompileState& state) {
  if (m_Done) return error ? -1 : 0;
  SNode* root = state.tokenRoot.Get();
  if (!state.tokenArena) state.tokenArena = std::make_unique<TokenArena>();
  TokenArena* arena = state.tokenArena.get();
  const t_OpEntry* last = m_Last;
  // Each token's value is read here and moves into its node, which leaves this nil.
  Var value;
  // Whether a comment is open, as lineComment and commentDepth tell; only a newline and
  // ReadToken change them.
  bool inComment = lineComment || commentDepth > 0;
  for (const char* pos = m_Pos; *pos;) {
    unsigned char c = static_cast<unsigned char>(*pos);
    if (c < 32) {
      if (c == '\n') {
        ++line;
        lineComment = false;
        skipLine = false;
        inComment = commentDepth > 0;
      }
      ++pos;
      continue;
    }
    // What ReadToken would make of a blank or of the rest of a commented line: nothing.
    if (c == ' ') {
      ++pos;
      continue;
    }
    if (skipLine) {
      while (static_cast<unsigned char>(*pos) >= 32) ++pos;
      continue;
    }
    int length = 1;
    const t_OpEntry* row = nullptr;
    const RowIndex& index = Rows();
    if (inComment) {
      row = ReadToken(state, pos, length, value, last, true);
      inComment = lineComment || commentDepth > 0;
    } else if ((row = index.single[c]) != nullptr) {
      // One-character punctuation, read as ReadToken reads it.
    } else if (IsLetter(c) && index.words[c]) {
      // A keyword or a name, read as ReadToken reads it.
      const size_t n = IdentLength(pos);
      if ((row = FindWord(index, c, pos, n)) != nullptr) {
        length = static_cast<int>(n);
      } else {
        if ((n == 4 && (c == 't' || c == 'N')) || (n == 5 && c == 'f')) {
          row = ReadName(state, pos, n, length, value);
        } else {
          // A plain name, as ReadName reads it outside a look-ahead.
          length = static_cast<int>(n);
          value.SetCString(state.strings.AddName(pos, n));
          row = NameRow();
        }
      }
    } else if (int errorPos; IsDigit(c) && ReadNumber(pos, length, value, errorPos)) {
      // A number, read as ReadToken reads it (which also reports a malformed one).
      row = ValueRow();
    } else if (index.operatorOnly[c] || ((c == '*' || c == '/') && pos[1] != '*' && pos[1] != '/')) {
      // Also "*" and "/" that begin no comment delimiter, which ReadToken hands on. A
      // lone operator is settled here, as ReadOperator settles it first.
      row = LoneOperator(index, pos, EndsOperand(last) ? 1 : 0, true);
      if (!row) row = ReadOperator(state, pos, length, value, last, true);
    } else {
      row = ReadToken(state, pos, length, value, last, true);
      inComment = lineComment || commentDepth > 0;
    }
    bool pause = false;
    if (row) {
      if (row->type == OT_KEYWORD) value.SetCString(row->text);
      if (root) {
        if (SNode* node = arena->New(*row, value, line)) {
          root->AdoptChild(node);  // the token's count is never used up
        } else {
          node = new SNode(*row);
          node->value.Swap(value);
          node->line = line;
          arena->NoteOrdinary();
          root->AddChild(node);
        }
      } else {
        value.Reset();
      }
      if (row->type == OT_SYS) CountBracket(row->subType);
      pause = row->type == OT_KEYWORD && row->subType == ST_FUNCTION && last && last->type == OT_SYS &&
              (last->subType == ST_SEMICOLON || last->subType == ST_CLOSE_BRACE) && AtLowestDepth();
      last = row;
    } else {
      value.Reset();
    }
    if (error) {
      m_Done = true;
      return -1;
    }
    pos += length;
    if (pause) {
      m_Pos = pos;
      m_Last = last;
      return 1;
    }
  }
  m_Done = true;
  // A block comment left open would silently swallow the rest of the file.
  if (commentDepth > 0) {
    line = m_CommentLine;
    Error(state, "Comment end marker */ missing");
    return -1;
  }
  return 0;
}

void Tokenizer::CountBracket(uint32_t subType) {
  // The six bracket subtypes follow each other, each opener before its closer.
  static_assert(ST_CLOSE_PAREN == ST_OPEN_PAREN + 1 && ST_OPEN_BRACKET == ST_OPEN_PAREN + 2 &&
                ST_CLOSE_BRACKET == ST_OPEN_PAREN + 3 && ST_OPEN_BRACE == ST_OPEN_PAREN + 4 &&
                ST_CLOSE_BRACE == ST_OPEN_PAREN + 5);
  const uint32_t at = subType - ST_OPEN_PAREN;
  if (at > 5) return;
  static constexpr int kKind[6] = {0, 0, 2, 2, 1, 1};  // ( { [ as m_BracketDepth counts them
  const int k = kKind[at];
  const int step = (at & 1) ? -1 : 1;
  m_BracketDepth[k] += step;
  if (m_BracketDepth[k] < m_BracketLow[k]) m_BracketLow[k] = m_BracketDepth[k];
}

bool Tokenizer::AtLowestDepth() const {
  for (int k = 0; k < 3; ++k)
    if (m_BracketDepth[k] != m_BracketLow[k]) return false;
  return true;
}

const t_OpEntry* Tokenizer::ReadToken(t_CompileState& state, const char* pos, int& length, Var& value,
                                      const t_OpEntry* previous, bool reportUnknown) {
  length = 1;
  if (skipLine) return nullptr;
  const unsigned char c = static_cast<unsigned char>(pos[0]);
  const unsigned char c1 = c ? static_cast<unsigned char>(pos[1]) : 0;

  // Comment delimiters count inside comments too, so block comments nest.
  if (c == '/' && c1 == '/') {
    lineComment = true;
    skipLine = true;
    length = 2;
    return nullptr;
  }
  if (c == '/' && c1 == '*') {
    if (commentDepth == 0) m_CommentLine = line;
    ++commentDepth;
    length = 2;
    return nullptr;
  }
  if (c == '*' && c1 == '/') {
    if (commentDepth > 0) {
      --commentDepth;
      length = 2;
      return nullptr;
    }
    return Error(state, "Unexpected end of comment");
  }
  if (lineComment || commentDepth > 0) return nullptr;

  // A letter begins a keyword or a name; most tokens are one.
  const RowIndex& index = Rows();
  if (const t_OpEntry* row = index.single[c]) {
    value.SetNil();
    return row;  // length 1
  }
  if (IsLetter(c)) {
    if (index.words[c]) {
      const size_t n = IdentLength(pos);
      value.SetNil();
      if (const t_OpEntry* row = FindWord(index, c, pos, n)) {
        length = static_cast<int>(n);
        return row;
      }
      return ReadName(state, pos, n, length, value);
    }
  }

  // String literal: no escapes, no control characters, one line.
  if (c == '"') {
    const char* p = pos + 1;
    while (static_cast<unsigned char>(*p) >= 32 && *p != '"') ++p;
    if (*p != '"') return Error(state, "String end marker \" missing in this line");
    length = static_cast<int>(p - pos) + 1;
    if (m_PeekDepth == 0) value.SetCString(state.AddString(pos + 1, static_cast<size_t>(p - pos - 1)));
    return ValueRow();
  }

  if (c == ' ' || c == '\t' || c == '\r') {
    const char* p = pos + 1;
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    length = static_cast<int>(p - pos);
    return nullptr;
  }
  if (c == '\n') return nullptr;

  int errorPos = -1;
  // Only a digit can begin a number.
  if (IsDigit(c) && ReadNumber(pos, length, value, errorPos)) return ValueRow();
  length = 1;
  if (errorPos >= 0)
    return Error(state, "Unexpected token '%c' found after number '%.*s'", pos[errorPos], errorPos, pos);

  value.SetNil();
  return ReadOperator(state, pos, length, value, previous, reportUnknown);
}

const t_OpEntry* Tokenizer::ReadOperator(t_CompileState& state, const char* pos, int& length, Var& value,
                                         const t_OpEntry* previous, bool reportUnknown) {
  const unsigned char c = static_cast<unsigned char>(pos[0]);
  const RowIndex& index = Rows();
  // Keywords, punctuation and operators: the longest row that fits its context.
  const int afterOperand = EndsOperand(previous) ? 1 : 0;
  // Most operators stand alone before a name or a number: the loop below would find
  // the row that the index keeps for that case.
  if (const t_OpEntry* row = LoneOperator(index, pos, afterOperand, m_PeekDepth == 0)) {
    length = 1;
    return row;
  }
  const std::vector<RowIndex::Entry>& fitting = index.fitting[afterOperand];
  const t_OpEntry* best = nullptr;
  size_t bestLength = 0;
  // Whether a plain name or number follows the operator's n characters (bit n), once
  // looked at (bit n + 4): the same for every row of that length.
  unsigned plainAfter = 0;
  for (uint32_t i = index.fittingFirst[afterOperand][c], end = index.fittingFirst[afterOperand][c + 1];
       i < end; ++i) {
    const t_OpEntry* row = fitting[i].row;
    const en_OpType kind = row->type;
    const size_t n = fitting[i].length;
    if (n <= bestLength) continue;  // of equal length the earlier row stays
    if (n > 1 && pos[1] != row->text[1]) continue;
    if (n > 2 && std::strncmp(pos + 2, row->text + 2, n - 2) != 0) continue;
    if (IsIdentChar(static_cast<unsigned char>(pos[n])) &&
        IsIdentChar(static_cast<unsigned char>(row->text[n - 1])))
      continue;
    if (kind == OT_BINARY || kind == OT_PREFIX || kind == OT_POSTFIX) {
      bool operand;
      if (n < 4 && (plainAfter & (16u << n))) {
        operand = (plainAfter & (1u << n)) != 0;
      } else {
        operand = m_PeekDepth == 0 && NextIsPlainOperand(pos + n);
        if (n < 4) plainAfter |= (16u << n) | (operand ? 1u << n : 0u);
      }
      if (!operand) {
        operand = BeginsOperand(PeekToken(state, pos + n, row));
        if (error) return nullptr;
      }
      if (kind == OT_POSTFIX ? operand : !operand) continue;
    }
    best = row;
    bestLength = n;
  }
  if (best) {
    length = static_cast<int>(bestLength);
    return best;
  }

  if (IsLetter(c) || c == '_' || c == '@') {
    return ReadName(state, pos, IdentLength(pos), length, value);
  }

  if (reportUnknown) Error(state, "Unexpected token found '%c'", c);
  return nullptr;
}

const t_OpEntry* Tokenizer::ReadName(t_CompileState& state, const char* pos, size_t n, int& length,
                                     Var& value) {
  length = static_cast<int>(n);
  if (pos[0] == '@') {
    value.SetCString(state.AddString(pos + 1, n - 1));
    return ReadSysVariable(state, value);
  }
  // The literal words, compared in place: names of four or five letters are common.
  if (n == 4 && pos[0] == 't' && std::memcmp(pos, "true", 4) == 0) {
    value.SetBool(true);
    return ValueRow();
  }
  if (n == 5 && pos[0] == 'f' && std::memcmp(pos, "false", 5) == 0) {
    value.SetBool(false);
    return ValueRow();
  }
  if (n == 4 && pos[0] == 'N' && std::memcmp(pos, "NULL", 4) == 0) {
    value.SetNil();
    return ValueRow();
  }
  // A look-ahead only needs the row; the text is pooled when the token is read.
  if (m_PeekDepth == 0) value.SetCString(state.strings.AddName(pos, n));
  return NameRow();
}

const t_OpEntry* Tokenizer::PeekToken(t_CompileState& state, const char* pos, const t_OpEntry* previous) {
  const char* base = state.source ? state.source : "";
  const size_t slot = static_cast<size_t>(pos - base) * 2 + (EndsOperand(previous) ? 1 : 0);
  if (m_PeekMemo.empty()) m_PeekMemo.assign(m_PeekMemoSize, 0);
  const bool memo = slot < m_PeekMemo.size();
  if (memo && m_PeekMemo[slot] != 0)
    return m_PeekMemo[slot] == 255 ? nullptr : &g_OpTable[m_PeekMemo[slot] - 1];

  if (m_PeekDepth >= kMaxPeekDepth) return Error(state, "Too many operators in a row");
  // The look-ahead works on its own comment state and line count: what it meets is read
  // again by the main pass, and a line comment before the operand only ends its line.
  const std::tuple saved{line, commentDepth, m_CommentLine, lineComment, skipLine};
  commentDepth = 0;
  lineComment = false;
  skipLine = false;
  ++m_PeekDepth;

  const t_OpEntry* result = nullptr;
  while (*pos && !error) {
    // A blank is never a token, whatever the comment state.
    if (*pos == ' ') {
      ++pos;
      continue;
    }
    if (*pos == '\n') {
      ++line;
      lineComment = false;
      skipLine = false;
      ++pos;
      continue;
    }
    Var value;
    int length = 1;
    result = ReadToken(state, pos, length, value, previous, false);
    if (result) break;
    pos += length;
  }

  --m_PeekDepth;
  std::tie(line, commentDepth, m_CommentLine, lineComment, skipLine) = saved;
  if (error) return nullptr;
  if (memo) m_PeekMemo[slot] = result ? static_cast<uint8_t>(result - g_OpTable + 1) : 255;
  return result;
}

const t_OpEntry* Tokenizer::ReadSysVariable(t_CompileState& state, Var& value) {
  if (!value.IsString()) return nullptr;
  const char* name = value.GetCString();
  if (!name) return nullptr;
  const bool previous = std::strcmp(name, kSysVarPrevLine) == 0;
  if (previous || std::strcmp(name, kSysVarLine) == 0) {
    // The line's text, or that of the nearest earlier line that is not blank.
    const char* found = "";
    size_t length = 0;
    for (int32_t n = previous ? line - 1 : line; n >= 1; --n)
      if (LineText(n, found, length) || !previous) break;
    value.SetCString(state.AddString(found, length));
  } else if (std::strcmp(name, kSysVarLineNumber) == 0) {
    value.SetInt(line);
  } else if (std::strcmp(name, kSysVarModule) == 0) {
    value.SetCString(state.AddString(state.moduleName.data(), state.moduleName.size()));
  } else if (std::strcmp(name, kSysVarVersion) == 0) {
    value.SetInt(kLanguageVersion);
  } else {
    Error(state, "unknown sys variable %s", name);
  }
  return ValueRow();
}

}  // namespace CSS
