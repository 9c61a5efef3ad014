// The fast XML scanner against TinyXML's document load on a ~20 MB mesh-like
// file, and reading a stored packed tree against scanning its XML again.
// Each of the two fast roads reports its speed-up over the slower one as a
// counter (medians of interleaved runs).
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "foundation/packed_tree.h"
#include "foundation/trace.h"

namespace {

struct Files {
  std::string xml;
  std::string packed;
  ~Files() {
    std::remove(xml.c_str());
    std::remove(packed.c_str());
  }
};

// A mesh as the exporters write it: vertices with position, normal and texture
// coordinates, then triangles.
void MakeFiles(Files& f) {
    std::string base = "/tmp/quarvel_bench_xml_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    f.xml = base + ".xml";
    f.packed = base + ".bin";
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Mesh name=\"bench\" version=\"2\">\n\t<Vertices>\n";
    char line[256];
    int vertices = 0;
    while (text.size() < 14u * 1024 * 1024) {
      int i = vertices++;
      std::snprintf(line, sizeof line,
                    "\t\t<V x=\"%.6f\" y=\"%.6f\" z=\"%.6f\" nx=\"%.6f\" ny=\"%.6f\" nz=\"%.6f\" u=\"%.6f\" v=\"%.6f\"/>\n",
                    i * 0.01, -i * 0.02, i * 0.5, 0.577350, -0.577350, 0.577350, (i % 97) / 97.0, (i % 89) / 89.0);
      text += line;
    }
    text += "\t</Vertices>\n\t<Faces>\n";
    for (int i = 0; text.size() < 20u * 1024 * 1024; ++i) {
      std::snprintf(line, sizeof line, "\t\t<F a=\"%d\" b=\"%d\" c=\"%d\" material=\"wood\"/>\n", i % vertices,
                    (i + 1) % vertices, (i + 2) % vertices);
      text += line;
    }
    text += "\t</Faces>\n</Mesh>\n";
    FILE* out = std::fopen(f.xml.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);

    base::PackedTree tree;
    if (!base::PackedTree::LoadXml(tree, f.xml.c_str())) std::abort();
    base::File file;
    if (!file.Open(f.packed.c_str(), base::File::WRITING) || !tree.Write(file) || !file.Close()) std::abort();
}

const Files& BenchFiles() {
  static Files files;  // its destructor removes the files at exit
  static const bool made = (MakeFiles(files), true);
  (void)made;
  return files;
}

bool TinyXmlLoad() {
  TiXmlDocument document;
  return document.LoadFile(BenchFiles().xml.c_str());
}

bool ScannerLoad() {
  base::PackedTree tree;
  return base::PackedTree::LoadXml(tree, BenchFiles().xml.c_str());
}

bool PackedRead() {
  base::File file;
  base::PackedTree tree;
  bool ok = file.Open(BenchFiles().packed.c_str(), base::File::READING) && tree.Read(file);
  file.Close();
  return ok;
}

template <class F>
double Seconds(F run) {
  auto start = std::chrono::steady_clock::now();
  if (!run()) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The speed-up of b over a: the median of runs taken in turns, after one
// warm-up run of each, so both see the same machine load and a warm heap.
template <class A, class B>
double SpeedUp(A a, B b, int rounds = 7) {
  Seconds(a);
  Seconds(b);
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    ta.push_back(Seconds(a));
    tb.push_back(Seconds(b));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  return ta[ta.size() / 2] / tb[tb.size() / 2];
}

void BM_TinyXmlLoad(benchmark::State& state) {
  for (auto _ : state)
    if (!TinyXmlLoad()) state.SkipWithError("TinyXML failed");
}
BENCHMARK(BM_TinyXmlLoad)->Unit(benchmark::kMillisecond);

void BM_ScannerLoad(benchmark::State& state) {
  for (auto _ : state)
    if (!ScannerLoad()) state.SkipWithError("scanner failed");
  state.counters["x_faster_than_tinyxml"] = SpeedUp(TinyXmlLoad, ScannerLoad);
}
BENCHMARK(BM_ScannerLoad)->Unit(benchmark::kMillisecond);

void BM_PackedTreeRead(benchmark::State& state) {
  for (auto _ : state)
    if (!PackedRead()) state.SkipWithError("read failed");
  state.counters["x_faster_than_rescan"] = SpeedUp(ScannerLoad, PackedRead);
}
BENCHMARK(BM_PackedTreeRead)->Unit(benchmark::kMillisecond);

}  // namespace
