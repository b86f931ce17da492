/*
 * Tests a cylinder against a triangle list, answering 1 or 0. The list is filled for the pair
 * first, then each triangle is loaded through the list-to-cylinder transform and tested, its
 * contacts gathering in one scratch buffer. Reduction into the result comes last, over all
 * triangles together.
 */
#include <cmath>

#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"


int QelcCylinderTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  QelcTriangleList* list = nullptr;
  if (!QelcTerrainListBegin(__func__, pair, result, kQelcGeometryCylinder, m, list)) return 0;
  const int requested = pair->request->contactMaxCount;
  lsTransform pose;
  QelcTerrainListFillForBox(pair, m, list, pose);
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryA);
  const int size = gQelcCylinderTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  const lsTransform listInCylinder = QelcTerrainListInShape(m);

  QelcTerrainListTriangle tri;
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    const CxTriangleNE& record = tri.load(list->triangles[t], &listInCylinder);
    bool touched = false;
    // Count goes in and comes back as the running total, so later triangles add to the earlier
    // contacts.
    count = QelcTerrainCylinderTriangle(record, cylinder, *m.transformA, m.tolerance, scratch, count, size,
                                        record.id, summed, touched);
    // With zero contacts requested, the first touch settles the answer and nothing is reduced.
    if (touched && requested == 0) return 1;
  }
  if (count == 0) return 0;
  return QelcTerrainReduce(summed, scratch, count, result, false) > 0 ? 1 : 0;
}

int QelcCylinderTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCylinder, kQelcGeometryTriangleList, QelcCylinderTriangleListIntersect,
                          nullptr);
}
