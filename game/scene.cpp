/*
 * Steps a scene's contents each frame, converts between screen and scene coordinates, and finds,
 * adds and removes elements. The lists own their elements, so a look-up hands out a plain pointer
 * that dies with its element. The scroll position, zoom and camera viewport are the state shared
 * by the coordinate conversions, and the fog look-up goes through them to reach a pixel of its
 * map. A changed scroll position is also reported to the hud script.
 */
#include "game/scene.h"

#include <cstring>

#include "foundation/trace.h"
#include "game/nav_mesh.h"
#include "foundation/refobj.h"
#include "graphics/image_fx_water.h"
#include "graphics/particle_system.h"
#include "graphics/mesh.h"
#include "platform/render_state.h"
#include "script/run/context.h"
#include "script/run/thread.h"
#include "script/run/var.h"

cl_Scene::cl_Scene() {
  environmentMap.ReleaseTexture();
  uint32_t vx = 0, vy = 0, vw = 0, vh = 0;
  float minZ = 0.0f, maxZ = 1.0f;
  // Only the origin is used from this call; the other two viewport values come from the render
  // target.
  grGetViewport(vx, vy, vw, vh, minZ, maxZ);
  // Without a device there is no target to take the size from: the viewport waits for
  // the camera's file or the view.
  if (grGetTargetWidth() > 0 && grGetTargetHeight() > 0)
    camera.SetViewport(float(vx), float(vy), float(grGetTargetWidth()), float(grGetTargetHeight()));
}

cl_Scene::~cl_Scene() {
  delete walkMesh;
  walkMesh = nullptr;
  delete navMesh;
  navMesh = nullptr;
  locators.clear();
  hotSpots.clear();
  lights.clear();
  heavenElements.clear();
  backgroundElements.clear();
  stageElements.clear();
  foregroundElements.clear();
  specialFx.clear();
  particles.clear();
  frontFogElements.clear();
  rain.clear();
  dynamicLight.clear();
  delete waterFx;
  waterFx = nullptr;
  // The renderer must not keep pointing at this scene's cube.
  if (win32dx9::GetRenderStateBlock().environmentTexture == &environmentMap) grSetEnvironmentTexture(nullptr);
  environmentMap.ReleaseTexture();
}

void cl_Scene::Update(float dt) {
  for (LayerList* list : {&foregroundElements, &stageElements, &backgroundElements, &specialFx, &heavenElements,
                          &frontFogElements, &rain, &dynamicLight})
    for (auto& layer : *list) layer->Update(dt);
  for (auto& particle : particles) particle->Update(dt);
  // Finished particles leave in the update that finished them; records without an
  // instance stay.
  for (auto it = particles.begin(); it != particles.end();) {
    gfx::cl_ParticleSystem* system = (*it)->system;
    if (system && system->IsFinished())
      it = particles.erase(it);
    else
      ++it;
  }
  viewTimer += dt;
}

void cl_Scene::GetFogColourAt(const Vector3& position) {
  const cl_Layer* fog = FindSpecialFx("fogmap");
  if (!fog || !fog->pixels.data || !(width > 0.0f) || !(height > 0.0f)) {
    grSetFogColor(0);
    return;
  }
  // The world point goes to screen and then to scene coordinates, so the map is read at the same
  // scene spot however the view is scrolled or zoomed.
  float sx, sy, depth;
  camera.WorldToScreen(sx, sy, depth, position);
  const Vector2 p = ScreenToScene({sx, sy});
  // Clamps to 0..1, so points outside the scene take the colour of the map's edge; a NaN fails the
  // first test and becomes 0.
  auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
  const float u = unit(p.x / width), v = unit(p.y / height);
  uint8_t sample[4];
  // Scaling by the size less 2 leaves room for the bilinear neighbour: in a map 256 wide, u = 1
  // gives 254, and its neighbour 255 is still inside.
  fog->pixels.SampleBilinear(float(fog->pixels.width - 2) * u, float(fog->pixels.height - 2) * v, sample);
  grSetFogColor(uint32_t(sample[3]) << 24 | uint32_t(sample[2]) << 16 | uint32_t(sample[1]) << 8 | sample[0]);
}

// ---- view ---------------------------------------------------------------------------

float cl_Scene::GetViewScale() const { return (camera.y1 - camera.y0) / 720.0f * zoom; }

// Inverse of SceneToScreen. With a viewport 1080 high and zoom 1 the scale is 1.5, so a point 150
// pixels right of the viewport's edge lies 100 scene units right of viewX.
Vector2 cl_Scene::ScreenToScene(const Vector2& p) const {
  const float s = GetViewScale();
  // A viewport without height or a zoom of 0 would divide by zero; the scroll position is returned
  // instead.
  if (!(s != 0.0f)) return {viewX, viewY};
  return Vector2(viewX, viewY) + (p - Vector2(camera.x0, camera.y0)) / s;
}

Vector2 cl_Scene::SceneToScreen(const Vector2& q) const {
  return (q - Vector2(viewX, viewY)) * GetViewScale() + Vector2(camera.x0, camera.y0);
}

// What a 16:9 view leaves over: a scene of 2560 by 720 can scroll 1280. Negative when the scene is
// narrower than 16:9.
Vector2 cl_Scene::GetScrollRange() const { return {width - 1.7777778f * height, 0.0f}; }

void cl_Scene::SetPan(float x, float y) {
  // An unchanged position must not start another script thread. The new one is stored as given,
  // without clamping to the scroll range.
  if (x == viewX && y == viewY) return;
  viewX = x;
  viewY = y;
  if (!CSS::GetContext().HasFunction("hud", "OnPanChange")) return;
  CSS::Var args[2];
  args[0].SetFloat(x);
  args[1].SetFloat(y);
  ahead::tRefPtr<CSS::Thread> thread(new CSS::Thread);
  thread->Start("hud", "OnPanChange", false, args, 2);
}

// ---- look-ups -----------------------------------------------------------------------

namespace {

template <class T>
T* FindByLabel(const SceneList<T>& list, const char* label) {
  for (const auto& e : list)
    if (e->label == label) return e.get();
  return nullptr;
}

}  // namespace

LayerList* cl_Scene::GetLayerList(const char* category) {
  // Names match exactly, including case. Categories held in other kinds of list, such as lights or
  // locators, give null.
  const struct {
    const char* name;
    LayerList cl_Scene::*list;
  } kLists[] = {
      {"HeavenElements", &cl_Scene::heavenElements}, {"BackgroundElements", &cl_Scene::backgroundElements},
      {"StageElements", &cl_Scene::stageElements},   {"ForegroundElements", &cl_Scene::foregroundElements},
      {"SpecialFX", &cl_Scene::specialFx},           {"DynamicLight", &cl_Scene::dynamicLight},
      {"FrontFogElements", &cl_Scene::frontFogElements}, {"Rain", &cl_Scene::rain},
  };
  if (!category) return nullptr;
  for (const auto& row : kLists)
    if (std::strcmp(row.name, category) == 0) return &(this->*row.list);
  return nullptr;
}

// With the same label in several categories, the earliest list in this order wins, heaven elements
// first.
cl_Layer* cl_Scene::FindElement(const char* label) {
  for (LayerList* list : {&heavenElements, &backgroundElements, &stageElements, &foregroundElements, &specialFx,
                          &frontFogElements, &rain, &dynamicLight})
    if (cl_Layer* layer = FindByLabel(*list, label)) return layer;
  return nullptr;
}

cl_Layer* cl_Scene::FindSpecialFx(const char* label) { return FindByLabel(specialFx, label); }
SceneLocator* cl_Scene::FindLocator(const char* label) { return FindByLabel(locators, label); }
SceneHotSpot* cl_Scene::FindHotSpot(const char* label) { return FindByLabel(hotSpots, label); }
SceneLight* cl_Scene::FindLight(const char* label) { return FindByLabel(lights, label); }
SceneParticle* cl_Scene::FindParticle(const char* label) { return FindByLabel(particles, label); }

const base::PixelBuffer32* cl_Scene::GetFirstBackgroundPixels() const {
  return backgroundElements.empty() ? nullptr : &backgroundElements.front()->pixels;
}

// May be called again: an existing effect is kept and only its settings are reread.
void cl_Scene::InitWaterFx() {
  if (!waterFx) waterFx = new gfx::cl_ImageFxWater;
  if (const base::Variant* settings = base::Variant::Path(&description, "SpecialFX/Water"))
    waterFx->ReadParameters(*settings);
}

// ---- list helpers -------------------------------------------------------------------

bool cl_Scene::AppendUnique(LayerList& list, cl_Layer* layer) {
  // Compares addresses, not labels. On false the list has taken no ownership; adding the same
  // pointer twice would delete it twice.
  for (const auto& e : list)
    if (e.get() == layer) return false;
  list.emplace_back(layer);
  return true;
}

bool cl_Scene::RemoveLayer(const char* label, LayerList& list) { return RemoveFirstWithLabel(list, label); }

bool cl_Scene::RemoveParticle(const char* label, SceneList<SceneParticle>& list) {
  return RemoveFirstWithLabel(list, label);
}

void cl_Scene::StopParticle(const char* label) {
  // Stops every particle with the label, not just the first. The records stay listed until Update
  // finds their systems finished.
  for (auto& p : particles)
    if (p->label == label && p->system) p->system->StopEmitters();
}

void cl_Scene::ClearParticles(SceneList<SceneParticle>& list) { list.clear(); }
