#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcSphere* sphere(QelcGeometry* g) { return reinterpret_cast<QelcSphere*>(g); }
const QelcSphere* sphere(const QelcGeometry* g) { return reinterpret_cast<const QelcSphere*>(g); }

}  // namespace

// ---- Shared with the sphere hole ----

void QelcSphereShapeGetAABB(double r, const double* transform, int axes, double* out) {
  const double w[3] = {r, r, r};
  qelprim::boxAround(transform, w, axes, out);
}

void QelcSphereShapeMaximumPoint(double r, const double* transform, const double* direction, double* point) {
  for (int j = 0; j < 3; ++j) point[j] = transform[12 + j] + r * direction[j];
}

int QelcSphereShapeGetMassProperties(const char* caller, double r, double (*frame)[4], double (*inertia)[3],
                                     double* volume) {
  const double i = 0.4 * r * r;
  return qelprim::writeMassProperties(caller, frame, inertia, volume, qelprim::kFourThirdsPi * r * r * r, i, i, i);
}

bool QelcSphereShapeGetPointInVolume(double r, double skin, const double* transform, const double* point) {
  const double d[3] = {point[0] - transform[12], point[1] - transform[13], point[2] - transform[14]};
  const double outer = r + skin;
  return outer * outer > qelprim::dot3(d, d);
}

// ---- Sphere ----

int16_t QelcSphereGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcSphereRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometrySphere, "Sphere", QelcSphereDestroy,
                                   QelcSphereGetAABB, QelcSphereGetXYAABB, QelcSphereGetBSphere, QelcSphereMaximumPoint,
                                   QelcSphereGetMassProperties, QelcSphereGetPointInVolume);
}

QelcGeometry* QelcSphereCreate(double radius) {
  QEL_REFUSE_IF(!std::isfinite(radius), nullptr, "The radius is not finite.\n");
  QEL_REFUSE_IF(radius < 0.0, nullptr, "The radius is negative.\n");
  QEL_REFUSE_IF(radius > kQelcSphereMaxRadius, nullptr, "The radius %g exceeds %g.\n", radius, kQelcSphereMaxRadius);
  QelcGeometry* g =
      QelcPrimitiveAllocate(sizeof(QelcSphere), sTypeId, QelcSphereRegisterType, kQelcGeometrySphere, __func__);
  if (g) sphere(g)->radius = radius;
  return g;
}

void QelcSphereDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcSphereSetRadius(QelcGeometry* geometry, double radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius), , "The radius is not finite.\n");
  QEL_REFUSE_IF(radius < 0.0, , "The radius is negative.\n");
  QEL_REFUSE_IF(radius > kQelcSphereMaxRadius, , "The radius %g exceeds %g.\n", radius, kQelcSphereMaxRadius);
  sphere(geometry)->radius = radius;
}

double QelcSphereGetRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return sphere(geometry)->radius;
}

int QelcSphereGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  QelcSphereShapeGetAABB(sphere(geometry)->radius, transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcSphereUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeGetAABB(sphere(geometry)->radius, transform, 3, out);
}

void QelcSphereGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeGetAABB(sphere(geometry)->radius, transform, 2, xy);
}

void QelcSphereGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, sphere(geometry)->radius);
}

void QelcSphereMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                            double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcSphereShapeMaximumPoint(sphere(geometry)->radius, transform, direction, point);
}

int QelcSphereGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcSphereShapeGetMassProperties(__func__, sphere(geometry)->radius, frame, inertia, volume);
}

bool QelcSphereGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcSphereShapeGetPointInVolume(sphere(geometry)->radius, 0.0, transform, point);
}
