// The game screens' hot paths.
// (a) The savegame browser's listing: GuiSaveLoad::ListSavegames over 200 savegames in a
// temporary user folder, against a plain opendir/fopen/TinyXML loop reading the same
// ".info" files and sorting the six date fields with std::sort, interleaved in one run.
// Counter "x_of_plain_listing": our median time over the plain loop's (the goal: at
// most 1.2).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "bench/bench_platform.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/savegame.h"
#include "game/session.h"
#include "game_api/save_load.h"

namespace {

namespace fs = std::filesystem;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Folder {
  base::cl_System system;  // holds the user folder
  fs::path root;
  std::string savegames;
  ~Folder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// 200 savegames' ".info" files (and their other two files, which the listing passes over).
Folder& Setup() {
  static Folder folder;
  if (!folder.root.empty()) return folder;
  base::SetTraceOutput([](const char*) {});
  folder.root = fs::temp_directory_path() / ("quarvel_bench_screens_" + std::to_string(getpid()));
  fs::create_directories(folder.root / "Savegames");
  base::cl_System::SetUserFolder(folder.root.c_str());
  folder.savegames = SavegameFolder().CStr();
  for (int i = 0; i < 200; ++i) {
    char info[400];
    std::snprintf(info, sizeof info,
                  "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<savegame name=\"Savegame %d\" "
                  "game_time=\"%d.5\" year=\"%d\" month=\"%d\" day=\"%d\" hour=\"%d\" minute=\"%d\" "
                  "second=\"%d\" scene=\"demo\" region=\"harbour\" version=\"20111202\" />\n",
                  i, i * 7, 2010 + i % 3, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60);
    const std::string base = folder.savegames + "/" + NumberedSlotName(uint32_t(i)).CStr();
    sys::WriteFileAtomic(base + ".info", std::string(info));
    sys::WriteFileAtomic(base + ".xml", std::string("<GameState/>"));
    sys::WriteFileAtomic(base + ".bmp", std::string("BM"));
  }
  return folder;
}

// The peer: the same files read as plainly as it gets.
struct PlainEntry {
  std::string path;
  std::array<int, 6> date{};
  std::string region, name;
};

size_t PlainListing(const std::string& folder, std::vector<PlainEntry>& out) {
  out.clear();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  while (dirent* e = readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    if (n < 5 || std::strcmp(e->d_name + n - 5, ".info") != 0) continue;
    const std::string path = folder + "/" + e->d_name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    std::string bytes;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, got);
    std::fclose(f);
    TiXmlDocument document;
    document.Parse(bytes.c_str());
    const TiXmlElement* info = document.FirstChildElement();
    if (!info) continue;
    PlainEntry entry;
    entry.path = path;
    const char* fields[6] = {"year", "month", "day", "hour", "minute", "second"};
    for (int i = 0; i < 6; ++i) info->QueryIntAttribute(fields[i], &entry.date[size_t(i)]);
    entry.region = info->Attribute("region") ? info->Attribute("region") : "unknown";
    entry.name = info->Attribute("name") ? info->Attribute("name") : "";
    out.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const PlainEntry& a, const PlainEntry& b) { return a.date > b.date; });
  return out.size();
}

void BM_ListSavegames(benchmark::State& state) {
  Folder& folder = Setup();
  std::vector<double> ours, plain;
  std::vector<PlainEntry> peer;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SavegameList list;
    GuiSaveLoad::ListSavegames(list);
    const double a = bench::MsSince(t0);
    auto t1 = std::chrono::steady_clock::now();
    const size_t plainCount = PlainListing(folder.savegames, peer);
    const double b = bench::MsSince(t1);
    if (list.size() != 200 || plainCount != 200) {
      state.SkipWithError(("the listing found " + std::to_string(list.size()) + " and " +
                           std::to_string(plainCount) + " of the 200 savegames")
                              .c_str());
      return;
    }
    ours.push_back(a);
    plain.push_back(b);
  }
  state.counters["ours_ms"] = Median(ours);
  state.counters["plain_ms"] = Median(plain);
  state.counters["x_of_plain_listing"] = Median(ours) / Median(plain);
}
BENCHMARK(BM_ListSavegames)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
