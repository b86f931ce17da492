// The half-space shape over the low-level plane record.
#include <Zy/ZyGeometryTools>
#include <Zy/ZyPlane>
#include <ZyFoundation/ZyLog.h>

#include "QelCheck.h"
#include "QelcPrimitives.h"

namespace Zy {

namespace {

// Wraps the low-level plane record as a shape: the constructor creates the record and the queries
// pass it on with an optional transform. The least-squares fit uses no member of the plane; its
// result goes only to the caller's transform.
constexpr const char* kScope = "ZyPlane";

}  // namespace

ZyPlane::ZyPlane() { _setQelcGeometry(QelcPlaneCreate()); }

ZyGeometry* ZyPlane::clone() const { return const_cast<ZyPlane*>(this); }

void ZyPlane::getNormal(const double (*transform)[4], double normal[3]) const {
  QEL_REFUSE_IN(kScope, !normal, , "normal must not be null.\n");
  // The rows of four lie contiguously, so the address of the first element serves as a flat
  // pointer; the test keeps a null transform from being indexed.
  QelcPlaneGetNormal(getQelcGeometry(), transform ? &transform[0][0] : nullptr, normal);
}

void ZyPlane::getDistanceToPoint(const double (*transform)[4], const double point[3], double& distance) const {
  QEL_REFUSE_IN(kScope, !point, , "point must not be null.\n");
  distance = QelcPlaneGetDistanceToPoint(getQelcGeometry(), transform ? &transform[0][0] : nullptr, point);
}

// The normal is the eigenvector of the smallest eigenvalue of the points' covariance (column 2
// once sorted): row 2 of the frame, the other rows made orthonormal around it.
void ZyPlane::computeLeastSquaresPlane(const Vector3* points, unsigned long count, ZyTransform* transform) {
  // Tested before the pointers, so an empty set with null points ends here with a debug message.
  if (count == 0) {
    LogDebug("ZyPlane::computeSmallestEnclosing: insufficient number of points (%lu) specified.\n", count);
    return;
  }
  QEL_REFUSE_IN(kScope, !points || !transform, , "points and transform must not be null.\n");
  for (unsigned long i = 0; i < count; ++i)
    QEL_REFUSE_IN(kScope, !points[i].isFinite(), , "point %lu is not finite.\n", i);
  double axes[3][3], spread[3], covariance[3][3];
  Vector3 centroid;
  if (!ZyGeometryTools::performPrincipalComponentAnalysis(ZyGeometryTools::Points(points, points + count), axes,
                                                          spread, covariance, centroid)) {
    LogDebug("ZyPlane::computeLeastSquaresPlane: error performing principal component analysis.\n");
    LogDebug("ZyPlane::computeSmallestEnclosing: internal error computing least squares plane.\n");
    return;
  }
  // Built in a local and copied out last, so every early return leaves the caller's transform as
  // it was.
  ZyTransform fit = ZyTransform::kIdentity;
  // For points spread over the xy plane the smallest variance is along z, so row 2 becomes (0, 0,
  // 1) or (0, 0, -1).
  for (int c = 0; c < 3; ++c) fit(2, c) = axes[c][2];
  fit.makeOrthonormal(2);
  // A least-squares plane passes through the mean of its points.
  fit.setTranslation(centroid);
  *transform = fit;
}

void ZyPlane::computeLeastSquaresPlane(const ZyArray<Vector3>& points, ZyTransform* transform) {
  computeLeastSquaresPlane(points.begin(), points.size(), transform);
}

}  // namespace Zy
