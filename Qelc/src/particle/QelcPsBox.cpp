// Particles against a box: each particle a sphere against the box through OverlapOBBSphere.
#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsPairsInternal.h"

// In the box's frame (half extents h): touching when the centre lies within r + tol of the box;
// beyond tol outside, the nearest box point (kind 3 - axes outside); else the face of least
// penetration (kind 2).
int QelcPsBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcBoxGetTypeId(), p)) return 0;
  const double* radii = QelcBoxGetRadii(p.shapeGeometry);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  const double tol = p.tolerance;
  return QelcPsShapeIntersect(p, result, [&](const lsVec3& c, double r, QelcPsShapeContact& out) {
    lsVec3 towards;
    short word;
    if (!OverlapOBBSphere(out.separation, towards, out.point, word, tol, h, r, c)) return false;
    out.normal = {-towards.x, -towards.y, -towards.z};
    out.kind = static_cast<uint8_t>(word & 0xFF);
    return true;
  });
}

int QelcPsBoxRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcBoxGetTypeId(), QelcPsBoxIntersect, nullptr);
}
