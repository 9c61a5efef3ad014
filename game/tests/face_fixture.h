#pragma once
// The demo's actors (which have faces) beside "plain", the demo figure as an actor
// without any face subset, and "lonely", her bones without subsets, parent or idle.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/tests/character_fixture.h"

namespace facetest {

inline const char* kFaceEntries =
    "  <Character label=\"plain\" type=\"character\">\n"
    "    <Mesh file=\"figure/figure.xml\"/>\n"
    "    <Skeleton file=\"figure/figure_skeleton.xml\"/>\n"
    "  </Character>\n"
    "  <Character label=\"lonely\" type=\"character\">\n"
    "    <Mesh file=\"characters/female/female.xml\"/>\n"
    "    <Skeleton file=\"characters/female/female_skeleton.xml\"/>\n"
    "  </Character>\n";

// Poses equal bone by bone within a tolerance.
inline ::testing::AssertionResult SamePose(const base::Pose& a, const base::Pose& b, float tolerance = 1e-5f) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const base::BonePose &x = a[i], &y = b[i];
    const bool same = x.translation.EqualsWithin(y.translation, tolerance) &&
                      x.scale.EqualsWithin(y.scale, tolerance) &&
                      std::fabs(x.rotation.x - y.rotation.x) <= tolerance &&
                      std::fabs(x.rotation.y - y.rotation.y) <= tolerance &&
                      std::fabs(x.rotation.z - y.rotation.z) <= tolerance &&
                      std::fabs(x.rotation.w - y.rotation.w) <= tolerance;
    if (!same) return ::testing::AssertionFailure() << "bone " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

// The demo's "male" with its skeleton and a rest pose of its bone count.
class MaleFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    male = folder.Actor("male");
    ASSERT_NE(male, nullptr);
    skeleton = male->GetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    rest.assign(skeleton->bones.size(), base::BonePose{});
  }

  chartest::DemoFolder folder{kFaceEntries};
  cl_Actor* male = nullptr;
  base::cl_Skeleton* skeleton = nullptr;
  base::Pose rest;
};

}  // namespace facetest
