/*
 * Runs particle emitters from their settings to the draw call. The Read methods fill an emitter
 * from its element and Start arms a run. Update then drives Step, which ages the living particles,
 * applies the affectors, moves the particles, spawns new ones and sorts the list by z for Render.
 * Particle records are borrowed from the owning system through GetFreeParticle and go back by
 * setting their free flag, so m_living holds pointers it must not delete. Affectors, renderer,
 * shape and definition, by contrast, belong to the emitter.
 */
#include "graphics/particle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "backend/sys/paths.h"
#include "foundation/random.h"
#include "foundation/trace.h"
#include "graphics/particle_affector.h"
#include "graphics/particle_emitter_type.h"
#include "graphics/particle_renderer.h"
#include "graphics/particle_system.h"
#include "graphics/particle_template.h"
#include "graphics/resource_lookup.h"
#include "platform/graphics_device.h"
#include "platform/render_state.h"

namespace gfx {

// Cuts toward zero, so 3.9 gives 3 and -3.9 gives -3. Converting a float outside the int range is
// undefined in C++, hence the clamps, and NaN gives 0. The constant 2147483647.0f is rounded to
// 2^31, so the first comparison catches the smallest value that no longer fits.
int32_t ParticleTrunc(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

namespace {

// Without a range the minimum is the value, max is ignored and no random number is used up.
float Draw(uint8_t ranged, float min, float max) { return ranged ? base::Random::Range(min, max) : min; }
int32_t DrawInt(uint8_t ranged, int32_t min, int32_t max) {
  return ranged ? ParticleTrunc(base::Random::Range(float(min), float(max))) : min;
}
int32_t Channel(uint32_t argb, int shift) { return int32_t((argb >> shift) & 0xFFu); }

// The definition of an emitter without a "Particle" element: records start from its
// defaults rather than from whatever a reused record still holds.
const cl_ParticleDefinition& DefaultDefinition() {
  static const cl_ParticleDefinition d;
  return d;
}

}  // namespace

// ---- Definition -------------------------------------------------------------------

void cl_ParticleDefinition::InitParticle(cl_Particle& p) const {
  const cl_Particle& v = values;
  // The record is still marked free here; Spawn clears the mark after this call, so that order
  // must stay.
  p.free = 1;
  p.position = p.startPosition = p.velocity = base::Vector3();
  // One draw serves both fields, so the remaining time starts equal to the full lifetime. The
  // affector pair below works the same way.
  p.lifetime = p.lifeLeft = Draw(lifetimeRanged, v.lifetime, lifetimeMax);
  p.affectorLifetime = p.affectorTimeLeft =
      Draw(affectorLifetimeRanged, v.affectorLifetime, affectorLifetimeMax);
  p.speed = Draw(speedRanged, v.speed, speedMax);
  p.size.x = Draw(sizeRanged[0], v.size.x, sizeMax[0]);
  p.size.y = Draw(sizeRanged[1], v.size.y, sizeMax[1]);
  p.size.z = Draw(sizeRanged[2], v.size.z, sizeMax[2]);
  p.baseSize = p.size;
  static constexpr int kShift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
  uint32_t color = 0;
  for (int i = 0; i < 4; ++i) {
    // Each channel is drawn on its own between the bytes of the two packed colours, so a range can
    // shift the hue as well as the brightness.
    const int32_t c = DrawInt(colorRanged[i], Channel(v.color, kShift[i]), Channel(colorMax, kShift[i]));
    color |= (uint32_t(c) & 0xFFu) << kShift[i];
  }
  p.color = p.baseColor = color;
  p.rotation = p.baseRotation = Draw(rotationRanged, v.rotation, rotationMax);
  p.textureCell = p.baseTextureCell = DrawInt(cellRanged, v.textureCell, cellMax);
}

// ---- Emitter: reading -------------------------------------------------------------

cl_ParticleEmitter::~cl_ParticleEmitter() {
  for (i_ParticleAffector* a : m_affectors) delete a;
  m_affectors.clear();
  // The records are not the emitter's to delete, so they are only marked free for reuse. They must
  // still exist at this point.
  for (cl_Particle* p : m_living) p->free = 1;
  m_living.clear();
  delete m_renderer;
  delete m_definition;
  delete m_shape;
}

// Takes ownership of the renderer and deletes the previous one. The equality test keeps a repeated
// call from deleting the object that is to stay; SetShape and SetDefinition follow the same
// pattern.
void cl_ParticleEmitter::SetRenderer(i_ParticleRenderer* renderer) {
  if (renderer == m_renderer) return;
  delete m_renderer;
  m_renderer = renderer;
}

void cl_ParticleEmitter::SetShape(i_ParticleEmitterType* shape) {
  if (shape == m_shape) return;
  delete m_shape;
  m_shape = shape;
}

// Takes ownership, and the order of adding is the order in which Step applies the affectors.
void cl_ParticleEmitter::AddAffector(i_ParticleAffector* affector) {
  if (affector) m_affectors.push_back(affector);
}

void cl_ParticleEmitter::SetDefinition(cl_ParticleDefinition* definition) {
  if (definition == m_definition) return;
  delete m_definition;
  m_definition = definition;
}

void cl_ParticleEmitter::SetTexture(cl_Texture* texture) {
  m_texture = texture;
  m_ownTexture = nullptr;
}

const char* cl_ParticleEmitter::TextureFileName() const {
  return m_texture ? m_texture->GetName().CStr() : "";
}

// Finds the rotation from the pointing axis used by DrawDirection, (0,0,-1), to a sideways
// direction. For direction (1,0,0) the axis is (0,-1,0) and the angle a quarter turn, giving the
// quaternion (0, -0.707, 0, 0.707). Direction is normalised in place as a side effect.
void cl_ParticleEmitter::ComputeOrientation() {
  orientation = base::Quaternion::Identity();
  direction.Normalize();
  const float len = direction.Length();
  // Written as a negated test so that NaN leaves the identity too, not just a zero direction.
  if (!(len > 0.0f)) return;
  base::Vector3 axis = direction.Cross(base::Vector3(0.0f, 0.0f, 1.0f));
  axis.Normalize();
  // Rounding can push the quotient slightly above 1, where acos would give NaN.
  const float c = std::fmin(std::fabs(direction.z) / len, 1.0f);
  float angle = std::acos(c);
  if (direction.z > 0.0f) angle = 6.2831855f - angle;
  const float s = std::sin(angle * 0.5f);
  orientation = base::Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

void cl_ParticleEmitter::ReadParameters(const base::Variant& e, bool editorMode) {
  ReadParticleFloat("PosX", e, offset.x);
  ReadParticleFloat("PosY", e, offset.y);
  ReadParticleFloat("PosZ", e, offset.z);
  ReadParticleFloat("DirX", e, direction.x);
  ReadParticleFloat("DirY", e, direction.y);
  ReadParticleFloat("DirZ", e, direction.z);
  // Must follow the three Dir values; code that changes direction later has to call it again.
  ComputeOrientation();
  ReadParticleFloat("Forerun", e, forerun);
  ReadParticleFloat("Runtime", e, runtime);
  ReadParticleFloat("RestartTime", e, restartTime);
  ReadParticleFloat("Spawntime", e, spawnTime);
  ReadParticleFloat("XAngle", e, xAngle);
  ReadParticleFloat("YAngle", e, yAngle);
  // Half-width of the scatter in x against a z of -1: an angle of 90 gives 0.5, so x is drawn from
  // -0.5 to 0.5.
  xSpread = xAngle / 180.0f;
  ySpread = yAngle / 180.0f;
  ReadParticleInt("RestartCnt", e, restartCnt);
  ReadParticleInt("MaxParticlesPerRuntime", e, maxParticlesPerRuntime);
  ReadParticleInt("NumParticlesPerSpawn", e, numParticlesPerSpawn);
  ReadParticleInt("MaxLivingParticles", e, maxLivingParticles);

  const base::Variant* t = e.FindChild("Texture");
  base::String value;
  // Without a texture element or name, the texture, the grid and the cell sizes stay as they were.
  if (!t || !t->GetAttributeString("Value", value)) return;
  ReadParticleAttribute(*t, "Rows", rows);
  ReadParticleAttribute(*t, "Cols", cols);
  textureName = value;
  if (editorMode) {
    // The editor's own copy of the picture, kept inside the data folder.
    std::string clean;
    const std::string file = std::string("resources/particle_textures/") + value.CStr() + ".tga";
    ahead::tRefPtr<cl_Texture> own(new cl_Texture());
    if (!sys::CleanRelativePath(file, clean)) {
      base::Trace("particles: texture name \"%s\" leaves the data folder\n", value.CStr());
      SetTexture(nullptr);
    } else {
      own->SetFile(clean.c_str(), kFormatA8R8G8B8);
      if (own->EnsureCreated()) {
        m_texture = own.Get();
        // Holds a reference beyond this block, where the local one ends.
        m_ownTexture = own;
      } else {
        base::Trace("particles: no texture file \"%s\"\n", clean.c_str());
        SetTexture(nullptr);
      }
    }
  } else {
    SetTexture(base::GetResource<cl_Texture>(value.CStr()));
    if (!m_texture) base::Trace("particles: no texture resource \"%s\"\n", value.CStr());
  }
  cellWidth = cols > 0.0f ? 1.0f / cols : 1.0f;
  cellHeight = rows > 0.0f ? 1.0f / rows : 1.0f;
  // A grid of 4 by 4 gives 16 cells and a last index of 15. An empty grid gives 0, and the cell
  // size above then covers the whole picture.
  const int32_t cells = ParticleTrunc(rows * cols);
  lastCellIndex = cells > 0 ? cells - 1 : cells;
}

// Builds a fresh definition in which values holds the minimums and the Max fields the upper ends,
// then hands it to the emitter, which deletes the one before.
void cl_ParticleEmitter::ReadParticle(const base::Variant& e) {
  auto* d = new cl_ParticleDefinition();
  cl_Particle& v = d->values;
  ReadParticleFloatRange("SizeX", e, v.size.x, d->sizeMax[0], d->sizeRanged[0]);
  ReadParticleFloatRange("SizeY", e, v.size.y, d->sizeMax[1], d->sizeRanged[1]);
  ReadParticleFloatRange("SizeZ", e, v.size.z, d->sizeMax[2], d->sizeRanged[2]);
  ReadParticleFloatRange("Velocity", e, v.speed, d->speedMax, d->speedRanged);
  ReadParticleFloatRange("Lifetime", e, v.lifetime, d->lifetimeMax, d->lifetimeRanged);
  ReadParticleFloatRange("AffectorLifetime", e, v.affectorLifetime, d->affectorLifetimeMax,
                         d->affectorLifetimeRanged);
  ReadParticleFloatRange("RotationAngle", e, v.rotation, d->rotationMax, d->rotationRanged);
  static constexpr const char* kNames[4] = {"ColorR", "ColorG", "ColorB", "ColorA"};
  static constexpr int kShift[4] = {16, 8, 0, 24};
  for (int i = 0; i < 4; ++i) {
    int32_t min = 255, max = 0;
    ReadParticleIntRange(kNames[i], e, min, max, d->colorRanged[i]);
    const uint32_t mask = ~(0xFFu << kShift[i]);
    // Replaces just this channel's byte and keeps the other three: a green of 128 is stored as
    // 0x8000.
    v.color = (v.color & mask) | ((uint32_t(min) & 0xFFu) << kShift[i]);
    d->colorMax = (d->colorMax & mask) | ((uint32_t(max) & 0xFFu) << kShift[i]);
  }
  ReadParticleIntRange("TextureIdx", e, v.textureCell, d->cellMax, d->cellRanged);
  SetDefinition(d);
}

// Returns false both for a missing type and for one that Create does not know; nothing is added
// then.
bool cl_ParticleEmitter::ReadAffector(const base::Variant& e) {
  base::String type;
  if (!e.GetAttributeString("Type", type)) return false;
  i_ParticleAffector* a = i_ParticleAffector::Create(type.CStr());
  if (!a) return false;
  a->Read(e);
  AddAffector(a);
  return true;
}

// ---- Emitter: running -------------------------------------------------------------

void cl_ParticleEmitter::Start() {
  // Living particles and the clock carry on from before; only the run itself begins anew.
  runtimeLeft = runtime;
  disabled = 0;
  stopped = 0;
  if (maxParticlesPerRuntime > 0 && numParticlesPerSpawn != 0) {
    // No usable interval from a zero divisor or quotient: the interval stays.
    const int32_t perRun = maxParticlesPerRuntime / numParticlesPerSpawn;
    // Spreads the allowed number evenly over the run, replacing the interval that was read. With
    // 100 particles, 5 per spawn and a runtime of 10 there are 20 spawns, one every 0.5.
    if (perRun != 0) spawnTime = runtime / float(perRun);
  }
}

// Waits for the last particle to die in each case. A restartCnt of -1 is not counted down by Step,
// so such an emitter finishes only once it is disabled.
bool cl_ParticleEmitter::IsFinished() const {
  if (disabled) return m_living.empty();
  if (!stopped) return false;
  if (restartCnt != 0) return false;
  return m_living.empty();
}

ParticleTexRect cl_ParticleEmitter::GetTextureCell(int32_t index) const {
  // The upper clamp comes first, so a negative lastCellIndex still ends at cell 0. With 4 columns
  // and 2 rows, index 6 is row 1, column 2: left 0.5, top 0.5, right 0.75, bottom 1.
  if (index > lastCellIndex) index = lastCellIndex;
  if (index < 0) index = 0;
  int32_t row = 0;
  if (index > 0 && cols > 0.0f) row = ParticleTrunc(float(index) / cols);
  const int32_t column = ParticleTrunc(float(index) - cols * float(row));
  ParticleTexRect r;
  r.left = float(column) * cellWidth;
  r.top = float(row) * cellHeight;
  r.right = r.left + cellWidth;
  r.bottom = r.top + cellHeight;
  return r;
}

// The result is not normalised, so the speed Spawn multiplies in acts on a vector whose length
// varies with the scatter. Since z is put back to the emitter's own, the scatter shows in x and y
// only.
base::Vector3 cl_ParticleEmitter::DrawDirection() const {
  const float r1 = base::Random::Float();
  const float r2 = base::Random::Float();
  const base::Vector3 v(xSpread * (2.0f * r1 - 1.0f), ySpread * (2.0f * r2 - 1.0f), -1.0f);
  base::Vector3 d = orientation.Rotate(v);
  d.z = direction.z;  // as the effects were tuned
  return d;
}

void cl_ParticleEmitter::DrawSpawnPosition(base::Vector3& position,
                                           const base::Vector3& systemPosition) const {
  // Without a shape, position keeps the zero it got from InitParticle, and the particle starts at
  // the system's position plus the offset.
  if (m_shape) {
    m_shape->SpawnPosition(position);
    position = orientation.Rotate(position);
  }
  position += systemPosition + offset;
}

void cl_ParticleEmitter::Spawn(const base::Vector3& systemPosition) {
  if (disabled || !m_owner) return;
  const cl_ParticleDefinition& def = m_definition ? *m_definition : DefaultDefinition();
  for (int32_t i = 0; i < numParticlesPerSpawn; ++i) {
    // The unsigned comparison turns a negative limit into a huge one, so -1 means no limit in
    // practice.
    if (uint32_t(m_living.size()) >= uint32_t(maxLivingParticles)) break;
    cl_Particle* p = m_owner->GetFreeParticle();
    if (!p) break;  // no record to be had: nothing more this time
    def.InitParticle(*p);
    p->free = 0;
    DrawSpawnPosition(p->position, systemPosition);
    p->velocity = DrawDirection();
    p->startPosition = p->position;
    p->velocity *= p->speed;
    m_living.push_back(p);
  }
}

void cl_ParticleEmitter::Step(float dt, const base::Vector3& systemPosition) {
  clock += dt;
  // Ageing: the dead return to the pool, the living keep their order.
  size_t kept = 0;
  for (cl_Particle* p : m_living) {
    // A remaining life of -1 or less marks a particle that does not age. Others die as soon as the
    // value drops below zero, so an ageing particle cannot slip into that range and live on.
    if (p->lifeLeft > -1.0f) {
      p->lifeLeft -= dt;
      if (p->lifeLeft < 0.0f) {
        p->free = 1;
        continue;
      }
    }
    if (p->affectorLifetime > -1.0f) {
      p->affectorTimeLeft -= dt;
      // Starts the next period and keeps the overshoot: with a period of 2 and 0.3 left, a step of
      // 0.5 leaves 1.8.
      if (p->affectorTimeLeft <= 0.0f) p->affectorTimeLeft += p->affectorLifetime;
    }
    // Compacts in place; kept never runs ahead of the element being read.
    m_living[kept++] = p;
  }
  m_living.resize(kept);

  // Affectors run before the movement, so a velocity they change counts in this same step.
  // Particles spawned further down first move in the next step.
  for (i_ParticleAffector* a : m_affectors) a->Apply(dt, m_living);
  for (cl_Particle* p : m_living) p->position += p->velocity * dt;

  if (!stopped) {
    // At most one spawn per step, however long dt is; intervals that were missed are not made up.
    if (nextSpawnTime <= clock) {
      Spawn(systemPosition);
      nextSpawnTime = clock + spawnTime;
    }
    // A runtime of exactly -1 runs without end.
    if (runtime != -1.0f) {
      runtimeLeft -= dt;
      if (runtimeLeft <= 0.0f) {
        stopped = 1;
        if (restartTime > -1.0f && restartCnt != 0) restartTimer = restartTime;
      }
    }
  } else if (restartTime > -1.0f && restartCnt != 0) {
    restartTimer -= dt;
    if (restartTimer <= 0.0f) {
      // A count of -1 restarts without limit. The spawn time is set to the present clock, so the
      // next step spawns at once.
      if (restartCnt != -1) --restartCnt;
      stopped = 0;
      nextSpawnTime = clock;
      runtimeLeft = runtime;
    }
  }
  SortByDepth();
}

void cl_ParticleEmitter::Update(float dt, const base::Vector3& systemPosition) {
  if (!m_owner) return;
  Step(dt, systemPosition);
  // A pending forerun waits for an update that moves time on.
  if (!(dt > 0.0f)) return;
  int steps = 0;
  // Plays the start-up time in extra steps of the current dt: a forerun of 1 at dt 0.25 takes
  // four. The step limit bounds the work when dt is tiny. The forerun is used up here and Start
  // does not restore it.
  while (forerun > 0.0f) {
    forerun -= dt;
    Step(dt, systemPosition);
    if (++steps >= kMaxForerunSteps) {
      base::Trace("particles: forerun stopped after %d steps\n", steps);
      forerun = 0.0f;
      break;
    }
  }
}

void cl_ParticleEmitter::SortByDepth() {
  // A stable merge sort by z; the list is mostly in order already, which one pass
  // finds. The scratch list keeps its size, so steady updates allocate nothing.
  const size_t n = m_living.size();
  size_t i = 1;
  while (i < n && !(m_living[i]->position.z < m_living[i - 1]->position.z)) ++i;
  if (i >= n) return;
  // Sized to the list's capacity, so it need not grow again until the list itself reallocates.
  if (m_sortScratch.size() < n) m_sortScratch.resize(std::max(n, m_living.capacity()));
  cl_Particle** a = m_living.data();
  cl_Particle** b = m_sortScratch.data();
  // Merges runs of 1, 2, 4 and so on, from a into b. On equal z the left run goes first, which
  // keeps the sort stable.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      // Both ends are clamped to n, so a short or unpaired last run is simply copied across.
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t l = lo, r = mid, o = lo;
      while (l < mid && r < hi) b[o++] = (a[r]->position.z < a[l]->position.z) ? a[r++] : a[l++];
      while (l < mid) b[o++] = a[l++];
      while (r < hi) b[o++] = a[r++];
    }
    std::swap(a, b);
  }
  // After an odd number of passes the result lies in the scratch list: 5 particles take three
  // passes and are copied back, while 4 take two and already lie in m_living.
  if (a != m_living.data()) std::memcpy(m_living.data(), a, n * sizeof(cl_Particle*));
}

void cl_ParticleEmitter::Render() {
  gpu::Device* d = grGetD3DDevice();
  if (m_texture) {
    grSetBlendNone();
    // The device may be missing; only the clamp states are skipped then.
    if (d) {
      d->SetSamplerState(0, gpu::SamplerState::AddressU, uint32_t(gpu::TextureAddress::Clamp));
      d->SetSamplerState(0, gpu::SamplerState::AddressV, uint32_t(gpu::TextureAddress::Clamp));
    }
    m_texture->Bind(0);
  } else {
    grSetTexture(0, nullptr);
  }
  grSetFilterLinear();
  // Comes after the texture branch, because that branch switches blending off.
  if (additive) grSetBlendAdd();
  if (m_renderer)
    m_renderer->Render(*this, additive, m_texture != nullptr, m_owner ? m_owner->worldTransform : nullptr);
}

}  // namespace gfx
