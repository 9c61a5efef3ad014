/*
 * Checks the lookup tables and size functions that describe script instructions. The name test
 * also asks for codes outside 0 to 255, which must get the same text as unassigned ones. The two
 * size tests feed hand-written bytes to ConstantSize() and InstructionSize(), where 0 means that
 * the bytes hold no whole item. Constants are measured against Var::DecodeConstant(), so both
 * readers must agree on each encoding.
 */
#include "script/run/instructions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "script/run/var.h"

namespace CSS {
namespace {

TEST(Instructions, NamesOfAssignedAndUnassignedNumbers) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {
      {0, "line"},
      {2, "push value"},
      {8, "jump true (check)"},
      {13, "label_tab"},
      {130, "neg"},
      {144, "X++"},
      {172, "!="},
      {177, "||"},
      {224, "call"},
      {227, ""},
      {239, "|="},
      {240, "paramcpy"},
      {14, "(unknown en_Command)"},
      {134, "(unknown en_Command)"},
      {200, "(unknown en_Command)"},
      {255, "(unknown en_Command)"},
      {-1, "(unknown en_Command)"},
      {256, "(unknown en_Command)"},
  };
  for (const Case& c : cases) EXPECT_STREQ(GetCommandName(c.code), c.name) << c.code;
}

TEST(Instructions, OperandShapesFollowTheOpcodeRange) {
  for (int i = 0; i < 256; ++i) {
    const t_CommandInfo& info = GetCommandInfo(static_cast<uint8_t>(i));
    // Codes below 128 must have an operand even where no command is assigned, such as 14.
    EXPECT_EQ(info.operand == OPERAND_NONE, i >= 128) << i;
  }
  EXPECT_EQ(GetCommandInfo(OP_JUMP_FALSE_CHECK).operand, OPERAND_POSITION);
  EXPECT_EQ(GetCommandInfo(OP_SWITCH).operand, OPERAND_INT);
  EXPECT_EQ(GetCommandInfo(OP_PUSH_VALUE).operand, OPERAND_ANY);
}

// Constant sizes agree with what the value decoder consumes, truncations included.
TEST(Instructions, ConstantSizeMatchesTheDecoder) {
  std::vector<std::vector<uint8_t>> constants = {
      {0x00},
      {0x01, 0x01},
      {0x02, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x03, 0x80, 0, 0},
      {0x04, 1, 0},
      {0x05, 0x80},
      {0x06},
      {0x07, 0, 0, 0x80, 0x3F},
      {0x48, 1, 2, 3, 4},
      {0x0B, 0, 0, 0, 0},
      {0x10},
      {0x11, 'a', 'b', 0},
      {0x09},
      {0x3F},
  };
  for (const auto& bytes : constants) {
    Var v;
    size_t decoded = v.DecodeConstant(bytes.data(), bytes.size(), nullptr);
    EXPECT_EQ(ConstantSize(bytes.data(), bytes.size()), decoded) << int(bytes[0]);
    EXPECT_EQ(decoded, bytes.size()) << int(bytes[0]);
    // One-byte constants are left out, since cutting them leaves no bytes at all.
    if (bytes.size() > 1) {
      EXPECT_EQ(ConstantSize(bytes.data(), bytes.size() - 1), 0u) << int(bytes[0]);
    }
  }
}

TEST(Instructions, InstructionSizeCoversSwitchTables) {
  const uint8_t add[] = {OP_ADD};
  EXPECT_EQ(InstructionSize(add, 1), 1u);
  const uint8_t push[] = {OP_PUSH_VALUE, 0x05, 0x07};
  EXPECT_EQ(InstructionSize(push, 3), 3u);
  EXPECT_EQ(InstructionSize(push, 2), 0u);
  const uint8_t sw0[] = {OP_SWITCH, 0x06};
  EXPECT_EQ(InstructionSize(sw0, 2), 2u);
  // One opcode byte, a two-byte count constant of 2 and two entries of five bytes make 13; the
  // entries stay zero.
  uint8_t sw2[3 + 10] = {OP_SWITCH, 0x05, 0x02};
  EXPECT_EQ(InstructionSize(sw2, sizeof sw2), sizeof sw2);
  EXPECT_EQ(InstructionSize(sw2, sizeof sw2 - 1), 0u);  // table cut short
  // A count of -1 must give 0, not a table size worked out from it.
  const uint8_t swNeg[] = {OP_SWITCH, 0x05, 0xFF};
  EXPECT_EQ(InstructionSize(swNeg, 3), 0u);
}

}  // namespace
}  // namespace CSS
