#pragma once
// Six doubles, for wrenches (force, then torque or point) and six-dimensional normals.
// The values are contiguous and an array of n vectors is 6n doubles in a row.
#include <ZyMath/Vector3T.h>

#include <cmath>
#include <cstddef>

namespace ZyMath {

class Vector6 {
 public:
  constexpr Vector6() : m_v{0, 0, 0, 0, 0, 0} {}
  constexpr Vector6(double a, double b, double c, double d, double e, double f) : m_v{a, b, c, d, e, f} {}
  // first in elements 0 to 2, second in 3 to 5.
  constexpr Vector6(const Vector3T<double>& first, const Vector3T<double>& second)
      : m_v{first[0], first[1], first[2], second[0], second[1], second[2]} {}
  explicit constexpr Vector6(const double* p) : m_v{p[0], p[1], p[2], p[3], p[4], p[5]} {}

  constexpr double& operator[](std::size_t i) { return m_v[i]; }
  constexpr const double& operator[](std::size_t i) const { return m_v[i]; }
  constexpr double* data() { return m_v; }
  constexpr const double* data() const { return m_v; }

  constexpr Vector3T<double> getFirst() const { return {m_v[0], m_v[1], m_v[2]}; }
  constexpr Vector3T<double> getSecond() const { return {m_v[3], m_v[4], m_v[5]}; }
  constexpr void setFirst(const Vector3T<double>& v) {
    for (int i = 0; i < 3; ++i) m_v[i] = v[i];
  }
  constexpr void setSecond(const Vector3T<double>& v) {
    for (int i = 0; i < 3; ++i) m_v[3 + i] = v[i];
  }

  constexpr Vector6 operator+(const Vector6& o) const {
    Vector6 r;
    for (int i = 0; i < 6; ++i) r.m_v[i] = m_v[i] + o.m_v[i];
    return r;
  }
  constexpr Vector6 operator-(const Vector6& o) const { return *this + o * -1.0; }
  constexpr Vector6 operator-() const { return *this * -1.0; }
  constexpr Vector6 operator*(double s) const {
    Vector6 r;
    for (int i = 0; i < 6; ++i) r.m_v[i] = m_v[i] * s;
    return r;
  }
  constexpr Vector6& operator+=(const Vector6& o) { return *this = *this + o; }
  constexpr Vector6& operator-=(const Vector6& o) { return *this = *this - o; }
  constexpr Vector6& operator*=(double s) { return *this = *this * s; }
  constexpr bool operator==(const Vector6& o) const {
    for (int i = 0; i < 6; ++i)
      if (m_v[i] != o.m_v[i]) return false;
    return true;
  }
  constexpr bool operator!=(const Vector6& o) const { return !(*this == o); }

  constexpr double dot(const Vector6& o) const {
    double s = 0;
    for (int i = 0; i < 6; ++i) s += m_v[i] * o.m_v[i];
    return s;
  }
  constexpr double length2() const { return dot(*this); }
  double length() const { return std::sqrt(length2()); }
  // Scales to unit length and returns the former length; a zero vector is left as it is.
  double normalize() {
    const double len = length();
    if (len > 0.0 && std::isfinite(len)) *this *= 1.0 / len;
    return len;
  }

 private:
  double m_v[6];
};

constexpr Vector6 operator*(double s, const Vector6& v) { return v * s; }

}  // namespace ZyMath
