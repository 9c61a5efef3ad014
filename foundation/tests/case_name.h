// Readable names for parameterised test cases whose parameter is a piece of text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace testutil {

// Letters and digits stay; every other byte becomes a short word, so that each case
// keeps a distinct, readable name ("1.5e+3" -> "1_dot_5e_plus_3"). Null gives
// "null", the empty text "empty".
inline std::string TextCaseName(const char* text) {
  if (!text) return "null";
  if (!*text) return "empty";
  std::string out;
  bool afterWord = false;
  for (const unsigned char c : std::string_view(text)) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (plain) {
      if (afterWord) out += '_';
      out += static_cast<char>(c);
      afterWord = false;
      continue;
    }
    if (!out.empty()) out += '_';
    switch (c) {
      case '-':
        out += "minus";
        break;
      case '+':
        out += "plus";
        break;
      case '.':
        out += "dot";
        break;
      case '~':
        out += "tilde";
        break;
      case '_':
        out += "underscore";
        break;
      case ' ':
        out += "space";
        break;
      case ';':
        out += "semicolon";
        break;
      default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "x%02X", c);
        out += hex;
      }
    }
    afterWord = true;
  }
  return out;
}

// The name generator for a suite whose parameter has a `text` member.
struct TextMemberName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return TextCaseName(info.param.text);
  }
};

// The name generator for a suite whose parameter is the text itself.
struct TextParamName {
  template <class Info>
  std::string operator()(const Info& info) const {
    return TextCaseName(info.param);
  }
};

}  // namespace testutil
