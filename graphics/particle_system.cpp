/*
 * Runs one particle effect by passing each frame's calls to its emitters, which take their records
 * from one shared pool walked as a ring. The pool is sized from the living limits of the emitters
 * present at that moment, so emitters are added first, then the pool is built, then the source
 * times are recorded. The later check for changed files compares present file times with the
 * recorded ones by their position in the list of textured emitters.
 */
#include "graphics/particle_system.h"

#include <cstdio>

#include <algorithm>

#include "foundation/file_helpers.h"
#include "foundation/trace.h"
#include "platform/draw.h"

namespace gfx {

namespace {

// A file's last-write time; 0 when it cannot be read (a file inside an archive, say),
// and such a file never counts as changed by its time.
uint64_t FileTimeOrZero(const char* path) {
  uint64_t t = 0;
  if (!path || !*path || !base::GetFileTime(path, t)) return 0;
  return t;
}

}  // namespace

cl_ParticleSystem::~cl_ParticleSystem() { Clear(); }

void cl_ParticleSystem::Clear() {
  // The emitters go before the pool, because their particles still refer to records in it.
  for (cl_ParticleEmitter* e : m_emitters) delete e;
  m_emitters.clear();
  m_pool.clear();
  m_cursor = 0;
  m_textureTimes.clear();
}

void cl_ParticleSystem::AddEmitter(cl_ParticleEmitter* emitter) {
  if (!emitter) return;
  emitter->SetOwner(this);
  m_emitters.push_back(emitter);
}

void cl_ParticleSystem::BuildParticlePool() {
  m_pool.clear();
  // The sum is kept in 64 bits so that several huge limits cannot wrap round and slip under the
  // cap.
  uint64_t sum = 0;
  for (const cl_ParticleEmitter* e : m_emitters)
    if (e->maxLivingParticles > 0) sum += uint64_t(e->maxLivingParticles);
  if (sum > kMaxPoolSize) {
    base::Trace("particles: %s asks for %llu particles; the pool holds %u\n", name.CStr(),
                static_cast<unsigned long long>(sum), kMaxPoolSize);
    sum = kMaxPoolSize;
  }
  m_pool.resize(size_t(sum));
  m_cursor = 0;
  m_fullReported = false;
}

void cl_ParticleSystem::AddParticles(int32_t count) {
  if (count < 1) return;
  // With 65530 records and a count of 50 the room is 6, so the pool ends at exactly 65536.
  const size_t room = kMaxPoolSize - std::min<size_t>(m_pool.size(), kMaxPoolSize);
  m_pool.resize(m_pool.size() + std::min<size_t>(size_t(count), room));
}

cl_Particle* cl_ParticleSystem::GetFreeParticle() {
  if (m_pool.empty()) return nullptr;
  // The first round searches the records that exist, the second runs only after the pool has
  // grown. With 100 records all in use the cursor is set to 99, the pool grows to 150 and the
  // second round starts at record 100.
  for (int round = 0; round < 2; ++round) {
    const size_t n = m_pool.size();
    size_t i = m_cursor;
    for (size_t k = 0; k < n; ++k) {
      if (++i >= n) i = 0;
      if (m_pool[i].free) {
        m_cursor = i;
        return &m_pool[i];
      }
    }
    // A full circuit found none: grow, and the next step of the walk finds the first
    // new record.
    m_cursor = n - 1;
    AddParticles(int32_t(kPoolGrowth));
    // An unchanged size means the cap was reached, so another circuit would find nothing.
    if (m_pool.size() == n) break;
  }
  if (!m_fullReported) {
    base::Trace("particles: %s uses all %zu particles of its pool; spawning waits\n", name.CStr(),
                m_pool.size());
    // Only BuildParticlePool clears this flag, so a full pool does not trace on each failed spawn.
    m_fullReported = true;
  }
  return nullptr;
}

void cl_ParticleSystem::Update(float dt) {
  time += dt;
  for (cl_ParticleEmitter* e : m_emitters) e->Update(dt, position);
}

void cl_ParticleSystem::Render() {
  for (cl_ParticleEmitter* e : m_emitters) e->Render();
}

void cl_ParticleSystem::StopEmitters() {
  for (cl_ParticleEmitter* e : m_emitters) e->disabled = 1;
}

bool cl_ParticleSystem::IsFinished() const {
  for (const cl_ParticleEmitter* e : m_emitters)
    if (!e->IsFinished()) return false;
  return true;
}

uint32_t cl_ParticleSystem::LivingCount() const {
  uint32_t n = 0;
  for (const cl_ParticleEmitter* e : m_emitters) n += e->LivingCount();
  return n;
}

void cl_ParticleSystem::CollectTextureNames(std::vector<const char*>& out) const {
  out.clear();
  for (const cl_ParticleEmitter* e : m_emitters)
    if (e->GetTexture()) out.push_back(e->TextureFileName());
}

void cl_ParticleSystem::RecordSourceTimes() {
  // Recording also starts every emitter, so this call does more than read file times.
  for (cl_ParticleEmitter* e : m_emitters) e->Start();
  uint64_t t = 0;
  // An unreadable definition keeps the time recorded before.
  if (base::GetFileTime(name.CStr(), t)) m_definitionTime = t;
  std::vector<const char*> names;
  CollectTextureNames(names);
  m_textureTimes.clear();
  for (const char* n : names) m_textureTimes.push_back(FileTimeOrZero(n));
}

bool cl_ParticleSystem::IsOutdated() const {
  uint64_t t = 0;
  if (base::GetFileTime(name.CStr(), t) && t != m_definitionTime) return true;
  std::vector<const char*> names;
  CollectTextureNames(names);
  if (names.size() != m_textureTimes.size()) return true;
  for (size_t i = 0; i < names.size(); ++i) {
    if (m_textureTimes[i] == 0) continue;  // unreadable when recorded: not compared
    // A texture that was readable then and is not now yields 0, which differs from the recorded
    // time and so counts as a change.
    if (FileTimeOrZero(names[i]) != m_textureTimes[i]) return true;
  }
  return false;
}

void cl_ParticleSystem::DrawDebugInfo(float cursor[2]) const {
  char text[1024];
  const int n = std::snprintf(text, sizeof text, "PartikelSystem:  %s\n", name.CStr());
  // snprintf returns the length it wanted to write. For a name of 2000 characters the clamp gives
  // 1023, which leaves the second call one byte for its terminator.
  const size_t used = n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof text - 1);
  std::snprintf(text + used, sizeof text - used,
                "Pos: x:%f, y:%f, z:%f\nEmitterCnt: %i\nActiveParticles %i\n", double(position.x),
                double(position.y), double(position.z), int(m_emitters.size()), int(LivingCount()));
  grPrintOutlined(int32_t(cursor[0]), int32_t(cursor[1]), text, 0xFFFFFFFFu, 0xC8000000u, 1.0f);
  float size[2];
  grGetTextSize(size, text, 1.0f);
  cursor[1] += size[1] + 10.0f;
}

}  // namespace gfx
