// A cone against a plane: contacts at the cone's deepest feature towards the plane (its apex, a
// rim point, the slant line or the base disc), and the cone's extended support function.
#include "QelcConePairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// With c = dir·axis and s the sine of the half angle: the base when c is -1 within eps, the apex
// when c > s + eps, else the rim point under dir, and the slant segment up to the apex when c is
// s within eps.
int QelcConeExtendedSupportFn(const QelcGeometry* cone, const lsTransform* T, const lsVec3* dir, lsVec3* out,
                              double eps) {
  QEL_REFUSE_NULL(cone, -1, "Cone");
  QEL_REFUSE_NULL(T, -1, "Transform");
  QEL_REFUSE_NULL(dir, -1, "Direction");
  QEL_REFUSE_NULL(out, -1, "Output");
  QEL_REFUSE_IF(cone->typeId != QelcConeGetTypeId(), -1, "The geometry is not a cone.\n");
  QEL_REFUSE_IF(!QelcPairTransformFinite(*T) || !QelIsFinite3(&dir->x) || !std::isfinite(eps), -1,
                "The transform, the direction or epsilon is not finite.\n");
  const QelcCone* k = reinterpret_cast<const QelcCone*>(cone);
  const double c = lsv::dot(*dir, lsv::row(*T, 2));
  const lsVec3 apex = {0.0, 0.0, k->upperHeight};
  if (std::fabs(c + 1.0) < eps) {
    T->transform(lsVec3{0.0, 0.0, -k->lowerHeight}, out[0]);
    return 2;
  }
  if (c - k->sinHalfAngle > eps) {
    T->transform(apex, out[0]);
    return 0;
  }
  double u[2] = {lsv::dot(*dir, lsv::row(*T, 0)), lsv::dot(*dir, lsv::row(*T, 1))};
  const double rho = std::hypot(u[0], u[1]);
  if (rho != 0.0) u[0] /= rho, u[1] /= rho;
  T->transform(lsVec3{k->lowerRadius * u[0], k->lowerRadius * u[1], -k->lowerHeight}, out[0]);
  if (std::fabs(c - k->sinHalfAngle) < eps) {
    T->transform(apex, out[1]);
    return 1;
  }
  return 0;
}

// Plane through p0 with unit normal n: the cone's support feature along -n; its first point's
// height (points[0] - p0)·n is the separation of every contact, which needs the cone to reach
// the plane (no tolerance band).
int QelcConePlaneIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcConeGetTypeId(), QelcPlaneGetTypeId(), m)) return 0;
  const lsTransform& plane = *m.transformB;
  const lsVec3 n = lsv::row(plane, 2);
  const lsVec3 down = lsv::scale(n, -1.0);
  lsVec3 points[3];
  const int kind = QelcConeExtendedSupportFn(m.geometryA, m.transformA, &down, points, 0.001);
  const double separation = lsv::dot(lsv::sub(points[0], lsv::row(plane, 3)), n);
  if (!(separation <= 0.0)) return 0;
  int count = kind == 1 ? 2 : 1;
  if (kind == 2) {
    // Three rim points 120 degrees apart; the base centre's separation for each.
    const double R = QelcConeGetLowerRadius(m.geometryA), D = QelcConeGetLowerHeight(m.geometryA);
    const double h = R * std::sqrt(3.0) / 2.0;
    const lsVec3 rim[3] = {{R, 0.0, -D}, {-R / 2.0, h, -D}, {-R / 2.0, -h, -D}};
    for (int i = 0; i < 3; ++i) m.transformA->transform(rim[i], points[i]);
    count = 3;
  }
  return QelcConeWriteContacts(pair, result, points, count, n, separation);
}

int QelcConePlaneRegisterInteraction() {
  return QelcPairRegister(QelcConeGetTypeId(), QelcPlaneGetTypeId(), QelcConePlaneIntersect, nullptr);
}
