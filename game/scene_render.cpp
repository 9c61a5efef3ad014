// The scene's drawing passes, which the stage interleaves with its characters, the
// lights a character takes from the scene and its light maps, and the developer
// overlays and the editor's full view of a scene.
#include <algorithm>
#include <cmath>

#include "game/game_options.h"
#include "game/nav_mesh.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "game/virtual_screen.h"
#include "graphics/image.h"
#include "graphics/mesh.h"
#include "graphics/particle_system.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;
// A scene without lights still shows its characters: a dim grey and a reddish key.
constexpr uint32_t kUnlitAmbient = 0xFF3C3C3Cu;
constexpr uint32_t kUnlitKey = 0xFFB4A0A0u;
// The overlay has its own pair of lights, so the gizmos look alike whatever lights the scene
// holds.
constexpr uint32_t kOverlayAmbient = 0xFF373737u;
constexpr uint32_t kOverlayKey = 0xFFC8C8C8u;
constexpr uint32_t kAvoidanceColour = 0x80FF0000u;
constexpr uint32_t kHotSpotLineColour = 0xFFFFC8C8u;
// Flashes below this are not worth a pass.
constexpr float kMinFlash = 0.001f;

// Turned by the camera's rotation, this gives the direction of view.
const Vector3 kForward{0.0f, 0.0f, 1.0f};

// The list order is the drawing order. The entries are used without a test, so a list must not
// hold null layers.
void DrawList(const LayerList& list, float left, float top) {
  for (const auto& layer : list) layer->Draw(left, top);
}

// Runs the draw with the stencil test off and gives the caller's state back.
template <class F>
void WithoutStencil(F&& draw) {
  const bool stencil = grGetStencilEnable();
  grSetStencilEnable(false);
  draw();
  grSetStencilEnable(stencil);
}

// Without an editor nothing is hidden.
bool IsHidden(const char* category, const base::String& label) {
  // The hooks may be unset, so each is tested before it is called, and the editor is asked for
  // first.
  const SceneHooks& hooks = GetSceneHooks();
  return hooks.editorExists && hooks.editorExists() && hooks.isElementInvisible &&
         hooks.isElementInvisible(category, label.CStr());
}

bool EditorExists() {
  const SceneHooks& hooks = GetSceneHooks();
  return hooks.editorExists && hooks.editorExists();
}

// Limits a value to 0..1. NaN fails the first comparison and gives 0, and infinity gives 1, so a
// quotient that went wrong still yields a usable fraction.
float Unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The light's colour bytes scaled by the light-map sums (0..255 each); alpha stays.
uint32_t WeightColour(uint32_t colour, const uint32_t sums[3]) {
  uint32_t out = colour & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const uint32_t byte = (colour >> (8 * k)) & 0xFFu;
    // A sum of 255 keeps the byte and 0 blacks it out: a byte of 200 with a sum of 128 gives 25600
    // / 255, truncated to 100. The sums must not exceed 255, or the result would spill into the
    // next byte.
    out |= (byte * sums[k] / 255u) << (8 * k);
  }
  return out;
}

void Set3DWithoutDepth(base::cl_Camera& camera) {
  // The mode switch comes first because it brings its own cull mode and depth test, which the
  // later calls replace. Callers pair this with Restore3DStates.
  grSet3DMode();
  grSetCamera(&camera);
  grSetWorldTransform(base::Matrix4::kIdentity);
  grSetCullMode(true, true);
  grSetZEnable(false);
}

// Back to the 3D mode's own cull mode and depth test.
void Restore3DStates() {
  grSetCullMode(true, false);
  grSetZEnable(true);
}

// A level ring at the height of the centre, made of 32 chords of 11.25 degrees each.
void DrawRing3D(const Vector3& centre, float radius, uint32_t colour) {
  constexpr int kSegments = 32;
  for (int i = 0; i < kSegments; ++i) {
    const float a0 = 6.2831855f * float(i) / kSegments, a1 = 6.2831855f * float(i + 1) / kSegments;
    grDrawLine3D({centre.x + radius * std::cos(a0), centre.y, centre.z + radius * std::sin(a0)},
                 {centre.x + radius * std::cos(a1), centre.y, centre.z + radius * std::sin(a1)}, colour);
  }
}

}  // namespace

// ---- passes -------------------------------------------------------------------------

void cl_Scene::Render(float left, float top, float, float) {
  // The sky goes first so that the background covers it; the stage draws its characters after this
  // pass.
  DrawList(heavenElements, left, top);
  DrawList(backgroundElements, left, top);
}

void cl_Scene::DrawForeground(float left, float top, float, float) {
  DrawList(foregroundElements, left, top);
  // The fog ignores the stencil and so also covers places that the stencil test would leave out.
  WithoutStencil([&] { DrawList(frontFogElements, left, top); });
}

// Rain and flash colour the texture stage by a factor; the layers drawn after them set
// only their blend, so both leave the plain stage behind.
void cl_Scene::DrawRain(float left, float top, float, float) {
  WithoutStencil([&] { DrawList(rain, left, top); });
  // With no rain layers nothing has touched the texture stage, so there is nothing to put back.
  if (!rain.empty()) grSetBlendNone();
}

void cl_Scene::DrawDynamicLight(float left, float top, float, float) { DrawList(dynamicLight, left, top); }

void cl_Scene::DrawFlash(float left, float top, float, float, float intensity) {
  cl_Layer* flash = FindSpecialFx("flashmap");
  // Written as a negation so that a NaN intensity is turned away as well.
  if (!flash || !(intensity > kMinFlash)) return;
  flash->DrawAdditive(left, top, intensity < 1.0f ? intensity : 1.0f);
  grSetBlendNone();
}

// ---- lights -------------------------------------------------------------------------

void cl_Scene::ApplyLightsAt(const Vector3& position) {
  // Starts from no lights at all, as those set for the previous character would otherwise add up
  // with these.
  grResetLights();
  grSetLightFactor(exposure);
  if (lights.empty()) {
    grSetAmbient(kUnlitAmbient);
    // The key light shines along the view direction, so the side facing the camera is lit.
    grAddDirectionalLight(camera.rotation.Rotate(kForward), kUnlitKey);
    return;
  }
  const Vector2 q = WorldToScene(position);
  // The place as a fraction of the scene's size. A character outside the picture gets the values
  // of the nearest edge.
  const float u = Unit(q.x / width), v = Unit(q.y / height);
  for (const auto& light : lights) {
    // Blob and projection shadows are drawn by the stage, not lit with.
    if (light->type < kLightAmbient || light->type >= kLightBlobShadow) continue;
    // The sums start at zero, so a light without an enabled, loaded map ends up black with just
    // its alpha left. The maps decide how much of the light reaches the place.
    uint32_t sums[3] = {0, 0, 0};
    for (const SceneLight::LightMap& map : light->lightMaps) {
      const base::PixelBuffer24* image = map.image.get();
      // Maps whose file was refused or unreadable are kept in the list without pixels and are
      // passed over here.
      if (!map.enabled || !image || !image->data) continue;
      uint8_t sample[3];
      // Bilinear sampling also reads the next pixel. Scaling by the size minus 2 keeps that one
      // inside: at a width of 128 and u = 1 the sample is at 126 and its neighbour at 127.
      image->SampleBilinearRGB(float(image->width - 2) * u, float(image->height - 2) * v, sample);
      // Several enabled maps add up and stop at 255: 200 and 100 give 255, not 300. WeightColour
      // depends on this limit.
      for (int k = 0; k < 3; ++k) sums[k] = std::min(255u, sums[k] + sample[k]);
    }
    const uint32_t colour = WeightColour(light->colour, sums);
    // For the point kinds this vector is the light's position, which is why they pass it together
    // with the range.
    const Vector3& d = light->direction;
    switch (light->type) {
      case kLightAmbient:
        grSetAmbient(colour);
        break;
      case kLightDirectional:
        grAddDirectionalLight(d, colour);
        break;
      case kLightPoint:
        grAddPointLight(d, light->range, colour);
        break;
      case kLightDirectionalSpecular:
        grSetSpecialLight6(d, colour);
        break;
      case kLightPointSpecular:
        grSetSpecialPointLight6(d, light->range, colour);
        break;
      case kLightDirectionalClamp:
        grSetSpecialLight7(d, colour);
        break;
      case kLightPointClamp:
        grSetSpecialPointLight7(d, light->range, colour);
        break;
      default:
        break;
    }
  }
}

// Replaces the scene's lights by one point light and the given ambient, without consulting the
// light maps; the exposure still applies. The result is that of adding the point light.
bool cl_Scene::ApplySingleLight(float x, float y, float z, float range, uint32_t colour, uint32_t ambient) {
  grResetLights();
  grSetLightFactor(exposure);
  grSetAmbient(ambient);
  grAddDirectionalLight({0.0f, 0.0f, 0.0f}, 0xFF000000u);
  return grAddPointLight({x, y, z}, range, colour);
}

// ---- developer overlays -------------------------------------------------------------

void cl_Scene::DrawDebugOverlay(float left, float top, float, float) {
  // Runs from 3D to flat drawing: the gizmos need the 3D mode and the camera set here, while the
  // labels, hotspots and horizon come after the switch to 2D.
  const SceneDeveloperDisplay& display = GetSceneDeveloperDisplay();
  grSet3DMode();
  grResetLights();
  grSetAmbient(kOverlayAmbient);
  grAddDirectionalLight(camera.rotation.Rotate(kForward), kOverlayKey);
  grSetCamera(&camera);

  if (display.stepMask)
    if (cl_Layer* mask = FindSpecialFx("stepmask")) {
      grSetBlendNone();
      grSetBlendModeTexAlpha(0x80, true);
      // Where the scene's picture is, scrolled with it.
      float sx, sy;
      mask->ScreenPosition(left, top, sx, sy);
      grDrawImage(mask->image, sx, sy, GetViewScale());
    }

  // A selected locator is shown even when the display of locators is off.
  const base::String selected = display.SelectedLocator();
  if (display.locators || !selected.IsEmpty()) {
    // Full ambient light, so that the gizmos do not darken with their orientation.
    grSetAmbient(kWhite);
    auto shown = [&](const SceneLocator& locator) {
      // Hiding in the editor wins over both the general display and the selection.
      return !IsHidden("Locators", locator.label) && (display.locators || locator.label == selected.CStr());
    };
    // Zones are outlined on the ground in whichever turn they were drawn.
    grSetCullMode(true, true);
    for (const auto& locator : locators)
      if (shown(*locator)) locator->DrawGizmo();
    grSetCullMode(true, false);
    grSet2DMode();
    grSetWorldTransform(base::Matrix4::kIdentity);
    // A second pass over the list, so that the mode changes once rather than for each locator, and
    // the labels lie over the gizmos.
    for (const auto& locator : locators)
      if (shown(*locator)) locator->DrawLabel(camera);
  }

  // The rest is flat drawing on the screen, which the 3D mode's culling would halve.
  grSet2DMode();
  // Two conditions hold together: an editor or the debug option must be present, and the display
  // itself must be switched on.
  if ((EditorExists() || g_Debug_ShowDebugHotspots) && display.hotSpots) {
    for (const auto& spot : hotSpots)
      if (!IsHidden("HotSpots", spot->label)) spot->DrawDebug(*this);
    const ScreenRect screen = GetScreenToVirtualScale();
    grDrawLineThin(screen.left, screen.bottom - 100.0f, screen.right, screen.bottom - 100.0f,
                   kHotSpotLineColour);
  }

  if (EditorExists()) {
    // The horizon: where the level view direction meets the sky, far out.
    Vector3 level = camera.rotation.Rotate(kForward);
    level.y = 0.0f;
    // A camera looking straight up or down has no level direction, and normalising a zero vector
    // would give no usable point.
    if (level.LengthSquared() > 0.0f) {
      float sx, sy, depth;
      // Half the far distance keeps the point in front of the far plane. Only its screen height is
      // used, for a line over the full width.
      camera.WorldToScreen(sx, sy, depth, camera.position + level.Normalized() * (camera.zFar * 0.5f));
      grDrawLineThin(0.0f, sy, GetScreenSize().width, sy, kWhite);
    }
  }
}

void cl_Scene::DrawWalkMeshOverlay(uint32_t blockedMask) {
  if (!walkMesh || !GetSceneDeveloperDisplay().walkMesh) return;
  const SceneHooks& hooks = GetSceneHooks();
  // Without a stage hook the character list stays as constructed, and the marker loop at the end
  // runs over that.
  SceneStageInfo stage;
  const bool haveStage = hooks.getStage && hooks.getStage(stage);
  if (haveStage) {
    // The avoidance rings are drawn before the mesh regions. Depth testing is off for both, so the
    // order of the calls decides what lies on top.
    Set3DWithoutDepth(camera);
    for (const SceneStageCharacter& character : stage.characters)
      if (character.avoidance) DrawRing3D(character.position, stage.avoidanceRadius, kAvoidanceColour);
    Restore3DStates();
    grSet2DMode();
  }
  // Set up again because the stage branch above ends in 2D mode.
  Set3DWithoutDepth(camera);
  DrawMeshRegions3D(*walkMesh, blockedMask);
  Restore3DStates();
  grSet2DMode();
  for (const SceneStageCharacter& character : stage.characters) {
    float sx, sy, depth;
    camera.WorldToScreen(sx, sy, depth, character.position);
    // The point goes through scene coordinates and back, so the marker is placed by the same
    // SceneToScreen mapping as the hotspot outlines.
    const Vector2 p = SceneToScreen(ScreenToScene({sx, sy}));
    grDrawCircle2D(int32_t(std::lround(p.x)), int32_t(std::lround(p.y)), 30.0f, kWhite);
    grDrawLineThin(p.x - 15.0f, p.y, p.x + 15.0f, p.y, kWhite);
    grDrawLineThin(p.x, p.y - 15.0f, p.x, p.y + 15.0f, kWhite);
  }
}

// Draws the whole scene into a part of the window. The layers follow the order of the game's
// passes, with the stage elements and particles between background and foreground, but each one is
// first checked against the editor's hidden list.
void cl_Scene::DrawEditorView(float left, float top, float right, float bottom) {
  camera.SetViewport(left, top, right, bottom);
  GetSceneDeveloperDisplay().frameCounter = 0;
  // The upper border lies one pixel above the view, so both borders are drawn before the viewport
  // is narrowed to it.
  grDrawLineThin(left, top - 1.0f, right, top - 1.0f, kWhite);
  grDrawLineThin(left, bottom, right, bottom, kWhite);
  grSetViewport(uint32_t(int32_t(left)), uint32_t(int32_t(top)), int32_t(right - left), int32_t(bottom - top),
                0.0f, 1.0f);
  grClearAll(0xFF000000u);
  grSetBlendNone();

  auto drawVisible = [&](const char* category, const LayerList& list) {
    for (const auto& layer : list)
      if (!IsHidden(category, layer->label)) layer->Draw(left, top);
  };
  drawVisible("HeavenElements", heavenElements);
  drawVisible("BackgroundElements", backgroundElements);
  drawVisible("StageElements", stageElements);
  ApplyView();
  for (const auto& particle : particles)
    if (!IsHidden("Particles", particle->label)) particle->Draw();
  drawVisible("ForegroundElements", foregroundElements);
  WithoutStencil([&] { drawVisible("FrontFogElements", frontFogElements); });
  // The overlays come after all the layers, so that nothing of the scene covers them.
  DrawWalkMeshOverlay(0);
  DrawDebugOverlay(left, top, right, bottom);

  // Back to the full target, so that the text below stands in the window's corner and not in that
  // of the view.
  grSetViewport(0, 0, int32_t(grGetTargetWidth()), int32_t(grGetTargetHeight()), 0.0f, 1.0f);
  grPrint(8, 8, (base::String("Scene: ") + label.CStr()).CStr(), kWhite, 1.0f);
  base::String text;
  text.AppendFormat("near_z: %.01f", double(camera.zNear));
  grPrint(8, 24, text.CStr(), kWhite, 1.0f);
  // AppendFormat adds to what is there, so the text is emptied before the second line.
  text = base::String();
  text.AppendFormat("far_z: %.01f", double(camera.zFar));
  grPrint(8, 40, text.CStr(), kWhite, 1.0f);
}

// ---- scene information --------------------------------------------------------------

int32_t cl_Scene::CountTextureStrips() const {
  // Counts among the stage elements alone; strips in other lists would not show up here.
  int32_t n = 0;
  for (const auto& layer : stageElements)
    if (cl_Layer::IsTextureStrip(layer.get())) ++n;
  return n;
}

base::String cl_Scene::GetSceneInfoText() const {
  const int32_t strips = CountTextureStrips();
  base::String text;
  text.AppendFormat("SceneInfo:\nLabel: %s\n", label.CStr());
  text.AppendFormat("HeavenLayerCnt: %i\n", int(heavenElements.size()));
  text.AppendFormat("BackgroundLayerCnt: %i\n", int(backgroundElements.size()));
  text.AppendFormat("StageElementsCnt: %i\n", int(stageElements.size()));
  // Splits the total above: 10 stage elements with 3 strips print as 7 layers and 3 strips.
  text.AppendFormat("\tStageLayersCnt: %i, TextureStripsCnt: %i\n", int(stageElements.size()) - strips,
                    int(strips));
  text.AppendFormat("ForegroundElementsCnt: %i\n", int(foregroundElements.size()));
  text.AppendFormat("SpezialFXCnt: %i\n", int(specialFx.size()));
  text.AppendFormat("LightsCnt: %i\n", int(lights.size()));
  text.AppendFormat("LocatorsCnt: %i\n", int(locators.size()));
  text.AppendFormat("HotspotsCnt: %i\n", int(hotSpots.size()));
  text.AppendFormat("FrontFogElementsCnt: %i\n", int(frontFogElements.size()));
  text.AppendFormat("RainLayersCnt: %i\n", int(rain.size()));
  text.AppendFormat("ParticlesCnt: %i\n", int(particles.size()));
  return text;
}

// The position is both input and output: it moves down past each block, so the caller can go on
// printing below.
void cl_Scene::DrawSceneInfo(float position[2]) {
  const base::String text = GetSceneInfoText();
  const auto print = [&](const char* t) {
    grPrintOutlined(int32_t(position[0]), int32_t(position[1]), t, kWhite, 0xC8000000u, 1.0f);
  };
  print(text.CStr());
  // Moves on by the measured height of the text plus a gap of 10, so a longer info text pushes the
  // particle list down.
  position[1] += grGetTextHeight(text.CStr(), 1.0f) + 10.0f;
  print("AttachedParticles:\n");
  position[1] += 15.0f;
  // Each instance gets the same position array, not a copy. Emitters without an instance are
  // skipped.
  for (const auto& particle : particles)
    if (particle->system) particle->system->DrawDebugInfo(position);
}

// ---- compiled form ------------------------------------------------------------------

bool cl_Scene::WriteLayerList(base::File& file, LayerList& list) {
  // The count comes first, then for each layer its type name ahead of its body, so that a reader
  // knows the kind before the data.
  bool ok = scene_io::WriteI32(file, int32_t(list.size()));
  for (const auto& layer : list)
    ok = ok && scene_io::WriteString(file, layer->GetTypeName()) && layer->WriteBinary(file);
  return ok;
}
