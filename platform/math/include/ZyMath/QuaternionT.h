#pragma once
// Rotation quaternion, scalar first: element 0 is w, 1 to 3 are x, y, z (the low layer's
// order). Products are Hamilton products: (a * b) rotates by b first, then by a.
// Rotation matrices here are in the row-vector convention of the transforms: row i is the
// image of axis i, a vector v maps to v·R.
#include <ZyMath/Vector3T.h>

#include <cmath>
#include <cstddef>

namespace ZyMath {

template <typename T>
class QuaternionT {
 public:
  using value_type = T;

  // The identity rotation.
  constexpr QuaternionT() : m_q{T(1), T(0), T(0), T(0)} {}
  constexpr QuaternionT(T w, T x, T y, T z) : m_q{w, x, y, z} {}
  // Copies four values, w first.
  explicit constexpr QuaternionT(const T* p) : m_q{p[0], p[1], p[2], p[3]} {}

  // Rotation by angle (radians, right-handed) about axis; the axis need not be of unit length.
  // A zero axis gives the identity.
  static QuaternionT fromAxisAngle(const Vector3T<T>& axis, T angle) {
    Vector3T<T> u = axis;
    if (u.normalize() == T(0)) return QuaternionT();
    const T s = std::sin(angle / T(2));
    return QuaternionT(std::cos(angle / T(2)), u[0] * s, u[1] * s, u[2] * s);
  }
  // From the rotation part of a row-convention 3x3 or 4x4 matrix (rows = rotated axes).
  // The result is of unit length; a slightly non-orthonormal input gives its nearest-looking
  // rotation, not a scaled quaternion.
  static QuaternionT fromMatrix33(const T (*r)[3]) {
    return fromRows([r](int i, int j) { return r[i][j]; });
  }
  static QuaternionT fromMatrix44(const T (*m)[4]) {
    return fromRows([m](int i, int j) { return m[i][j]; });
  }

  constexpr T& w() { return m_q[0]; }
  constexpr T& x() { return m_q[1]; }
  constexpr T& y() { return m_q[2]; }
  constexpr T& z() { return m_q[3]; }
  constexpr const T& w() const { return m_q[0]; }
  constexpr const T& x() const { return m_q[1]; }
  constexpr const T& y() const { return m_q[2]; }
  constexpr const T& z() const { return m_q[3]; }
  constexpr T& operator[](std::size_t i) { return m_q[i]; }
  constexpr const T& operator[](std::size_t i) const { return m_q[i]; }
  constexpr T* data() { return m_q; }
  constexpr const T* data() const { return m_q; }
  constexpr Vector3T<T> getVector() const { return {m_q[1], m_q[2], m_q[3]}; }

  constexpr QuaternionT operator*(const QuaternionT& b) const {
    const T aw = m_q[0], ax = m_q[1], ay = m_q[2], az = m_q[3];
    const T bw = b.m_q[0], bx = b.m_q[1], by = b.m_q[2], bz = b.m_q[3];
    return QuaternionT(aw * bw - ax * bx - ay * by - az * bz, aw * bx + ax * bw + ay * bz - az * by,
                       aw * by - ax * bz + ay * bw + az * bx, aw * bz + ax * by - ay * bx + az * bw);
  }
  constexpr QuaternionT& operator*=(const QuaternionT& b) { return *this = *this * b; }
  constexpr QuaternionT operator*(T s) const { return QuaternionT(m_q[0] * s, m_q[1] * s, m_q[2] * s, m_q[3] * s); }
  constexpr QuaternionT operator+(const QuaternionT& b) const {
    return QuaternionT(m_q[0] + b.m_q[0], m_q[1] + b.m_q[1], m_q[2] + b.m_q[2], m_q[3] + b.m_q[3]);
  }
  constexpr QuaternionT operator-() const { return QuaternionT(-m_q[0], -m_q[1], -m_q[2], -m_q[3]); }
  constexpr bool operator==(const QuaternionT& b) const {
    return m_q[0] == b.m_q[0] && m_q[1] == b.m_q[1] && m_q[2] == b.m_q[2] && m_q[3] == b.m_q[3];
  }
  constexpr bool operator!=(const QuaternionT& b) const { return !(*this == b); }

  constexpr T dot(const QuaternionT& b) const {
    return m_q[0] * b.m_q[0] + m_q[1] * b.m_q[1] + m_q[2] * b.m_q[2] + m_q[3] * b.m_q[3];
  }
  constexpr T length2() const { return dot(*this); }
  T length() const { return std::sqrt(length2()); }
  // Scales to unit length and returns the former length; a zero quaternion is left as it is.
  T normalize() {
    const T len = length();
    if (len > T(0) && std::isfinite(len)) *this = *this * (T(1) / len);
    return len;
  }

  constexpr QuaternionT getConjugate() const { return QuaternionT(m_q[0], -m_q[1], -m_q[2], -m_q[3]); }
  // conj(q) / |q|^2, so q * q.getInverse() is the identity for any nonzero q. The zero
  // quaternion has no inverse and is returned unchanged.
  constexpr QuaternionT getInverse() const {
    const T n = length2();
    if (n == T(0)) return *this;
    return getConjugate() * (T(1) / n);
  }

  // q v conj(q) / |q|^2: the rotation of q applied to v, exact for a non-unit q too.
  constexpr Vector3T<T> rotate(const Vector3T<T>& v) const {
    const T n = length2();
    if (n == T(0)) return v;
    const Vector3T<T> u = getVector();
    const Vector3T<T> t = u.cross(v) * (T(2) / n);  // v' = v + w t + u x t
    return v + t * m_q[0] + u.cross(t);
  }

  // Row-convention rotation (rows = rotated axes); a non-unit q is divided by |q|^2.
  void toMatrix33(T (*r)[3]) const {
    toRows([r](int i, int j, T value) { r[i][j] = value; });
  }
  // The whole 4x4: the rotation, a zero translation and column 3 = (0, 0, 0, 1).
  void toMatrix44(T (*m)[4]) const {
    toRows([m](int i, int j, T value) { m[i][j] = value; });
    m[0][3] = m[1][3] = m[2][3] = T(0);
    m[3][0] = m[3][1] = m[3][2] = T(0);
    m[3][3] = T(1);
  }

 private:
  template <typename Get>
  static QuaternionT fromRows(Get R) {
    // Shepperd's method: divide by the largest of the four candidates for stability.
    const T trace = R(0, 0) + R(1, 1) + R(2, 2);
    QuaternionT q;
    if (trace > T(0)) {
      const T s = std::sqrt(trace + T(1)) * T(2);
      q = QuaternionT(s / T(4), (R(1, 2) - R(2, 1)) / s, (R(2, 0) - R(0, 2)) / s, (R(0, 1) - R(1, 0)) / s);
    } else {
      int i = 0;
      if (R(1, 1) > R(0, 0)) i = 1;
      if (R(2, 2) > R(i, i)) i = 2;
      const int j = (i + 1) % 3, k = (i + 2) % 3;
      const T s = std::sqrt(std::fmax(T(0), T(1) + R(i, i) - R(j, j) - R(k, k))) * T(2);
      if (s == T(0)) return QuaternionT();  // not a rotation at all (zero matrix)
      q.m_q[0] = (R(j, k) - R(k, j)) / s;
      q.m_q[1 + i] = s / T(4);
      q.m_q[1 + j] = (R(i, j) + R(j, i)) / s;
      q.m_q[1 + k] = (R(i, k) + R(k, i)) / s;
    }
    q.normalize();
    return q;
  }

  template <typename Set>
  void toRows(Set out) const {
    const T w = m_q[0], x = m_q[1], y = m_q[2], z = m_q[3];
    T n = length2();
    n = n > T(0) ? T(1) / n : T(0);
    out(0, 0, (w * w + x * x - y * y - z * z) * n);
    out(0, 1, T(2) * (x * y + w * z) * n);
    out(0, 2, T(2) * (x * z - w * y) * n);
    out(1, 0, T(2) * (x * y - w * z) * n);
    out(1, 1, (w * w - x * x + y * y - z * z) * n);
    out(1, 2, T(2) * (y * z + w * x) * n);
    out(2, 0, T(2) * (x * z + w * y) * n);
    out(2, 1, T(2) * (y * z - w * x) * n);
    out(2, 2, (w * w - x * x - y * y + z * z) * n);
  }

  T m_q[4];
};

}  // namespace ZyMath
