#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcCylinderHole* hole(QelcGeometry* g) { return reinterpret_cast<QelcCylinderHole*>(g); }
const QelcCylinderHole* hole(const QelcGeometry* g) { return reinterpret_cast<const QelcCylinderHole*>(g); }

}  // namespace

int16_t QelcCylinderHoleGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcCylinderHoleRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryCylinderHole, "CylinderHole",
                                   QelcCylinderHoleDestroy, QelcCylinderHoleGetAABB, QelcCylinderHoleGetXYAABB,
                                   QelcCylinderHoleGetBSphere, QelcCylinderHoleMaximumPoint,
                                   QelcCylinderHoleGetMassProperties, QelcCylinderHoleGetPointInVolume);
}

QelcGeometry* QelcCylinderHoleCreate(double radius, double height) {
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(height), nullptr, "The radius or height is not finite.\n");
  QelcGeometry* g = QelcPrimitiveAllocate(sizeof(QelcCylinderHole), sTypeId, QelcCylinderHoleRegisterType,
                                          kQelcGeometryCylinderHole, __func__);
  if (!g) return nullptr;
  g->skinThickness = qelprim::kHoleSkinThickness;
  hole(g)->removedFaces = 0;
  qelprim::storeCylinder(hole(g), radius, 0.5 * height);
  return g;
}

void QelcCylinderHoleDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcCylinderHoleSetGeometricalParameters(QelcGeometry* geometry, double radius, double height) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(height), , "The radius or height is not finite.\n");
  qelprim::storeCylinder(hole(geometry), radius, 0.5 * height);
}

void QelcCylinderHoleSetRadius(QelcGeometry* geometry, double radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius), , "The radius is not finite.\n");
  qelprim::storeCylinder(hole(geometry), radius, hole(geometry)->halfHeight);
}

void QelcCylinderHoleSetHeight(QelcGeometry* geometry, double height) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(height), , "The height is not finite.\n");
  qelprim::storeCylinder(hole(geometry), hole(geometry)->radius, 0.5 * height);
}

double QelcCylinderHoleGetRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return hole(geometry)->radius;
}

double QelcCylinderHoleGetHalfHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return hole(geometry)->halfHeight;
}

double QelcCylinderHoleGetHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return 2.0 * hole(geometry)->halfHeight;
}

double QelcCylinderHoleGetBSphereRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return hole(geometry)->boundingRadius;
}

uint32_t QelcCylinderHoleGetFlags(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0u);
  return hole(geometry)->removedFaces;
}

int QelcCylinderHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                            double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  QelcCylinderShapeGetAABB(hole(geometry)->radius, hole(geometry)->halfHeight, transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcCylinderHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeGetAABB(hole(geometry)->radius, hole(geometry)->halfHeight, transform, 3, out);
}

void QelcCylinderHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeGetAABB(hole(geometry)->radius, hole(geometry)->halfHeight, transform, 2, xy);
}

void QelcCylinderHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, hole(geometry)->boundingRadius);
}

void QelcCylinderHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                  double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeMaximumPoint(hole(geometry)->radius, hole(geometry)->halfHeight, transform, direction, point);
}

int QelcCylinderHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                      double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcCylinderShapeGetMassProperties(__func__, hole(geometry)->radius, hole(geometry)->halfHeight, frame,
                                            inertia, volume);
}

bool QelcCylinderHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcCylinderShapeGetPointInVolume(hole(geometry)->radius, hole(geometry)->halfHeight, geometry->skinThickness,
                                           transform, point);
}
