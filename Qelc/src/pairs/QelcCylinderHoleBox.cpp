// A box inside a cylinder hole: its corners against the side wall and the end faces, its edges
// where they cross an end plane outside the radius; and the radial and axial contact builders
// the other cylinder-hole pairs share.
#include <cmath>

#include "QelcHolePairsInternal.h"
#include "QelcSegmentClip.h"

namespace {

constexpr int kCylinderHoleBoxCandidates = 24;

inline bool topPresent(unsigned flags) { return !QelcHoleFaceRemoved(flags, 0); }
inline bool bottomPresent(unsigned flags) { return !QelcHoleFaceRemoved(flags, 1); }

// An axial contact at point for a segment along direction that is not steep: side > 0 pushes
// the shape back below the nearer end plane (normal -sg·z, separation sg·z - H), else out
// through it (normal sg·z, separation H - sg·z); kept while the depth is below limit.
void LocalAddVerticalContact(const lsVec3& point, double H, QelcHoleCandidates& out, double side, lsVec3 direction,
                             double limit) {
  direction.normalize();
  if (std::fabs(direction.z) > 0.5) return;
  const double sg = point.z > 0.0 ? 1.0 : -1.0;
  const lsVec3 normal = {0.0, 0.0, side > 0.0 ? -sg : sg};
  const double separation = side > 0.0 ? sg * point.z - H : H - sg * point.z;
  if (-separation < limit) out.add(point, normal, separation, kQelcContactSurfaceB);
}

// Where start + t·d (0 < t < 1) crosses the plane z = planeZ outside the radius by less than
// -limit: a radial contact there. True when it was tried.
bool TryAddingRadialContactAtCylinderEnd(const lsVec3& start, const lsVec3& d, double R, double planeZ, double limit,
                                         QelcHoleCandidates& out) {
  if (d.z == 0.0) return false;
  const double t = (planeZ - start.z) / d.z;
  if (!(t > 0.0 && t < 1.0)) return false;
  const lsVec3 P = lsv::along(start, t, d);
  const double rho = std::hypot(P.x, P.y);
  if (!(rho > R && rho - R < -limit)) return false;
  LocalAddHorizontalContact(P, R, rho, out, kQelcContactSurfaceB);
  return true;
}

}  // namespace

int LocalAddHorizontalContact(const lsVec3& point, double R, double rho, QelcHoleCandidates& out, int surfaceIndex) {
  if (!(rho < 2.0 * R) || rho == 0.0) return 0;  // on the axis there is no radial direction
  return out.add(point, lsVec3{point.x / rho, point.y / rho, 0.0}, R - rho, surfaceIndex) ? 1 : 0;
}

void LocalSegCylIntersect(const lsVec3& p0, const lsVec3& p1, double R, double H, double centreZ, int flags,
                          double faceSeparation, double reach, QelcHoleCandidates& out) {
  const unsigned f = static_cast<unsigned>(flags);
  const lsVec3 d = lsv::sub(p1, p0);
  double t0 = 0.0, t1 = 1.0;
  int side0, side1;
  bool topHandled = false, bottomHandled = false;
  if (SegmentCylinderIntersectWithOutput(t0, t1, p0, d, R, H, side0, side1)) {
    if (t0 <= 0.0 && t1 >= 1.0) return;  // wholly inside
    const double ts[2] = {t0, t1};
    const int sides[2] = {side0, side1};
    const bool cut[2] = {t0 > 0.0, t1 > 0.0 && t1 < 1.0};
    for (int e = 0; e < 2; ++e) {
      if (!cut[e] || sides[e] != 0) continue;
      const lsVec3 P = lsv::along(p0, ts[e], d);
      if (P.z > 0.0 && P.z < H) {
        topHandled = true;
        if (!TryAddingRadialContactAtCylinderEnd(p0, d, R, H, P.z - H, out) && !topPresent(f))
          LocalAddVerticalContact(P, H, out, 1.0, d, reach - R);
      } else if (P.z < 0.0 && P.z > -H) {
        bottomHandled = true;
        if (!TryAddingRadialContactAtCylinderEnd(p0, d, R, -H, -(P.z + H), out) && !bottomPresent(f))
          LocalAddVerticalContact(P, H, out, 1.0, d, reach - R);
      }
    }
  }
  if (!topHandled && (!topPresent(f) || H > centreZ))
    TryAddingRadialContactAtCylinderEnd(p0, d, R, H, faceSeparation, out);
  if (!bottomHandled && (!bottomPresent(f) || centreZ > -H))
    TryAddingRadialContactAtCylinderEnd(p0, d, R, -H, faceSeparation, out);
}

// Box axes i: |q_i| - (H|M_i2| + R·|(M_i0, M_i1)| + g_i); the hole's axis: |p_z| - (Σ_j g_j|M_j2| + H);
// across it: |p_xy| - (|(ex, ey)| + R). The largest is the faces' overlap. Neither tolerance nor
// the request is read: the reduction caps the count.
int QelcCylinderHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcCylinderHoleGetTypeId(), QelcBoxGetTypeId(), m)) return 0;
  QelcHoleFrame fr;
  QelcHoleFrameInit(m, fr);
  const lsTransform& M = fr.shapeInHole;
  const double R = QelcCylinderHoleGetRadius(m.geometryA), H = QelcCylinderHoleGetHalfHeight(m.geometryA);
  const lsVec3 g = QelcHoleVec(QelcBoxGetRadii(m.geometryB));
  const lsVec3 p = lsv::row(M, 3), q = lsv::row(fr.holeInShape, 3);
  double faceSeparation = -INFINITY, alongAxis = H, ex = 0.0, ey = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double d = std::fabs(lsv::at(q, i)) -
                     (H * std::fabs(M.m[i][2]) + R * std::hypot(M.m[i][0], M.m[i][1]) + lsv::at(g, i));
    if (d > 0.0) return 0;
    faceSeparation = std::fmax(faceSeparation, d);
    alongAxis += lsv::at(g, i) * std::fabs(M.m[i][2]);
    ex += lsv::at(g, i) * std::fabs(M.m[i][0]);
    ey += lsv::at(g, i) * std::fabs(M.m[i][1]);
  }
  const double dAxis = std::fabs(p.z) - alongAxis;
  if (dAxis > 0.0) return 0;
  const double dc = std::hypot(p.x, p.y), e = std::hypot(ex, ey), dAcross = dc - (e + R);
  if (dAcross > 0.0) return 0;
  faceSeparation = std::fmax(faceSeparation, std::fmax(dAxis, dAcross));

  const unsigned flags = QelcCylinderHoleGetFlags(m.geometryA);
  const bool top = topPresent(flags), bottom = bottomPresent(flags);
  lsVec3 K[8];
  QelcHoleBoxCorners(M, g, K);
  double rho[8];
  for (int c = 0; c < 8; ++c) rho[c] = std::hypot(K[c].x, K[c].y);
  QelcContact buffer[kCylinderHoleBoxCandidates];
  QelcHoleCandidates out = {buffer, buffer + kCylinderHoleBoxCandidates};
  int insideCount = 0;
  for (int c = 0; c < 8; ++c) {
    const lsVec3& k = K[c];
    if (rho[c] <= R) {
      insideCount += std::fabs(k.z) < H ? 1 : 0;
      continue;
    }
    if ((top && p.z > H) || (bottom && p.z < -H)) continue;  // beyond a closed end
    if (rho[c] - R < H - std::fabs(k.z) || (top && k.z > 0.0 && k.z < H) || (bottom && k.z < 0.0 && k.z > -H))
      LocalAddHorizontalContact(k, R, rho[c], out, kQelcContactSurfaceB);
  }
  if (insideCount == 8) return 0;
  if (top || bottom)
    for (int c = 0; c < 8; ++c) {
      const lsVec3& k = K[c];
      if (!(rho[c] <= 1.1 * R)) continue;
      bool hasPlane = false;
      double plane = 0.0;
      if (top && ((k.z < H && p.z > H) || (p.z < H && k.z > H))) hasPlane = true, plane = H;
      if (bottom && ((k.z < -H && p.z > -H) || (p.z < -H && k.z > -H))) hasPlane = true, plane = -H;
      if (!hasPlane || !(std::fabs(k.z - plane) <= H)) continue;
      out.add(k, lsVec3{0.0, 0.0, k.z - plane > 0.0 ? 1.0 : -1.0}, -std::fabs(k.z - plane), kQelcContactSurfaceB);
    }
  if (R <= dc + e)
    for (int c = 0; c < 4; ++c) {
      const int n = (c + 1) % 4;
      const int edges[3][2] = {{c, n}, {c + 4, n + 4}, {c, c + 4}};
      for (const auto& ed : edges) {
        const double reach = std::fmax(rho[ed[0]], rho[ed[1]]);
        if (reach > R)
          LocalSegCylIntersect(K[ed[0]], K[ed[1]], R, H, p.z, static_cast<int>(flags), faceSeparation, reach, out);
      }
    }
  return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {true, false});
}

int QelcCylinderHoleBoxRegisterInteraction() {
  return QelcPairRegister(QelcCylinderHoleGetTypeId(), QelcBoxGetTypeId(), QelcCylinderHoleBoxIntersect, nullptr);
}
