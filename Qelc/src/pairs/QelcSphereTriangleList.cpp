#include <cmath>

#include "QelcPathIntersect.h"
#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "QelcTerrainPairsInternal.h"
#include "lsVec3Math.h"

using lsv::add;
using lsv::dot;

namespace {

// The sphere against the first n triangles of a list's buffer, candidates into the per-thread
// buffer. stopOnTouch: the first touch answers (a contact max count of 0). index1FromId: the
// contacts' first index is the triangle's id as well. Returns the count, or -1 for a touch that
// stopped the walk.
int sphereListCandidates(const QelcPairModels& m, const QelcUserTriangle* triangles, uint32_t n, bool stopOnTouch,
                         bool index1FromId, QelcContact*& scratch, lsVec3& summed) {
  const double r = QelcSphereGetRadius(m.geometryA);
  const lsVec3 c = lsv::row(*m.transformA, 3);
  const int size = gQelcSphereTriListContactBufferSize;
  scratch = QelcTerrainScratch(size);
  // The triangles in world orientation about the sphere's centre.
  lsTransform aroundCentre = *m.transformB;
  for (int k = 0; k < 3; ++k) aroundCentre.m[3][k] -= (&c.x)[k];
  QelcTerrainListTriangle tri;
  summed = {0.0, 0.0, 0.0};
  int count = 0;
  for (uint32_t t = 0; t < n; ++t) {
    const CxTriangleNE& record = tri.load(triangles[t], &aroundCentre);
    double separation = 0.0;
    lsVec3 normal, point;
    short kinds = 0;
    if (!OverlapSphereTri(separation, normal, point, kinds, m.tolerance, r, record)) continue;
    if (stopOnTouch) return -1;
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
                            kQelcContactSurfaceA, index1FromId ? record.id : -1, record.id);
    summed = add(summed, normal);
  }
  return count;
}

}  // namespace

int QelcSphereTriangleListIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m;
  QelcTriangleList* list = nullptr;
  if (!QelcTerrainListBegin(__func__, pair, result, kQelcGeometrySphere, m, list)) return 0;
  const double r = QelcSphereGetRadius(m.geometryA);
  lsVec3 local;
  m.transformB->inverseTransform(lsv::row(*m.transformA, 3), local);
  if (!list->generator) return 0;
  list->generator(pair, &local, list, r + m.tolerance);
  QelcContact* scratch = nullptr;
  lsVec3 summed;
  const int count = sphereListCandidates(m, list->triangles, QelcTerrainListCount(list),
                                         pair->request->contactMaxCount == 0, false, scratch, summed);
  if (count < 0) return 1;
  if (count == 0) return 0;
  return QelcTerrainReduce(summed, scratch, count, result, false) > 0 ? 1 : 0;
}

int QelcSphereTriangleListPathIntersect(QelcModelPair* pair, QelcIntersectResult* result, double dt) {
  QEL_REFUSE_IF(!pair || !result, 0, "Input is null.\n");
  QEL_REFUSE_IF(!pair->request, 0, "The pair's request is null.\n");
  QEL_REFUSE_IF(!std::isfinite(dt), 0, "The time step %g is not finite.\n", dt);
  // The sub-step count reads both models: a pair without them is refused here, once.
  if (!QelcPairModelsOfTypes(__func__, pair, kQelcGeometrySphere, kQelcGeometryTriangleList)) return 0;
  if (QelcGetPathIntersectSubStep(pair->modelA, pair->modelB, dt, pair->request->maxPenetrationFactor) < 2)
    return QelcSphereTriangleListIntersect(pair, result);
  QelcPairModels m;
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometrySphere, kQelcGeometryTriangleList, m)) return 0;
  result->normal = {0.0, 0.0, 0.0};
  // The geometry's own buffer, filled for the sphere's box at the present poses.
  auto* list = reinterpret_cast<QelcTriangleList*>(const_cast<QelcGeometry*>(m.geometryB));
  list->count = 0;
  lsTransform pose;
  pose.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  double min[3], max[3], box[6];
  if (!list->aabbGenerator || !QelcGeometryGetAABB(m.geometryA, &pose.m[0][0], min, max, box)) return 0;
  lsVec3 lo = {min[0], min[1], min[2]}, hi = {max[0], max[1], max[2]};
  list->aabbGenerator(pair, &lo, &hi, nullptr);
  QelcContact* scratch = nullptr;
  lsVec3 summed;
  const int count = sphereListCandidates(m, list->triangles, QelcTerrainListCount(list), false, true, scratch, summed);
  if (count == 0) return 0;
  const int requested = pair->request->contactMaxCount;
  const int maxCount = result->capacity < requested ? result->capacity : requested;
  if (maxCount == 0) return 1;
  QelcTerrainReduce(summed, scratch, count, result, false);
  return 1;
}

int QelcSphereTriangleListRegisterInteraction() {
  return QelcPairRegister(kQelcGeometrySphere, kQelcGeometryTriangleList, QelcSphereTriangleListIntersect, nullptr);
}
