#pragma once
// Characters on the demo's actors: a working folder with the demo's actors and scenes
// copied in, the actor manager over the demo's list, characters made and set up, and
// completion events that count how they end.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/system.h"
#include "foundation/tests/scratch_dir.h"
#include "game/actor.h"
#include "game/actor_manager.h"
#include "game/character.h"
#include "game/game_action.h"
#include "game/game_options.h"
#include "game/movement_ctrl.h"
#include "game/scene.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "testing/data_copy.h"

namespace chartest {

namespace fs = std::filesystem;

// How an event ended: fired (and when, by frame) and deleted.
struct EventLog {
  int fired = 0;
  int deleted = 0;
  int firedAtFrame = -1;
  int frame = 0;  // set by the test as it steps
};

class CountingEvent : public i_Event {
 public:
  explicit CountingEvent(EventLog& log) : m_log(log) {}
  ~CountingEvent() override { ++m_log.deleted; }
  void Fire() override {
    EXPECT_EQ(m_log.deleted, 0) << "fired after deletion";
    if (m_log.fired == 0) m_log.firedAtFrame = m_log.frame;
    ++m_log.fired;
  }

 private:
  EventLog& m_log;
};

inline bool FiniteVector(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The demo's actors and scenes in a scratch working folder.
class DemoFolder {
 public:
  // `extraEntries`: further actor entries for the list, written beside the demo's.
  explicit DemoFolder(const char* extraEntries = nullptr) {
    ResetGameOptions();
    m_old = fs::current_path();
    for (const char* folder : {"characters", "figure", "Scenes"}) datacopy::CopyDataPart(folder, m_dir.path() / folder);
    fs::create_directories(m_dir.path() / "data");
    fs::current_path(m_dir.path());
    setenv("XDG_CACHE_HOME", (m_dir.path() / "cache").c_str(), 1);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    const char* list = "characters/characters.xml";
    if (extraEntries) {
      std::ifstream in(list);
      std::stringstream text;
      text << in.rdbuf();
      std::string entries = text.str();
      entries.insert(entries.rfind("</Characters>"), extraEntries);
      list = "characters/with_extras.xml";
      testutil::WriteText(list, entries);
    }
    m_actors = std::make_unique<cl_ActorManager>();
    m_actors->LoadCharacterList(list);
  }
  ~DemoFolder() {
    SetActiveScene(nullptr);
    SetCurrentStage(nullptr);
    m_scene.reset();
    m_actors.reset();
    fs::current_path(m_old);
    ResetGameOptions();
  }
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;

  cl_Actor* Actor(const char* label) { return m_actors->FindActor(label); }

  // Scene "demo" with its walk mesh and locators; `full` loads its layers too (the
  // step mask), which takes longer.
  cl_Scene& Scene(bool full = false) {
    if (!m_scene) {
      m_scene = std::make_unique<cl_Scene>();
      EXPECT_TRUE(m_scene->LoadProjectFile("demo"));
      if (!full) g_Editor_LazyCompile = true;
      m_scene->LoadXml(!full);
      g_Editor_LazyCompile = false;
    }
    return *m_scene;
  }

  const fs::path& path() const { return m_dir.path(); }

 private:
  testutil::ScratchDir m_dir;
  fs::path m_old;
  base::cl_System m_system;
  std::unique_ptr<cl_ActorManager> m_actors;
  std::unique_ptr<cl_Scene> m_scene;
};

// A character of the actor, set up over the walk mesh (may be null), facing +z at
// the origin.
inline std::unique_ptr<cl_Character> MakeCharacter(cl_Actor* actor, base::cl_Mesh* walkMesh,
                                                   const char* label = "hero") {
  auto c = std::make_unique<cl_Character>();
  c->label = label;
  c->Setup(actor, walkMesh);
  return c;
}

// The demo's "male" as the character "hero" without a walk mesh.
class HeroTest : public ::testing::Test {
 protected:
  void SetUp() override {
    male = demo.Actor("male");
    ASSERT_NE(male, nullptr);
    hero = MakeCharacter(male, nullptr);
  }

  DemoFolder demo;
  cl_Actor* male = nullptr;
  std::unique_ptr<cl_Character> hero;
};

}  // namespace chartest
