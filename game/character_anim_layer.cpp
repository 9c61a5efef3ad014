/*
 * Advances an animation clip and the one it replaces, and turns both into a weighted pose, root
 * travel and a list of events. The Play functions choose the clip and hand the previous one over
 * as the fading clip; Update then moves the fade weight, the speeds, the layer weight and the clip
 * times. Sampling and root motion read that state without advancing it, so time passes only in
 * Update. Clips belong to the actor and are held here as plain pointers.
 */
#include "game/character_anim_layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/random.h"
#include "foundation/trace.h"
#include "game/actor.h"
#include "game/script_functions.h"
#include "graphics/animation.h"
#include "platform/draw.h"

namespace {

// Fades of a whole number of frames would otherwise end a frame late on rounding.
constexpr float kFadeEnd = 1e-5f;

float Duration(const base::Animation* animation) { return animation ? animation->length : 0.0f; }

// Into [0, length); a clip without length has one time, 0.
float Wrap(float time, float length) {
  // The negated test also turns away a NaN length.
  if (!(length > 0.0f) || !std::isfinite(time)) return 0.0f;
  float t = std::fmod(time, length);
  // fmod keeps the sign of the time: -0.3 in a clip of length 1.0 gives -0.3, moved up to 0.7.
  if (t < 0.0f) t += length;
  return t;
}

// The share of one cycle's root travel played in dt at that speed.
base::Vector3 CyclePart(const base::Animation* animation, float speed, float dt) {
  const float length = Duration(animation);
  if (!(length > 0.0f)) return base::Vector3();
  // Travel is spread evenly over the cycle, whatever the clip's current time: 3 units in a 2
  // second clip at speed 1 give 0.15 for a dt of 0.1.
  return animation->rootMotion * (dt * speed / length);
}

}  // namespace

base::Animation* CharacterAnimLayer::Lookup(const char* name) const {
  return m_owner && m_owner->actor ? m_owner->actor->GetAnimation(name) : nullptr;
}

// Leaves m_speed alone, so the new clip inherits the old one's speed unless the caller sets
// another. Unless restart is set, the time carries over too.
bool CharacterAnimLayer::Play(const char* name, float crossFadeTime, bool restart) {
  m_warpStartSpeed = m_warpEndSpeed = 0.0f;
  m_endTime = 0.0f;
  m_once = false;
  // Until the first Update there is nothing to fade from, so the clip cuts in at once. The test
  // for a positive time also guards the division for the rate below.
  if (crossFadeTime > 0.0f && m_weight >= 0.0f && !m_fresh) {
    if (m_animation && m_crossFade) {
      m_fadeAnimation = m_animation;
      m_fadeTime = m_time;
      m_fadeSpeed = m_speed;
      m_fadeStartSpeed = m_fadeEndSpeed = 0.0f;
      m_crossFadeRate = 1.0f / crossFadeTime;
      m_crossFadeWeight = 1.0f;
    }
  } else {
    m_crossFadeWeight = 0.0f;
    m_fadeAnimation = nullptr;
  }
  if (restart) m_time = 0.0f;
  if (!name || !*name) {
    m_animation = nullptr;
    return true;
  }
  const size_t length = std::strlen(name);
  // "walk()" is stored as the function name "walk"; a bare "()" is too short and is looked up as a
  // clip.
  if (length > 2 && std::strcmp(name + length - 2, "()") == 0) {
    m_function = true;
    m_functionName = base::String(name, int32_t(length - 2));
    return ResolveFunction() != nullptr;
  }
  m_functionName = "";
  m_function = false;
  m_animationName = name;
  m_animation = Lookup(name);
  return m_animation != nullptr;
}

bool CharacterAnimLayer::PlayOnce(const char* name, float speed, float fadeTime, float fadeOutTime) {
  if (!Play(name, fadeTime, false)) return false;
  // Set only after Play, which has copied the previous speed and time to the fading clip.
  m_speed = speed;
  m_time = 0.0f;
  if (m_animation) {
    m_once = true;
    m_endTime = m_animation->length - fadeOutTime;
  }
  if (fadeTime == 0.0f)
    SetWeight(1.0f, 0.0f);
  else
    SetWeight(1.0f, 1.0f / fadeTime);
  return true;
}

bool CharacterAnimLayer::PlaySynchronized(const char* name, float crossFadeTime,
                                          std::initializer_list<const char*> events) {
  // A warp still under way has m_speed between two values. Taking its final value first keeps
  // repeated changes from building a new warp on a passing speed.
  if (m_fadeAnimation && m_warpStartSpeed > 0.0f) m_speed = m_warpEndSpeed;
  if (!Play(name, crossFadeTime, false)) return false;
  if (!m_fadeAnimation || events.size() == 0) return true;

  const base::AnimationEvent* oldEvent = nullptr;
  const char* chosen = nullptr;
  for (const char* event : events) {
    const base::AnimationEvent* e = base::FindAnimationEntry(m_fadeAnimation, event);
    // The strict comparison lets the event listed first win a tie.
    if (e && (!oldEvent || std::fabs(e->time - m_fadeTime) < std::fabs(oldEvent->time - m_fadeTime))) {
      oldEvent = e;
      chosen = event;
    }
  }
  const base::AnimationEvent* newEvent = chosen ? base::FindAnimationEntry(m_animation, chosen) : nullptr;
  const float oldLength = Duration(m_fadeAnimation), newLength = Duration(m_animation);
  if (!oldEvent || !newEvent || !(oldLength > 0.0f) || !(newLength > 0.0f)) return true;
  // Both clips must pass through their cycles at the same rate during the fade. With lengths 1.0
  // and 1.5 and speed 1, ratio is 1.5: the old clip goes from 1 to 0.67 and the new one from 1.5
  // to 1, so the new speed stays 1.5 times the old throughout.
  const float ratio = newLength / oldLength;
  m_fadeStartSpeed = m_speed;
  m_fadeEndSpeed = m_speed / ratio;
  m_warpStartSpeed = m_speed * ratio;
  m_warpEndSpeed = m_speed;
  // With that ratio, an old clip 0.2 s past its event puts the new one 0.3 s past its own.
  m_time = Wrap(newEvent->time + (m_fadeTime - oldEvent->time) * ratio, newLength);
  return true;
}

// Only stores the name: the function first runs at a direct ResolveFunction or when a looping clip
// next wraps.
void CharacterAnimLayer::SetFunction(const char* name) {
  m_function = true;
  m_functionName = name ? name : "";
}

// A missing function leaves the current clip playing; an empty result looks up the last clip name
// again.
base::Animation* CharacterAnimLayer::ResolveFunction() {
  if (!m_function) return m_animation;
  const char* module = m_owner ? m_owner->label.CStr() : "";
  if (!HasScriptFunction(module, m_functionName.CStr())) {
    base::Trace("function %s for %s does not exist.\n", m_functionName.CStr(), module);
    return m_animation;
  }
  const CSS::Var result = StartScriptFunction(module, m_functionName.CStr());
  const char* text = result.GetCString();
  if (text && *text) m_animationName = text;
  m_animation = Lookup(m_animationName.CStr());
  return m_animation;
}

void CharacterAnimLayer::RandomizeTime() { m_time = base::Random::Float() * Duration(m_animation); }

// The rate is weight per second and must be positive, since Update picks the direction from the
// target.
void CharacterAnimLayer::SetWeight(float value, float rate) {
  if (rate == 0.0f) {
    m_weight = m_weightTarget = value;
    return;
  }
  m_weightTarget = value;
  m_weightRate = rate;
}

void CharacterAnimLayer::Update(std::vector<const base::AnimationEvent*>* events, float dt) {
  m_fresh = false;
  const bool warping = m_warpStartSpeed > 0.0f;
  if (m_fadeAnimation) {
    m_crossFadeWeight -= dt * m_crossFadeRate;
    // The fade weight falls from 1 to 0 and serves as the interpolation factor, here and for
    // m_speed below, which keeps the two speeds in proportion.
    if (warping) m_fadeSpeed = m_fadeEndSpeed + (m_fadeStartSpeed - m_fadeEndSpeed) * m_crossFadeWeight;
    m_fadeTime = Wrap(m_fadeTime + dt * m_fadeSpeed, Duration(m_fadeAnimation));
    if (m_crossFadeWeight <= kFadeEnd) {
      m_crossFadeWeight = 0.0f;
      m_fadeAnimation = nullptr;
    }
  }
  if (warping) {
    if (!m_fadeAnimation) {
      // The fade is over or was cancelled: settle on the final speed, and clear the start speed,
      // which marks a warp as active.
      m_speed = m_warpEndSpeed;
      m_warpStartSpeed = 0.0f;
    } else {
      m_speed = m_warpEndSpeed + m_crossFadeWeight * (m_warpStartSpeed - m_warpEndSpeed);
    }
  }

  const float length = Duration(m_animation);
  const float step = m_speed * dt;
  if (m_animation && events && step > 0.0f) {
    // The landed collection's span test ([t, t + dt] meeting an event's span), with the
    // step half open: an event at its end belongs to the next step. Handed on by
    // address, so that a frame copies no event names. A looping step over the clip's
    // end also takes the events at the start of the next cycle.
    auto collect = [&](float from, float span) {
      for (const base::AnimationEvent& e : m_animation->events)
        if (e.time < from + span && from <= e.time + e.duration) events->push_back(&e);
    };
    collect(m_time, step);
    // From 0.9 with a step of 0.2 in a clip of length 1.0, the second pass covers 0 to 0.1.
    if (!m_once && length > 0.0f && m_time + step > length)
      collect(0.0f, std::min(m_time + step - length, length));
  }

  if (m_weight < m_weightTarget)
    m_weight = std::min(m_weightTarget, m_weight + m_weightRate * dt);
  else if (m_weight > m_weightTarget)
    m_weight = std::max(m_weightTarget, m_weight - m_weightRate * dt);

  m_time += step;
  if (!m_once) {
    // A clip without length neither wraps nor asks its function again.
    if (length > 0.0f && m_time >= length) {
      // Keeps the overshoot so the loop stays smooth; Wrap is needed only when a step spans more
      // than a whole cycle. The function may then choose a different clip for the next cycle.
      m_time -= length;
      if (m_time >= length) m_time = Wrap(m_time, length);
      ResolveFunction();
    }
  } else if (m_time >= m_endTime) {
    // The remaining time is the fade-out time: length 2 and end time 1.5 give a rate of 2, so full
    // weight is gone in 0.5 s. Without a fade-out the weight drops at once, which avoids dividing
    // by zero.
    if (m_endTime >= length)
      SetWeight(0.0f, 0.0f);
    else
      SetWeight(0.0f, 1.0f / (length - m_endTime));
  }
}

base::Vector3 CharacterAnimLayer::GetRootMotion(float dt) const {
  const base::Vector3 current = CyclePart(m_animation, m_speed, dt);
  if (!m_fadeAnimation) return current * m_weight;
  const float w = m_crossFadeWeight;
  return (current * (1.0f - w) + CyclePart(m_fadeAnimation, m_fadeSpeed, dt) * w) * m_weight;
}

void CharacterAnimLayer::Sample(base::Pose& pose) {
  base::AnimationSample(pose, m_animation, m_time);
  BlendFadingOut(pose);
}

void CharacterAnimLayer::BlendFadingOut(base::Pose& pose) {
  if (!m_fadeAnimation) return;
  if (m_fadePose.size() != pose.size()) m_fadePose = pose;
  base::AnimationSample(m_fadePose, m_fadeAnimation, m_fadeTime);
  // The two weights add up to 1, so the cross-fade itself does not change the layer's share.
  base::SetPoseWeight(m_fadePose, m_crossFadeWeight);
  base::SetPoseWeight(pose, 1.0f - m_crossFadeWeight);
  base::BlendPosesByWeight(pose, pose, m_fadePose);
}

void CharacterAnimLayer::ApplyWeighted(base::Pose& basePose, base::Pose& pose) {
  if (!(m_weight > 0.0f) || !m_animation) return;
  Sample(pose);
  // Must follow Sample, whose cross-fade writes its own weights into the same pose. A layer weight
  // of 0.25 leaves the base 0.75; at 1 the layer replaces it.
  base::SetPoseWeight(pose, m_weight);
  base::SetPoseWeight(basePose, 1.0f - m_weight);
  base::BlendPosesByWeight(basePose, basePose, pose);
}

void CharacterAnimLayer::DrawDebug(float x, float& y, const char* label) const {
  if (!(m_weight > 0.0f) || !m_animation) return;
  // Maps weights 0 to 1 onto alpha 75 to 255, so a faint layer's text stays readable; 0.5 gives
  // 165.
  auto alpha = [](float w) {
    return uint32_t(std::lround(std::clamp(w, 0.0f, 1.0f) * 180.0f + 75.0f)) << 24;
  };
  base::String line;
  line.Format("%s: bias=%.02f anim='%s' timer=%.02f", label ? label : "", double(m_weight),
              m_animation->name.CStr(), double(m_time));
  grPrintOutlined(int32_t(x), int32_t(y), line.CStr(), alpha(m_weight) | 0xFFFFFF, 0xC8000000, 1.0f);
  y += 16.0f;
  if (!m_fadeAnimation) return;
  line.Format("blend from: bias=%.02f anim='%s' timer=%.02f", double(m_crossFadeWeight),
              m_fadeAnimation->name.CStr(), double(m_fadeTime));
  grPrintOutlined(int32_t(x), int32_t(y), line.CStr(), alpha(m_crossFadeWeight) | 0xFFFFFF, 0xC8000000, 1.0f);
  y += 16.0f;
}
