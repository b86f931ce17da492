// A sphere against a plane: one contact at the sphere's point nearest the plane.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// Plane through o with unit normal n, sphere of radius r at c:
//   separation = (c - o)·n - r, contact at c - r·n (on the sphere), normal n, word 0x0203.
// The capacity alone says whether the contact can be served: a negative max count still gets it.
int QelcSpherePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereGetTypeId(), QelcPlaneGetTypeId(), m)) return 0;
  const double r = QelcSphereGetRadius(m.geometryA);
  const lsTransform& plane = *m.transformB;
  const lsVec3 n = {plane.m[2][0], plane.m[2][1], plane.m[2][2]};
  const lsVec3 c = {m.transformA->m[3][0], m.transformA->m[3][1], m.transformA->m[3][2]};
  const lsVec3 o = {plane.m[3][0], plane.m[3][1], plane.m[3][2]};
  const double separation = lsv::dot(lsv::sub(c, o), n) - r;
  if (!(separation <= m.tolerance)) return 0;
  QelcPairContact contact;
  contact.position = lsv::along(c, -r, n);
  contact.normal = n;
  contact.separation = separation;
  contact.featureWord = 0x0203;
  return QelcPairWriteSingleContact(pair, result, contact, r, QelcPairRoomRule::kCapacityAlone);
}

// Sphere of radius r at c over the plane through o with unit normal n, closing at s = -(vA - vB)·n:
//   gap g - r with g = (c - o)·n; touching or below (r >= g): time 0; not closing: none;
//   else the first touch at t = (g - r)/s, when within dt.
int QelcSpherePlaneSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, QelcSphereGetTypeId(), QelcPlaneGetTypeId(), m)) return 0;
  result->time = dt;
  const double r = QelcSphereGetRadius(m.geometryA);
  const lsTransform& plane = *m.transformB;
  const lsVec3 n = {plane.m[2][0], plane.m[2][1], plane.m[2][2]};
  const lsVec3 c = {m.transformA->m[3][0], m.transformA->m[3][1], m.transformA->m[3][2]};
  const lsVec3 o = {plane.m[3][0], plane.m[3][1], plane.m[3][2]};
  const double g = lsv::dot(lsv::sub(c, o), n);
  const lsVec3 v = lsv::sub(QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.a)),
                            QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.b)));
  const double closing = -lsv::dot(v, n);
  // A speed that is not finite bounds nothing.
  if (r >= g || !std::isfinite(closing)) {
    result->time = 0.0;
    return 1;
  }
  if (!(closing > 0.0)) return 0;
  const double t = (g - r) / closing;
  if (!(t <= dt)) return 0;
  result->time = t;
  return 1;
}

int QelcSpherePlaneRegisterInteraction() {
  return QelcPairRegister(QelcSphereGetTypeId(), QelcPlaneGetTypeId(), QelcSpherePlaneIntersect,
                          QelcSpherePlaneSafeTime);
}
