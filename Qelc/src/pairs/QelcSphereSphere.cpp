// Two spheres: one contact along the line of their centres.
#include <algorithm>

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

// Spheres at cA, cB with radii summing to R, d = cB - cA, relative velocity v = vB - vA: they
// touch when |d + t v|² = R², a t² + 2 b t + c = 0 with a = |v|², b = d·v, c = |d|² - R²;
// touching or overlapping (c <= 0): time 0; not closing (b >= 0, a < 1e-14) or passing each
// other (D = b² - a c < 0): none; else the first root t = (-b - √D)/a, when within dt.
int QelcSphereSphereSafeTime(QelcModelPair* pair, double dt, QelcSafeTimeResult* result) {
  QelcPairModels m{};
  if (!QelcPairSafeTimeBegin(__func__, pair, dt, result, QelcSphereGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  result->time = dt;
  const double R = QelcSphereGetRadius(m.geometryA) + QelcSphereGetRadius(m.geometryB);
  const lsVec3 cA = {m.transformA->m[3][0], m.transformA->m[3][1], m.transformA->m[3][2]};
  const lsVec3 cB = {m.transformB->m[3][0], m.transformB->m[3][1], m.transformB->m[3][2]};
  const lsVec3 d = lsv::sub(cB, cA);
  const lsVec3 v = lsv::sub(QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.b)),
                            QelcPairVelocity(QelcModelGetLinearVelocityPtr(m.a)));
  const double c = lsv::dot(d, d) - R * R;
  const double a = lsv::dot(v, v);
  // A speed that is not finite bounds nothing.
  if (c <= 0.0 || !std::isfinite(a)) {
    result->time = 0.0;
    return 1;
  }
  const double b = lsv::dot(d, v);
  const double D = b * b - c * a;
  if (a < 1e-14 || b >= 0.0 || D < 0.0) return 0;
  const double t = (-b - std::sqrt(D)) / a;
  if (!(t <= dt)) return 0;
  result->time = std::max(t, 0.0);
  return 1;
}

int QelcSphereSphereRegisterInteraction() {
  return QelcPairRegister(QelcSphereGetTypeId(), QelcSphereGetTypeId(), QelcSphereSphereIntersect,
                          QelcSphereSphereSafeTime);
}
