#pragma once
// Axis-aligned box given by its minimum and maximum corners. The default box is empty:
// min = +largest value and max = −largest value on every axis, so expanding it by anything
// gives that thing's box; a box with min > max on any axis counts as empty.
#include <ZyMath/Matrix44T.h>
#include <ZyMath/Vector3T.h>
#include <ZyMath/ZyTransform.h>

#include <algorithm>
#include <limits>

namespace ZyMath {

template <typename T>
class BoundingBoxT {
 public:
  using value_type = T;

  Vector3T<T> min;
  Vector3T<T> max;

  constexpr BoundingBoxT()
      : min(std::numeric_limits<T>::max(), std::numeric_limits<T>::max(), std::numeric_limits<T>::max()),
        max(-std::numeric_limits<T>::max(), -std::numeric_limits<T>::max(), -std::numeric_limits<T>::max()) {}
  constexpr BoundingBoxT(const Vector3T<T>& minCorner, const Vector3T<T>& maxCorner) : min(minCorner), max(maxCorner) {}

  constexpr bool isEmpty() const { return min[0] > max[0] || min[1] > max[1] || min[2] > max[2]; }
  constexpr bool operator==(const BoundingBoxT& o) const { return min == o.min && max == o.max; }
  constexpr bool operator!=(const BoundingBoxT& o) const { return !(*this == o); }

  constexpr Vector3T<T> getCenter() const { return (min + max) * T(0.5); }
  // max − min: the full side lengths.
  constexpr Vector3T<T> getSize() const { return max - min; }
  // Corner i takes max on axis k when bit k of i is set, min otherwise.
  constexpr Vector3T<T> getCorner(int i) const {
    return Vector3T<T>((i & 1) ? max[0] : min[0], (i & 2) ? max[1] : min[1], (i & 4) ? max[2] : min[2]);
  }

  void expand(const Vector3T<T>& p) {
    for (int k = 0; k < 3; ++k) {
      min[k] = std::min(min[k], p[k]);
      max[k] = std::max(max[k], p[k]);
    }
  }
  // An empty box adds nothing.
  void expand(const BoundingBoxT& b) {
    if (b.isEmpty()) return;
    expand(b.min);
    expand(b.max);
  }

  // Replaces the box by the tightest box around its image under the affine map
  // p -> p·R + t (rows 0 to 2 and row 3 of m; column 3 is not read). Per axis j the image
  // spans t_j + Σ_i min/max(R_ij·min_i, R_ij·max_i). Zero entries are skipped so that an
  // infinite extent along an axis the map drops does not turn into NaN. An empty box stays
  // empty.
  void transform(const Matrix44T<T>& m) {
    if (isEmpty()) return;
    Vector3T<T> lo(m(3, 0), m(3, 1), m(3, 2));
    Vector3T<T> hi = lo;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const T r = m(i, j);
        if (r == T(0)) continue;
        const T a = r * min[i], b = r * max[i];
        lo[j] += std::min(a, b);
        hi[j] += std::max(a, b);
      }
    min = lo;
    max = hi;
  }
  void transform(const Zy::ZyTransform& t) { transform(Matrix44T<T>(Matrix44T<double>(t.data()))); }
};

}  // namespace ZyMath
