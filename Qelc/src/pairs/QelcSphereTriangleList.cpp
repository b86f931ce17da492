#include <cmath>

#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::dot;
using lsv::length;
using lsv::scale;

int QelcSphereTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  // The result keeps the list the generators fill; without it nothing can be tested.
  if (result && !result->userTriangleList) return QelRefuse(__func__, "The result has no triangle list.\n");
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometrySphere, kQelcGeometryTriangleList, m)) return 0;
  result->normal = {0.0, 0.0, 0.0};
  QelcTriangleList* list = QelcTerrainListCopy(result, m);
  const int requested = pair->request->contactMaxCount;
  if (requested < 0) return 0;
  const double r = QelcSphereGetRadius(m.geometryA);
  const lsVec3 c = lsv::row(*m.transformA, 3);
  lsVec3 local;
  m.transformB->inverseTransform(c, local);
  if (!list->generator) return 0;
  list->generator(pair, &local, list, r + m.tolerance);
  const int size = gQelcSphereTriListContactBufferSize;
  QelcContact* scratch = QelcTerrainScratch(size);
  // The triangles in world orientation about the sphere's centre.
  lsTransform aroundCentre = *m.transformB;
  for (int k = 0; k < 3; ++k) aroundCentre.m[3][k] -= (&c.x)[k];

  lsVec3 corners[3];
  CxTriangleNE record;
  QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]);
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    const QelcUserTriangle& ut = list->triangles[t];
    QelcTerrainLoadUserTriangle(ut, &aroundCentre, corners, record);
    double separation = 0.0;
    lsVec3 normal, point;
    short kinds = 0;
    if (!OverlapSphereTri(separation, normal, point, kinds, m.tolerance, r, record)) continue;
    if (requested == 0) return 1;
    if (count >= size) continue;
    lsVec3 contactNormal = normal;
    if ((kinds >> 8) == 2) {
      // A face: its own normal; seen from behind, the depth through the sphere.
      contactNormal = record.normal;
      if (dot(record.normal, normal) < 0.0) {
        separation = -2.0 * r - separation;
        if (separation < -r) continue;
      }
    }
    QelcTerrainWriteContact(scratch[count++], add(point, c), contactNormal, separation, static_cast<uint16_t>(kinds),
                            kQelcContactSurfaceA, -1, static_cast<int>(ut.id));
    summed = add(summed, normal);
  }
  if (count == 0) return 0;
  result->contactCount = QelcContactSimplify(summed, scratch, count, result, nullptr, false);
  const double len = length(summed);
  result->normal = len != 0.0 ? scale(summed, 1.0 / len) : summed;
  return result->contactCount > 0 ? 1 : 0;
}

int QelcSphereTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometrySphere, kQelcGeometryTriangleList, QelcSphereTriangleListIntersect, nullptr);
}
