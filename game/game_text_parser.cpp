#include "game/game_text_parser.h"

#include <cstring>

namespace {

struct Replacement {
  const char16_t* pattern;
  int32_t patternLength;
  const char16_t* text;
  int32_t textLength;
};

// Tried in this order at each position; the first match wins. "&#xA;" comes before
// the bare "&#xA" so that the full character reference leaves no stray ";", while
// texts that relied on the bare form still read the same.
const Replacement kBracket[] = {
    {u"[BR]", 4, u"\n", 1},
    {u"[T]", 3, u"    ", 4},
};
const Replacement kEntity[] = {
    {u"&amp;", 5, u"&", 1},   {u"&lt;", 4, u"<", 1},   {u"&gt;", 4, u">", 1},   {u"&apos;", 6, u"'", 1},
    {u"&quot;", 6, u"\"", 1}, {u"&#xD;", 5, u"\n", 1}, {u"&#xA;", 5, u"\n", 1}, {u"&#xA", 4, u"\n", 1},
};

// The replacement starting at `s`, or null. Never reads past the terminating zero: a
// pattern is compared character by character and a zero never matches.
template <size_t N>
const Replacement* Match(const char16_t* s, const Replacement (&table)[N]) {
  for (const Replacement& r : table) {
    int32_t i = 1;  // the first character matched already
    while (i < r.patternLength && s[i] == r.pattern[i]) ++i;
    if (i == r.patternLength) return &r;
  }
  return nullptr;
}

inline const Replacement* MatchAt(const char16_t* s) {
  if (*s == u'[') return Match(s, kBracket);
  if (*s == u'&') return Match(s, kEntity);
  return nullptr;
}

// The one scan: counts when `out` is null, writes otherwise. The result is the number
// of characters produced.
int32_t Scan(const char16_t* s, char16_t* out) {
  int32_t count = 0;
  while (*s) {
    // Runs of plain characters are copied in one go.
    const char16_t* run = s;
    while (*s && *s != u'[' && *s != u'&') ++s;
    if (s != run) {
      const int32_t n = int32_t(s - run);
      if (out) std::memcpy(out + count, run, size_t(n) * sizeof(char16_t));
      count += n;
      if (!*s) break;
    }
    if (const Replacement* r = MatchAt(s)) {
      if (out) std::memcpy(out + count, r->text, size_t(r->textLength) * sizeof(char16_t));
      count += r->textLength;
      s += r->patternLength;
    } else {
      if (out) out[count] = *s;
      ++count;
      ++s;
    }
  }
  return count;
}

}  // namespace

bool cl_GameTextParser::Parse(const char16_t* text, base::UnicodeString& result) {
  if (!text || !*text) {
    result.SetLength(0);
    return true;
  }
  const int32_t counted = Scan(text, nullptr);
  result.SetLength(0);  // a fresh block: nothing old is copied across
  result.SetLength(counted);
  if (counted == 0) return true;
  const int32_t written = Scan(text, result.Buffer());
  return written == counted;
}

void InstallGameTextParser() {
  static cl_GameTextParser parser;
  base::TextTable::Get().SetTextParser(&parser);
}
