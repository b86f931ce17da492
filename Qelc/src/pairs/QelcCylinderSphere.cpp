// A cylinder against a sphere: one contact on an end face, the side or the rim circle.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// Cylinder of radius r, faces at z = ±h; sphere rs at c; rho = |(c.x, c.y)|:
//   cap  = |c.z| - rs - h,        normal (0, 0, ∓1), word 0x0302 (contact up to the tolerance)
//   side = rho - r - rs,          normal -(c.x, c.y, 0)/rho, word 0x0303 (strictly below it)
//   rim  = |e - c| - rs with e = (r·c.x/rho, r·c.y/rho, ±h), normal (e - c)/|e - c|, word 0x0301
//          (up to it), tried when the centre lies beyond the rim both ways.
// The largest applicable gap decides; point = c + rs·normal on the sphere. The side's normal
// holds for every rho > 0; a centre exactly on the axis deep inside, where the side decides and
// has no direction, gets the fixed x axis.
bool OverlapCylSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord, double& sideRadius,
                      double const& tolerance, double const& r, double const& h, double const& rs, lsVec3 const& c) {
  const double tol = tolerance;
  const double cap = std::fabs(c.z) - rs - h;
  separation = cap;
  if (!(cap <= tol)) return false;
  lsVec3 towardsAxis;
  const double rho = QelcPairTowardsAxis(c, 0.0, towardsAxis);
  const double side = rho - r - rs;
  const bool sideCandidate = side > cap;
  const double value = sideCandidate ? side : cap;
  separation = value;
  if (sideCandidate && value > tol) return false;

  if (value >= -rs && rho > r && std::fabs(c.z) > h) {
    const lsVec3 e = {c.x * r / rho, c.y * r / rho, c.z > 0.0 ? h : -h};
    const lsVec3 toRim = lsv::sub(e, c);
    const double distance = lsv::length(toRim);
    const double rim = distance - rs;
    if (rim > value) {
      separation = rim;
      if (!(rim <= tol)) return false;
      normal = lsv::scale(toRim, 1.0 / distance);
      featureWord = 0x0301;
      sideRadius = 0.0;
      point = lsv::along(c, rs, normal);
      return true;
    }
  }
  if (sideCandidate) {
    if (!(side < tol)) return false;
    normal = towardsAxis;
    featureWord = 0x0303;
    sideRadius = r;
  } else {
    normal = {0.0, 0.0, c.z > 0.0 ? -1.0 : 1.0};
    featureWord = 0x0302;
    sideRadius = 0.0;
  }
  point = lsv::along(c, rs, normal);
  return true;
}

int QelcCylinderSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCylinderGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double rs = QelcSphereGetRadius(m.geometryB);
  double separation, sideRadius;
  lsVec3 normal, point;
  short word;
  if (!OverlapCylSphere(separation, normal, point, word, sideRadius, m.tolerance, QelcCylinderGetRadius(m.geometryA),
                        QelcCylinderGetHalfHeight(m.geometryA), rs, QelcPairCentreOfBInA(m)))
    return 0;
  // From the sphere's surface onto the cylinder's.
  return QelcPairWriteContactInA(pair, result, m, lsv::along(point, separation, normal), normal, separation, word, 0,
                                 rs);
}

// The cylinder bounded by (r, r, r + half height), the sphere by (r, r, r).
int QelcCylinderSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCylinderGetTypeId(), QelcSphereGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCylinderGetRadius(m.geometryA),
                                                       QelcCylinderGetHalfHeight(m.geometryA), hA);
                                    QelcPairRoundBound(QelcSphereGetRadius(m.geometryB), 0.0, hB);
                                  });
}

int QelcCylinderSphereRegisterInteraction() {
  return QelcPairRegister(QelcCylinderGetTypeId(), QelcSphereGetTypeId(), QelcCylinderSphereIntersect,
                          QelcCylinderSphereSafeTime);
}
