#pragma once
// The demo's actors (which have faces) and "plain", the demo figure as an actor without
// any face subset, in a scratch working folder; characters made of them.

#include <gtest/gtest.h>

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
#include "game/game_options.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"

namespace facetest {

namespace fs = std::filesystem;

inline const char* kPlainEntry =
    "  <Character label=\"plain\" type=\"character\">\n"
    "    <Mesh file=\"figure/figure.xml\"/>\n"
    "    <Skeleton file=\"figure/figure_skeleton.xml\"/>\n"
    "  </Character>\n"
    // Her bones without subsets, clips of her own but no idle, and no parent.
    "  <Character label=\"lonely\" type=\"character\">\n"
    "    <Mesh file=\"characters/female/female.xml\"/>\n"
    "    <Skeleton file=\"characters/female/female_skeleton.xml\"/>\n"
    "  </Character>\n";

class FaceFolder {
 public:
  FaceFolder() {
    ResetGameOptions();
    m_old = fs::current_path();
    const fs::path source = fs::path(QUARVEL_SOURCE_DIR) / "data";
    for (const char* folder : {"characters", "figure"})
      fs::copy(source / folder, m_dir.path() / folder, fs::copy_options::recursive);
    fs::create_directories(m_dir.path() / "data");
    fs::current_path(m_dir.path());
    setenv("XDG_CACHE_HOME", (m_dir.path() / "cache").c_str(), 1);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
    std::ifstream in("characters/characters.xml");
    std::stringstream text;
    text << in.rdbuf();
    std::string list = text.str();
    list.insert(list.rfind("</Characters>"), kPlainEntry);
    testutil::WriteText("characters/faces.xml", list);
    m_actors = std::make_unique<cl_ActorManager>();
    m_actors->LoadCharacterList("characters/faces.xml");
  }
  ~FaceFolder() {
    m_actors.reset();
    fs::current_path(m_old);
    ResetGameOptions();
  }
  FaceFolder(const FaceFolder&) = delete;
  FaceFolder& operator=(const FaceFolder&) = delete;

  cl_Actor* Actor(const char* label) { return m_actors->FindActor(label); }
  const fs::path& path() const { return m_dir.path(); }

 private:
  testutil::ScratchDir m_dir;
  fs::path m_old;
  base::cl_System m_system;
  std::unique_ptr<cl_ActorManager> m_actors;
};

inline std::unique_ptr<cl_Character> MakeCharacter(cl_Actor* actor, const char* label) {
  auto c = std::make_unique<cl_Character>();
  c->label = label;
  c->Setup(actor, nullptr);
  return c;
}

// Poses equal bone by bone within a tolerance.
inline ::testing::AssertionResult SamePose(const base::Pose& a, const base::Pose& b, float tolerance = 1e-5f) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const base::BonePose &x = a[i], &y = b[i];
    const bool same = x.translation.EqualsWithin(y.translation, tolerance) &&
                      x.scale.EqualsWithin(y.scale, tolerance) &&
                      std::fabs(x.rotation.x - y.rotation.x) <= tolerance &&
                      std::fabs(x.rotation.y - y.rotation.y) <= tolerance &&
                      std::fabs(x.rotation.z - y.rotation.z) <= tolerance &&
                      std::fabs(x.rotation.w - y.rotation.w) <= tolerance;
    if (!same) return ::testing::AssertionFailure() << "bone " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace facetest
