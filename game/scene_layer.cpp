/*
 * Loads, fades and draws a layer, which comes either from an XML description or from a compiled
 * body. From XML the rectangle is read first, then the picture is loaded, the rectangle is cut out
 * of it into pixels, and the image is built from those. From a body the image is read ready-made,
 * or looked up by name when the path is localised. The image pointer and m_ownsImage change
 * together, since an image from the resources must not be deleted here. Drawing places the layer
 * through the scene's view offset and scale and is skipped unless the fade value is above zero.
 */
#include "game/scene_layer.h"

#include <cmath>
#include <cstring>

#include "foundation/file.h"
#include "foundation/image_file.h"
#include "foundation/trace.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "graphics/image.h"
#include "graphics/resource_lookup.h"
#include "platform/draw.h"
#include "platform/render_state.h"

using namespace scene_io;

namespace {

// Outline colours of the developer display, stepped once a frame.
constexpr uint32_t kDebugColours[16] = {
    0xFFFF4040u, 0xFF40FF40u, 0xFF4040FFu, 0xFFFFFF40u, 0xFFFF40FFu, 0xFF40FFFFu, 0xFFFF8000u, 0xFF80FF00u,
    0xFF0080FFu, 0xFFFF0080u, 0xFF8000FFu, 0xFF00FF80u, 0xFFFFFFFFu, 0xFFC0C0C0u, 0xFFFF8080u, 0xFF80FF80u,
};

}  // namespace

// The duration is the time for the full range from 0 to 1, not for the distance left: at duration
// 2, a dt of 0.5 moves the value by 0.25, and a fade from 0.5 to 1 ends after 1 second. Reaching
// the target sets duration to -1, so later calls return at once.
void FloatFader::Update(float dt) {
  if (!(duration > 0.0f)) return;
  const float step = dt / duration;
  if (value < target) {
    value += step;
    if (value >= target) value = target, duration = -1.0f;
  } else {
    value -= step;
    if (value <= target) value = target, duration = -1.0f;
  }
}

SceneDeveloperDisplay& GetSceneDeveloperDisplay() {
  static SceneDeveloperDisplay display;
  return display;
}

// Just the first four characters count, and case matters: "local/a" matches, "Loca/a" does not,
// and null gives false.
bool IsLocalisedLayerPath(const char* path) { return path && std::strncmp(path, "loca", 4) == 0; }

cl_Layer::cl_Layer(cl_Scene* owner) : scene(owner), typeName("Layer") {}

cl_Layer::~cl_Layer() { ReleaseImage(); }

// An image that is not owned is merely forgotten. Clearing both members lets this be called again
// without a second delete.
void cl_Layer::ReleaseImage() {
  if (m_ownsImage) delete image;
  image = nullptr;
  m_ownsImage = false;
}

bool cl_Layer::IsOfType(const cl_Layer* layer, const char* name) { return layer && layer->typeName == name; }

bool cl_Layer::LoadPicture(const char* name, bool asGiven, base::PixelBuffer32& out) {
  // The name is checked before the folder is put in front, because a leading slash or drive prefix
  // would no longer be at the start afterwards.
  if (!IsSafeSceneFileName(name, "layer picture")) return false;
  const base::String file = asGiven || !scene ? base::String(name) : scene->MakeScenePath() + name;
  if (!base::LoadImageFile(file.CStr(), 0, out) || !out.data || out.width <= 0 || out.height <= 0) {
    base::Trace("Error: Scene %s, File %s not found.", scene ? scene->label.CStr() : "", file.CStr());
    out.Free();
    return false;
  }
  return true;
}

// The rectangle is truncated to whole pixels, so x = 10.7 cuts from column 10. False means either
// opaque or not created; BuildImage tells the two apart by testing pixels.data.
bool cl_Layer::CutPixels(const base::PixelBuffer32& file, bool useBackground) {
  const int32_t x0 = int32_t(x), y0 = int32_t(y), iw = int32_t(w), ih = int32_t(h);
  pixels.Free();
  if (!pixels.Create(iw, ih) || !pixels.data) return false;
  const base::PixelBuffer32* background =
      useBackground && scene ? scene->GetFirstBackgroundPixels() : nullptr;
  bool translucent = false;
  // Rows whose span lies inside the picture are copied whole; the pixels of a span that
  // wraps around its edge are fetched one by one.
  const bool rowsInside = x0 >= 0 && int64_t(x0) + iw <= file.width;
  for (int32_t j = 0; j < ih; ++j) {
    // Only the columns decide whether a row is copied whole; GetPixelWrapped still deals with the
    // row number.
    if (rowsInside) std::memcpy(pixels.Pixel(0, j), file.GetPixelWrapped(x0, y0 + j), size_t(iw) * 4);
    for (int32_t i = 0; i < iw; ++i) {
      uint8_t* out = pixels.Pixel(i, j);
      if (!rowsInside) std::memcpy(out, file.GetPixelWrapped(x0 + i, y0 + j), 4);
      if (background) {
        const int32_t bx = x0 + i, by = y0 + j;
        const bool inside =
            background->data && bx >= 0 && by >= 0 && bx < background->width && by < background->height;
        static const uint8_t kBlack[4] = {0, 0, 0, 0};
        // Three bytes are copied, so the colour comes from the background, or is black outside it,
        // while the alpha stays that of the layer's own picture.
        std::memcpy(out, inside ? background->Pixel(bx, by) : kBlack, 3);
      }
      if (out[3] != 255) translucent = true;
    }
  }
  return translucent;
}

void cl_Layer::BuildImage(bool compressed, bool alpha) {
  ReleaseImage();
  if (!pixels.data) return;
  image = new gfx::cl_Image;
  m_ownsImage = true;
  // A failed build leaves the layer without an image instead of with a half-built one.
  if (!image->Build(pixels, 0, 0, pixels.width, pixels.height, compressed, alpha)) ReleaseImage();
}

bool cl_Layer::ReadRectangle(const base::Variant& node, const char* file, float* xoffset, float* yoffset,
                             bool sizeRequired, float maxSize) {
  // These are the values kept when an attribute is missing. With sizeRequired the size starts at
  // 0, which the check below refuses.
  x = 0.0f, y = 0.0f;
  w = scene && !sizeRequired ? scene->width : 0.0f;
  h = scene && !sizeRequired ? scene->height : 0.0f;
  node.GetAttributeFloat("x", x);
  node.GetAttributeFloat("y", y);
  if (xoffset) node.GetAttributeFloat("xoffset", *xoffset);
  if (yoffset) node.GetAttributeFloat("yoffset", *yoffset);
  node.GetAttributeFloat("w", w);
  node.GetAttributeFloat("h", h);
  node.GetAttributeString("label", label);
  node.GetAttributeInt("ysort", ysort);
  // A size that is not a positive number, or one beyond the kind's limit, rejects the
  // layer; so do places far beyond any picture.
  const float ox = xoffset ? *xoffset : 0.0f, oy = yoffset ? *yoffset : 0.0f;
  // The comparisons are negated so that NaN is refused too: it fails both w > 0 and fabs(x) <
  // kMaxCoordinate.
  if (!(w > 0.0f) || !(h > 0.0f) || w > maxSize || h > maxSize || !(std::fabs(x) < kMaxCoordinate) ||
      !(std::fabs(y) < kMaxCoordinate) || !(std::fabs(ox) < kMaxCoordinate) ||
      !(std::fabs(oy) < kMaxCoordinate)) {
    base::Trace("************************************************");
    base::Trace("ERROR: Invalid dimension(%.2fx%.2f) for %s", double(w), double(h), file);
    base::Trace("************************************************");
    return false;
  }
  bounds[0] = x, bounds[1] = y, bounds[2] = x + w, bounds[3] = y + h;
  return true;
}

bool cl_Layer::ReadXml(const base::Variant& node, bool lazy, bool compress) {
  base::String file;
  if (!node.GetAttributeString("file", file)) return true;
  base::String locapath;
  localised = false;
  if (node.GetAttributeString("locapath", locapath)) {
    // A "locapath" replaces "file" even when it lacks the "loca" prefix; then it is just read from
    // the scene folder.
    file = locapath;
    localised = IsLocalisedLayerPath(locapath.CStr());
    if (!localised)
      base::Trace("WARNING: layer picture %s does not begin with \"loca\"; read from the scene folder",
                  locapath.CStr());
  }
  float xoffset = 0.0f, yoffset = 0.0f;
  if (!ReadRectangle(node, file.CStr(), &xoffset, &yoffset, false, float(gfx::cl_Image::kMaxExtent)))
    return false;
  int useBackground = 0;
  node.GetAttributeInt("use_background_pixels", useBackground);
  bool allowed = true;
  node.GetAttributeBool("compress", allowed);
  if (label == "blur") allowed = false;

  // This string is what the compiled body stores, and the reader works out from it whether the
  // layer is localised. A localised path must therefore stay without the scene folder in front.
  path = localised || !scene ? file : scene->MakeScenePath() + file.CStr();
  base::PixelBuffer32 picture;
  if (LoadPicture(file.CStr(), localised, picture)) {
    const bool translucent = CutPixels(picture, useBackground != 0);
    if (label == "stepmask") stepPixels.AssignFromRGBA(pixels);
    BuildImage(allowed && !lazy && compress, translucent);
  }
  // The offsets are added after the cut, so they move the layer without changing which part of the
  // picture is taken: x = 100 with xoffset = 20 cuts at 100 and draws at 120. The bounds have to
  // be worked out again for the same reason.
  x += xoffset, y += yoffset;
  bounds[0] = x, bounds[1] = y, bounds[2] = x + w, bounds[3] = y + h;
  return true;
}

void cl_Layer::Update(float dt) { fade.Update(dt); }

// With x = 300, viewX = 100, a scale of 2 and ox = 10, the result is (300 - 100) * 2 + 10 = 410.
void cl_Layer::ScreenPosition(float ox, float oy, float& sx, float& sy) const {
  const float s = scene ? scene->GetViewScale() : 1.0f;
  sx = (x - (scene ? scene->viewX : 0.0f)) * s + ox;
  sy = (y - (scene ? scene->viewY : 0.0f)) * s + oy;
}

// A value of 0.5 becomes the alpha 128, and from 1 upwards the picture's own alpha is used alone.
// On false no render state has been touched, and the caller must not draw.
bool cl_Layer::SetFadeBlend() const {
  const float v = fade.value;
  if (!(v > 0.0f)) return false;
  if (v < 1.0f)
    grSetBlendModeTexAlpha(uint8_t(std::lround(v * 255.0f)), true);
  else
    grSetBlendAlpha(true);
  grSetAlphaTest(true);
  return true;
}

void cl_Layer::Draw(float ox, float oy) {
  if (!SetFadeBlend()) return;
  float sx, sy;
  ScreenPosition(ox, oy, sx, sy);
  grDrawImage(image, sx, sy, scene ? scene->GetViewScale() : 1.0f);
  DrawDebugFrame(ox, oy);
}

void cl_Layer::DrawAdditive(float ox, float oy, float brightness) {
  if (!(fade.value > 0.0f)) return;
  float b = brightness * 255.0f;
  // Brightness is clamped before it is packed into all four bytes: 0.5 gives 0x80808080. The fade
  // value only decides whether to draw and does not scale it.
  b = b < 0.0f ? 0.0f : (b > 255.0f ? 255.0f : b);
  const uint32_t c = uint32_t(std::lround(b));
  grSetBlendAddFactor(c << 24 | c << 16 | c << 8 | c);
  float sx, sy;
  ScreenPosition(ox, oy, sx, sy);
  grDrawImage(image, sx, sy, scene ? scene->GetViewScale() : 1.0f);
  if (GetSceneDeveloperDisplay().layerOutlines) DrawDebugFrame(ox, oy);
}

void cl_Layer::DrawDebugFrame(float ox, float oy) {
  SceneDeveloperDisplay& display = GetSceneDeveloperDisplay();
  // The test for an empty label keeps unnamed layers from matching an empty selection.
  if (!display.layerOutlines && !(label == display.selectedLabel.CStr() && !label.IsEmpty())) return;
  const uint32_t colour = kDebugColours[display.frameCounter % 16];
  const float s = scene ? scene->GetViewScale() : 1.0f;
  float sx, sy;
  ScreenPosition(ox, oy, sx, sy);
  grDrawRectF(sx, sy, sx + w * s, sy + h * s, colour);
  if (ysort != 0) {
    // ysort is a height in the scene, not within the layer, so it goes through the view by itself
    // instead of being added to sy. A ysort of 0 draws no line.
    const float ly = (float(ysort) - (scene ? scene->viewY : 0.0f)) * s + oy;
    grDrawLine(sx + 3.0f * s, ly, sx + (w - 4.0f) * s, ly, colour, 3.0f);
  }
  grPrint(int32_t(sx) + 2, int32_t(sy) + 2, label.CStr(), colour, 1.0f);
}

// ---- compiled body ------------------------------------------------------------------

bool cl_Layer::WriteBaseBody(base::File& file) {
  // The order here is the file format and must match ReadBaseBody field by field. The first failed
  // write stops the rest.
  bool ok = WriteString(file, label) && WriteI32(file, ysort) && WriteF32(file, x) && WriteF32(file, y) &&
            WriteF32(file, w) && WriteF32(file, h);
  for (float b : bounds) ok = ok && WriteF32(file, b);
  ok = ok && WriteString(file, path);
  // One rule with the reader: the has-image byte is left out exactly when the path
  // says "localised".
  if (ok && !IsLocalisedLayerPath(path.CStr())) {
    const bool has = image != nullptr;
    ok = WriteU8(file, has ? 1 : 0) && (!has || image->WriteCache(file));
  }
  if (ok && label == "fogmap") ok = WritePixels32(file, pixels);
  if (ok && label == "stepmask") ok = WritePixels24(file, stepPixels);
  return ok;
}

// Needs path and label already read, since they decide whether a has-image byte follows and which
// resource is looked up.
bool cl_Layer::ReadImageBody(base::File& file) {
  if (image) {
    base::Trace("warning: Layer image overwrite");
    ReleaseImage();
  }
  localised = IsLocalisedLayerPath(path.CStr());
  if (localised) {
    // A scene labelled "harbour" and a layer labelled "sign" ask for the resource "harbour_sign".
    // The image stays with the resources, and nothing is read from the body for it.
    const base::String name = (scene ? scene->label : base::String("")) + "_" + label.CStr();
    image = base::GetResource<gfx::cl_Image>(name.CStr());
    m_ownsImage = false;
    return true;
  }
  uint8_t has = 0;
  if (!ReadU8(file, has)) return false;
  if (!has) return true;
  image = new gfx::cl_Image;
  m_ownsImage = true;
  if (!image->ReadCache(file)) {
    ReleaseImage();
    return false;
  }
  return true;
}

bool cl_Layer::ReadBaseBody(base::File& file) {
  bool ok = ReadString(file, label) && ReadI32(file, ysort) && ReadF32(file, x) && ReadF32(file, y) &&
            ReadF32(file, w) && ReadF32(file, h);
  for (float& b : bounds) ok = ok && ReadF32(file, b);
  ok = ok && ReadString(file, path) && ReadImageBody(file);
  // No flag in the body announces these pixel blocks. The label read above is the only sign that
  // they follow.
  if (ok && label == "fogmap") ok = ReadPixels32(file, pixels);
  if (ok && label == "stepmask") ok = ReadPixels24(file, stepPixels);
  return ok;
}

// Layer kinds with fields of their own call the base body functions directly and append to them.
bool cl_Layer::WriteBinary(base::File& file) { return WriteBaseBody(file); }
bool cl_Layer::ReadBinary(base::File& file) { return ReadBaseBody(file); }
