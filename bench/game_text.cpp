// The game text parser on 10 000 generated display texts with tags and entities,
// against a plain single-pass replace loop that gives the same output (appending to a
// growing string), in one run. Counter "x_of_plain": our time over the loop's, medians
// of interleaved rounds; at most 2 is the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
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

// What a programmer writes first: one pass, a table of patterns, append.
struct Pattern {
  std::u16string from, to;
};
const Pattern kPatterns[] = {{u"[BR]", u"\n"},  {u"[T]", u"    "}, {u"&amp;", u"&"},   {u"&lt;", u"<"},
                             {u"&gt;", u">"},   {u"&apos;", u"'"}, {u"&quot;", u"\""}, {u"&#xD;", u"\n"},
                             {u"&#xA;", u"\n"}, {u"&#xA", u"\n"}};

void PlainReplace(const std::u16string& text, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    bool matched = false;
    for (const Pattern& p : kPatterns)
      if (text.compare(i, p.from.size(), p.from) == 0) {
        out += p.to;
        i += p.from.size();
        matched = true;
        break;
      }
    if (!matched) out += text[i++];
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

  std::vector<double> to, tp;
  for (int round = 0; round < 9; ++round) {
    to.push_back(Seconds(runOurs));
    tp.push_back(Seconds(runPlain));
  }
  std::sort(to.begin(), to.end());
  std::sort(tp.begin(), tp.end());
  benchmark::DoNotOptimize(sink);
  state.counters["x_of_plain"] = to[to.size() / 2] / tp[tp.size() / 2];
  state.counters["ours_ms"] = to[to.size() / 2] * 1000.0;
  state.counters["plain_ms"] = tp[tp.size() / 2] * 1000.0;
}
BENCHMARK(BM_GameTextParser)->Unit(benchmark::kMillisecond);

}  // namespace
