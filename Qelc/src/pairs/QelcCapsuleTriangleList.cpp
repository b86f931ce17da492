#include <cmath>

#include "QelcCapsuleTriangleKernels.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"


int QelcCapsuleTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  QelcTriangleList* list = nullptr;
  if (!QelcTerrainListBegin(__func__, pair, result, kQelcGeometryCapsule, m, list)) return 0;
  const int requested = pair->request->contactMaxCount;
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
  QelcTerrainListTriangle tri;
  const uint32_t n = QelcTerrainListCount(list);
  bool overlap = false;
  for (uint32_t t = 0; t < n && result->contactCount < size && !overlap; ++t) {
    CapsuleCxTriangleNEIntersect(result, &tri.load(list->triangles[t], m.transformB), r, h, m.transformA, m.tolerance, 0.0);
    overlap = requested == 0 && result->contactCount > 0;
  }
  const int count = result->contactCount;
  const lsVec3 summed = result->normal;
  result->contacts = own;
  result->capacity = capacity;
  result->contactCount = 0;
  if (overlap) return 1;
  if (count == 0) return 0;
  // Reduced about the normalised sum, as a reduction of the kernel's own result would be. The
  // shapes touch: 1 even when the result has no room for a contact.
  const double len = lsv::length(summed);
  QelcTerrainReduce(len != 0.0 ? lsv::scale(summed, 1.0 / len) : summed, scratch, count, result, false);
  return 1;
}

int QelcCapsuleTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometryCapsule, kQelcGeometryTriangleList, QelcCapsuleTriangleListIntersect,
                          nullptr);
}
