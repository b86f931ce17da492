#include <cmath>

#include "QelcBoxTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::length;
using lsv::scale;

int QelcBoxTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  // The result keeps the list the generators fill; without it nothing can be tested.
  if (result && !result->userTriangleList) return QelRefuse(__func__, "The result has no triangle list.\n");
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryBox, kQelcGeometryTriangleList, m)) return 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcTriangleList* list = QelcTerrainListCopy(result, m);
  const int requested = pair->request->contactMaxCount;
  if (requested < 0) return 0;
  lsTransform pose;
  if (!QelcTerrainListFillForBox(pair, m, list, pose)) return 0;
  const double* radii = QelcBoxGetRadii(m.geometryA);
  const lsVec3 h = {radii[0], radii[1], radii[2]};
  const int size = gQelcBoxTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  lsTransform listInBox;
  listInBox.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);

  lsVec3 corners[3];
  CxTriangleNE record;
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    QelcTerrainLoadUserTriangle(list->triangles[t], &listInBox, corners, record);
    double depth = 0.0, offset = 0.0;
    lsVec3 kernelNormal;
    lsVec3 points[kQelcBoxTriMaxPoints];
    double depths[kQelcBoxTriMaxPoints];
    int surfaces[kQelcBoxTriMaxPoints];
    lsVec3* p = points;
    double* d = depths;
    int* s = surfaces;
    short word = 0;
    if (!OverlapOBBTri(depth, kernelNormal, offset, p, d, word, m.tolerance, h, record, s)) continue;
    if (requested == 0) return 1;
    lsVec3 normal;
    m.transformA->transformWithoutTranslate(kernelNormal, normal);
    for (int k = 0; k < static_cast<int>(p - points) && count < size; ++k) {
      lsVec3 world;
      m.transformA->transform(points[k], world);
      QelcTerrainWriteContact(scratch[count++], world, normal, depths[k], static_cast<uint16_t>(word),
                              static_cast<int16_t>(surfaces[k]), -1, static_cast<int>(t));
    }
    summed = add(summed, normal);
  }
  if (count == 0) return 0;
  result->contactCount = QelcContactSimplify(summed, scratch, count, result, nullptr, false);
  const double len = length(summed);
  result->normal = len != 0.0 ? scale(summed, 1.0 / len) : summed;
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
