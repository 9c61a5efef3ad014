/*
 * Checks the run-time side of skeletons on animations and bones built in code. Anim makes key
 * tracks, Compact packs them, AnimationSample unpacks them into a pose, and UpdateHierarchy turns
 * the pose into matrices that carry bind-pose points to their posed places. The tests follow that
 * path, with blending, events, root motion and the half turn along the way. The last one compares
 * the cache with bytes written out by hand and then damages them to see that reading fails
 * cleanly.
 */
#include "graphics/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "foundation/file.h"
#include "graphics/animation.h"
#include "graphics/tests/mesh_test_util.h"

namespace skeleton_test {

using base::Animation;
using base::AnimationKey;
using base::BonePose;
using base::cl_Skeleton;
using base::Pose;
using base::Quaternion;
using base::Vector3;
using meshtest::LE;

namespace {

// The defaults are the rest values, so a key made from a time and a translation differs from rest
// in its translation at most.
AnimationKey Key(float time, Vector3 t, Quaternion r = Quaternion(), Vector3 s = {1, 1, 1}) {
  AnimationKey k;
  k.time = time;
  k.translation = t;
  k.rotation = r;
  k.scale = s;
  return k;
}

// An animation of length 2 over `bones` bones from the given key lists.
Animation* Anim(const char* name, float length, std::vector<std::vector<AnimationKey>> tracks) {
  // Track i drives bone i, and an empty key list makes a track without keys. The caller deletes
  // the result unless it hands it to a skeleton with InsertAnimation.
  Animation* a = new Animation();
  a->name = name;
  a->length = length;
  for (auto& keys : tracks) {
    base::AnimationTrack* t = new base::AnimationTrack();
    t->keys = keys;
    a->tracks.push_back(t);
  }
  return a;
}

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Components are compared one by one, so q and -q count as different here although they are the
// same rotation.
void ExpectNear(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

// One NaN or infinity among the ten numbers is enough to fail. The weight is left out, as sampling
// does not write it.
bool Finite(const BonePose& r) {
  const float v[] = {r.translation.x, r.translation.y, r.translation.z, r.scale.x,    r.scale.y,
                     r.scale.z,       r.rotation.x,    r.rotation.y,    r.rotation.z, r.rotation.w};
  for (float f : v)
    if (!std::isfinite(f)) return false;
  return true;
}

// A quarter turn about y, so y and w are both about 0.7071 while x and z are 0.
const Quaternion kQuarterY = Quaternion::AxisAngle({0, 1, 0}, 1.5707964f);

TEST(Animation, SamplingCases) {
  // Bone 0 moves from (0,0,0) at 0 to (2,0,0) at 1 and (2,4,0) at 2, turning a
  // quarter about y by time 1; bone 1 rests.
  Animation* a = Anim("walk", 2.0f,
                      {{Key(0, {0, 0, 0}), Key(1, {2, 0, 0}, kQuarterY), Key(2, {2, 4, 0}, kQuarterY)},
                       {Key(0, {0, 0, 0}), Key(2, {0, 0, 0})}});
  a->Compact();
  ASSERT_NE(a->compact, nullptr);
  EXPECT_TRUE(a->tracks.empty());
  // Bone 1 rests throughout, so no flag is set and nothing is stored for it. Sampling must still
  // write the rest values into its pose.
  EXPECT_EQ(a->compact->flags[1], 0);
  Pose pose(2);
  // An unusual weight makes it visible if sampling overwrites it.
  pose[0].weight = 0.25f;

  struct Case {
    const char* name;
    float time;
    Vector3 translation;
  };
  // Halfway from (2,0,0) to (2,4,0) is (2,2,0). Time 2 equals the length and becomes 0, so the
  // last key is not reached that way. A negative time is not wrapped: -0.5 goes half a segment
  // backwards from 0, which gives x = -1.
  const Case cases[] = {
      {"at a key", 1.0f, {2, 0, 0}},
      {"between keys", 1.5f, {2, 2, 0}},
      {"at the length wraps to 0", 2.0f, {0, 0, 0}},
      {"negative time extrapolates the first segment", -0.5f, {-1, 0, 0}},
      {"the first key", 0.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::AnimationSample(pose, a, c.time);
    ExpectNear(pose[0].translation, c.translation);
    EXPECT_EQ(pose[0].weight, 0.25f);  // weights stay
    EXPECT_EQ(pose[1].translation, Vector3());
    EXPECT_EQ(pose[1].scale, Vector3(1, 1, 1));
    EXPECT_EQ(pose[1].rotation, Quaternion());
  }
  base::AnimationSample(pose, a, 1.0f);
  ExpectNear(pose[0].rotation, kQuarterY);

  // A pose must have one entry per track. Any other size, like a null animation below, makes the
  // call do nothing.
  Pose wrong(3);
  base::AnimationSample(wrong, a, 1.0f);  // another size: untouched
  EXPECT_EQ(wrong[0].translation, Vector3());
  base::AnimationSample(pose, nullptr, 1.0f);
  delete a;
}

TEST(Animation, DegenerateAnimationsGiveFinitePoses) {
  // Each entry is a function because every animation is built, compacted and deleted within its
  // own round of the loop.
  const std::function<Animation*()> cases[] = {
      [] {
        return Anim("one key", 1.0f, {{Key(0.5f, {1, 2, 3}, kQuarterY)}});
      },
      [] {
        // With a length of 0 there is no range to wrap the time into, so a plain remainder would
        // give NaN.
        return Anim("length 0", 0.0f, {{Key(0, {0, 0, 0}), Key(1, {1, 0, 0})}});
      },
      [] {
        // Keys at the same time make segments of zero length, where the interpolation factor would
        // be a division by zero.
        return Anim("equal times", 1.0f,
                    {{Key(0.5f, {0, 0, 0}), Key(0.5f, {1, 0, 0}), Key(0.5f, {2, 0, 0})}});
      },
      [] { return Anim("no keys", 1.0f, {{}}); },
  };
  for (const auto& make : cases) {
    Animation* a = make();
    SCOPED_TRACE(a->name.CStr());
    a->Compact();
    Pose pose(1);
    // The times lie before, at, between and after the keys, beyond the length, below zero and at
    // no number at all.
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 3.0f, -1.0f, NAN}) {
      base::AnimationSample(pose, a, t);
      EXPECT_TRUE(Finite(pose[0])) << t;
    }
    delete a;
  }
  Animation* one = Anim("one key", 1.0f, {{Key(0.5f, {1, 2, 3})}});
  one->Compact();
  Pose pose(1);
  // A single key holds for all times, here 0.9 although the key stands at 0.5.
  base::AnimationSample(pose, one, 0.9f);
  EXPECT_EQ(pose[0].translation, Vector3(1, 2, 3));
  delete one;
}

TEST(Animation, SlerpAndBlendCases) {
  // Opposite hemispheres: q and -q are one rotation, so no detour.
  Quaternion q = kQuarterY;
  const Quaternion minus(-kQuarterY.x, -kQuarterY.y, -kQuarterY.z, -kQuarterY.w);
  q.Slerp(minus, 0.5f);
  ExpectNear(q, kQuarterY);
  // Nearly parallel: plain linear weights.
  Quaternion a(0, 0, 0, 1);
  // Equal rotations have an angle of 0 between them, so the usual division by its sine is
  // impossible. The result is compared exactly.
  a.Slerp(Quaternion(0, 0, 0, 1), 0.3f);
  EXPECT_EQ(a, Quaternion(0, 0, 0, 1));

  Pose pa(1), pb(1);
  pa[0].weight = 1;
  pb[0].weight = 3;
  pb[0].translation = {4, 0, 0};
  pb[0].scale = {5, 1, 1};
  // The output is also the first input, which the function has to cope with. The share of pb is 3
  // / (1 + 3) = 0.75, so x becomes 4 * 0.75 = 3 and the x scale 1 + 0.75 * 4 = 4, while the
  // weights add up to 4.
  base::BlendPosesByWeight(pa, pa, pb);
  EXPECT_EQ(pa[0].weight, 4.0f);
  ExpectNear(pa[0].translation, {3, 0, 0});
  ExpectNear(pa[0].scale, {4, 1, 1});

  Pose za(1), zb(1);
  za[0].weight = zb[0].weight = 0;
  za[0].translation = {1, 2, 3};
  base::BlendPosesByWeight(za, za, zb);  // a zero sum copies a
  EXPECT_TRUE(Finite(za[0]));
  EXPECT_EQ(za[0].translation, Vector3(1, 2, 3));

  Pose f(1);
  // The factor alone decides the mix: the input weights 3 and 0 play no part, and the result has
  // weight 1. Halfway between (4,0,0) and (1,2,3) lies (2.5, 1, 1.5).
  base::BlendPosesByFactor(f, pb, za, 0.5f);
  EXPECT_EQ(f[0].weight, 1.0f);
  ExpectNear(f[0].translation, {2.5f, 1, 1.5f});

  base::SetPoseWeight(f, 0.5f);
  EXPECT_EQ(f[0].weight, 0.5f);

  // Adding half of a delta to a subset of bones.
  Pose pose(2), delta(2);
  delta[0].translation = delta[1].translation = {2, 0, 0};
  delta[0].scale = delta[1].scale = {3, 1, 1};
  delta[0].rotation = delta[1].rotation = kQuarterY;
  pose[1].rotation = kQuarterY;
  base::BoneSubset subset;
  subset.boneIndices = {1, 7};  // 7 is beyond the pose: ignored
  subset.weights = {1, 1};
  // The strength is the subset weight times the factor, 1 * 0.5. The scale grows by half its
  // distance from one, 1 + 0.5 * 2 = 2, and half a quarter turn on top of a whole one gives 1.5
  // quarters. Bone 0 is not in the subset and stays as it was.
  base::ApplyPoseToBones(pose, delta, &subset, 0.5f);
  EXPECT_EQ(pose[0].translation, Vector3());
  ExpectNear(pose[1].translation, {1, 0, 0});
  ExpectNear(pose[1].scale, {2, 1, 1});
  ExpectNear(pose[1].rotation, Quaternion::AxisAngle({0, 1, 0}, 1.5707964f * 1.5f));
  // Without a subset the delta goes to every bone, so bone 0 now gets all of it.
  base::ApplyPoseToBones(pose, delta, nullptr, 1.0f);
  ExpectNear(pose[0].translation, {2, 0, 0});
}

TEST(Animation, EventsIncludeBothEnds) {
  Animation a;
  base::AnimationEvent e;
  e.name = "step";
  e.time = 1.0f;
  a.events.push_back(e);
  // The entry is reused, so "long" also starts at 1 and runs to 1.5.
  e.name = "long";
  e.duration = 0.5f;
  a.events.push_back(e);
  struct Case {
    float t, dt;
    size_t count;
  };
  // The window runs from t to t + dt. The first one ends exactly at 1 and still catches both
  // events. From 1.25 to 1.5 just the long one is running, and by 1.6 that is over too.
  const Case cases[] = {
      {0.5f, 0.5f, 2}, {1.0f, 0.25f, 2}, {1.25f, 0.25f, 1}, {1.6f, 0.1f, 0}, {0.0f, 0.9f, 0}};
  for (const Case& c : cases) {
    std::vector<base::AnimationEvent> out;
    base::CollectAnimationEvents(&a, &out, c.t, c.dt);
    EXPECT_EQ(out.size(), c.count) << c.t;
  }
  // A null list is accepted and nothing is collected.
  base::CollectAnimationEvents(&a, nullptr, 0, 1);
  EXPECT_STREQ(base::FindAnimationEntry(&a, "long")->name.CStr(), "long");
  EXPECT_EQ(base::FindAnimationEntry(&a, "none"), nullptr);
}

TEST(Animation, CompactStoresWhatMoves) {
  Animation* a = Anim("a", 2.0f,
                      {
                          {Key(0, {1, 2, 3}), Key(1, {1, 2, 3}), Key(2, {1, 2, 3})},  // constant, not rest
                          {Key(0, {0, 0, 0}), Key(1, {0, 0, 0}), Key(2, {0, 0, 0})},  // all rest
                          {Key(0, {0, 1, 0}), Key(0.5f, {0, 2, 0})},                  // fewer keys
                          {Key(0, {-1, 0, 0}), Key(1, {1, 0, 0}), Key(2, {-1, 0, 0}),
                           Key(2, {1, 0, 0})},  // swings about rest
                      });
  // After these edits track 0 has keys at 0, 1, 2 and 3, and track 1 at 0, 1 and 2, so the tracks
  // differ in length.
  a->tracks[0]->keys.pop_back();
  a->tracks[1]->keys.pop_back();
  a->tracks[0]->keys.push_back(Key(2, {1, 2, 3}));
  a->tracks[0]->keys.push_back(Key(3, {1, 2, 3}));
  a->tracks[1]->keys.push_back(Key(2, {0, 0, 0}));
  a->Compact();
  const base::CompactAnimation& c = *a->compact;
  // All tracks share one list of times, taken from a track with the most keys. Tracks 0 and 3 both
  // have four, and the first of them wins.
  EXPECT_EQ(c.times, (std::vector<float>{0, 1, 2, 3}));
  EXPECT_EQ(c.flags[0], base::ANIM_TRANSLATION | base::ANIM_TRANSLATION_CONST);
  EXPECT_EQ(c.flags[1], 0);
  EXPECT_EQ(c.flags[2], base::ANIM_TRANSLATION);
  // A swing symmetric about rest is kept, not dropped for its mean.
  EXPECT_EQ(c.flags[3], base::ANIM_TRANSLATION);
  // Offsets count floats. The constant track takes 3, the resting one none, and track 2 takes 4
  // times * 3 = 12, so track 3 begins at 15 and ends at 27.
  EXPECT_EQ(c.offsets, (std::vector<uint32_t>{0, 3, 3, 15}));
  // Fewer keys: each common time takes the first key at or after it, then the last.
  EXPECT_EQ(std::vector<float>(c.data.begin() + 3, c.data.begin() + 15),
            (std::vector<float>{0, 1, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0}));
  EXPECT_EQ(c.data.size(), 27u);
  delete a;
}

TEST(Animation, RepositionMovesTheRootTravelIntoRootMotion) {
  Animation* a = Anim("walk", 2.0f, {{Key(0, {0, 0, 0}), Key(1, {1, 1, 2}), Key(2, {2, 0, 4})}});
  // Repositioning works on the keys, so it has to come before Compact, which empties the tracks.
  // The travel from first to last key is taken out in proportion to time: at 1 of 2 that is (1, 0,
  // 2), which leaves the rise of 1 in y.
  a->Reposition();
  EXPECT_EQ(a->rootMotion, Vector3(2, 0, 4));
  EXPECT_EQ(a->tracks[0]->keys[1].translation, Vector3(0, 1, 0));
  EXPECT_EQ(a->tracks[0]->keys[2].translation, Vector3(0, 0, 0));
  delete a;
}

// Two bones: a root at (0,1,0) and a child one up, turned a quarter about y.
cl_Skeleton* TwoBones() {
  cl_Skeleton* s = new cl_Skeleton();
  for (int i = 0; i < 2; ++i) s->bones.push_back(new base::Bone());
  s->bones[0]->name = "Root";
  s->bones[0]->children = {1};
  // Local values are relative to the parent and bind values to the whole skeleton. They agree for
  // a root, while the child's bind position is 1 + 1 = 2 high.
  s->bones[0]->localPosition = s->bones[0]->bindPosition = {0, 1, 0};
  s->bones[1]->name = "Head";
  s->bones[1]->id = 1;
  s->bones[1]->parent = 0;
  s->bones[1]->localPosition = {0, 1, 0};
  s->bones[1]->bindPosition = {0, 2, 0};
  s->bones[1]->localRotation = s->bones[1]->bindRotation = kQuarterY;
  // The bones must be complete and linked before this call, which reports whether the hierarchy is
  // usable.
  EXPECT_TRUE(s->FinishHierarchy());
  return s;
}

TEST(Skeleton, MatricesLookUpsAndHalfTurn) {
  cl_Skeleton* s = TwoBones();
  Pose pose(2);
  s->UpdateHierarchy(pose);
  // In the rest pose each bone stands where it was bound, so its matrix must leave points where
  // they are.
  for (base::Bone* b : s->bones)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(b->matrix.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);

  struct Case {
    const char* name;
    Vector3 scale;
    Vector3 point;  // a point one along x from the child's pivot ...
    Vector3 moved;  // ... lands here
  };
  // Differences of 0.00005 between the axes are small enough to be ignored, so the first scale
  // counts as none and the second as uniform. The pivot is (0,2,0), so doubling moves a point one
  // away from it to two away.
  const Case cases[] = {
      {"no scaling within the tolerance", {1.00005f, 1, 1}, {1, 2, 0}, {1, 2, 0}},
      {"uniform within the tolerance", {2, 2, 2.00005f}, {1, 2, 0}, {2, 2, 0}},
      // The bone's frame is turned a quarter about y: its x scales world z.
      {"non-uniform in the bind frame", {2, 1, 1}, {0, 2, 1}, {0, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pose[1].scale = c.scale;
    s->UpdateHierarchy(pose);
    Vector3 out;
    s->bones[1]->matrix.TransformPoint(out, c.point);
    ExpectNear(out, c.moved, 1e-3f);
  }
  // The scale goes back to rest so that the root's shift is the only thing left in the child's
  // matrix.
  pose[1].scale = {1, 1, 1};
  pose[0].translation = {1, 0, 0};
  s->UpdateHierarchy(pose);
  const base::Matrix4 viaTree = s->bones[1]->matrix;
  // The stored matrix is wiped first, so the recursive function has to work the value out from the
  // pose and the parents.
  s->bones[1]->matrix = base::Matrix4();
  EXPECT_EQ(s->ComputeBoneMatrixRecursive(1, pose), viaTree);
  // The matrix passed in takes the place of the parent's. It is the identity, so the root's shift
  // of 1 in x does not reach the child.
  s->UpdateHierarchyFrom(1, pose, base::Matrix4());
  EXPECT_EQ(s->bones[1]->matrix.m[3][0], 0.0f);

  // With two bones of one name, the look-up returns the first. An index of -1, the parent of a
  // root, gives null.
  s->bones.push_back(new base::Bone());
  s->bones[2]->name = "Head";
  EXPECT_EQ(s->FindBoneIndex("Head"), 1);
  EXPECT_EQ(s->FindBone("Tail"), nullptr);
  EXPECT_EQ(s->GetBone(-1), nullptr);
  // The extra bone was made here and goes again, because the animation and the pose below are
  // sized for two bones.
  delete s->bones.back();
  s->bones.pop_back();

  Animation* a =
      Anim("turn", 1.0f, {{Key(0, {1, 2, 3}, kQuarterY), Key(1, {3, 2, 1}, kQuarterY)}, {Key(0, {})}});
  a->rootMotion = {1, 0, 1};
  a->Compact();
  s->InsertAnimation(a);
  // Half a turn about y negates x and z. It has to reach the bones, the root motion and the keys
  // alike, including keys that are already compacted, or animation and skeleton would face
  // different ways.
  s->RotateY180();
  EXPECT_EQ(s->bones[1]->bindPosition, Vector3(-0.0f, 2, -0.0f));
  EXPECT_EQ(a->rootMotion, Vector3(-1, 0, -1));
  Pose p(2);
  base::AnimationSample(p, s->FindAnimation("turn"), 0.0f);
  ExpectNear(p[0].translation, {-1, 2, -3});
  ExpectNear(p[0].rotation, Quaternion(-kQuarterY.x, kQuarterY.y, -kQuarterY.z, kQuarterY.w));
  // The animation went to the skeleton with InsertAnimation, so it is not deleted separately.
  delete s;
}

class SkeletonCache : public meshtest::InScratch {};

TEST_F(SkeletonCache, BytesAreTheDocumentedLayoutAndSurviveARoundTrip) {
  cl_Skeleton* s = TwoBones();
  Animation* a = Anim("nod", 1.0f, {{Key(0, {0, 0, 0})}, {Key(0, {0, 0, 0}), Key(1, {0, 1, 0})}});
  base::AnimationEvent e;
  e.name = "tap";
  e.time = 0.5f;
  e.value = 1;
  a->events.push_back(e);
  a->Compact();
  s->InsertAnimation(a);
  base::BoneSubset* sub = new base::BoneSubset();
  sub->boneIndices = {1};
  sub->weights = {0.5f};
  s->subsets[base::String("upper")] = sub;
  // The body is what follows the file header. s.bsk stays on disk and is read back below.
  const std::vector<uint8_t> body = meshtest::CacheBody(*s, "s.bsk", cl_Skeleton::CACHE_VERSION);

  const Quaternion q = kQuarterY;
  LE e2;
  e2.u32(2);
  // Name, id, parent, number of children and the child's index come first. The 14 floats are local
  // position and rotation, then bind position and rotation, with w last.
  e2.str("Root").u32(0).i32(-1).u32(1).i32(1).f32s({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1});
  e2.str("Head").u32(1).i32(0).u32(0).f32s({0, 1, 0, q.x, q.y, q.z, q.w, 0, 2, 0, q.x, q.y, q.z, q.w});
  e2.u32(1).str("nod").f32(1).f32s({0, 0, 0}).u8(1);
  // Bone 0 rests and stores nothing, so both offsets are 0. Bone 1 has two times with three floats
  // each, which makes the six at the end.
  e2.f32(1).u32(2).f32s({0, 1}).u32(2).u8(0).u8(1).u32(2).u32(0).u32(0).u32(6).f32s({0, 0, 0, 0, 1, 0});
  e2.u32(1).str("tap").f32s({0.5f, 0, 1});
  e2.u32(1).str("upper").u32(1).i32(1).f32(0.5f);
  EXPECT_EQ(body, e2.b);

  cl_Skeleton back;
  base::File f;
  ASSERT_EQ(f.OpenVersioned("s.bsk", base::File::READING, cl_Skeleton::CACHE_VERSION),
            cl_Skeleton::CACHE_VERSION);
  // Opening the file has already consumed the header, so reading starts at the body.
  ASSERT_TRUE(back.ReadCache(f));
  f.Close();
  // Writing the skeleton out again must give the same bytes, which shows that nothing was lost or
  // reordered on the way in.
  EXPECT_EQ(meshtest::CacheBody(back, "t.bsk", cl_Skeleton::CACHE_VERSION), body);
  ASSERT_NE(back.FindSubset("upper"), nullptr);

  // Every cut and a few damaged numbers read as bad.
  auto readBody = [&](std::vector<uint8_t> bytes) {
    // These bytes stand in for the header that CacheBody leaves out, so positions in the cases
    // below count from the start of the body.
    const std::vector<uint8_t> header = {7, 0, 1, 0, 1};
    bytes.insert(bytes.begin(), header.begin(), header.end());
    meshtest::WriteBin("c.bsk", bytes);
    base::File in;
    EXPECT_EQ(in.OpenVersioned("c.bsk", base::File::READING, cl_Skeleton::CACHE_VERSION),
              cl_Skeleton::CACHE_VERSION);
    cl_Skeleton sk;
    const bool ok = sk.ReadCache(in);
    if (!ok) {
      // A failed read must leave the skeleton empty, not holding the part that was read before the
      // error.
      EXPECT_TRUE(sk.bones.empty() && sk.animations.empty() && sk.subsets.empty());
    }
    return ok;
  };
  // Each length from no bytes at all up to one byte short of the whole is tried, so a cut inside
  // every field is covered.
  for (size_t cut = 0; cut < body.size(); ++cut)
    EXPECT_FALSE(readBody({body.begin(), body.begin() + cut})) << cut;
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
  };
  // The sums follow the layout written above. The bone count takes 4 bytes, and Root takes 8 for
  // its name, 12 for three numbers, 4 for its child and 56 for its floats.
  const size_t root = 4, head = root + 8 + 12 + 4 + 56;
  const size_t compact = head + 8 + 12 + 56 + 4 + 7 + 4 + 12 + 1;
  // A child index of 5 is too high for two bones. Giving Root the parent 1 closes a loop, as bone
  // 1 already hangs below it. The bad offset is that of bone 1: its six floats would start at 5
  // with just six stored. The huge count times four bytes is 2^32, which wraps to 0 in 32 bits.
  const Case cases[] = {
      {"child beyond the bones", root + 8 + 12, 5},
      {"parent loop", root + 8 + 4, 1},
      {"offset beyond the data", compact + 4 + 8 + 6 + 4 + 4 + 4, 5},
      {"huge time count", compact + 4, 0x40000000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = body;
    // The value is patched in with its lowest byte first, the order the file uses for its numbers.
    for (int i = 0; i < 4; ++i) bad[c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
    EXPECT_FALSE(readBody(bad)) << c.name;
  }
  delete s;
}

}  // namespace

}  // namespace skeleton_test
