// The stage's drawing: the frame's 3D pass with the water map, the background, the
// depth-sorted characters, stage layers and particles with their reflections,
// shadows and masks, the scene's overlays, the dynamic point light that follows a
// character, and the developer text.
#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/platform.h"
#include "foundation/system.h"
#include "foundation/trace.h"
#include "game/character.h"
#include "game/scene.h"
#include "game/stage.h"
#include "graphics/dynamic_light.h"
#include "graphics/image.h"
#include "graphics/image_fx_water.h"
#include "graphics/particle_system.h"
#include "graphics/render_target.h"
#include "platform/draw.h"
#include "platform/render_state.h"

namespace {

// Keys of stage layers whose foot is above the horizon: behind everything, the lower
// ones nearer.
constexpr float kSkyKeyBase = 1000000.0f, kSkyKeyPerUnit = 10000.0f;
// Subtracted from an occluder's depth key, so that in a set sorted farthest first it comes after
// ordinary entries at a similar depth.
constexpr float kOccluderNearer = 10000.0f;

// Rounds to the nearest byte: 127.5 gives 128. The first test is written as a negation so that NaN
// gives 0 as well, and both range tests come before the rounding because a float outside the
// integer's range has no defined conversion.
uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return uint8_t(std::lround(v));
}

// Builds an opaque colour from channels in 0..255: Argb(127.5, 0, 255) is 0xFF8000FF. The casts to
// uint32_t come before the shifts, so the channels are shifted as unsigned values.
uint32_t Argb(float r, float g, float b) {
  return 0xFF000000u | uint32_t(ToByte(r)) << 16 | uint32_t(ToByte(g)) << 8 | ToByte(b);
}

// A "DynamicLight" attribute as a finite number; false for a missing one or one that
// is text, so the caller keeps its default.
bool NumberAttribute(const base::Variant* node, const char* name, float& out) {
  // `out` is written on success alone, so a caller may fill it with its default first. A null node
  // counts as a missing attribute.
  const base::Variant* a = node ? node->FindAttribute(name) : nullptr;
  if (!a) return false;
  float v;
  if (a->IsString()) {
    const char* text = a->AsCString();
    char* end = nullptr;
    // strtof leaves `end` at the first character it could not use. "0.5 " passes, since trailing
    // spaces are skipped; "0.5x" fails on the x; an empty text fails because `end` never moved.
    v = text ? std::strtof(text, &end) : 0.0f;
    if (!text || end == text) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
  } else if (a->IsInt() || a->IsFloat() || a->IsDouble()) {
    v = a->AsFloat();
  } else {
    return false;
  }
  // strtof also accepts "inf" and "nan", and it gives infinity for a number too large for a float.
  // None of these may reach the light settings.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// For an attribute with no range limit: a finite number passes as written, negative ones included.
float LightFloat(const base::Variant* node, const char* name, float fallback) {
  float v = fallback;
  return NumberAttribute(node, name, v) ? v : fallback;
}

// A colour channel, clamped to 0..255; 255 when absent or not a number.
float LightChannel(const base::Variant* node, const char* name) {
  // The fraction is dropped before the clamp: 127.9 gives 127, -3 gives 0 and 300 gives 255.
  float v = 255.0f;
  if (!NumberAttribute(node, name, v)) return 255.0f;
  return std::clamp(std::floor(v), 0.0f, 255.0f);
}

// 2D drawing of layers from the plain texture stage: the character passes before it
// leave their texture factors and blends behind.
void Begin2D() {
  grSet2DMode();
  grSetBlendNone();
}

// Stores the pointer and not the text, so pass names must outlive the log; the callers here use
// string literals. A null log turns the recording off.
void Log(std::vector<const char*>* log, const char* pass) {
  if (log) log->push_back(pass);
}

}  // namespace

// One instance for the whole program, built at the first call. It keeps its values between frames
// and scenes, so a scene without a "DynamicLight" node leaves those read earlier in place.
StageLightSettings& GetStageLightSettings() {
  static StageLightSettings settings;
  return settings;
}

// Orders for painting back to front: larger keys come first. Particles with sorting mode -1 go
// ahead of everything, whatever their key. Two of them compare as equal, as std::stable_sort
// requires of its comparison, and stay in the order they were added. The same holds for equal
// keys, where Render adds characters first, then particles, then layers.
void cl_Stage::SortDrawSet(std::vector<DrawEntry>& set) {
  const auto first = [](const DrawEntry& e) { return e.particle && e.particle->render_sorting_mode == -1; };
  std::stable_sort(set.begin(), set.end(), [&](const DrawEntry& a, const DrawEntry& b) {
    const bool fa = first(a), fb = first(b);
    if (fa || fb) return fa && !fb;
    return a.key > b.key;
  });
}

// A label that is set decides alone: the player is not tried when nobody carries it. The result
// can be null, so callers must test it.
cl_Character* cl_Stage::GetLightSource() const {
  if (!lightSourceLabel.IsEmpty()) return FindCharacter(lightSourceLabel.CStr());
  return player;
}

// Render calls this before the first character is lit, because ApplyCharacterLights uses the
// range, offsets and colours computed here. The attributes are read again at each call, so a
// changed factor or intensity takes effect in the next frame.
void cl_Stage::UpdateDynamicLight() {
  if (!scene) return;
  StageLightSettings& s = GetStageLightSettings();
  const base::Variant* node = scene->description.FindChild("DynamicLight");
  if (node) {
    s.lightSize[0] = LightFloat(node, "LightSizeX", 0.0f) * s.lightSizeFactor;
    s.lightSize[1] = LightFloat(node, "LightSizeY", 0.0f) * s.lightSizeFactor;
    s.lightSize[2] = LightFloat(node, "LightSizeZ", 0.0f) * s.lightSizeFactor;
    const char* colours[3] = {"ColorRed", "ColorGreen", "ColorBlue"};
    const char* ambients[3] = {"AmbientRed", "AmbientGreen", "AmbientBlue"};
    for (int i = 0; i < 3; ++i) {
      // Channels become fractions scaled by the intensity and may exceed 1: ColorRed 51 with
      // intensity 2 gives 51 / 255 * 2 = 0.4, and 255 gives 2.
      s.colour[i] = LightChannel(node, colours[i]) / 255.0f * s.intensity;
      s.ambient[i] = LightChannel(node, ambients[i]) / 255.0f * s.intensity;
    }
    s.lightPosSclZ = LightFloat(node, "LightPosSclZ", 1.0f);
    s.lightPosOffZ = LightFloat(node, "LightPosOffZ", 1.0f);
    s.lightOffsetY = LightFloat(node, "LightOffsetY", 1.0f);
    s.pointLightRange = LightFloat(node, "PointLightRange", 0.1f);
    s.pointLightOffsetZ = LightFloat(node, "PointLightOffsetZ", 0.0f);
    s.pointLightColor = LightFloat(node, "PointLightColor", 0.5f);
    s.pointLightAmbient = LightFloat(node, "PointLightAmbient", 0.5f);
    // These factors bring the fractions back to the byte range that Argb expects. With intensity
    // 1, PointLightColor 0.5 and a full red channel, c is 127.5 and the red byte becomes 128.
    // ToByte caps anything above 255.
    const float c = s.intensity * s.pointLightColor * 255.0f, a = s.intensity * s.pointLightAmbient * 255.0f;
    s.pointColour = Argb(c * s.colour[0], c * s.colour[1], c * s.colour[2]);
    s.pointAmbient = Argb(a * s.ambient[0], a * s.ambient[1], a * s.ambient[2]);

    // The painted dynamic-light pass reads its share from the graphics layer.
    gfx::DynamicLightSettings& g = gfx::GetDynamicLightSettings();
    g.sizeX = s.lightSize[0];
    g.sizeY = s.lightSize[1];
    g.zScale = s.lightSize[2];
    for (int i = 0; i < 3; ++i) g.color[i] = s.colour[i], g.ambient[i] = s.ambient[i];
    g.zPosScale = s.lightPosSclZ;
    g.zPosOffset = s.lightPosOffZ;
  }
  // The light's screen position is refreshed even when the scene has no node. The height offset is
  // added along the world's y axis here, while ApplyCharacterLights turns its offset with the
  // source. Without a source the last position stays.
  if (const cl_Character* source = GetLightSource()) {
    float x, y, depth;
    scene->camera.WorldToScreen(x, y, depth, source->locator.position + Vector3(0, s.lightOffsetY, 0));
    s.screenPosition = Vector3(x, y, depth);
    gfx::DynamicLightSettings& g = gfx::GetDynamicLightSettings();
    g.lightX = x, g.lightY = y, g.lightZ = depth;
  }
}

// Needs a scene and a character; the callers in this file have checked or set both. With dynamic
// lights on, every character gets the same single light, placed at the source and not at the
// character being lit.
void cl_Stage::ApplyCharacterLights(cl_Character* character) {
  if (!scene->hasDynamicLights) {
    scene->ApplyLightsAt(character->locator.position);
    return;
  }
  const cl_Character* source = GetLightSource();
  // Nothing is set without a source, so the lights of the previous call remain active.
  if (!source) return;
  const StageLightSettings& s = GetStageLightSettings();
  // The offset is turned by the source's rotation, so pointLightOffsetZ keeps the light on the
  // same side of the character as it turns around.
  const Vector3 at =
      source->locator.position + source->locator.rotation.Rotate(Vector3(0, s.lightOffsetY, s.pointLightOffsetZ));
  scene->ApplySingleLight(at.x, at.y, at.z, s.pointLightRange, s.pointColour, s.pointAmbient);
}

// Mode, blending, camera, lights and fog are device state left over from whatever was drawn
// before, so they are set up again before each figure. Render relies on this when it mixes
// characters with 2D layers in the draw set.
void cl_Stage::DrawCharacterLit(cl_Character* character, base::cl_Camera* camera) {
  if (!character || !camera || !scene) return;
  grSet3DMode();
  grSetBlendNone();  // a figure is solid, whatever the layer before it blended
  grSetCamera(camera);
  ApplyCharacterLights(character);
  scene->GetFogColourAt(character->locator.position);
  character->Render(camera);
}

// The result tells Render whether a mirrored copy was drawn, which decides if the depth buffer is
// cleared before the mirror mask.
bool cl_Stage::DrawCharacterMirrored(cl_Character* character, base::cl_Camera* camera) {
  if (!character || !camera || !scene) return false;
  grSet3DMode();
  grSetCamera(camera);
  ApplyCharacterLights(character);
  character->RenderReflection(camera, true);
  return true;
}

// Draws what the water reflects into the effect's own target: the water map image first, then the
// mirrored characters over it. The early exits come before the target is switched, so they have
// nothing to restore.
void cl_Stage::RenderWaterMap(float left, float top, float /*right*/, float /*bottom*/) {
  if (!scene) return;
  if (!scene->waterFx) {
    grSetWaterClamp(false);
    return;
  }
  gfx::cl_RenderTarget* target = scene->waterFx->GetRenderTarget();
  if (!target) return;
  win32dx9::cl_RenderTargetSurfaces* previous = grGetRenderTarget();
  if (!grSetRenderTarget(target)) return;
  Log(passLog, "watermap");
  grClearAll(scene->waterFx->backgroundColor);
  if (cl_Layer* map = scene->FindSpecialFx("watermap"); map && map->image) {
    grSet2DMode();
    const float half = scene->GetViewScale() * 0.5f;
    // The same placement as the water pass in Render, at half size. With a view scale of 1.5, map
    // x 100, viewX 20 and left 40, the screen position is 80 * 1.5 + 40 = 160, and here it is 80 *
    // 0.75 + 20 = 80.
    grDrawImage(map->image, (map->x - scene->viewX) * half + left * 0.5f, (map->y - scene->viewY) * half + top * 0.5f,
                half);
  }
  grSet3DMode();
  grSetWaterClamp(true);
  grSetWaterClampInverse(true);
  grSetCamera(&scene->camera);
  for (int sweep = 0; sweep < 2; ++sweep)
    for (cl_Character* c : characters) {
      // The first sweep takes the occluders and the second the others, so each character is drawn
      // once and occluders come first.
      if (c->IsOccluder() != (sweep == 0)) continue;
      ApplyCharacterLights(c);
      c->RenderReflection(&scene->camera, true);
    }
  // The clamp belongs to this pass: the mirrored copies of the frame reach below it.
  grSetWaterClampInverse(false);
  grSetWaterClamp(false);
  // Render goes on drawing the frame after this call, so the earlier target must be back in place.
  grSetRenderTarget(previous);
}

// Gives a layer a key comparable with a character's view depth. A ray through the middle of the
// layer's foot line is cast at the walk mesh, and the depth of the hit becomes the key.
float cl_Stage::StageLayerKey(cl_Layer& layer) {
  // The ray is cast again only when the view, the walk mesh or the layer moved.
  LayerKey& cached = m_layerKeys[&layer];
  // Holds the values the key is derived from. A new input must be added here, and the count of 10
  // raised in the comparison and the copy too, or a stale key would be returned.
  const float signature[10] = {scene->viewX,          scene->viewY,    scene->zoom,      scene->viewLeft,
                               scene->viewTop,        scene->camera.centre.x, scene->camera.centre.y,
                               float(layer.ysort),    layer.bounds[0], layer.bounds[2]};
  if (cached.valid && cached.walkMesh == scene->walkMesh && std::equal(signature, signature + 10, cached.signature))
    return cached.key;
  const Vector2 foot((layer.bounds[0] + layer.bounds[2]) * 0.5f, float(layer.ysort));
  Vector3 hit;
  // A ray that hits nothing means the foot lies above the horizon. The key then comes from ysort
  // alone: 10 gives 1100000 and 20 gives 1200000, so the layer with 20 is drawn first.
  cached.key = scene->RayIntersect(scene->SceneToScreen(foot), hit, true, false)
                   ? scene->camera.GetViewDepth(hit)
                   : kSkyKeyBase + kSkyKeyPerUnit * float(layer.ysort);
  std::copy(signature, signature + 10, cached.signature);
  cached.walkMesh = scene->walkMesh;
  cached.valid = true;
  return cached.key;
}

// Each blob light draws its own shadow at once. The projection lights that reach a character are
// merged into one planar shadow, with a direction and a colour weighted by how strongly each light
// counts at that spot.
void cl_Stage::DrawShadowLights() {
  base::cl_Camera* camera = &scene->camera;
  for (cl_Character* c : characters) {
    if (!c->HasShadow()) continue;
    grSet3DMode();
    grSetCamera(camera);
    const Vector2 at = scene->WorldToScene(c->locator.position);
    // The character's place as a fraction of the scene, used to look up light maps of any size.
    // Clamping lets a character outside the picture use the edge texel, and a scene without a size
    // falls back to 0.
    const float u = scene->width > 0.0f ? std::clamp(at.x / scene->width, 0.0f, 1.0f) : 0.0f;
    const float v = scene->height > 0.0f ? std::clamp(at.y / scene->height, 0.0f, 1.0f) : 0.0f;
    Vector3 direction;
    float sums[4] = {};
    int counted = 0;
    for (const auto& light : scene->lights) {
      if (light->type == kLightBlobShadow) {
        Log(passLog, "blob shadow");
        c->RenderBlobShadow(camera);
        continue;
      }
      if (light->type != kLightProjectionShadow) continue;
      float weight = 0.0f;
      bool anyMap = false;
      for (const auto& map : light->lightMaps) {
        if (!map.enabled || !map.image) continue;
        anyMap = true;
        // Scaling by width - 2 leaves room for the neighbour a bilinear sample blends with: at u =
        // 1 a map 256 wide is read at 254, and texel 255 still exists.
        weight += map.image->SampleBilinearGrey(u * float(map.image->width - 2), v * float(map.image->height - 2));
      }
      // A light with no usable map is not limited to a region and counts in full everywhere.
      if (!anyMap) weight = 255.0f;
      // The maps of one light add up, so overlapping ones can pass 255, which stands for full
      // strength.
      weight = std::clamp(weight, 0.0f, 255.0f);
      // A light that does not reach this spot is left out of the count as well, otherwise it would
      // thin the averaged colour below.
      if (!(weight > 0.001f)) continue;
      // Stronger lights pull the shadow further their way: at weights 255 and 85 the first counts
      // three times as much. The length does not matter, since the sum is normalised before use.
      direction = direction + light->direction * weight;
      const uint32_t colour = light->colour;
      // Index 0 is alpha, at shift 24, and index 3 is blue. A channel of 128 at weights 255 and
      // 127.5 adds 128 and 64, and the average over the two lights is 96.
      for (int i = 0; i < 4; ++i) sums[i] += weight * float((colour >> (24 - 8 * i)) & 0xFF) / 255.0f;
      ++counted;
    }
    if (counted > 0 && (direction.x != 0.0f || (direction.y != 0.0f && direction.z != 0.0f))) {
      uint32_t colour = 0;
      for (int i = 0; i < 4; ++i) colour |= uint32_t(ToByte(sums[i] / float(counted))) << (24 - 8 * i);
      Log(passLog, "projected shadow");
      c->RenderPlanarShadow(camera, direction.Normalized(), colour);
    }
  }
}

void cl_Stage::Render(float left, float top, float right, float bottom) {
  if (!scene) return;
  base::cl_Camera* camera = &scene->camera;
  // 1-3: fog and clamp light for the model shaders, the cube, reflections, the light.
  grSetGroundFog(scene->groundFogHeight, scene->groundFogWeight);
  grSetClampLightSize(scene->clampLightHeight, scene->clampLightWidth);
  grSetEnvironmentTexture(&scene->environmentMap);
  float reflections;
  // Without the option the flag keeps its present value; with it, the option wins in each frame.
  if (base::cl_System::GetOptionFloat("Gfx/Reflections", reflections)) reflectionsEnabled = reflections != 0.0f;
  UpdateDynamicLight();

  // 4: what the water reflects.
  RenderWaterMap(left, top, right, bottom);

  // 5: the scene's camera and its default light.
  grSetViewportRect(left, top, right, bottom, 0.0f, 1.0f);
  grSet3DMode();
  grSetFilterLinear();
  scene->ApplyView();
  // The water map pass has lit the characters, and its lights would otherwise still be active. The
  // directional light added next follows the camera's own z axis, so it turns with the view.
  grResetLights();
  grSetAmbient(0xFF3C3C3C);
  grAddDirectionalLight(camera->rotation.Rotate(Vector3(0, 0, 1)), 0xFFB4A0A0);

  // 6: background.
  Begin2D();
  // A blur layer stands in for the background and also switches off the mirrored copies, both
  // masks, the stage layers and the foreground overlays. Characters, shadows, water and particles
  // are still drawn.
  cl_Layer* blur = blurEnabled ? scene->FindSpecialFx("blur") : nullptr;
  if (blur) {
    Log(passLog, "blur");
    blur->Draw(left, top);
  } else {
    Log(passLog, "background");
    scene->Render(left, top, right, bottom);
  }

  // 7: the draw set; mirrored copies and occluders are drawn while it is built.
  m_drawSet.clear();
  const bool mirror = !blur && scene->FindElement("mirrormask") && reflectionsEnabled;
  bool mirrorUsed = false;
  for (cl_Character* c : characters) {
    grSet3DMode();
    grSetFilterLinear();
    grSetCamera(camera);
    c->ComputePose(m_pose);
    if (mirror) {
      if (!mirrorUsed) Log(passLog, "reflections");
      // The call stands left of the || on purpose: the other way round, the first success would
      // stop all later characters from being mirrored.
      mirrorUsed = DrawCharacterMirrored(c, camera) || mirrorUsed;
    }
    float key = camera->GetViewDepth(c->locator.position);
    if (c->IsOccluder()) {
      key -= kOccluderNearer;
      // Occluders are drawn here, ahead of masks, shadows and water, and once more from the draw
      // set.
      DrawCharacterLit(c, camera);
    }
    m_drawSet.push_back({key, nullptr, c, nullptr});
  }
  // Particles with mode 1 wait for step 15, and those with mode -1 are moved to the front by the
  // sort. An entry without a system has no position to sort by and is skipped.
  for (const auto& p : scene->particles)
    if (p->system && p->render_sorting_mode != 1)
      m_drawSet.push_back({camera->GetViewDepth(p->system->position), nullptr, nullptr, p.get()});
  for (const auto& layer : scene->stageElements) m_drawSet.push_back({StageLayerKey(*layer), layer.get(), nullptr, nullptr});
  SortDrawSet(m_drawSet);

  // 8: the mirror mask over the reflections.
  if (mirrorUsed) {
    grSet2DMode();
    // Depth left by the copies drawn in the loop must not hide the real figures later. The
    // occluders' depth goes with it, but they are drawn again from the set.
    grClearZ();
  }
  if (cl_Layer* mask = blur ? nullptr : scene->FindSpecialFx("mirrormask")) {
    Log(passLog, "mirrormask");
    Begin2D();
    mask->Draw(left, top);
  }

  // 9-10: shadows and their mask.
  if (shadowsEnabled) DrawShadowLights();
  if (cl_Layer* mask = blur ? nullptr : scene->FindSpecialFx("shadowmask")) {
    Log(passLog, "shadowmask");
    Begin2D();
    mask->Draw(left, top);
  }

  // 11: water.
  if (cl_Layer* map = scene->FindSpecialFx("watermap"); map && scene->waterFx) {
    Log(passLog, "water");
    const float s = scene->GetViewScale();
    Begin2D();
    scene->waterFx->Draw((map->x - scene->viewX) * s + left, (map->y - scene->viewY) * s + top, map->image, s);
  }

  // 12: the walk mesh under the player's blocked zones (developer key N).
  scene->DrawWalkMeshOverlay(player ? player->GetBlockedZonesMask() : 0);

  // 13: the set, farthest first.
  Log(passLog, "draw set");
  // Exactly one of an entry's three pointers is set. Each branch chooses its own 2D or 3D mode,
  // because neighbours in the sorted set can be of different kinds.
  for (const DrawEntry& e : m_drawSet) {
    if (e.character) {
      DrawCharacterLit(e.character, camera);
    } else if (e.layer) {
      if (!blur) {
        Begin2D();
        e.layer->Draw(left, top);
      }
    } else if (e.particle) {
      grSet3DMode();
      e.particle->Draw();
    }
  }

  // 14: what lies in front of the stage, and the overlays.
  if (!blur) {
    Log(passLog, "foreground");
    Begin2D();
    scene->DrawForeground(left, top, right, bottom);
    // Flash and rain are drawn with the stencil off and the dynamic light with it on. The block
    // ends with it off, whether or not the scene has dynamic lights.
    grSetStencilEnable(false);
    Log(passLog, "flash");
    scene->DrawFlash(left, top, right, bottom, GetStageDisplay().flashIntensity);
    Log(passLog, "rain");
    scene->DrawRain(left, top, right, bottom);
    grSetStencilEnable(true);
    if (scene->hasDynamicLights) {
      Log(passLog, "dynamic light");
      scene->DrawDynamicLight(left, top, right, bottom);
    }
    grSetStencilEnable(false);
    Log(passLog, "overlay");
    scene->DrawDebugOverlay(left, top, right, bottom);
  }

  // 15: particles drawn over everything, in depth order.
  std::vector<DrawEntry> late;
  for (const auto& p : scene->particles)
    if (p->system && p->render_sorting_mode == 1)
      late.push_back({camera->GetViewDepth(p->system->position), nullptr, nullptr, p.get()});
  // Only mode 1 gets in here, so the rule for mode -1 plays no part and depth alone decides.
  SortDrawSet(late);
  if (!late.empty()) Log(passLog, "late particles");
  for (const DrawEntry& e : late) {
    grSet3DMode();
    e.particle->Draw();
  }
  // Added after both passes have drawn, so the member lists everything sorted for this frame.
  // Adding these entries before step 13 would draw them twice.
  m_drawSet.insert(m_drawSet.end(), late.begin(), late.end());

  // 16: the whole target again; the character boxes (developer key B).
  grSetViewport(0, 0, int32_t(grGetTargetWidth()), int32_t(grGetTargetHeight()), 0.0f, 1.0f);
  Begin2D();
  grSetFilterPoint();
  if (GetSceneDeveloperDisplay().layerOutlines) DrawCharacterBoxes();
}

// Relies on Render having just set 2D mode and the viewport of the whole target.
void cl_Stage::DrawCharacterBoxes() {
  Log(passLog, "character boxes");
  for (const cl_Character* c : characters) {
    const StageRect r = GetCharacterScreenRect(c);
    grDrawRectF(r.left, r.top, r.right, r.bottom, 0xFFFFFFFF);
    grPrint(int32_t(r.right) + 4, int32_t(r.top), c->label.CStr(), 0xFFFFFFFF, 1.0f);
  }
}

// `position` is read and written: its y moves below the printed block, so the caller can continue
// there.
void cl_Stage::DrawInfo(float position[2]) {
  char text[256];
  float timeFactor = 0.0f, frameTime = 0.0f;
  // Both times stay 0 when there is no system or platform yet.
  if (base::cl_System* system = base::cl_System::Get(); system && system->GetPlatform())
    system->GetPlatform()->GetFrameTimes(&timeFactor, &frameTime);
  std::snprintf(text, sizeof text, "RendererInfo:\nTimeFactor: %f\nFPS: %d\nT&L-tris: %d    dynamic tris: %d",
                double(timeFactor), base::cl_System::GetFPS(), grGetTLTriangleCount(), 0);
  grPrintOutlined(int32_t(position[0]), int32_t(position[1]), text, 0xFFFFFFFF, 0xC8000000, 1.0f);
  position[1] += grGetTextHeight(text, 1.0f) + 10.0f;
  const base::String& hovered = GetStageDisplay().hoveredLabel;
  bool matched = false;
  for (cl_Character* c : characters) {
    const StageRect r = GetCharacterScreenRect(c);
    std::snprintf(text, sizeof text, "CharacterLabel: %s\n", c->label.CStr());
    grPrint(int32_t(r.left), int32_t(r.top), text, 0xFFFFFFFF, 1.0f);
    // The loop goes on after a match, since every character still needs its label printed.
    if (!hovered.IsEmpty() && c->label == hovered) {
      float y = 50.0f;
      c->DrawDebugInfo(position[0] + 300.0f, y);
      matched = true;
    }
  }
  // Locators are searched only when no character carries the hovered label, so a character wins
  // over a locator of the same name.
  if (!matched && scene && !hovered.IsEmpty())
    if (const SceneLocator* locator = scene->FindLocator(hovered.CStr()))
      locator->DrawInfo(Vector2(position[0] + 300.0f, 50.0f));
}
