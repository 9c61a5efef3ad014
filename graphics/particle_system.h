#pragma once
// One running particle effect: its emitters, the pool of particle records they all
// draw from, a position, and the file times of the definition and textures it was
// made from (the editor rebuilds an effect whose files changed).

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/matrix.h"
#include "foundation/string.h"
#include "foundation/vector.h"
#include "graphics/particle.h"

namespace gfx {

class cl_ParticleSystem {
 public:
  // Records added at a time when the pool has no free one.
  static constexpr uint32_t kPoolGrowth = 50;
  // The most records one system's pool holds: hostile limits stop here, and a spawn
  // that finds no record then spawns nothing (one trace line per system).
  static constexpr uint32_t kMaxPoolSize = 65536;

  cl_ParticleSystem() = default;
  ~cl_ParticleSystem();
  cl_ParticleSystem(const cl_ParticleSystem&) = delete;
  cl_ParticleSystem& operator=(const cl_ParticleSystem&) = delete;

  // Deletes the emitters (their particles return to the pool), the pool and the
  // texture times: the destructor's work, for owners that clear before deleting.
  void Clear();

  void AddEmitter(cl_ParticleEmitter* emitter);
  // As many free records as the emitters' living limits add up to (negative limits
  // add none; the sum stops at kMaxPoolSize).
  void BuildParticlePool();
  void AddParticles(int32_t count);
  // A free record, searched as a ring from the record after the cursor; the pool
  // grows by kPoolGrowth when all are in use. Null for an empty or full pool.
  cl_Particle* GetFreeParticle();

  void Update(float dt);
  void Render();
  void StopEmitters();
  bool IsFinished() const;

  void RecordSourceTimes();
  bool IsOutdated() const;
  // Draws the debug text at the cursor and moves the cursor below it.
  void DrawDebugInfo(float cursor[2]) const;

  const std::vector<cl_ParticleEmitter*>& Emitters() const { return m_emitters; }
  size_t PoolSize() const { return m_pool.size(); }
  const cl_Particle& PoolRecord(size_t i) const { return m_pool[i]; }
  size_t PoolCursor() const { return m_cursor; }
  uint32_t LivingCount() const;
  const std::vector<uint64_t>& TextureTimes() const { return m_textureTimes; }
  uint64_t DefinitionTime() const { return m_definitionTime; }

  float time = 0.0f;
  base::Vector3 position;
  const base::Matrix4* worldTransform = nullptr;  // not owned
  base::String name;

 private:
  void CollectTextureNames(std::vector<const char*>& out) const;

  std::vector<cl_ParticleEmitter*> m_emitters;
  std::deque<cl_Particle> m_pool;  // records keep their addresses as it grows
  size_t m_cursor = 0;
  uint64_t m_definitionTime = 0;
  std::vector<uint64_t> m_textureTimes;
  bool m_fullReported = false;
};

}  // namespace gfx
