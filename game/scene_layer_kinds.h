#pragma once
// The moving and special layer kinds: an endlessly scrolling strip, the picture of
// the dynamic-light pass, screen-covering rain with splashes, and an animated texture
// strip. The scene's layer factory makes them by type name.

#include <cstdint>
#include <vector>

#include "game/scene_layer.h"

namespace gfx {
class cl_TextureStrip;
}

// The dynamic-light colour and size scales the stage applies to the scene's dynamic
// light; every new dynamic-light layer puts them back to 1.
extern float g_DynamicLightColorScale;
extern float g_DynamicLightSizeScale;

class cl_ScrollingLayer : public cl_Layer {
 public:
  explicit cl_ScrollingLayer(cl_Scene* owner);
  bool ReadXml(const base::Variant& node, bool lazy, bool compress) override;
  void Draw(float x, float y) override;
  bool ReadBinary(base::File& file) override;
  bool WriteBinary(base::File& file) override;
  void Update(float dt) override;

  float offset = 0.0f;
  bool scroll = false;
  float scroll_step = 0.1f;

 private:
  float StripWidth() const;
};

class cl_DynLightLayer : public cl_Layer {
 public:
  explicit cl_DynLightLayer(cl_Scene* owner);
  bool ReadXml(const base::Variant& node, bool lazy, bool compress) override;
  void Draw(float x, float y) override;
  void Update(float) override {}
};

class cl_RainLayer : public cl_Layer {
 public:
  explicit cl_RainLayer(cl_Scene* owner);
  ~cl_RainLayer() override;
  bool ReadXml(const base::Variant& node, bool lazy, bool compress) override;
  void Draw(float x, float y) override;
  bool ReadBinary(base::File& file) override;
  bool WriteBinary(base::File& file) override;
  void Update(float dt) override;

  // A new destination reached in `steps` updates (at least one).
  void SetIntensity(float destination, int steps);
  int32_t GetSplashCount() const { return int32_t(splashSpeeds.size()); }
  // The whole splash set made again from the factor and intensity, as reading builds it.
  void RebuildSplashes() { ResizeSplashes(WantedSplashCount(), 0.25f, true); }

  base::PixelBuffer32 rainPixels;
  gfx::cl_Image* rainImage = nullptr;
  float scale = 1.0f;
  float previous[2] = {};
  float current[2] = {};
  float intensity = 0.0f;
  float destination = 0.0f;
  float intensityStep = 0.0f;
  float speed = 0.25f;
  float phase = 0.0f;
  base::PixelBuffer32 splashPixels;
  gfx::cl_Image* splashImage = nullptr;
  float splashscale = 1.0f;
  float splashfactor = 4.0f;
  float splashspeed = 0.1f;
  std::vector<float> splashPositions;  // x, y pairs in 0..1 (size: 2 × count)
  std::vector<float> splashSpeeds;
  std::vector<float> splashPhases;

 private:
  // (int)(splashfactor × intensity), never below 0 nor beyond a sane bound.
  int32_t WantedSplashCount() const;
  // Resizes the arrays; new splashes get a random place, speed splashspeed (base + r).
  void ResizeSplashes(int32_t count, float speedBase, bool randomPhase);
  bool LoadTexture(const base::Variant& node, const char* attribute, base::PixelBuffer32& pixels,
                   gfx::cl_Image*& image);
  // The tiles of one rain pass.
  void DrawPass(float ox, float oy, const float offset[2], float shift, float fromI, float S, float W, float H,
                uint32_t c);
};

class cl_TextureStripLayer : public cl_Layer {
 public:
  explicit cl_TextureStripLayer(cl_Scene* owner);
  ~cl_TextureStripLayer() override;
  bool ReadXml(const base::Variant& node, bool lazy, bool compress) override;
  void Draw(float x, float y) override;
  void DrawAdditive(float x, float y, float brightness) override;
  bool ReadBinary(base::File& file) override;
  bool WriteBinary(base::File& file) override;
  void Update(float dt) override;

  gfx::cl_TextureStrip* strip = nullptr;  // owned

 private:
  void TakeStripRectangle();
};
