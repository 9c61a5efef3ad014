/*
 * Fades fixed poses in and out on top of a pose supplied by the caller. The constructor turns XML
 * entries into layers through AddEmote, which samples a clip once and keeps the result, so no
 * animation is sampled while emotes play. Request only queues; Update counts the delays down,
 * hands due requests to the matching layers and moves their weights, and Apply blends the visible
 * layers in. A request therefore shows nothing until an Update has run after it.
 */
#include "game/character_emotes.h"

#include <cmath>

#include "foundation/trace.h"
#include "foundation/variant.h"
#include "game/actor.h"
#include "graphics/animation.h"

namespace {

float Finite(float value, float otherwise) { return std::isfinite(value) ? value : otherwise; }

}  // namespace

CharacterEmotes::CharacterEmotes(cl_Actor* actor, const char* file) : m_actor(actor) {
  base::Variant root;
  if (!actor || !file || !base::Variant::LoadXml(root, file) || !root.IsElement()) return;
  for (int i = 0; i < root.Count(); ++i) {
    const base::Variant* child = root.ChildAt(i);
    if (!child || !child->IsElement()) continue;
    base::String label, animation, subset;
    if (!child->GetAttributeString("label", label) || !child->GetAttributeString("animation", animation) ||
        !child->GetAttributeString("subset", subset))
      continue;
    const base::Animation* found = actor->GetAnimation(animation.CStr());
    if (!found) {
      // Ending the program here would lose the player's unsaved progress; the
      // character only lacks this expression.
      base::Trace("ERROR: Cannot replace Animation %s with idle\n", animation.CStr());
      continue;
    }
    base::TraceTagged("anim", "WARNING: Replaced Animation %s with %s", animation.CStr(), found->name.CStr());
    AddEmote(label.CStr(), found->name.CStr(), subset.CStr());
  }
}

void CharacterEmotes::AddEmote(const char* label, const char* animation, const char* subset) {
  const base::Animation* clip = m_actor ? m_actor->GetAnimation(animation) : nullptr;
  if (!clip) {
    base::Trace("ERROR: no animation found for emote %s.\n", label ? label : "");
    return;
  }
  base::cl_Skeleton* skeleton = m_actor->GetSkeleton();
  auto layer = std::make_unique<EmoteLayer>();
  layer->label = label ? label : "";
  layer->subsetName = subset ? subset : "";
  layer->pose.assign(skeleton ? skeleton->bones.size() : 0, base::BonePose{});
  // A clip of 2 s is sampled at 1.98 s: close to its last pose, yet short of the end, beyond which
  // sampling wraps to the start.
  base::AnimationSample(layer->pose, clip, clip->length * kSampleShare);
  if (!layer->subsetName.IsEmpty()) {
    layer->subset = m_actor->FindSubset(layer->subsetName.CStr());
    layer->subsetMissing = layer->subset == nullptr;
  }
  // This has to come before the push: the size is still the new layer's index, and the label is
  // still readable. A repeated label gets a layer too, which Update reaches by comparing labels
  // but Find does not return.
  m_index.emplace(layer->label, m_layers.size());  // a repeated label keeps the first
  m_layers.push_back(std::move(layer));
}

void CharacterEmotes::Request(const char* label, float value, float fadeTime, float delay) {
  // A value that is no number would poison the weight for good; a delay that is none
  // would never come due.
  if (!std::isfinite(value)) return;
  m_requests.push_back({base::String(label ? label : ""), value, Finite(fadeTime, 0.0f), Finite(delay, 0.0f)});
}

EmoteLayer* CharacterEmotes::Find(const char* label) {
  const auto found = m_index.find(base::String(label ? label : ""));
  return found == m_index.end() ? nullptr : m_layers[found->second].get();
}

void CharacterEmotes::Update(float dt) {
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  size_t kept = 0;
  for (size_t r = 0; r < m_requests.size(); ++r) {
    EmoteRequest& request = m_requests[r];
    request.delay -= dt;
    if (request.delay > 0.0f) {
      // Waiting requests close up over the spent ones in their old order, so of two requests due
      // in the same update the later one wins.
      if (kept != r) m_requests[kept] = std::move(request);
      ++kept;
      continue;
    }
    const bool all = request.label == "all";
    for (const std::unique_ptr<EmoteLayer>& layer : m_layers) {
      if (!all && layer->label != request.label) continue;
      layer->weightTarget = request.value;
      if (request.fadeTime > 0.0f)
        layer->fadeTime = request.fadeTime;
      else
        layer->weight = request.value;
    }
  }
  m_requests.resize(kept);

  for (const std::unique_ptr<EmoteLayer>& layer : m_layers) {
    // The fade time is that of a full change from 0 to 1: with 0.5 s and a dt of 0.1 the step is
    // 0.2, so five updates. The division holds because only positive fade times replace the
    // default.
    const float step = dt / layer->fadeTime;
    if (layer->weight < layer->weightTarget)
      layer->weight = std::fmin(layer->weightTarget, layer->weight + step);
    else if (layer->weight > layer->weightTarget)
      layer->weight = std::fmax(layer->weightTarget, layer->weight - step);
  }
}

void CharacterEmotes::Apply(base::Pose& pose) {
  for (const std::unique_ptr<EmoteLayer>& layer : m_layers)
    if (layer->weight > kVisibleWeight && !layer->subsetMissing)
      base::ApplyPoseToBones(pose, layer->pose, layer->subset, layer->weight);
}
