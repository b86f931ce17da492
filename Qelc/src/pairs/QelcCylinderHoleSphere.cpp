// A sphere inside a cylinder hole: a side contact on the wall (or its rim beyond an end plane)
// and an end contact on the nearer end face, or on the farther one through an open end. Written
// straight into the result.
#include <cmath>

#include "QelcHolePairsInternal.h"

// c the sphere's centre in the hole's frame, s its radius, rho = |c_xy|:
//   side gap R - rho - s, end gap H - |c_z| - s; no tolerance, a contact needs overlap.
int QelcCylinderHoleSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCylinderHoleGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const double R = QelcCylinderHoleGetRadius(m.geometryA), H = QelcCylinderHoleGetHalfHeight(m.geometryA);
  const double s = QelcSphereGetRadius(m.geometryB);
  const lsVec3 c = QelcPairCentreOfBInA(m);
  const double rho = std::hypot(c.x, c.y);
  if (rho > R) return 0;
  const double sideGap = R - rho - s, endGap = H - std::fabs(c.z) - s;
  if (sideGap > 0.0 && endGap > 0.0) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  const int maxCount = pair->request->contactMaxCount;
  const int n = result->capacity < maxCount ? result->capacity : maxCount;
  QelcHoleCandidates out = {result->contacts, result->contacts + n};

  if (sideGap < 0.0 && rho > 0.0) {
    const double qz = std::fabs(c.z) > H ? std::copysign(H, c.z) : c.z;
    const lsVec3 Q = {R * c.x / rho, R * c.y / rho, qz};
    const lsVec3 cQ = lsv::sub(Q, c);
    const double d = lsv::length(cQ);
    if (d > 0.0 && d - s < 0.0) out.add(Q, lsv::scale(cQ, 1.0 / d), d - s, kQelcContactSurfaceA);
  }
  if (endGap < 0.0) {
    const double near = c.z >= 0.0 ? 1.0 : -1.0;  // +1 the top, -1 the bottom
    const unsigned flags = QelcCylinderHoleGetFlags(m.geometryA);
    if (!QelcHoleFaceRemoved(flags, near > 0.0 ? 0 : 1)) {
      // A centre past the face's plane is pushed on out through it.
      const bool passed = endGap < -s;
      out.add(lsVec3{c.x, c.y, near * H}, lsVec3{0.0, 0.0, passed ? -near : near},
              passed ? std::fabs(c.z) - s - H : endGap, kQelcContactSurfaceA);
    } else {
      const double farGap = std::fabs(c.z) + H - s;
      if (farGap < 0.0) out.add(lsVec3{c.x, c.y, -near * H}, lsVec3{0.0, 0.0, -near}, farGap, kQelcContactSurfaceA);
    }
  }
  const int count = static_cast<int>(out.next - result->contacts);
  lsVec3 summed = QelcHoleContactsToWorld(m, result->contacts, count);
  summed.normalize();
  result->normal = summed;
  result->contactCount = count;
  return 1;
}

int QelcCylinderHoleSphereRegisterInteraction() {
  return QelcPairRegister(QelcCylinderHoleGetTypeId(), QelcSphereGetTypeId(), QelcCylinderHoleSphereIntersect,
                          nullptr);
}
