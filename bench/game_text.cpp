// The game text parser on 10 000 generated display texts with tags and entities,
// against the replace loop a careful programmer writes for the same output: plain runs
// found by scanning for the two characters that can start a pattern and appended in one
// go, patterns tried only there, the output's storage kept from text to text. Counter
// "x_of_plain": our time over the loop's, the median over interleaved rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/string.h"
#include "game/game_text_parser.h"

namespace {

// Dialogue-like lines: words, now and then a tag or an entity.
std::vector<std::u16string> MakeTexts() {
  static const char16_t* const kWords[] = {
      u"the",   u"harbour", u"lantern", u"keeper",    u"said", u"nothing", u"about", u"ships", u"[BR]",
      u"&amp;", u"&quot;",  u"[T]",     u"&lt;b&gt;", u"rope", u"&apos;s", u"&#xA;", u"tide",  u"[b]"};
  std::mt19937 rng(26);
  std::vector<std::u16string> texts;
  texts.reserve(10000);
  for (int i = 0; i < 10000; ++i) {
    std::u16string t;
    const int words = 8 + int(rng() % 40);
    for (int w = 0; w < words; ++w) {
      if (w) t += u' ';
      t += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    }
    texts.push_back(std::move(t));
  }
  return texts;
}

// The careful loop: a run of plain characters up to the next '[' or '&' is appended
// whole, and only there are the patterns (in the parser's order) tried.
struct Pattern {
  std::u16string_view from, to;
};
constexpr Pattern kBrackets[] = {{u"[BR]", u"\n"}, {u"[T]", u"    "}};
constexpr Pattern kEntities[] = {{u"&amp;", u"&"},    {u"&lt;", u"<"},    {u"&gt;", u">"},
                                 {u"&apos;", u"'"},   {u"&quot;", u"\""}, {u"&#xD;", u"\n"},
                                 {u"&#xA;", u"\n"}, {u"&#xA", u"\n"}};

template <size_t N>
const Pattern* MatchAt(std::u16string_view rest, const Pattern (&table)[N]) {
  for (const Pattern& p : table)
    if (rest.starts_with(p.from)) return &p;
  return nullptr;
}

void PlainReplace(std::u16string_view text, std::u16string& out) {
  out.clear();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    while (run < n && text[run] != u'[' && text[run] != u'&') ++run;
    out.append(text.data() + i, run - i);
    if (run == n) break;
    i = run;
    const std::u16string_view rest = text.substr(i);
    if (const Pattern* p = text[i] == u'[' ? MatchAt(rest, kBrackets) : MatchAt(rest, kEntities)) {
      out.append(p->to);
      i += p->from.size();
    } else {
      out.push_back(text[i++]);
    }
  }
}

template <class F>
double Seconds(F run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_GameTextParser(benchmark::State& state) {
  const std::vector<std::u16string> texts = MakeTexts();
  cl_GameTextParser parser;
  base::UnicodeString ours;
  std::u16string plain;
  size_t sink = 0;
  auto runOurs = [&] {
    for (const std::u16string& t : texts) {
      parser.Parse(t.c_str(), ours);
      sink += size_t(ours.Length());
    }
  };
  auto runPlain = [&] {
    for (const std::u16string& t : texts) {
      PlainReplace(t, plain);
      sink += plain.size();
    }
  };
  // Same output, or the comparison means nothing.
  for (const std::u16string& t : texts) {
    parser.Parse(t.c_str(), ours);
    PlainReplace(t, plain);
    if (std::u16string(ours.CStr(), size_t(ours.Length())) != plain) {
      state.SkipWithError("the two conversions differ");
      return;
    }
  }
  for (auto _ : state) runOurs();

  // The side that goes first alternates; on a shared machine the load changes from
  // round to round, so the ratio is the median of each round's.
  std::vector<double> to, tp, ratios;
  for (int round = 0; round < 15; ++round) {
    const double q = round % 2 ? Seconds(runPlain) : 0;
    to.push_back(Seconds(runOurs));
    tp.push_back(round % 2 ? q : Seconds(runPlain));
    ratios.push_back(to.back() / tp.back());
  }
  std::sort(to.begin(), to.end());
  std::sort(tp.begin(), tp.end());
  std::sort(ratios.begin(), ratios.end());
  benchmark::DoNotOptimize(sink);
  state.counters["x_of_plain"] = ratios[ratios.size() / 2];
  state.counters["ours_ms"] = to[to.size() / 2] * 1000.0;
  state.counters["plain_ms"] = tp[tp.size() / 2] * 1000.0;
}
BENCHMARK(BM_GameTextParser)->Unit(benchmark::kMillisecond);

}  // namespace
