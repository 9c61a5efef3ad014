/*
 * Checks the free helpers for paths, whole files, file times, folders, maps and length-prefixed
 * blobs against real files in a ScratchDir. The path rules run from a table through one
 * dispatcher, while the binary formats are written, read back, then damaged at hand-computed
 * offsets and read again. Log messages are checked through a TraceCapture, which has to exist
 * before the call that is expected to log. Steps inside a test build on each other, because later
 * ones reuse files and objects that earlier ones left behind.
 */
#include "foundation/file_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/file.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

using namespace base;
using testutil::ScratchDir;

namespace {

// One row of the path table. `arg` matters only for "replace", as the new extension, and for
// "substr", as a decimal start index.
struct PathCase {
  const char* fn;
  const char* in;
  const char* arg;
  const char* out;
};

// Copies the name into a std::string because == on two char pointers would compare addresses.
// Whatever matches no branch ends in SubstrFrom, so a row for a new helper needs its own branch
// first.
String ApplyPathFn(const PathCase& c) {
  std::string fn = c.fn;
  if (fn == "ext") return GetExtension(c.in);
  if (fn == "strip") return StripExtension(c.in);
  if (fn == "replace") return ReplaceExtension(c.in, c.arg);
  if (fn == "dir") return GetDirectory(c.in);
  if (fn == "name") return GetFileName(c.in);
  return SubstrFrom(String(c.in), std::atoi(c.arg));
}

// The rows fix these rules: only a dot after the last separator starts an extension, and "/" and
// "\" both separate. A name without an extension comes back whole and in lower case, folder
// included. A start index at or past the end, 5 or 9 for "hello", gives the empty text.
TEST(FileHelpers, PathRules) {
  const PathCase cases[] = {
      {"ext", "Data/Texture.TGA", "", "tga"},
      {"ext", "Data/README", "", "data/readme"},
      {"ext", "data.v2/readme", "", "data.v2/readme"},  // dots in folders do not count
      {"ext", "a.b.c", "", "c"},
      {"strip", "a.b.c", "", "a.b"},
      {"strip", "data.v2/a", "", "data.v2/a"},
      {"strip", "x\\y.z/w.xml", "", "x\\y.z/w"},
      {"replace", "mesh.lod.xml", "bme", "mesh.bme"},
      {"replace", "./x/mesh.xml", "bme", "./x/mesh.bme"},
      {"replace", "data.v2/a.xml", "bme", "data.v2/a.bme"},
      {"replace", "data.v2/a", "bme", "data.v2/a.bme"},
      {"dir", "file.txt", "", ""},
      {"dir", "a\\b/c\\d.txt", "", "a\\b/c"},
      {"name", "a\\b/c\\d.txt", "", "d.txt"},
      {"name", "plain", "", "plain"},
      {"substr", "hello", "2", "llo"},
      {"substr", "hello", "5", ""},
      {"substr", "hello", "9", ""},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(ApplyPathFn(c).CStr(), c.out) << c.fn << "(" << c.in << ")";
}

TEST(FileHelpers, StringIntMapRoundTripAndDamage) {
  ScratchDir dir;
  const std::string path = dir / "map.bin";
  // The empty key and 0xFFFFFFFF are the edge values: a key length of zero and a value with all
  // bits set must both survive.
  StringIntMap map{{String(""), 7}, {String("alpha"), 1}, {String("beta"), 0xFFFFFFFF}};
  {
    File f;
    ASSERT_EQ(f.OpenVersioned(path.c_str(), File::WRITING, 1), 1u);
    ASSERT_TRUE(WriteStringIntMap(f, map));
    // Marks the container complete; the versioned open below would refuse it otherwise.
    ASSERT_TRUE(f.CloseComplete(1));
  }
  {
    File f;
    ASSERT_EQ(f.OpenVersioned(path.c_str(), File::READING, 1), 1u);
    // Starts with an entry the file lacks, so equality with `map` shows that reading replaces the
    // contents instead of adding to them.
    StringIntMap back{{String("stale"), 3}};
    ASSERT_TRUE(ReadStringIntMap(f, back));
    EXPECT_EQ(back, map);
  }
  std::vector<uint8_t> bytes = testutil::ReadBytes(path);
  // count(4) + ""(4+0+4) + "alpha"(4+5+4) + "beta"(4+4+4)
  ASSERT_EQ(bytes.size(), 5u + 4 + 8 + 13 + 12);

  // A patch overwrites bytes in place. `at` plus the patch length must stay within the file, since
  // std::copy does not grow the vector.
  struct Damage {
    const char* name;
    size_t at;
    std::vector<uint8_t> patch;
    size_t cut;  // keep this many bytes, 0: all
  };
  // Offset 5 is the entry count, right after the header. 5 + 4 + 8 = 17 skips the count and the
  // empty-key entry, which must therefore be stored first, and lands on the next key length. The
  // cut leaves one byte of the last value.
  const Damage damages[] = {
      {"huge count", 5, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
      {"huge key length", 5 + 4 + 8, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {"truncated", 0, {}, bytes.size() - 3},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> b = bytes;
    std::copy(d.patch.begin(), d.patch.end(), b.begin() + static_cast<long>(d.at));
    if (d.cut) b.resize(d.cut);
    testutil::WriteBytes(path, b);
    File f;
    // The header is undamaged in each case, so the open succeeds and the refusal has to come from
    // ReadStringIntMap.
    ASSERT_EQ(f.OpenVersioned(path.c_str(), File::READING, 1), 1u);
    StringIntMap back;
    EXPECT_FALSE(ReadStringIntMap(f, back)) << d.name;
  }

  // Opened without a version, so the file holds the map alone and an empty one is seen to be just
  // a zero count.
  File f;
  ASSERT_TRUE(f.Open(path.c_str(), File::WRITING));
  ASSERT_TRUE(WriteStringIntMap(f, StringIntMap{}));
  f.Close();
  EXPECT_EQ(testutil::ReadBytes(path), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(FileHelpers, WholeFilesTimesAndAttributes) {
  ScratchDir dir;
  const std::string a = dir / "a.bin", b = dir / "b.bin";
  EXPECT_FALSE(FileExists(a.c_str()));
  ASSERT_TRUE(WriteFile(a.c_str(), "12345", 5));
  EXPECT_TRUE(FileExists(a.c_str()));
  Blob blob;
  ASSERT_TRUE(LoadBinaryFile(a.c_str(), blob));
  ASSERT_EQ(blob.size, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.data), 5), "12345");
  // `blob` still holds the five bytes loaded above; a failed load must empty it, not leave the old
  // data.
  EXPECT_FALSE(LoadBinaryFile(b.c_str(), blob));
  EXPECT_EQ(blob.size, 0u);
  EXPECT_EQ(blob.data, nullptr);

  // b.bin does not exist yet, which gives -2. The results -1, 0 and 1 further down order two
  // existing files.
  EXPECT_EQ(CompareFileTimes(a.c_str(), b.c_str()), -2);
  ASSERT_TRUE(WriteFile(b.c_str(), "x", 1));
  // 1500 ns are fifteen of the 100 ns units Windows counts in, so a difference far below a second
  // must still show.
  std::filesystem::last_write_time(b, std::filesystem::last_write_time(a) + std::chrono::nanoseconds(1500));
  EXPECT_EQ(CompareFileTimes(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(CompareFileTimes(b.c_str(), a.c_str()), 1);
  ASSERT_TRUE(SetFileTime(a.c_str(), b.c_str()));
  EXPECT_EQ(CompareFileTimes(a.c_str(), b.c_str()), 0);
  uint64_t ta = 0, tb = 0;
  ASSERT_TRUE(GetFileTime(a.c_str(), ta));
  ASSERT_TRUE(GetFileTime(b.c_str(), tb));
  EXPECT_EQ(ta, tb);
  EXPECT_GT(ta, 116444736000000000ull);  // after 1970 in Windows units

  ASSERT_TRUE(SetFileReadOnly(a.c_str(), true));
  EXPECT_FALSE(WriteFile(a.c_str(), "no", 2));
  ASSERT_TRUE(SetFileReadOnly(a.c_str(), false));
  EXPECT_TRUE(WriteFile(a.c_str(), "ok", 2));
  EXPECT_TRUE(DeleteFile(a.c_str()));
  EXPECT_FALSE(FileExists(a.c_str()));

  // FileHasVersion wants a complete container of that version.
  File f;
  ASSERT_EQ(f.OpenVersioned(a.c_str(), File::WRITING, 0xA0013), 0xA0013u);
  // A plain Close leaves the completion flag unset: the version matches, yet the check below must
  // fail.
  f.Close();
  testutil::TraceCapture trace;
  EXPECT_FALSE(FileHasVersion(a.c_str(), 0xA0013));
  EXPECT_TRUE(trace.Contains("File is incomplete"));
  ASSERT_EQ(f.OpenVersioned(a.c_str(), File::WRITING, 0xA0013), 0xA0013u);
  ASSERT_TRUE(f.CloseComplete(1));
  EXPECT_TRUE(FileHasVersion(a.c_str(), 0xA0013));
  // NO_VERSION accepts the version the file carries, while 0x10000 differs from the stored
  // 0xA0013.
  EXPECT_TRUE(FileHasVersion(a.c_str(), File::NO_VERSION));
  EXPECT_FALSE(FileHasVersion(a.c_str(), 0x10000));
}

TEST(FileHelpers, EagerMkdirCreatesEveryMissingLevel) {
  ScratchDir dir;
  const std::string deep = dir / "one/two/three";
  // Only "one" exists beforehand, so the call has two levels to create and must log each.
  std::filesystem::create_directories(dir / "one");
  testutil::TraceCapture trace;
  ASSERT_TRUE(EagerMkdir(deep.c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(trace.Contains("EagerMkdir: " + (dir / "one/two")));
  EXPECT_TRUE(trace.Contains("EagerMkdir: " + deep));
  // Drops the messages of the first call, so that the count below covers the second call alone.
  trace.Clear();
  EXPECT_TRUE(EagerMkdir(deep.c_str()));
  EXPECT_EQ(trace.Count(), 0u) << "an existing folder is left alone";
}

TEST(FileHelpers, BlobRefusesLengthsBeyondTheFile) {
  ScratchDir dir;
  const std::string path = dir / "blob.bin";
  {
    File f;
    ASSERT_TRUE(f.Open(path.c_str(), File::WRITING));
    Blob b;
    ASSERT_TRUE(b.Allocate(3));
    b.data[1] = 9;
    ASSERT_TRUE(b.Write(f));
    ASSERT_TRUE(WriteSizedBlock(f, "\xFF\xFF", 0));  // a huge length with no bytes behind it
    f.Close();
    std::vector<uint8_t> bytes = testutil::ReadBytes(path);
    // The first block takes a 4-byte length and 3 bytes of data, so the second length starts at
    // offset 7. It was written as 0; its two low bytes now make it 65535.
    bytes[7] = 0xFF;
    bytes[8] = 0xFF;
    testutil::WriteBytes(path, bytes);
  }
  File f;
  ASSERT_TRUE(f.Open(path.c_str(), File::READING));
  Blob b;
  ASSERT_TRUE(b.Read(f));
  ASSERT_EQ(b.size, 3u);
  EXPECT_EQ(b.data[1], 9);
  EXPECT_FALSE(b.Read(f));
  EXPECT_EQ(b.size, 0u);
}

}  // namespace

#include "foundation/variant.h"

namespace file_helpers_test {

namespace {

TEST(FileHelpers, ScanFolderAndFinder) {
  ScratchDir dir;
  testutil::WriteText(dir / "root/a.xml", "a");
  testutil::WriteText(dir / "root/Sub/b.xml", "b");
  testutil::WriteText(dir / "root/Sub/c.txt", "c");
  testutil::WriteText(dir / "root/.svn/d.xml", "d");
  const std::string root = dir / "root";

  base::Variant tree;
  ScanFolder(tree, root.c_str(), "*", true);
  EXPECT_STREQ(tree.GetName(), "Folder");
  String path;
  ASSERT_TRUE(tree.GetAttributeString("path", path));
  EXPECT_EQ(std::string(path.CStr()), root + "/");
  // Items as the listing orders them: ".svn", "a.xml", "Sub".
  ASSERT_EQ(tree.Count(), 3);
  const base::Variant* svn = tree.ChildAt(0);
  EXPECT_STREQ(svn->GetName(), "Folder");
  EXPECT_EQ(svn->Count(), 0) << ".svn is listed but never entered";
  const base::Variant* sub = tree.ChildAt(2);
  EXPECT_STREQ(sub->GetName(), "Folder");
  ASSERT_EQ(sub->Count(), 2);
  ASSERT_TRUE(sub->ChildAt(1)->GetAttributeString("path", path));
  EXPECT_EQ(std::string(path.CStr()), root + "/Sub/c.txt");
  ASSERT_TRUE(sub->GetAttributeString("name", path));
  EXPECT_STREQ(path.CStr(), "Sub");

  // Scanning into the same Variant replaces the old tree. "*.xml" matches a.xml but neither Sub
  // nor .svn, so three items become one.
  ScanFolder(tree, root.c_str(), "*.xml", true);
  EXPECT_EQ(tree.Count(), 1) << "the pattern also filters folders";

  cl_FileFinder finder;
  std::vector<std::string> names;
  // FindFirst only starts the search and FindNext delivers the first match, hence the plain while
  // loop. The path is asked for in upper case, and GetFolder must return the spelling on disk.
  ASSERT_TRUE(finder.FindFirst((dir.path().string() + "/ROOT/SUB/*.XML").c_str()));
  while (finder.FindNext()) names.emplace_back(finder.GetName());
  EXPECT_EQ(names, std::vector<std::string>{"b.xml"});
  EXPECT_EQ(std::string(finder.GetFolder()), root + "/Sub");
  EXPECT_FALSE(finder.FindFirst((root + "/*.none").c_str()));
  EXPECT_FALSE(finder.FindNext());
}

}  // namespace

}  // namespace file_helpers_test
