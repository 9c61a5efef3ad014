// The XML skeleton importer: bones with names, hierarchy and bind pose,
// animations as key tracks in skeleton space (deltas from the bind pose), and
// the events of a companion "_event.xml" file.
#pragma once

#include <map>

#include "foundation/matrix.h"
#include "foundation/string.h"
#include "foundation/variant.h"
#include "graphics/skeleton.h"

namespace base {

using BoneScaleMap = std::map<String, Vector3, String>;

// The "xml" skeleton importer. A context may carry "ParentSkeleton", a pointer
// to the skeleton whose bone order this one takes over.
bool ImportSkeletonXml(const char* file, Variant* context, cl_Skeleton* skeleton);
// Adds the animations (and their events) of an XML file to a skeleton whose
// bones exist.
void LoadAnimationSet(const char* file, cl_Skeleton& skeleton);
// Adds "idle": one second at rest.
void AddDefaultAnimation(cl_Skeleton& skeleton);
// Bind pose of bone `index` and its subtree under the parent matrix.
void ComputeBindPose(cl_Skeleton& skeleton, int32_t index, const BoneScaleMap& scales, const Matrix4& parent);

}  // namespace base
