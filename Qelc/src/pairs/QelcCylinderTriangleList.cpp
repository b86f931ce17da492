#include <cmath>

#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::length;
using lsv::scale;

int QelcCylinderTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  // The result keeps the list the generators fill; without it nothing can be tested.
  if (result && !result->userTriangleList) return QelRefuse(__func__, "The result has no triangle list.\n");
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCylinder, kQelcGeometryTriangleList, m)) return 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcTriangleList* list = QelcTerrainListCopy(result, m);
  const int requested = pair->request->contactMaxCount;
  if (requested < 0) return 0;
  lsTransform pose;
  QelcTerrainListFillForBox(pair, m, list, pose);
  const auto* cylinder = reinterpret_cast<const QelcCylinder*>(m.geometryA);
  const int size = gQelcCylinderTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  lsTransform listInCylinder;
  listInCylinder.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);

  lsVec3 corners[3];
  CxTriangleNE record;
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    const QelcUserTriangle& ut = list->triangles[t];
    QelcTerrainLoadUserTriangle(ut, &listInCylinder, corners, record);
    record.id = static_cast<int>(ut.id);
    bool touched = false;
    count = QelcTerrainCylinderTriangle(record, cylinder, *m.transformA, m.tolerance, scratch, count, size,
                                        record.id, summed, touched);
    if (touched && requested == 0) return 1;
  }
  if (count == 0) return 0;
  result->contactCount = QelcContactSimplify(summed, scratch, count, result, nullptr, false);
  const double len = length(summed);
  result->normal = len != 0.0 ? scale(summed, 1.0 / len) : summed;
  return result->contactCount > 0 ? 1 : 0;
}

int QelcCylinderTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCylinder, kQelcGeometryTriangleList, QelcCylinderTriangleListIntersect,
                          nullptr);
}
