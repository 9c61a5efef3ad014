// The compiler's whole vocabulary as one read-only table: every keyword, punctuation
// character and operator the tokenizer can read, with its kind, subtype, instruction,
// associativity and priority, plus one template row per kind of syntax node. Tokens and
// syntax nodes are copies of these rows, so a search's order is part of the language:
// the first matching row wins.
#pragma once

#include <cstdint>

#include "script/run/instructions.h"

namespace CSS {

// The kind of a token or syntax node.
enum en_OpType : uint32_t {
  OT_INSTRUCTION = 0,  // instruction template
  OT_VALUE = 1,        // literal: number, string, true, false, NULL, system variable
  OT_NAME = 2,         // identifier
  OT_SYS = 3,          // punctuation ( ) { } [ ] , ;
  OT_BINARY = 4,       // binary operator or assignment
  OT_PREFIX = 5,
  OT_POSTFIX = 6,
  OT_REM = 7,      // root of the token list and of the syntax tree
  OT_ARRAY = 8,    // index of an operand
  OT_KEYWORD = 9,  // keywords, also : . ::
  OT_CHUNK = 10,   // statement block
  OT_EXP = 11,     // expression
  OT_LVAL = 12,    // assignable target
  OT_FUNC_CALL = 13,
  OT_ASSIGN = 14,
  OT_FUNCDEF = 15,
  OT_MODULEDEF = 16,
  OT_ENUMDEF = 17,
  OT_NEW = 18,         // declaration of one variable
  OT_PARAMS = 19,      // parameter or argument list
  OT_MULTI_CODE = 20,  // several statements in one place (a for header)
  OT_FUNCTION_HEADER = 21,
  OT_CONSTANT = 22,
  OT_VAL = 23,    // operand slot of an operator; value: the operand's index
  OT_LABEL = 24,  // jump label (no row in the table)
};

// The subtype of a keyword, punctuation character or operator. Operator subtypes
// 128-177 equal the instruction that carries the operator out.
enum en_OpSubType : uint32_t {
  ST_NONE = 0,
  ST_FUNCTION = 1,
  ST_ENUM = 2,
  ST_IF = 3,
  ST_WHILE = 4,
  ST_SWITCH = 5,
  ST_CASE = 6,
  ST_DEFAULT = 7,
  ST_COLON = 8,
  ST_DOT = 9,
  ST_FOR = 10,
  ST_ELSE = 12,
  ST_MODULE = 13,
  ST_SCOPE = 14,   // ::
  ST_MEMBER = 15,  // Name.Member, stored with the member's name
  ST_ASSIGN = 16,  // every assignment operator
  ST_RETURN = 17,
  ST_BREAK = 18,
  ST_BREAKOUT = 19,
  ST_CONTINUE = 20,
  ST_OPEN_PAREN = 21,
  ST_CLOSE_PAREN = 22,
  ST_OPEN_BRACKET = 23,
  ST_CLOSE_BRACKET = 24,
  ST_OPEN_BRACE = 25,
  ST_CLOSE_BRACE = 26,
  ST_COMMA = 27,
  ST_SEMICOLON = 28,
  ST_PRE_INC = OP_PRE_INC,
  ST_PRE_DEC = OP_PRE_DEC,
  ST_BIT_NOT = OP_NEG,
  ST_NOT = OP_NOT,
  ST_PLUS = OP_PLUS,
  ST_MINUS = OP_MINUS,
  ST_POST_INC = OP_POST_INC,
  ST_POST_DEC = OP_POST_DEC,
  ST_MUL = OP_MUL,
  ST_LOGIC_AND = OP_LOGIC_AND,
  ST_LOGIC_OR = OP_LOGIC_OR,
};

// One row of the operator table.
struct t_OpEntry {
  en_OpType type;
  en_OpSubType subType;
  en_Command command;    // OP_NONE where the row stands for no instruction
  uint32_t leftToRight;  // 0 only for the assignments: they associate to the right
  int32_t priority;      // larger binds less tightly; -1 for non-operators
  const char* text;      // as written in scripts; a label for template rows
};

// The table's rows, in order, followed by the terminator (text null).
extern const t_OpEntry g_OpTable[];
constexpr int kOpTableRows = 95;

// First row with the kind, subtype (0: any) and exact text (null: any). Kind 0 matches
// any kind when a subtype or text is given; alone it finds the first instruction
// template.
const t_OpEntry* FindOpEntry(uint32_t type, uint32_t subType, const char* text);
// First row whose kind equals `type` exactly (0 included).
const t_OpEntry* FindOpEntryByType(uint32_t type);

// Names printed by the tree dump; "(unknown en_OpType)" / "(unknown en_OpSubType)"
// for values without one.
const char* GetOpTypeName(uint32_t type);
const char* GetOpSubTypeName(uint32_t subType);

// The five system variables written "@NAME" in scripts.
extern const char* const kSysVarLine;        // text of the current source line
extern const char* const kSysVarPrevLine;    // text of the nearest earlier non-empty line
extern const char* const kSysVarLineNumber;  // the current line number
extern const char* const kSysVarModule;      // name of the module being compiled
extern const char* const kSysVarVersion;     // the language version below
constexpr int32_t kLanguageVersion = 34;

}  // namespace CSS
