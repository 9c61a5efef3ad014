// Zone files: the name rule, writing and reading back, and what reading skips.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/tests/run_unprivileged.h"
#include "game/tests/nav_fixtures.h"
#include "game/zone_info.h"

namespace zone_info_test {

namespace {

// mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable array
// and not a pointer to a literal. The result is copied into the string before the array goes away.
std::string TempDir() {
  char pattern[] = "/tmp/quarvel_zoneinfo_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller opens the file again.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two cells in one row, each split into two triangles, give the four faces the tests index. The
// centres are computed here because ZoneInfo::Write stores face->center as it finds it.
std::unique_ptr<base::cl_Mesh> Grid() {
  navtest::GridLayout g;
  g.cols = 2;
  g.rows = 1;
  auto mesh = navtest::MakeGrid(g);
  for (base::cl_Mesh::Face* f : mesh->faces) f->ComputeCenter();
  return mesh;
}

// Only the last dot splits off an extension, so "walk.x.XML" keeps its ".x". In "a.b/walk" the dot
// belongs to the folder, so the name counts as having no extension and the result ends in a bare
// dot.
TEST(ZoneInfo, FileNameRule) {
  EXPECT_EQ(ZoneInfo::FileNameFor("nav.Scene"), "nav_zoneinfo.scene");
  EXPECT_EQ(ZoneInfo::FileNameFor("Scenes/demo/walk.x.XML"), "Scenes/demo/walk.x_zoneinfo.xml");
  EXPECT_EQ(ZoneInfo::FileNameFor("a.b/walk"), "a.b/walk_zoneinfo.");
}

TEST(ZoneInfo, WriteThenReadRestoresEveryZone) {
  const std::string dir = TempDir();
  const std::string path = dir + "/nav_zoneinfo.scene";
  auto mesh = Grid();
  // The zone field is unsigned but the file holds signed numbers. The -7 shows that a value above
  // the signed range survives the casts in both directions.
  const int32_t zones[] = {3, 0, -7, 123456};
  for (size_t i = 0; i < 4; ++i) mesh->faces[i]->zone = static_cast<uint32_t>(zones[i]);
  ASSERT_TRUE(ZoneInfo::Write(*mesh, path.c_str()));
  EXPECT_EQ(ReadText(path).rfind("<?xml", 0), 0u);
  // A second mesh with the same geometry: the stored centres must fall inside its faces for the
  // zones to land on the same indices.
  auto fresh = Grid();
  ASSERT_TRUE(ZoneInfo::Read(*fresh, path.c_str()));
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(fresh->faces[i]->zone, static_cast<uint32_t>(zones[i])) << i;
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// One zone file's text and the zones expected on the four faces afterwards.
struct ReadCase {
  const char* name;
  const char* xml;
  uint32_t zones[4];  // after reading into a mesh of zones 9
};

class ZoneInfoRead : public ::testing::TestWithParam<ReadCase> {};

// The result of Read is left unchecked because the cases include both files that load and text
// that is no XML. What counts for each is which faces changed.
TEST_P(ZoneInfoRead, AppliesValidHintsOnly) {
  const std::string dir = TempDir();
  const std::string path = dir + "/z.scene";
  WriteText(path, GetParam().xml);
  auto mesh = Grid();
  // No hint in the cases carries zone 9, so a face still at 9 was not touched.
  for (base::cl_Mesh::Face* f : mesh->faces) f->zone = 9;
  ZoneInfo::Read(*mesh, path.c_str());
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(mesh->faces[i]->zone, GetParam().zones[i]) << i;
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Faces: 0 and 1 split the cell x 0..10 along its diagonal (0 above it), 2 and 3 the cell 10..20.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneInfoRead,
    ::testing::Values(
        ReadCase{"OneHint", "<ZoneInfo><Hint x=\"2\" z=\"7\" zone=\"4\"/></ZoneInfo>", {4, 9, 9, 9}},
        ReadCase{"AnyRootLabel", "<Other><Hint x=\"7\" z=\"2\" zone=\"5\"/></Other>", {9, 5, 9, 9}},
        ReadCase{"LaterHintsWin",
                 "<ZoneInfo><Hint x=\"2\" z=\"7\" zone=\"4\"/><Hint x=\"2\" z=\"7\" zone=\"6\"/></ZoneInfo>",
                 {6, 9, 9, 9}},
        ReadCase{"MissingZone", "<ZoneInfo><Hint x=\"2\" z=\"7\"/></ZoneInfo>", {9, 9, 9, 9}},
        ReadCase{"UnreadableValues",
                 "<ZoneInfo><Hint x=\"two\" z=\"7\" zone=\"4\"/><Hint x=\"2\" z=\"7\" zone=\"4.5\"/>"
                 "<Hint x=\"2\" z=\"7\" zone=\"99999999999\"/></ZoneInfo>",
                 {9, 9, 9, 9}},
        ReadCase{"NonElementChildren",
                 "<ZoneInfo>text<!-- c --><Hint x=\"12\" z=\"7\" zone=\"1\"/></ZoneInfo>",
                 {9, 9, 1, 9}},
        ReadCase{"EmptyRoot", "<ZoneInfo/>", {9, 9, 9, 9}},
        ReadCase{"NotXml", "<ZoneInfo><Hint", {9, 9, 9, 9}},
        ReadCase{
            "OutsideEveryFace", "<ZoneInfo><Hint x=\"50\" z=\"5\" zone=\"1\"/></ZoneInfo>", {9, 9, 9, 9}},
        ReadCase{"HostileNumbers",
                 "<ZoneInfo><Hint x=\"1e300\" z=\"-1e300\" zone=\"-2147483648\"/><Hint x=\"nan\" z=\"inf\" "
                 "zone=\"1\"/></ZoneInfo>",
                 {9, 9, 9, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZoneInfo, HintOnASharedEdgeFollowsTheContainmentTest) {
  auto mesh = Grid();
  // (10, 5) lies on the edge between faces 1 and 2; the crossing-count test
  // takes it for exactly one of them.
  ZoneInfo::ApplyHint(*mesh, {10, 5}, 7);
  // Counts the faces that took the zone without naming which one, since either side of the shared
  // edge would be a valid owner.
  int set = 0;
  for (const base::cl_Mesh::Face* f : mesh->faces) set += f->zone == 7;
  EXPECT_EQ(set, 1);
  // A point on the diagonal of the first cell.
  ZoneInfo::ApplyHint(*mesh, {5, 5}, 8);
  // Here too either triangle of the cell may claim the point, and both doing so would pass as
  // well.
  EXPECT_TRUE(mesh->faces[0]->zone == 8 || mesh->faces[1]->zone == 8);
}

TEST(ZoneInfo, FailedWriteKeepsTheOldFile) {
  const std::string dir = TempDir();
  const std::string path = dir + "/nav_zoneinfo.scene";
  WriteText(path, "old");
  auto mesh = Grid();
  // A folder that refuses new files, written from a child that cannot write there
  // (root could); the old file itself it could write over.
  chmod(path.c_str(), 0666);
  // Without write permission on the folder no new file can be created in it, although the old one
  // stays writable.
  chmod(dir.c_str(), 0555);
  // The child returns 1 when the write succeeds, so a status of 0 means that Write reported
  // failure.
  const int status = testutil::RunUnprivileged([&] { return ZoneInfo::Write(*mesh, path.c_str()) ? 1 : 0; });
  // Write permission comes back before the checks, because removing the file and the folder below
  // needs it.
  chmod(dir.c_str(), 0700);
  EXPECT_EQ(status, 0) << "the write is refused";
  EXPECT_EQ(ReadText(path), "old");
  // The path runs through a regular file as if it were a folder, so it cannot be created by any
  // user, root included.
  EXPECT_FALSE(ZoneInfo::Write(*mesh, (path + "/inside").c_str()));
  EXPECT_FALSE(ZoneInfo::Write(*mesh, nullptr));
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

}  // namespace

}  // namespace zone_info_test
