// Two spheres: one contact along the line of their centres.
#include "QelcPairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// Spheres of radii rA, rB at cA, cB, d = cA - cB:
//   n = d/|d| ((0, 0, 1) for coincident centres), separation = |d| - rA - rB,
//   contact at cA - rA·n (on A), word 0x0303, both feature indices 0.
// With the area flag, group 0 gets the disc of the smaller sphere. As sphere-plane, the capacity
// alone says whether the contact can be served.
int QelcSphereSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double rA = QelcSphereGetRadius(m.geometryA);
  const double rB = QelcSphereGetRadius(m.geometryB);
  const lsVec3 cA = {m.transformA->m[3][0], m.transformA->m[3][1], m.transformA->m[3][2]};
  const lsVec3 cB = {m.transformB->m[3][0], m.transformB->m[3][1], m.transformB->m[3][2]};
  lsVec3 n = lsv::sub(cA, cB);
  double distance = 0.0;
  if (lsv::dot(n, n) != 0.0) {
    distance = lsv::length(n);
    n = lsv::scale(n, 1.0 / distance);
  } else {
    n = {0.0, 0.0, 1.0};
  }
  const double separation = distance - rA - rB;
  if (!(separation <= m.tolerance)) return 0;
  QelcPairContact contact;
  contact.position = lsv::along(cA, -rA, n);
  contact.normal = n;
  contact.separation = separation;
  contact.featureWord = 0x0303;
  return QelcPairWriteSingleContact(pair, result, contact, rA < rB ? rA : rB, QelcPairRoomRule::kCapacityAlone);
}

// The least form: the pair may touch from the start of the step.
// stand-in: the primitive pairs' safe times
int QelcSphereSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  return QelcPairLeastSafeTime(__func__, pair, dt, result);
}

int QelcSphereSphereRegisterInteraction() {
  return QelcPairRegister(QelcSphereGetTypeId(), QelcSphereGetTypeId(), QelcSphereSphereIntersect,
                          QelcSphereSphereSafeTime);
}
