#pragma once
// Particle records, the "Particle" definition that starts them, and the emitter that
// spawns, ages, moves and sorts them. Records live in their system's pool; an emitter
// only links its living ones, so nothing is allocated per particle.

#include <cstdint>
#include <vector>

#include "foundation/quaternion.h"
#include "foundation/refobj.h"
#include "foundation/string.h"
#include "foundation/variant.h"
#include "foundation/vector.h"
#include "graphics/texture.h"

namespace gfx {

class cl_ParticleSystem;
class i_ParticleAffector;
class i_ParticleEmitterType;
class i_ParticleRenderer;

// A float truncated toward zero into an int, saturating at the int range (0 for NaN):
// content values may be anything.
int32_t ParticleTrunc(float v);

struct cl_Particle {
  uint8_t free = 1;
  base::Vector3 position;
  base::Vector3 startPosition;
  base::Vector3 velocity;
  uint32_t color = 0;  // ARGB
  float lifeLeft = 0.0f;
  float affectorTimeLeft = -1.0f;
  base::Vector3 size;
  float rotation = 0.0f;  // degrees
  int32_t textureCell = 0;
  float lifetime = 0.0f;           // -1 or below: never dies of age
  float affectorLifetime = -1.0f;  // -1: the affectors use the lifetime
  base::Vector3 baseSize;
  uint32_t baseColor = 0;
  float speed = 0.0f;
  float baseRotation = 0.0f;
  int32_t baseTextureCell = 0;
};

// The "Particle" element: single or minimum values in `values`, and per parameter a
// ranged flag with its maximum. Every new particle draws its own ranged values.
class cl_ParticleDefinition {
 public:
  cl_ParticleDefinition() { values.color = 0xFFFFFFFFu; }

  // Starts a record; each ranged value takes one draw, in the order of the fields.
  void InitParticle(cl_Particle& particle) const;

  cl_Particle values;
  uint8_t lifetimeRanged = 0;
  float lifetimeMax = 0.0f;
  uint8_t affectorLifetimeRanged = 0;
  float affectorLifetimeMax = 0.0f;
  uint8_t sizeRanged[3] = {};
  float sizeMax[3] = {};
  uint8_t colorRanged[4] = {};  // red, green, blue, alpha
  uint32_t colorMax = 0;        // ARGB
  uint8_t speedRanged = 0;
  float speedMax = 0.0f;
  uint8_t rotationRanged = 0;
  float rotationMax = 0.0f;
  uint8_t cellRanged = 0;
  int32_t cellMax = 0;
};

struct ParticleTexRect {
  float left = 0.0f, top = 0.0f, right = 1.0f, bottom = 1.0f;
};

class cl_ParticleEmitter {
 public:
  cl_ParticleEmitter() = default;
  // Affectors go, living particles return to the pool, renderer, definition, shape
  // and an own texture are released.
  ~cl_ParticleEmitter();
  cl_ParticleEmitter(const cl_ParticleEmitter&) = delete;
  cl_ParticleEmitter& operator=(const cl_ParticleEmitter&) = delete;

  // ---- Reading (the draws happen in this order, which a "Seed" repeats) ----------
  void ReadParameters(const base::Variant& element, bool editorMode);
  void ReadParticle(const base::Variant& element);
  bool ReadAffector(const base::Variant& element);
  // The orientation from the (normalised) direction; a zero direction, or one along
  // the z axis, gives the identity rotation.
  void ComputeOrientation();

  // ---- Running -------------------------------------------------------------------
  void Start();
  void Update(float dt, const base::Vector3& systemPosition);
  void Spawn(const base::Vector3& systemPosition);
  bool IsFinished() const;
  void Render();

  // Owned objects; a previous renderer or shape is deleted.
  void SetRenderer(i_ParticleRenderer* renderer);
  void SetShape(i_ParticleEmitterType* shape);
  void AddAffector(i_ParticleAffector* affector);
  // Replaces and deletes the previous definition.
  void SetDefinition(cl_ParticleDefinition* definition);
  // A shared texture (a resource); an own texture made in editor mode is dropped.
  void SetTexture(cl_Texture* texture);
  void SetOwner(cl_ParticleSystem* owner) { m_owner = owner; }

  ParticleTexRect GetTextureCell(int32_t index) const;
  base::Vector3 DrawDirection() const;
  void DrawSpawnPosition(base::Vector3& position, const base::Vector3& systemPosition) const;

  const std::vector<cl_Particle*>& Living() const { return m_living; }
  uint32_t LivingCount() const { return uint32_t(m_living.size()); }
  i_ParticleRenderer* GetRenderer() const { return m_renderer; }
  i_ParticleEmitterType* GetShape() const { return m_shape; }
  const cl_ParticleDefinition* GetDefinition() const { return m_definition; }
  const std::vector<i_ParticleAffector*>& Affectors() const { return m_affectors; }
  cl_Texture* GetTexture() const { return m_texture; }
  cl_ParticleSystem* GetOwner() const { return m_owner; }
  // The texture's file name, empty without one.
  const char* TextureFileName() const;

  // ---- The definition's values (public: they are plain numbers) -----------------
  base::Vector3 offset;
  base::Vector3 direction;
  float clock = 0.0f;
  float runtime = 0.0f;
  float restartTime = 0.0f;
  int32_t restartCnt = 0;
  float spawnTime = 0.0f;
  float forerun = 0.0f;
  int32_t maxParticlesPerRuntime = 0;
  int32_t numParticlesPerSpawn = 0;
  int32_t maxLivingParticles = 0;  // compared as unsigned: negative has no limit
  base::String textureName;
  float xAngle = 0.0f, yAngle = 0.0f;
  float cols = 0.0f, rows = 0.0f;
  float cellWidth = 1.0f, cellHeight = 1.0f;
  int32_t lastCellIndex = 0;
  float nextSpawnTime = 0.0f;
  uint8_t stopped = 0;
  float runtimeLeft = 0.0f;
  float restartTimer = 0.0f;
  uint8_t disabled = 0;
  base::Quaternion orientation;
  float xSpread = 0.0f, ySpread = 0.0f;
  uint32_t additive = 0;

  // Forerun steps taken in one update at most: a hostile "Forerun" (or one that a
  // small dt cannot wear down) ends there.
  static constexpr int kMaxForerunSteps = 10000;

 private:
  void Step(float dt, const base::Vector3& systemPosition);
  void SortByDepth();

  std::vector<i_ParticleAffector*> m_affectors;
  std::vector<cl_Particle*> m_living;
  std::vector<cl_Particle*> m_sortScratch;
  i_ParticleRenderer* m_renderer = nullptr;
  cl_ParticleSystem* m_owner = nullptr;
  i_ParticleEmitterType* m_shape = nullptr;
  cl_ParticleDefinition* m_definition = nullptr;
  cl_Texture* m_texture = nullptr;
  ahead::tRefPtr<cl_Texture> m_ownTexture;  // editor mode: made for this emitter
};

}  // namespace gfx
