#include <cmath>

#include "QelcCapsuleTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::length;
using lsv::scale;

int QelcCapsuleTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  // The result keeps the list the generators fill; without it nothing can be tested.
  if (result && !result->userTriangleList) return QelRefuse(__func__, "The result has no triangle list.\n");
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCapsule, kQelcGeometryTriangleList, m)) return 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcTriangleList* list = QelcTerrainListCopy(result, m);
  const int requested = pair->request->contactMaxCount;
  if (requested < 0) return 0;
  lsTransform pose;
  QelcTerrainListFillForBox(pair, m, list, pose);
  const double r = QelcCapsuleGetRadius(m.geometryA), h = QelcCapsuleGetHalfLength(m.geometryA);

  // The kernel appends into a buffer of its own size, whatever the result's capacity; the
  // reduction then brings the candidates down to what the result holds.
  QelcContact* const own = result->contacts;
  const int capacity = result->capacity;
  const int size = gQelcCapsuleTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  result->contacts = scratch;
  result->capacity = size;
  lsVec3 corners[3];
  CxTriangleNE record;
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  const uint32_t n = QelcTerrainListCount(list);
  bool overlap = false;
  for (uint32_t t = 0; t < n && result->contactCount < size && !overlap; ++t) {
    const QelcUserTriangle& ut = list->triangles[t];
    QelcTerrainLoadUserTriangle(ut, m.transformB, corners, record);
    record.id = static_cast<int>(ut.id);
    CapsuleCxTriangleNEIntersect(result, &record, r, h, m.transformA, m.tolerance, 0.0);
    overlap = requested == 0 && result->contactCount > 0;
  }
  const int count = result->contactCount;
  const lsVec3 summed = result->normal;
  result->contacts = own;
  result->capacity = capacity;
  result->contactCount = 0;
  if (overlap) return 1;
  if (count == 0) return 0;
  const double len = length(summed);
  const lsVec3 normal = len != 0.0 ? scale(summed, 1.0 / len) : summed;
  result->contactCount = QelcContactSimplify(normal, scratch, count, result, nullptr, false);
  result->normal = normal;
  return result->contactCount > 0 ? 1 : 0;
}

int QelcCapsuleTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCapsule, kQelcGeometryTriangleList, QelcCapsuleTriangleListIntersect,
                          nullptr);
}
