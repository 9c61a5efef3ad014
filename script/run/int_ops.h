// The int operators the faster forms of script code (fused segments, int functions)
// compute, numbered once, with the instructions they come from.
#pragma once

#include <cstdint>

#include "script/run/instructions.h"

namespace CSS {
namespace ScriptVM {

enum IntOp : uint8_t {
  B_ADD,
  B_SUB,
  B_MUL,
  B_DIV,
  B_MOD,
  B_SHL,
  B_SHR,
  B_AND,
  B_OR,
  B_XOR,
  B_LT,
  B_LE,
  B_GT,
  B_GE,
  B_EQ,
  B_NE,
  kIntOpCount
};

// The int operator of a binary instruction; -1 for one that has none.
inline int IntOpOf(uint8_t op) {
  switch (op) {
    case OP_ADD:
      return B_ADD;
    case OP_SUB:
      return B_SUB;
    case OP_MUL:
      return B_MUL;
    case OP_DIV:
      return B_DIV;
    case OP_MOD:
      return B_MOD;
    case OP_SHL:
      return B_SHL;
    case OP_SHR:
      return B_SHR;
    case OP_BIT_AND:
      return B_AND;
    case OP_BIT_OR:
      return B_OR;
    case OP_BIT_XOR:
      return B_XOR;
    case OP_LESS:
      return B_LT;
    case OP_LESS_EQUAL:
      return B_LE;
    case OP_GREATER:
      return B_GT;
    case OP_GREATER_EQUAL:
      return B_GE;
    case OP_EQUAL:
      return B_EQ;
    case OP_NOT_EQUAL:
      return B_NE;
    default:
      return -1;
  }
}

// The operator of a compound assignment; -1 for `=` itself and anything else.
inline int IntAssignOpOf(uint8_t op) {
  switch (op) {
    case OP_MUL_ASSIGN:
      return B_MUL;
    case OP_DIV_ASSIGN:
      return B_DIV;
    case OP_MOD_ASSIGN:
      return B_MOD;
    case OP_ADD_ASSIGN:
      return B_ADD;
    case OP_SUB_ASSIGN:
      return B_SUB;
    case OP_SHR_ASSIGN:
      return B_SHR;
    case OP_SHL_ASSIGN:
      return B_SHL;
    case OP_AND_ASSIGN:
      return B_AND;
    case OP_XOR_ASSIGN:
      return B_XOR;
    case OP_OR_ASSIGN:
      return B_OR;
    default:
      return -1;
  }
}

inline bool IsIntCompare(int b) { return b >= B_LT && b <= B_NE; }

// A comparison's negation: !(a < b) is a >= b.
inline int Negated(int b) {
  switch (b) {
    case B_LT:
      return B_GE;
    case B_LE:
      return B_GT;
    case B_GT:
      return B_LE;
    case B_GE:
      return B_LT;
    case B_EQ:
      return B_NE;
    default:
      return B_EQ;
  }
}

}  // namespace ScriptVM
}  // namespace CSS
