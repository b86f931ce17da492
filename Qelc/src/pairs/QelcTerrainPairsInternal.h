#pragma once
// What the primitive-terrain pairs share: the per-thread candidate buffer, the growth of the
// height-field buffer sizes, the scratch entry of the box, capsule and sphere tests, the
// lowest-point contact and the loading of a list's user triangle into a kernel record.
#include <atomic>
#include <vector>

#include "CxRGHeightField.h"
#include "CxTriangleNE.h"
#include "QelcContact.h"
#include "QelcContactSimplify.h"
#include "QelcBoxTriangleKernels.h"
#include "QelcCylinderTriangle.h"
#include "QelcHeightFieldWalkInternal.h"
#include "../clip/QelcKernelContact.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "QelcTerrainPairs.h"
#include "QelcTriangleList.h"
#include "lsTransform.h"
#include "lsVec3.h"

// The calling thread's candidate buffer of at least n contacts (none asked for n <= 0). It grows and is kept, so that a
// warmed-up step allocates nothing; tests do not nest, one buffer per thread serves all.
QelcContact* QelcTerrainScratch(int n);

// A size setting read at a test's entry.
inline int QelcTerrainBufferSize(int& setting) {
  return std::atomic_ref<int>(setting).load(std::memory_order_relaxed);
}

// After a test that filled its buffer of `used` records: the setting doubled from `used` (at most
// kQelcTerrainBufferMax; another thread's doubling is not doubled again) and the debug message
// of the shape with the new size.
void QelcTerrainBufferFull(int& setting, int used, const char* shape);

// The checks of the exported inner tests, under their names: result, models, geometries of the
// shape's type and of the height-field type, the result's pair and request, the buffer, a finite
// tolerance and transforms.
bool QelcTerrainInnerValid(const char* function, const QelcIntersectResult* result, const QelcModel* shape,
                           const QelcModel* terrain, int shapeType, double tolerance);

// The first steps of the box, capsule and sphere inner tests: counts and the result's normal
// cleared, the walk begun for the shape over the terrain (false: nothing to walk).
inline bool QelcTerrainInnerBegin(QelcIntersectResult* result, const QelcModel* shape, const QelcModel* terrain,
                                  QelcHeightFieldWalk& walk) {
  result->contactCount = 0;
  result->groupCount = 0;
  result->normal = {0.0, 0.0, 0.0};
  return QelcHeightFieldWalkBegin(shape->geometry, QelcPairModelTransform(shape),
                                  static_cast<const QelcHeightFieldQueryInterface*>(terrain->geometry),
                                  QelcPairModelTransform(terrain), walk);
}

// An overlap under a contact max count of 0: no contacts, true.
inline bool QelcTerrainOverlap(QelcIntersectResult* result) {
  result->contactCount = 0;
  result->groupCount = 0;
  return true;
}

// The end of an inner test's walk: a full buffer grows its setting; the result's normal is
// normalised. Whether anything was found.
bool QelcTerrainInnerFinish(QelcIntersectResult* result, int& setting, const char* shape);

// The box, capsule and sphere entries: the inner test over a scratch buffer of the setting's size
// (room for 20 more), then the candidates reduced into the result's own buffer.
template <class Inner>
int QelcTerrainScratchEntry(QelcModelPair* pair, QelcIntersectResult* result, const QelcPairModels& m,
                            int& setting, Inner inner) {
  if (pair->request->contactMaxCount < 0) return 0;
  QelcContact* const own = result->contacts;
  const int capacity = result->capacity;
  const int size = QelcTerrainBufferSize(setting);
  QelcContact* scratch = QelcTerrainScratch(size + 20);
  result->contacts = scratch;
  result->capacity = size;
  const bool found = inner(result, const_cast<QelcModel*>(m.a), const_cast<QelcModel*>(m.b), m.tolerance,
                           pair->userData);
  result->contacts = own;
  result->capacity = capacity;
  if (!found) return 0;
  const int count = result->contactCount;
  if (count == 0) return 1;  // an overlap under a contact max count of 0
  const lsVec3 summed = result->normal;
  result->contactCount = QelcContactSimplify(summed, scratch, count, result, nullptr, false);
  return 1;
}

// The candidates reduced into the result (the fixed duplicate test or the surface-aware one): its
// count, and its normal the summed one normalised. Returns the count.
int QelcTerrainReduce(const lsVec3& summed, QelcContact* candidates, int count, QelcIntersectResult* result,
                      bool fixed);

constexpr int kQelcTerrainKernelMaxPoints =
    kQelcBoxTriMaxPoints > kQelcCylTriMaxPoints ? kQelcBoxTriMaxPoints : kQelcCylTriMaxPoints;

// The points a box or cylinder triangle kernel made, in the shape's frame.
struct QelcTerrainKernelPoints : KernelPointBuffer<kQelcTerrainKernelMaxPoints> {
  short word = 0;
  double depth = 0.0, offset = 0.0;
  lsVec3 normal;  // the kernel's
  int count() const { return static_cast<int>(p - points); }
};

// The kernel's points as candidates out[count..] while count < size, taken to the world by pose,
// with the given world normal, scratch 0 and the indices; a point counts only when its depth is
// below keepBelow. Returns the new count.
int QelcTerrainWritePoints(const QelcTerrainKernelPoints& kp, const lsTransform& pose, const lsVec3& normal,
                           QelcContact* out, int count, int size, int index1, int index2, double keepBelow);

// A contact of the terrain's surface under a shape's lowest point, all in the world.
inline void QelcTerrainWriteContact(QelcContact& c, const lsVec3& position, const lsVec3& normal, double separation,
                                    uint16_t word, int16_t surface, int index1, int index2) {
  c.position = position;
  c.normal = normal;
  c.separation = separation;
  c.volume = 0.0;
  QelcPairSetFeatureWord(c, word);
  c.surfaceIndex = surface;
  c.index1 = index1;
  c.index2 = index2;
}

// Whether a point d below the surface makes a lowest-point contact: below it, and not deeper
// than the surface's thickness unless the patch extends its box downward.
inline bool QelcTerrainSunk(const CxRGHeightField_* patch, double d) {
  return d < 0.0 && (patch->useExtendedBoundingBox || d > -patch->surfaceThickness);
}

// A list's triangle loaded into the record: its corners and normal taken by toKernel into the
// kernel's frame (null: as they are), its edges, and its neighbour values when it has them (a
// triangle without them gets none).
void QelcTerrainLoadUserTriangle(const QelcUserTriangle& ut, const lsTransform* toKernel, lsVec3* corners,
                                 CxTriangleNE& record);

// The first steps of the list tests, under the caller's name: refuses a result without its list
// (before anything is written) and what QelcPairBegin refuses; then the result's normal cleared
// and its list a shallow copy of the list geometry's. False (answer 0) when refused or when the
// request's contact max count is negative.
bool QelcTerrainListBegin(const char* function, QelcModelPair* pair, QelcIntersectResult* result, int shapeType,
                          QelcPairModels& m, QelcTriangleList*& list);

// One kernel record for a list's triangles and the corner copies it points at.
struct QelcTerrainListTriangle {
  lsVec3 corners[3];
  CxTriangleNE record;
  QelcTerrainListTriangle() { QelcTriangleNEInit(&record, &corners[0], &corners[1], &corners[2]); }
  // ut in the kernel's frame (QelcTerrainLoadUserTriangle) with ut's id.
  CxTriangleNE& load(const QelcUserTriangle& ut, const lsTransform* toKernel) {
    QelcTerrainLoadUserTriangle(ut, toKernel, corners, record);
    record.id = static_cast<int>(ut.id);
    return record;
  }
};

// The list's frame in the shape's: what takes the list's triangles to the shape's kernel.
inline lsTransform QelcTerrainListInShape(const QelcPairModels& m) {
  lsTransform t;
  t.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  return t;
}

// The shape's box in the list's frame handed to the copy's box generator; its answer (0 without
// a generator or a finite box).
int QelcTerrainListFillForBox(QelcModelPair* pair, const QelcPairModels& m, QelcTriangleList* list,
                              lsTransform& pose);

// The cylinder against a triangle in its frame (OverlapCylTri at a thousandth of the tolerance):
// the kernel's points taken to the world as candidates out[count..] while count < size, first
// index 0, second index2, the world normal added once to summed. touched: the kernel answered.
// Returns the new count.
int QelcTerrainCylinderTriangle(const CxTriangleNE& triangle, const QelcCylinder* cylinder,
                                const lsTransform& cylinderPose, double tolerance, QelcContact* out, int count,
                                int size, int index2, lsVec3& summed, bool& touched);

// The triangles the generator gave: min(count, capacity).
inline uint32_t QelcTerrainListCount(const QelcTriangleList* list) {
  return list->count < list->capacity ? list->count : list->capacity;
}
