#pragma once
// The plain loop of the stage's benchmarks: the stage's passes drawn straight, in a
// draw order worked out beforehand and under fixed lights: the scene, the characters'
// reflections and shadows with their masks, the water, the sorted layers, characters and
// particles, the foreground and the rain.
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <vector>

#include "foundation/vector.h"
#include "game/character.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/mesh_import.h"
#include "graphics/model_draw.h"
#include "graphics/particle_system.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace bench {

// The game set up as the stage's benchmarks need it, in `folder`: options, picture and
// mesh loaders, model drawing, and these parts of the demo's data copied there.
inline void PrepareDemoStage(const std::filesystem::path& folder, std::initializer_list<const char*> parts) {
  namespace fs = std::filesystem;
  ResetGameOptions();
  gfx::RegisterPictureLoaders();
  base::RegisterMeshImporters();
  gfx::InstallModelDrawHooks();
  const fs::path data = fs::path(QUARVEL_SOURCE_DIR) / "data";
  std::error_code ec;
  for (const char* part : parts)
    fs::copy(data / part, folder / part, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
             ec);
  fs::create_directories(folder / "data", ec);
}

inline void FixedLights() {
  grResetLights();
  grSetAmbient(0xFF595366);
  grAddDirectionalLight(Vector3(-0.5f, -0.6f, 0.6f).Normalized(), 0xFFE69980);
}

inline void PlainStageFrame(cl_Stage& stage, const std::vector<cl_Stage::DrawEntry>& order,
                            Vector3 shadowDirection, uint32_t shadowColour, float W, float H) {
  cl_Scene& scene = *stage.scene;
  base::cl_Camera* camera = &scene.camera;
  base::Pose pose;
  grSetViewportRect(0, 0, W, H, 0.0f, 1.0f);
  grSet3DMode();
  scene.ApplyView();
  grSet2DMode();
  grSetBlendNone();
  scene.Render(0, 0, W, H);
  for (cl_Character* c : stage.characters) {
    grSet3DMode();
    grSetCamera(camera);
    c->ComputePose(pose);
    FixedLights();
    c->RenderReflection(camera, true);
  }
  grSet2DMode();
  grClearZ();
  grSetBlendNone();
  if (cl_Layer* mask = scene.FindSpecialFx("mirrormask")) mask->Draw(0, 0);
  grSet3DMode();
  grSetCamera(camera);
  for (cl_Character* c : stage.characters) {
    c->RenderBlobShadow(camera);
    c->RenderPlanarShadow(camera, shadowDirection, shadowColour);
  }
  grSet2DMode();
  grSetBlendNone();
  if (cl_Layer* mask = scene.FindSpecialFx("shadowmask")) mask->Draw(0, 0);
  if (cl_Layer* map = scene.FindSpecialFx("watermap"); map && scene.waterFx) {
    const float s = scene.GetViewScale();
    scene.waterFx->Draw((map->x - scene.viewX) * s, (map->y - scene.viewY) * s, map->image, s);
  }
  for (const auto& e : order) {
    if (e.character) {
      grSet3DMode();
      grSetBlendNone();
      grSetCamera(camera);
      FixedLights();
      e.character->Render(camera);
    } else if (e.layer) {
      grSet2DMode();
      grSetBlendNone();
      e.layer->Draw(0, 0);
    } else if (e.particle) {
      grSet3DMode();
      e.particle->Draw();
    }
  }
  grSet2DMode();
  grSetBlendNone();
  scene.DrawForeground(0, 0, W, H);
  scene.DrawRain(0, 0, W, H);
}

}  // namespace bench
