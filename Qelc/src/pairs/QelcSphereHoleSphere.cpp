// A sphere inside a sphere hole: one contact where it reaches past the ball's surface.
#include <cmath>

#include "QelcHolePairsInternal.h"

// d = m - c: separation R - (|d| + r) along d/|d| (the world z for a concentric sphere); apart
// beyond the tolerance, or wholly outside the ball (|d| > R + r).
int QelcSphereHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereHoleGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double R = QelcSphereHoleGetRadius(m.geometryA), r = QelcSphereGetRadius(m.geometryB);
  const lsVec3 c = lsv::row(*m.transformA, 3), d = lsv::sub(lsv::row(*m.transformB, 3), c);
  const double d2 = lsv::length2(d);
  double distance;
  lsVec3 normal;
  if (d2 < 1e-14) {
    distance = d2;
    normal = {0.0, 0.0, 1.0};
  } else {
    distance = std::sqrt(d2);
    normal = lsv::scale(d, 1.0 / distance);
  }
  const double separation = R - (distance + r);
  if (separation > m.tolerance || distance > R + r) return 0;
  QelcPairContact contact;
  contact.position = lsv::along(c, R, normal);
  contact.normal = normal;
  contact.separation = separation;
  contact.featureWord = 0x0303;
  return QelcPairWriteSingleContact(pair, result, contact, r, QelcPairRoomRule::kCapacityAlone);
}

int QelcSphereHoleSphereRegisterInteraction() {
  return QelcPairRegister(QelcSphereHoleGetTypeId(), QelcSphereGetTypeId(), QelcSphereHoleSphereIntersect, nullptr);
}
