// The instruction set of compiled script functions: numbers, names, operand shapes and
// stack effects, written once as a table (instructions.cpp) that the code generator,
// the listings, the loader's code check and the interpreter all read.
//
// Encoding: one opcode byte; an opcode below 128 is followed by exactly one operand in
// the constant encoding (Var::EncodeConstant), an opcode of 128 or more by nothing.
// Positions in code (jump targets, switch tables, line maps) are byte offsets from the
// start of the function's code blob.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CSS {

enum en_Command : uint8_t {
  // ---- with one operand ---------------------------------------------------------------
  OP_LINE = 0,               // listing only; never executed
  OP_DATA = 1,               // no operation, operand ignored
  OP_PUSH_VALUE = 2,         // push a copy of the operand
  OP_PUSH_VAR = 3,           // int flags (en_PushVarFlag): resolve a variable, push a ref
  OP_ARRAY_CREATE = 4,       // int k: push a new array of k auto-nil elements
  OP_ARRAY_ASSIGN = 5,       // int i: ..., array, v -> ..., array with [i] = v
  OP_JUMP = 6,               // position
  OP_JUMP_TRUE = 7,          // position; pops the condition
  OP_JUMP_TRUE_CHECK = 8,    // position; the condition stays
  OP_JUMP_FALSE = 9,         // position; pops the condition
  OP_JUMP_FALSE_CHECK = 10,  // position; the condition stays
  OP_SWITCH = 11,            // int n, then n table entries of 5 bytes
  OP_LABEL = 12,             // assembler only
  OP_LABEL_TAB = 13,         // assembler only
  // ---- without operand ----------------------------------------------------------------
  OP_PRE_INC = 128,   // ++X: ref stays
  OP_PRE_DEC = 129,   // --X
  OP_NEG = 130,       // ~ (bitwise complement)
  OP_NOT = 131,       // !
  OP_PLUS = 132,      // +X
  OP_MINUS = 133,     // -X
  OP_POST_INC = 144,  // X++: ref replaced by the old value
  OP_POST_DEC = 145,  // X--
  OP_MUL = 160,       // binary operators: a, b -> a op b
  OP_DIV = 161,
  OP_MOD = 162,
  OP_ADD = 163,
  OP_SUB = 164,
  OP_SHL = 165,
  OP_SHR = 166,
  OP_LESS_EQUAL = 167,
  OP_LESS = 168,
  OP_GREATER_EQUAL = 169,
  OP_GREATER = 170,
  OP_EQUAL = 171,
  OP_NOT_EQUAL = 172,
  OP_BIT_AND = 173,
  OP_BIT_XOR = 174,
  OP_BIT_OR = 175,
  OP_LOGIC_AND = 176,
  OP_LOGIC_OR = 177,
  OP_CALL = 224,    // ..., args, f -> result (or a new frame)
  OP_RETURN = 225,  // ..., list -> frame ends
  OP_EOC = 226,     // end of statement: stack emptied
  OP_NONE = 227,    // the token table's "no instruction"; no operation
  OP_STOP = 228,    // end of a body without return
  OP_ASSIGN = 229,  // ..., ref, v -> ..., ref
  OP_MUL_ASSIGN = 230,
  OP_DIV_ASSIGN = 231,
  OP_MOD_ASSIGN = 232,
  OP_ADD_ASSIGN = 233,
  OP_SUB_ASSIGN = 234,
  OP_SHR_ASSIGN = 235,
  OP_SHL_ASSIGN = 236,
  OP_AND_ASSIGN = 237,
  OP_XOR_ASSIGN = 238,
  OP_OR_ASSIGN = 239,
  OP_PARAMCPY = 240,  // copy the caller's arguments into the parameter slots
};

// Operand flags of OP_PUSH_VAR.
enum en_PushVarFlag : int32_t {
  PUSHVAR_BY_NAME = 1,    // else by local slot index
  PUSHVAR_QUALIFIED = 2,  // a module name stands below
  PUSHVAR_INDEXED = 4,    // an index stands on top
  PUSHVAR_MEMBER = 8,     // a member name stands on top
};

// What follows the opcode byte.
enum en_OperandShape : uint8_t {
  OPERAND_NONE,      // opcodes 128-255
  OPERAND_ANY,       // any constant (read and ignored, or pushed)
  OPERAND_INT,       // read as int
  OPERAND_POSITION,  // a code position (constant kind 8)
};

// How an instruction is treated at run time.
enum en_CommandClass : uint8_t {
  CMD_UNASSIGNED,  // a number without an instruction
  CMD_INVALID,     // defined, but never valid in executable code (line, labels)
  CMD_PLAIN,       // runs and continues behind itself
  CMD_JUMP,        // may continue at its position operand
  CMD_SWITCH,      // followed by its table
  CMD_UNARY,       // 128-145: one operand on the stack
  CMD_BINARY,      // 160-177: two operands on the stack
  CMD_ASSIGN,      // 229-239: ref, v
  CMD_FRAME,       // call, return, stop: change of frame
};

struct t_CommandInfo {
  const char* name;  // the listing's name; "(unknown en_Command)" when unassigned
  en_OperandShape operand;
  en_CommandClass cls;
  int8_t pops;    // values taken from the stack (-1: variable)
  int8_t pushes;  // values left on it (-1: variable)
};

// One entry per byte value.
const t_CommandInfo& GetCommandInfo(uint8_t code);
// The instruction's name; "(unknown en_Command)" for a number without one.
const char* GetCommandName(int code);
inline bool CommandHasOperand(uint8_t code) { return code < 128; }

// Byte size of the constant at `bytes` (tag included) without decoding it, as
// Var::DecodeConstant consumes it; 0 when the bytes end inside the constant.
size_t ConstantSize(const uint8_t* bytes, size_t size);

// Byte size of the whole instruction at `code` (opcode, operand and, for a switch, its
// table); 0 when it runs past `size` or a switch's count is not a valid int.
size_t InstructionSize(const uint8_t* code, size_t size);

// Size in bytes of one entry of a switch table.
constexpr size_t kSwitchEntrySize = 5;

}  // namespace CSS
