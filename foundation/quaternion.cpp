/*
 * Composes, applies, converts and blends rotations held as x, y, z, w, with angles in radians.
 * Multiply puts the rotation of its argument after that of the object, and RotateVector applies
 * the result to a vector. The conversions and RotateVector expect unit length and do not check it;
 * Normalize restores it after rounding has built up. Many methods change the object and return it,
 * so calls can be chained.
 */
#include "foundation/quaternion.h"

#include <cmath>

#include "foundation/matrix.h"

namespace base {

Quaternion& Quaternion::Multiply(Quaternion& out, const Quaternion& b) const {
  const Quaternion a = *this;  // out may be this or b
  const Quaternion c = b;
  // This is the Hamilton product b * a, so in RotateVector's terms the result turns by this
  // quaternion first and by b second. Swapping the operands changes the result.
  out.x = a.x * c.w - c.z * a.y + c.y * a.z + c.x * a.w;
  out.y = a.x * c.z + c.w * a.y - a.z * c.x + c.y * a.w;
  out.z = c.x * a.y - c.y * a.x + a.z * c.w + c.z * a.w;
  out.w = c.w * a.w - (c.y * a.y + c.x * a.x + a.z * c.z);
  return out;
}

Vector3& Quaternion::RotateVector(Vector3& out, const Vector3& v) const {
  // The copy lets out and v be the same vector; without it out.y would be computed from the new x.
  const Vector3 p = v;
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, xz = x * z, yz = y * z;
  const float xw = x * w, yw = y * w, zw = z * w;
  out.x =
      (1.0f - 2.0f * yy - 2.0f * zz) * p.x + (2.0f * xy - 2.0f * zw) * p.y + (2.0f * xz + 2.0f * yw) * p.z;
  out.y =
      (2.0f * xy + 2.0f * zw) * p.x + (1.0f - 2.0f * xx - 2.0f * zz) * p.y + (2.0f * yz - 2.0f * xw) * p.z;
  out.z =
      (2.0f * xz - 2.0f * yw) * p.x + (2.0f * yz + 2.0f * xw) * p.y + (1.0f - 2.0f * xx - 2.0f * yy) * p.z;
  return out;
}

Quaternion Quaternion::FromEuler(float x, float y, float z) {
  const Quaternion qx = AxisAngle({1.0f, 0.0f, 0.0f}, x);
  const Quaternion qy = AxisAngle({0.0f, 1.0f, 0.0f}, y);
  const Quaternion qz = AxisAngle({0.0f, 0.0f, 1.0f}, z);
  return qx.Then(qy).Then(qz);
}

// Yaw turns about y, pitch about x and roll about z, chained in the order z, x, y. FromEuler
// chains x, y, z, so the two differ even for the same three angles.
Quaternion Quaternion::FromYawPitchRoll(float yaw, float pitch, float roll) {
  const Quaternion qy = AxisAngle({0.0f, 1.0f, 0.0f}, yaw);
  const Quaternion qx = AxisAngle({1.0f, 0.0f, 0.0f}, pitch);
  const Quaternion qz = AxisAngle({0.0f, 0.0f, 1.0f}, roll);
  return qz.Then(qx).Then(qy);
}

Quaternion& Quaternion::RotateX(float angle) {
  *this = AxisAngle({1.0f, 0.0f, 0.0f}, angle).Then(*this);
  return *this;
}

Quaternion& Quaternion::RotateY(float angle) {
  *this = AxisAngle({0.0f, 1.0f, 0.0f}, angle).Then(*this);
  return *this;
}

// Multiply copies both operands first, so the object can be its own output. The new turn acts
// after the one already held.
Quaternion& Quaternion::PreRotateX(float angle) { return Multiply(*this, AxisAngle({1.0f, 0.0f, 0.0f}, angle)); }
Quaternion& Quaternion::PreRotateY(float angle) { return Multiply(*this, AxisAngle({0.0f, 1.0f, 0.0f}, angle)); }
Quaternion& Quaternion::PreRotateZ(float angle) { return Multiply(*this, AxisAngle({0.0f, 0.0f, 1.0f}, angle)); }

// The axis must have unit length, as it is not normalized here. A quarter turn about z gives (0,
// 0, 0.7071, 0.7071), with which RotateVector takes (1, 0, 0) to (0, 1, 0).
Quaternion& Quaternion::FromAxisAngle(const Vector3& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  x = axis.x * s;
  y = axis.y * s;
  z = axis.z * s;
  w = std::cos(angle * 0.5f);
  return *this;
}

Quaternion& Quaternion::FromMatrix(const Matrix4& mat) {
  const auto& m = mat.m;
  // For a pure rotation, trace + 1 equals 4 * w * w, so the root gives w and the differences
  // across the diagonal give the rest. The identity has trace 3, hence r = 2 and w = 1. The signs
  // suit a matrix that is the transpose of the coefficients in RotateVector.
  const float trace = m[0][0] + m[1][1] + m[2][2];
  if (trace > 0.0f) {
    const float r = std::sqrt(trace + 1.0f);
    const float s = 0.5f / r;
    w = r * 0.5f;
    x = (m[1][2] - m[2][1]) * s;
    y = (m[2][0] - m[0][2]) * s;
    z = (m[0][1] - m[1][0]) * s;
    return *this;
  }
  // The largest diagonal element keeps the square root well away from zero.
  int i = 0;
  if (m[1][1] > m[0][0]) i = 1;
  if (m[2][2] > m[i][i]) i = 2;
  // j and k follow i in cyclic order, which gives the difference for w its right sign. A half turn
  // about x has the diagonal 1, -1, -1, so i = 0, r = 2, x = 1 and w = 0.
  const int j = (i + 1) % 3;
  const int k = (i + 2) % 3;
  float q[3];
  const float r = std::sqrt(m[i][i] - m[j][j] - m[k][k] + 1.0f);
  const float s = 0.5f / r;
  q[i] = r * 0.5f;
  q[j] = (m[i][j] + m[j][i]) * s;
  q[k] = (m[i][k] + m[k][i]) * s;
  w = (m[j][k] - m[k][j]) * s;
  x = q[0];
  y = q[1];
  z = q[2];
  return *this;
}

Matrix4 Quaternion::ToMatrix() const {
  Matrix4 m;
  m.SetRotation(*this);
  return m;
}

float Quaternion::Length() const { return std::sqrt(Dot(*this)); }

Quaternion& Quaternion::Normalize() {
  const float len = Length();
  // A zero quaternion has no direction and is left unchanged instead of being divided by zero.
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
    w /= len;
  }
  return *this;
}

Quaternion& Quaternion::Slerp(const Quaternion& b, float t) {
  const double d = static_cast<double>(Dot(b));
  const double c = std::fabs(d);
  double wa, wb;
  // Near-equal rotations make sin(theta) vanish, and rounding can lift c above 1, where acos gives
  // NaN. Both cases fall through to plain linear weights.
  if (c < 0.9999999999) {
    const double theta = std::acos(c);
    const double s = std::sin(theta);
    wa = std::sin((1.0 - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  } else {
    wa = 1.0 - t;
    wb = t;
  }
  if (d < 0.0) wb = -wb;  // q and −q are the same rotation: take the shorter way
  x = static_cast<float>(wa * x + wb * b.x);
  y = static_cast<float>(wa * y + wb * b.y);
  z = static_cast<float>(wa * z + wb * b.z);
  w = static_cast<float>(wa * w + wb * b.w);
  return *this;
}

Quaternion& Quaternion::Interpolate(const Quaternion& a, const Quaternion& b, float t, Quaternion& out) {
  // Blending in a copy lets out be the same object as a or b.
  Quaternion copy = a;
  copy.Slerp(b, t);
  out = copy;
  return out;
}

}  // namespace base

namespace base {

Vector3 Quaternion::ToAngles() const {
  const float sy = 2.0f * (w * y - z * x);
  // Rounding can push the sine slightly past 1, where asin returns NaN, hence the clamp. The
  // result holds the angles about x, y and z, for turns made in that order.
  const float pitch = std::asin(sy < -1.0f ? -1.0f : (sy > 1.0f ? 1.0f : sy));
  const float roll = std::atan2(2.0f * (w * x + y * z), 1.0f - 2.0f * (x * x + y * y));
  const float yaw = std::atan2(2.0f * (w * z + x * y), 1.0f - 2.0f * (y * y + z * z));
  return {roll, pitch, yaw};
}

Vector3 Quaternion::ToYawPitchRoll() const {
  // From the column-form matrix Ry · Rx · Rz: its (1, 2) entry is -sin(pitch), the third
  // column and the second row carry yaw and roll.
  const float sp = 2.0f * (w * x - y * z);
  const float pitch = std::asin(sp < -1.0f ? -1.0f : (sp > 1.0f ? 1.0f : sp));
  // With pitch at a quarter turn either way, both arguments of each atan2 shrink to zero, so yaw
  // and roll are not separately determined there.
  const float yaw = std::atan2(2.0f * (x * z + y * w), 1.0f - 2.0f * (x * x + y * y));
  const float roll = std::atan2(2.0f * (x * y + z * w), 1.0f - 2.0f * (x * x + z * z));
  return {yaw, pitch, roll};
}

}  // namespace base
