// Loads a scene folder made from the input, lazily as the game's fallback does: the
// input is the project file, the walk-mesh scene file, the mesh it names and the zone
// file, separated by lines "====". Whatever they hold, loading traces and goes on, and
// the view, the ground ray, the picks and the lights answer on what was loaded.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/input_file.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = [] {
    const std::string dir = FuzzInputPath("scene_project", "");
    std::filesystem::create_directories(dir + "/Scenes/f");
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    g_Editor_LazyCompile = true;
    return dir;
  }();
  static const char* const kFiles[] = {"Scenes/f/ProjectFile.xml", "Scenes/f/nav.scene", "Scenes/f/navmesh.xml",
                                       "Scenes/f/nav_zoneinfo.scene"};
  const std::string input(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (const char* file : kFiles) {
    size_t end = input.find("\n====\n", at);
    const std::string part = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!WriteFuzzInput(root + "/" + file, reinterpret_cast<const uint8_t*>(part.data()), part.size())) return 0;
    at = end == std::string::npos ? input.size() : end + 6;
  }
  // The scene reads from the working folder: this process's own, only while it loads,
  // so the fuzzer's own relative paths keep their meaning.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(root);
  {
    cl_Scene scene;
    scene.LoadProjectFile("f");
    scene.LoadXml(true);
    scene.Update(0.04f);
    // What clicks, scripts and the stage then ask of whatever was loaded.
    scene.SetView(0.0f, 0.0f, scene.width, scene.height);
    scene.ApplyView();
    Vector3 ground;
    for (const Vector2 p : {Vector2(640, 600), Vector2(10, 10), Vector2(1270, 710)})
      scene.RayIntersect(p, ground, true, true);
    for (const auto& spot : scene.hotSpots) scene.FindHotSpotAt(spot->GetCentre());
    for (const auto& locator : scene.locators) {
      scene.ApplyLightsAt(locator->locator.position);
      scene.FindLocatorAt(scene.SceneToScreen(scene.WorldToScene(locator->locator.position)));
    }
    scene.GetSceneInfoText();
  }
  std::filesystem::current_path(old);
  return 0;
}
