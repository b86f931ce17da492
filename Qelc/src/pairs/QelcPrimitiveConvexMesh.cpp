// Primitives against a convex mesh: each builds the two convex shapes on the stack and hands them
// to the convex driver with the pair's warm-start record.
#include "QelcPrimitiveConvexMesh.h"

#include "CnvConvexConvex.h"
#include "CnvPolyhedron.h"
#include "CnvScratchPolyhedra.h"
#include "CxConvex.h"
#include "QelcConvexMesh.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

// The pair's record, or the caller's cold one for a pair whose hello found no pool.
GjkCoherence* coherenceOf(QelcModelPair* pair, GjkCoherence& cold) {
  return pair->interactionData ? static_cast<GjkCoherence*>(pair->interactionData) : &cold;
}

bool meshConvex(const QelcPairModels& m, Convex& out) {
  const CxConvex* mesh = reinterpret_cast<const CxConvex*>(m.geometryB);
  if (!mesh->polyhedron || mesh->polyhedron->vertexCount <= 0) return false;
  out = {mesh->polyhedron, const_cast<lsTransform*>(m.transformB), mesh->roundingRadius};
  return true;
}

// The common path of the polyhedral first shapes: ConvexConvexFn1 on the pair's record (the driver
// restarts a record whose points lie in other shapes than this call's).
int intersectPolyhedral(QelcModelPair* pair, QelcIntersectResult* result, const QelcPairModels& m, Convex& a,
                        Convex& b) {
  GjkCoherence cold = {};
  GjkCoherence* record = coherenceOf(pair, cold);
  const int answer = ConvexConvexFn1(result, &a, &b, m.tolerance, record, false) ? 1 : 0;
  result->intersectReturn = answer;
  return answer;
}

}  // namespace

int QelcBoxConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryBox, kQelcGeometryConvex, m)) return 0;
  Convex b;
  QEL_REFUSE_IF(!meshConvex(m, b), 0, "The convex mesh has no polyhedron.\n");
  CnvPolyhedron* box = QelcBoxGetCnvPoly(m.geometryA);
  QEL_REFUSE_IF(!box, 0, "The box has no polyhedron.\n");
  Convex a = {box, const_cast<lsTransform*>(m.transformA), 0.0};
  return intersectPolyhedral(pair, result, m, a, b);
}

int QelcSphereConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometrySphere, kQelcGeometryConvex, m)) return 0;
  Convex b;
  QEL_REFUSE_IF(!meshConvex(m, b), 0, "The convex mesh has no polyhedron.\n");
  CnvPolyhedron* point = CnvThreadPointPolyhedron();
  if (!point) return 0;  // out of memory, logged by the creator
  const auto* sphere = reinterpret_cast<const QelcSphere*>(m.geometryA);
  Convex a = {point, const_cast<lsTransform*>(m.transformA), sphere->radius};
  return intersectPolyhedral(pair, result, m, a, b);
}

// Ends e∓ = t ∓ h·a (t the capsule's position, a its z axis); a contact at p takes -1 when
// |p - e-|² <= (r + tol)², else +1 when |p - e+|² <= (r + tol)², else 0.
int QelcCapsuleConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCapsule, kQelcGeometryConvex, m)) return 0;
  Convex b;
  QEL_REFUSE_IF(!meshConvex(m, b), 0, "The convex mesh has no polyhedron.\n");
  const auto* capsule = reinterpret_cast<const QelcCapsule*>(m.geometryA);
  const double h = capsule->halfLength;
  CnvPolyhedron* segment = CnvThreadSegmentPolyhedron(h);
  if (!segment) return 0;
  Convex a = {segment, const_cast<lsTransform*>(m.transformA), capsule->radius};
  if (!intersectPolyhedral(pair, result, m, a, b)) return 0;

  const lsTransform& T = *m.transformA;
  const lsVec3 axis = {T.m[2][0], T.m[2][1], T.m[2][2]};
  const lsVec3 t = {T.m[3][0], T.m[3][1], T.m[3][2]};
  const lsVec3 lower = lsv::sub(t, lsv::scale(axis, h));
  const lsVec3 upper = lsv::add(t, lsv::scale(axis, h));
  const double reach = capsule->radius + m.tolerance;
  const double reach2 = reach * reach;
  for (int i = 0; i < result->contactCount; ++i) {
    QelcContact& c = result->contacts[i];
    const lsVec3 dl = lsv::sub(c.position, lower);
    const lsVec3 du = lsv::sub(c.position, upper);
    c.index1 = lsv::dot(dl, dl) <= reach2 ? -1 : (lsv::dot(du, du) <= reach2 ? 1 : 0);
  }
  return 1;
}

int QelcCylinderConvexMeshIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, kQelcGeometryCylinder, kQelcGeometryConvex, m)) return 0;
  Convex b;
  QEL_REFUSE_IF(!meshConvex(m, b), 0, "The convex mesh has no polyhedron.\n");
  // The cylinder side is its geometry record: GJK asks the cylinder for its support points.
  Convex a = {reinterpret_cast<CnvPolyhedron*>(const_cast<QelcGeometry*>(m.geometryA)),
              const_cast<lsTransform*>(m.transformA), 0.0};
  GjkCoherence cold = {};
  GjkCoherence* record = coherenceOf(pair, cold);
  const int answer = ConvexConvexFn2(result, &a, &b, &record->localCoordsA, nullptr, m.tolerance,
                                     &record->simplex, &record->separation, false)
                         ? 1
                         : 0;
  result->intersectReturn = answer;
  return answer;
}
