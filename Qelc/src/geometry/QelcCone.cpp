#include "QelcPrimitives.h"
#include "QelcPrimitivesInternal.h"

namespace {

std::atomic<int16_t> sTypeId{kQelcGeometryNone};

QelcCone* cone(QelcGeometry* g) { return reinterpret_cast<QelcCone*>(g); }
const QelcCone* cone(const QelcGeometry* g) { return reinterpret_cast<const QelcCone*>(g); }

bool parametersFinite(double length, double lowerRadius, double upperRadius) {
  return std::isfinite(length) && std::isfinite(lowerRadius) && std::isfinite(upperRadius);
}

// Local support point for local direction d: the apex when d leans further up than the flank
// (d_z > sine of the half angle), else the rim point under d, or the base centre when d has no
// part across the axis.
void supportLocal(const QelcCone* c, const double* d, double* p) {
  if (d[2] > c->sinHalfAngle) {
    p[0] = p[1] = 0.0;
    p[2] = c->upperHeight;
    return;
  }
  p[0] = p[1] = 0.0;
  p[2] = -c->lowerHeight;
  if (std::fabs(d[0]) < 1e-14 && std::fabs(d[1]) < 1e-14) return;
  const double rho = std::hypot(d[0], d[1]);  // no overflow of the squares for long directions
  p[0] = c->lowerRadius * d[0] / rho;
  p[1] = c->lowerRadius * d[1] / rho;
}

void supportWorld(const QelcCone* c, const double* transform, const double* direction, double* point) {
  double local[3], p[3];
  qelprim::toLocalDirection(transform, direction, local);
  supportLocal(c, local, p);
  qelprim::toWorld(transform, p, point);
}

// Each bound is the support point along its world axis, negative side first.
void supportBox(const QelcCone* c, const double* transform, int axes, double* out) {
  for (int j = 0; j < axes; ++j) {
    double d[3] = {0.0, 0.0, 0.0}, p[3];
    d[j] = -1.0;
    supportWorld(c, transform, d, p);
    out[2 * j] = p[j];
    d[j] = 1.0;
    supportWorld(c, transform, d, p);
    out[2 * j + 1] = p[j];
  }
}

}  // namespace

int16_t QelcConeGetTypeId() { return sTypeId.load(std::memory_order_relaxed); }

int QelcConeRegisterType() {
  return QelcPrimitiveRegisterType(sTypeId, QelcForgetTypeId<sTypeId>, kQelcGeometryCone, "Cone", QelcConeDestroy,
                                   QelcConeGetAABB, QelcConeGetXYAABB, QelcConeGetBSphere, QelcConeMaximumPoint,
                                   QelcConeGetMassProperties, QelcConeGetPointInVolume);
}

QelcGeometry* QelcConeCreate(double length, double lowerRadius, double upperRadius) {
  QEL_REFUSE_IF(!parametersFinite(length, lowerRadius, upperRadius), nullptr, "The parameters are not finite.\n");
  QelcGeometry* g = QelcPrimitiveAllocate(sizeof(QelcCone), sTypeId, QelcConeRegisterType, kQelcGeometryCone, __func__);
  if (g) QelcConeSetGeometricalParameters(g, length, lowerRadius, upperRadius);
  return g;
}

QelcGeometry* QelcConeCreatePointed(double length, double lowerRadius) {
  return QelcConeCreate(length, lowerRadius, 0.0);
}

void QelcConeDestroy(QelcGeometry* geometry) { QelMemoryAPI->destroy(geometry); }

void QelcConeSetGeometricalParameters(QelcGeometry* geometry, double length, double lowerRadius, double upperRadius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  QEL_REFUSE_IF(!parametersFinite(length, lowerRadius, upperRadius), , "The parameters are not finite.\n");
  QelcCone* c = cone(geometry);
  c->upperHeight = 0.75 * length;
  c->lowerHeight = 0.25 * length;
  c->lowerRadius = lowerRadius;
  c->upperRadius = upperRadius;
  c->sinHalfAngle = length <= 0.0 ? 1.0 : lowerRadius / qelprim::length3(lowerRadius, length, 0.0);
}

double QelcConeGetUpperHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cone(geometry)->upperHeight;
}

double QelcConeGetLowerHeight(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cone(geometry)->lowerHeight;
}

double QelcConeGetLowerRadius(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cone(geometry)->lowerRadius;
}

double QelcConeGetLength(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return cone(geometry)->upperHeight + cone(geometry)->lowerHeight;
}

double QelcConeGetZOffset(const QelcGeometry* geometry) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0.0);
  return 0.25 * (cone(geometry)->upperHeight + cone(geometry)->lowerHeight);
}

int QelcConeGetAABB(const QelcGeometry* geometry, const double* transform, double* min, double* max, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, 0);
  supportBox(cone(geometry), transform, 3, out);
  qelprim::splitBox(out, min, max);
  return 1;
}

void QelcConeUpdateAABB(const QelcGeometry* geometry, const double* transform, double* out) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  supportBox(cone(geometry), transform, 3, out);
}

void QelcConeGetXYAABB(const QelcGeometry* geometry, const double* transform, double* xy) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  supportBox(cone(geometry), transform, 2, xy);
}

// The sphere through the apex (0, 0, a) and the rim (r, 0, -b): its centre (0, 0, c) is as far
// from both, c - a = ±sqrt(r² + (c + b)²), which gives c = (a² - b² - r²)/(2(a + b)). A cone of
// length 0 has no such sphere; its base disc, centred at the origin with radius r, bounds it.
void QelcConeGetBSphere(const QelcGeometry* geometry, double* centre, double* radius) {
  QELC_REFUSE_NO_GEOMETRY(geometry, );
  const QelcCone* k = cone(geometry);
  const double a = k->upperHeight, b = k->lowerHeight, r = k->lowerRadius;
  const double c = a + b != 0.0 ? (a * a - b * b - r * r) / (2.0 * (a + b)) : 0.0;
  centre[0] = centre[1] = 0.0;
  if (a + b == 0.0 || !std::isfinite(c)) {
    // Too flat for the formula (length 0, or so short that c overflows): around the origin.
    centre[2] = 0.0;
    *radius = qelprim::length3(r, std::fmax(std::fabs(a), std::fabs(b)), 0.0);
    return;
  }
  centre[2] = c;
  *radius = a - c;
}

void QelcConeMaximumPoint(const QelcGeometry* geometry, const double* transform, const double* direction,
                          double* point) {
  QELC_REFUSE_NO_PLACEMENT(geometry, transform, );
  supportWorld(cone(geometry), transform, direction, point);
}

int QelcConeGetMassProperties(const QelcGeometry* geometry, double (*frame)[4], double (*inertia)[3], double* volume) {
  QELC_REFUSE_NO_GEOMETRY(geometry, 0);
  const double r = cone(geometry)->lowerRadius;
  const double L = cone(geometry)->upperHeight + cone(geometry)->lowerHeight;
  const double ixx = 0.0375 * (4.0 * r * r + L * L);
  return qelprim::writeMassProperties(__func__, frame, inertia, volume, M_PI * r * r * L / 3.0, ixx, ixx, 0.3 * r * r);
}

bool QelcConeGetPointInVolume(const QelcGeometry* geometry, const double* transform, const double* point) {
  (void)geometry, (void)transform, (void)point;
  return QelRefuse(__func__, "Not implemented.\n");
}
