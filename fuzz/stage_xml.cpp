// Reads arbitrary XML as the savegame's "stage" element into a stage on a small scene
// (zones, a walk mesh-free floor, bodiless actors), runs a few frames, picks, saves the
// stage and reads the save into a second stage, without faults and without a device.
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "fuzz/input_file.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/stage.h"

namespace {

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  const std::string name = path.string();
  return WriteFuzzInput(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

cl_ActorManager* Prepare() {
  FuzzInputPath("stage_xml", "");  // silences the trace
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quarvel_fuzz_stage_" + std::to_string(getpid()));
  std::error_code ec;
  fs::create_directories(folder / "data", ec);
  fs::create_directories(folder / "characters", ec);
  fs::create_directories(folder / "Scenes/quay", ec);
  fs::create_directories(folder / "particles", ec);
  fs::current_path(folder, ec);
  if (ec) return nullptr;
  fs::copy_file(fs::path(QUARVEL_SOURCE_DIR) / "data/particles/sparks.xml", "particles/sparks.xml",
                fs::copy_options::overwrite_existing, ec);
  if (!WriteText("characters/characters.xml",
                 "<Characters><Character label=\"walker\" type=\"character\"/><Character label=\"wall\" "
                 "type=\"occluder\"/><Character label=\"prop\" type=\"handheld\"/></Characters>") ||
      !WriteText("Scenes/quay/ProjectFile.xml",
                 "<Project name=\"quay\" w=\"1920\" h=\"720\" character_scale=\"1.2\"><Locators>"
                 "<Locator label=\"a\" x=\"0\" y=\"0\" z=\"0\"><Point x=\"-100\" z=\"-100\"/><Point x=\"100\" "
                 "z=\"-100\"/><Point x=\"100\" z=\"100\"/><Point x=\"-100\" z=\"100\"/></Locator></Locators>"
                 "<HotSpots><HotSpot label=\"door\"><Point x=\"0\" y=\"0\"/><Point x=\"400\" y=\"0\"/>"
                 "<Point x=\"400\" y=\"400\"/></HotSpot></HotSpots></Project>"))
    return nullptr;
  static base::cl_System system;
  static cl_ActorManager actors;
  actors.LoadCharacterList("characters/characters.xml");
  return &actors;
}

void Exercise(cl_Stage& stage) {
  stage.scene->camera.position = Vector3(0, 150, -1000);
  stage.scene->camera.SetViewport(0, 0, 1280, 720);
  stage.scene->camera.UpdateProjection();
  for (int i = 0; i < 3; ++i) stage.Update(0.1f);
  base::String label;
  for (const Vector2& p : {Vector2{640, 360}, Vector2{100, 100}, Vector2{-5, 2000}}) stage.PickObject(p, label);
  std::vector<Obstacle> obstacles;
  stage.CollectObstacles(obstacles, "hero");
  for (const cl_Character* c : stage.characters) stage.GetCharacterScreenRect(c);
  stage.ResetCharacterScales();
  stage.AttachCharactersToScene();
  stage.UpdateDynamicLight();
  stage.UpdatePanFollow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static cl_ActorManager* actors = Prepare();
  if (!actors) return 0;
  TiXmlDocument doc;
  doc.Parse(std::string(reinterpret_cast<const char*>(data), size).c_str());
  const TiXmlElement* root = doc.RootElement();
  if (!root) return 0;
  TiXmlElement saved("stage");
  {
    cl_Stage stage;
    stage.LoadScene("quay");
    stage.ReadXml(*root);
    Exercise(stage);
    stage.WriteXml(saved);
  }
  // Whatever was saved reads back.
  cl_Stage again;
  again.LoadScene("quay");
  again.ReadXml(saved);
  Exercise(again);
  return 0;
}
