// A capsule inside a sphere hole: one contact per end sphere reaching past the ball's surface,
// each with a group record of its own.
#include <cmath>

#include "QelcHolePairsInternal.h"
#include "lsSegmentDistance.h"

// e± = m ± L·b2 - c, the end centres from the hole's centre: separation R - (|e| + r) along
// e/|e|, a contact while at most the tolerance.
int QelcSphereHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcSphereHoleGetTypeId(), QelcCapsuleGetTypeId(), m)) return 0;
  const double R = QelcSphereHoleGetRadius(m.geometryA);
  const double r = QelcCapsuleGetRadius(m.geometryB), L = QelcCapsuleGetHalfLength(m.geometryB);
  if (r > R || L > R) return 0;
  const lsVec3 c = lsv::row(*m.transformA, 3), mid = lsv::row(*m.transformB, 3), b2 = lsv::row(*m.transformB, 2);
  const lsVec3 ends[2] = {lsv::sub(lsv::along(mid, L, b2), c), lsv::sub(lsv::along(mid, -L, b2), c)};
  const double inner = (R - r) * (R - r);
  if (lsv::length2(ends[0]) < inner && lsv::length2(ends[1]) < inner) return 0;
  const lsVec3 d = lsv::sub(mid, c);
  if (lsv::length2(d) > (L + R + r) * (L + R + r)) return 0;
  // Wholly outside the ball: the core farther than R + r from its centre.
  lsVec3 closest;
  if (PointLineSegDistance(lsVec3{0.0, 0.0, 0.0}, ends[0], ends[1], closest) > R + r) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  lsVec3 summed = {0.0, 0.0, 0.0};
  const int index[2] = {1, -1};
  for (int k = 0; k < 2 && result->contactCount < result->capacity; ++k) {
    const double length = lsv::length(ends[k]);
    const double separation = R - (length + r);
    if (!(separation <= m.tolerance) || length == 0.0) continue;  // an end at the centre has no direction
    const lsVec3 normal = lsv::scale(ends[k], 1.0 / length);
    QelcContact& contact = result->contacts[result->contactCount++];
    std::memset(&contact, 0, sizeof contact);
    contact.position = lsv::along(c, length + r, normal);
    contact.normal = normal;
    contact.separation = separation;
    QelcPairSetFeatureWord(contact, 0x0303);
    contact.surfaceIndex = kQelcContactSurfaceB;
    contact.index2 = index[k];
    QelcContactGroup& g = result->groups[result->groupCount++];
    g.count = 1;
    g.surface = 1.0;
    g.normal = normal;
    g.volume = 0.0;
    g.separation = separation;
    g.centre = contact.position;
    summed = lsv::add(summed, normal);
  }
  summed.normalize();
  result->normal = summed;
  return result->contactCount > 0 ? 1 : 0;
}

int QelcSphereHoleCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcSphereHoleGetTypeId(), QelcCapsuleGetTypeId(), QelcSphereHoleCapsuleIntersect, nullptr);
}
