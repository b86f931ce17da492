/*
 * Tests a box against each triangle of a list in the box's own frame and gathers the contact
 * points in a scratch buffer before reducing them into the result. Each overlapping triangle also
 * adds its normal to a sum that guides the reduction. Contacts carry the triangle's place in the
 * list until the group simplification has run, and its id only afterwards.
 */
#include <cmath>

#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;

int QelcBoxTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  QelcTriangleList* list = nullptr;
  if (!QelcTerrainListBegin(__func__, pair, result, kQelcGeometryBox, m, list)) return 0;
  const int requested = pair->request->contactMaxCount;
  lsTransform pose;
  if (!QelcTerrainListFillForBox(pair, m, list, pose)) return 0;
  const double* radii = QelcBoxGetRadii(m.geometryA);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  const int size = gQelcBoxTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  const lsTransform listInBox = QelcTerrainListInShape(m);

  QelcTerrainListTriangle tri;
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    const CxTriangleNE& record = tri.load(list->triangles[t], &listInBox);
    QelcTerrainKernelPoints kp;
    if (!OverlapOBBTri(kp.depth, kp.normal, kp.offset, kp.p, kp.d, kp.word, m.tolerance, h, record, kp.s)) continue;
    // With no contacts requested, the first overlapping triangle settles the answer and no point
    // is written.
    if (requested == 0) return 1;
    lsVec3 normal;
    // The kernel's normal is in the box's frame, so it is only rotated, never shifted, into the
    // world.
    m.transformA->transformWithoutTranslate(kp.normal, normal);
    count = QelcTerrainWritePoints(kp, *m.transformA, normal, scratch, count, size, -1, static_cast<int>(t), HUGE_VAL);
    // A triangle counts once here, however many points it wrote.
    summed = add(summed, normal);
  }
  if (count == 0) return 0;
  QelcTerrainReduce(summed, scratch, count, result, false);
  QelcGroupSimplifyForPrimitiveTriList(result, &m.transformB->m[0][0], list);
  // The second index was the triangle's place in the list; the user wants its id.
  for (int i = 0; i < result->contactCount; ++i) {
    QelcContact& c = result->contacts[i];
    if (c.index2 >= 0 && static_cast<uint32_t>(c.index2) < n) c.index2 = static_cast<int>(list->triangles[c.index2].id);
  }
  return result->contactCount > 0 ? 1 : 0;
}

int QelcBoxTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryBox, kQelcGeometryTriangleList, QelcBoxTriangleListIntersect, nullptr);
}
