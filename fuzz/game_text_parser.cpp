// Fuzzes the game text parser: the input's bytes are 16-bit characters in a block that
// ends right after its terminator, so a read past it is caught. The counting pass and
// the writing pass must agree, and the result must match a plain one-pass replace.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "game/game_text_parser.h"

namespace {

std::u16string Reference(const char16_t* s) {
  static const struct {
    std::u16string pattern, text;
  } kTable[] = {{u"[BR]", u"\n"},  {u"[T]", u"    "}, {u"&amp;", u"&"},   {u"&lt;", u"<"},
                {u"&gt;", u">"},   {u"&apos;", u"'"}, {u"&quot;", u"\""}, {u"&#xD;", u"\n"},
                {u"&#xA;", u"\n"}, {u"&#xA", u"\n"}};
  const std::u16string text(s);
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (const auto& r : kTable)
      if (text.compare(i, r.pattern.size(), r.pattern) == 0) {
        out += r.text;
        i += r.pattern.size();
        matched = true;
        break;
      }
    if (!matched) out += text[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t count = size / 2;
  std::vector<char16_t> text(count + 1, 0);
  std::memcpy(text.data(), data, count * 2);
  // A zero inside the input ends the text there, as it would in the table.
  cl_GameTextParser parser;
  base::UnicodeString result;
  if (!parser.Parse(text.data(), result)) std::abort();
  const std::u16string got(result.CStr(), size_t(result.Length()));
  if (got != Reference(text.data())) std::abort();
  return 0;
}
