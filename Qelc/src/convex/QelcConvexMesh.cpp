/*
 * Wraps the CxConvex hull calls behind plain functions and fills the interaction table's rows for
 * convex shapes. Those rows share one hello and one goodbye, which take a warm-start record from
 * the pool for a pair and give it back, so rows differ just in their types and intersect function.
 * The pool has to exist before the first hello, and a goodbye must follow its own hello.
 */
#include "QelcConvexMesh.h"

#include <climits>

#include "CxConvex.h"
#include "QelCheck.h"
#include "QelcCore.h"
#include "QelcInteractions.h"
#include "QelcModelPair.h"
#include "QelcPrimitiveConvexMesh.h"
#include "QelcPrimitivesInternal.h"

QelcGeometry* QelcConvexMeshCreateHullWithOptions(const double (*points)[3], unsigned int count,
                                                  const char* const* options, double radius) {
  // The count becomes an int below: with a 32-bit int, 3000000000 would turn into a negative
  // count.
  QEL_REFUSE_IF(count > static_cast<unsigned int>(INT_MAX), nullptr, "The point count %u is too large.\n", count);
  QEL_REFUSE_IF(count > 0 && !points, nullptr, "Points are null.\n");
  // The hull builder only reads the option text.
  char* text = options ? const_cast<char*>(*options) : nullptr;
  // The cast relies on lsVec3 being laid out as three consecutive doubles, like a row of the
  // input.
  return CxConvexCreateFromVertices(reinterpret_cast<const lsVec3*>(points), static_cast<int>(count), text, radius);
}

QelcGeometry* QelcConvexMeshCreateSphyl(double radius, double length) {
  // The callee takes half the length: a length of 3.0 is passed as 1.5.
  return CxConvexCreateSphyl(radius, 0.5 * length);
}

QelcGeometry* QelcConvexMeshCreate() { return nullptr; }

void QelcConvexMeshDestroy(QelcGeometry* geometry) { CxConvexDestroy(geometry); }

int QelcConvexMeshRegisterType() { return CxConvexRegisterType(); }

int QelcConvexMeshGetTypeId() { return CxConvexGetTypeId(); }

CnvPolyhedron* QelcConvexMeshGetPolyhedron(const QelcGeometry* geometry) {
  const CxConvex* c = qelprim::recordOf<CxConvex>(geometry, kQelcGeometryConvex, "convex", __func__);
  return c ? c->polyhedron : nullptr;
}

// Zero stands both for a geometry that yields no convex record and for a convex without a
// polyhedron.
int QelcConvexMeshGetVertexCount(const QelcGeometry* geometry) {
  const CxConvex* c = qelprim::recordOf<CxConvex>(geometry, kQelcGeometryConvex, "convex", __func__);
  return c && c->polyhedron ? c->polyhedron->vertexCount : 0;
}

int QelcConvexMeshGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume) {
  return CxConvexGetMassProperties(geometry, frame, inertia, volume);
}

// ---- Pair hello and goodbye ----

void QelcConvexMeshConvexMeshHello(QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, , "Pair");
  // The slot's address is passed, so the record lands in the pair itself; it stays null if there
  // is no pool or memory runs out.
  ConvexConvexHelloFn(pair->modelA, pair->modelB, &pair->interactionData);
}

int QelcConvexMeshConvexMeshGoodbye(QelcModelPair* pair) {
  QEL_REFUSE_NULL(pair, 0, "Pair");
  // A null slot is ignored. Call this once per hello: a record pushed twice could later be handed
  // to two pairs at once.
  ConvexConvexGoodbyeFn(pair->modelA, pair->modelB, pair->interactionData);
  return 1;
}

// ---- Registration ----

namespace {

// A convex row: the convex hello and goodbye, the given intersect, nothing else.
void setConvexRow(int first, int second, QelcIntersectFn intersect) {
  QelcInteractions f;
  // Init comes first, so that fields not set below hold its defaults.
  QelcInteractionsInit(&f);
  f.hello = QelcConvexMeshConvexMeshHello;
  f.goodbye = QelcConvexMeshConvexMeshGoodbye;
  f.intersect = intersect;
  QelcInteractionTableSetElement(first, second, &f, nullptr);
}

}  // namespace

void QelcConvexMeshSetRow(int first, int second, QelcIntersectFn intersect) { setConvexRow(first, second, intersect); }

int QelcConvexMeshConvexMeshRegisterInteraction() {
  setConvexRow(kQelcGeometryConvex, kQelcGeometryConvex, QelcConvexMeshConvexMeshIntersect);
  return 1;
}

// Here the convex is the first type; in the box, sphere, cylinder and capsule rows it is the
// second.
int QelcConvexMeshPlaneRegisterInteraction() {
  setConvexRow(kQelcGeometryConvex, kQelcGeometryPlane, QelcConvexMeshPlaneIntersect);
  return 1;
}

int QelcBoxConvexMeshRegisterInteraction() {
  setConvexRow(kQelcGeometryBox, kQelcGeometryConvex, QelcBoxConvexMeshIntersect);
  return 1;
}

int QelcSphereConvexMeshRegisterInteraction() {
  setConvexRow(kQelcGeometrySphere, kQelcGeometryConvex, QelcSphereConvexMeshIntersect);
  return 1;
}

int QelcCylinderConvexMeshRegisterInteraction() {
  setConvexRow(kQelcGeometryCylinder, kQelcGeometryConvex, QelcCylinderConvexMeshIntersect);
  return 1;
}

int QelcCapsuleConvexMeshRegisterInteraction() {
  setConvexRow(kQelcGeometryCapsule, kQelcGeometryConvex, QelcCapsuleConvexMeshIntersect);
  return 1;
}

int QelcConvexMeshLineSegmentRegisterInteraction() {
  // Line segments go through their own registration, with no warm-start hello or goodbye given
  // here.
  QelcLineSegRegisterInteraction(CxConvexGetTypeId(), IxConvexLineSegment);
  return 1;
}

// The capsule row is not among these: the collision layer's start registers it after them.
int QelcConvexMeshPrimitivesRegisterInteractions() {
  // An existing pool is kept. If creation fails, the error is logged, the rows are still
  // registered and 1 is still returned.
  GjkCoherencePoolCreate();
  // The action returns at once when the pool is already gone, so a second run frees nothing twice.
  QelcRegisterTermAction(QelcConvexMeshInteractionsTermAction);
  QelcConvexMeshConvexMeshRegisterInteraction();
  QelcBoxConvexMeshRegisterInteraction();
  QelcSphereConvexMeshRegisterInteraction();
  QelcCylinderConvexMeshRegisterInteraction();
  QelcConvexMeshPlaneRegisterInteraction();
  QelcConvexMeshLineSegmentRegisterInteraction();
  return 1;
}
