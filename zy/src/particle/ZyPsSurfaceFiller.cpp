/*
 * Covers a rectangle, given by a centre, two axes and two side lengths, with a regular lattice of
 * particles at zero velocity. The constructor checks and stores the shape; fill writes the lattice
 * into the slots after the current particles and finishes with endFill.
 */
#include <Zy/ZyParticleSystem>
#include <Zy/ZyPsSurfaceFiller>

#include "QelCheck.h"

#include <algorithm>
#include <cmath>

namespace Zy {

namespace {

constexpr const char* kScope = "ZyPsSurfaceFiller";

void normalizeInPlace(float* a) {
  const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  if (length > 0.0f)
    for (int i = 0; i < 3; ++i) a[i] /= length;
}

// Lattice points along a side: trunc(length / d + 0.1), at least 1, at most n (when d is 0).
int pointsAlong(double length, double d, int n) {
  // Adding 0.1 keeps a quotient just under a whole number from losing a point. With d = 0, a
  // positive length gives infinity and so n, and a zero length gives NaN and so 1.
  const double q = length / d + 0.1;
  return q >= 1.0 ? static_cast<int>(std::min(q, static_cast<double>(n))) : 1;
}

}  // namespace

ZyPsSurfaceFiller::ZyPsSurfaceFiller(const float* centre, float* axis1, double length1, float* axis2, double length2,
                                     int count)
    : ZyPsFiller(0) {
  // A refused rectangle fills nothing.
  QEL_REFUSE_IN(kScope, !centre || !axis1 || !axis2, , "centre and axes must not be null.\n");
  // Written as a negated test so that NaN is refused too; finite lengths whose product overflows
  // also fail.
  QEL_REFUSE_IN(kScope, !(length1 >= 0.0 && length2 >= 0.0) || !std::isfinite(length1 * length2), ,
                "lengths must be finite and not negative.\n");
  mNumToFill = mNumToAdd = std::max(count, 0);
  // Changes the caller's arrays as well; a zero axis stays zero.
  normalizeInPlace(axis1);
  normalizeInPlace(axis2);
  std::copy(axis1, axis1 + 3, mAxis1);
  std::copy(axis2, axis2 + 3, mAxis2);
  std::copy(centre, centre + 3, mCentre);
  mLength1 = length1;
  mLength2 = length2;
}

void ZyPsSurfaceFiller::fill(ZyParticleSystem* ps) {
  if (!bind(ps)) return;
  const int n = mNumToAdd;
  int placed = 0;
  if (n > 0) {
    // d = sqrt(l1 * l2 / n): the side of the square each particle covers.
    const double d = std::sqrt(mLength1 * mLength2 / n);
    // Lengths 4 and 1 with n = 16 give d = 0.5 and 8 x 2 points. Lengths 1 and 1 with n = 5 give a
    // d of about 0.447 and 2 x 2 points, so only 4 are placed.
    const int m1 = pointsAlong(mLength1, d, n);
    const int m2 = pointsAlong(mLength2, d, n);
    const float h1 = static_cast<float>((m1 - 1) * d * 0.5);
    const float h2 = static_cast<float>((m2 - 1) * d * 0.5);
    float start[3];
    for (int k = 0; k < 3; ++k) start[k] = mCentre[k] - h1 * mAxis1[k] - h2 * mAxis2[k];
    const float delta[3] = {static_cast<float>(d), static_cast<float>(d), static_cast<float>(d)};
    const int first = ps->particleCount;
    VectorAccessor positions(ps, ps->positionIndex);
    VectorAccessor velocities(ps, ps->velocityIndex);
    for (int i = 0; i < m1 && placed < n; ++i) {
      for (int j = 0; j < m2 && placed < n; ++j) {
        float* p = positions[first + placed];
        float* v = velocities[first + placed];
        for (int k = 0; k < 3; ++k)
          p[k] = static_cast<float>(mAxis1[k] * i * d) + start[k] + static_cast<float>(mAxis2[k] * j * d);
        v[0] = v[1] = v[2] = 0.0f;
        addRandom(p, delta);
        ++placed;
      }
    }
  }
  // Only the particles that received a position become live.
  mNumToAdd = placed;
  endFill();
}

}  // namespace Zy
