/*
 * Implements a box centred on its local origin and held as half extents, together with a
 * polyhedron of the same size. Creation and resizing both go through storeDimensions, which keeps
 * the two in step, and the queries read the stored half extents. The QelcBoxShape functions take
 * bare half extents instead of a geometry, so that another shape can use them.
 */
#include "CnvPolyhedron.h"
#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

// The cast checks no type: the geometry must be a box, with its header at the start of the record.
QelcBox* box(QelcGeometry* g) { return reinterpret_cast<QelcBox*>(g); }
const QelcBox* box(const QelcGeometry* g) { return reinterpret_cast<const QelcBox*>(g); }

// The polyhedron follows the half extents.
void storeDimensions(QelcBox* b, double x, double y, double z) {
  // Half extents first, because the polyhedron is resized from them.
  qelprim::storeBoxDimensions(b, x, y, z);
  CnvResizeBox(b->polyhedron, b->halfExtents);
}

}  // namespace

// ---- Shared with the box hole ----

void QelcBoxShapeMaximumPointLocal(const double* h, const double* direction, double* point) {
  // Only the signs of the direction matter, so it need not be normalised: h = (1,2,3) and
  // direction (0.5,-4,1) give the corner (1,-2,3).
  for (int i = 0; i < 3; ++i) point[i] = localSignZ(direction[i]) * h[i];
}

int QelcBoxShapeGetMassProperties(const char* caller, const double* h, double (*frame)[4], double (*inertia)[3],
                                  double* volume) {
  // The moments are passed per unit mass: (b² + c²)/12 over full sides becomes (y2 + z2)/3 over
  // half extents. For h = (1,2,3) the volume is 48 and the moments are 13/3, 10/3 and 5/3.
  const double x2 = h[0] * h[0], y2 = h[1] * h[1], z2 = h[2] * h[2];
  return qelprim::writeMassProperties(caller, frame, inertia, volume, 8.0 * h[0] * h[1] * h[2], (y2 + z2) / 3.0,
                                      (x2 + z2) / 3.0, (x2 + y2) / 3.0);
}

// Tests the point in the box's own frame, with the faces counted as inside. With h = 1 and skin =
// 0.1, a coordinate of 1.05 is inside and 1.2 is outside. NaN would pass the comparison, so
// callers must refuse non-finite points first.
bool QelcBoxShapeGetPointInVolume(const double* h, double skin, const double* transform, const double* point) {
  double q[3];
  qelprim::toLocalPoint(transform, point, q);
  for (int a = 0; a < 3; ++a)
    if (std::fabs(q[a]) > h[a] + skin) return false;
  return true;
}

// ---- Box ----

int16_t QelcBoxGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

// The functions are handed over by position, so their order must be kept.
int QelcBoxRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryBox, "Box", QelcBoxDestroy,
                                   QelcBoxGetAABB, QelcBoxGetXYAABB, QelcBoxGetBSphere, QelcBoxMaximumPoint,
                                   QelcBoxGetMassProperties, QelcBoxGetPointInVolume);
}

QelcGeometry* QelcBoxCreate(double x, double y, double z) {
  QEL_REFUSE_IF(!qelprim::dimensionsFinite(x, y, z), nullptr, "The dimensions are not finite.\n");
  QEL_REFUSE_IF(qelprim::dimensionsNegative(x, y, z), nullptr, "The dimensions are negative.\n");
  // The polyhedron first, so that a failure leaves the type unregistered.
  CnvPolyhedron* polyhedron = CnvCreateUnitBox();
  if (!polyhedron) return nullptr;
  QelcGeometry* g = QelcPrimitiveAllocate(sizeof(QelcBox), sTypeId, QelcBoxRegisterType, kQelcGeometryBox, __func__);
  if (!g) {
    // No record owns the polyhedron yet, so it is freed here.
    cnvFreeHull(polyhedron);
    return nullptr;
  }
  // Attached before the dimensions are stored, since storeDimensions resizes it. From here the box
  // owns it.
  box(g)->polyhedron = polyhedron;
  storeDimensions(box(g), x, y, z);
  return g;
}

void QelcBoxDestroy(QelcGeometry* geometry) {
  if (!geometry) return;
  // Freed before the record that holds its pointer.
  cnvFreeHull(box(geometry)->polyhedron);
  QelMemoryAPI->destroy(geometry);
}

// Both checks come before any write, so refused dimensions leave the box as it was.
void QelcBoxSetDimensions(QelcGeometry* geometry, double x, double y, double z) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!qelprim::dimensionsFinite(x, y, z), , "The dimensions are not finite.\n");
  QEL_REFUSE_IF(qelprim::dimensionsNegative(x, y, z), , "The dimensions are negative.\n");
  storeDimensions(box(geometry), x, y, z);
}

void QelcBoxGetDimensions(const QelcGeometry* geometry, double* x, double* y, double* z) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!x || !y || !z, , "An output is null.\n");
  const double* h = box(geometry)->halfExtents;
  *x = 2.0 * h[0];
  *y = 2.0 * h[1];
  *z = 2.0 * h[2];
}

// Points into the record: the values change with QelcBoxSetDimensions and the pointer ends with
// the box.
const double* QelcBoxGetRadii(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, nullptr);
  return box(geometry)->halfExtents;
}

double QelcBoxGetBSphereRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return box(geometry)->boundingRadius;
}

// The box keeps ownership; the caller must not free the result.
CnvPolyhedron* QelcBoxGetCnvPoly(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, nullptr);
  return box(geometry)->polyhedron;
}

int QelcBoxGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  // Fills out with a lower and upper bound per axis in turn, which splitBox then separates into
  // min and max.
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, box(geometry)->halfExtents, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcBoxUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, box(geometry)->halfExtents, 3, out);
}

void QelcBoxGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  // Two axes only, so xy needs room for four values.
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, box(geometry)->halfExtents, 2, xy);
}

void QelcBoxGetXYAABB(const QelcGeometry* geometry, const lsTransform* transform, double* xy) {
  // A null transform is passed on as null, so that the other overload refuses it instead of an
  // address being formed from it here.
  QelcBoxGetXYAABB(geometry, transform ? &transform->m[0][0] : nullptr, xy);
}

void QelcBoxGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  // No transform is taken: the sphere is in the box's own frame, centred on its origin.
  qelprim::writeCentredSphere(centre, radius, box(geometry)->boundingRadius);
}

void QelcBoxMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                         double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  qelprim::localBoxMaximumPoint(transform, qelprim::kOrigin, box(geometry)->halfExtents, direction, point);
}

void QelcBoxMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QelcBoxShapeMaximumPointLocal(box(geometry)->halfExtents, direction, point);
}

int QelcBoxGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcBoxShapeGetMassProperties(__func__, box(geometry)->halfExtents, frame, inertia, volume);
}

bool QelcBoxGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  // Must precede the shape test, which would report NaN as inside.
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcBoxShapeGetPointInVolume(box(geometry)->halfExtents, 0.0, transform, point);
}
