// The cutscene script file as text: the blocks the editor adds, lists, removes and
// replaces, the set-up lines it generates and reads back, the names and labels it
// refuses, and the file itself, which a failed write leaves as it was.
#include "editor/cutscene_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"

namespace cutscene_script_test {

namespace {

namespace cs = cutscene_script;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// Puts a carriage return before each line feed, so "a\n" becomes "a\r\n" and an expected text is
// written once for both line ends. The input must hold line feeds alone, or its carriage returns
// would come out doubled.
std::string Crlf(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Two cutscenes A and B behind a hand-written prologue, with either line end.
const std::string kTwo =
    "// hand-written\nglobal int x;\n"
    "\nfunction A_InitCharacter()\n{\n}\n"
    "\nfunction A_InitValues()\n{\n}\n"
    "\nfunction A()\n{\n\tB();\n}\n"
    "\nfunction B_InitCharacter()\n{\n}\n"
    "\nfunction B_InitValues()\n{\n}\n"
    "\nfunction B()\n{\n}\n";

// Each of the three blocks opens with a blank line, so the same text can be appended to a file
// that already holds code. The cutscene's own function comes last, after its two set-up functions,
// and it alone is listed as a cutscene.
TEST(CutsceneScriptText, AddingToAnEmptyFileGivesTheThreeBlocks) {
  EXPECT_EQ(cs::NewCutsceneText("N"),
            "\nfunction N_InitCharacter()\n{\n}\n"
            "\nfunction N_InitValues()\n{\n}\n"
            "\nfunction N()\n{\n}\n");
  EXPECT_EQ(cs::ListCutscenes(cs::NewCutsceneText("N")), Names{"N"});
}

// A header counts only where "function" stands at the very start of a line, so the commented and
// the tabbed one drop out. A name with InitValues or InitCharacter anywhere in it is skipped. The
// name ends at a blank, a parenthesis or the end of the text, which is why "spaced" and "atTheEnd"
// are still found.
TEST(CutsceneScriptText, ListingSkipsSetUpAndValueFunctionsAndNonHeaders) {
  const std::string text =
      "function a()\n{\n}\n"
      "function myInitValuesX()\n{\n}\n"
      "function InitCharacterFor()\n{\n}\n"
      "// function commented()\n"
      "\tfunction indented()\n"
      "x = \"\nfunction inString()\";\n"  // a header at a line start is a header
      "function spaced (int a)\n"
      "function atTheEnd";
  EXPECT_EQ(cs::ListCutscenes(text), (Names{"a", "inString", "spaced", "atTheEnd"}));
  EXPECT_EQ(cs::ListCutscenes(Crlf(text)), (Names{"a", "inString", "spaced", "atTheEnd"}));
  EXPECT_EQ(cs::ListCutscenes("\r\r\rfunction x(\r"), Names{"x"}) << "carriage returns alone end lines too";
  EXPECT_TRUE(cs::ListCutscenes("").empty());
}

// One removal: the text before, the cutscene to take out and the text expected after. Both texts
// are written with line feeds, and the loop derives the carriage return variant from them.
struct RemoveCase {
  const char* name;
  std::string text;
  const char* cutscene;
  std::string want;
};

TEST(CutsceneScriptText, RemovingTakesTheThreeBlocksAndNothingElse) {
  const std::string prologue = "// hand-written\nglobal int x;\n";
  const std::string three =
      "\nfunction C_InitCharacter()\n{\n}\n\nfunction C_InitValues()\n{\n}\n\nfunction C()\n{\n}\n";
  // A block runs from its header to the next header or the end of the text, so the blank line in
  // front of the first removed header stays. Removing B, the last cutscene, therefore leaves one
  // extra "\n" at the end, while removing A leaves that blank line in front of B_InitCharacter.
  const std::vector<RemoveCase> cases = {
      {"first", kTwo, "A",
       prologue +
           "\nfunction B_InitCharacter()\n{\n}\n\nfunction B_InitValues()\n{\n}\n\nfunction B()\n{\n}\n"},
      {"last runs to the end", kTwo, "B",
       prologue + "\nfunction A_InitCharacter()\n{\n}\n\nfunction A_InitValues()\n{\n}\n\nfunction "
                  "A()\n{\n\tB();\n}\n"
                  "\n"},
      {"middle", cs::NewCutsceneText("A") + three + cs::NewCutsceneText("B"), "C",
       cs::NewCutsceneText("A") + cs::NewCutsceneText("B")},
      {"a call of N or MyN is not N", "function MyB()\n{\n\tB();\n}\n" + cs::NewCutsceneText("B"), "B",
       "function MyB()\n{\n\tB();\n}\n\n"},
  };
  // RemoveCutscene edits its argument in place, so each round works on copies and the table keeps
  // its input for the second run with carriage returns.
  for (const RemoveCase& c : cases) {
    std::string text = c.text;
    EXPECT_TRUE(cs::RemoveCutscene(text, c.cutscene)) << c.name;
    EXPECT_EQ(text, c.want) << c.name;
    std::string crlf = Crlf(c.text);
    EXPECT_TRUE(cs::RemoveCutscene(crlf, c.cutscene)) << c.name;
    EXPECT_EQ(crlf, Crlf(c.want)) << c.name << " with carriage returns";
  }
  // An unknown name must return false and leave the text untouched, so a caller can tell that
  // there is nothing to write.
  std::string text = kTwo;
  EXPECT_FALSE(cs::RemoveCutscene(text, "Z"));
  EXPECT_EQ(text, kTwo);
}

TEST(CutsceneScriptText, ReplacingASetUpKeepsItsPlaceOrAppendsIt) {
  // The new set-up ends in a blank line because the block it replaces reaches up to the next
  // header and takes the old blank line with it.
  const std::string setup = "function A_InitCharacter()\n{\n\tAddCharacter(\"s\",\"male\")\n}\n\n";
  std::string text = kTwo;
  cs::ReplaceSetup(text, "A", setup);
  std::string want = kTwo;
  want.replace(want.find("function A_InitCharacter()"),
               std::string("function A_InitCharacter()\n{\n}\n\n").size(), setup);
  EXPECT_EQ(text, want);
  // ListFunctions, unlike ListCutscenes, also names the set-up functions, so it shows that the
  // replaced block kept its position and was not doubled.
  EXPECT_EQ(cs::ListFunctions(text),
            (Names{"A_InitCharacter", "A_InitValues", "A", "B_InitCharacter", "B_InitValues", "B"}));
  std::string crlf = Crlf(kTwo);
  cs::ReplaceSetup(crlf, "A", setup);
  EXPECT_NE(crlf.find("\r\nfunction A_InitCharacter()\n{\n\tAddCharacter"), std::string::npos)
      << "the new lines end in line feeds, the rest is as read";

  // This text has no line end after its last brace. One must be put in before the set-up is
  // appended, or the result would read "}function" and the new header would not start a line.
  std::string lacking = "function Q()\n{\n}";
  cs::ReplaceSetup(lacking, "Q", "function Q_InitCharacter()\n{\n}\n\n");
  EXPECT_EQ(lacking, "function Q()\n{\n}\nfunction Q_InitCharacter()\n{\n}\n\n");
}

// A cast that takes the generator through its branches: a player with a locator, a character with
// neither, a prop that carries its own particle, and a particle fixed to the character itself.
std::vector<cs::CastMember> Cast() {
  cs::CastMember sailor{"sailor", "male", "start", true, {}, {}};
  cs::CastMember guard{"guard", "female", "", false, {}, {}};
  cs::PropLine lantern{
      "R_Hand", "lantern", "lantern", 0.8f, {{"Flame", "particles/sparks.xml", "sparks", 0}}};
  guard.props.push_back(lantern);
  guard.particles.push_back({"Head", "particles/smoke.xml", "smoke", 1});
  return {sailor, guard};
}

TEST(CutsceneScriptText, GeneratedSetUpLinesAndReadingThemBack) {
  // Order matters in the generated lines: a character is added before anything refers to it, and
  // the lantern is attached before the particle that hangs on it by label. An empty locator drops
  // the third argument altogether instead of writing an empty string.
  const std::string setup = cs::GenerateSetup("t_InitCharacter", Cast());
  EXPECT_EQ(setup,
            "function t_InitCharacter()\n{\n"
            "\tAddCharacter(\"sailor\",\"male\",\"start\")\n"
            "\tSetPlayerCharacter(\"sailor\")\n"
            "\tAddCharacter(\"guard\",\"female\")\n"
            "\tAttachObject(\"guard\",\"R_Hand\",\"lantern\",\"lantern\",0.800000)\n"
            "\tAttachParticle(\"lantern\",\"Flame\",\"particles/sparks.xml\",\"sparks\",0)\n"
            "\tAttachParticle(\"guard\",\"Head\",\"particles/smoke.xml\",\"smoke\",1)\n"
            "}\n\n");
  // A whole number scale must still be written with its decimals, 1.000000 and not 1.
  cs::CastMember one{"x", "male", "", false, {{"B", "p", "a", 1.0f, {}}}, {}};
  EXPECT_NE(cs::GenerateSetup("f", {one}).find(",1.000000)"), std::string::npos);

  // In the second round the file has carriage returns but the inserted set-up has line feeds only,
  // so the reader has to cope with mixed line ends in one file.
  for (const std::string& text : {cs::NewCutsceneText("t"), Crlf(cs::NewCutsceneText("t"))}) {
    std::string file = text;
    cs::ReplaceSetup(file, "t", setup);
    const std::vector<cs::ReadCharacter> read = cs::ReadSetupCharacters(file, "t_InitCharacter");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].label, "sailor");
    EXPECT_EQ(read[0].actor, "male");
    EXPECT_EQ(read[0].locator, "start");
    EXPECT_TRUE(read[0].player);
    EXPECT_EQ(read[1].label, "guard");
    EXPECT_EQ(read[1].locator, "");
    EXPECT_FALSE(read[1].player);
  }
  // The generated file compiles.
  std::string file = cs::NewCutsceneText("t");
  cs::ReplaceSetup(file, "t", setup);
  // The generated calls carry no semicolons, so this also checks that the compiler accepts them
  // that way. A result of 0 means that it compiled.
  CSS::Compiler compiler;
  EXPECT_EQ(compiler.CompileText("cutscene_probe.cis", file.c_str()), 0) << file;
}

TEST(CutsceneScriptText, NamesAndLabelsThatCannotBeWrittenAreRefused) {
  struct NameCase {
    const char* name;
    bool ok;
  };
  // The refused names fall into four groups: not an identifier, a reserved word or constant of the
  // script language, a name holding a set-up mark that would hide it from ListCutscenes, and one
  // that is already in the list passed in.
  const NameCase names[] = {{"harbour", true},
                            {"_a1", true},
                            {"", false},
                            {"1a", false},
                            {"a b", false},
                            {"a()", false},
                            {"if", false},
                            {"function", false},
                            {"int", false},
                            {"true", false},
                            {"NULL", false},
                            {"xInitValues", false},
                            {"InitCharacterY", false},
                            {"listed", false},
                            {"a\"", false}};
  for (const NameCase& c : names) {
    std::string why;
    EXPECT_EQ(cs::CheckCutsceneName(c.name, {"listed"}, why), c.ok) << c.name << ": " << why;
  }
  // Labels are written between quotes in a script line, so quotes, backslashes and control
  // characters are refused. So is a closing parenthesis, while an opening one and a blank may
  // stay.
  for (const char* bad : {"", "a\"b", "a)", "a\\b", "a\nb", "a\tb", "\x7f"})
    EXPECT_FALSE(cs::IsSafeLabel(bad)) << bad;
  EXPECT_TRUE(cs::IsSafeLabel("keeper_a (2"));

  std::string why;
  EXPECT_TRUE(cs::CheckCast(Cast(), why));
  // Each fault goes into a fresh copy of the good cast, so a refusal can only come from the one
  // field that was changed.
  std::vector<cs::CastMember> cast = Cast();
  cast[1].props[0].scale = std::nanf("");
  EXPECT_FALSE(cs::CheckCast(cast, why));
  cast = Cast();
  // The fault sits in a particle of a prop, two levels below the character, so the check has to go
  // down that far and its message has to say which field is wrong.
  cast[1].props[0].particles[0].file = "x\")";
  EXPECT_FALSE(cs::CheckCast(cast, why));
  EXPECT_NE(why.find("particle file"), std::string::npos);
}

// Each test starts with a scratch folder that holds just the script file with cutscenes A and B.
class CutsceneScriptFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Put(kTwo); }
  // A failed ASSERT leaves a test early and can skip the clearing in its body, so injected faults
  // are cleared here as well.
  void TearDown() override { sys::ClearAtomicFaults(); }
  void Put(const std::string& bytes) { ASSERT_TRUE(sys::WriteFileAtomic(path, bytes)); }
  std::string Get() const {
    std::string bytes;
    sys::ReadWholeFile(path, bytes);
    return bytes;
  }
  // Directory order is unspecified, so comparing this list is only reliable while a single entry
  // is expected.
  std::vector<std::string> Entries() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename().string());
    return out;
  }

  // Members are initialised in the order they are declared: the path needs the folder and the file
  // object needs the path, so these three must stay in this order.
  testutil::ScratchDir dir;
  std::string path = dir / "editor_cutscenes.cis";
  cs::cl_CutsceneScriptFile file{path};
};

TEST_F(CutsceneScriptFileTest, OperationsReadAfreshAndKeepOutsideEdits) {
  EXPECT_EQ(file.List(), (Names{"A", "B"}));
  // Changed compares the file on disk with its state at the last List, so it is false straight
  // after one.
  EXPECT_FALSE(file.Changed());
  Put("// edited elsewhere\n" + kTwo);
  ASSERT_TRUE(file.Add("C"));
  EXPECT_EQ(Get(), "// edited elsewhere\n" + kTwo + cs::NewCutsceneText("C"));
  testutil::TraceCapture trace;
  EXPECT_FALSE(file.Add("C")) << "a second C";
  EXPECT_FALSE(file.Add("no good"));
  EXPECT_TRUE(trace.Contains("not added"));
  // Remove and SaveSetup follow each other without a List between them, so each must work on what
  // the previous call wrote.
  ASSERT_TRUE(file.Remove("A"));
  ASSERT_TRUE(file.SaveSetup("B", Cast()));
  EXPECT_EQ(file.List(), (Names{"B", "C"}));
  const std::string saved = Get();
  EXPECT_EQ(saved.rfind("// edited elsewhere\n", 0), 0u);
  ASSERT_TRUE(file.SaveSetup("B", Cast()));
  EXPECT_EQ(Get(), saved) << "saving the same cast again changes no byte";
  EXPECT_EQ(cs::ReadSetupCharacters(saved, "B_InitCharacter").size(), 2u);
}

TEST_F(CutsceneScriptFileTest, AFileReplacedBehindTheListIsSeen) {
  // Called for its side effect: it records the state that the later Changed calls compare with.
  file.List();
  EXPECT_FALSE(file.Changed());
  const std::string other = dir / "other.cis";
  ASSERT_TRUE(sys::WriteFileAtomic(other, cs::NewCutsceneText("Z")));
  fs::rename(other, path);
  EXPECT_TRUE(file.Changed()) << "a rename within the same second still differs at full precision";
  EXPECT_EQ(file.List(), Names{"Z"});
  fs::remove(path);
  EXPECT_TRUE(file.Changed());
  EXPECT_TRUE(file.List().empty());
  // Listing a missing file records its absence as the known state, so the removal is reported once
  // and not again on each later check.
  EXPECT_FALSE(file.Changed());
}

TEST_F(CutsceneScriptFileTest, AFailedWriteLeavesTheFileAsItWas) {
  struct FaultCase {
    const char* name;
    bool readOnly;
    sys::AtomicStep step;
  };
  // The read-only row never uses its step, since it is the file's attribute that makes the write
  // fail.
  for (const FaultCase& c : {FaultCase{"read-only", true, sys::AtomicStep::Write},
                             FaultCase{"write fails halfway", false, sys::AtomicStep::Write},
                             FaultCase{"rename fails", false, sys::AtomicStep::Rename}}) {
    if (c.readOnly) {
      ASSERT_TRUE(sys::SetReadOnly(path, true));
    } else {
      // All three operations below must fail on this one injection, so it has to stay in force
      // until ClearAtomicFaults.
      sys::InjectAtomicFault(c.step, 1, 20, true);
    }
    testutil::TraceCapture trace;
    EXPECT_FALSE(file.Add("C")) << c.name;
    EXPECT_FALSE(file.Remove("A")) << c.name;
    EXPECT_FALSE(file.SaveSetup("A", Cast())) << c.name;
    sys::ClearAtomicFaults();
    EXPECT_TRUE(trace.Contains("could not be written")) << c.name;
    EXPECT_EQ(Get(), kTwo) << c.name;
    EXPECT_EQ(Entries(), Names{"editor_cutscenes.cis"}) << c.name << ": no temporary stays";
    bool readOnly = false;
    ASSERT_TRUE(sys::IsReadOnly(path, readOnly));
    EXPECT_EQ(readOnly, c.readOnly) << c.name << ": a read-only file is never made writable";
    // The attribute is lifted again so that the next rounds meet their own fault and the final Add
    // can write.
    if (c.readOnly) {
      ASSERT_TRUE(sys::SetReadOnly(path, false));
    }
  }
  EXPECT_TRUE(file.Add("C")) << "writing works again";
}

TEST_F(CutsceneScriptFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  // A folder where the file should be reads as nothing, yet is there.
  fs::remove(path);
  // Add creates a file that is missing, so it must tell a path that is absent from one that exists
  // but cannot be read, and refuse the second.
  fs::create_directories(path);
  testutil::TraceCapture trace;
  EXPECT_FALSE(file.Add("C"));
  EXPECT_TRUE(trace.Contains("cannot be read"));
  EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(CutsceneScriptFileTest, AMissingFileListsNothingAndIsCreatedByAdd) {
  fs::remove(path);
  EXPECT_TRUE(file.List().empty());
  // Only Add may create the file. Remove and SaveSetup need a cutscene that is already there, so
  // they fail and leave nothing on disk.
  EXPECT_FALSE(file.Remove("A"));
  EXPECT_FALSE(file.SaveSetup("A", Cast()));
  EXPECT_FALSE(fs::exists(path));
  ASSERT_TRUE(file.Add("first"));
  EXPECT_EQ(Get(), cs::NewCutsceneText("first"));
}

}  // namespace

}  // namespace cutscene_script_test
