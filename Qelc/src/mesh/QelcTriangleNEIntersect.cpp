/*
 * Tests one collision model against a single triangle and leaves the contact work to a kernel for
 * the model's shape. The exported functions first pass their arguments through one shared check,
 * then call a small adapter that reads the shape's dimensions, the model's transform and its
 * contact tolerance. The adapters check nothing themselves, so they rely on that order. Three
 * entry points demand a particular shape, while the last picks the adapter from the geometry's
 * type id.
 */
#include "QelcTriangleNEIntersect.h"

#include "QelCheck.h"
#include "QelScalar.h"
#include "QelcBoxTriangleKernels.h"
#include "QelcCylinderTriangle.h"
#include "QelcPairsInternal.h"
#include "QelcPrimitives.h"
#include "QelcSphereTriangleKernels.h"
#include "lsVec3Math.h"

namespace {

// The checks every function here makes once, under the exported function's name; type < 0
// takes any type.
bool validInput(const char* function, const QelcModel* model, const QelcTriangleNE* triangle,
                const QelcIntersectResult* result, int type, const char* typeName) {
  if (!model) return QelRefuse(function, "Model is null.\n");
  if (!triangle) return QelRefuse(function, "Triangle is null.\n");
  if (!result) return QelRefuse(function, "Result is null.\n");
  if (!model->geometry) return QelRefuse(function, "The model has no geometry.\n");
  // Reads the type id, so it must follow the geometry test. With type -1 the comparison is skipped
  // and typeName, null in that case, is never formatted.
  if (type >= 0 && model->geometry->typeId != type) return QelRefuse(function, "The model is not a %s.\n", typeName);
  // The corners are pointers, so each is tested for null before its coordinates are read.
  for (const lsVec3* corner : triangle->corners) {
    if (!corner) return QelRefuse(function, "The triangle has a null corner.\n");
    if (!QelIsFinite3(&corner->x)) return QelRefuse(function, "The triangle's corners are not finite.\n");
  }
  if (!QelIsFinite3(&triangle->normal.x)) return QelRefuse(function, "The triangle's normal is not finite.\n");
  if (!QelcPairTransformFinite(QelcPairModelTransform(model)))
    return QelRefuse(function, "The model's transform is not finite.\n");
  // A null buffer is accepted at capacity 0: capacity 0 without contacts passes, capacity 8
  // without contacts is refused.
  if (result->capacity > 0 && !result->contacts)
    return QelRefuse(function, "The result has a capacity of %d and no buffer.\n", result->capacity);
  return true;
}

int boxTriangle(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  const double* h = QelcBoxGetRadii(model->geometry);
  const lsVec3 halfExtents = {h[0], h[1], h[2]};
  return BoxCxTriangleNEIntersect(result, triangle, &halfExtents, &QelcPairModelTransform(model),
                                  QelcModelGetContactTolerance(model))
             ? 1
             : 0;
}

int sphereTriangle(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  // Row 3 of the transform is the translation; a sphere looks the same however it is turned, so
  // the rotation rows are not passed on.
  lsVec3 centre = lsv::row(QelcPairModelTransform(model), 3);
  return SphereCxTriangleNEIntersect(result, triangle, QelcSphereGetRadius(model->geometry), &centre,
                                     QelcModelGetContactTolerance(model))
             ? 1
             : 0;
}

int cylinderTriangle(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  // The cast holds only for a cylinder's geometry: callers must have matched the type id first, by
  // validInput or by the switch.
  const QelcCylinder* cylinder = reinterpret_cast<const QelcCylinder*>(model->geometry);
  return CylinderCxTriangleNEIntersect(result, triangle, cylinder->radius, cylinder->halfHeight,
                                       &QelcPairModelTransform(model), QelcModelGetContactTolerance(model),
                                       cylinder->maxEdgeCosForEdgeContact, cylinder->cullContactAtFlatEdge)
             ? 1
             : 0;
}

}  // namespace

int QelcBoxTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  if (!validInput(__func__, model, triangle, result, kQelcGeometryBox, "box")) return 0;
  return boxTriangle(model, triangle, result);
}

int QelcSphereTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  if (!validInput(__func__, model, triangle, result, kQelcGeometrySphere, "sphere")) return 0;
  return sphereTriangle(model, triangle, result);
}

int QelcCylinderTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  if (!validInput(__func__, model, triangle, result, kQelcGeometryCylinder, "cylinder")) return 0;
  return cylinderTriangle(model, triangle, result);
}

// Here 1 means that the shape has a kernel, not that it touches the triangle: the adapter's own
// answer is dropped, so a sphere far away still gives 1. Refused input and other shapes give 0.
int QelcTriangleNEIntersect(QelcModel* model, QelcTriangleNE* triangle, QelcIntersectResult* result) {
  if (!validInput(__func__, model, triangle, result, -1, nullptr)) return 0;
  switch (model->geometry->typeId) {
    case kQelcGeometrySphere:
      sphereTriangle(model, triangle, result);
      return 1;
    case kQelcGeometryBox:
      boxTriangle(model, triangle, result);
      return 1;
    case kQelcGeometryCylinder:
      cylinderTriangle(model, triangle, result);
      return 1;
    default:
      return 0;
  }
}
