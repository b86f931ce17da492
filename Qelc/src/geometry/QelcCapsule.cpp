#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcCapsule* capsule(QelcGeometry* g) { return reinterpret_cast<QelcCapsule*>(g); }
const QelcCapsule* capsule(const QelcGeometry* g) { return reinterpret_cast<const QelcCapsule*>(g); }

void axialBox(const QelcCapsule* c, const double* transform, int axes, double* out) {
  double w[3];
  qelprim::axialHalfWidths(transform, c->radius, c->radius + c->halfLength, axes, w);
  qelprim::boxAround(transform, w, axes, out);
}

}  // namespace

int16_t QelcCapsuleGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcCapsuleRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryCapsule, "Capsule",
                                   QelcCapsuleDestroy, QelcCapsuleGetAABB, QelcCapsuleGetXYAABB, QelcCapsuleGetBSphere,
                                   QelcCapsuleMaximumPoint, QelcCapsuleGetMassProperties, QelcCapsuleGetPointInVolume);
}

QelcGeometry* QelcCapsuleCreate(double radius, double length) {
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(length), nullptr, "The radius or length is not finite.\n");
  QelcGeometry* g =
      QelcPrimitiveAllocate(sizeof(QelcCapsule), sTypeId, QelcCapsuleRegisterType, kQelcGeometryCapsule, __func__);
  if (g) QelcCapsuleSetGeometricalParameters(g, radius, length);
  return g;
}

void QelcCapsuleDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcCapsuleSetGeometricalParameters(QelcGeometry* geometry, double radius, double length) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  // Both checked first, so that a bad length does not leave a new radius behind.
  QEL_REFUSE_IF(!std::isfinite(radius) || !std::isfinite(length), , "The radius or length is not finite.\n");
  QelcCapsuleSetRadius(geometry, radius);
  QelcCapsuleSetLength(geometry, length);
}

void QelcCapsuleSetRadius(QelcGeometry* geometry, double radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(radius), , "The radius is not finite.\n");
  capsule(geometry)->radius = std::fmax(radius, 0.0);
}

void QelcCapsuleSetLength(QelcGeometry* geometry, double length) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!std::isfinite(length), , "The length is not finite.\n");
  capsule(geometry)->halfLength = std::fmax(0.5 * length, 0.0);
}

double QelcCapsuleGetRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return capsule(geometry)->radius;
}

double QelcCapsuleGetHalfLength(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return capsule(geometry)->halfLength;
}

double QelcCapsuleGetLength(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return 2.0 * capsule(geometry)->halfLength;
}

double QelcCapsuleGetBSphereRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return capsule(geometry)->halfLength + capsule(geometry)->radius;
}

void QelcCapsuleGetEndCenters(const QelcGeometry* geometry, const double* transform, double* p1, double* p2) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  const double reach = capsule(geometry)->halfLength + capsule(geometry)->radius;
  const double* z = qelprim::row(transform, 2);
  for (int j = 0; j < 3; ++j) {
    p1[j] = transform[12 + j] + reach * z[j];
    p2[j] = transform[12 + j] - reach * z[j];
  }
}

int QelcCapsuleGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  axialBox(capsule(geometry), transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcCapsuleUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  axialBox(capsule(geometry), transform, 3, out);
}

void QelcCapsuleGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  axialBox(capsule(geometry), transform, 2, xy);
}

void QelcCapsuleGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  qelprim::writeCentredSphere(centre, radius, capsule(geometry)->halfLength + capsule(geometry)->radius);
}

void QelcCapsuleMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                             double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  const QelcCapsule* c = capsule(geometry);
  const double* z = qelprim::row(transform, 2);
  const double h = qelprim::dot3(direction, z) >= 0.0 ? c->halfLength : -c->halfLength;
  for (int j = 0; j < 3; ++j) point[j] = transform[12 + j] + h * z[j] + c->radius * direction[j];
}

void QelcCapsuleMaximumPointLocal(const QelcGeometry* geometry, const double* direction, double* point) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  const QelcCapsule* c = capsule(geometry);
  const double h = direction[2] < 0.0 ? -c->halfLength : c->halfLength;
  const double length = qelprim::length3(direction[0], direction[1], direction[2]);
  const double s = length <= qelprim::kLocalDirectionEpsilon ? 0.0 : c->radius / length;
  point[0] = s * direction[0];
  point[1] = s * direction[1];
  point[2] = s * direction[2] + h;
}

// Cylinder of length L = 2h between two half balls:
//   V = Vc + Vs, Vc = π·r²·L, Vs = (4/3)·π·r³, mc = Vc/V, ms = Vs/V,
//   Ixx = Iyy = mc·(r²/4 + L²/12) + ms·(0.4·r² + 0.375·r·L + L²/4),  Izz = r²·(mc/2 + 0.4·ms).
// A capsule of radius 0 is its segment (mc = 1), so the shares stay finite.
int QelcCapsuleGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3],
                                 double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  const double r = capsule(geometry)->radius;
  const double L = 2.0 * capsule(geometry)->halfLength;
  const double vc = M_PI * r * r * L;
  const double vs = qelprim::kFourThirdsPi * r * r * r;
  const double v = vc + vs;
  const double mc = v > 0.0 ? vc / v : 1.0;
  const double ms = v > 0.0 ? vs / v : 0.0;
  const double ixx = mc * (r * r / 4.0 + L * L / 12.0) + ms * (0.4 * r * r + 0.375 * r * L + L * L / 4.0);
  const double izz = r * r * (mc / 2.0 + 0.4 * ms);
  return qelprim::writeMassProperties(__func__, frame, inertia, volume, v, ixx, ixx, izz);
}

bool QelcCapsuleGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, false);
  QELC_REFUSE_NONFINITE_POINT(point);
  const QelcCapsule* c = capsule(geometry);
  double q[3];
  qelprim::toLocalPoint(transform, point, q);
  const double beyond = std::fmax(std::fabs(q[2]) - c->halfLength, 0.0);
  return c->radius * c->radius > q[0] * q[0] + q[1] * q[1] + beyond * beyond;
}
