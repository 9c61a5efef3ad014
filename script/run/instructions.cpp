/*
 * Describes every opcode byte by name, operand shape, class and stack effect, and measures encoded
 * constants and instructions without decoding them into values. The rows are spread at compile
 * time into a table with one entry per byte value, which the two look-up functions read. The size
 * functions work on raw bytes and share no state: InstructionSize asks ConstantSize for the
 * operand's length and then adds a switch's table. Both report 0 for bytes that end too early, so
 * a caller stepping through code has to stop at 0 or it would never advance.
 */
#include "script/run/instructions.h"

#include <array>
#include <cstring>
#include <iterator>

namespace CSS {

namespace {

// Shared by the table's default entries and the range check in GetCommandName, so both kinds of
// unknown number give the same text.
constexpr const char* kUnknownName = "(unknown en_Command)";

// Each row carries its own opcode, so the order of kRows doesn't matter and gaps in the numbering
// need no filler rows.
struct Row {
  uint8_t code;
  t_CommandInfo info;
};

// clang-format off
//   code                 name                  operand           class        pops pushes   effect
constexpr Row kRows[] = {
  {OP_LINE,             {"line",               OPERAND_ANY,      CMD_INVALID,  0, 0}},  // listing only
  {OP_DATA,             {"data",               OPERAND_ANY,      CMD_PLAIN,    0, 0}},  // no operation
  {OP_PUSH_VALUE,       {"push value",         OPERAND_ANY,      CMD_PLAIN,    0, 1}},  // -> value
  {OP_PUSH_VAR,         {"push var",           OPERAND_INT,      CMD_PLAIN,   -1, 1}},  // names/index... -> ref
  {OP_ARRAY_CREATE,     {"array_create",       OPERAND_INT,      CMD_PLAIN,    0, 1}},  // -> array of k
  {OP_ARRAY_ASSIGN,     {"array_assign",       OPERAND_INT,      CMD_PLAIN,    2, 1}},  // array, v -> array
  {OP_JUMP,             {"jump",               OPERAND_POSITION, CMD_JUMP,     0, 0}},  // pc = position
  {OP_JUMP_TRUE,        {"jump true",          OPERAND_POSITION, CMD_JUMP,     1, 0}},  // c -> ; jump when c
  {OP_JUMP_TRUE_CHECK,  {"jump true (check)",  OPERAND_POSITION, CMD_JUMP,     1, 1}},  // c -> c; jump when c
  {OP_JUMP_FALSE,       {"jump false",         OPERAND_POSITION, CMD_JUMP,     1, 0}},  // c -> ; jump when !c
  {OP_JUMP_FALSE_CHECK, {"jump false (check)", OPERAND_POSITION, CMD_JUMP,     1, 1}},  // c -> c; jump when !c
  {OP_SWITCH,           {"switch",             OPERAND_INT,      CMD_SWITCH,   1, 1}},  // v -> v; table follows
  {OP_LABEL,            {"label",              OPERAND_ANY,      CMD_INVALID,  0, 0}},  // assembler only
  {OP_LABEL_TAB,        {"label_tab",          OPERAND_ANY,      CMD_INVALID,  0, 0}},  // assembler only
  {OP_PRE_INC,          {"++X",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // ref -> ref, +1
  {OP_PRE_DEC,          {"--X",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // ref -> ref, -1
  {OP_NEG,              {"neg",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // v -> ~v
  {OP_NOT,              {"not",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // v -> !v
  {OP_PLUS,             {"+X",                 OPERAND_NONE,     CMD_UNARY,    1, 1}},  // v -> v
  {OP_MINUS,            {"-X",                 OPERAND_NONE,     CMD_UNARY,    1, 1}},  // v -> -v
  {OP_POST_INC,         {"X++",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // ref -> old, +1
  {OP_POST_DEC,         {"X--",                OPERAND_NONE,     CMD_UNARY,    1, 1}},  // ref -> old, -1
  {OP_MUL,              {"*",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},  // a, b -> a op b
  {OP_DIV,              {"/",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_MOD,              {"%",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_ADD,              {"+",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_SUB,              {"-",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_SHL,              {"<<",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_SHR,              {">>",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_LESS_EQUAL,       {"<=",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_LESS,             {"<",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_GREATER_EQUAL,    {">=",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_GREATER,          {">",                  OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_EQUAL,            {"==",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_NOT_EQUAL,        {"!=",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_BIT_AND,          {"and",                OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_BIT_XOR,          {"xor",                OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_BIT_OR,           {"or",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_LOGIC_AND,        {"&&",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_LOGIC_OR,         {"||",                 OPERAND_NONE,     CMD_BINARY,   2, 1}},
  {OP_CALL,             {"call",               OPERAND_NONE,     CMD_FRAME,    2, -1}}, // args, f -> result | new frame
  {OP_RETURN,           {"return",             OPERAND_NONE,     CMD_FRAME,   -1, 0}},  // list -> frame ends
  {OP_EOC,              {"eoc",                OPERAND_NONE,     CMD_PLAIN,   -1, 0}},  // stack emptied
  {OP_NONE,             {"",                   OPERAND_NONE,     CMD_PLAIN,    0, 0}},  // no operation
  {OP_STOP,             {"stop",               OPERAND_NONE,     CMD_FRAME,    0, 0}},  // body ends without return
  {OP_ASSIGN,           {"=",                  OPERAND_NONE,     CMD_ASSIGN,   2, 1}},  // ref, v -> ref
  {OP_MUL_ASSIGN,       {"*=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_DIV_ASSIGN,       {"/=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_MOD_ASSIGN,       {"%=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_ADD_ASSIGN,       {"+=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_SUB_ASSIGN,       {"-=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_SHR_ASSIGN,       {">>=",                OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_SHL_ASSIGN,       {"<<=",                OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_AND_ASSIGN,       {"&=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_XOR_ASSIGN,       {"^=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_OR_ASSIGN,        {"|=",                 OPERAND_NONE,     CMD_ASSIGN,   2, 1}},
  {OP_PARAMCPY,         {"paramcpy",           OPERAND_NONE,     CMD_PLAIN,    0, 0}},  // arguments -> parameter slots
};
// clang-format on

// Numbers without a row keep the unknown name; those below 128 still carry an operand.
constexpr std::array<t_CommandInfo, 256> BuildTable() {
  // Runs in a constant expression, so the array has to be initialized before its elements are
  // assigned.
  std::array<t_CommandInfo, 256> table{};
  // The split at 128 has to agree with CommandHasOperand, which InstructionSize uses instead of
  // this table. Number 20, for example, has no row and gets OPERAND_ANY, while 200 gets
  // OPERAND_NONE.
  for (int i = 0; i < 256; ++i)
    table[i] = {kUnknownName, i < 128 ? OPERAND_ANY : OPERAND_NONE, CMD_UNASSIGNED, 0, 0};
  // Has to come after the defaults, which would otherwise wipe out the rows. If two rows had the
  // same code, the later one would win without any error.
  for (const Row& row : kRows) table[row.code] = row.info;
  return table;
}

// Being a compile-time constant, the table is ready even for code that runs during static
// initialization, and it can be read from several threads without locking.
constexpr std::array<t_CommandInfo, 256> kTable = BuildTable();

}  // namespace

// A uint8_t can't exceed 255, so the index needs no check. The reference stays valid for the whole
// run of the program.
const t_CommandInfo& GetCommandInfo(uint8_t code) { return kTable[code]; }

// Takes an int so that a number such as -1 or 256 is recognized as unknown instead of being
// wrapped to a byte and given another instruction's name.
const char* GetCommandName(int code) {
  if (code < 0 || code > 255) return kUnknownName;
  return kTable[code].name;
}

size_t ConstantSize(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 1) return 0;
  // The upper two bits of the first byte have no influence on the size.
  const uint8_t tag = bytes[0] & 0x3F;
  if (tag == 17) {
    // A string literal: up to its zero byte.
    const void* end = std::memchr(bytes + 1, 0, size - 1);
    // Without a zero byte inside the given range the literal is cut off. A lone tag byte ends here
    // too, since the search then covers no bytes.
    if (!end) return 0;
    // Counts the tag, the text and the zero byte: a tag followed by "ab" and its zero has the zero
    // at offset 3, so the size is 4.
    return static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
  }
  // By tag up to 11; any other is one byte (nil, int 0, ignore, and kinds without a value).
  static constexpr uint8_t kSizes[] = {1, 2, 5, 4, 3, 2, 1, 5, 5, 1, 1, 5};
  // The sizes include the tag byte, so tag 2 needs 5 bytes and tag 5 needs 2.
  const size_t need = tag < std::size(kSizes) ? kSizes[tag] : 1;
  return need <= size ? need : 0;
}

// Measures only. A nonzero result doesn't mean the opcode is assigned or that its operand has the
// kind the table asks for; only a switch's operand is looked at more closely.
size_t InstructionSize(const uint8_t* code, size_t size) {
  if (!code || size < 1) return 0;
  if (!CommandHasOperand(code[0])) return 1;
  size_t operand = ConstantSize(code + 1, size - 1);
  // The opcode needs an operand, but the bytes end before it is complete.
  if (operand == 0) return 0;
  size_t total = 1 + operand;
  if (code[0] == OP_SWITCH) {
    // A switch's count decides how many table bytes follow, so it is read here directly from the
    // operand.
    const uint8_t tag = code[1] & 0x3F;
    int64_t n = 0;
    if (tag >= 2 && tag <= 5) {
      // Tags 2 to 5 hold an int in 4, 3, 2 or 1 bytes. ConstantSize has already found all of them
      // within the range, so the reads below stay inside it.
      const size_t count = 6 - tag;
      // Starts with all bits set when the first stored byte is negative, which extends the sign of
      // the shorter forms. The bytes follow highest first: tag 4 with 01 02 gives 258, and tag 5
      // with FF gives -1.
      uint32_t v = (code[2] & 0x80) ? 0xFFFFFFFFu : 0u;
      for (size_t i = 0; i < count; ++i) v = (v << 8) | code[2 + i];
      n = static_cast<int32_t>(v);
    } else if (tag != 6) {
      // Tag 6 is the int 0 without value bytes, leaving n at 0 and the table empty. Any other tag
      // is no int and can't serve as a count.
      return 0;
    }
    // The operand fitted into size - 1 bytes, so total is at most size and the subtraction can't
    // wrap. The product is formed in 64 bits, where even the largest int count times the entry
    // size fits. The sign test has to come first, because a negative n would turn into a huge
    // unsigned number.
    if (n < 0 || static_cast<uint64_t>(n) * kSwitchEntrySize > size - total) return 0;
    // With a count of 3 stored under tag 5, total grows from 3 to 18.
    total += static_cast<size_t>(n) * kSwitchEntrySize;
  }
  return total;
}

}  // namespace CSS
