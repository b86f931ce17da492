/*
 * Supports the primitive-terrain tests at both ends: it checks the input and lends out candidate
 * memory before a walk, then trims and normalises what the walk found. Candidates gather in a
 * per-thread buffer, and QelcTerrainReduce cuts them down into the result's own contacts. The size
 * settings are the state shared between threads, so a height-field test that fills its buffer
 * raises the setting for later tests while its own result keeps what fitted. List tests begin with
 * QelcTerrainListBegin, which must succeed before the list is filled.
 */
#include "QelcTerrainPairsInternal.h"

#include <ZyFoundation/ZyLog.h>

#include <cmath>

#include "QelcCore.h"
#include "lsVec3Math.h"

// Starting sizes in contacts; a filled buffer doubles its setting, so 128 becomes 256 for the
// tests that follow.
int gQelcBoxHeightFieldQueryInterfaceContactBufferSize = 512;
int gQelcCapsuleHeightFieldQueryInterfaceContactBufferSize = 128;
int gQelcCylinderHeightFieldQueryInterfaceContactBufferSize = 400;
int gQelcSphereHeightFieldQueryInterfaceContactBufferSize = 128;

int gQelcBoxTriListContactBufferSize = 400;
int gQelcCapsuleTriListContactBufferSize = 400;
int gQelcCylinderTriListContactBufferSize = 400;
int gQelcSphereTriListContactBufferSize = 400;

// Growing may move the storage, so a pointer from an earlier call on the same thread must not be
// used after a larger request.
QelcContact* QelcTerrainScratch(int n) {
  thread_local std::vector<QelcContact> buffer;
  // A size setting made negative by hand serves no contact; it must not become a huge request.
  if (n > 0 && buffer.size() < static_cast<size_t>(n)) buffer.resize(static_cast<size_t>(n));
  return buffer.data();
}

// The order matters: each pointer is checked before a later line reads through it. A result of
// capacity 0 may come without a contact buffer.
bool QelcTerrainInnerValid(const char* function, const QelcIntersectResult* result, const QelcModel* shape,
                           const QelcModel* terrain, int shapeType, double tolerance) {
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (!shape || !terrain) return QelRefuse(function, "A model is null.\n");
  if (!shape->geometry || !terrain->geometry) return QelRefuse(function, "A model has no geometry.\n");
  if (shape->geometry->typeId != shapeType || terrain->geometry->typeId != kQelcGeometryHeightFieldQueryInterface)
    return QelRefuse(function, "The models' geometries are not of the test's types.\n");
  if (!result->pair || !result->pair->request) return QelRefuse(function, "The result has no pair or request.\n");
  if (result->capacity > 0 && !result->contacts)
    return QelRefuse(function, "The result has a capacity of %d and no buffer.\n", result->capacity);
  if (!std::isfinite(tolerance)) return QelRefuse(function, "The tolerance %g is not finite.\n", tolerance);
  if (!QelcPairTransformFinite(QelcPairModelTransform(shape)) ||
      !QelcPairTransformFinite(QelcPairModelTransform(terrain)))
    return QelRefuse(function, "A model's transform is not finite.\n");
  return true;
}

void QelcTerrainBufferFull(int& setting, int used, const char* shape) {
  std::atomic_ref<int> size(setting);
  int current = used;
  // Comparing with half the maximum keeps 2 * used from passing it or overflowing. At the maximum,
  // or with used 0, next does not exceed used and nothing changes.
  const int next = used < kQelcTerrainBufferMax / 2 ? 2 * used : kQelcTerrainBufferMax;
  if (next <= used) return;
  // Fails when another thread grew it already: its doubling stands.
  if (!size.compare_exchange_strong(current, next, std::memory_order_relaxed)) return;
  Zy::LogDebug("Contact buffer full in %s. Buffer size was increased to %d\n", shape, next);
}

void QelcTerrainLoadUserTriangle(const QelcUserTriangle& ut, const lsTransform* toKernel, lsVec3* corners,
                                 CxTriangleNE& record) {
  const lsVec3 n = {ut.normal[0], ut.normal[1], ut.normal[2]};
  for (int k = 0; k < 3; ++k) {
    if (toKernel)
      toKernel->transform(*ut.vertices[k], corners[k]);
    else
      corners[k] = *ut.vertices[k];
  }
  // The record points at the corners, so they are written before this build, and the normal is
  // replaced after it.
  QelcTriangleNEBuild(&record);
  // The list's own normal, turned, not the one rebuilt from the corners.
  if (toKernel)
    toKernel->transformWithoutTranslate(n, record.normal);
  else
    record.normal = n;
  for (int k = 0; k < 3; ++k) {
    // The first cosine pointer speaks for all three: when it is set, the other two are read
    // unchecked. Sines are tested one by one. The -2 lies outside a cosine's range, so it cannot
    // pass for a real edge.
    const bool known = ut.edgeCosines[0] != nullptr;
    record.edgeCos[k] = known ? double(*ut.edgeCosines[k]) : -2.0;
    record.edgeSin[k] = known && ut.edgeSines[k] ? double(*ut.edgeSines[k]) : 0.0;
  }
}

int QelcTerrainListFillForBox(QelcModelPair* pair, const QelcPairModels& m, QelcTriangleList* list,
                              lsTransform& pose) {
  // Pose takes the shape into the list's frame, and the caller gets it even when 0 is returned.
  pose.thisIsFirstThenInverseSecond(*m.transformA, *m.transformB);
  double min[3], max[3], box[6];
  if (!list->aabbGenerator || !QelcGeometryGetAABB(m.geometryA, &pose.m[0][0], min, max, box)) return 0;
  lsVec3 lo = {min[0], min[1], min[2]}, hi = {max[0], max[1], max[2]};
  return list->aabbGenerator(pair, &lo, &hi, list);
}

bool QelcTerrainInnerFinish(QelcIntersectResult* result, int& setting, const char* shape) {
  if (result->capacity > 0 && result->contactCount >= result->capacity)
    QelcTerrainBufferFull(setting, result->capacity, shape);
  if (result->contactCount == 0) return false;
  const double len = lsv::length(result->normal);
  // Opposing contact normals can sum to zero; that sum stays zero instead of being divided by its
  // length.
  if (len != 0.0) result->normal = lsv::scale(result->normal, 1.0 / len);
  return true;
}

int QelcTerrainReduce(const lsVec3& summed, QelcContact* candidates, int count, QelcIntersectResult* result,
                      bool fixed) {
  // Simplification gets the raw sum; only the result's normal is brought to unit length.
  result->contactCount = QelcContactSimplify(summed, candidates, count, result, nullptr, fixed);
  const double len = lsv::length(summed);
  result->normal = len != 0.0 ? lsv::scale(summed, 1.0 / len) : summed;
  return result->contactCount;
}

int QelcTerrainWritePoints(const QelcTerrainKernelPoints& kp, const lsTransform& pose, const lsVec3& normal,
                           QelcContact* out, int count, int size, int index1, int index2, double keepBelow) {
  // Each point is written first and counted after, so a rejected one is overwritten by the next.
  // With count 5, keepBelow 0 and depths -0.1, 0.2, -0.3, slot 5 is kept, slot 6 is written twice
  // and 7 is returned.
  for (int k = 0; k < kp.count() && count < size; ++k) {
    lsVec3 world;
    pose.transform(kp.points[k], world);
    QelcTerrainWriteContact(out[count], world, normal, kp.depths[k], static_cast<uint16_t>(kp.word),
                            static_cast<int16_t>(kp.surfaces[k]), index1, index2);
    if (kp.depths[k] < keepBelow) ++count;
  }
  return count;
}

bool QelcTerrainListBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int shapeType,
                          QelcPairModels& m, QelcTriangleList*& list) {
  // The result keeps the list the generators fill; without it nothing can be tested.
  if (result && !result->userTriangleList) return QelRefuse(function, "The result has no triangle list.\n");
  if (!QelcPairBegin(function, pair, result, shapeType, kQelcGeometryTriangleList, m)) return false;
  result->normal = {0.0, 0.0, 0.0};
  list = result->userTriangleList;
  QelcTriangleListShallowCopy(list, reinterpret_cast<const QelcTriangleList*>(m.geometryB));
  // A max count of 0 goes on, since a caller may still want a plain touch answer; by now the
  // result's list is already overwritten.
  return pair->request->contactMaxCount >= 0;
}
