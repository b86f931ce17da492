#pragma once
// The steps that the pairs of a shape against a plane share: the plane's frame, the candidates
// deeper than a hundredth of the deepest point, their reduction, and the whole intersect of a
// shape with an axis (capsule, cylinder).
#include <cstdint>

#include "QelcContactSimplify.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsTransform.h"

// A shape (model A) against a plane (model B) in the plane's frame, where the height of a point
// is its z. A plane without a transform is the world plane z = 0 (the pair's identity).
struct QelcPlanePairFrame {
  lsTransform shapeInPlane;  // the shape's axes as rows 0 to 2, its centre as row 3
  const lsTransform* plane;  // plane frame to world
  lsVec3 normal;             // the plane's world normal: its z axis
};

inline void QelcPlanePairFrameInit(const QelcPairModels& m, QelcPlanePairFrame& f) {
  f.plane = m.transformB;
  f.shapeInPlane.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  f.normal = {f.plane->m[2][0], f.plane->m[2][1], f.plane->m[2][2]};
}

// The candidates deeper than one hundredth of the deepest point's depth (a penetrating shape's
// crossings at z = 0 drop out) become contacts, at most capacity of them: position p in the
// world, the plane normal, separation p.z, scratch 0, second feature index 0;
// describe(i, p.z, contact) adds the word, the surface index and the first feature index of
// candidate i. Returns the number written.
template <class Describe>
int QelcPlanePairContacts(const QelcPlanePairFrame& f, const lsVec3* points, int count, double depth,
                          QelcContact* contacts, int capacity, Describe describe) {
  int n = 0;
  for (int i = 0; i < count && n < capacity; ++i) {
    const lsVec3& p = points[i];
    if (!(p.z < 0.01 * depth)) continue;
    QelcContact& c = contacts[n++];
    f.plane->transform(p, c.position);
    c.normal = f.normal;
    c.separation = p.z;
    c.volume = 0.0;
    c.index2 = 0;
    describe(i, p.z, c);
  }
  return n;
}

// Reduces the contacts into the result under the plane normal, which is also the summed
// normal; 1 when some remain.
inline int QelcPlanePairReduce(const QelcPlanePairFrame& f, QelcContact* contacts, int count,
                               QelcIntersectResult* result) {
  result->normal = f.normal;
  result->contactCount = QelcContactSimplify(f.normal, contacts, count, result, nullptr, false);
  return result->contactCount > 0 ? 1 : 0;
}

// The intersect of a capsule or a cylinder (model A, of type shapeType) against a plane:
// overlap(m, shapeInPlane, cursor, featureIds, depth) is the shape's overlap test, appending at
// most N candidates and one feature id per candidate (ids left alone stay 0); the contacts carry
// the word of the shape's axis against the plane normal. Answers as the intersect function does.
template <int N, class Overlap>
int QelcPlanePairAxisShapeIntersect(const char* function, QelcModelPair* pair, QelcIntersectResult* result,
                                    int shapeType, Overlap overlap) {
  QelcPairModels m{};
  if (!QelcPairBegin(function, pair, result, shapeType, QelcPlaneGetTypeId(), m)) return 0;
  QelcPlanePairFrame f;
  QelcPlanePairFrameInit(m, f);
  lsVec3 points[N];
  int ids[N] = {};
  lsVec3* end = points;
  double depth;
  if (!overlap(m, f.shapeInPlane, end, ids, depth)) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;
  const int count = static_cast<int>(end - points);
  const int capacity = result->capacity < N ? result->capacity : N;
  if (count == 0 || capacity < 1) return 0;
  const uint8_t code = QelcPairAxisFeatureCode(f.shapeInPlane.m[2][2]);
  QelcContact contacts[N] = {};
  const int n = QelcPlanePairContacts(f, points, count, depth, contacts, capacity, [&](int i, double, QelcContact& c) {
    QelcPairSetFeatureWord(c, static_cast<uint16_t>(0x0200 | code));
    c.surfaceIndex = kQelcContactSurfaceA;
    c.index1 = ids[i];
  });
  if (n == 0) return 0;
  return QelcPlanePairReduce(f, contacts, n, result);
}
