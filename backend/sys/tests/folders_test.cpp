#include "backend/sys/folders.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "backend/sys/tests/temp_folder.h"

namespace folders_test {

namespace {

using sys_test::TempFolderTest;

TEST(Wildcards, MatchLikeTheFileFinder) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.txt", true},
      {"*.*", "readme", true},
      {"", "x", true},
      {"*.xml", "Scene.XML", true},
      {"*.xml", "scene.xml.bak", false},
      {"*.xml", "xml", false},
      {"a?c", "ABC", true},
      {"a?c", "ac", false},
      {"*a*b*", "xxaYYbzz", true},
      {"*a*b", "ab_a", false},
      {"readme.*", "README", true},
      {"readme.*", "readme.md", true},
      {"readme.*", "readmex", false},
      {"*.tga", ".tga", true},
      {"s*e.x?l", "scene.xml", true},
      {"**", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sys::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

class Folders : public TempFolderTest {};

TEST_F(Folders, ListFolderGivesNamesSizesTimesAndFlags) {
  Make("Top/b.xml", "12345");
  Make("Top/A.XML", "1");
  Make("Top/c.txt", "");
  Make("Top/Sub/deep.xml");
  ASSERT_TRUE(sys::SetModTime(Path("Top/b.xml"), {1000, 500}));
  ASSERT_TRUE(sys::SetReadOnly(Path("Top/c.txt"), true));

  std::vector<sys::FolderEntry> items;
  ASSERT_TRUE(sys::ListFolder(Path("top"), items));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].name, "A.XML");
  EXPECT_EQ(items[1].name, "b.xml");
  EXPECT_EQ(items[2].name, "c.txt");
  EXPECT_EQ(items[3].name, "Sub");
  EXPECT_EQ(items[1].path, Path("Top/b.xml"));
  EXPECT_EQ(items[1].size, 5u);
  EXPECT_EQ(items[1].modified, (sys::FileTime{1000, 500}));
  EXPECT_TRUE(items[2].read_only);
  EXPECT_FALSE(items[1].read_only);
  EXPECT_TRUE(items[3].is_folder);
  EXPECT_EQ(items[3].size, 0u);

  ASSERT_TRUE(sys::ListFolder(Path("TOP"), items, "*.xml"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].name, "A.XML");

  EXPECT_FALSE(sys::ListFolder(Path("missing"), items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(sys::ListFolder(Path("top/b.xml"), items));
}

TEST_F(Folders, TreeScanIsDepthFirstAndSkipsDotNamesOnRequest) {
  Make("root/a.txt", "aa");
  Make("root/B/c.txt", "ccc");
  Make("root/B/D/e.txt");
  Make("root/.svn/entries");
  Make("root/.hidden");

  std::vector<sys::FolderEntry> all;
  ASSERT_TRUE(sys::ScanFolderTree(Path("ROOT"), all));
  std::vector<std::string> rel;
  for (const auto& e : all)
    rel.push_back(e.relative + (e.is_folder ? "/" : "") + "@" + std::to_string(e.depth));
  EXPECT_EQ(rel, (std::vector<std::string>{".hidden@0", ".svn/@0", ".svn/entries@1", "a.txt@0", "B/@0",
                                           "B/c.txt@1", "B/D/@1", "B/D/e.txt@2"}));

  ASSERT_TRUE(sys::ScanFolderTree(Path("root"), all, true));
  rel.clear();
  for (const auto& e : all) rel.push_back(e.relative);
  EXPECT_EQ(rel, (std::vector<std::string>{"a.txt", "B", "B/c.txt", "B/D", "B/D/e.txt"}));
  EXPECT_EQ(all[2].path, Path("root/B/c.txt"));
  EXPECT_EQ(all[2].size, 3u);

  EXPECT_FALSE(sys::ScanFolderTree(Path("none"), all));
  EXPECT_FALSE(sys::ScanFolderTree(Path("root/a.txt"), all));
}

TEST_F(Folders, SymlinkedFoldersAreListedButNeverEntered) {
  Make("root/sub/file.txt", "1234");
  std::filesystem::create_directory_symlink("..", Path("root/sub/loop"));
  std::filesystem::create_directory_symlink(Path("root"), Path("root/sub/abs_loop"));
  std::filesystem::create_symlink("file.txt", Path("root/sub/link.txt"));
  std::filesystem::create_symlink("nowhere", Path("root/sub/dangling"));

  std::vector<sys::FolderEntry> all;
  ASSERT_TRUE(sys::ScanFolderTree(Path("root"), all));
  std::vector<std::string> rel;
  for (const auto& e : all) rel.push_back(e.relative);
  EXPECT_EQ(rel, (std::vector<std::string>{"sub", "sub/abs_loop", "sub/dangling", "sub/file.txt",
                                           "sub/link.txt", "sub/loop"}));
  EXPECT_TRUE(all[1].is_folder && all[1].is_symlink);
  EXPECT_TRUE(!all[2].is_folder && all[2].is_symlink && all[2].size == 0);
  EXPECT_TRUE(!all[4].is_folder && all[4].is_symlink);
  EXPECT_EQ(all[4].size, 4u) << "a link to a file reports the file";
  EXPECT_TRUE(all[5].is_folder && all[5].is_symlink);
}

}  // namespace

}  // namespace folders_test
