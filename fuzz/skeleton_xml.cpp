// Imports arbitrary text as an XML skeleton: it fails with a message, or gives a
// skeleton whose hierarchy is a forest and whose animations compact, sample and
// drive the matrices without faults.
#include <cstdint>
#include <cstdlib>

#include "fuzz/input_file.h"
#include "graphics/animation.h"
#include "graphics/skeleton.h"
#include "graphics/skeleton_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = FuzzInputPath("skeleton", ".xml");
  if (!WriteFuzzInput(path, data, size)) return 0;
  base::cl_Skeleton skeleton;
  if (!base::ImportSkeletonXml(path.c_str(), nullptr, &skeleton)) return 0;
  if (!skeleton.FinishHierarchy()) std::abort();
  base::Pose pose;
  base::ResetPose(pose, skeleton.bones.size());
  for (auto& [name, animation] : skeleton.animations) {
    animation->Compact();
    base::AnimationSample(pose, animation, 0.37f);
    skeleton.UpdateHierarchy(pose);
  }
  skeleton.RotateY180();
  return 0;
}
