#pragma once
// Rotations as quaternions (x, y, z, w), w last, identity (0, 0, 0, 1).
//
// Composition order: a.Multiply(out, b) writes b ⊗ a, "a first, then b", which matches
// the row-vector matrices of matrix.h: R(b ⊗ a) = R(a) × R(b). A vector v is rotated
// as q v q⁻¹, the same as v × R(q).

#include "foundation/vector.h"

namespace base {

class Matrix4;

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  static constexpr Quaternion Identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
  constexpr bool operator==(const Quaternion&) const = default;

  // out = b ⊗ this (this applied first, b after); no normalisation. out may alias
  // this or b.
  Quaternion& Multiply(Quaternion& out, const Quaternion& b) const;
  // The same product as a value: Then(b) == b ⊗ this.
  Quaternion Then(const Quaternion& b) const {
    Quaternion out;
    return Multiply(out, b);
  }

  // out = v rotated by this (q v q⁻¹ for a unit quaternion); out may alias v.
  Vector3& RotateVector(Vector3& out, const Vector3& v) const;
  Vector3 Rotate(const Vector3& v) const {
    Vector3 out;
    return RotateVector(out, v);
  }

  // this = (axis · sin(angle / 2), cos(angle / 2)); the axis is used as it is, so a
  // unit axis is the caller's duty.
  Quaternion& FromAxisAngle(const Vector3& axis, float angle);
  static Quaternion AxisAngle(const Vector3& axis, float angle) {
    Quaternion q;
    return q.FromAxisAngle(axis, angle);
  }

  // The rotation by x about the x axis, then y about y, then z about z (radians):
  // Rz · Ry · Rx in column form.
  static Quaternion FromEuler(float x, float y, float z);
  // Roll about z first, then pitch about x, then yaw about y: Ry · Rx · Rz in column
  // form.
  static Quaternion FromYawPitchRoll(float yaw, float pitch, float roll);

  // In place: RotateX(a) makes this × Rx(a) in column form (the new turn applied
  // before this one, about the local axis); PreRotateX(a) makes Rx(a) × this (after
  // it, about the world axis).
  Quaternion& RotateX(float angle);
  Quaternion& RotateY(float angle);
  Quaternion& PreRotateX(float angle);
  Quaternion& PreRotateY(float angle);
  Quaternion& PreRotateZ(float angle);

  // this = the rotation of m's upper 3×3 block (row-vector convention); the inverse of
  // Matrix4::SetRotation for unit quaternions.
  Quaternion& FromMatrix(const Matrix4& m);
  // The angles that FromEuler takes back (radians: about x, y, z), read through the
  // inverse trigonometric functions; y is held to ±π/2 at the poles.
  Vector3 ToAngles() const;
  // The yaw, pitch and roll (radians, as x, y, z) that FromYawPitchRoll takes back;
  // pitch is held to ±π/2 at the poles.
  Vector3 ToYawPitchRoll() const;
  // The 4×4 identity with this rotation (Matrix4::SetRotation).
  Matrix4 ToMatrix() const;

  constexpr Quaternion Conjugate() const { return {-x, -y, -z, w}; }
  constexpr float Dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float Length() const;
  Quaternion& Normalize();

  // Spherical interpolation in place from this towards b by t, along the shorter arc;
  // plain linear weights when the two are (nearly) parallel. Not normalised.
  Quaternion& Slerp(const Quaternion& b, float t);
  // out = a copy of a slerped towards b by t.
  static Quaternion& Interpolate(const Quaternion& a, const Quaternion& b, float t, Quaternion& out);
};

}  // namespace base

using base::Quaternion;
