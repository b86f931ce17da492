#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcCylinder* cylinder(QelcGeometry* g) { return reinterpret_cast<QelcCylinder*>(g); }
const QelcCylinder* cylinder(const QelcGeometry* g) { return reinterpret_cast<const QelcCylinder*>(g); }

}  // namespace

// ---- Shared with the cylinder hole ----

void QelcCylinderShapeGetAABB(double r, double hh, const double* transform, int axes, double* out) {
  double w[3];
  qelprim::axialHalfWidths(transform, r, hh, axes, w);
  qelprim::boxAround(transform, w, axes, out);
}

void QelcCylinderShapeMaximumPoint(double r, double hh, const double* transform, const double* direction,
                                   double* point) {
  const double* x = qelprim::row(transform, 0);
  const double* y = qelprim::row(transform, 1);
  const double* z = qelprim::row(transform, 2);
  const double c = qelprim::dot3(direction, z);
  const double h = c >= 0.0 ? hh : -hh;
  // The rim point: the direction's part across the axis, scaled to the radius.
  const double across = 1.0 - c * c;
  const double s = across > 0.0 ? r / std::sqrt(across) : 0.0;
  const double dx = qelprim::dot3(direction, x), dy = qelprim::dot3(direction, y);
  for (int j = 0; j < 3; ++j) point[j] = transform[12 + j] + h * z[j] + s * (dx * x[j] + dy * y[j]);
}

int QelcCylinderShapeGetMassProperties(const char* caller, double r, double hh, double (*frame)[4],
                                       double (*inertia)[3], double* volume) {
  const double height = 2.0 * hh;
  const double ixx = r * r / 4.0 + height * height / 12.0;
  return qelprim::writeMassProperties(caller, frame, inertia, volume, M_PI * r * r * height, ixx, ixx, r * r / 2.0);
}

bool QelcCylinderShapeGetPointInVolume(double r, double hh, double skin, const double* transform, const double* point) {
  double q[3];
  qelprim::toLocalPoint(transform, point, q);
  if (std::fabs(q[2]) > hh + skin) return false;
  return r + skin > std::sqrt(q[0] * q[0] + q[1] * q[1]);
}

// ---- Cylinder ----

int16_t QelcCylinderGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcCylinderRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryCylinder, "Cylinder",
                                   QelcCylinderDestroy, QelcCylinderGetAABB, QelcCylinderGetXYAABB,
                                   QelcCylinderGetBSphere, QelcCylinderMaximumPoint, QelcCylinderGetMassProperties,
                                   QelcCylinderGetPointInVolume);
}

QelcGeometry* QelcCylinderCreate(double radius, double height) {
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(height), nullptr, "The radius or height is not finite.\n");
  QelcGeometry* g =
      QelcPrimitiveAllocate(sizeof(QelcCylinder), sTypeId, QelcCylinderRegisterType, kQelcGeometryCylinder, __func__);
  if (!g) return nullptr;
  qelprim::storeCylinder(cylinder(g), radius, 0.5 * height);
  cylinder(g)->maxEdgeCosForEdgeContact = 0.9999999;
  cylinder(g)->cullContactAtFlatEdge = 1;
  return g;
}

void QelcCylinderDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcCylinderSetGeometricalParameters(QelcGeometry* geometry, double radius, double height) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(height), , "The radius or height is not finite.\n");
  qelprim::storeCylinder(cylinder(geometry), radius, 0.5 * height);
}

void QelcCylinderSetRadius(QelcGeometry* geometry, double radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius), , "The radius is not finite.\n");
  qelprim::storeCylinder(cylinder(geometry), radius, cylinder(geometry)->halfHeight);
}

void QelcCylinderSetHeight(QelcGeometry* geometry, double height) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(height), , "The height is not finite.\n");
  qelprim::storeCylinder(cylinder(geometry), cylinder(geometry)->radius, 0.5 * height);
}

double QelcCylinderGetRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cylinder(geometry)->radius;
}

double QelcCylinderGetHalfHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cylinder(geometry)->halfHeight;
}

double QelcCylinderGetHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return 2.0 * cylinder(geometry)->halfHeight;
}

double QelcCylinderGetBSphereRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cylinder(geometry)->boundingRadius;
}

void QelcCylinderSetMaxEdgeCosForEdgeContact(QelcGeometry* geometry, double cosine) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(cosine), , "The cosine is not finite.\n");
  cylinder(geometry)->maxEdgeCosForEdgeContact = cosine;
}

double QelcCylinderGetMaxEdgeCosForEdgeContact(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cylinder(geometry)->maxEdgeCosForEdgeContact;
}

void QelcCylinderGetEndCenters(const QelcGeometry* geometry, const double* transform, double* p1, double* p2) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  const double hh = cylinder(geometry)->halfHeight;
  const double* z = qelprim::row(transform, 2);
  for (int j = 0; j < 3; ++j) {
    p1[j] = transform[12 + j] + hh * z[j];
    p2[j] = transform[12 + j] - hh * z[j];
  }
}

int QelcCylinderGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  QelcCylinderShapeGetAABB(cylinder(geometry)->radius, cylinder(geometry)->halfHeight, transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcCylinderUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeGetAABB(cylinder(geometry)->radius, cylinder(geometry)->halfHeight, transform, 3, out);
}

void QelcCylinderGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeGetAABB(cylinder(geometry)->radius, cylinder(geometry)->halfHeight, transform, 2, xy);
}

void QelcCylinderGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, cylinder(geometry)->boundingRadius);
}

void QelcCylinderMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                              double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  QelcCylinderShapeMaximumPoint(cylinder(geometry)->radius, cylinder(geometry)->halfHeight, transform, direction,
                                point);
}

void QelcCylinderMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  const QelcCylinder* c = cylinder(geometry);
  // hypot: the squares of a long direction would overflow and drop the rim.
  const double rho = std::hypot(direction[0], direction[1]);
  const double s = rho <= qelprim::kLocalDirectionEpsilon ? 0.0 : c->radius / rho;
  point[0] = s * direction[0];
  point[1] = s * direction[1];
  point[2] = direction[2] < 0.0 ? -c->halfHeight : c->halfHeight;
}

int QelcCylinderGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                  double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  return QelcCylinderShapeGetMassProperties(__func__, cylinder(geometry)->radius, cylinder(geometry)->halfHeight, frame,
                                            inertia, volume);
}

bool QelcCylinderGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  return QelcCylinderShapeGetPointInVolume(cylinder(geometry)->radius, cylinder(geometry)->halfHeight, 0.0, transform,
                                           point);
}
