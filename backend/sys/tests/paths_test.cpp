#include "backend/sys/paths.h"

#include <unistd.h>
#include <filesystem>

#include <gtest/gtest.h>

#include "backend/sys/files.h"
#include "backend/sys/tests/temp_folder.h"

namespace paths_test {

namespace {

using sys_test::TempFolderTest;

struct TextCase {
  const char* in;
  const char* out;
};

TEST(Paths, NormalizePath) {
  const TextCase cases[] = {
      {"", ""},
      {"/", "/"},
      {"\\", "/"},
      {"a\\b/c", "a/b/c"},
      {"a//b\\\\c", "a/b/c"},
      {"a/b/", "a/b"},
      {"./a/../b", "./a/../b"},
      {"\\\\server\\x", "/server/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::NormalizePath(c.in), c.out) << c.in;
}

TEST(Paths, CleanRelativePathAcceptsNamesInsideTheirFolder) {
  const TextCase cases[] = {
      {"a", "a"},
      {"Scenes\\Demo\\x.xml", "Scenes/Demo/x.xml"},
      {"./a/./b", "a/b"},
      {"a/../b", "b"},
      {"a/b/../../c", "c"},
      {"a\\\\b\\", "a/b"},
      {"..foo/bar..", "..foo/bar.."},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(sys::CleanRelativePath(c.in, out)) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(Paths, CleanRelativePathRefusesEscapes) {
  const std::string_view refused[] = {
      "",
      "/etc/passwd",
      "\\etc\\passwd",
      "C:\\Windows",
      "c:x",
      "..",
      "../x",
      "a/../..",
      "a/../../b",
      "..\\..\\x",
      ".",
      "./",
      std::string_view("a\0b", 3),
  };
  for (std::string_view name : refused) {
    std::string out = "untouched";
    EXPECT_FALSE(sys::CleanRelativePath(name, out)) << name;
    EXPECT_FALSE(sys::ResolveInside("/tmp", name, out)) << name;
    EXPECT_EQ(out, "untouched");
  }
}

TEST(Paths, FullPathFoldsDotsLexically) {
  const std::string cwd = sys::CurrentFolder();
  ASSERT_FALSE(cwd.empty());
  const TextCase cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/../..", "/"},
      {"/a/./b/", "/a/b"},
      {"\\x\\y", "/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::FullPath(c.in), c.out) << c.in;
  EXPECT_EQ(sys::FullPath("q/r"), sys::FullPath(cwd + "/q/r"));
  EXPECT_EQ(sys::FullPath(""), sys::FullPath(cwd));
}

class Resolver : public TempFolderTest {};

TEST_F(Resolver, MatchesEachComponentCaseInsensitively) {
  Make("scenes/demo/ProjectFile.xml", "<x/>");
  Make("Data/Textures/Wall.TGA");
  const TextCase cases[] = {
      {"Scenes\\Demo\\ProjectFile.XML", "scenes/demo/ProjectFile.xml"},
      {"SCENES/DEMO/projectfile.xml", "scenes/demo/ProjectFile.xml"},
      {"scenes/demo/ProjectFile.xml", "scenes/demo/ProjectFile.xml"},
      {"data\\textures\\wall.tga", "Data/Textures/Wall.TGA"},
      {"data/TEXTURES", "Data/Textures"},
      {"data/./textures/../Textures/wall.tga", "Data/./Textures/../Textures/Wall.TGA"},
      // Missing parts are kept as written, after the existing folders are resolved.
      {"SCENES/Demo/New.xml", "scenes/demo/New.xml"},
      {"scenes/Missing/Deeper/x.xml", "scenes/Missing/Deeper/x.xml"},
      {"Data/Textures/Wall.TGA/below", "Data/Textures/Wall.TGA/below"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::ResolvePath(Path(c.in)), Path(c.out)) << c.in;

  // The motivating case, end to end: an open with the Windows spelling reads the file.
  std::string bytes;
  ASSERT_TRUE(sys::ReadWholeFile(root_ + "\\Scenes\\Demo\\ProjectFile.XML", bytes));
  EXPECT_EQ(bytes, "<x/>");
}

TEST_F(Resolver, RelativePathsResolveFromTheCurrentFolder) {
  Make("Scenes/Demo/a.txt", "rel");
  const std::string old = sys::CurrentFolder();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string resolved = sys::ResolvePath("scenes\\demo\\A.TXT");
  std::string inside;
  const bool ok = sys::ResolveInside("SCENES", "demo/../Demo/a.TXT", inside);
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_EQ(resolved, "Scenes/Demo/a.txt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(inside, "Scenes/Demo/a.txt");
}

TEST_F(Resolver, ExactNameWinsOverOtherCases) {
  Make("dir/file.txt", "lower");
  Make("dir/FILE.txt", "upper");
  EXPECT_EQ(sys::ResolvePath(Path("dir/FILE.txt")), Path("dir/FILE.txt"));
  EXPECT_EQ(sys::ResolvePath(Path("dir/file.txt")), Path("dir/file.txt"));
  // No exact match: the first in byte order ("FILE.txt" < "file.txt").
  EXPECT_EQ(sys::ResolvePath(Path("dir/File.TXT")), Path("dir/FILE.txt"));
}

TEST_F(Resolver, SeesFilesMadeAfterTheListingWasCached) {
  Make("dir/one.txt");
  // Caches the listing of "dir" through a miss.
  EXPECT_EQ(sys::ResolvePath(Path("DIR/Two.txt")), Path("dir/Two.txt"));

  Make("dir/TWO.txt");  // behind the library's back
  EXPECT_EQ(sys::ResolvePath(Path("DIR/two.txt")), Path("dir/TWO.txt"));

  ASSERT_TRUE(sys::RenameFile(Path("DIR/two.txt"), Path("dir/three.txt")));
  EXPECT_EQ(sys::ResolvePath(Path("DIR/two.txt")), Path("dir/two.txt"));
  EXPECT_EQ(sys::ResolvePath(Path("DIR/THREE.TXT")), Path("dir/three.txt"));

  ASSERT_TRUE(sys::DeleteFile(Path("Dir/Three.Txt")));
  EXPECT_FALSE(sys::Exists(Path("dir/three.txt")));
  EXPECT_EQ(sys::ResolvePath(Path("DIR/THREE.TXT")), Path("dir/THREE.TXT"));
}

}  // namespace

}  // namespace paths_test
