// Convex-mesh distances: each builds the two GJK shapes on the stack and asks the convex unit for
// their distance.
#include "QelcConvexDistance.h"

#include "CnvConvexConvex.h"
#include "CnvPolyhedron.h"
#include "CnvScratchPolyhedra.h"
#include "CxConvex.h"
#include "QelcConvexMesh.h"
#include "QelcDistanceInternal.h"
#include "QelcInteractions.h"
#include "QelcPrimitives.h"

namespace {

// Not owned by the thread: the collector frees them at unload.
thread_local CnvPolyhedron* tPoint = nullptr;
thread_local CnvPolyhedron* tSegment = nullptr;

CnvPolyhedron* threadPoint() { return QelcConvexDistancePolyhedronGC().pointIn(tPoint); }

CnvPolyhedron* threadSegment(double halfLength) {
  return QelcConvexDistancePolyhedronGC().segmentIn(tSegment, halfLength);
}

// Reads the pair (first model of type first, second a convex mesh with a polyhedron) into m and
// the mesh's shape into b.
bool begin(const char* function, QelcModelPair* pair, QelcDistanceResult* result, int first, QelcPairModels& m,
           Convex& b) {
  if (!QelcDistanceBegin(function, pair, result, first, kQelcGeometryConvex, m)) return false;
  const CxConvex* mesh = reinterpret_cast<const CxConvex*>(m.geometryB);
  if (!mesh->polyhedron || mesh->polyhedron->vertexCount <= 0)
    return QelRefuse(function, "The convex mesh has no polyhedron.\n");
  b = {mesh->polyhedron, const_cast<lsTransform*>(m.transformB), mesh->roundingRadius};
  return true;
}

// GJK from scratch on the pair's record, or on a cold one when the pair had no hello; a cylinder
// first shape keeps its support points in the record's cache.
void distance(QelcModelPair* pair, QelcDistanceResult* result, Convex& a, Convex& b, bool cylinder) {
  GjkCoherence cold = {};
  GjkCoherence* record = pair->interactionData ? static_cast<GjkCoherence*>(pair->interactionData) : &cold;
  ConvexConvexDistance(result, &a, &b, 0.0, record, true, cylinder ? &record->localCoordsA : nullptr, nullptr);
}

}  // namespace

PolyhedronGC& QelcConvexDistancePolyhedronGC() {
  static PolyhedronGC collector;
  return collector;
}

void QelcConvexConvexDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  Convex b;
  if (!begin(__func__, pair, result, kQelcGeometryConvex, m, b)) return;
  const CxConvex* first = reinterpret_cast<const CxConvex*>(m.geometryA);
  QEL_REFUSE_IF(!first->polyhedron || first->polyhedron->vertexCount <= 0, , "The convex mesh has no polyhedron.\n");
  Convex a = {first->polyhedron, const_cast<lsTransform*>(m.transformA), first->roundingRadius};
  distance(pair, result, a, b, false);
}

void QelcSphereConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  Convex b;
  if (!begin(__func__, pair, result, kQelcGeometrySphere, m, b)) return;
  CnvPolyhedron* point = threadPoint();
  if (!point) return;  // out of memory, logged by the creator
  Convex a = {point, const_cast<lsTransform*>(m.transformA), QelcSphereGetRadius(m.geometryA)};
  distance(pair, result, a, b, false);
}

void QelcCapsuleConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  Convex b;
  if (!begin(__func__, pair, result, kQelcGeometryCapsule, m, b)) return;
  CnvPolyhedron* segment = threadSegment(QelcCapsuleGetHalfLength(m.geometryA));
  if (!segment) return;
  Convex a = {segment, const_cast<lsTransform*>(m.transformA), QelcCapsuleGetRadius(m.geometryA)};
  distance(pair, result, a, b, false);
}

void QelcBoxConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  Convex b;
  if (!begin(__func__, pair, result, kQelcGeometryBox, m, b)) return;
  CnvPolyhedron* box = QelcBoxGetCnvPoly(m.geometryA);
  QEL_REFUSE_IF(!box, , "The box has no polyhedron.\n");
  Convex a = {box, const_cast<lsTransform*>(m.transformA), 0.0};
  distance(pair, result, a, b, false);
}

void QelcCylinderConvexMeshDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  Convex b;
  if (!begin(__func__, pair, result, kQelcGeometryCylinder, m, b)) return;
  // The cylinder side is its geometry record: GJK asks the cylinder for its support points.
  Convex a = {reinterpret_cast<CnvPolyhedron*>(const_cast<QelcGeometry*>(m.geometryA)),
              const_cast<lsTransform*>(m.transformA), 0.0};
  distance(pair, result, a, b, true);
}

int QelcConvexRegisterDistance() {
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometryConvex, kQelcGeometryConvex, QelcConvexConvexDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometrySphere, kQelcGeometryConvex,
                                                    QelcSphereConvexMeshDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometryCapsule, kQelcGeometryConvex,
                                                    QelcCapsuleConvexMeshDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometryBox, kQelcGeometryConvex, QelcBoxConvexMeshDistance);
  QelcInteractionTableRegisterApproximateDistanceFn(kQelcGeometryCylinder, kQelcGeometryConvex,
                                                    QelcCylinderConvexMeshDistance);
  return 1;
}
