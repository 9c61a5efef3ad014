// Every open goes through the path resolver: the exact-name case must stay one stat,
// and a case-insensitive hit must be served from the cached listings.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/sys/paths.h"

namespace {

struct Tree {
  std::string root;
  Tree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sys_bench_XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root = pattern;
    std::filesystem::create_directories(root + "/scenes/demo");
    for (int i = 0; i < 500; ++i) std::ofstream(root + "/scenes/demo/file" + std::to_string(i) + ".xml");
  }
  ~Tree() { std::filesystem::remove_all(root); }
};

void BM_ResolveExact(benchmark::State& state) {
  Tree tree;
  const std::string path = tree.root + "/scenes/demo/file250.xml";
  for (auto _ : state) benchmark::DoNotOptimize(sys::ResolvePath(path));
}
BENCHMARK(BM_ResolveExact);

void BM_ResolveOtherCase(benchmark::State& state) {
  Tree tree;
  const std::string path = tree.root + "\\Scenes\\Demo\\FILE250.XML";
  for (auto _ : state) benchmark::DoNotOptimize(sys::ResolvePath(path));
}
BENCHMARK(BM_ResolveOtherCase);

void BM_ResolveMissing(benchmark::State& state) {
  Tree tree;
  const std::string path = tree.root + "/Scenes/Demo/missing.bme";
  for (auto _ : state) benchmark::DoNotOptimize(sys::ResolvePath(path));
}
BENCHMARK(BM_ResolveMissing);

}  // namespace
