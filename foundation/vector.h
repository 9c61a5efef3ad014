#pragma once
// Plain 2D and 3D float vectors. Points are row vectors multiplied on the left of a
// matrix (see matrix.h); x right, y up, z forward (left-handed).

#include <cmath>

namespace base {

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr Vector2& operator+=(const Vector2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  constexpr Vector2& operator-=(const Vector2& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  constexpr Vector2& operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
  }
  constexpr bool operator==(const Vector2&) const = default;

  constexpr float Dot(const Vector2& o) const { return x * o.x + y * o.y; }
  float Length() const { return std::sqrt(x * x + y * y); }
  // A zero-length vector stays zero rather than turning into NaNs.
  Vector2& Normalize() {
    const float len = Length();
    if (len > 0.0f) {
      x /= len;
      y /= len;
    }
    return *this;
  }
  Vector2 Normalized() const {
    Vector2 v = *this;
    return v.Normalize();
  }
  // Turns the vector in place by the angle (radians, x towards y).
  Vector2& Rotate(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float nx = x * c - y * s;
    y = y * c + x * s;
    x = nx;
    return *this;
  }
  // The angle (radians, 0..pi) between the vector and +y, negative on the side of +x;
  // 0 for a zero vector. Chart bearings rest on this sign.
  static float Angle(const Vector2& v) {
    const float length = v.Length();
    if (!(length > 0.0f)) return 0.0f;
    float cosine = v.y / length;
    if (cosine > 1.0f) cosine = 1.0f;
    if (cosine < -1.0f) cosine = -1.0f;
    const float a = std::acos(cosine);
    return v.x > 0.0f ? -a : a;
  }
};

constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector3& operator+=(const Vector3& o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  constexpr Vector3& operator-=(const Vector3& o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  constexpr Vector3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  constexpr bool operator==(const Vector3&) const = default;

  constexpr float Dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  constexpr Vector3 Cross(const Vector3& o) const {
    return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  float Length() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float LengthSquared() const { return x * x + y * y + z * z; }

  // A zero-length vector stays zero: lights and headings are built from vectors that
  // may legitimately be zero, and NaNs would spread through every later frame.
  Vector3& Normalize() {
    const float len = Length();
    if (len > 0.0f) {
      x /= len;
      y /= len;
      z /= len;
    }
    return *this;
  }
  Vector3 Normalized() const {
    Vector3 v = *this;
    return v.Normalize();
  }

  // True when every component differs by at most the tolerance.
  bool EqualsWithin(const Vector3& o, float tolerance) const {
    return std::fabs(x - o.x) <= tolerance && std::fabs(y - o.y) <= tolerance &&
           std::fabs(z - o.z) <= tolerance;
  }
  static bool EqualsWithin(const Vector3& a, const Vector3& b, float tolerance) {
    return a.EqualsWithin(b, tolerance);
  }

  // The heading about the y axis: 0 along +z, positive towards +x, negative towards
  // −x; 0 for a vector without an x or z part.
  float GetYaw() const {
    const float flat = std::sqrt(x * x + z * z);
    if (flat <= 0.0f) return 0.0f;
    const float c = z / flat;
    const float yaw = std::acos(c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c));
    return x > 0.0f ? yaw : -yaw;
  }

  // Turns about the y axis by `angle` radians: +z goes towards +x.
  Vector3& RotateY(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float nx = c * x + s * z;
    z = c * z - s * x;
    x = nx;
    return *this;
  }
  Vector3 RotatedY(float angle) const {
    Vector3 v = *this;
    return v.RotateY(angle);
  }
  // Turns about the x axis by `angle` radians: +y goes towards +z.
  Vector3& RotateX(float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const float ny = y * c - z * s;
    z = y * s + z * c;
    y = ny;
    return *this;
  }
  Vector3 RotatedX(float angle) const {
    Vector3 v = *this;
    return v.RotateX(angle);
  }

  static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
};

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }

// The same angle in (−π, π]. Wrapped by fmod, so a huge angle costs no more than a
// small one, with the bounds compared as the stepwise wrap compares them (π stays π,
// −π becomes π); a non-finite angle stays non-finite for the caller to refuse.
inline float WrapAngle(float angle) {
  constexpr float kPi = 3.14159265f, kTwoPi = 6.28318531f;
  if (!std::isfinite(angle) || (angle <= kPi && angle > -kPi)) return angle;
  angle = static_cast<float>(std::fmod(static_cast<double>(angle), static_cast<double>(kTwoPi)));
  if (angle > kPi) angle -= kTwoPi;
  if (angle <= -kPi) angle += kTwoPi;
  return angle;
}

}  // namespace base

// The maths types are used unqualified throughout the engine.
using base::Vector2;
using base::Vector3;
