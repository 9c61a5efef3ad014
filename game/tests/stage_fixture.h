#pragma once
// A scratch data folder for stage tests: a character list of bodiless actors (a
// walker, an occluder, a handheld prop), scenes written as project files, scene
// scripts compiled by the real compiler, whose Debugout lines are collected.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "foundation/tests/scratch_dir.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "script/compile/compiler.h"
#include "script/run/context.h"
#include "script/run/stdlib.h"

namespace stagetest {

namespace fs = std::filesystem;

inline std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}

inline void StartScripts() {
  Said().clear();
  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  context.SetDebugger(nullptr);
  CSS::Context::SetStandardLibrary(&CSS::RegisterStandardLibrary);
  context.Init(
      new CSS::Compiler, [](const char* text) { Said().push_back(text); }, nullptr);
}

inline void StopScripts() {
  CSS::Context& context = CSS::GetContext();
  context.Reset(true, true);
  context.SetOutputs(nullptr, nullptr);
  context.SetCompiler(nullptr);
}

// A scene "Scenes/<name>/ProjectFile.xml" of 2560 x 720 with the given inner XML.
inline void WriteScene(const std::string& name, const std::string& inner) {
  fs::create_directories("Scenes/" + name);
  testutil::WriteText("Scenes/" + name + "/ProjectFile.xml",
                      "<Project name=\"" + name + "\" w=\"2560\" h=\"720\">" + inner + "</Project>");
}

inline void WriteScript(const std::string& module, const std::string& text) {
  fs::create_directories("scripts/scenes");
  testutil::WriteText("scripts/scenes/" + module + ".cis", text);
}

// A locator with a square zone on the ground from (x0, z0) to (x1, z1).
inline std::string Zone(const std::string& label, float x0, float z0, float x1, float z1) {
  auto p = [](float x, float z) {
    return "<Point x=\"" + std::to_string(x) + "\" z=\"" + std::to_string(z) + "\"/>";
  };
  return "<Locator label=\"" + label + "\" x=\"" + std::to_string((x0 + x1) / 2) + "\" y=\"0\" z=\"" +
         std::to_string((z0 + z1) / 2) + "\">" + p(x0, z0) + p(x1, z0) + p(x1, z1) + p(x0, z1) + "</Locator>";
}

// Looks along +z from (0, 150, -1000) onto the 1280 x 720 screen.
inline void PlaceCamera(cl_Scene& scene) {
  scene.camera.position = Vector3(0.0f, 150.0f, -1000.0f);
  scene.camera.rotation = Quaternion();
  scene.camera.SetViewport(0, 0, 1280, 720);
  scene.camera.UpdateProjection();
}

class StageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old = fs::current_path();
    fs::current_path(dir.path());
    fs::create_directories("data");
    fs::create_directories("characters");
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    ResetGameOptions();
    StartScripts();
    testutil::WriteText("characters/characters.xml",
                        "<Characters><Character label=\"walker\" type=\"character\"/>"
                        "<Character label=\"wall\" type=\"occluder\"/>"
                        "<Character label=\"prop\" type=\"handheld\"/></Characters>");
    actors = std::make_unique<cl_ActorManager>();
    actors->LoadCharacterList("characters/characters.xml");
  }
  void TearDown() override {
    stage.reset();
    actors.reset();
    StopScripts();
    SetSceneHooks(SceneHooks());
    GetStageDisplay() = StageDisplay();
    fs::current_path(old);
  }
  // A new stage on the scene, with the test camera.
  cl_Stage& NewStage(const char* sceneName) {
    stage.reset();
    stage = std::make_unique<cl_Stage>();
    stage->LoadScene(sceneName);
    PlaceCamera(*stage->scene);
    return *stage;
  }

  testutil::ScratchDir dir;
  fs::path old;
  base::cl_System system;
  std::unique_ptr<cl_ActorManager> actors;
  std::unique_ptr<cl_Stage> stage;
};

}  // namespace stagetest
