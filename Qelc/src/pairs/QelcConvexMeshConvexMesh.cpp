// A convex mesh against a convex mesh: both hulls, with their rounding, go to the convex-convex
// driver, warm-started from the pair's record.
#include "CnvConvexConvex.h"
#include "CxConvex.h"
#include "QelcConvexMesh.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"

int QelcConvexMeshConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryConvex, kQelcGeometryConvex, m)) return 0;
  const CxConvex* first = reinterpret_cast<const CxConvex*>(m.geometryA);
  const CxConvex* second = reinterpret_cast<const CxConvex*>(m.geometryB);
  QEL_REFUSE_IF(!first->polyhedron || !second->polyhedron, 0, "A convex mesh has no polyhedron.\n");
  int answer = 0;
  if (!QelcPairHasRoom(pair, result, answer) && answer == 0) return 0;

  Convex a = {first->polyhedron, const_cast<lsTransform*>(m.transformA), first->roundingRadius};
  Convex b = {second->polyhedron, const_cast<lsTransform*>(m.transformB), second->roundingRadius};
  // A pair greeted without a record (the pool could not grow) works cold every step.
  GjkCoherence cold = {};
  void* record = pair->interactionData ? pair->interactionData : &cold;
  const int touches = ConvexConvexFn1(result, &a, &b, m.tolerance, record, false) ? 1 : 0;
  result->intersectReturn = touches;
  return touches;
}
