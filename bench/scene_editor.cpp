// The save behind every edit in the scene editor: a generated description of 2 000
// elements in the 14 categories (hotspots of 20 points) written as "ProjectFile.xml"
// text into memory by the editor's own writer, against pugixml building the same
// document from that tree and writing it to memory, in one run. Counter "x_of_pugixml":
// our time over pugixml's (at most 1.0 is the goal), the median of interleaved runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "foundation/variant.h"
#include "game/scene.h"

namespace {

// The lambda runs on the first call only; both writers then read the same constant tree, so
// neither side is measured on different input.
const base::Variant& Description() {
  static const base::Variant tree = [] {
    base::Variant root;
    root.SetElement("Project");
    root.Attribute("name")->SetString("bench");
    root.Attribute("w")->SetFloat(1920.0f);
    root.Attribute("h")->SetFloat(720.0f);
    for (int c = 0; c < 14; ++c) {
      base::Variant& category = root.AppendElement(kSceneCategoryNames[c]);
      // The remainder is spread over the first categories: 2000 / 14 is 142 with 12 left over, so
      // categories 0 to 11 get 143 elements and the last two get 142, which adds up to 2000.
      for (int i = 0; i < 2000 / 14 + (c < 2000 % 14); ++i) {
        const std::string label = "elem" + std::to_string(i);
        // Made a std::string so that the text is compared and not the pointers.
        if (std::string(kSceneCategoryNames[c]) == "HotSpots") {
          base::Variant& h = category.AppendElement("HotSpot");
          h.Attribute("label")->SetString(label.c_str());
          for (int p = 0; p < 20; ++p) {
            base::Variant& point = h.AppendElement("Point");
            // Fractional steps give the number formatting some work: point 3 is at x 139.75, y
            // 322.5. The y values repeat after five points.
            point.Attribute("x")->SetFloat(100.0f + float(p) * 13.25f);
            point.Attribute("y")->SetFloat(300.0f + float(p % 5) * 7.5f);
          }
          continue;
        }
        base::Variant& e = category.AppendElement("Layer");
        e.Attribute("label")->SetString(label.c_str());
        e.Attribute("file")->SetString(("pictures/" + label + ".tga").c_str());
        e.Attribute("x")->SetFloat(float(i) * 3.5f);
        e.Attribute("y")->SetFloat(float(i) * 1.25f);
        e.Attribute("w")->SetFloat(128.0f);
        e.Attribute("h")->SetFloat(96.0f);
        e.Attribute("xoffset")->SetFloat(0.5f);
        e.Attribute("ysort")->SetInt(400 + i);
      }
    }
    return root;
  }();
  return tree;
}

// The editor's save: the project text as it goes to the file.
size_t EditorSave() {
  base::Text text;
  text.Append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  base::Variant::WriteXmlNode(text, Description(), 0);
  return size_t(text.Length());
}

// Copies the node with its attributes under parent, then calls itself for the children, which
// keeps document order. Each value passes through Variant's ToString, so the cost of turning
// numbers into text is part of pugixml's side too.
void Build(pugi::xml_node parent, const base::Variant& node) {
  pugi::xml_node element = parent.append_child(node.GetName());
  base::String value;
  for (int i = 0; i < node.AttributeCount(); ++i) {
    node.AttributeAt(i)->ToString(value);
    element.append_attribute(node.AttributeName(i)).set_value(value.CStr());
  }
  // Null children and children that are not elements are left out.
  for (int i = 0; i < node.Count(); ++i)
    if (const base::Variant* child = node.ChildAt(i); child && child->IsElement()) Build(element, *child);
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  // pugixml may hand over its output in several pieces, so each is appended.
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

// The pugixml tree is rebuilt on every call, so its time covers both building and writing.
size_t PugiSave() {
  pugi::xml_document document;
  Build(document, Description());
  StringWriter writer;
  document.save(writer, "\t", pugi::format_default, pugi::encoding_utf8);
  return writer.out.size();
}

template <class F>
double Seconds(F f) {
  const auto start = std::chrono::steady_clock::now();
  // Keeps the compiler from dropping the call whose result nobody reads.
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double TimeRatio() {
  // One untimed run of each side warms up caches and the allocator, and makes sure the shared
  // description exists before the first sample.
  Seconds(EditorSave);
  Seconds(PugiSave);
  std::vector<double> ours, theirs;
  for (int i = 0; i < 9; ++i) {
    ours.push_back(Seconds(EditorSave));
    theirs.push_back(Seconds(PugiSave));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(theirs.begin(), theirs.end());
  // Nine samples have a true middle at index 4.
  return ours[ours.size() / 2] / theirs[theirs.size() / 2];
}

void BM_EditorSaveToMemory(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes = EditorSave();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
  // The library may call this function several times while it looks for an iteration count; the
  // static makes the comparison run once and every call report the same ratio.
  static const double ratio = TimeRatio();
  std::fprintf(stderr, "editor save %4.2f x pugixml's time\n", ratio);
  state.counters["x_of_pugixml"] = ratio;
}
BENCHMARK(BM_EditorSaveToMemory)->Unit(benchmark::kMillisecond);

void BM_PugixmlBuildAndSave(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(PugiSave());
}
BENCHMARK(BM_PugixmlBuildAndSave)->Unit(benchmark::kMillisecond);

}  // namespace
