// Arbitrary bytes as the cutscene editor's script file: the cutscenes are listed, the
// first one removed and the second one's cast replaced and read back, all in memory.
// No byte outside the edited blocks may change, and the cast reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "editor/cutscene_script.h"

namespace {

namespace cs = cutscene_script;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Everything before `start` and from `end` on (in the text before the edit) is found
// unchanged around the edit.
void CheckOutside(std::string_view before, std::string_view after, size_t start, size_t end) {
  Check(after.size() >= start && after.substr(0, start) == before.substr(0, start));
  const std::string_view tail = before.substr(end);
  Check(after.size() >= tail.size() && after.substr(after.size() - tail.size()) == tail);
}

const std::vector<cs::CastMember>& Cast() {
  static const std::vector<cs::CastMember> cast = {
      {"sailor", "male", "start", true, {{"R_Hand", "lantern", "lantern", 0.8f, {}}}, {}},
      {"guard", "female", "", false, {}, {{"Head", "particles/sparks.xml", "sparks", 1}}},
  };
  return cast;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string original(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> listed = cs::ListCutscenes(original);
  cs::ListFunctions(original);

  std::string text = original;
  if (!listed.empty()) {
    const std::string& name = listed.front();
    size_t first = text.size(), last = 0;
    for (const std::string& f : {name, name + cs::kSetupSuffix, name + cs::kValuesSuffix})
      if (auto block = cs::FindBlock(text, f)) {
        first = std::min(first, block->start);
        last = std::max(last, block->end);
      }
    const std::string before = text;
    Check(cs::RemoveCutscene(text, name));
    Check(text.size() < before.size());
    CheckOutside(before, text, first, last);
  }

  // The editor replaces the cast only of names it accepts.
  std::string why;
  const std::string name = listed.size() > 1 && cs::CheckCutsceneName(listed[1], {}, why) ? listed[1] : "fuzzed";
  const std::string setupName = name + cs::kSetupSuffix;
  const std::string setup = cs::GenerateSetup(setupName, Cast());
  const std::string before = text;
  const auto old = cs::FindBlock(before, setupName);
  cs::ReplaceSetup(text, name, setup);
  if (old) {
    CheckOutside(before, text, old->start, old->end);
  } else {
    // Appended, on a line of its own.
    Check(text.compare(0, before.size(), before) == 0 && text.size() >= setup.size() &&
          text.compare(text.size() - setup.size(), setup.size(), setup) == 0);
  }

  const auto read = cs::ReadSetupCharacters(text, setupName);
  Check(read.size() == 2);
  Check(read[0].label == "sailor" && read[0].actor == "male" && read[0].locator == "start" && read[0].player);
  Check(read[1].label == "guard" && read[1].locator.empty() && !read[1].player);
  return 0;
}
