// Reads arbitrary bytes as the body of a skeleton cache: a refused body leaves
// the skeleton empty; an accepted one samples, blends and updates its matrices
// without faults.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/file.h"
#include "fuzz/input_file.h"
#include "graphics/animation.h"
#include "graphics/skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzInputPath("skeleton", ".bsk");
  // The input lands at byte 5 of the file, behind a prefix that is the same on every run. If
  // OpenVersioned returns 0, the run ends before ReadCache.
  std::vector<uint8_t> bytes = {7, 0, 1, 0, 1};
  bytes.insert(bytes.end(), data, data + size);
  if (!WriteFuzzInput(path, bytes.data(), bytes.size())) return 0;
  base::File in;
  if (in.OpenVersioned(path.c_str(), base::File::READING, base::cl_Skeleton::CACHE_VERSION) == 0) return 0;
  base::cl_Skeleton skeleton;
  const bool ok = skeleton.ReadCache(in);
  in.Close();
  if (!ok) {
    // After a refusal, one leftover entry in any of the three containers is enough to abort.
    if (!skeleton.bones.empty() || !skeleton.animations.empty() || !skeleton.subsets.empty()) std::abort();
    return 0;
  }
  base::Pose pose, other;
  base::ResetPose(pose, skeleton.bones.size());
  base::ResetPose(other, skeleton.bones.size());
  for (auto& [name, animation] : skeleton.animations) {
    base::AnimationSample(other, animation, 0.5f);
    // pose is both source and target, so each animation is blended onto the result of those before
    // it.
    base::BlendPosesByWeight(pose, pose, other);
    std::vector<base::AnimationEvent> events;
    base::CollectAnimationEvents(animation, &events, 0.0f, 1.0f);
  }
  // other still holds the last animation's sample, or the reset pose when there were no
  // animations.
  for (auto& [name, subset] : skeleton.subsets) base::ApplyPoseToBones(pose, other, subset, 0.5f);
  skeleton.UpdateHierarchy(pose);
  // With three bones the recursion starts at index 2; with none the index would be -1, hence the
  // check.
  if (!skeleton.bones.empty())
    skeleton.ComputeBoneMatrixRecursive(static_cast<int32_t>(skeleton.bones.size()) - 1, pose);
  skeleton.RotateY180();
  return 0;
}
