// The primitive-pair distance dispatcher, the pair functions it calls and its registration.
#include <cfloat>

#include "QelcDistanceInternal.h"
#include "QelcInteractions.h"
#include "QelcPrimitiveDistance.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

namespace {

// The second model placed in the first one's frame: rows i = Rb.i·Raᵀ, t = Ta⁻¹(tb).
lsTransform relativePose(const QelcPairModels& m) {
  lsTransform rel = lsTransform::kIdentity;
  // B goes first and A, the one inverted, second; swapping them would give A's pose in B's frame.
  rel.thisIsFirstThenInverseSecond(*m.transformB, *m.transformA);
  return rel;
}

lsVec3 boxHalfExtents(const QelcGeometry* g) {
  const double* h = QelcBoxGetRadii(g);
  return {h[0], h[1], h[2]};
}

// Spheres have no orientation, so this pair works on world centres and writes world points
// directly, without QelcDistanceWrite. Overlap gives 0: radii 1 and 2 with centres 5 apart give 2,
// with centres 2.5 apart 0.
void sphereSphere(const QelcPairModels& m, QelcDistanceResult* result) {
  const lsVec3 c0 = lsv::row(*m.transformA, 3), c1 = lsv::row(*m.transformB, 3);
  const double d = sphereSphereDist(c0, QelcSphereGetRadius(m.geometryA), c1, QelcSphereGetRadius(m.geometryB),
                                    result->point0, result->point1);
  result->distance = result->distanceUpperBound = d;
}

// The sphere needs only its centre in the box's frame, which is row 3 of the relative pose. When
// the two overlap, the kernel returns 0 and the two centres as points, not surface points.
void boxSphere(const QelcPairModels& m, QelcDistanceResult* result) {
  lsVec3 p0, p1;
  const double d = boxSphereDist(boxHalfExtents(m.geometryA), QelcSphereGetRadius(m.geometryB),
                                 lsv::row(relativePose(m), 3), p0, p1);
  QelcDistanceWrite(result, *m.transformA, d, p0, p1);
}

// A sphere against a shape along z of radius r and half length h (capsule, cylinder).
using AxialSphereKernel = double (*)(double, double, double, const lsVec3&, lsVec3&, lsVec3&);
// The kernel answers in A's frame, so A's transform goes along with the points to
// QelcDistanceWrite.
void axialSphere(const QelcPairModels& m, QelcDistanceResult* result, AxialSphereKernel kernel, double r, double h) {
  lsVec3 p0, p1;
  const double d = kernel(r, h, QelcSphereGetRadius(m.geometryB), lsv::row(relativePose(m), 3), p0, p1);
  QelcDistanceWrite(result, *m.transformA, d, p0, p1);
}

void capsuleSphere(const QelcPairModels& m, QelcDistanceResult* result) {
  // capsuleSphereDist names both a kernel on plain numbers and a function on a model pair; the
  // type of the kernel parameter selects the former.
  axialSphere(m, result, capsuleSphereDist, QelcCapsuleGetRadius(m.geometryA), QelcCapsuleGetHalfLength(m.geometryA));
}

// The full relative pose is passed, since the direction of B's axis matters. The kernel treats a
// first capsule of zero half length as a sphere. For parallel axes side by side it returns the
// signed gap, which is negative on overlap.
void capsuleCapsule(const QelcPairModels& m, QelcDistanceResult* result) {
  lsVec3 p0, p1;
  const double d = capsuleCapsuleDist(QelcCapsuleGetRadius(m.geometryA), QelcCapsuleGetHalfLength(m.geometryA),
                                      QelcCapsuleGetRadius(m.geometryB), QelcCapsuleGetHalfLength(m.geometryB),
                                      relativePose(m), p0, p1);
  QelcDistanceWrite(result, *m.transformA, d, p0, p1);
}

void cylinderSphere(const QelcPairModels& m, QelcDistanceResult* result) {
  // Next to the side, this kernel does not clamp at zero as the capsule one does: a cylinder of
  // radius 2 and a sphere of radius 1 centred 2.5 from the axis give -0.5.
  axialSphere(m, result, cylinderSphereDist, QelcCylinderGetRadius(m.geometryA), QelcCylinderGetHalfHeight(m.geometryA));
}

// The box must be the first model: its frame is the one the kernel works in and the one the points
// are converted from.
void boxCapsule(const QelcPairModels& m, QelcDistanceResult* result) {
  lsVec3 p0, p1;
  const double d = boxCapsuleDist(boxHalfExtents(m.geometryA), QelcCapsuleGetRadius(m.geometryB),
                                  QelcCapsuleGetHalfLength(m.geometryB), relativePose(m), p0, p1);
  QelcDistanceWrite(result, *m.transformA, d, p0, p1);
}

void boxBox(const QelcPairModels& m, QelcDistanceResult* result) {
  lsVec3 p0, p1;
  const double d = boxBoxDist(boxHalfExtents(m.geometryA), boxHalfExtents(m.geometryB), relativePose(m), p0, p1);
  QelcDistanceWrite(result, *m.transformA, d, p0, p1);
}

using PairFn = void (*)(const QelcPairModels&, QelcDistanceResult*);

// The seven rows, in registration order.
struct Row {
  // The types belong to the first and second model in that order, and a row does not match the
  // swapped pair.
  int16_t first, second;
  PairFn fn;
};
// Both the dispatcher and the registration walk this table, so a row added here is registered and
// dispatched together.
constexpr Row kRows[] = {
    {kQelcGeometrySphere, kQelcGeometrySphere, sphereSphere},  {kQelcGeometryBox, kQelcGeometrySphere, boxSphere},
    {kQelcGeometryBox, kQelcGeometryBox, boxBox},              {kQelcGeometryBox, kQelcGeometryCapsule, boxCapsule},
    {kQelcGeometryCapsule, kQelcGeometrySphere, capsuleSphere}, {kQelcGeometryCapsule, kQelcGeometryCapsule, capsuleCapsule},
    {kQelcGeometryCylinder, kQelcGeometrySphere, cylinderSphere},
};

// A pair function called on its own: the pair's boundary checks and its types.
int runPair(const char* function, QelcModelPair* pair, QelcDistanceResult* result, int first, int second,
            PairFn fn) {
  // The models are filled in by QelcDistanceBegin, so fn may run only after it succeeds; otherwise
  // the caller gets 0.
  QelcPairModels m{};
  if (!QelcDistanceBegin(function, pair, result, first, second, m)) return 0;
  fn(m, result);
  return 1;
}

}  // namespace

// This overload takes a model pair and shares its name with the kernel on plain numbers that does
// the arithmetic. Passing __func__ from here reports the public name instead of runPair's.
int sphereSphereDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometrySphere, kQelcGeometrySphere, sphereSphere);
}
int boxSphereDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryBox, kQelcGeometrySphere, boxSphere);
}
int capsuleSphereDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryCapsule, kQelcGeometrySphere, capsuleSphere);
}
int capsuleCapsuleDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryCapsule, kQelcGeometryCapsule, capsuleCapsule);
}
int cylinderSphereDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryCylinder, kQelcGeometrySphere, cylinderSphere);
}
int boxCapsuleDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryBox, kQelcGeometryCapsule, boxCapsule);
}
int boxBoxDist(QelcModelPair* pair, QelcDistanceResult* result) {
  return runPair(__func__, pair, result, kQelcGeometryBox, kQelcGeometryBox, boxBox);
}

// Takes the request only to fit the table's function type: its accept and maximum distances do not
// shorten or limit the work here.
void QelcPrimitivePrimitiveDistance(QelcModelPair* pair, QelcDistanceRequest*, QelcDistanceResult* result) {
  QelcPairModels m{};
  // The two -1 arguments stand where runPair passes the wanted types; here the loop below settles
  // the types.
  if (!QelcDistanceBegin(__func__, pair, result, -1, -1, m)) return;
  const int16_t a = m.geometryA->typeId, b = m.geometryB->typeId;
  // A sphere first and a box second finds no row, because only box then sphere is listed, and ends
  // with DBL_MAX.
  for (const Row& row : kRows)
    if (row.first == a && row.second == b) {
      row.fn(m, result);
      return;
    }
  // Not a pair of ours, or in the other order: nothing found.
  result->distance = result->distanceUpperBound = DBL_MAX;
}

// Each row registers the same dispatcher rather than its own pair function, so the types are
// looked up again on every call.
int QelcPrimitivePrimitiveRegisterApproximateDistance() {
  for (const Row& row : kRows)
    QelcInteractionTableRegisterApproximateDistanceFn(row.first, row.second, QelcPrimitivePrimitiveDistance);
  return 1;
}

int QelcPrimitivePrimitiveRegisterDistance() { return QelcPrimitivePrimitiveRegisterApproximateDistance(); }
