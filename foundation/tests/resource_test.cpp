/*
 * Runs the resource manager against real files in a scratch folder: plain lists, queued lists,
 * resource packs, file archives and the binary cache kept beside a source. TextResource counts its
 * imports in g_count, so a test can tell whether data came from a source or from a stored copy. A
 * second run of the program is imitated by destroying the manager and loading the same list with a
 * new one. The tests change the working folder and the environment of the whole process, so they
 * must not run side by side in threads.
 */
#include "foundation/resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/resource_mgr.h"
#include "foundation/resource_pack.h"
#include "foundation/task_scheduler.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/tests/trace_capture.h"

namespace resource_test {

namespace fs = std::filesystem;
using testutil::ScratchDir;
using testutil::TraceCapture;

namespace {

// Writes a file relative to the working folder, making its folders.
void WriteText(const std::string& path, const std::string& text) {
  const fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent);
  // The stream is a temporary and closes at the end of the statement, so the file is complete on
  // return.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// How often the test resources touched their sources, and a clock they move.
struct Counters {
  int imports = 0;
  int cacheReads = 0;
  // Imports move this clock by msPerImport, so the test of the frame budget does not depend on the
  // speed of the machine.
  uint32_t now = 0;
  uint32_t msPerImport = 0;
};
Counters g_count;

// A resource whose source file holds its text; "FAIL" in the source fails the
// load. The binary form is the length and the bytes.
class TextResource : public base::i_Resource {
 public:
  bool Load(base::ResourceNode node, uint32_t) override {
    const base::String file = base::EntryAttribute(node, "file");
    base::Blob blob;
    // Counted before the file is read, so a load that fails still counts.
    ++g_count.imports;
    g_count.now += g_count.msPerImport;
    if (!base::LoadBinaryFile(file.CStr(), blob)) return false;
    text.assign(reinterpret_cast<const char*>(blob.data), blob.size);
    return text != "FAIL";
  }
  bool WriteCache(base::File& file) override {
    return base::WriteSizedBlock(file, text.data(), static_cast<uint32_t>(text.size()));
  }
  bool ReadCache(base::File& file) override {
    ++g_count.cacheReads;
    base::Blob blob;
    // Read fails when fewer bytes follow than the length says; the cut-short pack and cache cases
    // depend on this.
    if (!blob.Read(file)) return false;
    text.assign(reinterpret_cast<const char*>(blob.data), blob.size);
    return true;
  }
  std::string text;
};
using TextType = base::tResourceType<TextResource>;
using ArchiveType = base::tResourceType<base::cl_FileArchive>;

// Every test runs in its own scratch folder as the working folder, with the
// user cache folder inside it.
class Resources : public ::testing::Test {
 protected:
  // The scratch folder becomes the working folder, so the tests can use relative paths such as
  // "packs/group.pak". The user cache is redirected too, which keeps UserCachePath inside the
  // scratch folder. The counters are reset because g_count outlives a test.
  void SetUp() override {
    m_oldCwd = fs::current_path();
    fs::current_path(m_dir.path());
    setenv("XDG_CACHE_HOME", (m_dir / "usercache").c_str(), 1);
    g_count = Counters();
    m_mgr = std::make_unique<base::cl_ResourceMgr>();
    m_mgr->RegisterType("Text", new TextType());
  }
  // The manager goes first, while the relative paths it was given still resolve. The old working
  // folder is restored before m_dir is destroyed, since members go after TearDown.
  void TearDown() override {
    m_mgr.reset();
    fs::current_path(m_oldCwd);
  }
  static std::string Text(const char* label) {
    // The marker keeps a missing resource apart from one with empty text.
    TextResource* r = TextType::Find(label);
    return r ? r->text : "<none>";
  }
  // A fresh manager (its predecessor empties the caches), as the next run of
  // the program would have.
  void NewRun() {
    // The reset destroys the old manager before the next one exists; the assignment alone would
    // build the new one first.
    m_mgr.reset();
    m_mgr = std::make_unique<base::cl_ResourceMgr>();
    m_mgr->RegisterType("Text", new TextType());
    m_mgr->RegisterType("Archive", new ArchiveType());
  }
  void NextRun(const char* list) {
    NewRun();
    m_mgr->LoadGroup(list);
  }

  ScratchDir m_dir;
  fs::path m_oldCwd;
  std::unique_ptr<base::cl_ResourceMgr> m_mgr;
};

TEST_F(Resources, ListEntriesLoadInOrderAndBadOnesAreSkipped) {
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "beta");
  WriteText("list.xml",
            "<Resources>\n"
            "  <Text label=\"one\" file=\"a.txt\"/>\n"
            "  <Sprite label=\"two\" file=\"a.txt\"/>\n"
            "  <Text label=\"one\" file=\"b.txt\"/>\n"
            "  <Text label=\"three\" file=\"b.txt\"/>\n"
            "  <Text label=\"bad\" file=\"missing.txt\"/>\n"
            "  <Text label=\"7\" file=\"a.txt\"/>\n"
            "</Resources>\n");
  TraceCapture trace;
  // The call succeeds although three of the six entries have no effect: the unknown type, the
  // second "one" and the missing file.
  EXPECT_TRUE(m_mgr->LoadGroup("list.xml"));
  EXPECT_EQ(Text("one"), "alpha");  // the first load of a label wins, silently
  EXPECT_EQ(Text("three"), "beta");
  EXPECT_EQ(Text("bad"), "<none>");  // nothing cached for a failed load
  EXPECT_EQ(Text("7"), "alpha");     // a label the scanner reads as a number
  EXPECT_TRUE(trace.Contains("Unknown resourcetype found. skipping..."));
  EXPECT_TRUE(trace.Contains("Loading resource three (Type Text, File=b.txt)"));
  // The four are "one", "three", "bad" and "7". The second "one" is dropped before its source is
  // touched.
  EXPECT_EQ(g_count.imports, 4);

  trace.Clear();
  // A missing list is traced, but the caller still gets true.
  EXPECT_TRUE(m_mgr->LoadGroup("nothere.xml"));
  EXPECT_TRUE(trace.Contains("Resource file nothere.xml not found."));

  // Looking up an unknown label adds nothing to the cache.
  const size_t cached = TextType::CachedCount();
  EXPECT_EQ(TextType::Find("never-seen"), nullptr);
  EXPECT_EQ(TextType::Find("bad"), nullptr);
  EXPECT_EQ(TextType::CachedCount(), cached);
}

TEST_F(Resources, FirstRegistrationOfATypeStays) {
  base::i_ResourceType* first = m_mgr->FindType("Text");
  m_mgr->RegisterType("Text", new base::tResourceType<base::cl_FileArchive>());
  EXPECT_EQ(m_mgr->FindType("Text"), first);
  EXPECT_EQ(m_mgr->FindType("Nothing"), nullptr);
}

TEST_F(Resources, QueuedListLoadsOverSeveralFramesWithinTheBudget) {
  WriteText("a.txt", "alpha");
  std::string list = "<Resources>";
  for (int i = 0; i < 7; ++i) list += "<Text label=\"r" + std::to_string(i) + "\" file=\"a.txt\"/>";
  WriteText("list.xml", list + "</Resources>");
  // The scheduler below reads the clock that each import advances by 8 ms.
  g_count.msPerImport = 8;
  base::cl_TaskScheduler scheduler([] { return g_count.now; });
  EXPECT_TRUE(m_mgr->QueueGroups(scheduler, "list.xml"));
  EXPECT_EQ(scheduler.GetTaskCount(), 7);
  EXPECT_EQ(g_count.imports, 0);  // nothing loads before the scheduler runs

  std::vector<int> perFrame;
  while (scheduler.HasTasks()) {
    const int before = g_count.imports;
    scheduler.Run(1.0f, 0.016f);
    perFrame.push_back(g_count.imports - before);
  }
  // The budget of 0.016 s is 16 ms, and the clock shows 8, 16 and 24 ms after successive loads. A
  // third load still starts at exactly 16, and 24 ends the frame, so seven entries split into 3, 3
  // and 1.
  EXPECT_EQ(perFrame, (std::vector<int>{3, 3, 1}));
  EXPECT_EQ(Text("r6"), "alpha");
}

TEST_F(Resources, SlowLoadIsTraced) {
  WriteText("a.txt", "alpha");
  WriteText("list.xml", "<R><Text label=\"slow\" file=\"a.txt\"/></R>");
  TraceCapture trace;
  // The manager times loads with the program clock; a real 25 ms load is
  // needed, so the resource sleeps through its import.
  struct SlowResource : TextResource {
    bool Load(base::ResourceNode node, uint32_t extra) override {
      // The unsigned difference stays right when the tick count wraps around.
      const uint32_t start = base::GetTickCount();
      while (base::GetTickCount() - start < 25) {
      }
      return TextResource::Load(node, extra);
    }
  };
  // A separate manager is used because m_mgr already has a "Text" type, and the first registration
  // of a name stays.
  base::cl_ResourceMgr mgr;
  mgr.RegisterType("Text", new base::tResourceType<SlowResource>());
  mgr.LoadGroup("list.xml");
  EXPECT_TRUE(trace.Contains("WARNING: t="));
}

const char* const kGroupList =
    "<Resources>\n"
    "  <ResourceGroup file=\"packs/group.pak\" compressed=\"%d\">\n"
    "    <Text label=\"g1\" file=\"a.txt\"/>\n"
    "    <Sprite label=\"skip\" file=\"a.txt\"/>\n"
    "    <Text label=\"g2\" file=\"b.txt\"/>\n"
    "  </ResourceGroup>\n"
    "</Resources>\n";

std::string GroupList(int compressed) {
  // snprintf cuts the text to fit this buffer, so a longer list needs a larger one.
  char text[512];
  std::snprintf(text, sizeof text, kGroupList, compressed);
  return text;
}

TEST_F(Resources, ResourcePackIsBuiltOnceAndReadBack) {
  // Every value starts from an empty packs folder, so the first run must build the pack and the
  // second finds it complete. 7 shows that a nonzero value other than 1 does not switch
  // compression on.
  for (int compressed : {0, 1, 7}) {
    SCOPED_TRACE(compressed);
    fs::remove_all("packs");
    fs::create_directories("packs");
    WriteText("a.txt", "alpha");
    WriteText("b.txt", "beta");
    WriteText("list.xml", GroupList(compressed));
    g_count = Counters();
    TraceCapture trace;
    NextRun("list.xml");
    EXPECT_EQ(g_count.imports, 2);
    EXPECT_EQ(Text("g2"), "beta");
    EXPECT_TRUE(trace.Contains("Add File To Resourcegroup a.txt, label: g1"));
    EXPECT_TRUE(trace.Contains("Loading ResourceGroup packs/group.pak..."));
    EXPECT_TRUE(base::FileHasVersion("packs/group.pak", base::PACK_VERSION));
    // Compressed only for the value 1; the same rule reads it back.
    base::File raw;
    ASSERT_EQ(raw.OpenVersioned("packs/group.pak", base::File::READING, base::PACK_VERSION),
              base::PACK_VERSION);
    // Both texts are stored as a 4-byte length and the bytes: 9 for "alpha" and 8 for "beta", 17
    // together. The size leaves out the container header, and the Sprite entry adds nothing. For 0
    // and 7 the body has exactly this size; for 1 it must not.
    EXPECT_EQ(raw.GetSize() == (4 + 5) + (4 + 4), compressed != 1);
    raw.Close();

    // The next run reads the pack without touching a source, and replaces
    // what the cache held under those labels.
    WriteText("a.txt", "changed");
    NewRun();
    // Puts an entry under g1 into the cache before the list is read. In a plain list the first
    // load of a label would win, but here the pack's text must replace it. Reading the source
    // again would give "changed" instead of "alpha".
    static_cast<TextResource*>(m_mgr->FindType("Text")->Create("g1"))->text = "stale";
    m_mgr->LoadGroup("list.xml");
    EXPECT_EQ(g_count.imports, 2);
    EXPECT_EQ(Text("g1"), "alpha");
  }
}

TEST_F(Resources, IncompleteOrDamagedPackIsRebuilt) {
  struct Case {
    const char* name;
    void (*spoil)();
  };
  // The three packs fail at different points. The first lacks the completion mark and the second
  // has the wrong version. The third passes both checks but promises 5 bytes and holds 2, which
  // shows only when the resource is read.
  const Case cases[] = {
      {"left incomplete by an interrupted build",
       [] {
         base::File f;
         f.OpenVersioned("packs/group.pak", base::File::WRITING, base::PACK_VERSION);
         f.Write("xx", 2);
         f.Close();
       }},
      {"of another version",
       [] {
         base::File f;
         f.OpenVersioned("packs/group.pak", base::File::WRITING, 0xA0012);
         f.CloseComplete(1);
       }},
      {"complete but cut short",
       [] {
         base::File f;
         f.OpenVersioned("packs/group.pak", base::File::WRITING, base::PACK_VERSION);
         const uint8_t len[4] = {5, 0, 0, 0};
         f.Write(len, 4);
         f.Write("al", 2);
         f.CloseComplete(1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("packs");
    fs::create_directories("packs");
    WriteText("a.txt", "alpha");
    WriteText("b.txt", "beta");
    WriteText("list.xml", GroupList(0));
    c.spoil();
    g_count = Counters();
    NextRun("list.xml");
    // Two imports mean that both resources came from their sources again, also in the third case,
    // where the pack looked complete from its header.
    EXPECT_EQ(g_count.imports, 2);
    EXPECT_EQ(Text("g1"), "alpha");
    EXPECT_EQ(Text("g2"), "beta");
    EXPECT_TRUE(base::FileHasVersion("packs/group.pak", base::PACK_VERSION));
  }
}

TEST_F(Resources, FailedBuildLeavesThePackIncomplete) {
  fs::create_directories("packs");
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "FAIL");  // the second resource does not load
  WriteText("list.xml", GroupList(0));
  TraceCapture trace;
  NextRun("list.xml");
  // One failed entry stops the whole pack. g1 could be imported, yet it is not available
  // afterwards, and the file is left without its completion mark so that the next run does not
  // accept it.
  EXPECT_TRUE(trace.Contains("build aborted"));
  EXPECT_FALSE(base::FileHasVersion("packs/group.pak", base::PACK_VERSION));
  EXPECT_EQ(Text("g1"), "<none>");

  // Once the source is mended the next run builds the whole pack.
  WriteText("b.txt", "beta");
  g_count = Counters();
  NextRun("list.xml");
  // a.txt is imported again too, since the aborted build left nothing to reuse.
  EXPECT_EQ(g_count.imports, 2);
  EXPECT_EQ(Text("g2"), "beta");
}

TEST_F(Resources, PackGoesToTheUserCacheWhenItsFolderCannotBeWritten) {
  WriteText("a.txt", "alpha");
  WriteText("b.txt", "beta");
  // A regular file named packs makes it impossible to create packs/group.pak. Unlike permission
  // bits, this also holds when the tests run as root.
  WriteText("packs", "a file where the pack folder should be");
  WriteText("list.xml", GroupList(0));
  NextRun("list.xml");
  EXPECT_EQ(Text("g1"), "alpha");
  const base::String cached = base::UserCachePath("packs/group.pak");
  EXPECT_NE(std::string(cached.CStr()).find("usercache/quarvel/"), std::string::npos);
  EXPECT_TRUE(base::FileHasVersion(cached.CStr(), base::PACK_VERSION));

  // The second run must find the pack in the user cache by itself, without touching a source.
  g_count = Counters();
  NextRun("list.xml");
  EXPECT_EQ(g_count.imports, 0);
  EXPECT_EQ(Text("g2"), "beta");
}

TEST_F(Resources, ArchivePackIndexesFilesAndFolders) {
  WriteText("src/One.txt", "1");
  WriteText("src/two.dat", "22");
  WriteText("src/sub/three.txt", "333");
  WriteText("src/.svn/four.txt", "4444");
  WriteText("loose.bin", "55555");
  WriteText("other/y.txt", "6");
  WriteText("other/deep/x.txt", "7");  // "deep" does not match "*.txt": not entered
  // loose.bin and src are listed twice in different ways, and two entries lead to nothing: a
  // missing file and a Dir without a path. They must neither add a second name nor fail the load.
  WriteText("list.xml",
            "<Resources>\n"
            "  <Archive label=\"arc\" file=\"arc.pak\">\n"
            "    <File path=\"loose.bin\"/>\n"
            "    <File path=\"LOOSE.bin\"/>\n"
            "    <File path=\"nothere.bin\"/>\n"
            "    <Dir path=\"src\"/>\n"
            "    <Dir path=\"src\" recursive=\"1\"/>\n"
            "    <Dir path=\"other\" extension=\"*.txt\" recursive=\"1\"/>\n"
            "    <Dir/>\n"
            "  </Archive>\n"
            "</Resources>\n");
  TraceCapture trace;
  NextRun("list.xml");
  base::cl_FileArchive* arc = ArchiveType::Find("arc");
  ASSERT_NE(arc, nullptr);
  std::vector<std::string> names;
  // The index gives its names in lower case and sorted order. Files in .svn and in the folder that
  // was not entered are absent.
  for (const auto& [name, entry] : arc->GetIndex()) names.push_back(name.CStr());
  EXPECT_EQ(names, (std::vector<std::string>{"loose.bin", "other/y.txt", "src/one.txt", "src/sub/three.txt",
                                             "src/two.dat"}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(arc->ReadFileData("SRC/Sub/Three.txt", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "333");
  ASSERT_TRUE(arc->ReadFileData("loose.bin", bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "55555");
  EXPECT_FALSE(arc->ReadFileData("src/.svn/four.txt", bytes));
  EXPECT_TRUE(trace.Contains("Write Archive: arc.pak"));
  EXPECT_TRUE(trace.Contains("Loading resource arc (Type Archive, File=arc.pak)"));

  // The first data position: N, four index records, then the first size word.
  const uint32_t index = 4 + (12 + 9) + (12 + 11) + (12 + 11) + (12 + 17) + (12 + 11);
  EXPECT_EQ(arc->GetIndex().begin()->second.position, index + 4);

  // A complete pack is not built again.
  trace.Clear();
  // With its source gone, loose.bin can stay in the index only if the stored pack is read and not
  // rebuilt.
  fs::remove("loose.bin");
  NextRun("list.xml");
  EXPECT_FALSE(trace.Contains("Write Archive"));
  EXPECT_EQ(ArchiveType::Find("arc")->GetIndex().size(), 5u);
}

TEST_F(Resources, ArchiveWithoutItsTypeIsRefused) {
  WriteText("loose.bin", "1");
  WriteText("list.xml",
            "<R><Archive label=\"arc\" file=\"arc.pak\"><File path=\"loose.bin\"/></Archive></R>");
  TraceCapture trace;
  m_mgr->LoadGroup("list.xml");  // only "Text" is registered
  EXPECT_TRUE(trace.Contains("no resource type Archive registered"));
  // The refusal comes before the archive file is created, so nothing half-made is left for a later
  // run.
  EXPECT_FALSE(fs::exists("arc.pak"));
}

TEST_F(Resources, DamagedArchiveIndexFailsTheLoad) {
  base::File f;
  f.OpenVersioned("arc.pak", base::File::WRITING, base::PACK_VERSION);
  // In little-endian order these bytes give an entry count of 0x7FFFFFFF, with no entries after
  // it. The pack is complete and of the right version, so it is not rebuilt, and the index reader
  // itself has to notice that the data ends too soon.
  const uint8_t huge[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  f.Write(huge, 4);
  f.CloseComplete(1);
  WriteText("list.xml", "<R><Archive label=\"arc\" file=\"arc.pak\"/></R>");
  TraceCapture trace;
  NextRun("list.xml");
  EXPECT_EQ(ArchiveType::Find("arc"), nullptr);
  EXPECT_TRUE(trace.Contains("archive arc.pak is damaged"));
}

// The complete container is looked for beside its source first, then in the user
// cache; each candidate is opened once and the winner is left open at its body.
TEST_F(Resources, CompleteContainerIsFoundBesideThenInTheUserCache) {
  const std::string user = base::UserCachePath("c/box.bin").CStr();
  // Writes a container with a four-byte body that tells the two places apart. A plain Close leaves
  // it without the completion mark. The ASSERTs leave just this lambda, not the test that calls
  // it.
  auto container = [](const std::string& path, uint32_t version, const char* body, bool complete) {
    fs::create_directories(fs::path(path).parent_path());
    base::File f;
    ASSERT_EQ(f.OpenVersioned(path.c_str(), base::File::WRITING, version), version);
    ASSERT_TRUE(f.Write(body, 4));
    if (complete) {
      ASSERT_TRUE(f.CloseComplete(1));
    } else {
      f.Close();
    }
  };
  struct Case {
    std::string beside;  // what lies beside: "complete", "incomplete", "other" version, "folder", ""
    bool userCopy;
    std::string found;  // "beside", "user" or ""
  };
  // A user copy is complete and of the wanted version, so it must be found whenever the one beside
  // cannot be used. The last case has neither and must give an empty path.
  const Case cases[] = {
      {"complete", true, "beside"}, {"incomplete", true, "user"}, {"other", true, "user"},
      {"folder", true, "user"},     {"", true, "user"},           {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.beside + (c.userCopy ? " with a user copy" : ""));
    // Both places are emptied, since a container from the previous case could otherwise be found.
    fs::remove_all("c");
    fs::remove(user);
    if (c.beside == "folder") {
      fs::create_directories("c/box.bin");
    } else if (!c.beside.empty()) {
      // The "other" container is complete and differs in its version alone, 0x30001 instead of
      // 0x30000.
      container("c/box.bin", c.beside == "other" ? 0x30001 : 0x30000, "BESI", c.beside != "incomplete");
    }
    if (c.userCopy) container(user, 0x30000, "USER", true);
    base::File f;
    const std::string found =
        base::OpenCompleteContainer(f, "c/box.bin", base::File::READING, 0x30000).CStr();
    EXPECT_EQ(found, c.found == "beside" ? "c/box.bin" : c.found == "user" ? user : "");
    // The search that opens nothing must agree with the one that opens.
    EXPECT_EQ(base::FindCompleteContainer("c/box.bin", 0x30000).CStr(), found);
    EXPECT_EQ(f.IsOpen(), !found.empty());
    if (f.IsOpen()) {
      char body[4];
      // Reading the body straight away shows that the file position is already past the header.
      ASSERT_TRUE(f.Read(body, 4));
      EXPECT_EQ(std::string(body, 4), c.found == "beside" ? "BESI" : "USER");
    }
  }
}

// The binary-cache convention of imported resources.
class BinaryCache : public Resources {
 protected:
  bool LoadText(TextResource& r) {
    return base::LoadWithBinaryCache(r, "src/mesh.lod.xml", "bme", 0x10000, [&] {
      ++g_count.imports;
      r.text = "imported";
      return true;
    });
  }
};

TEST_F(BinaryCache, CacheIsReadWhileTimesMatchAndRebuiltOtherwise) {
  WriteText("src/mesh.lod.xml", "source");
  struct Case {
    const char* name;
    void (*between)();  // what happens to the files before the second load
    bool reimported;
  };
  // The cache must carry exactly the time of its source: 100 ns newer or 5 s older both make it
  // stale. The last two cases copy the source's time onto the spoiled cache, so the time check
  // passes and the contents or the version must give it away.
  const Case cases[] = {
      {"untouched cache is read", [] {}, false},
      {"newer source",
       [] {
         fs::last_write_time("src/mesh.lod.xml",
                             fs::last_write_time("src/mesh.lod.xml") + std::chrono::nanoseconds(100));
       },
       true},
      {"older source",
       [] {
         fs::last_write_time("src/mesh.lod.xml",
                             fs::last_write_time("src/mesh.lod.xml") - std::chrono::seconds(5));
       },
       true},
      {"incomplete cache",
       [] {
         fs::resize_file("src/mesh.bme", 3);  // header cut: not a container
       },
       true},
      {"damaged cache (complete, cut short)",
       [] {
         base::File f;
         f.OpenVersioned("src/mesh.bme", base::File::WRITING, 0x10000);
         // The length word says 9 but two bytes follow, so ReadCache returns false and the import
         // has to run.
         f.Write("\x09\0\0\0ab", 6);
         f.CloseComplete(1);
         base::SetFileTime("src/mesh.bme", "src/mesh.lod.xml");
       },
       true},
      {"read-only cache of another version",
       [] {
         base::File f;
         f.OpenVersioned("src/mesh.bme", base::File::WRITING, 0x20000);
         f.CloseComplete(1);
         base::SetFileTime("src/mesh.bme", "src/mesh.lod.xml");
         // The old cache must be replaced even though it is read-only, as the version check after
         // the second load shows.
         base::SetFileReadOnly("src/mesh.bme", true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases move the source's time, so each one starts by building a new cache that takes
    // over the current time.
    fs::remove("src/mesh.bme");
    g_count = Counters();
    TextResource first;
    ASSERT_TRUE(LoadText(first));
    EXPECT_EQ(g_count.imports, 1);
    ASSERT_EQ(base::CompareFileTimes("src/mesh.lod.xml", "src/mesh.bme"), 0);

    c.between();
    TextResource second;
    ASSERT_TRUE(LoadText(second));
    EXPECT_EQ(second.text, "imported");
    EXPECT_EQ(g_count.imports, c.reimported ? 2 : 1);
    // Whether the second load read the cache or rebuilt it, a current one with the source's time
    // must lie there afterwards.
    EXPECT_TRUE(base::FileHasVersion("src/mesh.bme", 0x10000));
    EXPECT_EQ(base::CompareFileTimes("src/mesh.lod.xml", "src/mesh.bme"), 0);
  }
}

TEST_F(BinaryCache, AnEditedDependencyMakesTheCacheStale) {
  WriteText("src/mesh.lod.xml", "source");
  WriteText("src/subsets.xml", "subsets");
  // The dependency starts out older than the source, so at first the source alone decides the time
  // of the cache.
  fs::last_write_time("src/subsets.xml", fs::last_write_time("src/mesh.lod.xml") - std::chrono::seconds(5));
  int imports = 0;
  // Each call uses a new resource, so nothing carries over between loads. The import leaves the
  // text empty, and a cache with an empty text is still valid.
  auto load = [&] {
    TextResource r;
    return base::LoadWithBinaryCache(r, "src/mesh.lod.xml", "bme", 0x10000,
                                     [&] {
                                       ++imports;
                                       return true;
                                     },
                                     {base::String("src/subsets.xml"), base::String("src/missing.xml")});
  };
  ASSERT_TRUE(load());
  ASSERT_TRUE(load());
  EXPECT_EQ(imports, 1);  // an older dependency (and a missing one) leave the cache alone
  fs::last_write_time("src/subsets.xml", fs::last_write_time("src/mesh.lod.xml") + std::chrono::seconds(5));
  ASSERT_TRUE(load());
  EXPECT_EQ(imports, 2);
  // If the cache kept the time of mesh.lod.xml, it would not match the newest input and would be
  // rebuilt on the next load as well.
  EXPECT_EQ(base::CompareFileTimes("src/subsets.xml", "src/mesh.bme"), 0);  // it carries the newest time
  ASSERT_TRUE(load());
  EXPECT_EQ(imports, 2);
}

TEST_F(BinaryCache, FailedImportFailsTheLoadAndWritesNothing) {
  TextResource r;
  // There is no cache to read, so the import runs. When it fails no cache file may be left behind,
  // or a later load could take it for a good one.
  EXPECT_FALSE(base::LoadWithBinaryCache(r, "src/none.xml", "bme", 0x10000, [] { return false; }));
  EXPECT_FALSE(fs::exists("src/none.bme"));
}

}  // namespace

}  // namespace resource_test
