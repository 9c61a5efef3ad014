// The fast XML scanner against TinyXML's document load and pugixml's parse, on the
// same files in one run: a ~20 MB mesh-like file, and files shaped like those other
// tools export (a mesh whose vertices carry many attributes each, a skeleton with
// keyframe tracks, a few hundred KB each); then reading a stored packed tree
// against scanning its XML again. Counters: "x_faster_than_tinyxml" (TinyXML's time
// over ours) and "x_of_pugixml" (our time over pugixml's; at most 1.5 is the goal),
// medians of interleaved runs.
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <pugixml.hpp>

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
  std::string base =
      "/tmp/quarvel_bench_xml_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  f.xml = base + ".xml";
  f.packed = base + ".bin";
  std::string text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Mesh name=\"bench\" version=\"2\">\n\t<Vertices>\n";
  char line[256];
  int vertices = 0;
  while (text.size() < 14u * 1024 * 1024) {
    int i = vertices++;
    std::snprintf(line, sizeof line,
                  "\t\t<V x=\"%.6f\" y=\"%.6f\" z=\"%.6f\" nx=\"%.6f\" ny=\"%.6f\" nz=\"%.6f\" u=\"%.6f\" "
                  "v=\"%.6f\"/>\n",
                  i * 0.01, -i * 0.02, i * 0.5, 0.577350, -0.577350, 0.577350, (i % 97) / 97.0,
                  (i % 89) / 89.0);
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

void WriteText(const std::string& path, const std::string& text) {
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
}

// A mesh as a modelling tool exports it: each vertex one element with position,
// normal, tangent, two texture coordinates, a colour and bone weights as attributes;
// triangles by index.
std::string ExportedMesh() {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mesh name=\"crate_large\" format=\"3\">\n";
  text +=
      "\t<!-- exported geometry -->\n\t<vertexbuffer count=\"1400\" layout=\"pos nrm tan uv0 uv1 col bw\">\n";
  char line[512];
  for (int i = 0; i < 1400; ++i) {
    std::snprintf(line, sizeof line,
                  "\t\t<vertex px=\"%.5f\" py=\"%.5f\" pz=\"%.5f\" nx=\"%.4f\" ny=\"%.4f\" nz=\"%.4f\" "
                  "tx=\"%.4f\" ty=\"%.4f\" tz=\"%.4f\" u0=\"%.5f\" v0=\"%.5f\" u1=\"%.5f\" v1=\"%.5f\" "
                  "color=\"%d\" bone0=\"%d\" weight0=\"%.3f\" bone1=\"%d\" weight1=\"%.3f\"/>\n",
                  i * 0.731 - 400.0, (i % 53) * 1.25 - 30.0, -i * 0.117, (i % 7) / 7.0 - 0.5, 0.7071,
                  -(i % 5) / 5.0, 0.7071, 0.0, -0.7071, (i % 101) / 101.0, (i % 37) / 37.0, (i % 11) / 11.0,
                  (i % 13) / 13.0, -1 - (i % 255), i % 24, 0.75, (i + 3) % 24, 0.25);
    text += line;
  }
  text += "\t</vertexbuffer>\n\t<indexbuffer material=\"crate/wood_dark\" count=\"2400\">\n";
  for (int i = 0; i < 2400; ++i) {
    std::snprintf(line, sizeof line, "\t\t<tri a=\"%d\" b=\"%d\" c=\"%d\"/>\n", i % 1400, (i * 7 + 1) % 1400,
                  (i * 13 + 2) % 1400);
    text += line;
  }
  text += "\t</indexbuffer>\n</mesh>\n";
  return text;
}

// A skeleton: bones with their rest pose, then an animation of keyframe tracks,
// one per bone.
std::string ExportedSkeleton() {
  std::string text = "<?xml version=\"1.0\"?>\n<skeleton name=\"walker\">\n\t<bones>\n";
  char line[512];
  for (int b = 0; b < 40; ++b) {
    std::snprintf(
        line, sizeof line,
        "\t\t<bone id=\"%d\" name=\"bone_%02d\" parent=\"%d\">\n\t\t\t<position x=\"%.6f\" y=\"%.6f\" "
        "z=\"%.6f\"/>\n\t\t\t<rotation angle=\"%.6f\">\n\t\t\t\t<axis x=\"0\" y=\"1\" z=\"0\"/>\n"
        "\t\t\t</rotation>\n\t\t</bone>\n",
        b, b, b - 1, b * 0.1, b * 0.25, -b * 0.05, b * 0.0174533);
    text += line;
  }
  text += "\t</bones>\n\t<animations>\n\t\t<animation name=\"walk\" length=\"2.4\">\n\t\t\t<tracks>\n";
  for (int b = 0; b < 40; ++b) {
    std::snprintf(line, sizeof line, "\t\t\t\t<track bone=\"bone_%02d\">\n\t\t\t\t\t<keyframes>\n", b);
    text += line;
    for (int k = 0; k < 72; ++k) {
      std::snprintf(line, sizeof line,
                    "\t\t\t\t\t\t<keyframe time=\"%.6f\">\n"
                    "\t\t\t\t\t\t\t<translate x=\"%.6f\" y=\"%.6f\" z=\"%.6f\"/>\n"
                    "\t\t\t\t\t\t\t<rotate angle=\"%.6f\">\n"
                    "\t\t\t\t\t\t\t\t<axis x=\"%.6f\" y=\"%.6f\" z=\"%.6f\"/>\n"
                    "\t\t\t\t\t\t\t</rotate>\n\t\t\t\t\t\t</keyframe>\n",
                    k / 30.0, k * 0.01 - b * 0.02, (k % 9) * 0.003, -k * 0.004, (k % 17) * 0.0123, 0.267261,
                    0.534522, 0.801784);
      text += line;
    }
    text += "\t\t\t\t\t</keyframes>\n\t\t\t\t</track>\n";
  }
  text += "\t\t\t</tracks>\n\t\t</animation>\n\t</animations>\n</skeleton>\n";
  return text;
}

struct ExportedFiles {
  std::string mesh, skeleton;
  ~ExportedFiles() {
    std::remove(mesh.c_str());
    std::remove(skeleton.c_str());
  }
};

const ExportedFiles& Exported() {
  static ExportedFiles files;
  static const bool made = [] {
    const std::string base = "/tmp/quarvel_bench_xml_export_" +
                             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    files.mesh = base + "_mesh.xml";
    files.skeleton = base + "_skeleton.xml";
    WriteText(files.mesh, ExportedMesh());
    WriteText(files.skeleton, ExportedSkeleton());
    return true;
  }();
  (void)made;
  return files;
}

bool TinyXmlLoadFile(const std::string& path) {
  TiXmlDocument document;
  return document.LoadFile(path.c_str());
}

bool ScannerLoadFile(const std::string& path) {
  base::PackedTree tree;
  return base::PackedTree::LoadXml(tree, path.c_str());
}

bool PugiLoadFile(const std::string& path) {
  pugi::xml_document document;
  return document.load_file(path.c_str());
}

bool TinyXmlLoad() { return TinyXmlLoadFile(BenchFiles().xml); }
bool ScannerLoad() { return ScannerLoadFile(BenchFiles().xml); }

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

int64_t FileBytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return size;
}

// Our scan of one file, with both ratios.
void ScanFile(benchmark::State& state, const std::string& path, const char* label) {
  for (auto _ : state)
    if (!ScannerLoadFile(path)) state.SkipWithError("scanner failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes(path));
  // Measured once per file, however often the framework calls this.
  static std::vector<std::pair<std::string, std::pair<double, double>>> measured;
  auto found = std::find_if(measured.begin(), measured.end(), [&](const auto& m) { return m.first == path; });
  if (found == measured.end()) {
    const auto ours = [&] { return ScannerLoadFile(path); };
    const double tiny = SpeedUp([&] { return TinyXmlLoadFile(path); }, ours);
    const double pugi = SpeedUp(ours, [&] { return PugiLoadFile(path); });
    std::fprintf(stderr, "%-9s %5.2f x faster than TinyXML, %4.2f x pugixml's time\n", label, tiny, pugi);
    measured.emplace_back(path, std::make_pair(tiny, pugi));
    found = measured.end() - 1;
  }
  state.counters["x_faster_than_tinyxml"] = found->second.first;
  state.counters["x_of_pugixml"] = found->second.second;
}

void BM_ScannerLoad(benchmark::State& state) { ScanFile(state, BenchFiles().xml, "large"); }
BENCHMARK(BM_ScannerLoad)->Unit(benchmark::kMillisecond);

void BM_ScannerExportedMesh(benchmark::State& state) { ScanFile(state, Exported().mesh, "mesh"); }
BENCHMARK(BM_ScannerExportedMesh)->Unit(benchmark::kMillisecond);

void BM_ScannerExportedSkeleton(benchmark::State& state) { ScanFile(state, Exported().skeleton, "skeleton"); }
BENCHMARK(BM_ScannerExportedSkeleton)->Unit(benchmark::kMillisecond);

void BM_PugiXmlExportedMesh(benchmark::State& state) {
  for (auto _ : state)
    if (!PugiLoadFile(Exported().mesh)) state.SkipWithError("pugixml failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * FileBytes(Exported().mesh));
}
BENCHMARK(BM_PugiXmlExportedMesh)->Unit(benchmark::kMillisecond);

void BM_PackedTreeRead(benchmark::State& state) {
  for (auto _ : state)
    if (!PackedRead()) state.SkipWithError("read failed");
  state.counters["x_faster_than_rescan"] = SpeedUp(ScannerLoad, PackedRead);
}
BENCHMARK(BM_PackedTreeRead)->Unit(benchmark::kMillisecond);

}  // namespace
