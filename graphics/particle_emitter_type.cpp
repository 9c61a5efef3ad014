/*
 * Creates emitter shapes and draws the random points where their particles are born. Read has to
 * fill the sizes before SpawnPosition scales its draws by them. The draws come from the shared
 * base::Random, so changing their number or order in one shape also changes what later callers
 * get. Cylinder and sphere pick a point in a unit shape and scale it afterwards, so a size of 0
 * just flattens that axis.
 */
#include "graphics/particle_emitter_type.h"

#include <cmath>
#include <cstring>

#include "foundation/random.h"
#include "graphics/particle_template.h"
#include "platform/draw.h"

namespace gfx {

// Never returns null: a null type also gives the point shape, whose SpawnPosition leaves the
// caller's point unchanged.
i_ParticleEmitterType* i_ParticleEmitterType::Create(const char* type) {
  if (type) {
    if (!std::strcmp(type, "Box")) return new cl_ParticleEmitterTypeBox();
    if (!std::strcmp(type, "Sphere")) return new cl_ParticleEmitterTypeSphere();
    if (!std::strcmp(type, "Cylinder")) return new cl_ParticleEmitterTypeCylinder();
    if (!std::strcmp(type, "Ring")) return new cl_ParticleEmitterTypeRing();
  }
  return new cl_ParticleEmitterTypePoint();
}

namespace {

void ReadSize(const base::Variant& e, base::Vector3& size) {
  ReadParticleFloat("SizeX", e, size.x);
  ReadParticleFloat("SizeY", e, size.y);
  ReadParticleFloat("SizeZ", e, size.z);
}

float Signed() { return 2.0f * base::Random::Float() - 1.0f; }

// Rejection sampling needs at most a few rounds; the bound only guards against a
// generator that could somehow keep missing.
constexpr int kMaxRounds = 1000;

}  // namespace

void cl_ParticleEmitterTypeRing::Read(const base::Variant& e) {
  ReadSize(e, size);
  float innerX = 0.0f, innerY = 0.0f;
  ReadParticleFloat("InnerSizeX", e, innerX);
  ReadParticleFloat("InnerSizeY", e, innerY);
  // SizeX 10 with InnerSizeX 4 gives 0.4, the lower limit of the x factor drawn for each particle.
  innerRatioX = size.x != 0.0f ? innerX / size.x : 0.0f;
  innerRatioY = size.y != 0.0f ? innerY / size.y : 0.0f;
}

void cl_ParticleEmitterTypeRing::SpawnPosition(base::Vector3& point) {
  // Each draw has its own statement because C++ does not fix the order in which constructor
  // arguments are evaluated.
  const float angle = base::Random::Angle();
  const float fx = base::Random::Range(innerRatioX, 1.0f);
  const float fy = base::Random::Range(innerRatioY, 1.0f);
  const float r = base::Random::Float();
  point =
      base::Vector3(std::sin(angle) * fx * size.x, std::cos(angle) * fy * size.y, (2.0f * r - 1.0f) * size.z);
}

void cl_ParticleEmitterTypeCylinder::Read(const base::Variant& e) { ReadSize(e, size); }

void cl_ParticleEmitterTypeCylinder::SpawnPosition(base::Vector3& point) {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int i = 0; i < kMaxRounds; ++i) {
    x = Signed();
    y = Signed();
    z = Signed();
    // z is not tested, yet it is redrawn each round; moving it out of the loop would change the
    // draw sequence. If all rounds miss, the last point is used.
    if (x * x + y * y <= 1.0f) break;
  }
  point = base::Vector3(x * size.x, y * size.y, z * size.z);
}

void cl_ParticleEmitterTypeSphere::Read(const base::Variant& e) { ReadSize(e, size); }

void cl_ParticleEmitterTypeSphere::SpawnPosition(base::Vector3& point) {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  for (int i = 0; i < kMaxRounds; ++i) {
    x = Signed();
    y = Signed();
    z = Signed();
    if (x * x + y * y + z * z <= 1.0f) break;
  }
  point = base::Vector3(x * size.x, y * size.y, z * size.z);
}

void cl_ParticleEmitterTypeBox::Read(const base::Variant& e) { ReadSize(e, size); }

void cl_ParticleEmitterTypeBox::SpawnPosition(base::Vector3& point) {
  // The size is a full edge centred on the origin: size 4 and a draw of 0.25 give -1.
  point.x = -size.x / 2.0f + size.x * base::Random::Float();
  point.y = -size.y / 2.0f + size.y * base::Random::Float();
  point.z = -size.z / 2.0f + size.z * base::Random::Float();
}

void cl_ParticleEmitterTypeBox::DebugDraw(const base::Vector3& a, const base::Vector3& b) {
  const base::Vector3 c = a + b, h = size * 0.5f;
  const float box[6] = {c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z};
  grDrawLitBox(box, 0x80FF3232u);
}

}  // namespace gfx
