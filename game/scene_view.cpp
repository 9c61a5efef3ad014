// The scene's view (zoom window and the camera's projection following it), the ground
// ray, and the look-ups by type and by position that clicks, scripts and the editor use.
#include <cmath>
#include <cstring>

#include "foundation/geometry.h"
#include "game/scene.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"
#include "platform/sound.h"

namespace {

SceneHooks g_hooks;

constexpr float kReferenceWidth = 1280.0f;
constexpr float kReferenceHeight = 720.0f;
// Rays must go down at least this much to meet the ground in front of the camera.
constexpr float kMinDownward = 0.0001f;
// Half the side of the square round a locator's screen point that finds it.
constexpr float kLocatorPickHalf = 15.0f;
// How near a stage layer's sort line must lie to the point to be found.
constexpr float kStageElementPickRange = 5.0f;

cl_Layer* OfType(cl_Layer* layer, const char* typeName) {
  return cl_Layer::IsOfType(layer, typeName) ? layer : nullptr;
}

}  // namespace

void SetSceneHooks(const SceneHooks& hooks) { g_hooks = hooks; }
const SceneHooks& GetSceneHooks() { return g_hooks; }

// ---- view ---------------------------------------------------------------------------

Vector2 cl_Scene::WorldToScene(const Vector3& world) const {
  float sx, sy, depth;
  camera.WorldToScreen(sx, sy, depth, world);
  return ScreenToScene({sx, sy});
}

void cl_Scene::SetView(float x0, float y0, float x1, float y1) {
  const float w = x1 - x0, h = y1 - y0;
  // An empty, inverted or unmeasurable window has no zoom to show it at.
  if (!(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h)) return;
  viewLeft = x0;
  viewTop = y0;
  zoom = std::fmin(kReferenceWidth / w, kReferenceHeight / h);
  viewLeft += (x0 + x1) / 2.0f - (viewLeft + kReferenceWidth / 2.0f / zoom);
  viewTop += (y0 + y1) / 2.0f - (viewTop + kReferenceHeight / 2.0f / zoom);
  const float maxLeft = width - kReferenceWidth / zoom;
  if (viewLeft < 0.0f)
    viewLeft = 0.0f;
  else if (viewLeft > maxLeft)
    viewLeft = maxLeft;
  viewTimer = 0.0f;
}

void cl_Scene::ApplyView() {
  const float cx = (camera.x0 + camera.x1) / 2.0f, cy = (camera.y0 + camera.y1) / 2.0f;
  const float s = GetViewScale();
  Vector2 centre;
  if (zoom == 1.0f && trackCharacter) {
    const float range = GetScrollRange().x;
    centre = {(range / 2.0f - viewX) * s + cx, cy};
  } else {
    const float mx = viewLeft + kReferenceWidth / 2.0f / zoom, my = viewTop + kReferenceHeight / 2.0f / zoom;
    centre = {s * (width / 2.0f - mx) + cx, s * (height / 2.0f - my) + cy};
  }
  camera.zoom = zoom * width / kReferenceWidth;
  camera.centre = centre;
  // Without a device the camera still projects as drawn, for picks and sorting.
  camera.UpdateProjection();
  grSetCamera(&camera);
  const Vector3 forward = camera.rotation.Rotate({0.0f, 0.0f, 1.0f});
  const Vector3 up = camera.rotation.Rotate({0.0f, 1.0f, 0.0f});
  sfx::SetListener(camera.position.x, camera.position.y, camera.position.z, forward.x, forward.y, forward.z,
                   up.x, up.y, up.z);
}

// ---- ray ----------------------------------------------------------------------------

bool cl_Scene::RayIntersect(const Vector2& screen, Vector3& out, bool useWalkMesh, bool projectOnMiss) {
  Vector3 origin, direction;
  camera.ScreenToRay(screen.x, screen.y, origin, direction);
  if (useWalkMesh && walkMesh) {
    const base::Ray ray{origin, direction.Normalized()};
    Vector3 hit;
    if (walkMesh->RayIntersect(ray, hit)) {
      out = hit;
      return true;
    }
    if (projectOnMiss) {
      camera.UpdateProjection();
      base::Matrix4 view;
      camera.GetViewMatrix(view);
      walkMesh->PickProjected(view, camera.projection, origin + direction, out);
      return true;
    }
  }
  // Level and rising rays never meet the ground ahead: no point rather than one behind
  // the camera or a division by zero.
  if (direction.y < -kMinDownward) {
    out = origin - direction * (origin.y / direction.y);
    return true;
  }
  out = Vector3();
  return false;
}

// ---- look-ups by type ---------------------------------------------------------------

cl_Layer* cl_Scene::FindElementInCategory(const char* category, const char* label) {
  LayerList* list = GetLayerList(category);
  if (!list) return nullptr;
  for (const auto& layer : *list)
    if (layer->label == label) return layer.get();
  return nullptr;
}

cl_Layer* cl_Scene::FindTextureStripLayer(const char* label) {
  return OfType(FindElement(label), "TextureStripLayer");
}
cl_Layer* cl_Scene::FindVideoLayer(const char* label) { return OfType(FindElement(label), "VideoLayer"); }
cl_Layer* cl_Scene::FindScrollingLayer(const char* label) {
  return OfType(FindElement(label), "ScrollingLayer");
}
cl_Layer* cl_Scene::FindRainLayer(const char* label) {
  return OfType(FindElementInCategory("Rain", label), "RainLayer");
}

// ---- look-ups by position -----------------------------------------------------------

SceneHotSpot* cl_Scene::FindHotSpotAt(const Vector2& p) {
  SceneStageInfo stage;
  bool haveStage = false;
  for (const auto& spot : hotSpots) {
    if (!spot->Contains(p)) continue;
    if (!haveStage) haveStage = g_hooks.getStage && g_hooks.getStage(stage);
    // A hotspot whose state is 0 lets the click through to what lies below it.
    const int32_t state =
        g_hooks.getObjectInfoValue
            ? g_hooks.getObjectInfoValue(stage.moduleName.CStr(), spot->label.CStr(), "state", 1)
            : 1;
    if (state != 0) return spot.get();
  }
  return nullptr;
}

SceneLocator* cl_Scene::FindLocatorAt(const Vector2& p) {
  for (const auto& locator : locators) {
    float sx, sy, depth;
    camera.WorldToScreen(sx, sy, depth, locator->locator.position);
    const Vector2 s = SceneToScreen(ScreenToScene({sx, sy}));
    if (s.x - kLocatorPickHalf < p.x && p.x < s.x + kLocatorPickHalf && s.y - kLocatorPickHalf < p.y &&
        p.y < s.y + kLocatorPickHalf)
      return locator.get();
  }
  return nullptr;
}

cl_Layer* cl_Scene::FindStageElementAt(float x, float y) {
  for (const auto& layer : stageElements)
    if (layer->bounds[0] < x && x < layer->bounds[2] &&
        std::fabs(float(layer->ysort) - y) < kStageElementPickRange)
      return layer.get();
  return nullptr;
}

// ---- script object values -----------------------------------------------------------

bool cl_Scene::FillObjectValueByIndex(CSS::t_Named* object, int32_t index) {
  if (index < 0) return false;
  SceneStageInfo stage;
  if (!g_hooks.getStage || !g_hooks.getStage(stage) || !g_hooks.fillObjectInfo) return false;
  size_t i = size_t(index);
  if (i < hotSpots.size()) {
    auto it = hotSpots.begin();
    std::advance(it, i);
    return g_hooks.fillObjectInfo(object, stage.moduleName.CStr(), (*it)->label.CStr());
  }
  i -= hotSpots.size();
  for (const SceneStageCharacter& character : stage.characters) {
    if (!character.indexed) continue;
    if (i == 0) return g_hooks.fillObjectInfo(object, nullptr, character.label.CStr());
    --i;
  }
  return false;
}

bool cl_Scene::FillObjectValueByName(CSS::t_Named* object, const char* name) {
  if (!name || !g_hooks.fillObjectInfo) return false;
  SceneStageInfo stage;
  const bool haveStage = g_hooks.getStage && g_hooks.getStage(stage);
  if (FindHotSpot(name)) return g_hooks.fillObjectInfo(object, stage.moduleName.CStr(), name);
  if (!haveStage) return false;
  for (const SceneStageCharacter& character : stage.characters)
    if (character.label == name) return g_hooks.fillObjectInfo(object, nullptr, name);
  return false;
}
