// The cutscene editor's script file at the size a long-running game reaches: a 1 MB
// file of 2 000 hand-written cutscenes. One round lists the cutscenes, removes one from
// the middle, replaces another's cast (16 characters with props and particles) and reads
// it back, in memory, against a plain std::string find, erase and insert loop doing the
// same in the same run. Counter "x_of_plain_text": our median over the plain loop's (the
// goal: at most 1.5). Reported beside it: the atomic write of the whole file and one
// frame's poll of its modification time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/cutscene_script.h"

namespace {

namespace cs = cutscene_script;

// prefix + number (built in place: GCC 12 warns falsely on `"text" + std::to_string(i)`).
std::string Numbered(const char* prefix, int i) {
  std::string out = prefix;
  out += std::to_string(i);
  return out;
}

std::string Name(int i) { return Numbered("scene", i); }

// What a team writes by hand: comments, calls, strings, the set-up's generated lines.
std::string MakeFile() {
  std::string text = "// Cutscenes of the whole game.\nglobal int played;\n";
  for (int i = 0; i < 2000; ++i) {
    const std::string n = Name(i);
    text += "\nfunction " + n + "_InitCharacter()\n{\n";
    text += "\tAddCharacter(\"hero\",\"male\",\"start\")\n\tSetPlayerCharacter(\"hero\")\n";
    text += "\tAddCharacter(\"keeper\",\"female\",\"keeper_a\")\n}\n";
    text += "\nfunction " + n + "_InitValues()\n{\n\tplayed = " + std::to_string(i) + ";\n}\n";
    text += "\n// " + n + ": the keeper walks over and says her line, then the function\n";
    text += "// of the next scene is not called from here.\nfunction " + n + "()\n{\n";
    text += "\tWalkToLocator(\"keeper\", \"keeper_b\");\n\tSay(\"keeper\", \"line_" + n + "\");\n";
    text += "\tif (played > 3) { Sleep(0.5); }\n\tLookAt(\"hero\", \"keeper\");\n}\n";
  }
  return text;
}

std::vector<cs::CastMember> MakeCast() {
  std::vector<cs::CastMember> cast;
  for (int i = 0; i < 16; ++i) {
    cs::CastMember c{Numbered("c", i), i % 2 ? "female" : "male", Numbered("loc", i), i == 0, {}, {}};
    c.props.push_back(
        {"R_Hand", Numbered("prop", i), "lantern", 0.8f, {{"Flame", "particles/a.xml", "f", 0}}});
    c.particles.push_back({"Head", "particles/b.xml", Numbered("p", i), 1});
    cast.push_back(std::move(c));
  }
  return cast;
}

// ---- the plain loop ------------------------------------------------------------------------

size_t PlainHeader(const std::string& text, const std::string& name) {
  const std::string header = "function " + name + "(";
  for (size_t at = text.find(header); at != std::string::npos; at = text.find(header, at + 1))
    if (at == 0 || text[at - 1] == '\n') return at;
  return std::string::npos;
}

size_t PlainBlockEnd(const std::string& text, size_t start) {
  const size_t next = text.find("\nfunction ", start);
  return next == std::string::npos ? text.size() : next + 1;
}

bool PlainErase(std::string& text, const std::string& name, size_t* start) {
  const size_t at = PlainHeader(text, name);
  if (at == std::string::npos) return false;
  text.erase(at, PlainBlockEnd(text, at) - at);
  if (start) *start = at;
  return true;
}

size_t PlainRound(std::string& text, const std::string& removed, const std::string& replaced,
                  const std::string& setup) {
  std::vector<std::string> names;
  for (size_t at = text.find("function "); at != std::string::npos; at = text.find("function ", at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    const size_t end = text.find_first_of("(\n", at);
    std::string name = text.substr(at + 9, (end == std::string::npos ? text.size() : end) - at - 9);
    if (name.find("InitCharacter") == std::string::npos && name.find("InitValues") == std::string::npos)
      names.push_back(std::move(name));
  }
  PlainErase(text, removed, nullptr);
  PlainErase(text, removed + cs::kSetupSuffix, nullptr);
  PlainErase(text, removed + cs::kValuesSuffix, nullptr);
  size_t at = text.size();
  PlainErase(text, replaced + cs::kSetupSuffix, &at);
  text.insert(at, setup);
  // Read back: the quoted label of every AddCharacter line of the block.
  size_t read = 0;
  const size_t start = PlainHeader(text, replaced + cs::kSetupSuffix), end = PlainBlockEnd(text, start);
  for (size_t p = text.find("AddCharacter(\"", start); p < end; p = text.find("AddCharacter(\"", p + 1))
    ++read;
  return names.size() + read;
}

size_t OurRound(std::string& text, const std::string& removed, const std::string& replaced,
                const std::vector<cs::CastMember>& cast) {
  const size_t listed = cs::ListCutscenes(text).size();
  cs::RemoveCutscene(text, removed);
  cs::ReplaceSetup(text, replaced, cs::GenerateSetup(replaced + cs::kSetupSuffix, cast));
  return listed + cs::ReadSetupCharacters(text, replaced + cs::kSetupSuffix).size();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class F>
double Seconds(F run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CutsceneScriptRound(benchmark::State& state) {
  const std::string file = MakeFile();
  const std::vector<cs::CastMember> cast = MakeCast();
  const std::string replaced = Name(1500), setup = cs::GenerateSetup(replaced + cs::kSetupSuffix, cast);
  std::vector<double> ours, plain;
  size_t check = 0;
  for (auto _ : state) {
    for (int round = 0; round < 5; ++round) {
      const std::string removed = Name(900 + round);
      std::string a = file, b = file;
      ours.push_back(Seconds([&] { check += OurRound(a, removed, replaced, cast); }));
      plain.push_back(Seconds([&] { check -= PlainRound(b, removed, replaced, setup); }));
      if (a != b) state.SkipWithError("the two loops wrote different files");
    }
  }
  benchmark::DoNotOptimize(check);
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["plain_ms"] = Median(plain) * 1e3;
  state.counters["x_of_plain_text"] = Median(ours) / Median(plain);

  // What the file costs beside the text: writing it whole, and the panel's poll.
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "quarvel_bench_cutscenes.cis";
  std::vector<double> writes, polls;
  cs::cl_CutsceneScriptFile script(path.string());
  for (int i = 0; i < 5; ++i) writes.push_back(Seconds([&] { sys::WriteFileAtomic(path.string(), file); }));
  script.List();
  bool changed = false;
  for (int i = 0; i < 5; ++i)
    polls.push_back(Seconds([&] {
                      for (int frame = 0; frame < 1000; ++frame) changed |= script.Changed();
                    }) /
                    1000.0);
  benchmark::DoNotOptimize(changed);
  state.counters["atomic_write_ms"] = Median(writes) * 1e3;
  state.counters["poll_us"] = Median(polls) * 1e6;
  std::error_code ec;
  std::filesystem::remove(path, ec);
}
BENCHMARK(BM_CutsceneScriptRound)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
