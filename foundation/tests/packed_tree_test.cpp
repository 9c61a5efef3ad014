/*
 * Checks the packed tree, which keeps a whole tree in one array of 32-bit words, from three sides:
 * the exact words written, the accessors that read them, and the stored byte form. Trees are built
 * from a Variant or from XML text, and ToVariant brings them back for comparison with SameTree.
 * Stored bytes are edited through U32 and PutU32, either to give the labels other ids or to damage
 * them. The fixture sends trace output to g_traced, so a rejected read can be checked for its
 * message.
 */
#include "foundation/packed_tree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/tests/variant_compare.h"
#include "foundation/trace.h"
#include "foundation/variant.h"

namespace base {

namespace packed_tree_test {
namespace {

using testing_support::SameTree;
using Node = PackedTree::Node;

std::vector<std::string> g_traced;

class PackedTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    g_traced.clear();
    SetTraceOutput([](const char* text) { g_traced.emplace_back(text); });
  }
  void TearDown() override { SetTraceOutput(nullptr); }

  static std::string Stored(const PackedTree& tree) {
    std::ostringstream out;
    EXPECT_TRUE(tree.Write(out));
    return out.str();
  }
};

// Reads a word in host byte order. memcpy is used because the offset may follow label texts of any
// length and need not be aligned. The caller must keep at + 4 within the string.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
void PutU32(std::string& s, size_t at, uint32_t v) { std::memcpy(s.data() + at, &v, 4); }

TEST_F(PackedTreeTest, StringNodeSizes) {
  // A string node takes a tag word, a length word and the text with its terminating zero, rounded
  // up to whole words. "abc" needs 4 bytes, so 2 + 1 = 3 words; "abcd" needs 5, so 2 + 2 = 4;
  // "abcdefgh" needs 9, so 2 + 3 = 5.
  for (auto [text, words] :
       std::vector<std::pair<const char*, uint32_t>>{{"", 3}, {"abc", 3}, {"abcd", 4}, {"abcdefgh", 5}}) {
    Variant v;
    v.SetString(text);
    PackedTree tree;
    tree.FromVariant(v);
    EXPECT_EQ(tree.Count(), static_cast<int32_t>(words)) << text;
    EXPECT_EQ(PackedTree::NodeSize(tree.Root()), words);
    EXPECT_STREQ(PackedTree::AsString(tree.Root()), text);
  }
}

TEST_F(PackedTreeTest, ElementLayout) {
  Variant v;
  v.SetElement("a");
  v.Attribute("x")->SetInt(1);
  v.Attribute("y")->SetDouble(2.5);
  PackedTree tree;
  tree.FromVariant(v);
  float f = 2.5f;
  uint32_t fbits;
  std::memcpy(&fbits, &f, 4);
  // The seven header words are tag, size in words, label, attribute count, attribute table offset,
  // child count and child table offset. The pair for x follows at 7..9 and the pair for y at
  // 10..12, as label, tag and value. The table at 13 holds 7 and 10, counted from the start of the
  // element. Without children the child table offset is 15, the end of the node.
  std::vector<uint32_t> expected = {
      4, 15, LabelDictionary::Find("a"), 2, 13,    0, 15, LabelDictionary::Find("x"),
      1, 1,  LabelDictionary::Find("y"), 2, fbits, 7, 10};
  ASSERT_EQ(tree.Count(), 15);
  EXPECT_EQ(std::vector<uint32_t>(tree.Words(), tree.Words() + 15), expected);
}

TEST_F(PackedTreeTest, Accessors) {
  PackedTree tree;
  ASSERT_TRUE(tree.ScanXml(
      "<r n=\"5\" f=\"2.75\" s=\"str\" e=\"\"><c k=\"1\"/>text<d/><c k=\"2\"/><c k=\"3\"/></r>", SIZE_MAX));
  Node r = tree.Root();
  int i = -1;
  float f = -1;
  String s;
  // The getters report whether the attribute exists, not whether its type fits. The int 5 asked
  // for as a string yields this message text, the float 2.75 asked for as an int is cut to 2, and
  // "str" becomes 0.
  EXPECT_TRUE(PackedTree::GetAttributeString(r, "n", s));
  EXPECT_STREQ(s.CStr(), "error: not a string");
  EXPECT_TRUE(PackedTree::GetAttributeInt(r, "f", i));
  EXPECT_EQ(i, 2);
  EXPECT_TRUE(PackedTree::GetAttributeFloat(r, "n", f));
  EXPECT_EQ(f, 5.0f);
  EXPECT_TRUE(PackedTree::GetAttributeInt(r, "s", i));
  EXPECT_EQ(i, 0);
  EXPECT_FALSE(PackedTree::GetAttributeInt(r, "never_seen_label", i));
  EXPECT_EQ(LabelDictionary::Find("never_seen_label"), 0u);  // not added by the by-text getters
  EXPECT_EQ(PackedTree::FindAttribute(nullptr, "n"), nullptr);

  // The index counts matching elements from zero, not children. The c elements are children 0, 3
  // and 4, so index 1 gives the one with k=2 and index 3 finds none.
  Node second = PackedTree::FindChildElement(r, LabelDictionary::Find("c"), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(PackedTree::GetAttributeInt(second, "k", i));
  EXPECT_EQ(i, 2);
  EXPECT_EQ(PackedTree::FindChildElement(r, LabelDictionary::Find("c"), 3), nullptr);
  EXPECT_EQ(PackedTree::Child(r, 5), nullptr);
  EXPECT_EQ(PackedTree::Child(r, -1), nullptr);

  // A void attribute value counts as missing.
  Variant v;
  v.SetElement("v");
  v.Attribute("nothing");
  PackedTree withVoid;
  withVoid.FromVariant(v);
  EXPECT_FALSE(PackedTree::GetAttributeInt(withVoid.Root(), "nothing", i));

  PackedTree copy;
  copy.CopyFrom(second);
  EXPECT_EQ(copy.Count(), static_cast<int32_t>(PackedTree::NodeSize(second)));
  EXPECT_EQ(copy.Capacity(), copy.Count());
  // This must stay after the last use of r and second, which point into the words being replaced.
  tree.CopyFrom(PackedTree::Child(tree.Root(), 0));  // from inside its own buffer
  EXPECT_EQ(PackedTree::LabelId(tree.Root()), LabelDictionary::Find("c"));
}

// Text read from XML packs as a string node; comments are left out.
void TextNodesToStrings(Variant& v) {
  // Changes the tree in place so that it matches what packing gives back. Comments are just
  // cleared inside the loop, because removing them there would shift the indexes still to be
  // visited; CompactChildren drops the empty slots at the end.
  for (int i = 0; i < v.Count(); ++i) {
    Variant& child = *v.ChildAt(i);
    if (child.IsElement() && static_cast<dt_element*>(child.Value())->kind == dt_element::NodeKind::Comment) {
      child.Clear();
    } else if (child.IsElement() &&
               static_cast<dt_element*>(child.Value())->kind == dt_element::NodeKind::Text) {
      // The text belongs to the element that SetString replaces, so it is copied first.
      String text(child.GetName());
      child.SetString(text.CStr());
    } else {
      TextNodesToStrings(child);
    }
  }
  v.CompactChildren();
}

TEST_F(PackedTreeTest, VariantRoundTrip) {
  Variant v;
  ASSERT_TRUE(Variant::LoadXml(v, QUARVEL_TEST_DATA "/sample.xml"));
  v.Attribute("d")->SetDouble(0.1);
  int local;
  v.Attribute("p")->SetPointer(&local);
  PackedTree tree;
  tree.FromVariant(v);
  Variant back;
  PackedTree::ToVariant(tree.Root(), back);
  // Doubles come back as floats and pointers as empty values.
  v.Attribute("d")->SetFloat(0.1f);
  v.Attribute("p")->Clear();
  TextNodesToStrings(v);
  EXPECT_TRUE(SameTree(v, back));
}

// Renumbers every label of a stored tree, as another run's dictionary would.
// A negative shift counts down from it, turning the keys' order around.
std::string WithForeignIds(const std::string& stored, int64_t shift) {
  // The stored form is a list of entries (key, text length, text) closed by a zero key, then the
  // byte count of the word array, then the words. The first loop renumbers the keys and remembers
  // the mapping; the second walks the elements and applies it to their labels. Key 5 becomes
  // 100005 with a shift of 100000, and 999995 with -1000000. No key may map to 0, which would end
  // the list early.
  std::string out = stored;
  size_t at = 0;
  std::map<uint32_t, uint32_t> map;
  while (uint32_t key = U32(out, at)) {
    const uint32_t foreign = shift >= 0 ? uint32_t(key + shift) : uint32_t(-shift - key);
    map[key] = foreign;
    PutU32(out, at, foreign);
    at += 8 + U32(out, at + 4);
  }
  size_t words = at + 8;
  uint32_t count = U32(out, at + 4) / 4;
  auto word = [&](uint32_t i) { return U32(out, words + 4 * i); };
  auto relabel = [&](uint32_t i) {
    // Zero stands for no label and stays. A label that the stored dictionary lacks makes at()
    // throw.
    if (uint32_t id = word(i)) PutU32(out, words + 4 * i, map.at(id));
  };
  std::vector<uint32_t> pending = {0};
  while (!pending.empty() && count) {
    uint32_t e = pending.back();
    pending.pop_back();
    if (word(e) != PackedTree::kElement) continue;
    relabel(e + 2);
    // Table entries are relative to the element, so e is added twice: once to reach the table and
    // once to reach the pair it names, whose first word is the label.
    for (uint32_t i = 0; i < word(e + 3); ++i) relabel(e + word(e + word(e + 4) + i));
    for (uint32_t i = 0; i < word(e + 5); ++i) pending.push_back(e + word(e + word(e + 6) + i));
  }
  return out;
}

TEST_F(PackedTreeTest, StoredTreeReadsBackUnderOtherLabelIds) {
  PackedTree scanned;
  ASSERT_TRUE(PackedTree::LoadXml(scanned, QUARVEL_TEST_DATA "/sample.xml"));
  Variant expected;
  PackedTree::ToVariant(scanned.Root(), expected);

  std::string stored = WithForeignIds(Stored(scanned), 100000);
  ASSERT_NE(stored, Stored(scanned));
  PackedTree read;
  ASSERT_TRUE(read.Read(stored.data(), stored.size()));
  EXPECT_EQ(PackedTree::LabelId(read.Root()), LabelDictionary::Find("Scene"));
  Variant back;
  PackedTree::ToVariant(read.Root(), back);
  EXPECT_TRUE(SameTree(expected, back));

  // Keys stored in descending order, followed by other bytes: the tree reads alike
  // and says where it ended.
  const std::string reversed = WithForeignIds(Stored(scanned), -1000000);
  const std::string followed = reversed + "more";
  size_t used = 0;
  Variant fromMemory;
  ASSERT_TRUE(fromMemory.LoadPacked(followed.data(), followed.size(), used));
  EXPECT_EQ(used, reversed.size());
  EXPECT_TRUE(SameTree(expected, fromMemory));

  // Through a file container as well.
  std::string path = testing::TempDir() + "packed_tree_test.bin";
  File out;
  ASSERT_TRUE(out.Open(path.c_str(), File::COMPRESSED_WRITING));
  ASSERT_TRUE(expected.SavePacked(out));
  ASSERT_TRUE(out.Close());
  File in;
  ASSERT_TRUE(in.Open(path.c_str(), File::COMPRESSED_READING));
  Variant fromFile;
  ASSERT_TRUE(fromFile.LoadPacked(in));
  EXPECT_TRUE(SameTree(expected, fromFile));
}

TEST_F(PackedTreeTest, LabelDictionary) {
  // Find does not add a missing label, so asking twice gives 0 both times. The name must not have
  // been given an id earlier in this process.
  EXPECT_EQ(LabelDictionary::Find("label_test_fresh"), 0u);
  EXPECT_EQ(LabelDictionary::Find("label_test_fresh"), 0u);
  LabelId id = LabelDictionary::GetId("label_test_fresh");
  EXPECT_NE(id, 0u);
  EXPECT_EQ(LabelDictionary::GetId("label_test_fresh"), id);
  EXPECT_EQ(LabelDictionary::GetId("label_test_freshXYZ", 16), id);
  EXPECT_NE(LabelDictionary::GetId("Label_test_fresh"), id);  // case matters
  EXPECT_STREQ(LabelDictionary::GetText(id), "label_test_fresh");
  EXPECT_EQ(LabelDictionary::GetId(""), 0u);
  EXPECT_EQ(LabelDictionary::GetId(nullptr), 0u);
  EXPECT_EQ(LabelDictionary::GetId("abc", 0), 0u);
  EXPECT_STREQ(LabelDictionary::GetText(0), "");
  EXPECT_STREQ(LabelDictionary::GetText(0xFFFFFFF0u), "");
}

TEST_F(PackedTreeTest, EmptyWordArrayReadsAsEmptyTree) {
  // Eight zero bytes are the closing zero key and a byte count of 0. The tree is filled first to
  // show that reading drops the old contents.
  std::string stored(8, '\0');
  PackedTree tree;
  ASSERT_TRUE(tree.ScanXml("<a/>", 4));
  ASSERT_TRUE(tree.Read(stored.data(), stored.size()));
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Root(), nullptr);
}

// ---- damaged stored trees ----

class DamagedTreeTest : public PackedTreeTest {
 protected:
  void SetUp() override {
    PackedTreeTest::SetUp();
    PackedTree tree;
    ASSERT_TRUE(tree.ScanXml("<r a=\"1\" b=\"text\"><c x=\"2.5\"/>body<c/></r>", SIZE_MAX));
    stored = Stored(tree);
    size_t at = 0;
    while (U32(stored, at)) at += 8 + U32(stored, at + 4);
    words = at + 8;
  }
  // A rejected read must leave the tree empty and trace exactly one message. The list is cleared
  // here because one test calls this many times.
  void ExpectRejected(const std::string& bytes, const std::string& what) {
    g_traced.clear();
    PackedTree tree;
    EXPECT_FALSE(tree.Read(bytes.data(), bytes.size())) << what;
    EXPECT_EQ(tree.Count(), 0) << what;
    EXPECT_EQ(g_traced.size(), 1u) << what;
  }
  std::string Patched(size_t word, uint32_t value) {
    std::string bytes = stored;
    PutU32(bytes, words + 4 * word, value);
    return bytes;
  }
  std::string stored;
  size_t words = 0;  // byte offset of the word array
};

TEST_F(DamagedTreeTest, EveryTruncationIsRejected) {
  for (size_t n = 0; n < stored.size(); ++n)
    ExpectRejected(stored.substr(0, n), "cut at " + std::to_string(n));
}

// Each case in the table changes one word of an otherwise whole tree. A size of 6, for example, is
// less than the seven header words, and an attribute table at 2 would lie inside the header.
TEST_F(DamagedTreeTest, BadCountsTagsSizesAndOffsetsAreRejected) {
  // Root: [4, size, label, A=2, attrTable, C=3, childTable], then a=(label, int) at 7..9,
  // b=(label, string) at 10..13, child c at 14.
  struct Case {
    const char* what;
    size_t word;
    uint32_t value;
  } cases[] = {
      {"root tag", 0, 9},
      {"root tag string", 0, 3},
      {"size too big", 1, 1000},
      {"size too small", 1, 6},
      {"attribute count", 3, 3},
      {"huge attribute count", 3, 0xFFFFFFFF},
      {"attribute table", 4, 2},
      {"child count", 5, 4},
      {"huge child count", 5, 0x7FFFFFFF},
      {"child table", 6, 1},
      {"value tag", 8, 7},
      {"value is element", 8, 4},
      {"string length", 11, 0xFFFFFFF0},
      {"string length off", 11, 9},
      {"child tag", 14, 0xFFFFFFFF},
  };
  for (const Case& c : cases) ExpectRejected(Patched(c.word, c.value), c.what);

  std::string badSize = stored;
  PutU32(badSize, words - 4, U32(stored, words - 4) + 4);  // more words claimed than present
  ExpectRejected(badSize, "word count");
  // 0xFFFFFFFC is a multiple of four, so it is not turned away as an odd byte count.
  PutU32(badSize, words - 4, 0xFFFFFFFC);  // a huge claim allocates nothing up front
  ExpectRejected(badSize, "huge word count");
  PutU32(badSize, words - 4, 6);
  ExpectRejected(badSize, "odd byte count");
  std::string longLabel = stored;
  PutU32(longLabel, 4, 0x7FFFFFFF);
  ExpectRejected(longLabel, "label length");
  // Here the byte count agrees with the bytes present, and the root's size falls one word short of
  // the array.
  std::string extra = stored + std::string(4, '\0');
  PutU32(extra, words - 4, U32(stored, words - 4) + 4);
  ExpectRejected(extra, "trailing words");
}

TEST_F(DamagedTreeTest, AnySingleWordChangeIsSafe) {
  // Whatever a changed word does, reading never crashes and an accepted tree can be walked.
  uint32_t count = U32(stored, words - 4) / 4;
  // Small values can pass as tags, counts or offsets, while large ones push sums past the end or
  // past 32 bits. A changed word may still give a legal tree, so acceptance is allowed, but then
  // converting and writing it must both get through.
  for (uint32_t w = 0; w < count; ++w)
    for (uint32_t value : {0u, 1u, 3u, 4u, 7u, 0x80000000u, 0xFFFFFFFFu}) {
      std::string bytes = Patched(w, value);
      PackedTree tree;
      if (tree.Read(bytes.data(), bytes.size())) {
        Variant v;
        PackedTree::ToVariant(tree.Root(), v);
        Stored(tree);
      }
    }
}

}  // namespace
}  // namespace packed_tree_test

}  // namespace base
