#pragma once
// 4×4 float matrices in the engine's one convention: points are row vectors multiplied
// on the left (p × M), rows 0–2 hold the rotated and scaled axes, row 3 the translation,
// a product A × B applies A first, projections are left-handed with depth 0 at the near
// plane and 1 at the far plane. The GPU layer converts to its own conventions once.

#include "foundation/quaternion.h"
#include "foundation/vector.h"

namespace base {

class Matrix4 {
 public:
  // Row by row: m[row][column].
  float m[4][4];

  static const Matrix4 kIdentity;

  // Identity.
  constexpr Matrix4()
      : m{{1.0f, 0.0f, 0.0f, 0.0f},
          {0.0f, 1.0f, 0.0f, 0.0f},
          {0.0f, 0.0f, 1.0f, 0.0f},
          {0.0f, 0.0f, 0.0f, 1.0f}} {}
  constexpr Matrix4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
                    float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33)
      : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}} {}

  float& operator()(int row, int column) { return m[row][column]; }
  float operator()(int row, int column) const { return m[row][column]; }
  bool operator==(const Matrix4& o) const;

  // Builders: each starts from the identity and returns *this.
  Matrix4& SetIdentity();
  Matrix4& SetTranslation(const Vector3& v);
  Matrix4& SetScale(float s);
  Matrix4& SetScaleXYZ(const Vector3& v);
  Matrix4& SetRotation(const Quaternion& q);  // q is not normalised first
  Matrix4& FromQuaternion(const Quaternion& q) { return SetRotation(q); }
  Matrix4& SetAxisAngle(const Vector3& axis, float angle);  // a unit axis is the caller's duty
  Matrix4& SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar);
  Matrix4& SetLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

  // Products. The "full" forms use all 16 entries; the affine forms take both matrices
  // as affine transforms and always yield the last column (0, 0, 0, 1).
  Matrix4& MultiplyFull(Matrix4& out, const Matrix4& b) const;  // out = this × b
  Matrix4& Multiply(Matrix4& out, const Matrix4& b) const;      // out = this × b, affine
  Matrix4& MulAssign(const Matrix4& b);                         // this = this × b, full
  Matrix4& operator*=(const Matrix4& b);                        // this = this × b, affine
  Matrix4 operator*(const Matrix4& b) const;                    // this × b, full

  Matrix4& Translated(Matrix4& out, const Vector3& v) const;    // out = this + v on row 3
  Matrix4& Scaled(Matrix4& out, float s) const;                 // out = this × scale(s)
  Matrix4& ScaleBy(const Vector3& v);                           // this = this × scale(v)
  Matrix4& RotatedBy(Matrix4& out, const Quaternion& q) const;  // out = this × R(q)
  Matrix4& RotateBy(const Quaternion& q);                       // this = this × R(q)
  Matrix4& RotatedAxisAngle(Matrix4& out, const Vector3& axis, float angle) const;

  Matrix4 Copy() const { return *this; }
  Vector3& GetTranslation(Vector3& out) const;
  Vector3 GetTranslation() const {
    Vector3 v;
    return GetTranslation(v);
  }

  // out = p × this as an affine transform (out may alias p).
  Vector3& TransformPoint(Vector3& out, const Vector3& p) const;
  // The homogeneous form: the fourth column gives w and every coordinate is divided by it.
  Vector3& TransformPointW(Vector3& out, const Vector3& p) const;
  // Direction: p × the upper 3×3 block, no translation.
  Vector3& TransformVector(Vector3& out, const Vector3& v) const;
};

}  // namespace base
