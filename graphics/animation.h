// The per-frame operations on poses: sampling an animation, blending, adding a
// weighted pose to a subset of bones, and collecting the events of a time step.
// Poses are the caller's; nothing here allocates except the event list.
#pragma once

#include <vector>

#include "graphics/skeleton.h"

namespace base {

// Fills translation, scale and rotation of each record from the animation at
// `time` (wrapped into its length); weights stay. A null animation, one not yet
// compacted, or a pose of another size leaves the pose as it is.
void AnimationSample(Pose& pose, const Animation* animation, float time);
// Per record: a and b blended in proportion to their weights, the weights
// summed. out may be a; a zero weight sum copies a.
void BlendPosesByWeight(Pose& out, const Pose& a, const Pose& b);
// Per record: from a toward b by t, weight 1.
void BlendPosesByFactor(Pose& out, const Pose& a, const Pose& b, float t);
void SetPoseWeight(Pose& pose, float weight);
// Adds delta × w to the subset's bones (every bone when null).
void ApplyPoseToBones(Pose& pose, const Pose& delta, const BoneSubset* subset, float w);
// Appends the events whose span [time, time + duration] meets [t, t + dt].
void CollectAnimationEvents(const Animation* animation, std::vector<AnimationEvent>* out, float t, float dt);
const AnimationEvent* FindAnimationEntry(const Animation* animation, const char* name);
// A pose of the skeleton's bone count at rest (weight 1).
void ResetPose(Pose& pose, size_t boneCount);

}  // namespace base
