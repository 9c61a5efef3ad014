// The guide's reference of natives against the natives start-up binds.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/native_reference.h"
#include "script/run/context.h"
#include "script/run/natives.h"
#include "script/run/thread.h"

namespace guide_test {

namespace {

// Binary mode keeps line endings as they are on disk, which matters because the page is later
// compared as one exact string. A file that can't be opened gives an empty string rather than an
// error, so a missing page shows up as natives that are not listed.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Guide, NativeReferenceListsExactlyTheNativesBoundAtStartup) {
  const std::string path = QUARVEL_SOURCE_DIR "/docs/natives.md";
  const std::string page = ReadText(path);
  const std::vector<app::NativeEntry> bound = app::NativesBoundAtStartup();
  ASSERT_GT(bound.size(), 10u) << "start-up binds the standard library at least";

  // Name by name first, so that a failure says which natives differ.
  std::set<std::string> boundNames, listed;
  for (const app::NativeEntry& native : bound) boundNames.insert(native.name);
  std::stringstream lines(page);
  // A table row starts with "| `", so the name begins at index 3 and ends before the next
  // backtick: in "| `Twice` | ..." that backtick is at 8, giving 8 - 3 = 5 characters. Other lines
  // are passed over.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("| `", 0) == 0) listed.insert(line.substr(3, line.find('`', 3) - 3));
  for (const std::string& name : boundNames)
    EXPECT_TRUE(listed.count(name)) << name << " is bound but not in " << path
                                    << ": run scripts/update-guide";
  for (const std::string& name : listed)
    EXPECT_TRUE(boundNames.count(name))
        << name << " is in " << path << " but not bound: run scripts/update-guide";
  // The sets above compare names only; this also catches a changed signature or layout. The page
  // goes in as the earlier text so that its written descriptions carry over into the result.
  EXPECT_EQ(app::RenderNativeReference(bound, page), page)
      << path << " differs from the running binding table: run scripts/update-guide";
}

// Natives of every kind of binding, for the signatures the reference shows.
int Twice(int value) { return value * 2; }
CSS::Var Joined(const char* a, const char* b) { return CSS::Var(); }
void Wait(CSS::Thread* thread, float seconds) {}
// The parameter is the call itself, so the C++ type names no script arguments; the expected row
// takes them from the written text instead.
bool Anything(CSS::t_Interface& call) { return true; }
CSS::BinCode* Parent(const CSS::BinCode* module) { return nullptr; }
void Keep(CSS::Var* value, bool flag) {}

TEST(Guide, ReferenceRowsComeFromTheBindingAndKeepWhatWasWritten) {
  CSS::Context context;
  CSS::RegisterFunction(context, "Twice", &Twice);
  CSS::RegisterFunction(context, "Joined", &Joined);
  CSS::RegisterFunction(context, "Wait", &Wait);
  CSS::RegisterFunction(context, "Anything", &Anything);
  CSS::RegisterFunction(context, "Parent", &Parent);
  CSS::RegisterFunction(context, "Keep", &Keep);
  const std::vector<app::NativeEntry> natives = app::ListNatives(context);

  // Three cases: a written signature that is kept, a stale one where float must become the bound
  // int while its description stays, and a native no longer bound, whose row must go.
  const std::string written =
      "| `Anything` | `bool Anything(condition, text...)` | Checks anything. |\n"
      "| `Twice` | `float Twice(float)` | Doubles a number. |\n"
      "| `Gone` | `void Gone()` | No longer bound. |\n";
  const std::string page = app::RenderNativeReference(natives, written);
  // Each row is searched for on its own, so this loop doesn't check their order.
  for (const char* row : {
           "| `Anything` | `bool Anything(condition, text...)` | Checks anything. |\n",
           "| `Joined` | `value Joined(string, string)` | (not described yet) |\n",
           "| `Keep` | `void Keep(value, bool)` | (not described yet) |\n",
           "| `Parent` | `function Parent(function)` | (not described yet) |\n",
           "| `Twice` | `int Twice(int)` | Doubles a number. |\n",
           "| `Wait` | `void Wait(thread, float)` | (not described yet) |\n",
       })
    EXPECT_NE(page.find(row), std::string::npos) << row << page;
  EXPECT_EQ(page.find("Gone"), std::string::npos) << page;
  // Feeding the output back in must change nothing, or the exact comparison in the test above
  // would fail on a freshly rendered page.
  EXPECT_EQ(app::RenderNativeReference(natives, page), page) << "rendering is stable";
}

}  // namespace

}  // namespace guide_test
