/*
 * Packs key-frame tracks into a compact form and plays that form back onto poses. Compact writes
 * one shared list of key times and one float array, where a bone's stored channels follow one
 * another as translation, scale, rotation, and a flag byte tells which are there and whether they
 * vary. AnimationSample walks the same layout, so the two must change together. The blend and
 * apply functions then work on the sampled poses alone. Reposition edits the tracks, so it has to
 * run before Compact, which deletes them.
 */
#include "graphics/animation.h"

#include <algorithm>
#include <cmath>

namespace base {

namespace {

Vector3 Vec3At(const float* p) { return Vector3(p[0], p[1], p[2]); }
Quaternion QuatAt(const float* p) { return Quaternion(p[0], p[1], p[2], p[3]); }

}  // namespace

void AnimationSample(Pose& pose, const Animation* animation, float time) {
  if (!animation || !animation->compact) return;
  const CompactAnimation& c = *animation->compact;
  if (pose.size() != c.flags.size()) return;

  // A length of 0 or a time that is no number would give NaN everywhere.
  float t = 0.0f;
  if (animation->length > 0.0f && std::isfinite(time)) t = std::fmod(time, animation->length);

  const size_t n = c.times.size();
  size_t i = 0;
  float f = 0.0f;
  // Finds the key pair around t by halving. lo stays below hi while the search runs, so i ends at
  // n - 2 at most and i + 1 is a valid index. With times 0, 1, 2 and t = 1.5, mid = 1 becomes lo,
  // the gap to hi is 1, and the result is i = 1, f = 0.5. A t of exactly 1 gives i = 0, f = 1, the
  // same key reached from the left.
  if (n >= 2) {
    size_t lo = 0, hi = n - 1;
    for (;;) {
      const size_t mid = (lo + hi) / 2;
      if (c.times[mid] < t) {
        lo = mid;
        if (hi - mid < 2) break;
      } else {
        hi = mid;
      }
      if (lo == hi) break;
    }
    i = lo;
    const float span = c.times[i + 1] - c.times[i];
    if (span > 0.0f)
      f = (t - c.times[i]) / span;
    else
      f = t >= c.times[i + 1] ? 1.0f : 0.0f;  // equal key times
  }
  // With a single common time every stored channel holds one value.
  const size_t next = n >= 2 ? 1 : 0;
  // The number of records a varying channel takes up, needed to step over it to the next channel.
  const size_t steps = std::max<size_t>(n, 1);
  const float* data = c.data.data();

  for (size_t b = 0; b < pose.size(); ++b) {
    BonePose& r = pose[b];
    const uint8_t flags = c.flags[b];
    // Walks through the bone's block and must advance by exactly what Compact stored: nothing for
    // a channel at rest, 3 floats for a constant one, 3 for each common time otherwise. With 5
    // times, a varying translation and a constant scale put the rotation at offset + 15 + 3.
    size_t at = c.offsets[b];
    if (!(flags & ANIM_TRANSLATION)) {
      r.translation = Vector3();
    } else if (flags & ANIM_TRANSLATION_CONST) {
      r.translation = Vec3At(data + at);
      at += 3;
    } else {
      r.translation = Vector3::Lerp(Vec3At(data + at + 3 * i), Vec3At(data + at + 3 * (i + next)), f);
      at += 3 * steps;
    }
    if (!(flags & ANIM_SCALE)) {
      r.scale = Vector3(1.0f, 1.0f, 1.0f);
    } else if (flags & ANIM_SCALE_CONST) {
      r.scale = Vec3At(data + at);
      at += 3;
    } else {
      r.scale = Vector3::Lerp(Vec3At(data + at + 3 * i), Vec3At(data + at + 3 * (i + next)), f);
      at += 3 * steps;
    }
    if (!(flags & ANIM_ROTATION)) {
      r.rotation = Quaternion();
    } else if (flags & ANIM_ROTATION_CONST) {
      r.rotation = QuatAt(data + at);
    } else {
      Quaternion::Interpolate(QuatAt(data + at + 4 * i), QuatAt(data + at + 4 * (i + next)), f, r.rotation);
    }
  }
}

void BlendPosesByWeight(Pose& out, const Pose& a, const Pose& b) {
  const size_t n = std::min({out.size(), a.size(), b.size()});
  for (size_t k = 0; k < n; ++k) {
    const BonePose& ra = a[k];
    const BonePose& rb = b[k];
    const float w = ra.weight + rb.weight;
    // Two zero weights would divide by zero below. Otherwise weights 1 and 3 give f = 0.75 and a
    // summed weight of 4, so a later blend counts this result as heavily as both inputs together.
    if (w == 0.0f) {
      out[k] = ra;
      continue;
    }
    const float f = rb.weight / w;
    // Built apart and stored last, because out may be the same pose as an input and the rotation
    // is read after the translation is done.
    BonePose r;
    r.translation = Vector3::Lerp(ra.translation, rb.translation, f);
    r.scale = Vector3::Lerp(ra.scale, rb.scale, f);
    r.rotation = ra.rotation;
    r.rotation.Slerp(rb.rotation, f);
    r.weight = w;
    out[k] = r;
  }
}

void BlendPosesByFactor(Pose& out, const Pose& a, const Pose& b, float t) {
  const size_t n = std::min({out.size(), a.size(), b.size()});
  for (size_t k = 0; k < n; ++k) {
    BonePose r;
    r.translation = Vector3::Lerp(a[k].translation, b[k].translation, t);
    r.scale = Vector3::Lerp(a[k].scale, b[k].scale, t);
    r.rotation = a[k].rotation;
    r.rotation.Slerp(b[k].rotation, t);
    r.weight = 1.0f;
    out[k] = r;
  }
}

void SetPoseWeight(Pose& pose, float weight) {
  for (BonePose& r : pose) r.weight = weight;
}

namespace {

void ApplyToBone(BonePose& r, const BonePose& d, float w) {
  r.translation += d.translation * w;
  r.scale.x *= 1.0f + (d.scale.x - 1.0f) * w;
  r.scale.y *= 1.0f + (d.scale.y - 1.0f) * w;
  r.scale.z *= 1.0f + (d.scale.z - 1.0f) * w;
  Quaternion s;
  s.Slerp(d.rotation, w);
  r.rotation = Hamilton(s, r.rotation);
}

}  // namespace

void ApplyPoseToBones(Pose& pose, const Pose& delta, const BoneSubset* subset, float w) {
  const size_t n = std::min(pose.size(), delta.size());
  if (!subset) {
    for (size_t k = 0; k < n; ++k) ApplyToBone(pose[k], delta[k], w);
    return;
  }
  // Indices outside either pose are skipped, so a subset may name more bones than a pose has. An
  // index listed twice is applied twice.
  for (int32_t k : subset->boneIndices)
    if (k >= 0 && static_cast<size_t>(k) < n)
      ApplyToBone(pose[static_cast<size_t>(k)], delta[static_cast<size_t>(k)], w);
}

void CollectAnimationEvents(const Animation* animation, std::vector<AnimationEvent>* out, float t, float dt) {
  if (!animation || !out) return;
  // Both ends count: with t = 1 and dt = 0.5, an event at 1.5 without duration is taken.
  for (const AnimationEvent& e : animation->events)
    if (e.time <= t + dt && t <= e.time + e.duration) out->push_back(e);
}

// The first event of that name wins. The pointer leads into the animation's own list, so it must
// not be kept beyond a change to that list.
const AnimationEvent* FindAnimationEntry(const Animation* animation, const char* name) {
  if (!animation) return nullptr;
  for (const AnimationEvent& e : animation->events)
    if (SafeStrCmp(e.name.Buffer(), name) == 0) return &e;
  return nullptr;
}

void ResetPose(Pose& pose, size_t boneCount) { pose.assign(boneCount, BonePose()); }

// ---- building the compact form ----

Animation::~Animation() {
  ClearTracks();
  delete compact;
}

// The tracks are owned here. Emptying the list as well lets the destructor call this again after
// Compact without deleting twice.
void Animation::ClearTracks() {
  for (AnimationTrack* t : tracks) delete t;
  tracks.clear();
}

// Takes the travel out of the first track and keeps it in rootMotion. If x runs from 0 to 10 over
// a length of 2, the key at 1 loses 5 and the key at 2 loses 10, so the track ends where it began.
// Run it once: a second call would overwrite rootMotion with whatever travel is left.
void Animation::Reposition() {
  if (tracks.empty() || !tracks[0] || tracks[0]->keys.empty()) return;
  std::vector<AnimationKey>& keys = tracks[0]->keys;
  const Vector3 delta = keys.back().translation - keys.front().translation;
  rootMotion = delta;
  for (AnimationKey& k : keys) {
    const float share = length > 0.0f ? k.time / length : 0.0f;
    k.translation -= delta * share;
  }
}

void Animation::Compact() {
  if (compact) return;
  const size_t nTracks = tracks.size();
  size_t maxKeys = 0;
  const AnimationTrack* reference = nullptr;
  // The track with the most keys lends its times to the whole animation; on a tie the earlier
  // track wins.
  for (const AnimationTrack* t : tracks) {
    if (t && t->keys.size() > maxKeys) {
      maxKeys = t->keys.size();
      reference = t;
    }
  }
  CompactAnimation* c = new CompactAnimation();
  c->length = length;
  if (reference)
    for (const AnimationKey& k : reference->keys) c->times.push_back(k.time);
  c->flags.assign(nTracks, 0);
  c->offsets.assign(nTracks, 0);
  // Upper bound: 3 + 3 + 4 floats for a bone at one common time.
  c->data.reserve(maxKeys * nTracks * 10);

  constexpr float kRest = 0.0001f;
  for (size_t b = 0; b < nTracks; ++b) {
    c->offsets[b] = static_cast<uint32_t>(c->data.size());
    const AnimationTrack* track = tracks[b];
    if (!track || track->keys.empty()) continue;
    const std::vector<AnimationKey>& keys = track->keys;
    const size_t n = keys.size();
    Vector3 meanT, meanS;
    Quaternion meanR(0, 0, 0, 0);
    for (const AnimationKey& k : keys) {
      meanT += k.translation;
      meanS += k.scale;
      meanR = Quaternion(meanR.x + k.rotation.x, meanR.y + k.rotation.y, meanR.z + k.rotation.z,
                         meanR.w + k.rotation.w);
    }
    const float inv = 1.0f / static_cast<float>(n);
    meanT *= inv;
    meanS *= inv;
    meanR = Quaternion(meanR.x * inv, meanR.y * inv, meanR.z * inv, meanR.w * inv);
    float devT = 0.0f, devS = 0.0f, devR = 0.0f;
    for (const AnimationKey& k : keys) {
      devT = std::max(devT, (k.translation - meanT).Length());
      devS = std::max(devS, (k.scale - meanS).Length());
      const float dx = k.rotation.x - meanR.x, dy = k.rotation.y - meanR.y, dz = k.rotation.z - meanR.z,
                  dw = k.rotation.w - meanR.w;
      // A squared distance, unlike the two lengths above, so the limit kRest of 0.0001 means a
      // distance of 0.01 here.
      devR = std::max(devR, dx * dx + dy * dy + dz * dz + dw * dw);
    }

    // Each common time takes the first key at or after it (within 1 ms),
    // or the track's last key.
    auto resample = [&](auto put) {
      // j only moves forward, which needs ascending times in both lists. Keys at 0 and 1 read at
      // 0, 0.5 and 1 give the first key, then the second twice: values are picked, not
      // interpolated.
      size_t j = 0;
      for (const float time : c->times) {
        while (j + 1 < n && time > keys[j].time + 0.001f) ++j;
        put(keys[j]);
      }
    };
    auto push3 = [&](const Vector3& v) {
      c->data.push_back(v.x);
      c->data.push_back(v.y);
      c->data.push_back(v.z);
    };

    uint8_t flags = 0;
    // A channel is left out only when it rests on average and barely moves:
    // a swing symmetric about the rest value must survive.
    const bool tAtRest =
        !(std::fabs(meanT.x) > kRest || std::fabs(meanT.y) > kRest || std::fabs(meanT.z) > kRest);
    if (!(tAtRest && devT < kRest)) {
      if (devT >= kRest) {
        flags |= ANIM_TRANSLATION;
        resample([&](const AnimationKey& k) { push3(k.translation); });
      } else {
        // Hardly any movement but away from rest: the mean is stored once for the whole length.
        flags |= ANIM_TRANSLATION | ANIM_TRANSLATION_CONST;
        push3(meanT);
      }
    }
    const bool sAtRest = !(std::fabs(meanS.x - 1.0f) > kRest || std::fabs(meanS.y - 1.0f) > kRest ||
                           std::fabs(meanS.z - 1.0f) > kRest);
    if (!(sAtRest && devS < kRest)) {
      if (devS >= kRest) {
        flags |= ANIM_SCALE;
        resample([&](const AnimationKey& k) { push3(k.scale); });
      } else {
        flags |= ANIM_SCALE | ANIM_SCALE_CONST;
        push3(meanS);
      }
    }
    // A w near 1 or near -1 means no turn, since a quaternion and its negative describe the same
    // rotation.
    const float d = meanR.w;
    const bool rAtRest = !(std::fabs(d + 1.0f) > 0.00001f && std::fabs(1.0f - d) > 0.00001f);
    if (!(rAtRest && devR < kRest)) {
      auto push4 = [&](const Quaternion& q) {
        c->data.push_back(q.x);
        c->data.push_back(q.y);
        c->data.push_back(q.z);
        c->data.push_back(q.w);
      };
      if (devR >= kRest) {
        flags |= ANIM_ROTATION;
        resample([&](const AnimationKey& k) { push4(k.rotation); });
      } else {
        flags |= ANIM_ROTATION | ANIM_ROTATION_CONST;
        push4(meanR);
      }
    }
    c->flags[b] = flags;
  }
  c->data.shrink_to_fit();
  // From here on AnimationSample accepts the animation, and a further call of Compact returns at
  // once.
  compact = c;
  ClearTracks();
}

}  // namespace base
