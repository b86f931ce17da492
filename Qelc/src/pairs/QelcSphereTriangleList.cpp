#include <cmath>

#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::dot;

int QelcSphereTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  QelcTriangleList* list = nullptr;
  if (!QelcTerrainListBegin(__func__, pair, result, kQelcGeometrySphere, m, list)) return 0;
  const int requested = pair->request->contactMaxCount;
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

  QelcTerrainListTriangle tri;
  lsVec3 summed = {0.0, 0.0, 0.0};
  int count = 0;
  const uint32_t n = QelcTerrainListCount(list);
  for (uint32_t t = 0; t < n; ++t) {
    const QelcUserTriangle& ut = list->triangles[t];
    const CxTriangleNE& record = tri.load(ut, &aroundCentre);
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
  return QelcTerrainReduce(summed, scratch, count, result, false) > 0 ? 1 : 0;
}

int QelcSphereTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometrySphere, kQelcGeometryTriangleList, QelcSphereTriangleListIntersect, nullptr);
}
