// Opens a fuzzed walk mesh with a fuzzed zone file in the zone editor, paints a fuzzed
// stroke of pointer positions and keys, saves and reads the saved file back. No device:
// drawing does nothing, the tool's own work is what is tested.
//
// Input: mesh text, "\n~~\n", zone file text, "\n~~\n", then the stroke, three bytes a
// step: what (0 paint, 1 key, 2 Ctrl+S, 3 update and draw) and two bytes for it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "editor/nav_mesh_editor.h"
#include "foundation/module.h"
#include "fuzz/input_file.h"
#include "game/zone_info.h"
#include "graphics/mesh.h"
#include "graphics/mesh_import.h"

namespace {

constexpr int kMaxSaves = 4;

// The next part up to the separator (the rest when there is none).
std::string_view Part(std::string_view& rest) {
  constexpr std::string_view kSeparator = "\n~~\n";
  const size_t at = rest.find(kSeparator);
  const std::string_view part = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + kSeparator.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool registered = (base::RegisterMeshImporters(), true);
  (void)registered;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view meshText = Part(rest), zoneText = Part(rest), stroke = rest;

  const std::string meshPath = FuzzInputPath("zone_editor", ".xml");
  const std::string zonePath = ZoneInfo::FileNameFor(meshPath);
  if (!WriteFuzzInput(meshPath, reinterpret_cast<const uint8_t*>(meshText.data()), meshText.size()) ||
      !WriteFuzzInput(zonePath, reinterpret_cast<const uint8_t*>(zoneText.data()), zoneText.size()))
    return 0;

  cl_NavMeshEditor* tool = cl_NavMeshEditor::Create(nullptr, meshPath.c_str());
  bool saved = false;
  int saves = 0;
  for (size_t i = 0; i + 3 <= stroke.size(); i += 3) {
    const uint8_t what = uint8_t(stroke[i]) & 3, a = uint8_t(stroke[i + 1]), b = uint8_t(stroke[i + 2]);
    if (what == 0) {
      // Pointer positions over a 1280 x 720 view and somewhat beyond it.
      tool->PaintAt(float(a) * 6.0f - 128.0f, float(b) * 4.0f - 128.0f);
    } else if (what == 1) {
      base::InputEvent e;
      e.type = base::InputEvent::KEY_DOWN;
      e.key = a;
      e.character = b;
      tool->HandleEvent(e);
      const int zone = tool->GetCurrentZone();
      if (zone < 0 || zone >= cl_NavMeshEditor::kZoneCount) std::abort();
    } else if (what == 2) {
      // Each save syncs a file to disk; a few show all there is to see.
      if (++saves > kMaxSaves) continue;
      const bool ok = tool->Save();
      if (ok == tool->LastSaveFailed()) std::abort();  // what it says is what it did
      saved = saved || ok;
    } else {
      tool->Update(float(a) / 64.0f);
      tool->Reposition(0.0f, 0.0f);
    }
  }
  if (!tool->HasMesh() && tool->Save()) std::abort();  // nothing to write an empty file from
  if (saved) {
    // What was written reads back into a fresh copy of the mesh.
    base::cl_Mesh fresh;
    if (base::cl_Mesh::Import(meshPath.c_str(), nullptr, &fresh) && !ZoneInfo::Read(fresh, zonePath.c_str()))
      std::abort();
  }
  delete tool;
  return 0;
}
