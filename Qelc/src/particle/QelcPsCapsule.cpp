// Particles against a capsule (radius R, straight part from -h to +h along its z).
#include <ZyFoundation/ZyNumeric.h>

#include "QelcPrimitives.h"
#include "QelcPs.h"
#include "QelcPsPairs.h"
#include "QelcPsPairsInternal.h"

// Beyond an end (σ = sign z, |z| > h): the end sphere at (0, 0, σh), q = c - (0, 0, σh):
//   touching when |q|² <= (R + r + tol)²;  separation |q| - (R + r), normal q/|q| (σz at the
//   centre itself), kind 3.
// Along the straight part: the end or the side of a cylinder of the capsule's R and h.
int QelcPsCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPsPair p;
  if (!QelcPsPairBegin(__func__, pair, result, QelcCapsuleGetTypeId(), p)) return 0;
  const double R = QelcCapsuleGetRadius(p.shapeGeometry);
  const double h = QelcCapsuleGetHalfLength(p.shapeGeometry);
  const double tol = p.tolerance;
  return QelcPsShapeIntersect(p, result, [&](const lsVec3& c, double r, QelcPsShapeContact& out) {
    if (std::fabs(c.z) > h) {
      const double sigma = c.z > 0.0 ? 1.0 : -1.0;
      const lsVec3 q = {c.x, c.y, c.z - sigma * h};
      const double q2 = q.x * q.x + q.y * q.y + q.z * q.z;
      const double reach = R + r + tol;
      if (q2 > reach * reach) return false;
      lsVec3 outwards = {0.0, 0.0, sigma};
      out.separation = -(R + r);
      if (q2 > Zy::ZY_SMALL_REAL<double>::epsilon) {
        const double d = std::sqrt(q2);
        out.separation = d - (R + r);
        outwards = {q.x / d, q.y / d, q.z / d};
      }
      out.point = {c.x - (r + out.separation) * outwards.x, c.y - (r + out.separation) * outwards.y,
                   c.z - (r + out.separation) * outwards.z};
      out.normal = outwards;
      out.kind = 3;
      return true;
    }
    double candidate;
    bool axial;
    if (!QelcPsEndOrSide(c, r, R, h, tol, candidate, axial)) return false;
    QelcPsEndOrSideContact(c, r, candidate, axial, out);
    return true;
  });
}

int QelcPsCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcPsGetTypeId(), QelcCapsuleGetTypeId(), QelcPsCapsuleIntersect, nullptr);
}
