// The tests' copies of the demo data: a cache left beside a source in the data
// folder is not carried into the copy, whatever else is.
#include "testing/data_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "foundation/tests/scratch_dir.h"

namespace data_copy_test {

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

TEST(DataCopy, StaleCachesBesideTheSourcesStayBehind) {
  testutil::ScratchDir dir;
  // A scratch copy of the demo's characters, as a run in the data folder leaves it:
  // caches beside the sources, one of them stale (it holds nothing of its source).
  const fs::path data = dir.path() / "data";
  datacopy::CopyDataPart("characters", data / "characters");
  const std::set<std::string> sources = FilesBelow(data / "characters");
  ASSERT_TRUE(sources.count("male/male.xml"));
  const char* caches[] = {"male/male.bme", "male/male_skeleton.bsk", "female/female.bmo",
                          "male/male_protocol.logfile", "characters_protocol.logfile.txt"};
  for (const char* cache : caches) std::ofstream(data / "characters" / cache) << "stale";

  const fs::path copy = dir.path() / "copy";
  datacopy::CopyDataPart("characters", copy / "characters", fs::copy_options::recursive, data);
  EXPECT_EQ(FilesBelow(copy / "characters"), sources);
  EXPECT_TRUE(fs::exists(data / "characters/male/male.bme")) << "the source folder is left as it was";

  // A single file, and a copy into a folder that already has files of its own.
  datacopy::CopyDataPart("characters/male/male.bme", copy / "lone.bme", fs::copy_options::none, data);
  EXPECT_FALSE(fs::exists(copy / "lone.bme"));
  datacopy::CopyDataPart("characters", copy / "characters",
                         fs::copy_options::recursive | fs::copy_options::overwrite_existing, data);
  EXPECT_EQ(FilesBelow(copy / "characters"), sources);
}

}  // namespace

}  // namespace data_copy_test
