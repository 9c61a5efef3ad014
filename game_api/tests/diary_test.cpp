// The diary's store and its natives over a session: what scripts leave under the
// game-state document's "dairy" element, the changed flag, the messages, and the page
// layouts with their paper patterns and variant counts.
#include <tinyxml.h>

#include <string>
#include <vector>

#include "foundation/tests/trace_capture.h"
#include "game/tests/session_fixture.h"
#include "game_api/diary.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/thread.h"

namespace diary_test {

namespace {

using gameapi::DiaryLayout;
using gameapi::GuiDiary;

// Runs `body` as a fresh module's function Probe; its result.
CSS::Var RunDiary(const std::string& body) {
  // Static, so the names diaryprobe1, diaryprobe2 and so on differ over the whole program run and
  // not just within one test; the script context is reached globally and shared by the tests.
  static int n = 0;
  const std::string module = "diaryprobe" + std::to_string(++n);
  const std::string source = "function auto Probe() {\n" + body + "\n}\n";
  // The source is compiled from memory, with no script file written. The cast is there to reach
  // CompileText, which answers 0 for success.
  auto* compiler = static_cast<CSS::Compiler*>(CSS::GetContext().GetCompiler());
  EXPECT_EQ(compiler->CompileText((module + ".cis").c_str(), source.c_str()), 0) << source;
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  // A thread that does not start has no result to read, so the caller gets a default Var.
  if (!thread->Start(module.c_str(), "Probe")) return CSS::Var();
  // Returned by value, since the thread is let go when the function ends.
  return thread->GetResult().Target();
}

std::string Print(const TiXmlElement* element) {
  TiXmlPrinter printer;
  // Stream printing leaves out line breaks and indentation, so a whole tree can be compared with
  // one string. A null element prints as "".
  printer.SetStreamPrinting();
  if (element) element->Accept(&printer);
  return printer.Str();
}

// Adds the diary natives to the session fixture. The store is reached through GuiDiary::Get() and
// its layouts outlive a single test, so they are cleared both before and after each one.
class DiaryStoreTest : public sessiontest::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    gameapi::RegisterDiaryNatives(CSS::GetContext());
    GuiDiary::Get().ClearLayouts();
  }
  void TearDown() override {
    GuiDiary::Get().ClearLayouts();
    SessionTest::TearDown();
  }
};

TEST(DiaryKeys, StripTextKeyKeepsTheKeyOfAHashName) {
  // With a leading '#' the key is what follows, up to the first space, so "# title" has an empty
  // key. Without it the whole text is the key, spaces included.
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"#chap_harbour The harbour", "chap_harbour"},
      {"#chap_harbour", "chap_harbour"},
      {"#", ""},
      {"# title", ""},
      {"Plain title", "Plain title"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(gameapi::StripTextKey(c.name), c.key) << c.name;
  // Each result is its own: a later call leaves an earlier one as it was.
  const std::string first = gameapi::StripTextKey("#one a"), second = gameapi::StripTextKey("#two b");
  // Both results are held at once before they are joined: a shared buffer would show the second
  // key twice.
  EXPECT_EQ(first + second, "onetwo");
  EXPECT_EQ(gameapi::StripTextKey(nullptr), "");
}

// One script and the state it has to leave behind. The result and the flag are separate on
// purpose: a call can fail and still mark the game as changed.
struct NativeCase {
  const char* name;
  const char* body;   // statements; the last result is returned
  const char* dairy;  // the "dairy" element afterwards
  bool result;
  bool flagged;       // the game state counts as changed
  const char* trace;  // a line that must appear, or ""
};

class DiaryNatives : public DiaryStoreTest, public ::testing::WithParamInterface<NativeCase> {};

TEST_P(DiaryNatives, LeaveTheTreeTheFlagAndTheMessage) {
  const NativeCase& c = GetParam();
  testutil::TraceCapture trace;
  // Cleared just before the script, so the flag read afterwards comes from the natives alone.
  session->needsSave = false;
  const CSS::Var result = RunDiary(c.body);
  // Compares the complete element, so a stray chapter, page or attribute fails the case as surely
  // as a missing one.
  EXPECT_EQ(Print(GuiDiary::Root()), c.dairy);
  EXPECT_EQ(result.GetBool(), c.result);
  EXPECT_EQ(session->needsSave, c.flagged);
  // An empty text skips this check; it does not ask for silence.
  if (*c.trace) {
    EXPECT_TRUE(trace.Contains(c.trace)) << trace.All();
  }
}

// A chapter is stored and found by its key: "#intro The beginning" becomes "intro", while the page
// keeps the full text in its chapter attribute. Page values are plain text and the last one wins,
// so count 3 then 4.5 leaves "4.500000". Items added by DiaryAdd carry type prefixes, such as
// "~i_40". Attributes print alphabetically, not in call order. A page name that is refused has
// already had its chapter made, hence result false with the flag set; too few arguments stop the
// call before anything is touched.
const NativeCase kNativeCases[] = {
    {"ChapterKeepsTheKeyAndThePageFindsIt",
     "DiaryCreateChapter(\"#intro The beginning\");\n"
     "return DiaryCreatePage(\"chapter\", \"#intro The beginning\", \"name\", \"p1\", \"layout\", \"paper\");",
     "<dairy><chapter name=\"intro\"><page_p1 chapter=\"#intro The beginning\" layout=\"paper\" name=\"p1\" />"
     "</chapter></dairy>",
     true, true, ""},
    {"ChapterTwiceMakesTwo", "DiaryCreateChapter(\"a\"); DiaryCreateChapter(\"a\"); return true;",
     "<dairy><chapter name=\"a\" /><chapter name=\"a\" /></dairy>", true, true, ""},
    {"PageMakesItsChapter",
     "return DiaryCreatePage(\"chapter\", \"#late Later\", \"name\", \"p\", \"count\", 3, \"count\", 4.5);",
     "<dairy><chapter name=\"late\"><page_p chapter=\"#late Later\" count=\"4.500000\" name=\"p\" /></chapter>"
     "</dairy>",
     true, true, ""},
    {"PageAgainUpdatesIt",
     "DiaryCreatePage(\"chapter\", \"c\", \"name\", \"p\", \"mood\", \"calm\");\n"
     "return DiaryCreatePage(\"chapter\", \"c\", \"name\", \"p\", \"mood\", \"storm\");",
     "<dairy><chapter name=\"c\"><page_p chapter=\"c\" mood=\"storm\" name=\"p\" /></chapter></dairy>", true, true,
     ""},
    {"PageWithoutNameIsTracedAndStillFlags", "return DiaryCreatePage(\"chapter\", \"c\");", "<dairy />", false,
     true, "GuiDiary::CreatePage - chapter or name is missing"},
    {"PageWithOneArgumentDoesNothing", "return DiaryCreatePage(\"chapter\");", "<dairy />", false, false, ""},
    {"PageNameASavegameCannotHoldIsRefused", "return DiaryCreatePage(\"chapter\", \"c\", \"name\", \"a b<\");",
     "<dairy><chapter name=\"c\" /></dairy>", false, true, "not a name a savegame can hold"},
    {"AddWithThreeArgumentsDoesNothing", "return DiaryAdd(\"c\", \"p\", \"text\");", "<dairy />", false, false, ""},
    {"AddAppendsTypedItemsInOrder",
     "DiaryAdd(\"c\", \"p\", \"text\", \"hello\", \"ysize\", 40);\n"
     "return DiaryAdd(\"c\", \"p\", \"shown\", true);",
     "<dairy><chapter name=\"c\"><page_p><item text=\"~s_hello\" ysize=\"~i_40\" /><item shown=\"~b_1\" />"
     "</page_p></chapter></dairy>",
     true, true, ""},
    {"AddWithoutChapterTextIsReported", "return DiaryAdd(5, \"p\", \"text\", \"x\");", "<dairy />", false, false,
     "Invalid chapter or page specified"},
    {"ChapterNameThatIsNoTextMakesNoChapter", "DiaryCreateChapter(7); return false;", "<dairy />", false, false,
     ""},
};

// The case's name becomes part of the test's name, so each must be unique and made of letters and
// digits, as gtest demands.
INSTANTIATE_TEST_SUITE_P(Diary, DiaryNatives, ::testing::ValuesIn(kNativeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiaryStoreTest, WithoutASessionTheNativesChangeNothing) {
  session->needsSave = false;
  cl_Session::SetCurrent(nullptr);
  const CSS::Var page = RunDiary("DiaryCreateChapter(\"a\"); return DiaryCreatePage(\"chapter\", \"a\", \"name\", \"p\");");
  const CSS::Var item = RunDiary("return DiaryAdd(\"a\", \"p\", \"text\", \"x\");");
  EXPECT_FALSE(page.GetBool());
  EXPECT_FALSE(item.GetBool());
  // The store hangs on the current session's game state, so without one there is no root at all.
  EXPECT_EQ(GuiDiary::Root(), nullptr);
  session->Activate();
  // With the session active again the element is there but empty: neither script left anything
  // behind to be picked up later.
  EXPECT_EQ(Print(GuiDiary::Root()), "<dairy />");
  // Checked after Root() has been called, so merely looking at the diary does not mark the game as
  // changed.
  EXPECT_FALSE(session->needsSave);
}

TEST_F(DiaryStoreTest, ItemsReadBackWithTheirKinds) {
  RunDiary("DiaryAdd(\"c\", \"p\", \"i\", 3, \"f\", 1.5, \"s\", \"~i_7\", \"b\", false);");
  // Steps down from the root through the chapter and the page to the item.
  const TiXmlElement* item = GuiDiary::Root()->FirstChildElement()->FirstChildElement()->FirstChildElement();
  ASSERT_NE(item, nullptr);
  CSS::Var v;
  // ASSERT, because v is used again for each attribute and a failed read could leave the previous
  // value in it.
  ASSERT_TRUE(CSS::Var::FromXmlText(item->Attribute("i"), v));
  EXPECT_TRUE(v.IsInt() && v.GetInt() == 3);
  ASSERT_TRUE(CSS::Var::FromXmlText(item->Attribute("f"), v));
  // 1.5 has an exact binary form, so comparing with == is sound here.
  EXPECT_TRUE(v.IsFloat() && v.GetFloat() == 1.5f);
  ASSERT_TRUE(CSS::Var::FromXmlText(item->Attribute("s"), v));
  // Strings get their own "~s_" in front when stored, so the "~i_" inside the text is read as text
  // and not as a type.
  EXPECT_STREQ(v.GetCString(), "~i_7") << "a string that looks typed stays a string";
  ASSERT_TRUE(CSS::Var::FromXmlText(item->Attribute("b"), v));
  EXPECT_TRUE(v.IsBool() && !v.GetBool());
}

TEST(DiaryLayouts, OnlyASingleIntegerConversionIsFormatted) {
  // The pattern is formatted with one integer, so anything that would take another kind or number
  // of arguments must come back unchanged: %s, %n, two %d, a lone % or a huge width. %02d with 3
  // gives "03". A doubled %% is a literal sign and not a conversion, so "100%%_%d" with 4 gives
  // "100%_4".
  const struct {
    const char* texture;
    int variant;
    const char* name;
  } cases[] = {
      {"diary/paper%d_x", 2, "diary/paper2_x"},  {"diary/p%02d_x", 3, "diary/p03_x"},
      {"diary/p%i_x", 1, "diary/p1_x"},          {"100%%_%d", 4, "100%_4"},
      {"diary/p%s_x", 1, "diary/p%s_x"},         {"%d_%d", 1, "%d_%d"},
      {"p%n", 1, "p%n"},                         {"p%999999d", 1, "p%999999d"},
      {"p%", 1, "p%"},                           {"plain_x", 5, "plain_x"},
  };
  for (const auto& c : cases) {
    DiaryLayout layout;
    layout.texture = c.texture;
    // Higher than the largest variant in the table, which is 5.
    layout.count = 8;
    EXPECT_EQ(layout.VariantName(c.variant), c.name) << c.texture;
  }
  // The closing "_x" gives way to the side and the file ending; a name without it is returned as
  // it is.
  EXPECT_EQ(gameapi::DiarySideName("diary/paper1_x", true), "diary/paper1_front.tga");
  EXPECT_EQ(gameapi::DiarySideName("diary/paper1_x", false), "diary/paper1_back.tga");
  EXPECT_EQ(gameapi::DiarySideName("plain.tga", false), "plain.tga");
}

TEST_F(DiaryStoreTest, DefineLayoutTakesTheScriptsArgumentsAndBoundsTheCount) {
  testutil::TraceCapture trace;
  // Three layouts: a regular one, one with a negative count and a text for a number, and one
  // asking for far too many variants.
  RunDiary("DiaryDefineLayout(\"paper\", \"store/paper%d_x\", 3, 10, 20.5, 30, 40);\n"
      "DiaryDefineLayout(\"none\", \"store/none_x\", -4, \"wide\", 1, 2, 3);\n"
      "DiaryDefineLayout(\"many\", \"store/p%d_x\", 1000, 0, 0, 0, 0);");
  const DiaryLayout* paper = GuiDiary::Get().FindLayout("paper");
  // ASSERT, since the checks that follow read through the pointer.
  ASSERT_NE(paper, nullptr);
  EXPECT_EQ(paper->texture, "store/paper%d_x");
  EXPECT_EQ(paper->count, 3);
  // The four numbers after the count are taken in the order inner, outer, top, bottom. All of them
  // have exact float values, so EXPECT_EQ will do.
  EXPECT_EQ(paper->innerMargin, 10.0f);
  EXPECT_EQ(paper->outerMargin, 20.5f);
  EXPECT_EQ(paper->topMargin, 30.0f);
  EXPECT_EQ(paper->bottomMargin, 40.0f);
  const DiaryLayout* none = GuiDiary::Get().FindLayout("none");
  ASSERT_NE(none, nullptr);
  // The count is held between 0 and kMaxDiaryVariants: -4 becomes 0 here and 1000 becomes the
  // maximum below, the latter with a trace.
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(none->innerMargin, 0.0f) << "a string where a number belongs counts 0";
  EXPECT_EQ(none->outerMargin, 1.0f);
  ASSERT_NE(GuiDiary::Get().FindLayout("many"), nullptr);
  EXPECT_EQ(GuiDiary::Get().FindLayout("many")->count, gameapi::kMaxDiaryVariants);
  EXPECT_TRUE(trace.Contains("asks for 1000 variants")) << trace.All();
  // A null name finds nothing, just like an unknown one, so callers need to check only the result.
  EXPECT_EQ(GuiDiary::Get().FindLayout(nullptr), nullptr);
  EXPECT_EQ(GuiDiary::Get().FindLayout("missing"), nullptr);
}

}  // namespace

}  // namespace diary_test
