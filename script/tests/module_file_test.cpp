// The module reader on the seeds of its fuzz corpus, damaged files among them (an
// object met again inside a structure's members): each is read without a fault, a
// refusal comes with its reason, and what is read writes out and reads back again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "script/run/bincode.h"
#include "script/run/context.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"

namespace CSS::testing {
namespace {

TEST(ModuleFileTest, CorpusSeedsReadWithoutFault) {
  Context::RegisterTypes();
  const std::filesystem::path folder = std::filesystem::path(QUARVEL_SOURCE_DIR) / "fuzz/corpus/module_file";
  int seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ++seeds;
    std::string error;
    ahead::tRefPtr<BinCode> module = ReadModule(bytes.data(), bytes.size(), &error);
    if (!module) {
      EXPECT_FALSE(error.empty()) << entry.path();
      continue;
    }
    MemoryIO out;
    out.OpenWrite(nullptr);
    out.WriteObject(module.Get());
    EXPECT_TRUE(ReadModule(out.Bytes().data(), out.Bytes().size(), &error)) << entry.path();
  }
  EXPECT_GE(seeds, 4);
}

}  // namespace
}  // namespace CSS::testing
