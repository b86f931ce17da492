#pragma once
// Tolerances and the equality test shared by the whole library.
#include <cmath>

namespace Zy {

template <typename T>
struct ZY_SMALL_REAL;

template <>
struct ZY_SMALL_REAL<double> {
  static constexpr double epsilon = 1e-12;
};

template <>
struct ZY_SMALL_REAL<float> {
  static constexpr float epsilon = 1e-6f;
};

// Equal within tol: relative to both values when both exceed tol, absolute otherwise.
// Any NaN makes the values different.
template <typename T>
inline bool ZY_ARE_EQUAL(T r, T m, T tol) {
  const T diff = std::fabs(r - m);
  if (std::fabs(r) > tol && std::fabs(m) > tol) return diff / std::fabs(r) <= tol && diff / std::fabs(m) <= tol;
  return diff <= tol;
}

template <typename T>
inline bool ZY_ARE_EQUAL(T r, T m) {
  return ZY_ARE_EQUAL(r, m, ZY_SMALL_REAL<T>::epsilon);
}

}  // namespace Zy
