#pragma once
// Particle renderers: camera-facing or world-aligned textured billboards, and plain
// screen rectangles. Each emitter's particles go out as quads of one vertex batch
// with one preset for the emitter: the particle's colour travels in the vertices, so
// quads of equal state gather into a few draws whatever their colours.

#include <cstdint>

#include "foundation/matrix.h"
#include "foundation/variant.h"

namespace gfx {

class cl_ParticleEmitter;

class i_ParticleRenderer {
 public:
  virtual ~i_ParticleRenderer() = default;
  virtual void Read(const base::Variant& element) = 0;
  virtual void Render(cl_ParticleEmitter& emitter, uint32_t additive, bool textured,
                      const base::Matrix4* worldTransform) = 0;
};

class cl_ParticleRendererPoint : public i_ParticleRenderer {
 public:
  void Read(const base::Variant&) override {}
  // Screen rectangles of the base size and base colour at the positions' x and y.
  void Render(cl_ParticleEmitter& emitter, uint32_t additive, bool textured,
              const base::Matrix4* worldTransform) override;
};

class cl_ParticleRendererBillboard : public i_ParticleRenderer {
 public:
  enum Alignment : int32_t { CAMERA = 0, WORLD_X = 1, WORLD_Y = 2, WORLD_Z = 3 };
  void Read(const base::Variant& element) override;
  void Render(cl_ParticleEmitter& emitter, uint32_t additive, bool textured,
              const base::Matrix4* worldTransform) override;
  int32_t alignment = CAMERA;
};

// Mode 0: the point renderer, 1: the billboard renderer, else null.
i_ParticleRenderer* CreateParticleRenderer(int32_t mode);

// The one preset of an emitter's quads (vertex colour in place of the texture
// factor), giving the pixels of the per-particle presets for every alpha.
void SetParticlePreset(bool additive, bool textured);

}  // namespace gfx
