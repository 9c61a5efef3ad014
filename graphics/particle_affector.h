#pragma once
// Affectors change an emitter's living particles over their affector cycle: a force
// pushes them, the others move colour, size, rotation and texture cell from the
// particle's base value towards key targets. Keys sit on the cycle as fractions.

#include <cstdint>
#include <vector>

#include "foundation/variant.h"
#include "graphics/particle.h"

namespace gfx {

class i_ParticleAffector {
 public:
  enum Kind : int32_t { FORCE = 0, COLOR = 1, SCALE = 2, ROTATE = 3, TEXTURE = 4 };

  explicit i_ParticleAffector(int32_t kind) : m_kind(kind) {}
  virtual ~i_ParticleAffector() = default;
  // Reads one key per "Time" child, in order (drawn once).
  virtual void Read(const base::Variant& element) = 0;
  virtual void Apply(float dt, const std::vector<cl_Particle*>& living) = 0;

  int32_t Kind() const { return m_kind; }
  // The affector for a "Type" text, or null for one it does not know.
  static i_ParticleAffector* Create(const char* type);

 protected:
  int32_t m_kind;
};

// Where a particle stands on its affector cycle, and where a key lies on it.
struct ParticleKeyWindow {
  float age, keyStart, keyEnd;
};
ParticleKeyWindow GetKeyWindow(const cl_Particle& p, float start, float end);
// The phase inside a key (0 to 1); a key of no length (or no period) gives 1.
float GetKeyPhase(float age, float keyStart, float keyEnd, int32_t loopCount, bool swing);

struct ParticleForceKey {
  float start = 0.0f, end = 1.0f;
  base::Vector3 direction;
};
class cl_ParticleAffectorForce : public i_ParticleAffector {
 public:
  cl_ParticleAffectorForce() : i_ParticleAffector(FORCE) {}
  void Read(const base::Variant& element) override;
  void Apply(float dt, const std::vector<cl_Particle*>& living) override;
  std::vector<ParticleForceKey> keys;
};

struct ParticleColorKey {
  float start = 0.0f, end = 1.0f;
  int32_t red = -1, green = -1, blue = -1, alpha = -1;
  int32_t loopCount = 0;  // twice "Loop": there and back
};
class cl_ParticleAffectorColor : public i_ParticleAffector {
 public:
  cl_ParticleAffectorColor() : i_ParticleAffector(COLOR) {}
  void Read(const base::Variant& element) override;
  void Apply(float dt, const std::vector<cl_Particle*>& living) override;
  std::vector<ParticleColorKey> keys;
};

struct ParticleScaleKey {
  float start = 0.0f, end = 1.0f;
  int32_t loopCount = 0;
  float scale[3] = {-1.0f, -1.0f, -1.0f};
};
class cl_ParticleAffectorScale : public i_ParticleAffector {
 public:
  cl_ParticleAffectorScale() : i_ParticleAffector(SCALE) {}
  void Read(const base::Variant& element) override;
  void Apply(float dt, const std::vector<cl_Particle*>& living) override;
  std::vector<ParticleScaleKey> keys;
};

struct ParticleRotateKey {
  enum : int32_t { ADD = 0, SWING = 2 };
  float start = 0.0f, end = 1.0f;
  int32_t loopCount = 0;
  float angle = 0.0f;  // degrees
  int32_t mode = SWING;
};
class cl_ParticleAffectorRotate : public i_ParticleAffector {
 public:
  cl_ParticleAffectorRotate() : i_ParticleAffector(ROTATE) {}
  void Read(const base::Variant& element) override;
  void Apply(float dt, const std::vector<cl_Particle*>& living) override;
  std::vector<ParticleRotateKey> keys;
};

struct ParticleTextureKey {
  enum : int32_t { REVERSE = 1, REPEAT = 2 };
  float start = 0.0f, end = 1.0f;
  int32_t cell = -1;
  int32_t loopCount = 0;
  int32_t mode = REPEAT;
};
class cl_ParticleAffectorTexture : public i_ParticleAffector {
 public:
  cl_ParticleAffectorTexture() : i_ParticleAffector(TEXTURE) {}
  void Read(const base::Variant& element) override;
  void Apply(float dt, const std::vector<cl_Particle*>& living) override;
  std::vector<ParticleTextureKey> keys;
};

}  // namespace gfx
