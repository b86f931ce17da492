/*
 * Interpolates a scalar linearly over scattered (x, y) samples. add gathers positions and values
 * in two parallel arrays, build triangulates the positions, and get finds the triangle around a
 * point and blends the values at its corners. The calls must come in that order: once mBuilt is
 * set add takes no more samples, and until then get answers 0.0. A copy takes over the samples and
 * triangulates them again, since each object owns and deletes its own triangulation.
 */
#include <Zy/ZyInterpolatedFunction2d>

#include "QelCheck.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Zy {

namespace {

// Weights of a point inside its triangle are >= 0; this much below 0 still counts as inside
// (rounding, and qhull's joggle of the input near shared edges).
constexpr double kInsideTolerance = 1e-7;

// The ends may come in either order, so a range given as 5 to 2 still holds 3. NaN fails both
// comparisons, which is how add turns away a NaN coordinate.
bool between(double value, double end0, double end1) {
  return (end0 <= value && value <= end1) || (end1 <= value && value <= end0);
}

double clampTo(double value, double end0, double end1) {
  return std::clamp(value, std::min(end0, end1), std::max(end0, end1));
}

}  // namespace

ZyInterpolatedFunction2d::ZyInterpolatedFunction2d() : ZyInterpolatedFunction2d(-DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX) {}

ZyInterpolatedFunction2d::ZyInterpolatedFunction2d(double minX, double maxX, double minY, double maxY)
    : mMinX(minX), mMaxX(maxX), mMinY(minY), mMaxY(maxY), mTriangulation(new ZyDelaunayTriangulation2d) {}

ZyInterpolatedFunction2d::ZyInterpolatedFunction2d(const ZyInterpolatedFunction2d& other)
    : mMinX(other.mMinX),
      mMaxX(other.mMaxX),
      mMinY(other.mMinY),
      mMaxY(other.mMaxY),
      mPositions(other.mPositions),
      mValues(other.mValues),
      mTriangulation(new ZyDelaunayTriangulation2d) {
  if (other.mBuilt) build();
}

ZyInterpolatedFunction2d& ZyInterpolatedFunction2d::operator=(const ZyInterpolatedFunction2d& other) {
  if (this == &other) return *this;
  delete mTriangulation;
  // Must be cleared before the build below, which would otherwise return at once and leave the new
  // triangulation unbuilt.
  mBuilt = false;
  copySamples(other);
  mTriangulation = new ZyDelaunayTriangulation2d;
  if (other.mBuilt) build();
  return *this;
}

ZyInterpolatedFunction2d::~ZyInterpolatedFunction2d() { delete mTriangulation; }

void ZyInterpolatedFunction2d::copySamples(const ZyInterpolatedFunction2d& other) {
  mMinX = other.mMinX;
  mMaxX = other.mMaxX;
  mMinY = other.mMinY;
  mMaxY = other.mMaxY;
  mPositions = other.mPositions;
  mValues = other.mValues;
}

bool ZyInterpolatedFunction2d::inDomain(double x, double y) const {
  return between(x, mMinX, mMaxX) && between(y, mMinY, mMaxY);
}

void ZyInterpolatedFunction2d::add(double x, double y, double value) {
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", mBuilt, , "table already built. Added data will not be considered.\n");
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", !inDomain(x, y), , "coordinates out of range.\n");
  // A non-finite value would spread into every value interpolated over its triangles.
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", !std::isfinite(value), , "value is not finite.\n");
  mPositions.push_back(ZyMath::Vector2T<double>(x, y));
  mValues.push_back(value);
}

bool ZyInterpolatedFunction2d::build() {
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", mBuilt, true, "table already built.\n");
  if (!mTriangulation->build(mPositions.size(), mPositions.data()))
    return QelRefuseIn("ZyInterpolatedFunction2d", __func__,
                       "an error occurred while trying to build the triangulation.\n");
  // Set only on success, so after a failure get keeps refusing. From here the samples stay fixed,
  // which keeps the triangulation's indices matched to mPositions and mValues.
  mBuilt = true;
  return true;
}

double ZyInterpolatedFunction2d::get(double x, double y) const {
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", !mBuilt, 0.0, "table not built.\n");
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", !std::isfinite(x) || !std::isfinite(y), 0.0, "point is not finite.\n");
  // With x limited to 0 to 10, x = 12 is read as 10. The moved point can still fall outside the
  // samples and be refused below.
  if (!inDomain(x, y)) {
    x = clampTo(x, mMinX, mMaxX);
    y = clampTo(y, mMinY, mMaxY);
  }
  const ZyMath::Vector2T<double> p(x, y);
  int idx[3] = {-1, -1, -1};
  mTriangulation->locatePointInTriangulation(p, idx);
  const bool found = idx[0] >= 0 && idx[1] >= 0 && idx[2] >= 0;
  double w[3] = {0.0, 0.0, 0.0};
  if (found)
    computeBarycentricCoords(mPositions[idx[0]], mPositions[idx[1]], mPositions[idx[2]], p, &w[0], &w[1], &w[2]);
  // found is tested as well because the weights of an unlocated point are still 0 and would pass
  // the tolerance, leaving -1 as an index below.
  QEL_REFUSE_IN("ZyInterpolatedFunction2d", !found || std::min({w[0], w[1], w[2]}) < -kInsideTolerance, 0.0,
                "point (%g, %g) lies outside the samples.\n", x, y);
  // Weights 0.2, 0.3 and 0.5 on values 10, 20 and 40 give 2 + 6 + 20 = 28.
  return w[0] * mValues[idx[0]] + w[1] * mValues[idx[1]] + w[2] * mValues[idx[2]];
}

}  // namespace Zy
