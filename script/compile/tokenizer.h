// The first compiler phase: the whole source text of a module becomes a flat list of
// token nodes under one root. Literals and system variables are read into values on
// the way, and whether "-" is unary or binary, or "++" prefix or postfix, is settled
// here from the tokens on either side, so later phases never see an ambiguous operator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script/compile/compile_state.h"
#include "script/compile/operators.h"
#include "script/run/var.h"

namespace CSS {

class Tokenizer {
 public:
  // Makes a new token root in the state and tokenizes its source text; false after
  // the first error (the tokens read before it stay under the root).
  bool Run(t_CompileState& state);
  // Run in steps, for a parser that reads the statements while their tokens are still
  // in the cache (a whole file's token list is many times the cache's size). Begin
  // makes the new token root and starts on the source text; each Step reads on
  // until just after a top-level "function" that follows a ";" or "}" with every kind
  // of bracket back at its lowest depth so far. No statement before that point reads
  // beyond it: every bracket opened before it is closed before it, and nothing
  // continues a statement into a function definition. Step returns 1 after such a
  // pause, 0 at the end of the text, -1 after an error (reported as Run reports it).
  bool Begin(t_CompileState& state);
  int Step(t_CompileState& state);

  // The row of the token at `pos`, or null when the characters there make no token
  // (white space, comment text or delimiter, line end, error). `length` always gets
  // the characters consumed, at least 1. `previous` is the row of the last token.
  const t_OpEntry* ReadToken(t_CompileState& state, const char* pos, int& length, Var& value,
                             const t_OpEntry* previous, bool reportUnknown);
  // The row of the next token from `pos` on, or null; reads on across line ends and
  // line comments without disturbing the comment state of the main pass.
  const t_OpEntry* PeekToken(t_CompileState& state, const char* pos, const t_OpEntry* previous);
  // Replaces the variable name in `value` by the system variable's value; returns the
  // value row, null when `value` holds no text.
  const t_OpEntry* ReadSysVariable(t_CompileState& state, Var& value);

  int32_t line = 1;
  int32_t commentDepth = 0;
  bool lineComment = false;
  bool skipLine = false;
  bool error = false;

 private:
  // The rest of ReadToken from the operator rows on: the longest row of the character
  // at `pos` that fits its context, else a name, else an error when `reportUnknown`.
  const t_OpEntry* ReadOperator(t_CompileState& state, const char* pos, int& length, Var& value,
                                const t_OpEntry* previous, bool reportUnknown);
  // The identifier of `n` characters at `pos` (keywords already ruled out): a literal
  // word, a system variable ("@name") or a name.
  const t_OpEntry* ReadName(t_CompileState& state, const char* pos, size_t n, int& length, Var& value);
  t_Failure Error(t_CompileState& state, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The text of a line (from 1) without leading and trailing control characters;
  // false for a blank or missing line. The line starts are found on first use, since
  // only the line system variables need them.
  bool LineText(int32_t number, const char*& text, size_t& length);

  void CountBracket(uint32_t subType);
  bool AtLowestDepth() const;

  const char* m_Text = nullptr;
  const char* m_Pos = nullptr;        // where Step reads on
  const t_OpEntry* m_Last = nullptr;  // the row of the last token read
  bool m_Done = false;
  int32_t m_BracketDepth[3] = {};  // ( { [ opened minus closed so far
  int32_t m_BracketLow[3] = {};    // the lowest of each depth so far
  std::vector<uint32_t> m_LineStarts;
  bool m_LinesReady = false;

  int32_t m_CommentLine = 0;  // where the outermost open block comment began
  int m_PeekDepth = 0;
  // Look-ahead results by position and whether the token before ends an operand:
  // 0 unknown, 255 no token, else row index + 1. Keeps operator runs linear.
  std::vector<uint8_t> m_PeekMemo;
  size_t m_PeekMemoSize = 0;
};

// Reads a number literal at `pos`: "0x" hex or "0b" binary prefix, 32-bit integers that
// wrap, and fractions ending optionally in "f" as floats. False with `errorPos` -1 when
// no number starts there; false with `errorPos` (an offset from `pos`) at the letter,
// digit or second point that may not follow the number.
bool ParseNumber(const char* pos, int& length, Var& value, int& errorPos);

}  // namespace CSS
