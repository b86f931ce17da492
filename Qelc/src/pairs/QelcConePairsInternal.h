#pragma once
// What the cone pairs share: the writer of their contacts and the overlap-only answer of the
// pairs that have no contact generation.
#include "CnvGjkSup.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"

// Writes the first min(count, n) of the given world positions as contacts sharing the normal and
// the separation (scratch, word, surface index and indices 0: the position lies on the cone),
// sets the summed normal to the normal and fills group 0 (area 1.0) when the request allows a
// group; n = min(capacity, request max count). Expects the counts cleared. Answers as the room
// rule of every pair: 1 when written or when no contact is wanted, 0 when none can be served.
inline int QelcConeWriteContacts(const QelcModelPair* pair, QelcIntersectResult* result, const lsVec3* positions,
                                 int count, const lsVec3& normal, double separation) {
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  const int maxCount = pair->request->contactMaxCount;
  const int n = result->capacity < maxCount ? result->capacity : maxCount;
  const int written = count < n ? count : n;
  lsVec3 centre = {0.0, 0.0, 0.0};
  for (int i = 0; i < written; ++i) {
    QelcContact& c = result->contacts[i];
    c.position = positions[i];
    c.normal = normal;
    c.separation = separation;
    c.volume = 0.0;
    QelcPairSetFeatureWord(c, 0);
    c.surfaceIndex = kQelcContactSurfaceA;
    c.index1 = 0;
    c.index2 = 0;
    centre.x += positions[i].x / written, centre.y += positions[i].y / written, centre.z += positions[i].z / written;
  }
  result->normal = normal;
  result->contactCount = written;
  if (pair->request->groupMaxCount >= 1) {
    QelcContactGroup& g = result->groups[0];
    g.count = written;
    g.surface = 1.0;
    g.normal = normal;
    g.volume = 0.0;
    g.separation = separation;
    g.centre = centre;
    result->groupCount = 1;
  }
  return 1;
}

// The pairs of a cone (model A) with a shape it only learns to overlap: the support-mapping GJK
// on both shapes, no contact whatever the request asks, so a pair without a request is served.
inline int QelcConeOverlapOnly(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int typeB) {
  QelcPairModels m{};
  if (!QelcPairBegin(function, pair, result, QelcConeGetTypeId(), typeB, m, false)) return 0;
  return GjkSupDisjoint(m.a, m.b, nullptr, nullptr, nullptr) ? 1 : 0;
}
