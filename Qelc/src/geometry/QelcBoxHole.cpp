#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcBoxHole* hole(QelcGeometry* g) { return reinterpret_cast<QelcBoxHole*>(g); }
const QelcBoxHole* hole(const QelcGeometry* g) { return reinterpret_cast<const QelcBoxHole*>(g); }

}  // namespace

int16_t QelcBoxHoleGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcBoxHoleRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryBoxHole, "BoxHole",
                                   QelcBoxHoleDestroy, QelcBoxHoleGetAABB, QelcBoxHoleGetXYAABB, QelcBoxHoleGetBSphere,
                                   QelcBoxHoleMaximumPoint, QelcBoxHoleGetMassProperties, QelcBoxHoleGetPointInVolume);
}

QelcGeometry* QelcBoxHoleCreate(double x, double y, double z) {
  QEL_REFUSE_IF(!qelprim::dimensionsFinite(x, y, z), nullptr, "The dimensions are not finite.\n");
  QEL_REFUSE_IF(qelprim::dimensionsNegative(x, y, z), nullptr, "The dimensions are negative.\n");
  QelcGeometry* g =
      QelcPrimitiveAllocate(sizeof(QelcBoxHole), sTypeId, QelcBoxHoleRegisterType, kQelcGeometryBoxHole, __func__);
  if (!g) return nullptr;
  g->skinThickness = qelprim::kHoleSkinThickness;
  hole(g)->removedFaces = 0;
  qelprim::storeBoxDimensions(hole(g), x, y, z);
  return g;
}

void QelcBoxHoleDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcBoxHoleSetDimensions(QelcGeometry* geometry, double x, double y, double z) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!qelprim::dimensionsFinite(x, y, z), , "The dimensions are not finite.\n");
  QEL_REFUSE_IF(qelprim::dimensionsNegative(x, y, z), , "The dimensions are negative.\n");
  qelprim::storeBoxDimensions(hole(geometry), x, y, z);
}

void QelcBoxHoleGetDimensions(const QelcGeometry* geometry, double* x, double* y, double* z) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!x || !y || !z, , "An output is null.\n");
  const double* h = hole(geometry)->halfExtents;
  *x = 2.0 * h[0];
  *y = 2.0 * h[1];
  *z = 2.0 * h[2];
}

const double* QelcBoxHoleGetRadii(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, nullptr);
  return hole(geometry)->halfExtents;
}

double QelcBoxHoleGetBSphereRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return hole(geometry)->boundingRadius;
}

uint32_t QelcBoxHoleGetFlags(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0u);
  return hole(geometry)->removedFaces;
}

int QelcBoxHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, hole(geometry)->halfExtents, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcBoxHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, hole(geometry)->halfExtents, 3, out);
}

void QelcBoxHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  qelprim::localBoxGetAABB(transform, qelprim::kOrigin, hole(geometry)->halfExtents, 2, xy);
}

void QelcBoxHoleGetXYAABB(const QelcGeometry* geometry, const lsTransform* transform, double* xy) {
  QelcBoxHoleGetXYAABB(geometry, transform ? &transform->m[0][0] : nullptr, xy);
}

void QelcBoxHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, hole(geometry)->boundingRadius);
}

void QelcBoxHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  qelprim::localBoxMaximumPoint(transform, qelprim::kOrigin, hole(geometry)->halfExtents, direction, point);
}

void QelcBoxHoleMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QelcBoxShapeMaximumPointLocal(hole(geometry)->halfExtents, direction, point);
}

int QelcBoxHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                 double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcBoxShapeGetMassProperties(__func__, hole(geometry)->halfExtents, frame, inertia, volume);
}

bool QelcBoxHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcBoxShapeGetPointInVolume(hole(geometry)->halfExtents, geometry->skinThickness, transform, point);
}
