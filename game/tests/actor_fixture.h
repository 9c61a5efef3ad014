#pragma once
// A working folder for actor tests: the demo's actors (and the figure) copied in, an
// empty "data/" for the data files, the user cache inside it, the picture loaders and
// mesh importers registered, a system object for the user options.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/system.h"
#include "foundation/tests/scratch_dir.h"
#include "foundation/variant.h"
#include "game/actor_manager.h"
#include "game/game_options.h"
#include "graphics/image.h"
#include "graphics/mesh_import.h"
#include "testing/data_copy.h"

namespace actortest {

namespace fs = std::filesystem;

// The demo's two entries, as "characters/characters.xml" lists them.
inline const char* kMaleEntry =
    "<Character label='male'><Mesh file='characters/male/male.xml'><Material label='Body' "
    "texture='texture0'/>"
    "</Mesh><Skeleton file='characters/male/male_skeleton.xml'><UseReposition label='walk'/>"
    "<UseReposition label='run'/></Skeleton>"
    "<Texture label='texture0' file='characters/male/texture0.tga' size='256'/></Character>";

class ActorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameOptions();
    old = fs::current_path();
    datacopy::CopyDataPart("characters", dir.path() / "characters");
    datacopy::CopyDataPart("figure", dir.path() / "figure");
    fs::create_directories(dir.path() / "data");
    fs::current_path(dir.path());
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    gfx::RegisterPictureLoaders();
    base::RegisterMeshImporters();
  }
  void TearDown() override {
    manager.reset();
    fs::current_path(old);
    ResetGameOptions();
  }

  // A fresh manager over a list of these entries (written with ' for ", which the
  // scanner takes only as it is).
  cl_ActorManager& List(std::string entries) {
    std::replace(entries.begin(), entries.end(), '\'', '"');
    testutil::WriteText("characters/test.xml", "<Characters>" + entries + "</Characters>");
    manager.reset();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/test.xml");
    return *manager;
  }
  // The demo's own list.
  cl_ActorManager& DemoList() {
    manager.reset();
    manager = std::make_unique<cl_ActorManager>();
    manager->LoadCharacterList("characters/characters.xml");
    return *manager;
  }
  void SetCharacterLOD(float value) {
    base::Variant& settings = base::cl_System::GetSettings();
    if (!settings.IsElement()) settings.SetElement("Config");
    base::Variant* option = base::Variant::Path(&settings, "Options/Gfx/CharacterLOD", true);
    option->Attribute("Value")->SetFloat(value);
  }

  testutil::ScratchDir dir;
  fs::path old;
  base::cl_System system;
  std::unique_ptr<cl_ActorManager> manager;
};

}  // namespace actortest
