#pragma once
// Two-component vector (points in a plane, grid coordinates, tile resolutions). The two
// values are contiguous, so an array of n vectors is 2n values in a row.
#include <cmath>
#include <cstddef>

namespace ZyMath {

template <typename T>
class Vector2T {
 public:
  using value_type = T;

  constexpr Vector2T() : m_v{T(0), T(0)} {}
  constexpr Vector2T(T x, T y) : m_v{x, y} {}
  explicit constexpr Vector2T(const T* p) : m_v{p[0], p[1]} {}

  constexpr T& x() { return m_v[0]; }
  constexpr T& y() { return m_v[1]; }
  constexpr const T& x() const { return m_v[0]; }
  constexpr const T& y() const { return m_v[1]; }
  constexpr T& operator[](std::size_t i) { return m_v[i]; }
  constexpr const T& operator[](std::size_t i) const { return m_v[i]; }
  constexpr T* data() { return m_v; }
  constexpr const T* data() const { return m_v; }

  constexpr void set(T x, T y) {
    m_v[0] = x;
    m_v[1] = y;
  }

  constexpr Vector2T operator+(const Vector2T& o) const { return {m_v[0] + o.m_v[0], m_v[1] + o.m_v[1]}; }
  constexpr Vector2T operator-(const Vector2T& o) const { return {m_v[0] - o.m_v[0], m_v[1] - o.m_v[1]}; }
  constexpr Vector2T operator-() const { return {-m_v[0], -m_v[1]}; }
  constexpr Vector2T operator*(T s) const { return {m_v[0] * s, m_v[1] * s}; }
  constexpr Vector2T operator/(T s) const { return {m_v[0] / s, m_v[1] / s}; }
  constexpr Vector2T& operator+=(const Vector2T& o) { return *this = *this + o; }
  constexpr Vector2T& operator-=(const Vector2T& o) { return *this = *this - o; }
  constexpr Vector2T& operator*=(T s) { return *this = *this * s; }
  constexpr Vector2T& operator/=(T s) { return *this = *this / s; }
  constexpr bool operator==(const Vector2T& o) const { return m_v[0] == o.m_v[0] && m_v[1] == o.m_v[1]; }
  constexpr bool operator!=(const Vector2T& o) const { return !(*this == o); }

  constexpr T dot(const Vector2T& o) const { return m_v[0] * o.m_v[0] + m_v[1] * o.m_v[1]; }
  // z component of the 3-D cross product: twice the signed area of the triangle (0, this, o).
  constexpr T cross(const Vector2T& o) const { return m_v[0] * o.m_v[1] - m_v[1] * o.m_v[0]; }
  constexpr T length2() const { return dot(*this); }
  T length() const { return std::sqrt(length2()); }
  // Scales to unit length and returns the former length; a zero vector is left as it is.
  T normalize() {
    const T len = length();
    if (len > T(0) && std::isfinite(len)) *this *= T(1) / len;
    return len;
  }

 private:
  T m_v[2];
};

// The scalar does not take part in deduction, so 2.0 * a float vector works.
template <typename T>
constexpr Vector2T<T> operator*(typename Vector2T<T>::value_type s, const Vector2T<T>& v) {
  return v * s;
}

}  // namespace ZyMath
