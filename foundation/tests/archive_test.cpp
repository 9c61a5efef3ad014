/*
 * Tests the packed archive and the prefixed pair of archives built on it, using real files in a
 * scratch folder. The usual path is to write a source folder, build an archive from it, open that
 * and compare what LoadFile returns with the bytes written. Captured trace lines tell a rebuild
 * from a plain open and show why a damaged file was refused. Buffers from LoadFile belong to the
 * caller and go back through FreeBuffer.
 */
#include "foundation/archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

using base::FileArchive;
using base::LocaArchives;
using testutil::ScratchDir;
using testutil::TraceCapture;

namespace {

using Files = std::map<std::string, std::vector<uint8_t>>;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A source folder of mixed content: nested folders, letter case, an empty file,
// a file larger than one 128 KiB read chunk, and dot names that stay out.
Files MakeSource(const std::string& root) {
  // The 300000 bytes of big/Data.bin span three read chunks: 131072 + 131072 + 37856. "Scripts"
  // and "scripts" differ only in case, so their files must end up under one lower-case folder in
  // the archive.
  Files files{
      {"Scripts/Main.CIS", Bytes("function main() {}\n")},
      {"scripts/lib/util.cis", Bytes("// util\n")},
      {"empty.txt", {}},
      {"big/Data.bin", testutil::SampleBytes(300000, 7)},
      {"random.bin", testutil::SampleBytes(5000, 3)},
  };
  for (auto& [name, data] : files) testutil::WriteBytes(root + "/" + name, data);
  // The dot names are written to disk but not added to the returned map, so its size is the
  // expected entry count.
  testutil::WriteText(root + "/.hidden", "secret");
  testutil::WriteText(root + "/.svn/entries", "x");
  return files;
}

// Gives an empty vector both for a missing file and for an empty one; a test that must tell them
// apart calls LoadFile itself.
std::vector<uint8_t> Load(FileArchive& a, const std::string& name) {
  // A non-zero start value shows that a failed load really writes 0 to the size.
  uint32_t size = 12345;
  uint8_t* p = a.LoadFile(name.c_str(), &size);
  if (!p) {
    EXPECT_EQ(size, 0u) << name;
    return {};
  }
  // The buffer holds one byte more than the reported size, so text files can be read as C strings.
  EXPECT_EQ(p[size], 0) << "terminating zero";
  std::vector<uint8_t> v(p, p + size);
  FileArchive::FreeBuffer(p);
  return v;
}

TEST(Archive, BuiltFromAFolderGivesBackEveryFile) {
  ScratchDir dir;
  const std::string src = dir / "resources/gui";
  Files files = MakeSource(src);
  const std::string path = dir / "data/gui.dat2";
  std::filesystem::create_directories(dir / "data");

  FileArchive a;
  TraceCapture trace;
  ASSERT_TRUE(a.OpenOrBuild(path.c_str(), src.c_str()));
  EXPECT_TRUE(trace.Contains("building ....")) << trace.All();
  EXPECT_TRUE(trace.Contains("done ...."));
  ASSERT_EQ(a.GetEntryCount(), static_cast<int32_t>(files.size()));
  std::vector<std::string> names;
  for (int32_t i = 0; i < a.GetEntryCount(); ++i) names.emplace_back(a.GetEntryName(i));
  // Entries are listed in lower case with forward slashes and sorted by name: "scripts/lib" comes
  // before "scripts/main" because 'l' sorts before 'm'.
  EXPECT_EQ(names, (std::vector<std::string>{"big/data.bin", "empty.txt", "random.bin",
                                             "scripts/lib/util.cis", "scripts/main.cis"}));
  for (auto& [name, data] : files) {
    EXPECT_EQ(Load(a, name), data) << name;
    EXPECT_NE(a.FindEntry(name.c_str()), nullptr);
  }
  // Any letter case, either separator.
  EXPECT_EQ(Load(a, "SCRIPTS\\LIB\\Util.Cis"), files["scripts/lib/util.cis"]);
  uint32_t size = 99;
  // An empty file is found: the pointer is not null, the size is 0 and the terminating zero is
  // still there.
  uint8_t* empty = a.LoadFile("EMPTY.TXT", &size);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(empty[0], 0);
  FileArchive::FreeBuffer(empty);
  EXPECT_EQ(a.LoadFile(".hidden", &size), nullptr);
  EXPECT_EQ(a.LoadFile("missing", &size), nullptr);
  EXPECT_EQ(a.LoadFile("", &size), nullptr);
  EXPECT_EQ(a.LoadFile(nullptr, &size), nullptr);

  std::vector<uint8_t> raw = testutil::ReadBytes(path);
  ASSERT_GE(raw.size(), 20u);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "dat2");
  // Bytes 4 and 6 set to 1 fit a little-endian version of 0x10001; the damage test below writes
  // 0x10002 at the same place to get a refusal.
  EXPECT_EQ(raw[4], 0x01);
  EXPECT_EQ(raw[6], 0x01);

  a.Close();
  EXPECT_EQ(a.LoadFile("empty.txt", &size), nullptr) << "closed";
}

TEST(Archive, RebuiltWhenTheFolderChanges) {
  ScratchDir dir;
  const std::string src = dir / "src";
  MakeSource(src);
  const std::string path = dir / "a.dat2";
  FileArchive a;
  ASSERT_TRUE(a.OpenOrBuild(path.c_str(), src.c_str()));

  struct Change {
    const char* name;
    void (*apply)(const std::string& src);
  };
  // The order matters, since the changes build on each other: "removed" deletes the file that
  // "added" wrote, and "renamed" needs random.bin still in place.
  const Change changes[] = {
      {"time",
       [](const std::string& s) {
         auto p = s + "/random.bin";
         // Only the time moves and the content stays the same, so comparing sizes or bytes would
         // not notice it.
         std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::seconds(5));
       }},
      {"added", [](const std::string& s) { testutil::WriteText(s + "/new.txt", "new"); }},
      {"removed", [](const std::string& s) { std::filesystem::remove(s + "/new.txt"); }},
      {"renamed",
       [](const std::string& s) { std::filesystem::rename(s + "/random.bin", s + "/random2.bin"); }},
  };
  for (const Change& c : changes) {
    TraceCapture trace;
    // Opens once before the change to show that the archive rebuilt in the previous round now
    // counts as current.
    ASSERT_TRUE(a.OpenOrBuild(path.c_str(), src.c_str())) << c.name;
    EXPECT_FALSE(trace.Contains("building")) << c.name << ": nothing changed yet";
    c.apply(src);
    trace.Clear();
    ASSERT_TRUE(a.OpenOrBuild(path.c_str(), src.c_str())) << c.name;
    // Matched letter for letter against the traced message, so the spelling here has to follow the
    // archive's.
    EXPECT_TRUE(trace.Contains("is out of data - rebuilduing archive")) << c.name;
    EXPECT_TRUE(trace.Contains("building ....")) << c.name;
  }
  EXPECT_NE(a.FindEntry("random2.bin"), nullptr);
  EXPECT_EQ(a.FindEntry("random.bin"), nullptr);

  // Without a folder the stamp is never checked and nothing is built.
  testutil::WriteText(src + "/later.txt", "x");
  TraceCapture trace;
  ASSERT_TRUE(a.OpenOrBuild(path.c_str(), nullptr));
  EXPECT_FALSE(trace.Contains("building"));
  EXPECT_EQ(a.FindEntry("later.txt"), nullptr);

  trace.Clear();
  EXPECT_FALSE(a.OpenOrBuild((dir / "none.dat2").c_str(), nullptr));
  EXPECT_TRUE(trace.Contains("no HD path specified - no build"));
}

TEST(Archive, FailedBuildKeepsTheOldArchive) {
  ScratchDir dir;
  const std::string src = dir / "src";
  Files files = MakeSource(src);
  const std::string path = dir / "a.dat2";
  FileArchive a;
  ASSERT_TRUE(a.Build(path.c_str(), src.c_str()));
  TraceCapture trace;
  // Aims at the path of the good archive, which must still open and read in full after the
  // failure.
  EXPECT_FALSE(a.Build(path.c_str(), (dir / "missing").c_str()));
  EXPECT_TRUE(trace.Contains("Unable to create archive"));
  ASSERT_TRUE(a.Open(path.c_str()));
  EXPECT_EQ(Load(a, "big/data.bin"), files["big/Data.bin"]);
}

// Damaged archives: each is refused with a trace line, or its damaged entry reads
// as null; never a crash.
TEST(Archive, DamagedArchivesAreRefused) {
  ScratchDir dir;
  const std::string src = dir / "src";
  testutil::WriteText(src + "/a.txt", std::string(1000, 'a'));
  testutil::WriteText(src + "/b.txt", "bbbb");
  const std::string good = dir / "good.dat2";
  FileArchive builder;
  ASSERT_TRUE(builder.Build(good.c_str(), src.c_str()));
  const std::vector<uint8_t> bytes = testutil::ReadBytes(good);
  // header 20 + 2 entries 32 + pool "a.txt\0b.txt\0" 12 = data at 64
  ASSERT_GT(bytes.size(), 64u);

  // Takes the bytes by value, so each case patches its own copy and the good archive stays whole.
  auto put = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    return b;
  };
  auto cut = [&](size_t n) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(n));
  };
  std::vector<uint8_t> corruptData = bytes;
  // XOR with a non-zero value changes each of these ten bytes whatever it held before.
  for (size_t i = 66; i < 76; ++i) corruptData[i] ^= 0xA5;
  std::vector<uint8_t> unterminatedPool = bytes;
  // Offset 63 is the last byte of the pool, the zero that ends "b.txt".
  unterminatedPool[63] = 'x';

  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* trace;
    bool opens;  // the table is sound but "a.txt" cannot be read
  };
  // The huge values also probe 32-bit wrap: 0x10000000 entries of 16 bytes come to 2^32, which
  // wraps to 0, and a pool of 0xFFFFFFF0 plus the 52 bytes before it wraps to 36. The sizes 1001
  // and 999 sit next to the true 1000, so the table looks plausible and only unpacking shows the
  // mismatch.
  const Case cases[] = {
      {"empty file", {}, "wrong archive header", false},
      {"magic only", cut(4), "truncated", false},
      {"header cut", cut(12), "truncated", false},
      {"table cut", cut(40), "truncated", false},
      {"wrong magic", put(bytes, 0, 0), "wrong archive header found", false},
      {"newer version", put(bytes, 4, 0x10002), "wrong archive version", false},
      {"huge count", put(bytes, 12, 0x10000000), "truncated", false},
      {"huge pool", put(bytes, 16, 0xFFFFFFF0), "truncated", false},
      {"name offset outside pool", put(bytes, 20 + 12, 500), "damaged entry table", false},
      {"pool unterminated", unterminatedPool, "damaged name table", false},
      {"data past the end", put(bytes, 20 + 4, 0x7FFFFFFF), "damaged entry table", false},
      {"data inside the tables", put(bytes, 20, 8), "damaged entry table", false},
      {"unpacked size absurd", put(bytes, 20 + 8, 0xFFFFFFFF), "damaged entry table", false},
      {"data cut", cut(bytes.size() - 3), "damaged entry table", false},
      {"data corrupt", corruptData, "is damaged", true},
      {"unpacked size too big", put(bytes, 20 + 8, 1001), "is damaged", true},
      {"unpacked size too small", put(bytes, 20 + 8, 999), "is damaged", true},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "bad.dat2";
    testutil::WriteBytes(path, c.data);
    FileArchive a;
    TraceCapture trace;
    bool opened = a.Open(path.c_str());
    if (!c.opens) {
      EXPECT_FALSE(opened) << c.name;
    } else {
      ASSERT_TRUE(opened) << c.name;
      uint32_t size = 7;
      EXPECT_EQ(a.LoadFile("a.txt", &size), nullptr) << c.name;
      EXPECT_EQ(size, 0u);
    }
    // Checked after the load as well, because for archives that open, the "is damaged" line
    // belongs to the unreadable entry.
    EXPECT_TRUE(trace.Contains(c.trace)) << c.name << ": " << trace.All();
  }
}

TEST(LocaArchives, PrefixesChooseTheArchive) {
  ScratchDir dir;
  testutil::WriteText(dir / "src_loca/splash.txt", "loca");
  testutil::WriteText(dir / "src_speech/hero/intro_01.ogg", "speech");
  std::filesystem::create_directories(dir / "loca");
  FileArchive builder;
  ASSERT_TRUE(builder.Build((dir / "loca/loca.dat2").c_str(), (dir / "src_loca").c_str()));
  ASSERT_TRUE(builder.Build((dir / "loca/speech.dat2").c_str(), (dir / "src_speech").c_str()));

  LocaArchives loca;
  ASSERT_TRUE(loca.Open(dir.path().c_str()));
  struct Case {
    const char* name;
    const char* text;  // null: not found
  };
  // The prefix matches in any case but needs a separator after it. The intro file asked for under
  // [LOCA] exists only in the speech archive, so the lookup must not fall through to the other
  // one.
  const Case cases[] = {
      {"[LOCA]/splash.txt", "loca"},
      {"[loca]/SPLASH.TXT", "loca"},
      {"[Loca]\\splash.txt", "loca"},
      {"[SPEECH]/hero/intro_01.ogg", "speech"},
      {"[speech]/Hero/Intro_01.OGG", "speech"},
      {"[LOCA]", nullptr},
      {"[SPEECH]", nullptr},
      {"[LOCA]xsplash.txt", nullptr},
      {"[LOCA]/hero/intro_01.ogg", nullptr},
      {"splash.txt", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    uint32_t size = 5;
    uint8_t* p = loca.LoadFile(c.name, &size);
    if (!c.text) {
      EXPECT_EQ(p, nullptr) << c.name;
      EXPECT_EQ(size, 0u);
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(p), size), c.text);
    FileArchive::FreeBuffer(p);
  }

  // A missing pair still opens; every name is then simply not found.
  LocaArchives none;
  EXPECT_TRUE(none.Open((dir / "nowhere").c_str()));
  EXPECT_EQ(none.LoadFile("[LOCA]/splash.txt"), nullptr);
}

}  // namespace

#include <cstdlib>

namespace archive_test {

namespace {

// Installed data may sit in a folder nobody can write: the rebuilt archive then
// lives in the user's cache folder, and later opens find it there.
TEST(Archive, RebuildGoesToTheCacheWhenTheFolderIsNotWritable) {
  ScratchDir dir;
  const std::string src = dir / "src";
  Files files = MakeSource(src);
  // A regular file stands where the folder should be, so creating the archive there fails even for
  // a user whom permission bits would not stop.
  testutil::WriteText(dir / "blocker", "a file where the archive's folder should be");
  const std::string path = dir / "blocker/gui.dat2";
  const char* old = std::getenv("XDG_CACHE_HOME");
  // Copied now, because setenv may invalidate the string that getenv returned; afterwards the
  // pointer only tells whether the variable was set.
  std::string saved = old ? old : "";
  // Points the cache into the scratch folder, so the real user's cache is not touched.
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);

  const std::string cached = FileArchive::CachePathFor(path.c_str());
  // The archive's whole path is appended below the cache folder, so archives of the same name from
  // different folders do not collide.
  EXPECT_EQ(cached, dir / "cache/quarvel" + path);
  FileArchive a;
  ASSERT_TRUE(a.OpenOrBuild(path.c_str(), src.c_str()));
  EXPECT_TRUE(std::filesystem::is_regular_file(cached));
  EXPECT_EQ(Load(a, "big/data.bin"), files["big/Data.bin"]);
  TraceCapture trace;
  // A second object has no state from the first, so it must find the cached copy from the path
  // alone.
  FileArchive b;
  ASSERT_TRUE(b.OpenOrBuild(path.c_str(), src.c_str()));
  EXPECT_FALSE(trace.Contains("building")) << "the cached copy is current";

  if (old)
    setenv("XDG_CACHE_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace

}  // namespace archive_test
