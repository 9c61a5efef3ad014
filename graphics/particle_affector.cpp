/*
 * Reads timed keys from "Time" elements and applies them to an emitter's living particles. A force
 * key adds to the velocity while the particle's age lies in its window. The other kinds go through
 * Locate: inside a key the current value is blended from the base value to the target, and just
 * past the end of an unlooped key the target is stored in the base, where later keys start. Keys
 * run in list order for each particle, so a key should follow the one it continues. Read has to
 * come before Apply, which does nothing without keys.
 */
#include "graphics/particle_affector.h"

#include <cstring>

#include "graphics/particle_template.h"

namespace gfx {

// The match is case-sensitive, so "force" gives null. The caller owns the new object, which has no
// keys until Read is called.
i_ParticleAffector* i_ParticleAffector::Create(const char* type) {
  if (!type) return nullptr;
  if (!std::strcmp(type, "Force")) return new cl_ParticleAffectorForce();
  if (!std::strcmp(type, "Color")) return new cl_ParticleAffectorColor();
  if (!std::strcmp(type, "Scale")) return new cl_ParticleAffectorScale();
  if (!std::strcmp(type, "Rotate")) return new cl_ParticleAffectorRotate();
  if (!std::strcmp(type, "Texture")) return new cl_ParticleAffectorTexture();
  return nullptr;
}

// Turns a key's fractions into ages. With lifetime 4, lifeLeft 3 and a key from 0.5 to 1, the
// result is age 1 and a window from 2 to 4. An affectorLifetime other than exactly -1 replaces
// both the total and the countdown.
ParticleKeyWindow GetKeyWindow(const cl_Particle& p, float start, float end) {
  float total, remaining;
  if (p.affectorLifetime == -1.0f) {
    total = p.lifetime;
    remaining = p.lifeLeft;
  } else {
    total = p.affectorLifetime;
    remaining = p.affectorTimeLeft;
  }
  return {total - remaining, start * total, end * total};
}

float GetKeyPhase(float age, float keyStart, float keyEnd, int32_t loopCount, bool swing) {
  const float span = keyEnd - keyStart;
  if (!(span > 0.0f)) return 1.0f;  // a key of no length is at its target at once
  const float x = age - keyStart;
  if (loopCount <= 0) return x / span;
  // The key is cut into loopCount equal passes; n is the pass reached and t the part of it done.
  // In a key from 2 to 4 with loopCount 4, age 2.6 gives period 0.5, n = 1 and t = 0.2, which
  // swing turns into 0.8, as odd passes run backwards.
  const float period = span / float(loopCount);
  if (!(period > 0.0f)) return 1.0f;
  const int32_t n = ParticleTrunc(x / period);
  float t = (x - float(n) * period) / period;
  if (swing && (n & 1)) t = 1.0f - t;
  return t;
}

namespace {

// The keys every "Time" child shares; reading order: "Start", "End", "Loop".
template <class Key>
void ReadTiming(const base::Variant& time, Key& key, int32_t& loop) {
  // Reading may draw random values, so the order of these lines matters: swapping them would give
  // the same seed different keys.
  ReadParticleFloat("Start", time, key.start);
  ReadParticleFloat("End", time, key.end);
  ReadParticleInt("Loop", time, loop);
}

// Calls read(time element) for each "Time" child in order.
template <class F>
void ForEachTime(const base::Variant& element, F read) {
  const int n = element.Count();
  for (int i = 0; i < n; ++i) {
    const base::Variant* c = element.ChildAt(i);
    if (c && c->IsElement() && c->GetName() && !std::strcmp(c->GetName(), "Time")) read(*c);
  }
}

// The text of "Loop/Mode", empty without one.
base::String LoopMode(const base::Variant& time) {
  base::String mode;
  if (const base::Variant* loop = time.FindChild("Loop")) loop->GetAttributeString("Mode", mode);
  return mode;
}

// Where a particle stands against a key: before, inside (with the phase) or just past
// its end with a target to commit.
enum class KeyState { Outside, Inside, Commit };
KeyState Locate(const cl_Particle& p, float dt, float start, float end, int32_t loopCount, bool swing,
                float& t) {
  const ParticleKeyWindow w = GetKeyWindow(p, start, end);
  if (w.age < w.keyStart) return KeyState::Outside;
  if (w.age <= w.keyEnd) {
    t = GetKeyPhase(w.age, w.keyStart, w.keyEnd, loopCount, swing);
    return KeyState::Inside;
  }
  // Catches the first update past the end, provided the age grew by this same dt: with keyEnd 2
  // and dt 0.1, age 2.05 commits and age 2.15 no longer does. A looped key never commits, so it
  // leaves the base value alone.
  if (w.age - dt <= w.keyEnd && loopCount == 0) return KeyState::Commit;
  return KeyState::Outside;
}

}  // namespace

// ---- Force ------------------------------------------------------------------------

void cl_ParticleAffectorForce::Read(const base::Variant& element) {
  ForEachTime(element, [this](const base::Variant& time) {
    ParticleForceKey k;
    int32_t loop = 0;  // read, and of no effect on a force
    ReadTiming(time, k, loop);
    ReadParticleFloat("DirX", time, k.direction.x);
    ReadParticleFloat("DirY", time, k.direction.y);
    ReadParticleFloat("DirZ", time, k.direction.z);
    keys.push_back(k);
  });
}

void cl_ParticleAffectorForce::Apply(float dt, const std::vector<cl_Particle*>& living) {
  for (cl_Particle* p : living)
    for (const ParticleForceKey& k : keys) {
      const ParticleKeyWindow w = GetKeyWindow(*p, k.start, k.end);
      // The direction acts as an acceleration: 10 with dt 0.5 adds 5. Both window ends are
      // included, and overlapping keys add up.
      if (w.keyStart <= w.age && w.age <= w.keyEnd) p->velocity += k.direction * dt;
    }
}

// ---- Colour -----------------------------------------------------------------------

void cl_ParticleAffectorColor::Read(const base::Variant& element) {
  ForEachTime(element, [this](const base::Variant& time) {
    ParticleColorKey k;
    int32_t loop = 0;
    ReadTiming(time, k, loop);
    ReadParticleInt("ColorR", time, k.red);
    ReadParticleInt("ColorG", time, k.green);
    ReadParticleInt("ColorB", time, k.blue);
    ReadParticleInt("ColorA", time, k.alpha);
    // The limits are tested before doubling because signed overflow is undefined; a loop of
    // 1073741824 gives INT32_MAX.
    k.loopCount = loop > INT32_MAX / 2 ? INT32_MAX : (loop < INT32_MIN / 2 ? INT32_MIN : 2 * loop);
    keys.push_back(k);
  });
}

void cl_ParticleAffectorColor::Apply(float dt, const std::vector<cl_Particle*>& living) {
  static constexpr int kShift[4] = {16, 8, 0, 24};  // red, green, blue, alpha
  for (cl_Particle* p : living)
    for (const ParticleColorKey& k : keys) {
      const int32_t target[4] = {k.red, k.green, k.blue, k.alpha};
      float t = 0.0f;
      switch (Locate(*p, dt, k.start, k.end, k.loopCount, true, t)) {
        case KeyState::Inside:
          for (int i = 0; i < 4; ++i) {
            // A negative target leaves its channel alone. The blend starts from baseColor, not the
            // current colour, so updates do not accumulate: base 200 and target 100 at t = 0.25
            // give 175. The mask keeps the target's low byte, so 256 counts as 0.
            if (target[i] < 0) continue;
            const int32_t base = int32_t((p->baseColor >> kShift[i]) & 0xFFu);
            const int32_t c = ParticleTrunc(float(base) + float((target[i] & 0xFF) - base) * t);
            p->color = (p->color & ~(0xFFu << kShift[i])) | ((uint32_t(c) & 0xFFu) << kShift[i]);
          }
          break;
        case KeyState::Commit:
          for (int i = 0; i < 4; ++i)
            if (target[i] >= 0)
              p->baseColor =
                  (p->baseColor & ~(0xFFu << kShift[i])) | ((uint32_t(target[i]) & 0xFFu) << kShift[i]);
          break;
        case KeyState::Outside:
          break;
      }
    }
}

// ---- Scale ------------------------------------------------------------------------

void cl_ParticleAffectorScale::Read(const base::Variant& element) {
  ForEachTime(element, [this](const base::Variant& time) {
    ParticleScaleKey k;
    int32_t loop = 0;
    ReadTiming(time, k, loop);
    k.loopCount = loop > INT32_MAX / 2 ? INT32_MAX : (loop < INT32_MIN / 2 ? INT32_MIN : 2 * loop);
    ReadParticleFloat("ScaleX", time, k.scale[0]);
    ReadParticleFloat("ScaleY", time, k.scale[1]);
    ReadParticleFloat("ScaleZ", time, k.scale[2]);
    keys.push_back(k);
  });
}

void cl_ParticleAffectorScale::Apply(float dt, const std::vector<cl_Particle*>& living) {
  for (cl_Particle* p : living)
    for (const ParticleScaleKey& k : keys) {
      float t = 0.0f;
      float* size[3] = {&p->size.x, &p->size.y, &p->size.z};
      float* base[3] = {&p->baseSize.x, &p->baseSize.y, &p->baseSize.z};
      switch (Locate(*p, dt, k.start, k.end, k.loopCount, true, t)) {
        case KeyState::Inside:
          // The target is a factor that grows from 1: scale 3 at t = 0.5 gives factor 2, so a base
          // of 4 becomes 8. The default -1 leaves the axis untouched.
          for (int i = 0; i < 3; ++i)
            if (k.scale[i] != -1.0f) *size[i] = *base[i] * ((k.scale[i] - 1.0f) * t + 1.0f);
          break;
        case KeyState::Commit:
          // Commits multiply, so keys build on each other: base 2 becomes 6 after scale 3, then 3
          // after a later 0.5.
          for (int i = 0; i < 3; ++i)
            if (k.scale[i] >= 0.0f) *base[i] *= k.scale[i];
          break;
        case KeyState::Outside:
          break;
      }
    }
}

// ---- Rotate -----------------------------------------------------------------------

void cl_ParticleAffectorRotate::Read(const base::Variant& element) {
  ForEachTime(element, [this](const base::Variant& time) {
    ParticleRotateKey k;
    int32_t loop = 0;
    ReadTiming(time, k, loop);
    ReadParticleFloat("Angle", time, k.angle);
    // Any text but "Add" means SWING. Loop 3 gives three passes in ADD, each restarting from the
    // base angle, but six in SWING, alternately there and back.
    k.mode = LoopMode(time) == "Add" ? ParticleRotateKey::ADD : ParticleRotateKey::SWING;
    if (k.mode == ParticleRotateKey::ADD)
      k.loopCount = loop;
    else
      k.loopCount = loop > INT32_MAX / 2 ? INT32_MAX : (loop < INT32_MIN / 2 ? INT32_MIN : 2 * loop);
    keys.push_back(k);
  });
}

void cl_ParticleAffectorRotate::Apply(float dt, const std::vector<cl_Particle*>& living) {
  for (cl_Particle* p : living)
    for (const ParticleRotateKey& k : keys) {
      float t = 0.0f;
      switch (Locate(*p, dt, k.start, k.end, k.loopCount, k.mode != ParticleRotateKey::ADD, t)) {
        case KeyState::Inside:
          // The angle is an absolute goal, in ADD mode too: base 30 and angle 90 at t = 0.5 give
          // 60.
          if (k.angle != 0.0f) p->rotation = p->baseRotation + (k.angle - p->baseRotation) * t;
          break;
        case KeyState::Commit:
          if (k.angle >= 0.0f) p->baseRotation = k.angle;
          break;
        case KeyState::Outside:
          break;
      }
    }
}

// ---- Texture ----------------------------------------------------------------------

void cl_ParticleAffectorTexture::Read(const base::Variant& element) {
  ForEachTime(element, [this](const base::Variant& time) {
    ParticleTextureKey k;
    // Neither mode doubles the count: with "Reverse", Loop 1 runs forward only, and Loop 2 runs
    // forward and then back.
    ReadTiming(time, k, k.loopCount);
    ReadParticleInt("Idx", time, k.cell);
    k.mode = LoopMode(time) == "Reverse" ? ParticleTextureKey::REVERSE : ParticleTextureKey::REPEAT;
    keys.push_back(k);
  });
}

void cl_ParticleAffectorTexture::Apply(float dt, const std::vector<cl_Particle*>& living) {
  for (cl_Particle* p : living)
    for (const ParticleTextureKey& k : keys) {
      float t = 0.0f;
      switch (Locate(*p, dt, k.start, k.end, k.loopCount, k.mode == ParticleTextureKey::REVERSE, t)) {
        case KeyState::Inside:
          // Truncation holds a cell until the next whole number: from 0 to 4, t = 0.6 gives 2.4,
          // so cell 2. Subtracting as floats keeps extreme cell numbers from overflowing an int.
          if (k.cell >= 0)
            p->textureCell =
                ParticleTrunc((float(k.cell) - float(p->baseTextureCell)) * t + float(p->baseTextureCell));
          break;
        case KeyState::Commit:
          if (k.cell >= 0) p->baseTextureCell = k.cell;
          break;
        case KeyState::Outside:
          break;
      }
    }
}

}  // namespace gfx
