#include <gtest/gtest.h>

#include <cmath>

#include "foundation/camera.h"
#include "foundation/matrix.h"
#include "foundation/quaternion.h"
#include "foundation/rect.h"
#include "foundation/vector.h"

namespace math_test {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

void ExpectNear(const Vector3& a, const Vector3& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectNear(const base::Matrix4& a, const base::Matrix4& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], eps) << "entry " << i << j;
}

void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float eps = kEps) {
  // q and −q are the same rotation.
  const float sign = a.Dot(b) < 0.0f ? -1.0f : 1.0f;
  EXPECT_NEAR(a.x, sign * b.x, eps);
  EXPECT_NEAR(a.y, sign * b.y, eps);
  EXPECT_NEAR(a.z, sign * b.z, eps);
  EXPECT_NEAR(a.w, sign * b.w, eps);
}

Vector3 Apply(const base::Matrix4& m, const Vector3& p) {
  Vector3 out;
  return m.TransformPoint(out, p);
}

// Unit rotations, including half turns, whose matrices have a trace of −1 and take
// every branch of the matrix-to-quaternion conversion.
const Quaternion kRotations[] = {
    Quaternion::Identity(),
    Quaternion::AxisAngle({0, 1, 0}, kPi / 2),
    Quaternion::AxisAngle({1, 0, 0}, 0.3f),
    Quaternion::AxisAngle(Vector3(1, 2, -3).Normalized(), 2.5f),
    Quaternion::AxisAngle({1, 0, 0}, kPi),
    Quaternion::AxisAngle({0, 1, 0}, kPi),
    Quaternion::AxisAngle({0, 0, 1}, kPi),
    Quaternion::AxisAngle(Vector3(1, 1, 0).Normalized(), 3.1f),
    Quaternion::AxisAngle(Vector3(0, -1, 1).Normalized(), -3.0f),
};

TEST(MatrixTest, WorkedExamples) {
  base::Matrix4 m;

  // A quarter turn about y takes +x to −z (left-handed).
  m.SetAxisAngle({0, 1, 0}, kPi / 2);
  ExpectNear(Apply(m, {1, 0, 0}), {0, 0, -1});

  // Looking from (0, 0, −10) at the origin: no rotation, the eye moved to the origin.
  m.SetLookAt({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  base::Matrix4 expected;
  expected.SetTranslation({0, 0, 10});
  ExpectNear(m, expected);

  // Perspective depth: 0 at the near plane, 1 at the far plane.
  m.SetPerspectiveFov(kPi / 4, 4.0f / 3.0f, 50.0f, 12000.0f);
  Vector3 c;
  EXPECT_NEAR(m.TransformPointW(c, {10, -20, 50}).z, 0.0f, kEps);
  EXPECT_NEAR(m.TransformPointW(c, {10, -20, 12000}).z, 1.0f, kEps);
}

TEST(MatrixTest, AffineProductDropsTheLastColumnFullProductKeepsIt) {
  const base::Matrix4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  const base::Matrix4 b(2, 0, 1, 1, 0, 3, 0, 2, 1, 0, 1, 3, 4, 5, 6, 4);
  base::Matrix4 affine, full;
  a.Multiply(affine, b);
  a.MultiplyFull(full, b);

  // Full: every entry is a row of a times a column of b.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
      EXPECT_EQ(full.m[i][j], sum);
    }
  // Affine: blocks multiplied, b's translation added, last column forced.
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) {
      float sum = (i == 3) ? b.m[3][j] : 0.0f;
      for (int k = 0; k < 3; ++k) sum += a.m[i][k] * b.m[k][j];
      EXPECT_EQ(affine.m[i][j], sum);
    }
    EXPECT_EQ(affine.m[i][3], i == 3 ? 1.0f : 0.0f);
  }

  base::Matrix4 viaAssign = a, viaOperator = a;
  viaAssign.MulAssign(b);
  viaOperator *= b;
  EXPECT_EQ(viaAssign, full);
  EXPECT_EQ(viaOperator, affine);
  EXPECT_EQ(a * b, full);

  // The products may write over either operand.
  base::Matrix4 alias = b;
  a.MultiplyFull(alias, alias);
  EXPECT_EQ(alias, full);
}

// Every compound operation applies this matrix first, then the added transform.
TEST(MatrixTest, CompoundTransformsApplyThisFirst) {
  const Vector3 p(1, 2, 3), t(10, -5, 2);
  const Quaternion q = Quaternion::AxisAngle({0, 1, 0}, kPi / 2);
  base::Matrix4 start, out;
  start.SetTranslation(t);

  ExpectNear(Apply(start.Scaled(out, 2.0f), p), (p + t) * 2.0f);
  ExpectNear(Apply(start.RotatedBy(out, q), p), q.Rotate(p + t));
  ExpectNear(Apply(start.RotatedAxisAngle(out, {0, 1, 0}, kPi / 2), p), q.Rotate(p + t));
  ExpectNear(Apply(start.Translated(out, {1, 1, 1}), p), p + t + Vector3(1, 1, 1));
  base::Matrix4 m = start;
  ExpectNear(Apply(m.ScaleBy({1, 2, 3}), p), {11, -6, 15});
  m = start;
  ExpectNear(Apply(m.RotateBy(q), p), q.Rotate(p + t));
  ExpectNear(m.GetTranslation(), q.Rotate(t));

  base::Matrix4 s;
  ExpectNear(Apply(s.SetScaleXYZ({2, 3, 4}), p), {2, 6, 12});
  EXPECT_EQ(s.SetScale(5).m[3][3], 1.0f);
  EXPECT_EQ(s.SetIdentity(), base::Matrix4::kIdentity);
}

TEST(QuaternionTest, ProductOfUnitVectorsAndMatrixOrder) {
  // j ⊗ i = −k: i.Multiply(out, j) applies i first, then j.
  Quaternion out;
  Quaternion(1, 0, 0, 0).Multiply(out, Quaternion(0, 1, 0, 0));
  EXPECT_EQ(out, Quaternion(0, 0, -1, 0));

  for (const Quaternion& a : kRotations)
    for (const Quaternion& b : kRotations) {
      base::Matrix4 ra, rb;
      ra.SetRotation(a);
      rb.SetRotation(b);
      ExpectNear(a.Then(b).ToMatrix(), ra * rb);
    }

  // The output may be either operand.
  Quaternion a = kRotations[3];
  const Quaternion expected = a.Then(kRotations[2]);
  a.Multiply(a, kRotations[2]);
  EXPECT_EQ(a, expected);
}

TEST(QuaternionTest, RotateVectorMatchesTheRowVectorMatrix) {
  const Vector3 v(0.5f, -2, 3);
  for (const Quaternion& q : kRotations) {
    base::Matrix4 m;
    m.SetRotation(q);
    ExpectNear(q.Rotate(v), Apply(m, v));
  }
  ExpectNear(Quaternion::AxisAngle({0, 1, 0}, kPi / 2).Rotate({1, 0, 0}), {0, 0, -1});
  // Axis-angle uses the axis unnormalised.
  const Quaternion q = Quaternion::AxisAngle({0, 2, 0}, kPi);
  EXPECT_NEAR(q.y, 2.0f, kEps);
}

TEST(QuaternionTest, FromMatrixInvertsSetRotation) {
  for (const Quaternion& q : kRotations) {
    Quaternion back;
    back.FromMatrix(q.ToMatrix());
    ExpectSameRotation(back, q);
  }
  // Translation and scale rows do not matter, only the upper 3×3 block.
  base::Matrix4 m = kRotations[3].ToMatrix();
  m.m[3][0] = 100;
  Quaternion back;
  ExpectSameRotation(back.FromMatrix(m), kRotations[3]);
}

TEST(QuaternionTest, Slerp) {
  const Quaternion a = Quaternion::Identity();
  const Quaternion b = Quaternion::AxisAngle({0, 1, 0}, kPi / 2);
  Quaternion out;
  ExpectSameRotation(Quaternion::Interpolate(a, b, 0.5f, out), Quaternion::AxisAngle({0, 1, 0}, kPi / 4));
  ExpectSameRotation(Quaternion::Interpolate(a, b, 0.0f, out), a);
  ExpectSameRotation(Quaternion::Interpolate(a, b, 1.0f, out), b);

  // Towards −b (the same rotation on the other hemisphere) it takes the short way.
  const Quaternion minusB(-b.x, -b.y, -b.z, -b.w);
  ExpectSameRotation(Quaternion::Interpolate(a, minusB, 0.5f, out),
                     Quaternion::AxisAngle({0, 1, 0}, kPi / 4));

  // Parallel inputs fall back to linear weights instead of dividing by sin 0.
  Quaternion same = b;
  same.Slerp(b, 0.3f);
  ExpectSameRotation(same, b);
  const Quaternion twice(2 * b.x, 2 * b.y, 2 * b.z, 2 * b.w);  // dot > 1: still linear
  Quaternion c = b;
  c.Slerp(twice, 0.5f);
  EXPECT_NEAR(c.w, 1.5f * b.w, kEps);
}

TEST(VectorTest, NormalizedAndEqualsWithin) {
  EXPECT_EQ(Vector3(0, 0, 0).Normalized(), Vector3(0, 0, 0));
  ExpectNear(Vector3(3, 0, 4).Normalized(), {0.6f, 0, 0.8f});
  EXPECT_EQ(Vector2(0, 0).Normalized(), Vector2(0, 0));
  EXPECT_EQ(Vector3(1, 0, 0).Cross({0, 1, 0}), Vector3(0, 0, 1));

  EXPECT_TRUE(Vector3::EqualsWithin({1, 1, 1}, {1.0001f, 0.9999f, 1}, 0.0002f));
  EXPECT_FALSE(Vector3::EqualsWithin({1, 1, 1}, {1, 1, 1.001f}, 0.0002f));
  EXPECT_TRUE(Vector3(1, 2, 3).EqualsWithin({1, 2, 3}, 0.0f));
}

}  // namespace

namespace {

// One angle turns about its own axis; three turn about x first, then y, then z.
TEST(QuaternionEuler, SingleAnglesAndTheOrderOfThree) {
  const float a = 0.7f;
  const Quaternion x = Quaternion::FromEuler(a, 0, 0), y = Quaternion::FromEuler(0, a, 0),
                   z = Quaternion::FromEuler(0, 0, a);
  const Vector3 v(0.3f, -1.2f, 2.0f);
  auto near = [](const Vector3& p, const Vector3& q) {
    return std::fabs(p.x - q.x) < 1e-5f && std::fabs(p.y - q.y) < 1e-5f && std::fabs(p.z - q.z) < 1e-5f;
  };
  EXPECT_TRUE(near(x.Rotate(v), Quaternion::AxisAngle({1, 0, 0}, a).Rotate(v)));
  EXPECT_TRUE(near(y.Rotate(v), Quaternion::AxisAngle({0, 1, 0}, a).Rotate(v)));
  EXPECT_TRUE(near(z.Rotate(v), Quaternion::AxisAngle({0, 0, 1}, a).Rotate(v)));
  const Quaternion all = Quaternion::FromEuler(0.2f, -0.5f, 1.1f);
  const Vector3 stepwise = Quaternion::AxisAngle({0, 0, 1}, 1.1f)
                               .Rotate(Quaternion::AxisAngle({0, 1, 0}, -0.5f)
                                           .Rotate(Quaternion::AxisAngle({1, 0, 0}, 0.2f).Rotate(v)));
  EXPECT_TRUE(near(all.Rotate(v), stepwise));
}

}  // namespace

namespace {

Vector3 Turn(const Vector3& axis, float a, const Vector3& v) { return Quaternion::AxisAngle(axis, a).Rotate(v); }

// Yaw, pitch and roll turn a vector by roll first, then pitch, then yaw.
TEST(QuaternionTurns, YawPitchRollAndTheLocalAndWorldTurns) {
  const Vector3 v(0.3f, -1.2f, 2.0f), X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
  ExpectNear(Quaternion::FromYawPitchRoll(0.4f, -0.9f, 1.3f).Rotate(v), Turn(Y, 0.4f, Turn(X, -0.9f, Turn(Z, 1.3f, v))));
  ExpectNear(Quaternion::FromYawPitchRoll(kPi / 2, 0, 0).Rotate(Z), X);

  const Quaternion q = Quaternion::AxisAngle(Vector3(1, 2, -3).Normalized(), 0.8f);
  // RotateX/Y: the new turn acts first; PreRotateX/Y/Z: after q.
  Quaternion r = q;
  ExpectNear(r.RotateX(0.6f).Rotate(v), q.Rotate(Turn(X, 0.6f, v)));
  r = q;
  ExpectNear(r.RotateY(-0.6f).Rotate(v), q.Rotate(Turn(Y, -0.6f, v)));
  const struct {
    Quaternion& (Quaternion::*turn)(float);
    Vector3 axis;
  } pre[] = {{&Quaternion::PreRotateX, X}, {&Quaternion::PreRotateY, Y}, {&Quaternion::PreRotateZ, Z}};
  for (const auto& c : pre) {
    r = q;
    ExpectNear((r.*c.turn)(1.1f).Rotate(v), Turn(c.axis, 1.1f, q.Rotate(v)));
  }
}

TEST(VectorAngles, YawWrapAndRotate) {
  const struct {
    Vector3 v;
    float yaw;
  } yaws[] = {{{0, 0, 1}, 0}, {{1, 0, 0}, kPi / 2}, {{-1, 5, 0}, -kPi / 2}, {{0, 0, -2}, -kPi},
              {{1, 0, 1}, kPi / 4}, {{0, 3, 0}, 0}, {{0, 0, 0}, 0}};
  for (const auto& c : yaws) EXPECT_NEAR(c.v.GetYaw(), c.yaw, kEps) << c.v.x << " " << c.v.z;

  const struct {
    float in, out;
  } wraps[] = {{0, 0}, {kPi, kPi}, {-kPi, kPi}, {-7, -0.7168147f}, {7, 0.7168147f}, {3 * kPi, kPi},
               {-4, 2.2831853f}};
  for (const auto& c : wraps) EXPECT_NEAR(base::WrapAngle(c.in), c.out, 1e-4f) << c.in;
  // A huge angle ends at once, inside the range.
  const float huge = base::WrapAngle(1e30f);
  EXPECT_TRUE(huge > -kPi && huge <= kPi + kEps) << huge;
  EXPECT_TRUE(std::isnan(base::WrapAngle(NAN)));
  EXPECT_TRUE(std::isinf(base::WrapAngle(INFINITY)));

  Vector2 p(2, 0);
  p.Rotate(kPi / 2);
  EXPECT_NEAR(p.x, 0, kEps);
  EXPECT_NEAR(p.y, 2, kEps);
}

// The angle from +y, negative towards +x: the sign that chart bearings are taken with.
TEST(VectorAngles, Vector2AngleFromPlusYNegativeTowardsPlusX) {
  const struct {
    Vector2 v;
    float angle;
  } cases[] = {{{0, 1}, 0},           {{0, -3}, kPi},          {{1, 0}, -kPi / 2},     {{-1, 0}, kPi / 2},
               {{2, 2}, -kPi / 4},    {{-2, 2}, kPi / 4},      {{1, -1}, -3 * kPi / 4}, {{-1, -1}, 3 * kPi / 4},
               {{0, 0}, 0},           {{1e-3f, 0}, -kPi / 2}, {{-0.0f, -1}, kPi}};
  for (const auto& c : cases) EXPECT_NEAR(Vector2::Angle(c.v), c.angle, kEps) << c.v.x << ", " << c.v.y;
}

}  // namespace

namespace {

TEST(RotateYTest, HandWorkedTurns) {
  // A quarter turn takes +z to +x and +x to -z; y stays.
  ExpectNear(Vector3(0.0f, 2.0f, 1.0f).RotatedY(kPi / 2), Vector3(1.0f, 2.0f, 0.0f));
  ExpectNear(Vector3(1.0f, 0.0f, 0.0f).RotatedY(kPi / 2), Vector3(0.0f, 0.0f, -1.0f));
  Vector3 v(3.0f, -1.0f, 4.0f);
  v.RotateY(kPi);
  ExpectNear(v, Vector3(-3.0f, -1.0f, -4.0f));
  // Its heading grows by the angle.
  EXPECT_NEAR(Vector3(0.0f, 0.0f, 1.0f).RotatedY(0.5f).GetYaw(), 0.5f, kEps);
}

TEST(RotateXTest, HandWorkedTurnsAndLocalMoves) {
  const struct {
    Vector3 in;
    float angle;
    Vector3 out;
  } turns[] = {{{0, 1, 0}, kPi / 2, {0, 0, 1}},
               {{0, 0, 1}, kPi / 2, {0, -1, 0}},
               {{5, 2, 3}, kPi, {5, -2, -3}},
               {{1, 0, 0}, 1.0f, {1, 0, 0}}};
  for (const auto& c : turns) ExpectNear(c.in.RotatedX(c.angle), c.out);

  // A locator moves along its own axes: turned a quarter about y, its z is the world's x.
  const struct {
    void (base::cl_Locator::*move)(float);
    Vector3 out;
  } moves[] = {{&base::cl_Locator::MoveLocalZ, {11, 2, 3}},
               {&base::cl_Locator::MoveLocalX, {1, 2, -7}},
               {&base::cl_Locator::MoveLocalY, {1, 12, 3}}};
  for (const auto& c : moves) {
    base::cl_Locator l;
    l.position = {1, 2, 3};
    l.rotation = Quaternion::FromYawPitchRoll(kPi / 2, 0, 0);
    (l.*c.move)(10.0f);
    ExpectNear(l.position, c.out, 1e-4f);
  }
}

TEST(QuaternionTest, ToAnglesTakesBackFromEuler) {
  const Vector3 cases[] = {{0.0f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}, {0.0f, -0.7f, 0.0f},
                           {0.0f, 0.0f, 2.5f}, {0.4f, -0.2f, 1.1f}, {-1.2f, 1.0f, -2.9f}};
  for (const Vector3& angles : cases) {
    SCOPED_TRACE(::testing::Message() << angles.x << " " << angles.y << " " << angles.z);
    ExpectNear(Quaternion::FromEuler(angles.x, angles.y, angles.z).ToAngles(), angles, 1e-4f);
  }
  // At the pole y stays at a quarter turn instead of leaving the arc sine's range.
  EXPECT_NEAR(Quaternion::FromEuler(0.0f, kPi / 2, 0.0f).ToAngles().y, kPi / 2, 1e-3f);
}

// Through a matrix too, as a bone's world frame reaches a locator.
TEST(QuaternionTest, ToYawPitchRollTakesBackFromYawPitchRoll) {
  const Vector3 cases[] = {{0.0f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.0f}, {0.0f, -0.7f, 0.0f},
                           {0.0f, 0.0f, 2.5f}, {0.4f, -0.2f, 1.1f}, {-2.9f, 1.0f, -1.2f}};
  for (const Vector3& angles : cases) {
    SCOPED_TRACE(::testing::Message() << angles.x << " " << angles.y << " " << angles.z);
    const Quaternion q = Quaternion::FromYawPitchRoll(angles.x, angles.y, angles.z);
    ExpectNear(q.ToYawPitchRoll(), angles, 1e-4f);
    Quaternion back;
    back.FromMatrix(q.ToMatrix());
    ExpectNear(back.ToYawPitchRoll(), angles, 1e-4f);
  }
  EXPECT_NEAR(Quaternion::FromYawPitchRoll(0.0f, -kPi / 2, 0.0f).ToYawPitchRoll().y, -kPi / 2, 1e-3f);
}

TEST(QuaternionTest, FromMatrixTakesEveryBranch) {
  // Half turns about each axis have a trace of -1: the largest diagonal element picks
  // the branch.
  const Quaternion halfTurns[] = {Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0), Quaternion(0, 0, 1, 0),
                                  Quaternion::AxisAngle(Vector3(0.0f, 0.6f, 0.8f), 3.0f)};
  for (const Quaternion& q : halfTurns) {
    Quaternion back;
    ExpectSameRotation(back.FromMatrix(q.ToMatrix()), q);
  }
}

TEST(RectTest, UnionAndCentre) {
  const base::Rect a{0.0f, 10.0f, 4.0f, 20.0f}, b{-2.0f, 12.0f, 3.0f, 30.0f};
  const base::Rect u = a.Union(b);
  EXPECT_EQ(u.x0, -2.0f);
  EXPECT_EQ(u.y0, 10.0f);
  EXPECT_EQ(u.x1, 4.0f);
  EXPECT_EQ(u.y1, 30.0f);
  EXPECT_EQ(u.GetCenter(), Vector2(1.0f, 20.0f));
}

}  // namespace

}  // namespace math_test
