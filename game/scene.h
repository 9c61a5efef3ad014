#pragma once
// One loaded scene of the game world: its description tree, size, camera, walk mesh,
// elements sorted into twelve lists by category, environment cube, water effect and
// fog and light settings, plus the view state that scrolling and zooming change.
// Built from a scene folder "Scenes/<label>/" (project file, pictures, walk mesh with
// its camera and zones) or, later, from the compiled scene file.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "foundation/camera.h"
#include "foundation/pixel_buffer.h"
#include "foundation/string.h"
#include "foundation/variant.h"
#include "foundation/vector.h"
#include "game/scene_layer.h"
#include "game/scene_records.h"
#include "graphics/texture.h"

namespace base {
class File;
class cl_Mesh;
}  // namespace base
namespace gfx {
class cl_ImageFxWater;
}
namespace CSS {
class t_Named;
}
class cl_NavMesh;

template <class T>
using SceneList = std::list<std::unique_ptr<T>>;
using LayerList = SceneList<cl_Layer>;

// Deletes the first element of the list with the label; false when none has it.
template <class T>
bool RemoveFirstWithLabel(SceneList<T>& list, const char* label) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if ((*it)->label == label) {
      list.erase(it);
      return true;
    }
  return false;
}

// The fourteen category names of a scene description, in their fixed order.
extern const char* const kSceneCategoryNames[14];
bool IsSceneCategoryName(const char* text);

// ---- what the session, the stage and the editor lend a scene ------------------------
// The scene library stands below them: they install these at start-up. Each may be null;
// a scene then answers as if there were no stage, no session and no editor.

// One stage character as the scene's queries and overlays see it.
struct SceneStageCharacter {
  base::String label;
  Vector3 position;
  bool indexed = false;    // neither ignored, an occluder nor a handheld: an object index
  bool avoidance = false;  // walks round the others
};

struct SceneStageInfo {
  base::String moduleName;  // the scene's script module
  float avoidanceRadius = 0.0f;
  std::vector<SceneStageCharacter> characters;  // in stage order
};

struct SceneHooks {
  // The running stage; false without one.
  bool (*getStage)(SceneStageInfo& out) = nullptr;
  // The session's game-state value `key` of an object; the default without a session.
  int32_t (*getObjectInfoValue)(const char* module, const char* label, const char* key,
                                int32_t defaultValue) = nullptr;
  // Fills a script structure with an object's information (module null for characters).
  bool (*fillObjectInfo)(CSS::t_Named* structure, const char* module, const char* label) = nullptr;
  // Whether the editor exists, and whether it hides an element of the edited scene.
  bool (*editorExists)() = nullptr;
  bool (*isElementInvisible)(const char* category, const char* label) = nullptr;
};
void SetSceneHooks(const SceneHooks& hooks);
const SceneHooks& GetSceneHooks();

class cl_Scene {
 public:
  cl_Scene();
  virtual ~cl_Scene();
  cl_Scene(const cl_Scene&) = delete;
  cl_Scene& operator=(const cl_Scene&) = delete;

  // Per frame: layers list by list, particles, the sweep of finished particles, the
  // view timer. Allocates nothing.
  virtual void Update(float dt);
  // The renderer's fog colour for a world position, from the "fogmap" layer (0
  // without one).
  void GetFogColourAt(const Vector3& position);

  // ---- project file and camera ----
  base::String MakeScenePath() const;
  // True with a fresh tree when the file is missing; false, with a trace, when it
  // exists and does not parse (the tree is then fresh but SaveProjectFile refuses to
  // write over the file), or when the name would leave the scenes folder.
  bool LoadProjectFile(const char* name);
  bool SaveProjectFile();
  base::Variant* EnsureCategory(const char* name);
  void LoadEnvironmentMap(base::Variant& node, const char* name);
  bool LoadCameraFromSceneFile(const base::Variant& node);
  bool LoadCameraFromCameraList(const base::Variant& node);
  void UpdateViewport();

  // ---- XML loading and the layer factory ----
  void LoadXml(bool lazy);
  cl_Layer* CreateLayer(const char* typeName);
  void AddLayerFromXml(const base::Variant* node, LayerList& list, bool lazy, bool compress);
  void LoadLayerCategory(const char* category, LayerList& list, bool lazy, bool compress);
  void LoadLocators();
  void LoadHotSpots();
  void LoadLights();
  void LoadParticles();

  // ---- element lists ----
  void AddElement(const char* category, base::Variant& node, bool lazy);
  void UpdateElement(const base::Variant& node, const char* category, bool lazy);
  void RemoveElement(const char* category, const char* label, bool immediate);
  void MoveElement(const char* category, const char* label, bool towardFront);
  void SetBackgroundLayerToFront(const char* label);
  void GetZonesAt(float x, float z, std::vector<base::String>& out) const;
  static bool AppendUnique(LayerList& list, cl_Layer* layer);
  // Per kind over one list: add a record read from the node, replace the record of the
  // node's label in its place, remove the first of a label, clear.
  void AddLight(const base::Variant& node, SceneList<SceneLight>& list);
  void UpdateLight(const base::Variant& node, SceneList<SceneLight>& list);
  static bool RemoveLight(const char* label, SceneList<SceneLight>& list);
  static void ClearLights(SceneList<SceneLight>& list) { list.clear(); }
  void AddLocator(const base::Variant& node, SceneList<SceneLocator>& list);
  void UpdateLocator(const base::Variant& node, SceneList<SceneLocator>& list);
  static bool RemoveLocator(const char* label, SceneList<SceneLocator>& list);
  static void ClearLocators(SceneList<SceneLocator>& list) { list.clear(); }
  void AddHotSpot(const base::Variant& node, SceneList<SceneHotSpot>& list);
  void UpdateHotSpot(const base::Variant& node, SceneList<SceneHotSpot>& list);
  static bool RemoveHotSpot(const char* label, SceneList<SceneHotSpot>& list);
  static void ClearHotSpots(SceneList<SceneHotSpot>& list) { list.clear(); }
  void AddParticle(const base::Variant& node, SceneList<SceneParticle>& list);
  void UpdateParticle(const base::Variant& node, SceneList<SceneParticle>& list);
  void UpdateLayer(const base::Variant& node, LayerList& list, bool lazy, bool compress);
  bool RemoveLayer(const char* label, LayerList& list);
  bool RemoveParticle(const char* label, SceneList<SceneParticle>& list);
  void StopParticle(const char* label);
  void ClearParticles(SceneList<SceneParticle>& list);

  // ---- view and queries ----
  float GetViewScale() const;
  Vector2 ScreenToScene(const Vector2& p) const;
  Vector2 SceneToScreen(const Vector2& p) const;
  Vector2 GetScrollRange() const;
  // Stores the scroll position; a change starts "hud"::"OnPanChange"(x, y).
  void SetPan(float x, float y);
  cl_Layer* FindElement(const char* label);
  LayerList* GetLayerList(const char* category);
  cl_Layer* FindSpecialFx(const char* label);
  SceneLocator* FindLocator(const char* label);
  SceneHotSpot* FindHotSpot(const char* label);
  SceneLight* FindLight(const char* label);
  SceneParticle* FindParticle(const char* label);
  const base::PixelBuffer32* GetFirstBackgroundPixels() const;
  void InitWaterFx();

  // ---- view, ray and queries (scene_view.cpp) ----
  Vector2 WorldToScene(const Vector3& world) const;
  // Shows the scene rectangle: zoom to fit, centred, the left edge kept inside the
  // scene. An empty or inverted rectangle changes nothing.
  void SetView(float x0, float y0, float x1, float y1);
  // The camera's projection follows the 2D view; the camera becomes current and the
  // sound listener takes its place.
  void ApplyView();
  // The ground point under a screen point: the walk mesh when asked (its projected
  // nearest face on a miss when asked), else the plane y = 0, hit only by rays going
  // down. False, with the zero vector, when nothing is hit.
  bool RayIntersect(const Vector2& screen, Vector3& out, bool useWalkMesh, bool projectOnMiss);
  cl_Layer* FindElementInCategory(const char* category, const char* label);
  cl_Layer* FindTextureStripLayer(const char* label);
  cl_Layer* FindVideoLayer(const char* label);
  cl_Layer* FindScrollingLayer(const char* label);
  cl_Layer* FindRainLayer(const char* label);
  // The first hotspot under the scene point whose game-state "state" is not 0.
  SceneHotSpot* FindHotSpotAt(const Vector2& p);
  // The first locator within 15 pixels (exclusive) of the screen point on both axes.
  SceneLocator* FindLocatorAt(const Vector2& screen);
  cl_Layer* FindStageElementAt(float x, float y);
  // Object indices count the hotspots first, then the indexed stage characters.
  bool FillObjectValueByIndex(CSS::t_Named* object, int32_t index);
  bool FillObjectValueByName(CSS::t_Named* object, const char* name);

  // ---- drawing passes and overlays (scene_render.cpp) ----
  // Each pass takes the screen rectangle it draws into.
  virtual void Render(float left, float top, float right, float bottom);
  void DrawForeground(float left, float top, float right, float bottom);
  void DrawRain(float left, float top, float right, float bottom);
  void DrawDynamicLight(float left, float top, float right, float bottom);
  // The "flashmap" layer added on at the intensity (clamped to 1); nothing at 0.001 or below.
  void DrawFlash(float left, float top, float right, float bottom, float intensity);
  // The scene's lights for a character at the world position, weighted by their light maps.
  void ApplyLightsAt(const Vector3& position);
  bool ApplySingleLight(float x, float y, float z, float range, uint32_t colour, uint32_t ambient);
  void DrawDebugOverlay(float left, float top, float right, float bottom);
  void DrawWalkMeshOverlay(uint32_t blockedMask);
  void DrawEditorView(float left, float top, float right, float bottom);
  // Prints the counts and the particles' debug texts; moves the position down.
  void DrawSceneInfo(float position[2]);
  base::String GetSceneInfoText() const;
  int32_t CountTextureStrips() const;
  static bool WriteLayerList(base::File& file, LayerList& list);

  base::Variant description;
  float width = 0.0f, height = 0.0f;
  base::cl_Camera camera;
  base::cl_Mesh* walkMesh = nullptr;  // owned
  cl_NavMesh* navMesh = nullptr;      // owned
  SceneList<SceneLocator> locators;
  SceneList<SceneHotSpot> hotSpots;
  SceneList<SceneLight> lights;
  SceneList<SceneParticle> particles;
  LayerList heavenElements;
  LayerList backgroundElements;
  LayerList stageElements;
  LayerList foregroundElements;
  LayerList specialFx;
  LayerList frontFogElements;
  LayerList rain;
  LayerList dynamicLight;
  gfx::cl_CubeTexture environmentMap;
  gfx::cl_ImageFxWater* waterFx = nullptr;  // owned
  bool hasDynamicLights = true;
  float exposure = 1.0f;
  float characterScale = 1.0f;
  float groundFogWeight = 1.0f;
  float groundFogHeight = 175.0f;
  float clampLightWidth = 10000.0f;
  float clampLightHeight = 0.0f;
  float viewX = 0.0f, viewY = 0.0f;
  base::String label;
  float viewLeft = 0.0f, viewTop = 0.0f;
  float zoom = 1.0f;
  float viewTimer = 0.0f;
  bool trackCharacter = true;

 private:
  void SetCameraCommon();
  // A project file that exists but did not parse: never written over.
  bool m_projectUnreadable = false;
};
