// A cylinder inside a sphere hole: four points of its rims beyond the ball's surface, the two
// on the side facing the hole's centre and the two opposite.
#include <cmath>

#include "QelcHolePairsInternal.h"

// Apart only when wholly outside the ball: the cylinder's point nearest c farther than R.
int QelcSphereHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereHoleGetTypeId(), QelcCylinderGetTypeId(), m)) return 0;
  const double R = QelcSphereHoleGetRadius(m.geometryA);
  const double r = QelcCylinderGetRadius(m.geometryB), H = QelcCylinderGetHalfHeight(m.geometryB);
  const lsVec3 c = lsv::row(*m.transformA, 3), d = lsv::sub(lsv::row(*m.transformB, 3), c);
  const lsVec3 b0 = lsv::row(*m.transformB, 0), b2 = lsv::row(*m.transformB, 2);
  lsVec3 local;  // c in the cylinder's frame
  m.transformB->inverseTransform(c, local);
  const double rhoC = std::hypot(local.x, local.y);
  const double gapAxis = std::fmax(0.0, std::fabs(local.z) - H), gapSide = std::fmax(0.0, rhoC - r);
  if (gapAxis * gapAxis + gapSide * gapSide > R * R) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  // w = (d·b2)·b2 - d: across the axis, from the axis towards the hole's centre.
  const lsVec3 w = lsv::sub(lsv::scale(b2, lsv::dot(d, b2)), d);
  const double w2 = lsv::length2(w);
  const lsVec3 offset = w2 >= 1e-14 ? lsv::scale(w, r / std::sqrt(w2)) : lsv::scale(b0, r);
  const lsVec3 top = lsv::along(d, H, b2), bottom = lsv::along(d, -H, b2);
  const lsVec3 points[4] = {lsv::add(top, offset), lsv::sub(top, offset), lsv::sub(bottom, offset),
                            lsv::add(bottom, offset)};
  return QelcSphereHoleWallContacts(pair, result, c, R, points, 4);
}

int QelcSphereHoleCylinderRegisterInteraction() {
  return QelcPairRegister(QelcSphereHoleGetTypeId(), QelcCylinderGetTypeId(), QelcSphereHoleCylinderIntersect,
                          nullptr);
}
