#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcSphereHole* hole(QelcGeometry* g) { return reinterpret_cast<QelcSphereHole*>(g); }
const QelcSphereHole* hole(const QelcGeometry* g) { return reinterpret_cast<const QelcSphereHole*>(g); }

}  // namespace

int16_t QelcSphereHoleGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcSphereHoleRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometrySphereHole, "SphereHole",
                                   QelcSphereHoleDestroy, QelcSphereHoleGetAABB, QelcSphereHoleGetXYAABB,
                                   QelcSphereHoleGetBSphere, QelcSphereHoleMaximumPoint,
                                   QelcSphereHoleGetMassProperties, QelcSphereHoleGetPointInVolume);
}

QelcGeometry* QelcSphereHoleCreate(double radius) {
  QEL_REFUSE_IF(!std::isfinite(radius), nullptr, "The radius is not finite.\n");
  QEL_REFUSE_IF(radius < 0.0, nullptr, "The radius is negative.\n");
  QelcGeometry* g = QelcPrimitiveAllocate(sizeof(QelcSphereHole), sTypeId, QelcSphereHoleRegisterType,
                                          kQelcGeometrySphereHole, __func__);
  if (!g) return nullptr;
  g->skinThickness = qelprim::kHoleSkinThickness;
  hole(g)->radius = radius;
  return g;
}

void QelcSphereHoleDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcSphereHoleSetRadius(QelcGeometry* geometry, double radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius), , "The radius is not finite.\n");
  QEL_REFUSE_IF(radius < 0.0, , "The radius is negative.\n");
  hole(geometry)->radius = radius;
}

double QelcSphereHoleGetRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return hole(geometry)->radius;
}

int QelcSphereHoleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max,
                          double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  QelcSphereShapeGetAABB(hole(geometry)->radius, transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcSphereHoleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeGetAABB(hole(geometry)->radius, transform, 3, out);
}

void QelcSphereHoleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeGetAABB(hole(geometry)->radius, transform, 2, xy);
}

void QelcSphereHoleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, hole(geometry)->radius);
}

void QelcSphereHoleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                                double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeMaximumPoint(hole(geometry)->radius, transform, direction, point);
}

int QelcSphereHoleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                    double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcSphereShapeGetMassProperties(__func__, hole(geometry)->radius, frame, inertia, volume);
}

bool QelcSphereHoleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcSphereShapeGetPointInVolume(hole(geometry)->radius, geometry->skinThickness, transform, point);
}
