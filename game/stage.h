#pragma once
// The stage: the live game world of one session. It holds the current scene, the
// characters standing in it and the player, runs the scene's script module (scene,
// zone and background scripts), picks what lies under a click, writes and reads the
// savegame's "stage" element and draws the frame's 3D pass with characters sorted in
// depth among the scene's stage layers.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/refobj.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/skeleton.h"

class TiXmlElement;
class cl_Character;
class cl_Layer;
class cl_Scene;
class SceneParticle;
namespace base {
class cl_Camera;
}
namespace CSS {
class Thread;
}

// A screen rectangle. Contains takes all four edges as inside (clicks); the hover of
// the developer overlay leaves out the right and bottom edges.
struct StageRect {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;

  bool Contains(const Vector2& p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  bool ContainsHalfOpen(const Vector2& p) const {
    return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
  }
  void Grow(const Vector2& p);
};

// One circle a walking character goes round.
struct Obstacle {
  float x = 0.0f, z = 0.0f, radius = 0.0f;
};

// What the whole program shares of the stage: the flash that the flash native starts
// and the stage's update fades, the label the developer overlay shows, and its key.
struct StageDisplay {
  float flashIntensity = 0.0f;
  float flashDecayRate = 15.0f;
  base::String hoveredLabel;
  bool debugOverlay = false;  // key F2
};
StageDisplay& GetStageDisplay();

// The dynamic point light that follows a character, read from the scene's
// "DynamicLight" element at every render. The painted dynamic-light pass takes its
// part of these through the graphics layer's own settings.
struct StageLightSettings {
  float lightSize[3] = {0.0f, 0.0f, 0.0f};
  float colour[3] = {1.0f, 1.0f, 1.0f};
  float ambient[3] = {1.0f, 1.0f, 1.0f};
  float lightPosSclZ = 1.0f;
  float lightPosOffZ = 1.0f;
  float lightOffsetY = 1.0f;
  float pointLightRange = 0.1f;
  float pointLightOffsetZ = 0.0f;
  float pointLightColor = 0.5f;
  float pointLightAmbient = 0.5f;
  uint32_t pointColour = 0xFFFFFFFFu;   // ARGB
  uint32_t pointAmbient = 0xFFFFFFFFu;  // ARGB
  float lightSizeFactor = 1.0f;
  float intensity = 1.0f;
  Vector3 screenPosition;  // x, y and depth of the source character's light
};
StageLightSettings& GetStageLightSettings();

class cl_Stage {
 public:
  // One entry of the depth-sorted draw set; exactly one pointer is set.
  struct DrawEntry {
    float key = 0.0f;
    cl_Layer* layer = nullptr;
    cl_Character* character = nullptr;
    SceneParticle* particle = nullptr;
  };

  cl_Stage();
  ~cl_Stage();
  cl_Stage(const cl_Stage&) = delete;
  cl_Stage& operator=(const cl_Stage&) = delete;

  // Replaces the scene: reads the scene's compiled file or project file and XML, then
  // compiles the module's script "scenes/<module>.cis" (the module is the name up to
  // its first "_"). False, traced by name, when nothing loaded or the name could leave
  // the data folder; the stage then keeps an empty scene and compiles no script.
  bool LoadScene(const char* name);
  // Where a figure may stand without a locator: the centre of the first triangle of
  // the scene's walk mesh; the origin without one.
  Vector3 GetWalkMeshOrigin() const;
  // Scene, flash fade, then each character with the zone scripts around its update,
  // hover tracking for the developer overlay and the sweep of finished attached
  // particles.
  void Update(float dt);
  // The pan that follows the player across a wide scene (sine easing at the ends).
  void UpdatePanFollow();

  // ---- scripts of the scene's module ----
  // A thread marked "back": it never holds up a sequence and ends with the stage.
  void RunBackgroundScript(const char* function);
  // The function on a fresh thread, when the module has it; null otherwise. On the
  // current session's stage the thread becomes the action manager's scene script.
  ahead::tRefPtr<CSS::Thread> RunSceneScript(const char* function);
  // The function's result as a bool when it returns (false while it waits).
  bool CallScriptBool(const char* function, const char* characterLabel);
  const base::String& GetModuleName() const { return moduleName; }

  // ---- characters (stage_characters.cpp) ----
  // A new character of the actor at the end of the list; null, traced, for a missing
  // actor or a label that cannot name the character's savegame element.
  cl_Character* AddCharacter(const char* actorLabel, const char* characterLabel, bool onSceneWalkMesh);
  void RemoveCharacter(const char* label);
  cl_Character* FindCharacter(const char* label) const;
  bool SetPlayerCharacter(const char* label);
  cl_Character* GetPlayer() const { return player; }
  StageRect GetCharacterScreenRect(const cl_Character* character) const;
  // The character (never the player) or active hotspot under a screen point.
  bool PickObject(const Vector2& point, base::String& label);
  void CollectObstacles(std::vector<Obstacle>& out, const char* excludeLabel) const;
  void PrepareCharacters();
  void AttachCharactersToScene();
  void ResetCharacterScales();
  // The savegame's "stage" element.
  void WriteXml(TiXmlElement& element) const;
  // Characters are saved as elements named after their labels, so a label must be an
  // XML name that reads back: a letter or "_" first, then letters, digits, "_", "-", ".".
  static bool IsElementName(const char* label);
  void ReadXml(const TiXmlElement& element);
  // Characters that stand upright off the walk mesh, and props hung on another.
  bool IsVertical(const cl_Character* character) const;
  void SetVertical(const cl_Character* character, bool on);
  bool IsAttachment(const cl_Character* character) const;
  void SetAttachment(const cl_Character* character, bool on);
  // Drops the attached particles whose systems are gone or finished.
  void SweepAttachedParticles();

  // ---- drawing (stage_render.cpp) ----
  void Render(float left, float top, float right, float bottom);
  void UpdateDynamicLight();
  void RenderWaterMap(float left, float top, float right, float bottom);
  void DrawCharacterLit(cl_Character* character, base::cl_Camera* camera);
  bool DrawCharacterMirrored(cl_Character* character, base::cl_Camera* camera);
  // Developer text; position[1] moves down past it.
  void DrawInfo(float position[2]);
  // The draw set of the last render in drawing order (tests, the developer overlay).
  const std::vector<DrawEntry>& GetDrawSet() const { return m_drawSet; }
  // -1 particles first in insertion order, then keys descending, ties in insertion order.
  static void SortDrawSet(std::vector<DrawEntry>& set);

  // When set, Render names each pass it draws here, in order (tests).
  std::vector<const char*>* passLog = nullptr;

  cl_Scene* scene = nullptr;              // owned
  std::vector<cl_Character*> characters;  // owned, in insertion order
  float avoidanceRadius = 100.0f;
  bool blurEnabled = false;
  bool shadowsEnabled = true;
  bool reflectionsEnabled = true;
  base::String lightSourceLabel;
  cl_Character* player = nullptr;  // one of characters
  base::String moduleName;
  base::String sceneName;  // the name the scene loaded by; empty when none did

 private:
  bool HasFlag(const cl_Character* character, uint8_t flag) const;
  void SetFlag(const cl_Character* character, uint8_t flag, bool on);
  void RunZoneScripts(cl_Character& character, const std::vector<base::String>& before,
                      const std::vector<base::String>& after);
  void UpdateHover();
  cl_Character* GetLightSource() const;
  void ApplyCharacterLights(cl_Character* character);
  void DrawShadowLights();
  void DrawCharacterBoxes();
  float StageLayerKey(cl_Layer& layer);

  // A stage layer's depth key, kept while the view, the walk mesh and the layer stay.
  struct LayerKey {
    float signature[10] = {};
    const void* walkMesh = nullptr;
    float key = 0.0f;
    bool valid = false;
  };

  std::map<const cl_Character*, uint8_t> m_flags;  // bit 0 vertical, bit 1 attachment
  std::vector<ahead::tRefPtr<CSS::Thread>> m_backgroundThreads;
  std::vector<DrawEntry> m_drawSet;
  std::map<const cl_Layer*, LayerKey> m_layerKeys;
  base::Pose m_pose;  // scratch of the characters' poses before drawing
};

// Deletes every object of the list through its destructor and empties the list.
template <class T>
void DeleteAll(std::vector<T*>& list) {
  for (T* item : list) delete item;
  list.clear();
}

// A value clamped to integer bounds.
inline float ClampToRange(float value, int lo, int hi) {
  return value < float(lo) ? float(lo) : (value > float(hi) ? float(hi) : value);
}
