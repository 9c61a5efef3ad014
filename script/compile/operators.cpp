/*
 * Holds the compiler's operator and keyword table and the searches over it, along with the names a
 * tree dump prints. A lookup walks the rows from the top and hands back a pointer into the
 * constant table itself, so nothing is allocated and the caller never frees a result. Row order
 * therefore decides which row wins when several fit. The two name functions don't read the table:
 * they index lists of their own by the numeric values of the kind and subtype enums, so a change
 * to those enums must be carried into the lists too.
 */
#include "script/compile/operators.h"

#include <cstring>

namespace CSS {

namespace {
// These two values fill the leftToRight column, and the unnamed namespace keeps such short names
// out of other files. Among the operators, a larger priority binds less and is split first: in "a
// + b * c" the "+" has 7 and "*" has 6, so the tree becomes a + (b * c). With equal priorities
// associativity decides, and "a - b - c" groups as (a - b) - c.
constexpr uint32_t L = 1;  // left-associative
// Used by the rows of priority 17 and no others, so "a = b += c" groups as a = (b += c). Operators
// that share a priority also share an associativity throughout the table; a new row should keep to
// that, because the parser splits a left-associative chain of one priority all at once.
constexpr uint32_t R = 0;  // right-associative (assignments)
}  // namespace

// Row order matters: searches return the first match, and among tokens of equal
// length the tokenizer keeps the earlier row (so "++" is prefix in row 49 before
// postfix in row 50, and the prefix "+" of row 55 comes before the binary one of 60).
const t_OpEntry g_OpTable[] = {
    //  kind               subtype          instruction            assoc prio  text
    // ---- node templates (never matched against source text) ------------------------
    {OT_VALUE, ST_NONE, OP_NONE, L, -1, "d"},                        // 0
    {OT_NAME, ST_NONE, OP_NONE, L, -1, "name"},                      // 1
    {OT_REM, ST_NONE, OP_NONE, L, -1, "rem"},                        // 2
    {OT_CHUNK, ST_NONE, OP_NONE, L, -1, "chunk"},                    // 3
    {OT_EXP, ST_NONE, OP_NONE, L, -1, "exp"},                        // 4
    {OT_LVAL, ST_NONE, OP_NONE, L, -1, "lval"},                      // 5
    {OT_FUNC_CALL, ST_NONE, OP_NONE, L, -1, "func_call"},            // 6
    {OT_ARRAY, ST_NONE, OP_NONE, L, -1, "array"},                    // 7
    {OT_ASSIGN, ST_NONE, OP_NONE, L, -1, "assign"},                  // 8
    {OT_FUNCDEF, ST_NONE, OP_NONE, L, -1, "funcdef"},                // 9
    {OT_MODULEDEF, ST_NONE, OP_NONE, L, -1, "moduledef"},            // 10
    {OT_ENUMDEF, ST_NONE, OP_NONE, L, -1, "enumdef"},                // 11
    {OT_NEW, ST_NONE, OP_NONE, L, -1, "new"},                        // 12
    {OT_PARAMS, ST_NONE, OP_NONE, L, -1, "params"},                  // 13
    {OT_MULTI_CODE, ST_NONE, OP_NONE, L, -1, "multicode"},           // 14
    {OT_FUNCTION_HEADER, ST_NONE, OP_NONE, L, -1, "function head"},  // 15
    {OT_CONSTANT, ST_NONE, OP_NONE, L, -1, "constant"},              // 16
    {OT_VAL, ST_NONE, OP_NONE, L, -1, "val"},                        // 17
    // ---- instruction templates ------------------------------------------------------
    {OT_INSTRUCTION, ST_NONE, OP_STOP, L, -1, "stop"},                             // 18
    {OT_INSTRUCTION, ST_NONE, OP_PARAMCPY, L, -1, "pcopy"},                        // 19
    {OT_INSTRUCTION, ST_NONE, OP_EOC, L, -1, "eoc"},                               // 20
    {OT_INSTRUCTION, ST_NONE, OP_LINE, L, -1, "line"},                             // 21
    {OT_INSTRUCTION, ST_NONE, OP_PUSH_VALUE, L, -1, "value"},                      // 22
    {OT_INSTRUCTION, ST_NONE, OP_PUSH_VAR, L, -1, "global"},                       // 23
    {OT_INSTRUCTION, ST_NONE, OP_JUMP, L, -1, "jump"},                             // 24
    {OT_INSTRUCTION, ST_NONE, OP_JUMP_TRUE, L, -1, "jump_true"},                   // 25
    {OT_INSTRUCTION, ST_NONE, OP_JUMP_FALSE, L, -1, "jump_false"},                 // 26
    {OT_INSTRUCTION, ST_NONE, OP_JUMP_TRUE_CHECK, L, -1, "jump_true_noremove"},    // 27
    {OT_INSTRUCTION, ST_NONE, OP_JUMP_FALSE_CHECK, L, -1, "jump_false_noremove"},  // 28
    {OT_INSTRUCTION, ST_NONE, OP_LABEL, L, -1, "label"},                           // 29
    {OT_INSTRUCTION, ST_NONE, OP_CALL, L, -1, "func"},                             // 30
    // ---- keywords, and the separators : . :: -----------------------------------------
    {OT_KEYWORD, ST_MODULE, OP_RETURN, L, -1, "module"},    // 31
    {OT_KEYWORD, ST_RETURN, OP_RETURN, L, -1, "return"},    // 32
    {OT_KEYWORD, ST_BREAK, OP_NONE, L, -1, "break"},        // 33
    {OT_KEYWORD, ST_BREAKOUT, OP_NONE, L, -1, "breakout"},  // 34
    {OT_KEYWORD, ST_CONTINUE, OP_NONE, L, -1, "continue"},  // 35
    {OT_KEYWORD, ST_FUNCTION, OP_NONE, L, -1, "function"},  // 36
    {OT_KEYWORD, ST_ENUM, OP_NONE, L, -1, "enum"},          // 37
    {OT_KEYWORD, ST_IF, OP_NONE, L, -1, "if"},              // 38
    {OT_KEYWORD, ST_WHILE, OP_NONE, L, -1, "while"},        // 39
    {OT_KEYWORD, ST_SWITCH, OP_NONE, L, -1, "switch"},      // 40
    {OT_KEYWORD, ST_CASE, OP_NONE, L, -1, "case"},          // 41
    {OT_KEYWORD, ST_DEFAULT, OP_NONE, L, -1, "default"},    // 42
    {OT_KEYWORD, ST_MEMBER, OP_NONE, L, -1, ".[name]"},     // 43
    {OT_KEYWORD, ST_SCOPE, OP_NONE, L, -1, "::"},           // 44
    {OT_KEYWORD, ST_COLON, OP_NONE, L, -1, ":"},            // 45
    {OT_KEYWORD, ST_DOT, OP_NONE, L, -1, "."},              // 46
    {OT_KEYWORD, ST_FOR, OP_NONE, L, -1, "for"},            // 47
    {OT_KEYWORD, ST_ELSE, OP_NONE, L, -1, "else"},          // 48
    // ---- prefix and postfix operators --------------------------------------------------
    {OT_PREFIX, ST_PRE_INC, OP_PRE_INC, L, 2, "++"},     // 49
    {OT_POSTFIX, ST_POST_INC, OP_POST_INC, L, 2, "++"},  // 50
    {OT_PREFIX, ST_PRE_DEC, OP_PRE_DEC, L, 2, "--"},     // 51
    {OT_POSTFIX, ST_POST_DEC, OP_POST_DEC, L, 2, "--"},  // 52
    {OT_PREFIX, ST_BIT_NOT, OP_NEG, L, 2, "~"},          // 53
    {OT_PREFIX, ST_NOT, OP_NOT, L, 2, "!"},              // 54
    {OT_PREFIX, ST_PLUS, OP_PLUS, L, 3, "+"},            // 55
    {OT_PREFIX, ST_MINUS, OP_MINUS, L, 3, "-"},          // 56
    // ---- binary operators ---------------------------------------------------------------
    {OT_BINARY, en_OpSubType(OP_MUL), OP_MUL, L, 6, "*"},                       // 57
    {OT_BINARY, en_OpSubType(OP_DIV), OP_DIV, L, 6, "/"},                       // 58
    {OT_BINARY, en_OpSubType(OP_MOD), OP_MOD, L, 6, "%"},                       // 59
    {OT_BINARY, en_OpSubType(OP_ADD), OP_ADD, L, 7, "+"},                       // 60
    {OT_BINARY, en_OpSubType(OP_SUB), OP_SUB, L, 7, "-"},                       // 61
    {OT_BINARY, en_OpSubType(OP_SHL), OP_SHL, L, 8, "<<"},                      // 62
    {OT_BINARY, en_OpSubType(OP_SHR), OP_SHR, L, 8, ">>"},                      // 63
    {OT_BINARY, en_OpSubType(OP_LESS_EQUAL), OP_LESS_EQUAL, L, 9, "<="},        // 64
    {OT_BINARY, en_OpSubType(OP_LESS), OP_LESS, L, 9, "<"},                     // 65
    {OT_BINARY, en_OpSubType(OP_GREATER_EQUAL), OP_GREATER_EQUAL, L, 9, ">="},  // 66
    {OT_BINARY, en_OpSubType(OP_GREATER), OP_GREATER, L, 9, ">"},               // 67
    {OT_BINARY, en_OpSubType(OP_EQUAL), OP_EQUAL, L, 10, "=="},                 // 68
    {OT_BINARY, en_OpSubType(OP_NOT_EQUAL), OP_NOT_EQUAL, L, 10, "!="},         // 69
    {OT_BINARY, en_OpSubType(OP_NOT_EQUAL), OP_NOT_EQUAL, L, 10, "~="},         // 70 same operator
    {OT_BINARY, en_OpSubType(OP_BIT_AND), OP_BIT_AND, L, 11, "&"},              // 71
    {OT_BINARY, en_OpSubType(OP_BIT_XOR), OP_BIT_XOR, L, 12, "^"},              // 72
    {OT_BINARY, en_OpSubType(OP_BIT_OR), OP_BIT_OR, L, 13, "|"},                // 73
    {OT_BINARY, en_OpSubType(OP_LOGIC_AND), OP_LOGIC_AND, L, 14, "&&"},         // 74
    {OT_BINARY, en_OpSubType(OP_LOGIC_OR), OP_LOGIC_OR, L, 15, "||"},           // 75
    // ---- assignments: one subtype, the instruction tells them apart -----------------------
    {OT_BINARY, ST_ASSIGN, OP_ASSIGN, R, 17, "="},        // 76
    {OT_BINARY, ST_ASSIGN, OP_MUL_ASSIGN, R, 17, "*="},   // 77
    {OT_BINARY, ST_ASSIGN, OP_DIV_ASSIGN, R, 17, "/="},   // 78
    {OT_BINARY, ST_ASSIGN, OP_MOD_ASSIGN, R, 17, "%="},   // 79
    {OT_BINARY, ST_ASSIGN, OP_ADD_ASSIGN, R, 17, "+="},   // 80
    {OT_BINARY, ST_ASSIGN, OP_SUB_ASSIGN, R, 17, "-="},   // 81
    {OT_BINARY, ST_ASSIGN, OP_SHR_ASSIGN, R, 17, ">>="},  // 82
    {OT_BINARY, ST_ASSIGN, OP_SHL_ASSIGN, R, 17, "<<="},  // 83
    {OT_BINARY, ST_ASSIGN, OP_AND_ASSIGN, R, 17, "&="},   // 84
    {OT_BINARY, ST_ASSIGN, OP_XOR_ASSIGN, R, 17, "^="},   // 85
    {OT_BINARY, ST_ASSIGN, OP_OR_ASSIGN, R, 17, "|="},    // 86
    // ---- punctuation ----------------------------------------------------------------------
    {OT_SYS, ST_COMMA, OP_NONE, L, 18, ","},          // 87
    {OT_SYS, ST_SEMICOLON, OP_NONE, L, 18, ";"},      // 88
    {OT_SYS, ST_OPEN_PAREN, OP_NONE, L, 50, "("},     // 89
    {OT_SYS, ST_CLOSE_PAREN, OP_NONE, L, 51, ")"},    // 90
    {OT_SYS, ST_OPEN_BRACE, OP_NONE, L, 52, "{"},     // 91
    {OT_SYS, ST_CLOSE_BRACE, OP_NONE, L, 53, "}"},    // 92
    {OT_SYS, ST_OPEN_BRACKET, OP_NONE, L, -1, "["},   // 93
    {OT_SYS, ST_CLOSE_BRACKET, OP_NONE, L, -1, "]"},  // 94
    // ---- terminator -----------------------------------------------------------------------
    {OT_INSTRUCTION, ST_NONE, OP_NONE, L, -1, nullptr},
};

// Ties the published row count to the table: 95 rows, numbered 0 to 94, plus the terminator make
// 96 entries. Adding or removing a row without changing kOpTableRows stops the build. Only the
// number is checked, not the order, so the row numbers written beside the entries must be kept up
// by hand.
static_assert(sizeof g_OpTable / sizeof g_OpTable[0] == kOpTableRows + 1);

// Each condition given narrows the search, and the first row that passes all of them is the
// result. For example, the text "+" alone finds the prefix row 55, while OT_BINARY with "+" passes
// over it and finds row 60. All assignments share one subtype, so OT_BINARY with ST_ASSIGN and no
// text gives row 76, "="; reaching "+=" takes its text as well.
const t_OpEntry* FindOpEntry(uint32_t type, uint32_t subType, const char* text) {
  // Kind 0 stands for any kind in a search by text or subtype; asked for alone it
  // means the instruction templates, whose kind is 0 ("stop" first).
  const bool anyKind = type == 0 && (subType != 0 || text != nullptr);
  // The terminator is recognised by its null text, and testing that before the body matters twice:
  // its kind is 0, so it could otherwise match a search for instruction templates, and strcmp must
  // not be given a null pointer. No row before it may have a null text, or the rows after that one
  // would never be found.
  for (const t_OpEntry* row = g_OpTable; row->text; ++row) {
    if (!anyKind && row->type != type) continue;
    // Since 0 means any subtype, a caller cannot ask for rows whose subtype is ST_NONE; they turn
    // up only through their kind or text.
    if (subType != 0 && row->subType != subType) continue;
    // The whole text must match, with case: "<" does not find "<=", and "If" does not find "if".
    // Labels of template rows are compared too, so with kind 0 the text "value" finds row 22;
    // passing a kind keeps such rows out.
    if (text && std::strcmp(row->text, text) != 0) continue;
    return row;
  }
  return nullptr;
}

// Here 0 is an ordinary kind and not a wildcard, so it gives row 18, "stop". For a node kind with
// a single template row, such as OT_EXP, the result is that template; for a kind with many rows it
// is merely the first, "*" for OT_BINARY. OT_LABEL has no row and gives null.
const t_OpEntry* FindOpEntryByType(uint32_t type) {
  for (const t_OpEntry* row = g_OpTable; row->text; ++row)
    if (row->type == type) return row;
  return nullptr;
}

const char* GetOpTypeName(uint32_t type) {
  // Indexed by en_OpType, so the position of each entry counts: 24, OT_LABEL, is the last. These
  // names are for reading only and can differ from the table's text, as "multi_code" does from
  // "multicode", so they should not be passed to FindOpEntry.
  static const char* const kNames[] = {
      "",          "value",   "name",  "sys",    "binary",     "prefix",          "postfix",  "rem",
      "array",     "keyword", "chunk", "exp",    "lval",       "func_call",       "=",        "funcdef",
      "moduledef", "enumdef", "new",   "params", "multi_code", "function header", "constant", "val",
      "label",
  };
  // The bound comes from the array's size, so kind 24 still gives "label" and 25 gives the unknown
  // text instead of reading past the end.
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "(unknown en_OpType)";
}

// Subtypes lie in separate number ranges with gaps between them, so each range has its own list
// and is indexed from its own start. The result is a string literal in every case, never null.
const char* GetOpSubTypeName(uint32_t subType) {
  // Covers subtypes 0 to 28. The null entries hold the places of 11, which no enumerator uses, and
  // 15, ST_MEMBER; removing one would shift every later name.
  static const char* const kLow[] = {
      "",         "function", "enum", "if",     "while", "switch", "case", "default", ":",     ".",
      "for",      nullptr,    "else", "module", "::",    nullptr,  "=",    "return",  "break", "breakout",
      "continue", "(",        ")",    "[",      "]",     "{",      "}",    ",",       ";",
  };
  static const char* const kUnary[] = {"++X", "--X", "negate", "not", "u+", "u-"};
  // Eighteen names for subtypes 160 to 177; 162, for instance, gives entry 2, "%". The limits in
  // the tests below are written out as numbers, so they must change together with the length of
  // this list and of the one for 128 to 133.
  static const char* const kBinary[] = {"*",  "/", "%",  "+",  "-",   "<<",  ">>", "<=",    "<",
                                        ">=", ">", "==", "!=", "and", "xor", "or", "l-and", "l-or"};
  const char* name = nullptr;
  if (subType < sizeof kLow / sizeof kLow[0])
    name = kLow[subType];
  else if (subType >= 128 && subType <= 133)
    name = kUnary[subType - 128];
  else if (subType == 144)
    name = "X++";
  else if (subType == 145)
    name = "X--";
  else if (subType >= 160 && subType <= 177)
    name = kBinary[subType - 160];
  // A subtype in a gap between the ranges, such as 150, and a null entry of the first list both
  // arrive here as null and share the same fallback.
  return name ? name : "(unknown en_OpSubType)";
}

// The names are stored without the "@" that scripts write before them. Constants at namespace
// scope are private to their file by default; the extern declarations in the included header are
// what make these visible to others.
const char* const kSysVarLine = "LINE";
const char* const kSysVarPrevLine = "PREVLINE";
// Begins with the whole of "LINE", so a comparison must cover the full name and not just a prefix.
const char* const kSysVarLineNumber = "LINENUMBER";
const char* const kSysVarModule = "MODULE";
const char* const kSysVarVersion = "VERSION";

}  // namespace CSS
