// Particles against a cylinder (radius R, half height h along its z).
#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsPairsInternal.h"

// The end or the side (QelcPsEndOrSide); a particle beside the rim, outside both the side and
// the end and not deeper than its radius, is measured to the rim point
//   e = (R·x/d, R·y/d, ±h),  v = e - c,  E = |v| - r,
// which wins when E exceeds the end's or side's separation (touching when E <= tol): normal
// -v/|v|, kind 1.
int QelcPsCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcCylinderGetTypeId(), p)) return 0;
  const double R = QelcCylinderGetRadius(p.shapeGeometry);
  const double h = QelcCylinderGetHalfHeight(p.shapeGeometry);
  const double tol = p.tolerance;
  return QelcPsShapeIntersect(p, result, [&](const lsVec3& c, double r, QelcPsShapeContact& out) {
    double candidate;
    bool axial;
    if (!QelcPsEndOrSide(c, r, R, h, tol, candidate, axial)) return false;
    const double d = std::hypot(c.x, c.y);
    if (candidate >= -r && d > R && std::fabs(c.z) > h) {
      const lsVec3 e = {R * c.x / d, R * c.y / d, c.z > 0.0 ? h : -h};
      const lsVec3 v = {e.x - c.x, e.y - c.y, e.z - c.z};
      const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
      const double E = length - r;
      if (E > candidate) {
        if (E > tol) return false;
        out.point = e;
        out.normal = {-v.x / length, -v.y / length, -v.z / length};
        out.separation = E;
        out.kind = 1;
        return true;
      }
    }
    QelcPsEndOrSideContact(c, r, candidate, axial, out);
    return true;
  });
}

int QelcPsCylinderRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcCylinderGetTypeId(), QelcPsCylinderIntersect, nullptr);
}
