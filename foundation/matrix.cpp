#include "foundation/matrix.h"

#include <cmath>

namespace base {

const Matrix4 Matrix4::kIdentity{};

bool Matrix4::operator==(const Matrix4& o) const {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (m[i][j] != o.m[i][j]) return false;
  return true;
}

Matrix4& Matrix4::SetIdentity() {
  *this = kIdentity;
  return *this;
}

Matrix4& Matrix4::SetTranslation(const Vector3& v) {
  *this = kIdentity;
  m[3][0] = v.x;
  m[3][1] = v.y;
  m[3][2] = v.z;
  return *this;
}

Matrix4& Matrix4::SetScale(float s) {
  *this = kIdentity;
  m[0][0] = m[1][1] = m[2][2] = s;
  return *this;
}

Matrix4& Matrix4::SetScaleXYZ(const Vector3& v) {
  *this = kIdentity;
  m[0][0] = v.x;
  m[1][1] = v.y;
  m[2][2] = v.z;
  return *this;
}

Matrix4& Matrix4::SetRotation(const Quaternion& q) {
  *this = kIdentity;
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  m[0][0] = 1.0f - 2.0f * (y * y + z * z);
  m[0][1] = 2.0f * (x * y + z * w);
  m[0][2] = 2.0f * (x * z - y * w);
  m[1][0] = 2.0f * (x * y - z * w);
  m[1][1] = 1.0f - 2.0f * (x * x + z * z);
  m[1][2] = 2.0f * (y * z + x * w);
  m[2][0] = 2.0f * (x * z + y * w);
  m[2][1] = 2.0f * (y * z - x * w);
  m[2][2] = 1.0f - 2.0f * (x * x + y * y);
  return *this;
}

Matrix4& Matrix4::SetAxisAngle(const Vector3& axis, float angle) {
  return SetRotation(Quaternion::AxisAngle(axis, angle));
}

Matrix4& Matrix4::SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar) {
  const float ys = 1.0f / std::tan(fovY * 0.5f);
  const float depth = zFar / (zFar - zNear);
  *this = Matrix4(ys / aspect, 0, 0, 0, 0, ys, 0, 0, 0, 0, depth, 1, 0, 0, -zNear * depth, 0);
  return *this;
}

Matrix4& Matrix4::SetLookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
  const Vector3 zAxis = (target - eye).Normalized();
  const Vector3 xAxis = up.Cross(zAxis).Normalized();
  const Vector3 yAxis = zAxis.Cross(xAxis);
  *this = Matrix4(xAxis.x, yAxis.x, zAxis.x, 0, xAxis.y, yAxis.y, zAxis.y, 0, xAxis.z, yAxis.z, zAxis.z, 0,
                  -xAxis.Dot(eye), -yAxis.Dot(eye), -zAxis.Dot(eye), 1);
  return *this;
}

Matrix4& Matrix4::MultiplyFull(Matrix4& out, const Matrix4& b) const {
  Matrix4 r;  // out may be this or b
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
  out = r;
  return out;
}

Matrix4& Matrix4::Multiply(Matrix4& out, const Matrix4& b) const {
  // Rows 0–2 of this are directions and row 3 a point, so only row 3 picks up b's
  // translation. Whole rows are computed (four lanes at a time) and the last column
  // is fixed afterwards.
  Matrix4 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
  for (int j = 0; j < 4; ++j)
    r.m[3][j] = m[3][0] * b.m[0][j] + m[3][1] * b.m[1][j] + m[3][2] * b.m[2][j] + b.m[3][j];
  out = r;
  out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
  out.m[3][3] = 1.0f;
  return out;
}

Matrix4& Matrix4::MulAssign(const Matrix4& b) { return MultiplyFull(*this, b); }

Matrix4& Matrix4::operator*=(const Matrix4& b) { return Multiply(*this, b); }

Matrix4 Matrix4::operator*(const Matrix4& b) const {
  Matrix4 r;
  return MultiplyFull(r, b);
}

Matrix4& Matrix4::Translated(Matrix4& out, const Vector3& v) const {
  out = *this;
  out.m[3][0] += v.x;
  out.m[3][1] += v.y;
  out.m[3][2] += v.z;
  return out;
}

Matrix4& Matrix4::Scaled(Matrix4& out, float s) const {
  Matrix4 scale;
  return MultiplyFull(out, scale.SetScale(s));
}

Matrix4& Matrix4::ScaleBy(const Vector3& v) {
  Matrix4 scale;
  return MultiplyFull(*this, scale.SetScaleXYZ(v));
}

Matrix4& Matrix4::RotatedBy(Matrix4& out, const Quaternion& q) const {
  Matrix4 rotation;
  return MultiplyFull(out, rotation.SetRotation(q));
}

Matrix4& Matrix4::RotateBy(const Quaternion& q) { return RotatedBy(*this, q); }

Matrix4& Matrix4::RotatedAxisAngle(Matrix4& out, const Vector3& axis, float angle) const {
  Matrix4 rotation;
  return MultiplyFull(out, rotation.SetAxisAngle(axis, angle));
}

Vector3& Matrix4::GetTranslation(Vector3& out) const {
  out = {m[3][0], m[3][1], m[3][2]};
  return out;
}

Vector3& Matrix4::TransformPoint(Vector3& out, const Vector3& p) const {
  const Vector3 v = p;
  out.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + m[3][0];
  out.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + m[3][1];
  out.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + m[3][2];
  return out;
}

Vector3& Matrix4::TransformPointW(Vector3& out, const Vector3& p) const {
  const Vector3 v = p;
  const float w = v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + m[3][3];
  const float inv = 1.0f / w;
  TransformPoint(out, v);
  out *= inv;
  return out;
}

Vector3& Matrix4::TransformVector(Vector3& out, const Vector3& p) const {
  const Vector3 v = p;
  out.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0];
  out.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1];
  out.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2];
  return out;
}

}  // namespace base
