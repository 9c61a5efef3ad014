#pragma once
// A painted 2D element of a scene: a rectangle cut from a picture, drawn in scene
// units through the scene's view, faded by its own fader. The layer kinds of
// scene_layer_kinds.h reuse it through the same seven slots (destructor, XML read,
// draw, additive draw, binary read and write, update), which the scene's lists and the
// compiled scene file call without knowing the kind.

#include <cstdint>

#include "foundation/pixel_buffer.h"
#include "foundation/string.h"
#include "foundation/variant.h"

namespace base {
class File;
}
namespace gfx {
class cl_Image;
}
class cl_Scene;

// An opacity that moves towards its target over a duration; −1: not moving.
struct FloatFader {
  float target = 1.0f;
  float value = 1.0f;
  float duration = -1.0f;

  // A negative duration jumps to the target at once; 0 neither jumps nor fades (the
  // target waits for a later call). Callers wanting "at once" pass −1.
  void SetTarget(float newTarget, float newDuration) {
    target = newTarget;
    duration = newDuration;
    if (newDuration < 0.0f) value = newTarget;
  }
  void Update(float dt);
};

// What the developer overlays show of layers; the editor and the debug keys change it.
struct SceneDeveloperDisplay {
  bool layerOutlines = false;  // key B: every layer's outline, ysort line and label
  base::String selectedLabel;  // the editor's selected layer is outlined whatever the key
  uint32_t frameCounter = 0;   // steps the outline colours, one a frame drawn

  // The scene overlays' keys; the stage reads L and N too, and B for the character boxes.
  bool hotSpots = false;  // key H: hotspot outlines (in the editor, or with debug hotspots)
  bool locators = false;  // key L: every locator's gizmo and label
  bool stepMask = false;  // key S: the "stepmask" picture over the scene
  bool walkMesh = false;  // key N: the walk mesh by region, characters' places and rings
  // The category of the editor's selection; a selected locator is drawn without key L.
  base::String selectedCategory;
  const char* SelectedLocator() const { return selectedCategory == "Locators" ? selectedLabel.CStr() : ""; }
};
SceneDeveloperDisplay& GetSceneDeveloperDisplay();

// One rule on both sides of the compiled file: a path beginning with "loca" names a
// localised picture from the image resources.
bool IsLocalisedLayerPath(const char* path);

class cl_Layer {
 public:
  explicit cl_Layer(cl_Scene* owner);
  virtual ~cl_Layer();
  cl_Layer(const cl_Layer&) = delete;
  cl_Layer& operator=(const cl_Layer&) = delete;

  // Places and sizes beyond this come from hostile or broken content, never a scene.
  static constexpr float kMaxCoordinate = 1.0e6f;

  // False only for a size that is not positive (or not a size at all); a missing
  // "file" or picture keeps the layer without image.
  virtual bool ReadXml(const base::Variant& node, bool lazy, bool compress);
  // (x, y): the screen position of the scene's origin at no scroll.
  virtual void Draw(float x, float y);
  virtual void DrawAdditive(float x, float y, float brightness);
  // False for a short, hostile or unreadable body.
  virtual bool ReadBinary(base::File& file);
  virtual bool WriteBinary(base::File& file);
  virtual void Update(float dt);

  void DrawDebugFrame(float x, float y);
  const base::String& GetTypeName() const { return typeName; }
  static bool IsOfType(const cl_Layer* layer, const char* name);
  static bool IsTextureStrip(const cl_Layer* layer) { return IsOfType(layer, "TextureStripLayer"); }

  // The layer's top-left corner on the screen for a draw at (x, y).
  void ScreenPosition(float x, float y, float& sx, float& sy) const;

  cl_Scene* scene;  // not owned
  base::PixelBuffer32 pixels;
  base::PixelBuffer24 stepPixels;  // "stepmask" only
  FloatFader fade;
  int32_t ysort = 0;
  base::String label;
  base::String path;
  base::String typeName;
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  float bounds[4] = {};
  gfx::cl_Image* image = nullptr;
  bool localised = false;

 protected:
  // Cuts the rectangle (x, y, w, h) of a loaded picture into `pixels`, wrapping into
  // the picture, with the background's colours when asked; true when a pixel is not
  // opaque.
  bool CutPixels(const base::PixelBuffer32& file, bool useBackground);
  // x, y, w, h, the offsets when asked for, label and ysort, then the bounds; false,
  // traced, for a size that is not positive or above maxSize, or a place beyond
  // kMaxCoordinate. A missing "w" or "h" is the scene's, or refused when sizeRequired
  // (a movie has no picture size to fall back on).
  bool ReadRectangle(const base::Variant& node, const char* file, float* xoffset, float* yoffset,
                     bool sizeRequired, float maxSize);
  // The picture of `name` under the scene folder (or as given), refused names and
  // missing files traced; false then.
  bool LoadPicture(const char* name, bool asGiven, base::PixelBuffer32& out);
  // Replaces the image by one built from `pixels`.
  void BuildImage(bool compressed, bool alpha);
  void ReleaseImage();
  // The image read from a body, or from the resources when localised.
  bool ReadImageBody(base::File& file);
  bool WriteBaseBody(base::File& file);
  bool ReadBaseBody(base::File& file);
  // The blend for the fade value: false when nothing is to be drawn.
  bool SetFadeBlend() const;

  bool m_ownsImage = false;
};
