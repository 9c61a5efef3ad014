#pragma once
// The demo's actors (which have faces) beside "plain", the demo figure as an actor
// without any face subset, and "lonely", three bones without subsets, parent or idle.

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
    "    <Skeleton file=\"characters/lonely_skeleton.xml\"/>\n"
    "  </Character>\n";

// Three bones and one clip, not "idle"; a file of its own, so that no cache of another
// actor's skeleton (which may hold subsets) stands in for it.
inline const char* kLonelySkeleton =
    "<skeleton><bones>"
    "<bone id=\"0\" name=\"Root\"><position x=\"0\" y=\"0\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" "
    "y=\"1\" z=\"0\"/></rotation></bone>"
    "<bone id=\"1\" name=\"Neck\"><position x=\"0\" y=\"150\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" "
    "y=\"1\" z=\"0\"/></rotation></bone>"
    "<bone id=\"2\" name=\"Head\"><position x=\"0\" y=\"10\" z=\"0\"/><rotation angle=\"0\"><axis x=\"0\" "
    "y=\"1\" z=\"0\"/></rotation></bone>"
    "</bones><bonehierarchy><boneparent bone=\"Neck\" parent=\"Root\"/><boneparent bone=\"Head\" "
    "parent=\"Neck\"/></bonehierarchy><animations><animation name=\"stand\" length=\"1\"><tracks><track "
    "bone=\"Head\"><keyframes><keyframe time=\"0\"><translate x=\"0\" y=\"0\" z=\"0\"/><rotate "
    "angle=\"0.1\"><axis x=\"0\" y=\"1\" z=\"0\"/></rotate></keyframe></keyframes></track></tracks>"
    "</animation></animations></skeleton>";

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
  // Written before any test asks for "lonely" (actors load when first found).
  const bool lonelyWritten = (testutil::WriteText("characters/lonely_skeleton.xml", kLonelySkeleton), true);
  cl_Actor* male = nullptr;
  base::cl_Skeleton* skeleton = nullptr;
  base::Pose rest;
};

}  // namespace facetest
