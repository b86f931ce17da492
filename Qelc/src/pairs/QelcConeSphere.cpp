// A cone against a sphere: one contact from the region of the cone's (rho, z) half plane that the
// sphere centre lies in: above the apex, under the base, beyond the rim or beside the slant.
#include "QelcConePairsInternal.h"
#include "QelcPrimitivePairs.h"
#include "QelcPrimitives.h"
#include "lsVec3Math.h"

// r(z) = R·(U - z)/(U + D) on [-D, U].
bool QelcConeRadiusAtZ(const QelcGeometry* cone, double z, double& radius) {
  QEL_REFUSE_NULL(cone, false, "Cone");
  QEL_REFUSE_IF(cone->typeId != QelcConeGetTypeId(), false, "The geometry is not a cone.\n");
  QEL_REFUSE_IF(!std::isfinite(z), false, "The height is not finite.\n");
  const double U = QelcConeGetUpperHeight(cone), D = QelcConeGetLowerHeight(cone);
  if (!(z >= -D && z <= U)) return false;
  // A cone of length 0 is its base disc.
  radius = U + D > 0.0 ? QelcConeGetLowerRadius(cone) * (U - z) / (U + D) : QelcConeGetLowerRadius(cone);
  return true;
}

// t = ((p - a)·(b - a))/|b - a|², not clamped.
double LineSegToPoint(double x1, double y1, double x2, double y2, double px, double py) {
  const double in[6] = {x1, y1, x2, y2, px, py};
  QEL_REFUSE_IF(!QelAllFinite(in, 6), 0.0, "A coordinate is not finite.\n");
  const double ex = x2 - x1, ey = y2 - y1;
  QEL_REFUSE_IF(ex * ex + ey * ey == 0.0, 0.0, "The line's two points coincide.\n");
  return ((px - x1) * ex + (py - y1) * ey) / (ex * ex + ey * ey);
}

namespace {

// The contact at the cone's point p (cone frame) with the normal n (cone frame, from the sphere
// towards the cone).
int writeInCone(QelcModelPair* pair, QelcIntersectResult* result, const QelcPairModels& m, const lsVec3& p,
                const lsVec3& n, double separation) {
  lsVec3 position, normal;
  m.transformA->transform(p, position);
  m.transformA->transformWithoutTranslate(n, normal);
  return QelcConeWriteContacts(pair, result, &position, 1, normal, separation);
}

// The contact at the cone's point e nearest the centre c, unless the sphere does not reach it:
// normal (e - c)/L, separation L - rs; (0, 0, -1) when c lies on e.
int pointContact(QelcModelPair* pair, QelcIntersectResult* result, const QelcPairModels& m, const lsVec3& e,
                 const lsVec3& c, double rs) {
  const lsVec3 v = lsv::sub(e, c);
  const double L = lsv::length(v);
  if (L > rs) return 0;
  const lsVec3 n = L < 1e-14 ? lsVec3{0.0, 0.0, -1.0} : lsv::scale(v, 1.0 / L);
  return writeInCone(pair, result, m, e, n, L - rs);
}

}  // namespace

// Cone: apex (0, 0, U), base z = -D of radius R, k = R/(U + D); sphere of radius rs at c,
// rho = |c.xy|. The lines through the apex and the rim perpendicular to the slant,
// z = U + k·rho and z = -D + k·(rho - R), bound the apex and rim regions.
int QelcConeSphereIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcConeGetTypeId(), QelcSphereGetTypeId(), m)) return 0;
  const QelcGeometry* cone = m.geometryA;
  const double U = QelcConeGetUpperHeight(cone), D = QelcConeGetLowerHeight(cone), R = QelcConeGetLowerRadius(cone);
  // Without a length the regions have no bounds: such a cone meets no sphere.
  if (!(U + D > 0.0)) return 0;
  const double rs = QelcSphereGetRadius(m.geometryB);
  const lsVec3 c = QelcPairCentreOfBInA(m);
  const double rho = std::hypot(c.x, c.y), k = R / (U + D);
  if (c.z > U + rs || c.z < -(D + rs) || rho > R + rs) return 0;
  if (c.z > U + k * rho) return pointContact(pair, result, m, {0.0, 0.0, U}, c, rs);
  if (c.z < -D && rho <= R) return writeInCone(pair, result, m, {c.x, c.y, -D}, {0.0, 0.0, 1.0}, (-D - c.z) - rs);
  if (rho >= R && c.z < -D + k * (rho - R)) {
    const double ux = rho != 0.0 ? c.x / rho : c.x, uy = rho != 0.0 ? c.y / rho : c.y;
    return pointContact(pair, result, m, {R * ux, R * uy, -D}, c, rs);
  }
  // Beside the slant: its point nearest the centre, from the rim (t = 0) to the apex (t = 1).
  double radius = 0.0;
  const bool inside = QelcConeRadiusAtZ(cone, c.z, radius) && rho < radius;
  const double t = LineSegToPoint(R, -D, 0.0, U, rho, c.z);
  if (t > 1.0 || t < 0.0) return 0;
  const double zc = t * (U + D) - D;
  double rc = 0.0;
  QelcConeRadiusAtZ(cone, zc, rc);
  const double ux = rho >= 1e-14 ? c.x / rho : 1.0, uy = rho >= 1e-14 ? c.y / rho : 0.0;
  const lsVec3 s = {rc * ux, rc * uy, zc};
  const lsVec3 v = lsv::sub(s, c);
  const double L = lsv::length(v);
  if (!inside && !(L <= rs)) return 0;
  lsVec3 n = L < 1e-14 ? lsVec3{ux, uy, 0.0} : lsv::scale(v, 1.0 / L);
  // A centre inside the cone is pushed out through the slant: the normal points into the cone.
  if (inside) n = lsv::scale(n, -1.0);
  return writeInCone(pair, result, m, s, n, inside ? -(rs + L) : L - rs);
}

int QelcConeSphereRegisterInteraction() {
  return QelcPairRegister(QelcConeGetTypeId(), QelcSphereGetTypeId(), QelcConeSphereIntersect, nullptr);
}
