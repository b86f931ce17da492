// A capsule against a sphere: one contact where the sphere meets the capsule's end spheres or its
// straight part; only when they overlap or touch.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

// Below this share of the sphere radius the sphere centre counts as lying on the capsule's axis
// or end centre: the direction is then a fixed one.
constexpr double kOnAxisShare = 0.001;

// The sphere lies beyond the box of the capsule grown by the sphere.
bool outOfReach(double rc, double h, double rs, const lsVec3& c) {
  const double R = rc + rs;
  return !(std::fabs(c.z) <= h + R) || !(std::fmax(std::fabs(c.x), std::fabs(c.y)) <= R);
}

// Sphere against the straight part (|c.z| < h): the normal across the axis towards it
// (a fixed one for a centre on the axis), separation rho - (rc + rs). False when apart.
bool sideContact(double rc, double rs, const lsVec3& c, double& separation, lsVec3& normal) {
  const double rho = QelcPairTowardsAxis(c, kOnAxisShare * rs, normal);
  separation = rho - (rc + rs);
  return separation <= 0.0;
}

}  // namespace

// Capsule axis from (0, 0, -h) to (0, 0, h), radius rc; sphere rs at c; R = rc + rs.
//   end region |c.z| >= h: e = (0, 0, ±h), L = |c - e|, n = -(c - e)/L (along -±z on e),
//     separation L - R, capsule feature ±1;
//   side region: n = -(c.x, c.y, 0)/rho, separation rho - R, capsule feature 0;
//   point = c + (separation + rs)·n on the capsule's surface, word 0x0301.
bool OverlapCapsuleSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord, double const&,
                          double const& rc, double const& h, double const& rs, lsVec3 const& c, int& capsuleFeature,
                          int& surfaceIndex) {
  if (outOfReach(rc, h, rs, c)) return false;
  int feature = 0;
  double sep;
  lsVec3 n;
  if (std::fabs(c.z) >= h) {
    feature = c.z > 0.0 ? 1 : -1;
    const lsVec3 v = {c.x, c.y, c.z - feature * h};
    const double L = lsv::length(v);
    if (!(L <= rc + rs)) return false;
    // A centre on the end centre is pushed out along the axis.
    n = L > kOnAxisShare * rs ? lsv::scale(v, -1.0 / L) : lsVec3{0.0, 0.0, -static_cast<double>(feature)};
    sep = L - (rc + rs);
  } else if (!sideContact(rc, rs, c, sep, n)) {
    return false;
  }
  separation = sep;
  normal = n;
  point = lsv::along(c, sep + rs, n);
  featureWord = 0x0301;
  capsuleFeature = feature;
  surfaceIndex = 0;
  return true;
}

// The straight part alone; point = c + rs·n on the sphere's surface.
bool OverlapCapsuleSideSphere(double& separation, lsVec3& normal, lsVec3& point, short& featureWord,
                              double const&, double const& rc, double const& h, double const& rs, lsVec3 const& c) {
  if (outOfReach(rc, h, rs, c) || !(std::fabs(c.z) < h)) return false;
  double sep;
  lsVec3 n;
  if (!sideContact(rc, rs, c, sep, n)) return false;
  separation = sep;
  normal = n;
  point = lsv::along(c, rs, n);
  featureWord = 0x0301;
  return true;
}

int QelcCapsuleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCapsuleGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double rs = QelcSphereGetRadius(m.geometryB);
  double separation;
  lsVec3 normal, point;
  short word;
  int feature, surface;
  if (!OverlapCapsuleSphere(separation, normal, point, word, m.tolerance, QelcCapsuleGetRadius(m.geometryA),
                            QelcCapsuleGetHalfLength(m.geometryA), rs, QelcPairCentreOfBInA(m), feature, surface))
    return 0;
  return QelcPairWriteContactInA(pair, result, m, point, normal, separation, word, feature, rs);
}

// The capsule bounded by (r, r, r + half length), the sphere by (r, r, r).
int QelcCapsuleSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairBoxBoundSafeTime(__func__, pair, dt, result, QelcCapsuleGetTypeId(), QelcSphereGetTypeId(),
                                  [](const QelcPairModels& m, double* hA, double* hB) {
                                    QelcPairRoundBound(QelcCapsuleGetRadius(m.geometryA),
                                                       QelcCapsuleGetHalfLength(m.geometryA), hA);
                                    QelcPairRoundBound(QelcSphereGetRadius(m.geometryB), 0.0, hB);
                                  });
}

int QelcCapsuleSphereRegisterInteraction() {
  return QelcPairRegister(QelcCapsuleGetTypeId(), QelcSphereGetTypeId(), QelcCapsuleSphereIntersect,
                          QelcCapsuleSphereSafeTime);
}
