// Reads arbitrary bytes as the compiled scene "Data/fz.dat" of a scratch data folder,
// without a device. A refused file must leave the scene empty; an accepted one is
// written out, opened again and must write the same bytes again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace {

std::vector<uint8_t> Slurp(const char* path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

// The scene as a complete container at `path`.
bool Write(cl_Scene& scene, const char* path) {
  base::File f;
  if (f.OpenVersioned(path, base::File::WRITING, cl_Scene::kCompiledVersion) != cl_Scene::kCompiledVersion)
    return false;
  const bool ok = scene.WriteCompiled(f);
  return f.CloseComplete(1) && ok;
}

bool IsEmpty(cl_Scene& s) {
  for (const char* name : {"HeavenElements", "BackgroundElements", "StageElements", "ForegroundElements",
                           "SpecialFX", "FrontFogElements", "Rain", "DynamicLight"})
    if (!s.GetLayerList(name)->empty()) return false;
  return s.locators.empty() && s.hotSpots.empty() && s.lights.empty() && s.particles.empty() && !s.walkMesh &&
         !s.navMesh && s.description.IsVoid();
}

// A data folder of this process's own, made current once.
bool EnterDataFolder() {
  const std::string folder = FuzzInputPath("compiled_scene", "");
  const std::string data = folder + "/data";
  if (chdir("/") != 0) return false;
  std::remove((data + "/fz.dat").c_str());
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) return false;
  return chdir(folder.c_str()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    ResetGameOptions();
    return EnterDataFolder();
  }();
  if (!ready) return 0;
  // A new file each time: one truncated and written again is flushed by the file system.
  std::remove("data/fz.dat");
  if (!WriteFuzzInput("data/fz.dat", data, size)) return 0;
  cl_Scene first;
  if (!first.OpenCompiled("fz")) {
    if (!IsEmpty(first)) __builtin_trap();
    return 0;
  }
  std::remove("data/fz.dat");
  if (!Write(first, "data/fz.dat")) return 0;
  const std::vector<uint8_t> written = Slurp("data/fz.dat");
  cl_Scene second;
  if (!second.OpenCompiled("fz")) __builtin_trap();
  std::remove("data/fz.dat");
  if (!Write(second, "data/fz.dat") || Slurp("data/fz.dat") != written) __builtin_trap();
  return 0;
}
