/*
 * Holds sixteen values in one flat array and builds products, transposes, inverses and point
 * mapping on it. Operations that yield a matrix fill a local result first and hand it over at the
 * end, so source and target may be the same object. getRigidInverse() is the cheap route and
 * relies on its caller, while getInverse() takes a general matrix and reports failure.
 * transformPoint() and transformVector() read only the first three columns and do not divide by a
 * fourth coordinate.
 */
#pragma once
// General 4x4 matrix, sixteen values row-major (element 4 * row + column), in the row-vector
// convention of the transforms: a point p maps to p·M, the translation sits in elements 12
// to 14, and M·N applies M first, then N.
#include <ZyMath/Vector3T.h>

#include <cmath>
#include <cstddef>

namespace ZyMath {

template <typename T>
class Matrix44T {
 public:
  using value_type = T;

  // The identity.
  constexpr Matrix44T() : m_e{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
  // Copies sixteen values, row-major.
  explicit constexpr Matrix44T(const T* m16) : m_e{} {
    for (int i = 0; i < 16; ++i) m_e[i] = m16[i];
  }
  explicit constexpr Matrix44T(const T (*m44)[4]) : m_e{} {
    // i / 4 is the row and i % 4 the column, so i = 6 reads m44[1][2].
    for (int i = 0; i < 16; ++i) m_e[i] = m44[i / 4][i % 4];
  }
  template <typename U>
  explicit constexpr Matrix44T(const Matrix44T<U>& o) : m_e{} {
    for (int i = 0; i < 16; ++i) m_e[i] = T(o[i]);
  }

  constexpr T& operator[](std::size_t i) { return m_e[i]; }
  constexpr const T& operator[](std::size_t i) const { return m_e[i]; }
  // Indices are not checked: (3, 1) is element 13, the y translation, while (0, 4) would land on
  // element 4, the start of row 1.
  constexpr T& operator()(int row, int col) { return m_e[4 * row + col]; }
  constexpr const T& operator()(int row, int col) const { return m_e[4 * row + col]; }
  constexpr T* data() { return m_e; }
  constexpr const T* data() const { return m_e; }

  constexpr bool operator==(const Matrix44T& o) const {
    // Exact comparison without a tolerance: a NaN makes a matrix unequal even to itself, and 0
    // equals -0.
    for (int i = 0; i < 16; ++i)
      if (m_e[i] != o.m_e[i]) return false;
    return true;
  }
  constexpr bool operator!=(const Matrix44T& o) const { return !(*this == o); }

  // this·b: this first, then b.
  constexpr Matrix44T operator*(const Matrix44T& b) const {
    Matrix44T r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        T s = T(0);
        // Row i of this meets column j of b. A translation by (1, 0, 0) times a scale by 2 gives 1
        // * 2 = 2 in element 12, so the move is scaled too; in the other order element 12 stays 1.
        for (int k = 0; k < 4; ++k) s += m_e[4 * i + k] * b.m_e[4 * k + j];
        r.m_e[4 * i + j] = s;
      }
    return r;
  }
  constexpr Matrix44T& operator*=(const Matrix44T& b) { return *this = *this * b; }

  constexpr Matrix44T getTranspose() const {
    Matrix44T r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r.m_e[4 * i + j] = m_e[4 * j + i];
    return r;
  }

  // Inverse of a rigid transform (orthonormal rotation, column 3 = (0, 0, 0, 1)):
  // R becomes Rᵀ and t becomes −t·Rᵀ. Nothing checks that the matrix is rigid.
  constexpr Matrix44T getRigidInverse() const {
    Matrix44T r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m_e[4 * i + j] = m_e[4 * j + i];
    // Component i is minus the dot product of t with row i of R. With rows (0, 1, 0), (-1, 0, 0),
    // (0, 0, 1) and t = (1, 2, 3) this gives (-2, 1, -3). Column 3 keeps its identity values from
    // r.
    for (int i = 0; i < 3; ++i)
      r.m_e[12 + i] = -(m_e[12] * m_e[4 * i] + m_e[13] * m_e[4 * i + 1] + m_e[14] * m_e[4 * i + 2]);
    return r;
  }

  // General inverse by cofactors. False (out unchanged) when the matrix is singular or the
  // result would not be finite.
  bool getInverse(Matrix44T& out) const {
    const T* a = m_e;
    T inv[16];
    // inv collects the cofactors already transposed, each a signed 3x3 determinant; the division
    // by the determinant follows below.
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along row 0, reusing the first column of inv. For a diagonal of 2, 2, 2, 1, inv[0]
    // is 4 and det is 2 * 4 = 8, so element 0 of the result is 4 / 8 = 0.5.
    const T det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == T(0) || !std::isfinite(det)) return false;
    const T s = T(1) / det;
    Matrix44T r;
    for (int i = 0; i < 16; ++i) {
      r.m_e[i] = inv[i] * s;
      // A tiny nonzero det can make s infinite, and a zero cofactor times infinity is NaN; out has
      // not been written yet, so it keeps its old value.
      if (!std::isfinite(r.m_e[i])) return false;
    }
    out = r;
    return true;
  }

  // p·R + t (column 3 ignored: affine use).
  constexpr Vector3T<T> transformPoint(const Vector3T<T>& p) const {
    return transformVector(p) + Vector3T<T>(m_e[12], m_e[13], m_e[14]);
  }
  // v·R.
  constexpr Vector3T<T> transformVector(const Vector3T<T>& v) const {
    // The translation row is left out, which suits directions and differences between points;
    // transformPoint() adds it on top.
    return Vector3T<T>(v[0] * m_e[0] + v[1] * m_e[4] + v[2] * m_e[8], v[0] * m_e[1] + v[1] * m_e[5] + v[2] * m_e[9],
                       v[0] * m_e[2] + v[1] * m_e[6] + v[2] * m_e[10]);
  }

 private:
  T m_e[16];
};

}  // namespace ZyMath
