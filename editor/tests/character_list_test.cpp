// "characters/characters.xml" from the editor's side: the sort, reading one entry,
// writing and removing entries, and the game's actor manager reading every file the
// editor writes (and the editor every file the game reads), with failed saves that
// leave the old file whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "editor/character_list.h"
#include "foundation/string.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"
#include "foundation/variant.h"
#include "foundation/resource.h"
#include "game/actor_manager.h"

namespace character_list_test {

namespace {

namespace fs = std::filesystem;
using editor::kCharacterListFile;

// The entries' labels in file order; "-" for a child without one.
std::string Labels(const base::Variant& root) {
  std::string out;
  for (int i = 0; i < root.Count(); ++i) {
    base::String label;
    // Children of each kind count here, comment nodes included, so kList reads as
    // "-,male,box,crate": the leading "-" is its XML comment, which has no "label".
    const base::Variant* child = root.ChildAt(i);
    if (!out.empty()) out += ",";
    out += child->GetAttributeString("label", label) ? label.CStr() : "-";
  }
  return out;
}

// Writes a node with its attributes and children as text, so that one string comparison covers a
// whole entry and a failure prints both sides.
std::string Xml(const base::Variant& node) {
  base::Text text;
  base::Variant::WriteXmlNode(text, node, 0);
  return text.CStr();
}

// ---- the sort -------------------------------------------------------------------------

struct SortCase {
  const char* name;
  // Comma-separated labels in file order. An entry shown as "-" gets no "label" attribute at all,
  // which is not the same as an empty label.
  const char* entries;  // "-" stands for an entry without "label"
  const char* sorted;
};

class SortTest : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortTest, ByteOrderStableAndUnlabelledEntriesStay) {
  base::Variant root;
  root.SetElement("Characters");
  std::string entries = GetParam().entries;
  int n = 0;
  // The bound is <= so that the last piece, which has no comma after it, is still handled. For
  // "b,A,a" (size 5) the pieces start at 0, 2 and 4; the next start is 6 and ends the loop.
  for (size_t start = 0; start <= entries.size();) {
    size_t end = entries.find(',', start);
    if (end == std::string::npos) end = entries.size();
    const std::string label = entries.substr(start, end - start);
    base::Variant& entry = root.AppendElement("Character");
    if (label != "-") entry.Attribute("label")->SetString(label.c_str());
    entry.Attribute("n")->SetInt(n++);
    start = end + 1;
  }
  editor::SortEntriesByLabel(root);
  EXPECT_EQ(Labels(root), GetParam().sorted);
}

// Labels alone cannot show whether equal ones changed places, so each entry carries its starting
// index in "n". b0 a1 b2 a3 must become a1 a3 b0 b2, read back as "1302".
TEST(SortTest, EqualLabelsKeepTheirOrder) {
  base::Variant root;
  root.SetElement("Characters");
  for (const char* label : {"b", "a", "b", "a"}) root.AppendElement("Character").Attribute("label")->SetString(label);
  for (int i = 0; i < 4; ++i) root.ChildAt(i)->Attribute("n")->SetInt(i);
  editor::SortEntriesByLabel(root);
  std::string order;
  for (int i = 0; i < 4; ++i) order += std::to_string(root.ChildAt(i)->FindAttribute("n")->AsInt());
  EXPECT_EQ(order, "1302");
}

// An unlabelled entry is a barrier as well as a fixed point: "c,b,-,a,0" is sorted on each side of
// the "-" into "b,c" and "0,a", and nothing crosses it. "HighBytesLast" needs bytes compared as
// unsigned: 0xC3 is 195 and comes after 'z' (122), while as a signed char it would be negative and
// come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, SortTest,
    ::testing::Values(SortCase{"ByteOrder", "b,A,a", "A,a,b"},
                      SortCase{"CapitalsFirst", "zed,apple,Zed,Apple", "Apple,Zed,apple,zed"},
                      SortCase{"DigitsAsText", "9,10,1", "1,10,9"},
                      SortCase{"HighBytesLast", "\xC3\xA9t\xC3\xA9,zoo,Ab", "Ab,zoo,\xC3\xA9t\xC3\xA9"},
                      SortCase{"UnlabelledNeverMoves", "c,b,-,a,0", "b,c,-,0,a"},
                      SortCase{"UnlabelledAtTheEnds", "-,z,y,-", "-,y,z,-"},
                      SortCase{"OnlyUnlabelled", "-,-", "-,-"}, SortCase{"One", "x", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the file -------------------------------------------------------------------------

const char* const kList =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<Actors>\n"
    "  <!-- kept by every write -->\n"
    "  <Character label=\"male\" animations=\"female\">\n"
    "    <Mesh file=\"characters/male/Male_Mesh.XML\" material_file=\"characters/male/Male_Material.txt\">"
    "<Material label=\"Body\" shader=\"lambert\" texture=\"texture0\"/></Mesh>\n"
    "    <Skeleton file=\"characters/male/MALE_skeleton.xml\"/>\n"
    "    <Texture label=\"texture0\" file=\"characters/male/texture0.tga\" size=\"256\"/>\n"
    "    <Notes text=\"an editor keeps what it does not know\"/>\n"
    "  </Character>\n"
    "  <Character label=\"box\" type=\"misc\"/>\n"
    "  <Prop label=\"crate\" type=\"occluder\" needsrotation=\"1\"/>\n"
    "</Actors>\n";

// Gives each test a fresh copy of kList in a scratch folder that is also the working directory.
// That matters because the list's path is relative and RemoveCharacter takes no path, so it can be
// pointed at the scratch copy only in this way.
class CharacterListTest : public ::testing::Test {
 protected:
  // The old directory is saved before the change, and the "characters" folder must exist before
  // the list can be written into it.
  void SetUp() override {
    old = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directories("characters");
    testutil::WriteText(kCharacterListFile, kList);
  }
  // Runs even when an ASSERT ended the test early, so a fault still armed at that point cannot hit
  // the next test. The working directory goes back before the scratch folder member is destroyed.
  void TearDown() override {
    sys::ClearAtomicFaults();
    fs::current_path(old);
  }
  // Binary mode keeps the line ends as they are, so comparisons are of exact bytes. A file that
  // cannot be opened gives an empty string.
  static std::string Read() {
    std::ifstream in(kCharacterListFile, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static base::Variant Tree() {
    base::Variant root;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed load the test is marked as failed but goes on with the tree it got.
    EXPECT_TRUE(base::Variant::LoadXml(root, kCharacterListFile));
    return root;
  }
  // The game's reading of the same file: "label:type:turned" per actor, by label.
  static std::string GameView() {
    // A new manager for each call, so the answer comes from the file as it is now and not from
    // actors read earlier.
    cl_ActorManager manager;
    if (!manager.LoadCharacterList(kCharacterListFile)) return "unreadable";
    std::string out;
    manager.ForEachActor([&](cl_Actor& a) {
      if (!out.empty()) out += ",";
      // For kList this gives "box:misc,crate:occluder:t,male:character:t": "male" has no type and
      // counts as a turned "character", "crate" is turned by its "needsrotation", and "box" is not
      // turned.
      out.append(a.label.CStr()).append(":").append(a.type.CStr()).append(a.rotate ? ":t" : "");
    });
    return out;
  }

  testutil::ScratchDir dir;
  fs::path old;
};

TEST_F(CharacterListTest, ReadingAnEntryGivesItsLowerCaseFileNames) {
  editor::CharacterEntry read;
  ASSERT_TRUE(editor::ReadCharacterEntry(kCharacterListFile, "male", read));
  EXPECT_EQ(std::string(read.mesh.CStr()), "male_mesh.xml");
  EXPECT_EQ(std::string(read.material.CStr()), "male_material.txt");
  EXPECT_EQ(std::string(read.skeleton.CStr()), "male_skeleton.xml");
  EXPECT_EQ(std::string(read.animations.CStr()), "female");
  // Lower-casing touches just the separate file names; the entry itself still holds
  // "Male_Mesh.XML" and "MALE_skeleton.xml" as the file has them.
  EXPECT_EQ(Xml(read.entry), Xml(*Tree().FindChildWhere("label", "male")));

  // A label without an entry (the comparison is exact): a new one in the editor's form.
  ASSERT_TRUE(editor::ReadCharacterEntry(kCharacterListFile, "Male", read));
  EXPECT_EQ(Xml(read.entry), Xml(editor::MakeCharacterEntry("Male")));
  // Being found at position 0 means that the text starts with this tag.
  EXPECT_EQ(Xml(read.entry).substr(0, 80).find("<Character label=\"Male\" animations=\"male\">"), 0u);
  EXPECT_TRUE(read.mesh.IsEmpty() && read.skeleton.IsEmpty() && read.material.IsEmpty());
  // The order of these two children is relied on elsewhere: OldEntry in the character set-up tests
  // takes ChildAt(0) of a new entry as its "Mesh".
  EXPECT_EQ(read.entry.ChildAt(0)->GetName(), std::string("Mesh"));
  EXPECT_EQ(read.entry.ChildAt(1)->GetName(), std::string("Skeleton"));
  EXPECT_EQ(std::string(read.animations.CStr()), "male");

  // An unreadable list leaves the working entry alone.
  testutil::WriteText(kCharacterListFile, "<Actors><Character label=\"a\">");
  // The text written above does not close its root element, so the load fails.
  testutil::TraceCapture trace;
  EXPECT_FALSE(editor::ReadCharacterEntry(kCharacterListFile, "male", read));
  // "Male" is left from the read before; a failed read must not clear or half fill what the caller
  // is working on.
  EXPECT_EQ(read.entry.FindAttribute("label")->AsCString(), std::string("Male"));
}

TEST_F(CharacterListTest, WritingReplacesOrAppendsSortsAndKeepsTheRest) {
  base::Variant entry = editor::MakeCharacterEntry("Ann");
  ASSERT_TRUE(editor::WriteCharacterEntry(kCharacterListFile, entry));
  ASSERT_TRUE(editor::WriteCharacterEntry(kCharacterListFile, entry));  // twice: still one
  base::Variant root = Tree();
  EXPECT_EQ(std::string(root.GetName()), "Actors");
  // Ann was appended after crate and moved to the front by the sort, since 'A' (65) is below 'b'
  // (98). The comment node has no label and holds its place.
  EXPECT_EQ(Labels(root), "-,Ann,box,crate,male") << "the comment stays first, the rest by bytes";
  EXPECT_EQ(Xml(*root.FindChildWhere("label", "Ann")), Xml(entry));
  EXPECT_NE(Read().find("an editor keeps what it does not know"), std::string::npos);
  // rfind with position 0 can match at the start and nowhere else, so this checks that the file
  // begins with the declaration.
  EXPECT_EQ(Read().rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);

  // Replacing keeps the entry's own children as the working copy has them.
  base::Variant male = *root.FindChildWhere("label", "male");
  male.Attribute("type")->SetString("animal");
  ASSERT_TRUE(editor::WriteCharacterEntry(kCharacterListFile, male));
  EXPECT_EQ(Xml(*Tree().FindChildWhere("label", "male")), Xml(male));
  // Changing the type to "animal" leaves the actor turned, while "misc" for box does not turn it.
  EXPECT_EQ(GameView(), "Ann:character:t,box:misc,crate:occluder:t,male:animal:t");

  // No entry without a label.
  testutil::TraceCapture trace;
  // The label is the key by which an entry is found and replaced, so an empty one is refused and
  // the file keeps its five children.
  EXPECT_FALSE(editor::WriteCharacterEntry(kCharacterListFile, editor::MakeCharacterEntry("")));
  EXPECT_EQ(Labels(Tree()), "-,Ann,box,crate,male");
}

TEST_F(CharacterListTest, RemovingTakesEveryEntryOfTheLabelAndAnAbsentOneChangesNothing) {
  base::Variant root = Tree();
  // The duplicate is put in by hand and saved directly, since WriteCharacterEntry would replace
  // the first "box" and not add a second.
  root.Append(*root.FindChildWhere("label", "box"));
  ASSERT_TRUE(base::Variant::SaveXml(root, kCharacterListFile));
  ASSERT_TRUE(editor::RemoveCharacterEntries(kCharacterListFile, "box"));
  // Removing does not sort: male still stands before crate, as in kList.
  EXPECT_EQ(Labels(Tree()), "-,male,crate");

  const std::string before = Xml(Tree());
  ASSERT_TRUE(editor::RemoveCharacterEntries(kCharacterListFile, "nobody"));
  // The trees are compared, not the bytes, so this does not settle whether the file was written
  // again.
  EXPECT_EQ(Xml(Tree()), before);
  EXPECT_EQ(GameView(), "crate:occluder:t,male:character:t");
}

TEST_F(CharacterListTest, DeletingACharacterRetiresItsActorAndRereadsTheManagersList) {
  testutil::TraceCapture trace;
  EXPECT_FALSE(editor::RemoveCharacter("box")) << "no manager, nothing happens";
  EXPECT_EQ(Read(), kList);

  cl_ActorManager manager;
  ASSERT_TRUE(manager.LoadCharacterList(kCharacterListFile));
  // The pointer is kept across the removal on purpose: it is compared after the failed save and
  // read again once the actor is retired.
  cl_Actor* box = manager.PeekActor("box");
  ASSERT_NE(box, nullptr);
  // A save that fails changes nothing else either.
  sys::InjectAtomicFault(sys::AtomicStep::Rename, 1);
  // The file has to be saved first and the manager changed after that; otherwise this failure
  // would leave a list with "box" and a manager without it.
  EXPECT_FALSE(editor::RemoveCharacter("box"));
  sys::ClearAtomicFaults();
  EXPECT_EQ(manager.PeekActor("box"), box);
  EXPECT_EQ(Read(), kList);

  ASSERT_TRUE(editor::RemoveCharacter("box"));
  EXPECT_EQ(Labels(Tree()), "-,male,crate");
  EXPECT_EQ(manager.PeekActor("box"), nullptr);
  EXPECT_EQ(manager.GetActorCount(), 2u);
  EXPECT_EQ(std::string(box->label.CStr()), "box") << "the record outlives its entry, for whoever holds it";
  std::string listed;
  // Reads the manager's own copy of the list, which must have been loaded again after the removal.
  // The comment node does not show up among these children, so no empty name is listed.
  for (base::PackedTree::Node entry : base::EntryChildren(manager.GetCharacterList().Root()))
    listed += std::string(base::EntryAttribute(entry, "label").CStr()) + ";";
  EXPECT_EQ(listed, "male;crate;");
  // The actors read before keep their descriptions.
  EXPECT_EQ(manager.PeekActor("male")->GetTextureSize(), 256);

  // A label without an entry counts as success, as it does for RemoveCharacterEntries, and retires
  // no actor.
  ASSERT_TRUE(editor::RemoveCharacter("nobody"));
  EXPECT_EQ(manager.GetActorCount(), 2u);
}

TEST_F(CharacterListTest, AReadOnlyListIsMadeWritableWithATraceLine) {
  ASSERT_TRUE(sys::SetReadOnly(kCharacterListFile, true));
  testutil::TraceCapture trace;
  ASSERT_TRUE(editor::WriteCharacterEntry(kCharacterListFile, editor::MakeCharacterEntry("ann")));
  EXPECT_TRUE(trace.Contains("was read-only; it is made writable"));
  // Starts at the opposite of the expected value, so the check cannot pass on a result that was
  // not filled in.
  bool readOnly = true;
  ASSERT_TRUE(sys::IsReadOnly(kCharacterListFile, readOnly));
  EXPECT_FALSE(readOnly);
  EXPECT_EQ(Labels(Tree()), "-,ann,box,crate,male");
}

// A save that fails at any step leaves the old bytes, and a write-protected list
// protected again.
struct FaultCase {
  const char* name;
  sys::AtomicStep step;
  bool readOnly;
  bool remove;
};

// The fixture is not parameterised itself, so WithParamInterface adds the case to it while SetUp
// and TearDown stay shared.
class SaveFaultTest : public CharacterListTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SaveFaultTest, TheOldFileStaysWhole) {
  const FaultCase& c = GetParam();
  const std::string before = Read();
  if (c.readOnly) {
    ASSERT_TRUE(sys::SetReadOnly(kCharacterListFile, true));
  }
  testutil::TraceCapture trace;
  sys::InjectAtomicFault(c.step, 1, 20);
  // "male" is in kList and "ann" is not, so both branches have a real change to save.
  const bool saved = c.remove ? editor::RemoveCharacterEntries(kCharacterListFile, "male")
                              : editor::WriteCharacterEntry(kCharacterListFile, editor::MakeCharacterEntry("ann"));
  // Cleared before the checks, so that the armed fault cannot touch anything that runs after the
  // save.
  sys::ClearAtomicFaults();
  EXPECT_FALSE(saved);
  EXPECT_TRUE(trace.Contains("could not be saved"));
  EXPECT_EQ(Read(), before);
  bool readOnly = false;
  ASSERT_TRUE(sys::IsReadOnly(kCharacterListFile, readOnly));
  // A write to a protected list takes the protection off, as the test above shows, so a failed
  // save has to put it back; an unprotected list must not gain it.
  EXPECT_EQ(readOnly, c.readOnly);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("characters")) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"characters.xml"}) << "no temporary file stays behind";
}

// Between them the cases fail at each of three steps, with a protected list for the sync and the
// rename, and cover both writing and removing.
INSTANTIATE_TEST_SUITE_P(Cases, SaveFaultTest,
                         ::testing::Values(FaultCase{"WriteFails", sys::AtomicStep::Write, false, false},
                                           FaultCase{"SyncFails", sys::AtomicStep::Sync, true, false},
                                           FaultCase{"RenameFails", sys::AtomicStep::Rename, true, true},
                                           FaultCase{"RemoveWriteFails", sys::AtomicStep::Write, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CharacterListTest, AMissingOrDamagedListIsNeitherWrittenNorMade) {
  testutil::TraceCapture trace;
  fs::remove(kCharacterListFile);
  EXPECT_FALSE(editor::WriteCharacterEntry(kCharacterListFile, editor::MakeCharacterEntry("ann")));
  EXPECT_FALSE(editor::RemoveCharacterEntries(kCharacterListFile, "ann"));
  // Neither call may create a list with just the new entry in it when the old one is gone.
  EXPECT_FALSE(fs::exists(kCharacterListFile));
  testutil::WriteText(kCharacterListFile, "<Actors><Character label=\"a\">");
  EXPECT_FALSE(editor::WriteCharacterEntry(kCharacterListFile, editor::MakeCharacterEntry("ann")));
  EXPECT_EQ(Read(), "<Actors><Character label=\"a\">");
}

// Every list the game reads, the editor reads and writes back so that the game reads
// the same actors plus the written one.
std::string GuideExample() {
  // The path is built on the source folder, because the working directory is the scratch folder
  // while the tests run.
  std::ifstream in(QUARVEL_SOURCE_DIR "/docs/making-a-game.md", std::ios::binary);
  const std::string guide((std::istreambuf_iterator<char>(in)), {});
  const size_t section = guide.find("\n## Actors\n");
  const size_t begin = guide.find("```xml\n", section);
  // 7 is the length of the opening fence, "```xml" and its line end. If the fence was not found,
  // begin + 7 wraps round to a small number; that does no harm, since the next line checks begin
  // before the result is used.
  const size_t end = guide.find("```", begin + 7);
  if (section == std::string::npos || begin == std::string::npos || end == std::string::npos) return "";
  return guide.substr(begin + 7, end - begin - 7);
}

std::string DemoList() {
  std::ifstream in(QUARVEL_SOURCE_DIR "/data/characters/characters.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CharacterListTest, EachSideReadsWhatTheOtherWrites) {
  // The "bare" list has a root and children with other names and loose text between them: both
  // sides must go by the attributes and not by the element names.
  const std::pair<const char*, std::string> lists[] = {
      {"guide", GuideExample()},
      {"demo", DemoList()},
      {"fixture", kList},
      {"bare", "<x><a label=\"q\" type=\"handheld\"/>text between<b label=\"p\"/></x>"},
  };
  for (const auto& [name, text] : lists) {
    SCOPED_TRACE(name);
    // A guide or demo file that has moved, or a guide without its example, arrives here as an
    // empty string and fails, so the case cannot pass without testing anything.
    ASSERT_FALSE(text.empty());
    testutil::WriteText(kCharacterListFile, text);
    const std::string game = GameView();
    ASSERT_NE(game, "unreadable");
    base::Variant root = Tree();
    for (const std::string& label : {std::string("zz"), std::string("AA")}) {
      base::Variant entry = editor::MakeCharacterEntry(label.c_str());
      entry.Attribute("type")->SetString("misc");
      ASSERT_TRUE(editor::WriteCharacterEntry(kCharacterListFile, entry));
    }
    // The game's table is sorted by label: the new ones at its ends.
    EXPECT_EQ(GameView(), "AA:misc," + game + ",zz:misc");
    ASSERT_TRUE(editor::RemoveCharacterEntries(kCharacterListFile, "zz"));
    ASSERT_TRUE(editor::RemoveCharacterEntries(kCharacterListFile, "AA"));
    EXPECT_EQ(GameView(), game);
    base::Variant back = Tree();
    // Only the number of children is compared, because the two writes sorted the file and the
    // order may differ from the first one. GameView goes by label and is not affected by that.
    EXPECT_EQ(root.Count(), back.Count());
  }
}

}  // namespace

}  // namespace character_list_test
