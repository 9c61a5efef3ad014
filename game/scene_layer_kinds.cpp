/*
 * Implements four layer kinds on top of cl_Layer: a picture that scrolls in a loop, a picture
 * passed to the dynamic light drawing, rain with splashes, and an animated texture strip. Each
 * constructor sets the typeName that IsOfType compares. Where a kind writes its own body, the base
 * body comes first and its own fields follow, in the order its reader expects. The scroll offset,
 * the rain phase and the splashes are running state and are not stored; the rain makes its
 * splashes anew after a load.
 */
#include "game/scene_layer_kinds.h"

#include <cmath>
#include <cstring>

#include "foundation/file.h"
#include "foundation/file_helpers.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "game/game_options.h"
#include "game/scene.h"
#include "game/scene_io.h"
#include "graphics/dynamic_light.h"
#include "graphics/image.h"
#include "graphics/texture_strip.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"
#include "platform/vertex_batch.h"

using namespace scene_io;

float g_DynamicLightColorScale = 1.0f;
float g_DynamicLightSizeScale = 1.0f;

namespace {

// More splashes than this is hostile content, not rain.
constexpr int32_t kMaxSplashes = 4096;
// Tiles of one rain pass beyond this would only come from a degenerate scale.
constexpr int kMaxRainTiles = 4096;

// Packs a level into an opaque grey: 127.5 rounds to 128 and gives 0xFF808080. Clamping first
// keeps one channel from spilling into the next.
uint32_t Grey(float c) {
  c = c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c);
  const uint32_t v = uint32_t(std::lround(c));
  return 0xFF000000u | v << 16 | v << 8 | v;
}

// The image's compiled form, an empty image standing for none, so that the body
// keeps its shape.
bool WriteImageOrEmpty(base::File& file, gfx::cl_Image* image) {
  gfx::cl_Image empty;
  return (image ? image : &empty)->WriteCache(file);
}

bool ReadImageOrEmpty(base::File& file, gfx::cl_Image*& image) {
  delete image;
  image = new gfx::cl_Image;
  if (!image->ReadCache(file)) {
    delete image;
    image = nullptr;
    return false;
  }
  if (image->GetTileCount() == 0) {
    delete image;
    image = nullptr;
  }
  return true;
}

}  // namespace

// ---- cl_ScrollingLayer --------------------------------------------------------------

cl_ScrollingLayer::cl_ScrollingLayer(cl_Scene* owner) : cl_Layer(owner) { typeName = "ScrollingLayer"; }

bool cl_ScrollingLayer::ReadXml(const base::Variant& node, bool lazy, bool compress) {
  if (!cl_Layer::ReadXml(node, lazy, compress)) return false;
  int value = 0;
  if (node.GetAttributeInt("scroll", value)) scroll = value != 0;
  node.GetAttributeFloat("scroll_step", scroll_step);
  // A step of infinity or NaN would spoil the offset at the first update.
  if (!std::isfinite(scroll_step)) scroll_step = 0.0f;
  return true;
}

// The loop length is the width of the built image, or the layer's width while there is none.
float cl_ScrollingLayer::StripWidth() const { return image ? float(image->GetWidth()) : w; }

void cl_ScrollingLayer::Update(float dt) {
  cl_Layer::Update(dt);
  if (!scroll) return;
  // scroll_step is the distance covered in a fiftieth of a second: a step of 2 moves 100 units a
  // second, or 10 for a dt of 0.1.
  offset += scroll_step * 50.0f * dt;
  // fmod rather than repeated steps: a long frame or a huge step costs the same.
  const float width = StripWidth();
  // Checked before fmod, which gives NaN for a width of 0 or an infinite offset.
  if (!(width > 0.0f) || !std::isfinite(offset)) {
    offset = 0.0f;
    return;
  }
  // fmod keeps the sign, so the offset lies between -width and width: at a width of 800, 1650
  // becomes 50 and -1650 becomes -50.
  offset = std::fmod(offset, width);
  if (offset <= -width) offset += width;
}

void cl_ScrollingLayer::Draw(float ox, float oy) {
  if (!scroll) {
    cl_Layer::Draw(ox, oy);
    return;
  }
  if (!SetFadeBlend()) return;
  const float s = scene ? scene->GetViewScale() : 1.0f;
  float sx, sy;
  ScreenPosition(ox, oy, sx, sy);
  const float X = std::trunc(sx), width = StripWidth();
  grDrawImage(image, X + offset * s, sy, s);
  // The second copy fills the gap the first leaves. At a width of 800, an offset of 50 puts the
  // copies at 50 and -750, and an offset of -50 puts them at -50 and 750.
  grDrawImage(image, X + (offset > 0.0f ? offset - width : offset + width) * s, sy, s);
  DrawDebugFrame(ox, oy);
}

bool cl_ScrollingLayer::WriteBinary(base::File& file) {
  return WriteBaseBody(file) && WriteU8(file, scroll ? 1 : 0) && WriteF32(file, scroll_step);
}

bool cl_ScrollingLayer::ReadBinary(base::File& file) {
  uint8_t value = 0;
  // The body stores the switch as a byte, so it is read into a local and any value but 0 turns
  // scrolling on.
  if (!ReadBaseBody(file) || !ReadU8(file, value) || !ReadF32(file, scroll_step)) return false;
  scroll = value != 0;
  return true;
}

// ---- cl_DynLightLayer ---------------------------------------------------------------

cl_DynLightLayer::cl_DynLightLayer(cl_Scene* owner) : cl_Layer(owner) {
  // The two scales are globals, so making a light layer sets them back to 1 for every user of
  // them.
  typeName = "DynLightLayer";
  g_DynamicLightColorScale = 1.0f;
  g_DynamicLightSizeScale = 1.0f;
}

// The lazy and compress arguments are ignored: the image is built uncompressed and with alpha.
// "locapath" and the offsets are not read either. A picture that fails to load still leaves a
// valid layer without image.
bool cl_DynLightLayer::ReadXml(const base::Variant& node, bool, bool) {
  base::String file;
  if (!node.GetAttributeString("file", file)) return true;
  if (!ReadRectangle(node, file.CStr(), nullptr, nullptr, false, float(gfx::cl_Image::kMaxExtent)))
    return false;
  path = scene ? scene->MakeScenePath() + file.CStr() : file;
  base::PixelBuffer32 picture;
  if (LoadPicture(file.CStr(), false, picture)) {
    CutPixels(picture, false);
    BuildImage(false, true);
  }
  return true;
}

// The fade value acts only as a switch here and does not weaken the light. The lights multiply
// what is already drawn in view mode 0; in the other modes they replace it.
void cl_DynLightLayer::Draw(float ox, float oy) {
  if (!(fade.value > 0.0f)) return;
  grSetBlendNone();
  if (gfx::GetDynamicLightSettings().viewMode == 0) grSetBlendMultiply();
  float sx, sy;
  ScreenPosition(ox, oy, sx, sy);
  gfx::DrawDynamicLights(image, sx, sy, scene ? scene->GetViewScale() : 1.0f);
}

// ---- cl_RainLayer -------------------------------------------------------------------

cl_RainLayer::cl_RainLayer(cl_Scene* owner) : cl_Layer(owner) { typeName = "RainLayer"; }

// The rain and splash images belong to this layer, while the base destructor looks after the
// layer's own image.
cl_RainLayer::~cl_RainLayer() {
  delete rainImage;
  delete splashImage;
}

// A splashfactor of 2 at intensity 100 asks for 200 splashes. NaN and negative products give 0,
// and the cap is applied before the cast because a float too large for int32_t must not be
// converted.
int32_t cl_RainLayer::WantedSplashCount() const {
  const float n = splashfactor * intensity;
  if (!(n > 0.0f)) return 0;
  return n >= float(kMaxSplashes) ? kMaxSplashes : int32_t(n);
}

void cl_RainLayer::ResizeSplashes(int32_t count, float speedBase, bool randomPhase) {
  const size_t old = splashSpeeds.size();
  splashPositions.resize(size_t(count) * 2);
  splashSpeeds.resize(size_t(count));
  splashPhases.resize(size_t(count));
  // With randomPhase all splashes are thrown anew at mixed phases, as after a load. Without it
  // only the added ones are filled in, so those already running go on undisturbed. Each splash has
  // two position entries, x and y, as fractions of the area, but one speed and one phase.
  for (size_t i = randomPhase ? 0 : old; i < size_t(count); ++i) {
    splashPositions[2 * i] = base::Random::Float();
    splashPositions[2 * i + 1] = base::Random::Float();
    splashSpeeds[i] = splashspeed * (0.5f + speedBase * base::Random::Float());
    splashPhases[i] = randomPhase ? base::Random::Float() : 0.0f;
  }
}

bool cl_RainLayer::LoadTexture(const base::Variant& node, const char* attribute, base::PixelBuffer32& out,
                               gfx::cl_Image*& target) {
  base::String file;
  if (!node.GetAttributeString(attribute, file)) return false;
  // Rain textures are named from the data folder, not the scene's.
  if (!LoadPicture(file.CStr(), true, out)) return false;
  delete target;
  target = new gfx::cl_Image;
  // A failed build still returns true and leaves a null image, because the pixels in out were
  // loaded.
  if (!target->Build(out, 0, 0, out.width, out.height, true, true)) {
    delete target;
    target = nullptr;
  }
  return true;
}

bool cl_RainLayer::ReadXml(const base::Variant& node, bool lazy, bool compress) {
  if (!cl_Layer::ReadXml(node, lazy, compress)) return false;
  LoadTexture(node, "texture", rainPixels, rainImage);
  node.GetAttributeFloat("scale", scale);
  if (node.GetAttributeFloat("intensity", intensity)) {
    // Setting the destination as well keeps Update from moving away from the intensity just read.
    destination = intensity;
    intensityStep = 0.0f;
  }
  if (node.GetAttributeFloat("speed", speed)) phase = 0.0f;
  LoadTexture(node, "splashtexture", splashPixels, splashImage);
  node.GetAttributeFloat("splashscale", splashscale);
  node.GetAttributeFloat("splashfactor", splashfactor);
  node.GetAttributeFloat("splashspeed", splashspeed);
  // Comes last because the count depends on intensity and splashfactor, and the speeds on
  // splashspeed.
  ResizeSplashes(WantedSplashCount(), 0.25f, true);
  return true;
}

// The steps are calls of Update, not seconds: going from 100 to 40 in 30 steps changes the
// intensity by 2 a call. Anything below 1 counts as one step, so the next update covers the whole
// way.
void cl_RainLayer::SetIntensity(float newDestination, int steps) {
  destination = newDestination;
  intensityStep = std::fabs(destination - intensity) / float(steps < 1 ? 1 : steps);
}

void cl_RainLayer::Update(float dt) {
  cl_Layer::Update(dt);
  if (intensity != destination) {
    if (intensity < destination)
      intensity = std::fmin(intensity + intensityStep, destination);
    else
      intensity = std::fmax(intensity - intensityStep, destination);
  }
  const int32_t wanted = WantedSplashCount();
  // The number of splashes follows the intensity while it ramps; added splashes start at phase 0.
  if (wanted != GetSplashCount()) ResizeSplashes(wanted, 1.0f, false);
  phase += speed * dt;
  // The pass that has just reached full strength becomes the previous one and begins to fade out,
  // while current gets a new random place and fades in from nothing. The fraction is kept, so a
  // phase of 1.25 goes on at 0.25 and no time is lost.
  if (phase >= 1.0f) {
    previous[0] = current[0], previous[1] = current[1];
    current[0] = 512.0f * base::Random::Float();
    current[1] = 512.0f * base::Random::Float();
    phase = std::isfinite(phase) ? phase - std::floor(phase) : 0.0f;
  }
  for (size_t i = 0; i < splashSpeeds.size(); ++i) {
    splashPhases[i] += splashSpeeds[i] * dt;
    // A finished splash is reused at a new random place with a new speed instead of being removed,
    // so the count stays as it was.
    if (splashPhases[i] >= 1.0f) {
      splashPositions[2 * i] = base::Random::Float();
      splashPositions[2 * i + 1] = base::Random::Float();
      splashSpeeds[i] = splashspeed * (0.5f + base::Random::Float());
      splashPhases[i] = 0.0f;
    }
  }
}

// Covers the target with repeats of the rain texture in one grey. The offset, ox, oy and shift are
// added before the scaling by S, so they count in unscaled texture pixels. fromI is the first
// column, in texture widths.
void cl_RainLayer::DrawPass(float ox, float oy, const float offset[2], float shift, float fromI, float S, float W,
                            float H, uint32_t c) {
  const float tw = float(rainPixels.width), th = float(rainPixels.height);
  grSetBlendScreenFactor(c);
  // A rain texture of one tile: every repeat goes into one batch, bound once, so a
  // pass is a draw call or two however many repeats cover the screen.
  gpu::Device* device = grGetD3DDevice();
  win32dx9::BitmapBatch* batch = win32dx9::GetBitmapBatch();
  const bool batched = rainImage && rainImage->GetTileCount() == 1 && rainImage->GetTileTexture(0) && device && batch;
  // The batch draws with whatever state is set, so depth test, culling, clamping and texture are
  // set by hand here. Without the batch, grDrawImage draws each repeat.
  if (batched) {
    grSetZEnable(false);
    grSetCullMode(false, false);
    device->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
    device->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
    device->SetTexture(0, rainImage->GetTileTexture(0));
  }
  // U and V are the share of the texture that the picture fills. If TextureSize gives 512 for a
  // width of 300, U is about 0.586, and the quad stops at the picture's edge.
  const float U = tw / float(gfx::cl_Image::TextureSize(int32_t(tw)));
  const float V = th / float(gfx::cl_Image::TextureSize(int32_t(th)));
  int tiles = 0;
  // W and H are target pixels, so they are divided by S to compare with i and j. With tw = 256, W
  // = 1024, S = 2 and fromI = -2, i runs from -512 to (1024 + 512) / 2 = 768, which makes 6
  // columns.
  for (float i = fromI * tw; i <= (W - fromI * tw) / S; i += tw)
    for (float j = -th; j <= (H + th) / S; j += th) {
      // The count runs on across columns. Once it is past the cap, every remaining column ends at
      // its first repeat.
      if (++tiles > kMaxRainTiles) break;
      const float x0 = (offset[0] + ox + i + shift) * S, y0 = (offset[1] + oy + j) * S;
      if (!batched) {
        grDrawImage(rainImage, x0, y0, S);
        continue;
      }
      if (!batch->AddQuad()) continue;
      // The half pixel lines texels up with pixel centres, as Direct3D 9 requires for a sharp
      // picture.
      const float l = x0 - 0.5f, t = y0 - 0.5f, r = l + tw * S, b = t + th * S;
      win32dx9::AddBitmapVertex(l, t, 0, 0, 0xFFFFFFFFu);
      win32dx9::AddBitmapVertex(r, t, U, 0, 0xFFFFFFFFu);
      win32dx9::AddBitmapVertex(r, b, U, V, 0xFFFFFFFFu);
      win32dx9::AddBitmapVertex(l, b, 0, V, 0xFFFFFFFFu);
    }
  // Draws the collected quads while this pass's texture and blend are still set; the next pass
  // changes the blend.
  if (batched) batch->Flush();
}

void cl_RainLayer::Draw(float ox, float oy) {
  // The layer's own pixels are not drawn as a picture. They serve as the map that says where
  // splashes land and in which colour, so all three buffers are needed.
  if (!pixels.data || !rainPixels.data || !splashPixels.data) return;
  const float v = fade.value;
  if (!(v > 0.0f)) return;
  const float s = scene ? scene->GetViewScale() : 1.0f;
  const float S = s * scale;
  const float tw = float(rainPixels.width);
  // The target's size at every draw: a new display mode covers its own area.
  const float W = float(grGetTargetWidth()), H = float(grGetTargetHeight());
  if (!(S > 0.0f) || !std::isfinite(S)) return;
  const float fadeBy = v < 1.0f ? v : 1.0f;
  const float viewX = scene ? scene->viewX : 0.0f, viewY = scene ? scene->viewY : 0.0f;
  // The rain moves at three quarters of the view's scroll, reduced to less than one texture width:
  // viewX = 1000 with tw = 512 gives 750 - 512 = 238.
  const float shift = std::fmod(viewX * 0.75f, tw);
  // The two passes cross-fade: at phase 0.25 and intensity 200 the current one has strength 50 and
  // the previous one 150. The current pass starts a column further left to make up for its shift.
  DrawPass(ox, oy, current, shift, -2.0f, S, W, H, Grey(std::round(phase * intensity) * fadeBy));
  DrawPass(ox, oy, previous, 0.0f, -1.0f, S, W, H, Grey(std::round((1.0f - phase) * intensity) * fadeBy));

  const float splashW = float(splashPixels.width), splashH = float(splashPixels.height);
  // Only the first half of the splashes is drawn, so 200 in the arrays show at most 100.
  const size_t half = splashSpeeds.size() / 2;
  for (size_t i = 0; i < half; ++i) {
    const float px = splashPositions[2 * i], py = splashPositions[2 * i + 1], p = splashPhases[i];
    uint8_t sample[4];
    // Taking 2 off the size keeps the neighbouring sample inside: in a row of 100 pixels, px = 1
    // samples at 98 and its neighbour is 99.
    pixels.SampleBilinear(px * float(pixels.width - 2), py * float(pixels.height - 2), sample);
    // Bytes are blue, green, red, alpha: opaque black marks where no splash lands.
    if (sample[0] == 0 && sample[1] == 0 && sample[2] == 0 && sample[3] == 0xFF) continue;
    const float R = sample[2], G = sample[1], B = sample[0];
    grSetBlendScreenFactor(0xFF000000u | uint32_t(R * p) << 16 | uint32_t(G * p) << 8 | uint32_t(B * p));
    // A splash grows with its phase and is larger on bright ground. The bracket is 0.5 for black,
    // 0.75 for a grey of 128 and just under 1 for white.
    const float z = ((R + G + B) / 1536.0f + 0.5f) * s * p;
    // Half the width and the full height are taken off, so the position marks the middle of the
    // splash's bottom edge.
    const float dx = (ox - viewX * s) + w * px * s - z * splashscale * splashW / 2;
    const float dy = (oy - viewY * s) + h * py * s - z * splashscale * splashH;
    grDrawImage(splashImage, dx, dy, z * splashscale);
  }
}

bool cl_RainLayer::WriteBinary(base::File& file) {
  return WriteBaseBody(file) && WritePixels32(file, pixels) && WritePixels32(file, rainPixels) &&
         WritePixels32(file, splashPixels) && WriteImageOrEmpty(file, rainImage) &&
         WriteImageOrEmpty(file, splashImage) && WriteF32(file, scale) && WriteF32(file, intensity) &&
         WriteF32(file, speed) && WriteF32(file, splashscale) && WriteF32(file, splashfactor) &&
         WriteF32(file, splashspeed);
}

// The fields must be read in the order WriteBinary stores them. After a failure part of the layer
// may already be replaced, so the caller has to heed the result.
bool cl_RainLayer::ReadBinary(base::File& file) {
  if (!ReadBaseBody(file) || !ReadPixels32(file, pixels) || !ReadPixels32(file, rainPixels) ||
      !ReadPixels32(file, splashPixels) || !ReadImageOrEmpty(file, rainImage) ||
      !ReadImageOrEmpty(file, splashImage) || !ReadF32(file, scale) || !ReadF32(file, intensity) ||
      !ReadF32(file, speed) || !ReadF32(file, splashscale) || !ReadF32(file, splashfactor) ||
      !ReadF32(file, splashspeed))
    return false;
  // The destination of a ramp is not stored, so the loaded intensity becomes its own destination
  // and stays still until SetIntensity is called.
  destination = intensity;
  intensityStep = 0.0f;
  phase = 0.0f;
  ResizeSplashes(WantedSplashCount(), 0.25f, true);
  return true;
}

// ---- cl_TextureStripLayer -----------------------------------------------------------

cl_TextureStripLayer::cl_TextureStripLayer(cl_Scene* owner) : cl_Layer(owner) { typeName = "TextureStripLayer"; }

cl_TextureStripLayer::~cl_TextureStripLayer() { delete strip; }

// Needs a strip that has its frames, and overwrites the layer's rectangle and bounds with the
// strip's, so that the debug frame encloses what is drawn.
void cl_TextureStripLayer::TakeStripRectangle() {
  x = strip->GetOriginX();
  y = strip->GetOriginY();
  w = strip->GetExtentX();
  h = strip->GetExtentY();
  bounds[0] = x, bounds[1] = y, bounds[2] = x + w, bounds[3] = y + h;
}

bool cl_TextureStripLayer::ReadXml(const base::Variant& node, bool lazy, bool) {
  base::String file;
  // A missing file or an extension other than "tst", in either case, is treated as an ordinary
  // picture layer, always asking for compression whatever the caller passed.
  if (!node.GetAttributeString("file", file) || !(base::GetExtension(file.CStr()).ToLower() == "tst"))
    return cl_Layer::ReadXml(node, lazy, true);
  // A ".tst" names the strip's frame folder, not a picture: loading it as one only traced
  // a missing file. The rectangle comes from the strip's frames below.
  if (lazy && g_Editor_LazyCompile) return false;
  node.GetAttributeString("label", label);
  node.GetAttributeInt("ysort", ysort);
  path = scene ? scene->MakeScenePath() + file.CStr() : file;
  delete strip;
  strip = new gfx::cl_TextureStrip;
  // A file "fx/smoke.tst" gives the name "smoke" and the frame folder "TextureStrips/smoke/" under
  // the scene folder; the "fx/" part is dropped.
  const base::String name = base::GetFileName(base::StripExtension(file.CStr()).CStr());
  const base::String folder = scene ? scene->MakeScenePath() : base::String("");
  base::Variant element;
  element.SetElement("element");
  element.Attribute("path")->SetString((folder + "TextureStrips/" + name.CStr() + "/").CStr());
  element.Attribute("name")->SetString(name.CStr());
  // These values hold for attributes the description leaves out. Blur is on for exactly 1 and off
  // for any other number.
  int playmode = 1, useBlur = 1;
  float frameStep = 0.1f, minTime = 0.0f, maxTime = 0.0f;
  node.GetAttributeInt("playmode", playmode);
  node.GetAttributeFloat("frame_step", frameStep);
  node.GetAttributeFloat("min_time", minTime);
  node.GetAttributeFloat("max_time", maxTime);
  node.GetAttributeInt("use_blur", useBlur);
  strip->Start(playmode, frameStep);
  strip->SetPause(minTime, maxTime);
  strip->SetUseBlur(useBlur == 1);
  strip->Compile(element, lazy);
  // Must follow Compile, and the default ysort below must follow this, since each uses what the
  // one before it sets.
  TakeStripRectangle();
  // Without a ysort of its own the strip sorts by its bottom edge: y = 100 and h = 250 give 350.
  if (ysort == 0) ysort = int32_t(y + h);
  return true;
}

void cl_TextureStripLayer::Update(float dt) {
  if (strip) strip->Advance(dt);
}

void cl_TextureStripLayer::Draw(float ox, float oy) {
  if (!strip) {
    cl_Layer::Draw(ox, oy);
    return;
  }
  const float s = scene ? scene->GetViewScale() : 1.0f;
  // The strip is given the screen place of the scene's origin, not the layer's corner, so x and y
  // are not added here. With viewX = 100, a scale of 2 and ox = 10, that is -190.
  strip->Draw((0.0f - (scene ? scene->viewX : 0.0f)) * s + ox, (0.0f - (scene ? scene->viewY : 0.0f)) * s + oy, s);
  DrawDebugFrame(ox, oy);
}

void cl_TextureStripLayer::DrawAdditive(float ox, float oy, float brightness) {
  if (!strip) {
    cl_Layer::DrawAdditive(ox, oy, brightness);
    return;
  }
  const float s = scene ? scene->GetViewScale() : 1.0f;
  strip->Draw((0.0f - (scene ? scene->viewX : 0.0f)) * s + ox, (0.0f - (scene ? scene->viewY : 0.0f)) * s + oy, s);
}

bool cl_TextureStripLayer::WriteBinary(base::File& file) {
  // The byte tells the reader whether strip data follows, since a layer read as an ordinary
  // picture has none.
  if (!WriteBaseBody(file) || !WriteU8(file, strip ? 1 : 0)) return false;
  return !strip || strip->WriteCache(file);
}

bool cl_TextureStripLayer::ReadBinary(base::File& file) {
  uint8_t has = 0;
  if (!ReadBaseBody(file) || !ReadU8(file, has)) return false;
  // The old strip goes before the flag is looked at, so a body without one leaves the layer
  // drawing as a plain picture.
  delete strip;
  strip = nullptr;
  if (!has) return true;
  strip = new gfx::cl_TextureStrip;
  if (!strip->ReadCache(file)) {
    delete strip;
    strip = nullptr;
    return false;
  }
  // The strip's own rectangle replaces the one just read with the base body.
  TakeStripRectangle();
  return true;
}
