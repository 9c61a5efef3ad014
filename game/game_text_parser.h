#pragma once
// The game's text parser: every display text of the text table passes through it on
// its way out, and its line-break and tab tags and XML character entities become plain
// 16-bit text.

#include "foundation/string.h"
#include "foundation/text_table.h"

class cl_GameTextParser : public base::i_TextParser {
 public:
  // Fills `result` with the converted text (empty for a null or empty source); true when
  // the written length equals the counted one.
  bool Parse(const char16_t* text, base::UnicodeString& result) override;
  bool Convert(const char16_t* source, base::UnicodeString& target) { return Parse(source, target); }
};

// Creates the parser (once) and makes it the text table's parser.
void InstallGameTextParser();
