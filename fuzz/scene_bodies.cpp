// Reads arbitrary bytes as a body of the compiled scene file: the first byte picks
// the record or layer kind, the rest is its body. A refused body is fine; an accepted
// one writes out, reads back and writes the same bytes again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "game/scene.h"
#include "game/scene_layer_kinds.h"

namespace {

// One body kind: how to make a record and read and write it.
struct Kind {
  virtual ~Kind() = default;
  virtual bool Read(base::File& f) = 0;
  virtual bool Write(base::File& f) = 0;
};

template <class T>
struct RecordKind : Kind {
  T record;
  bool Read(base::File& f) override { return record.Read(f); }
  bool Write(base::File& f) override { return record.Write(f); }
};

struct LayerKind : Kind {
  std::unique_ptr<cl_Layer> layer;
  bool Read(base::File& f) override { return layer->ReadBinary(f); }
  bool Write(base::File& f) override { return layer->WriteBinary(f); }
};

std::unique_ptr<Kind> Make(uint8_t which) {
  static cl_Scene scene;
  static const char* const kLayers[] = {"Layer", "ScrollingLayer", "RainLayer", "DynLightLayer", "TextureStripLayer"};
  switch (which % 9) {
    case 0: return std::make_unique<RecordKind<SceneLight>>();
    case 1: return std::make_unique<RecordKind<SceneLocator>>();
    case 2: return std::make_unique<RecordKind<SceneParticle>>();
    case 3: return std::make_unique<RecordKind<SceneHotSpot>>();
    default: {
      auto kind = std::make_unique<LayerKind>();
      kind->layer.reset(scene.CreateLayer(kLayers[(which % 9) - 4]));
      return kind;
    }
  }
}

bool ReadFrom(Kind& kind, const std::string& path) {
  return WithFuzzFile(path, false, [&](base::File& f) { return kind.Read(f); });
}

bool WriteTo(Kind& kind, const std::string& path) {
  return WithFuzzFile(path, true, [&](base::File& f) { return kind.Write(f); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string in = FuzzInputPath("scene_body", ".bin");
  static const std::string out = FuzzInputPath("scene_body", ".out");
  static const std::string again = FuzzInputPath("scene_body", ".again");
  if (!WriteFuzzInput(in, data + 1, size - 1)) return 0;
  std::unique_ptr<Kind> first = Make(data[0]);
  if (!ReadFrom(*first, in) || !WriteTo(*first, out)) return 0;
  std::unique_ptr<Kind> second = Make(data[0]);
  if (!ReadFrom(*second, out)) __builtin_trap();
  if (!WriteTo(*second, again) || ReadFuzzFile(out) != ReadFuzzFile(again)) __builtin_trap();
  return 0;
}
