// A cylinder inside a box hole: points of its end circles against the walls and the rim, and,
// with its centre beyond an opening, its end circles against the rim's side walls.
#include <cmath>

#include "QelcHolePairsInternal.h"
#include "QelcSegmentClip.h"

namespace {

constexpr int kBoxHoleCandidates = 48;

}  // namespace

// f(t) = c + r·(a·sin t + b·cos t): two searches of |f - target|, from 0 and from the first's
// last angle plus pi; the circle crosses when some evaluated f (not a start) lies beyond target.
int FindHPoint2(const double& c, const double& a, const double& b, double r, double target, double tolerance,
                double* angles) {
  bool crossed = false;
  int evaluations = 0;  // each search evaluates its start, then 25 steps
  auto error = [&](double t) {
    const double value = c + r * (a * std::sin(t) + b * std::cos(t));
    if (evaluations++ % 26 != 0 && (target > 0.0 ? value > target : (target < 0.0 && value < target))) crossed = true;
    return std::fabs(value - target);
  };
  double best0, error0, best1, error1;
  const double last0 = QelcHoleAngleSearch(error, 0.0, 25, kQelcHoleTwentyDegrees, best0, error0);
  QelcHoleAngleSearch(error, last0 + M_PI, 25, kQelcHoleTwentyDegrees, best1, error1);
  if (!crossed) return 0;
  int n = 0;
  if (error0 < tolerance) angles[n++] = best0;
  if (error1 < tolerance) angles[n++] = best1;
  if (n == 2) {
    angles[0] = QelcHoleWrapAngle(angles[0]);
    angles[1] = QelcHoleWrapAngle(angles[1]);
    return std::fabs(angles[0] - angles[1]) < 0.01 ? 1 : 2;
  }
  return n;
}

namespace {

// The end circle Ek + r·sin t·x + r·cos t·y where it meets the plane of the side wall j below
// the opening: a contact pushing the cylinder on out along its axis, at most two.
int TestCircleFace(const lsVec3& endCentre, double r, const lsTransform& cylinderInHole, double wall, int wallAxis,
                   double opening, int openAxis, double sideExtent, int sideAxis, QelcHoleCandidates& out,
                   double faceSeparation, double tolerance) {
  const lsVec3 x = lsv::row(cylinderInHole, 0), y = lsv::row(cylinderInHole, 1), z = lsv::row(cylinderInHole, 2);
  double angles[2];
  const int found = FindHPoint2(lsv::at(endCentre, wallAxis), lsv::at(x, wallAxis), lsv::at(y, wallAxis), r, wall,
                                0.01 * std::fabs(wall), angles);
  const double sg = opening > 0.0 ? 1.0 : -1.0;
  const lsVec3 normal = sg * lsv::at(z, openAxis) < 0.0 ? z : lsv::scale(z, -1.0);
  int added = 0;
  for (int i = 0; i < found; ++i) {
    const lsVec3 P = lsv::along(lsv::along(endCentre, r * std::sin(angles[i]), x), r * std::cos(angles[i]), y);
    const bool onWall =
        std::fabs(lsv::at(P, sideAxis)) < 1.05 * sideExtent && std::fabs(lsv::at(P, wallAxis)) < 1.05 * std::fabs(wall);
    if (!onWall) continue;
    const double separation = sg * (lsv::at(P, openAxis) - opening);
    if (!(separation < 0.0 && separation > faceSeparation - tolerance)) continue;
    if (out.add(P, normal, separation, kQelcContactSurfaceB)) ++added;
  }
  return added;
}

// The rim edge of wall j (S on the wall at the opening, along D = 2h_e·e_e) against the
// cylinder, in the cylinder's frame: its clipped ends inside the edge make contacts on the end
// face they reach (kind 1, 2) or along the axis near an end (kind 0).
void TestEdgeCylinder(double r, double H, const lsTransform& holeInCylinder, const lsTransform& cylinderInHole,
                      const lsVec3& h, int wallAxis, double wall, int openAxis, double opening, int edgeAxis,
                      double /*tolerance*/, QelcHoleCandidates& out) {
  lsVec3 S, D = {0.0, 0.0, 0.0};
  lsv::at(S, wallAxis) = wall;
  lsv::at(S, openAxis) = opening;
  lsv::at(S, edgeAxis) = -lsv::at(h, edgeAxis);
  lsv::at(D, edgeAxis) = 2.0 * lsv::at(h, edgeAxis);
  lsVec3 Sc, Dc;
  holeInCylinder.transform(S, Sc);
  holeInCylinder.transformWithoutTranslate(D, Dc);
  double t0 = 0.0, t1 = 1.0;
  int side0, side1;
  if (!SegmentCylinderIntersectWithOutput(t0, t1, Sc, Dc, r, H, side0, side1) || side0 < 0 || side1 < 0) return;
  int kind = side0 + side1;
  if (std::fabs(Dc.z) < 0.1 && kind == 1) kind = 0;
  const double edge2 = lsv::length2(Dc);
  const double ends[2] = {t0, t1};
  const int sides[2] = {side0, side1};
  const bool inner[2] = {t0 > 0.0, t1 < 1.0};
  for (int e = 0; e < 2; ++e) {
    if (!inner[e]) continue;
    const lsVec3 P = lsv::along(Sc, ends[e], Dc);
    const double depthToEnd = H - std::fabs(P.z);
    if (kind == 1) {
      if (sides[e] != 1) continue;  // only the end on an end face
      const double rho = std::hypot(P.x, P.y);
      if (rho == 0.0) continue;  // on the axis: no radial direction
      const lsVec3 Q = {P.x * r / rho, P.y * r / rho, P.z};
      const double t = lsv::dot(lsv::sub(Q, Sc), Dc) / edge2;
      if (!(t > 0.0 && t < 1.0)) continue;
      const lsVec3 X = lsv::along(Sc, t, Dc);
      lsVec3 n = {Q.x - X.x, Q.y - X.y, 0.0};
      const double d = lsv::length(n);
      if (d <= depthToEnd) {
        if (d > 0.0) {
          lsVec3 Xh, nh;
          cylinderInHole.transform(X, Xh);
          cylinderInHole.transformWithoutTranslate(lsv::scale(n, 1.0 / d), nh);
          out.add(Xh, nh, -d, kQelcContactSurfaceA);
        }
        continue;
      }
      // Deeper sideways than to the end face: the edge leaves through the end, as kind 0.
      kind = 0;
      e = -1;
      continue;
    }
    lsVec3 Ph;
    cylinderInHole.transform(P, Ph);
    if (kind == 0) {
      if (sides[e] != 0 || !(depthToEnd < 0.1 * H)) continue;  // an end on the curved side
      // Measured along the axis: the cylinder leaves the rim through its nearer end face.
      lsVec3 n;
      cylinderInHole.transformWithoutTranslate(lsVec3{0.0, 0.0, P.z < 0.0 ? -1.0 : 1.0}, n);
      out.add(Ph, n, std::fabs(P.z) - H, kQelcContactSurfaceA);
    } else {
      const double rho = std::hypot(P.x, P.y);
      if (rho == 0.0) continue;
      lsVec3 n;
      cylinderInHole.transformWithoutTranslate(lsVec3{P.x / rho, P.y / rho, 0.0}, n);
      out.add(Ph, n, std::fmin(0.0, rho - r), kQelcContactSurfaceA);
    }
  }
}

// The end circles against the side walls of a removed face the cylinder's centre has passed.
void TestCircleBoxEdges(const lsTransform& cylinderInHole, const lsTransform& holeInCylinder, double r, double H,
                        const lsVec3& h, int flags, int openAxis, int alignedAxis, double tolerance,
                        QelcHoleCandidates& out, double faceSeparation, int* faceCount, const lsVec3& u1,
                        const lsVec3& u2) {
  const lsVec3 c = lsv::row(cylinderInHole, 3), z = lsv::row(cylinderInHole, 2);
  const lsVec3 E[2] = {lsv::along(c, H, z), lsv::along(c, -H, z)};
  lsVec3 ext;
  for (int j = 0; j < 3; ++j) lsv::at(ext, j) = std::fabs(lsv::at(u1, j)) + std::fabs(lsv::at(u2, j));
  if (alignedAxis >= 0) lsv::at(ext, alignedAxis) = 0.0;
  const int a = openAxis, b = (a + 1) % 3, k = (a + 2) % 3;
  const double ha = lsv::at(h, a), ea = lsv::at(ext, a);
  for (int end = 0; end < 2; ++end) {
    const lsVec3 &Ek = E[end], &Eo = E[1 - end];
    for (const double s : {1.0, -1.0}) {
      if (!QelcHoleFaceRemoved(static_cast<unsigned>(flags), s > 0.0 ? a : a + 3) || !(s * lsv::at(c, a) > ha))
        continue;
      if (s * lsv::at(Ek, a) - ea >= ha) break;  // the whole end disc lies beyond the opening
      const bool belowOpening = s * lsv::at(Ek, a) < ha;
      for (const int j : {b, k}) {
        const int jj = j == b ? k : b;
        const double hj = lsv::at(h, j), ekj = lsv::at(Ek, j), eoj = lsv::at(Eo, j), ej = lsv::at(ext, j);
        for (const double w : {1.0, -1.0}) {
          int& count = faceCount[w > 0.0 ? j : j + 3];
          if (count > 0) continue;
          const double wall = w * hj;
          const bool straddles = ekj - ej < wall && wall < ekj + ej;
          const bool notFarther = w > 0.0 ? eoj < ekj + tolerance : eoj > ekj - tolerance;
          if (straddles && notFarther && belowOpening) {
            count = TestCircleFace(Ek, r, cylinderInHole, wall, j, s * ha, a, lsv::at(h, jj), jj, out,
                                   faceSeparation, tolerance);
            if (count > 0) continue;
          }
          TestEdgeCylinder(r, H, holeInCylinder, cylinderInHole, h, j, wall, a, s * ha, jj, tolerance, out);
        }
      }
    }
  }
}

}  // namespace

// Hole axes i: |p_i| - (r(|R_0i| + |R_1i|) + H|R_2i| + h_i); the cylinder's axis:
// |q_z| - (Σ_j h_j|R_2j| + H); across it: |q_xy| - (|(ex, ey)| + r). The largest is the faces'
// overlap.
int QelcBoxHoleCylinderIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxHoleGetTypeId(), QelcCylinderGetTypeId(), m)) return 0;
  QelcHoleFrame f;
  QelcHoleFrameInit(m, f);
  const lsTransform& R = f.shapeInHole;
  const lsVec3 h = QelcHoleVec(QelcBoxHoleGetRadii(m.geometryA));
  const double r = QelcCylinderGetRadius(m.geometryB), H = QelcCylinderGetHalfHeight(m.geometryB);
  const lsVec3 p = lsv::row(R, 3), q = lsv::row(f.holeInShape, 3), z = lsv::row(R, 2);
  double faceSeparation = -INFINITY, alongAxis = H, ex = 0.0, ey = 0.0;
  int aligned = -1;
  for (int i = 0; i < 3; ++i) {
    const double d = std::fabs(lsv::at(p, i)) -
                     (r * (std::fabs(R.m[0][i]) + std::fabs(R.m[1][i])) + H * std::fabs(R.m[2][i]) + lsv::at(h, i));
    if (d > 0.0) return 0;
    faceSeparation = std::fmax(faceSeparation, d);
    alongAxis += lsv::at(h, i) * std::fabs(R.m[2][i]);
    ex += lsv::at(h, i) * std::fabs(R.m[0][i]);
    ey += lsv::at(h, i) * std::fabs(R.m[1][i]);
    if (aligned < 0 && std::fabs(lsv::at(z, i)) > 0.99999) aligned = i;
  }
  const double dAxis = std::fabs(q.z) - alongAxis, dAcross = std::hypot(q.x, q.y) - (std::hypot(ex, ey) + r);
  if (dAxis > 0.0 || dAcross > 0.0) return 0;
  faceSeparation = std::fmax(faceSeparation, std::fmax(dAxis, dAcross));
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  const unsigned flags = QelcBoxHoleGetFlags(m.geometryA) & 63u;
  const int open = QelcBoxHoleOpenAxis(flags);
  QelcContact buffer[kBoxHoleCandidates];
  QelcHoleCandidates out = {buffer, buffer + kBoxHoleCandidates};
  lsVec3 u1, u2;
  auto sample = [&](const lsVec3* P, int count, const int (*lines)[2], int lineCount) {
    int beyond[8] = {};
    for (int i = 0; i < count; ++i) TestPointInBox(p, P[i], flags, h, beyond[i], out, 0.0, m.tolerance);
    if (open < 0) return;
    for (int l = 0; l < lineCount; ++l) {
      const int i = lines[l][0], j = lines[l][1];
      if (beyond[i] > 0 || beyond[j] > 0)
        TestEdgeFace(P[i], P[j], h, open, static_cast<int>(flags), out, faceSeparation, m.tolerance);
    }
  };
  if (aligned < 0) {
    static const int kLines[2][2] = {{0, 2}, {1, 3}};
    for (int i = 0; i < 3; ++i) {
      // The radial direction leaning most towards hole axis i.
      lsVec3 u = lsv::across(QelcHoleAxis(i, 1.0), z);
      u.normalize();
      u = lsv::scale(u, r);
      const lsVec3 top = lsv::along(p, H, z), bottom = lsv::along(p, -H, z);
      const lsVec3 P[4] = {lsv::add(top, u), lsv::sub(top, u), lsv::add(bottom, u), lsv::sub(bottom, u)};
      sample(P, 4, kLines, 2);
      if (i == 2) {
        u1 = lsv::cross(z, u);
        u2 = u;
      }
    }
  } else {
    static const int kLines[4][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}};
    u1 = QelcHoleAxis((aligned + 1) % 3, r);
    u2 = QelcHoleAxis((aligned + 2) % 3, r);
    const lsVec3 top = lsv::along(p, H, z), bottom = lsv::along(p, -H, z);
    const lsVec3 P[8] = {lsv::add(top, u1),    lsv::sub(top, u1),    lsv::add(top, u2),    lsv::sub(top, u2),
                         lsv::add(bottom, u1), lsv::sub(bottom, u1), lsv::add(bottom, u2), lsv::sub(bottom, u2)};
    sample(P, 8, kLines, 4);
  }
  if (open >= 0) {
    int faceCount[6] = {};
    for (const QelcContact* c = buffer; c != out.next; ++c)
      for (int j = 0; j < 3; ++j) {
        const double nj = lsv::at(c->normal, j);
        if (nj > 0.5) ++faceCount[j];
        if (nj < -0.5) ++faceCount[j + 3];
      }
    TestCircleBoxEdges(R, f.holeInShape, r, H, h, static_cast<int>(flags), open, aligned, m.tolerance, out,
                       faceSeparation, faceCount, u1, u2);
  }
  return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {true, false});
}

int QelcBoxHoleCylinderRegisterInteraction() {
  return QelcPairRegister(QelcBoxHoleGetTypeId(), QelcCylinderGetTypeId(), QelcBoxHoleCylinderIntersect, nullptr);
}
