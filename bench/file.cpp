// The file container against plain zlib on the same bytes, and reading a whole
// ".dat2" archive against reading the same files loose from a folder.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backend/sys/files.h"
#include "foundation/archive.h"
#include "foundation/file.h"
#include "foundation/trace.h"

namespace {

namespace fs = std::filesystem;

// Builds one deterministic payload and times four whole-file jobs on it, writing and reading
// through the compressed container and through bare zlib, then times loading 1000 small files from
// an archive against opening them loose. Inputs are prepared before each timed loop, so the loops
// hold only the work being compared. Everything lives in a per-process temporary folder created on
// first use and removed at exit. The exit handler builds the path again because it takes no
// captures, and because the static path is already destroyed when the handler runs.
const fs::path& Scratch() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quarvel_bench_file_" + std::to_string(getpid()));
    fs::create_directories(d);
    std::atexit([] {
      fs::remove_all(fs::temp_directory_path() / ("quarvel_bench_file_" + std::to_string(getpid())));
    });
    return d;
  }();
  return dir;
}

// Cache-like bytes: runs of structure with some noise, so both sides compress.
std::vector<uint8_t> Payload(size_t n, uint32_t seed = 1) {
  // Every fifth byte is noise from 0 to 63; the others hold i / 16, so a value spans 16 positions
  // and the pattern repeats after 4096 bytes. For example, byte 17 is 1, while byte 20 is noise.
  // The same seed gives the same bytes, which keeps the two sides comparable.
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i < n; ++i)
    v[i] = (i % 5 == 0) ? static_cast<uint8_t>(rng() & 0x3F) : static_cast<uint8_t>((i / 16) & 0xFF);
  return v;
}

// 4 MiB, an exact multiple of the 65536-byte chunk, giving 64 writes. The write loop passes a full
// chunk each time, so a size that is not a multiple would read past the end of the data.
constexpr size_t kPayload = 4 << 20;
constexpr int32_t kWriteChunk = 65536;

void BM_ContainerCompressedWrite(benchmark::State& state) {
  const std::vector<uint8_t> data = Payload(kPayload);
  const std::string path = (Scratch() / "container.bin").string();
  for (auto _ : state) {
    base::File f;
    f.OpenVersioned(path.c_str(), base::File::COMPRESSED_WRITING, 0x10001);
    for (size_t at = 0; at < data.size(); at += kWriteChunk) f.Write(data.data() + at, kWriteChunk);
    // Closing stays inside the timed loop, so whatever work the container leaves until then is
    // counted as part of the write.
    if (!f.CloseComplete(1)) state.SkipWithError("write failed");
  }
  // Counts uncompressed bytes, as the other payload benchmarks do, so the rates compare directly
  // whatever each side stores.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_ContainerCompressedWrite)->Unit(benchmark::kMillisecond);

// The same bytes through zlib's own one-shot compress2 and one fwrite.
void BM_ZlibWrite(benchmark::State& state) {
  const std::vector<uint8_t> data = Payload(kPayload);
  const std::string path = (Scratch() / "zlib.bin").string();
  // compressBound is zlib's worst-case size, so compress2 cannot run out of room even if the data
  // does not shrink.
  std::vector<uint8_t> out(compressBound(kPayload));
  for (auto _ : state) {
    // In and out parameter: the buffer's capacity going in, the compressed size coming out. It
    // must be set again on each pass, or the next call would see the smaller size as its capacity.
    uLongf n = out.size();
    compress2(out.data(), &n, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(out.data(), 1, n, f);
    std::fclose(f);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
}
BENCHMARK(BM_ZlibWrite)->Unit(benchmark::kMillisecond);

void BM_ContainerCompressedRead(benchmark::State& state) {
  const std::vector<uint8_t> data = Payload(kPayload);
  const std::string path = (Scratch() / "container_r.bin").string();
  {
    // The inner scope ends the writer's life before the timed loop opens the same path for
    // reading.
    base::File f;
    f.OpenVersioned(path.c_str(), base::File::COMPRESSED_WRITING, 0x10001);
    f.Write(data.data(), static_cast<int32_t>(data.size()));
    f.CloseComplete(1);
  }
  std::vector<uint8_t> back(kPayload);
  for (auto _ : state) {
    base::File f;
    if (!f.OpenVersioned(path.c_str(), base::File::COMPRESSED_READING, 0x10001) ||
        !f.Read(back.data(), static_cast<int32_t>(back.size())))
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
  // The size on disk, so it includes anything the container stores besides the compressed data;
  // BM_ZlibRead reports the bare zlib stream.
  state.counters["stored_bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_ContainerCompressedRead)->Unit(benchmark::kMillisecond);

void BM_ZlibRead(benchmark::State& state) {
  const std::vector<uint8_t> data = Payload(kPayload);
  const std::string path = (Scratch() / "zlib_r.bin").string();
  std::vector<uint8_t> packed(compressBound(kPayload));
  uLongf packedSize = packed.size();
  compress2(packed.data(), &packedSize, data.data(), data.size(), Z_DEFAULT_COMPRESSION);
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(packed.data(), 1, packedSize, f);
    std::fclose(f);
  }
  std::vector<uint8_t> back(kPayload);
  for (auto _ : state) {
    // A reader that owns what it read, as the container does: the file into
    // fresh memory, inflated into fresh memory of the known size, then copied
    // to the caller.
    FILE* f = std::fopen(path.c_str(), "rb");
    // new without an initialiser leaves the bytes unset, so no time goes on clearing memory that
    // fread then fills.
    std::unique_ptr<uint8_t[]> in(new uint8_t[packedSize]);
    size_t n = std::fread(in.get(), 1, packedSize, f);
    std::fclose(f);
    std::unique_ptr<uint8_t[]> out(new uint8_t[kPayload]);
    // uncompress takes the capacity here and replaces it with the inflated size, which the memcpy
    // below then uses.
    uLongf outSize = kPayload;
    if (uncompress(out.get(), &outSize, in.get(), n) != Z_OK) state.SkipWithError("uncompress failed");
    std::memcpy(back.data(), out.get(), outSize);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPayload));
  state.counters["stored_bytes"] = static_cast<double>(packedSize);
}
BENCHMARK(BM_ZlibRead)->Unit(benchmark::kMillisecond);

// 1000 small files (a few hundred bytes to a few KiB) in ten sub-folders.
constexpr int kFiles = 1000;

const fs::path& LooseFolder() {
  static const fs::path dir = [] {
    fs::path d = Scratch() / "loose";
    for (int i = 0; i < kFiles; ++i) {
      fs::path p = d / ("Folder" + std::to_string(i % 10)) / ("File_" + std::to_string(i) + ".txt");
      fs::create_directories(p.parent_path());
      // Sizes run from 256 to 4352 bytes in steps of 256. File 20 goes to Folder0 with 256 + 3 *
      // 256 = 1024 bytes. Seeding with the index makes the noise differ between files.
      std::vector<uint8_t> bytes = Payload(256 + size_t(i % 17) * 256, uint32_t(i));
      FILE* f = std::fopen(p.string().c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return d;
  }();
  return dir;
}

void BM_ArchiveReadAll(benchmark::State& state) {
  // Discards trace text, so that printing it does not add to the output or the timings.
  base::SetTraceOutput([](const char*) {});
  const std::string archivePath = (Scratch() / "bench.dat2").string();
  base::FileArchive archive;
  // Opening or building happens before the timed loop. The entry count must match, since the item
  // rate below assumes kFiles loads per pass.
  if (!archive.OpenOrBuild(archivePath.c_str(), LooseFolder().string().c_str()) ||
      archive.GetEntryCount() != kFiles) {
    state.SkipWithError("archive build failed");
    return;
  }
  std::vector<std::string> names;
  // Names are copied out first, so the loop measures loading by name and not the listing of
  // entries.
  for (int32_t i = 0; i < archive.GetEntryCount(); ++i) names.emplace_back(archive.GetEntryName(i));
  int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& name : names) {
      uint32_t size = 0;
      uint8_t* p = archive.LoadFile(name.c_str(), &size);
      bytes += size;
      // Each loaded buffer is handed back at once, so its release is part of the measured cost and
      // memory does not grow with the passes.
      base::FileArchive::FreeBuffer(p);
    }
  }
  // The total has already been summed over all passes, so it is not multiplied by the iteration
  // count.
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_ArchiveReadAll)->Unit(benchmark::kMillisecond);

// The same files read loose, each opened through the path resolver as the
// engine opens every file.
void BM_LooseReadAll(benchmark::State& state) {
  std::vector<std::string> paths;
  for (int i = 0; i < kFiles; ++i)
    paths.push_back(
        (LooseFolder() / ("Folder" + std::to_string(i % 10)) / ("File_" + std::to_string(i) + ".txt"))
            .string());
  int64_t bytes = 0;
  // One buffer of 65536 bytes serves every file, as the largest is 4352 bytes. Raising the sizes
  // in LooseFolder beyond this would overrun it.
  std::vector<uint8_t> buf(1 << 16);
  for (auto _ : state) {
    for (const std::string& p : paths) {
      base::File f;
      if (!f.Open(p.c_str(), base::File::READING)) {
        state.SkipWithError("open failed");
        return;
      }
      f.Read(buf.data(), f.GetSize());
      bytes += f.GetSize();
    }
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(int64_t(state.iterations()) * kFiles);
}
BENCHMARK(BM_LooseReadAll)->Unit(benchmark::kMillisecond);

}  // namespace
