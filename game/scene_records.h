#pragma once
// The small records a scene holds besides its layers: lights (with their light maps
// at an eighth of the picture's size), locators (a place and a heading, an optional
// sector and a ground outline), particle emitters and hotspots (a clickable outline
// in scene coordinates). Each reads its element of the scene description and writes
// and reads its body of the compiled scene file.

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/camera.h"
#include "foundation/geometry.h"
#include "foundation/pixel_buffer.h"
#include "foundation/string.h"
#include "foundation/variant.h"
#include "foundation/vector.h"

namespace base {
class File;
}
namespace gfx {
class cl_ParticleSystem;
}
class cl_Scene;

// Light type codes, matched to the description's "type" exactly.
enum SceneLightType : int32_t {
  kLightAmbient = 0,
  kLightDirectional = 1,
  kLightPoint = 2,
  kLightDirectionalSpecular = 3,
  kLightPointSpecular = 4,
  kLightDirectionalClamp = 5,
  kLightPointClamp = 6,
  kLightBlobShadow = 7,
  kLightProjectionShadow = 8,
};
// The type's name in scene descriptions, or null for a code out of range.
const char* SceneLightTypeName(int32_t type);

class SceneLight {
 public:
  struct LightMap {
    std::unique_ptr<base::PixelBuffer24> image;
    uint8_t enabled = 0;
  };

  SceneLight() = default;
  explicit SceneLight(cl_Scene* owner) : scene(owner) {}

  // False only for an unknown type (a message box, nothing else read).
  bool ReadXml(const base::Variant& node, bool lazy, bool compress);
  bool Write(base::File& file) const;
  // False for a body that is short or whose counts do not fit the file.
  bool Read(base::File& file);
  void SetLightMapState(int index, bool enabled);
  bool HasDirection() const;
  bool IsPointLight() const;

  cl_Scene* scene = nullptr;  // not owned; finds the light-map files
  base::String label;
  Vector3 position;
  float rot_x = 0.0f, rot_y = 0.0f;
  Vector3 direction;  // the position for point kinds, a unit vector for directional ones
  float range = 0.0f;
  int32_t type = kLightAmbient;
  std::vector<LightMap> lightMaps;
  std::vector<base::String> lightMapFiles;
  uint32_t colour = 0xFFFFFFFFu;

 private:
  bool LoadLightMap(const base::Variant& node, const char* attribute);
};

class SceneLocator {
 public:
  bool ReadXml(const base::Variant& node, bool lazy, bool compress);
  bool Write(base::File& file) const;
  bool Read(base::File& file);

  // Developer drawings: the gizmo in world space, the label over the locator on the
  // screen, and its values as text at a screen point.
  void DrawGizmo() const;
  void DrawLabel(const base::cl_Camera& camera) const;
  void DrawInfo(Vector2 screen) const;

  base::String label;
  base::cl_Locator locator;
  base::Polygon2D area;  // (x, z) on the ground
  float radius = 0.0f;
  float angle = 0.7853982f;  // half the sector's opening
};

class SceneParticle {
 public:
  SceneParticle() = default;
  explicit SceneParticle(cl_Scene* owner) : scene(owner) {}
  ~SceneParticle();
  SceneParticle(const SceneParticle&) = delete;
  SceneParticle& operator=(const SceneParticle&) = delete;

  bool ReadXml(const base::Variant& node, bool lazy, bool compress);
  bool Write(base::File& file) const;
  bool Read(base::File& file);
  // A new instance from the definition: by identifier, else after loading the file
  // as a template. Names that leave the data folder make none.
  void CreateSystem();
  void Update(float dt);
  void Draw();

  base::String label, filename, identifier;
  Vector3 position;
  int32_t render_sorting_mode = 0;
  cl_Scene* scene = nullptr;  // not owned; its camera draws the instance
  gfx::cl_ParticleSystem* system = nullptr;  // owned
};

class SceneHotSpot {
 public:
  bool Contains(const Vector2& p) const { return area.Contains(p); }
  Vector2 GetCentre() const { return area.GetCentre(); }
  bool ReadXml(const base::Variant& node, bool lazy, bool compress);
  bool Write(base::File& file) const;
  bool Read(base::File& file);
  // The outline with its corners and the label in the middle, through the scene's view.
  void DrawDebug(const cl_Scene& scene) const;

  base::String label;
  base::Polygon2D area;
};
