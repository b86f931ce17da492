#pragma once
// Three-component vector of the high-level interface. The three values are contiguous
// (data() points at x), so a Vector3T<double> can be handed to functions taking double[3].
#include <cmath>
#include <cstddef>

namespace ZyMath {

template <typename T>
class Vector3T {
 public:
  using value_type = T;

  constexpr Vector3T() : m_v{T(0), T(0), T(0)} {}
  constexpr Vector3T(T x, T y, T z) : m_v{x, y, z} {}
  // Copies three values.
  explicit constexpr Vector3T(const T* p) : m_v{p[0], p[1], p[2]} {}
  template <typename U>
  explicit constexpr Vector3T(const Vector3T<U>& o) : m_v{T(o[0]), T(o[1]), T(o[2])} {}

  constexpr T& x() { return m_v[0]; }
  constexpr T& y() { return m_v[1]; }
  constexpr T& z() { return m_v[2]; }
  constexpr const T& x() const { return m_v[0]; }
  constexpr const T& y() const { return m_v[1]; }
  constexpr const T& z() const { return m_v[2]; }
  constexpr T& operator[](std::size_t i) { return m_v[i]; }
  constexpr const T& operator[](std::size_t i) const { return m_v[i]; }
  constexpr T* data() { return m_v; }
  constexpr const T* data() const { return m_v; }

  constexpr void set(T x, T y, T z) {
    m_v[0] = x;
    m_v[1] = y;
    m_v[2] = z;
  }

  constexpr Vector3T operator+(const Vector3T& o) const { return {m_v[0] + o.m_v[0], m_v[1] + o.m_v[1], m_v[2] + o.m_v[2]}; }
  constexpr Vector3T operator-(const Vector3T& o) const { return {m_v[0] - o.m_v[0], m_v[1] - o.m_v[1], m_v[2] - o.m_v[2]}; }
  constexpr Vector3T operator-() const { return {-m_v[0], -m_v[1], -m_v[2]}; }
  constexpr Vector3T operator*(T s) const { return {m_v[0] * s, m_v[1] * s, m_v[2] * s}; }
  constexpr Vector3T operator/(T s) const { return {m_v[0] / s, m_v[1] / s, m_v[2] / s}; }
  constexpr Vector3T& operator+=(const Vector3T& o) { return *this = *this + o; }
  constexpr Vector3T& operator-=(const Vector3T& o) { return *this = *this - o; }
  constexpr Vector3T& operator*=(T s) { return *this = *this * s; }
  constexpr Vector3T& operator/=(T s) { return *this = *this / s; }
  constexpr bool operator==(const Vector3T& o) const {
    return m_v[0] == o.m_v[0] && m_v[1] == o.m_v[1] && m_v[2] == o.m_v[2];
  }
  constexpr bool operator!=(const Vector3T& o) const { return !(*this == o); }

  constexpr T dot(const Vector3T& o) const { return m_v[0] * o.m_v[0] + m_v[1] * o.m_v[1] + m_v[2] * o.m_v[2]; }
  constexpr Vector3T cross(const Vector3T& o) const {
    return {m_v[1] * o.m_v[2] - m_v[2] * o.m_v[1], m_v[2] * o.m_v[0] - m_v[0] * o.m_v[2],
            m_v[0] * o.m_v[1] - m_v[1] * o.m_v[0]};
  }
  constexpr T length2() const { return dot(*this); }
  T length() const { return std::sqrt(length2()); }

  // Scales to unit length and returns the former length. A zero or non-finite vector is left
  // as it is (dividing would make it NaN); the returned length tells the caller.
  T normalize() {
    const T len = length();
    if (len > T(0) && std::isfinite(len)) *this *= T(1) / len;
    return len;
  }
  // Normalises only when the length exceeds epsilon; false (vector unchanged) otherwise.
  // length receives the former length either way.
  bool normalize(T epsilon, T& length) {
    length = this->length();
    if (!(length > epsilon) || !std::isfinite(length)) return false;
    *this *= T(1) / length;
    return true;
  }
  bool normalize(T epsilon) {
    T len;
    return normalize(epsilon, len);
  }

  // Index of the component of largest magnitude (the first on ties).
  int maxComponentIndex() const {
    const T a = std::fabs(m_v[0]), b = std::fabs(m_v[1]), c = std::fabs(m_v[2]);
    if (b > a) return c > b ? 2 : 1;
    return c > a ? 2 : 0;
  }

  // A unit vector orthogonal to this one. It is built by crossing with the world axis least
  // aligned with this vector, so it depends only on the direction and is well conditioned.
  // A zero or non-finite vector gives (1, 0, 0).
  Vector3T getOrthogonal() const {
    const Vector3T d = scaledToUnitMax();
    const T ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    Vector3T r;
    if (ax <= ay && ax <= az)
      r = Vector3T(T(0), d[2], -d[1]);  // d x (1, 0, 0)
    else if (ay <= az)
      r = Vector3T(-d[2], T(0), d[0]);  // d x (0, 1, 0)
    else
      r = Vector3T(d[1], -d[0], T(0));  // d x (0, 0, 1)
    if (r.normalize() == T(0)) return Vector3T(T(1), T(0), T(0));
    return r;
  }

  // Two unit vectors p and q such that (n, p, q), with n this vector normalised, is a
  // right-handed orthonormal basis: p = getOrthogonal(), q = n x p. The incoming values of p
  // and q are not read. A zero or non-finite vector gives p = (1, 0, 0), q = (0, 1, 0).
  void planeSpace(Vector3T& p, Vector3T& q) const {
    Vector3T n = scaledToUnitMax();
    if (n.normalize() == T(0)) {
      p = Vector3T(T(1), T(0), T(0));
      q = Vector3T(T(0), T(1), T(0));
      return;
    }
    p = n.getOrthogonal();
    q = n.cross(p);
    q.normalize();
  }

  // Splits this vector into its part along direction and the remainder
  // (along + rest == *this). A zero direction gives along = 0 and rest = *this.
  void project(const Vector3T& direction, Vector3T& along, Vector3T& rest) const {
    const T d2 = direction.length2();
    along = d2 > T(0) ? direction * (dot(direction) / d2) : Vector3T();
    rest = *this - along;
  }

  bool isFinite() const { return std::isfinite(m_v[0]) && std::isfinite(m_v[1]) && std::isfinite(m_v[2]); }

 private:
  // This vector divided by its largest magnitude, so that squaring cannot underflow or
  // overflow; zero when the vector is zero or not finite.
  Vector3T scaledToUnitMax() const {
    const T m = std::fmax(std::fabs(m_v[0]), std::fmax(std::fabs(m_v[1]), std::fabs(m_v[2])));
    if (!(m > T(0)) || !isFinite()) return Vector3T();
    return *this / m;
  }

  T m_v[3];
};

// The scalar does not take part in deduction, so 2.0 * a float vector works.
template <typename T>
constexpr Vector3T<T> operator*(typename Vector3T<T>::value_type s, const Vector3T<T>& v) {
  return v * s;
}

}  // namespace ZyMath
