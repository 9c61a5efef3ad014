#pragma once
// Emitter shapes: the random point, in the emitter's own frame, where a particle is
// born. Sizes are read from the "EmitterType" element (drawn once).

#include "foundation/variant.h"
#include "foundation/vector.h"

namespace gfx {

class i_ParticleEmitterType {
 public:
  virtual ~i_ParticleEmitterType() = default;
  virtual void SpawnPosition(base::Vector3& point) = 0;
  virtual void Read(const base::Variant& element) = 0;
  virtual void DebugDraw(const base::Vector3& a, const base::Vector3& b) {}

  // The shape for a "Type" text: any text it does not know gives the point shape.
  static i_ParticleEmitterType* Create(const char* type);
};

class cl_ParticleEmitterTypePoint : public i_ParticleEmitterType {
 public:
  void SpawnPosition(base::Vector3&) override {}
  void Read(const base::Variant&) override {}
};

class cl_ParticleEmitterTypeRing : public i_ParticleEmitterType {
 public:
  void SpawnPosition(base::Vector3& point) override;
  // A size of 0 gives the inner ratio 0 on that axis.
  void Read(const base::Variant& element) override;
  base::Vector3 size;
  float innerRatioX = 0.0f, innerRatioY = 0.0f;
};

class cl_ParticleEmitterTypeCylinder : public i_ParticleEmitterType {
 public:
  void SpawnPosition(base::Vector3& point) override;
  void Read(const base::Variant& element) override;
  base::Vector3 size;  // radii in x and y, half height in z
};

class cl_ParticleEmitterTypeSphere : public i_ParticleEmitterType {
 public:
  void SpawnPosition(base::Vector3& point) override;
  void Read(const base::Variant& element) override;
  base::Vector3 size;  // radii
};

class cl_ParticleEmitterTypeBox : public i_ParticleEmitterType {
 public:
  void SpawnPosition(base::Vector3& point) override;
  void Read(const base::Variant& element) override;
  void DebugDraw(const base::Vector3& a, const base::Vector3& b) override;
  base::Vector3 size;  // full edge lengths
};

}  // namespace gfx
