// A capsule inside a box hole: its end spheres against the walls, its segment against the rim of
// the open axis.
#include <cmath>

#include "QelcHolePairsInternal.h"

namespace {

constexpr int kBoxHoleCandidates = 48;

// The closest points X (capsule segment) and Y (rim edge): a contact while 0 < d < r, d = |Y - X|,
// normal (Y - X)/d, separation d - r, position X + r·normal on the capsule.
void capsuleRimEdge(const lsVec3& E0, const lsVec3& E1, const lsVec3& q0, const lsVec3& q1, double r,
                    QelcHoleCandidates& out) {
  lsVec3 X, Y;
  if (!FindEdgeEdgeClosestPoints(E0, E1, q0, q1, 0.0, 0.0, X, Y)) return;
  const lsVec3 XY = lsv::sub(Y, X);
  const double d = lsv::length(XY);
  if (!(d > 0.0 && d < r)) return;
  const lsVec3 n = lsv::scale(XY, 1.0 / d);
  out.add(lsv::along(X, r, n), n, d - r, kQelcContactSurfaceB);
}

}  // namespace

// Hole axes i: |p_i| - (r + L|z_i| + h_i); the capsule's axis: |q_z| - (Σ_j h_j|R_2j| + L + r);
// across it: |q_xy| - (|(ex, ey)| + r), ex, ey the hole's half widths along the capsule's x, y.
int QelcBoxHoleCapsuleIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxHoleGetTypeId(), QelcCapsuleGetTypeId(), m)) return 0;
  QelcHoleFrame f;
  QelcHoleFrameInit(m, f);
  const lsTransform& R = f.shapeInHole;
  const lsVec3 h = QelcHoleVec(QelcBoxHoleGetRadii(m.geometryA));
  const double r = QelcCapsuleGetRadius(m.geometryB), L = QelcCapsuleGetHalfLength(m.geometryB);
  const lsVec3 p = lsv::row(R, 3), q = lsv::row(f.holeInShape, 3), z = lsv::row(R, 2);
  double alongAxis = L + r, ex = 0.0, ey = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(lsv::at(p, i)) - (r + L * std::fabs(lsv::at(z, i)) + lsv::at(h, i)) > 0.0) return 0;
    alongAxis += lsv::at(h, i) * std::fabs(R.m[2][i]);
    ex += lsv::at(h, i) * std::fabs(R.m[0][i]);
    ey += lsv::at(h, i) * std::fabs(R.m[1][i]);
  }
  if (std::fabs(q.z) - alongAxis > 0.0) return 0;
  if (std::hypot(q.x, q.y) - (std::hypot(ex, ey) + r) > 0.0) return 0;
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  const unsigned flags = QelcBoxHoleGetFlags(m.geometryA);
  const int open = QelcBoxHoleOpenAxis(flags);
  const lsVec3 E[2] = {lsv::along(p, L, z), lsv::along(p, -L, z)};
  bool inside[2][3];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 3; ++i) inside[k][i] = std::fabs(lsv::at(E[k], i)) <= lsv::at(h, i);
  QelcContact buffer[kBoxHoleCandidates];
  QelcHoleCandidates out = {buffer, buffer + kBoxHoleCandidates};
  bool rimNeeded = false;
  for (int k = 0; k < 2; ++k) {
    const int o = 1 - k;
    const int end = k == 0 ? 1 : -1;
    for (int i = 0; i < 3; ++i) {
      if (!inside[k][(i + 1) % 3] || !inside[k][(i + 2) % 3]) continue;
      // A steep capsule meets the wall ahead of it with its leading end only.
      double lead = 0.0;
      if (std::fabs(lsv::at(z, i)) > 0.5) lead = lsv::at(E[k], i) > lsv::at(E[o], i) ? 1.0 : -1.0;
      const double hi = lsv::at(h, i);
      for (const double s : {1.0, -1.0}) {
        const int face = s > 0.0 ? i : i + 3;
        if (i == open && QelcHoleFaceRemoved(flags, face)) {
          if (!inside[k][open] || !inside[o][open]) rimNeeded = true;
          continue;
        }
        const double se = s * lsv::at(E[k], i);
        QelcContact* c = nullptr;
        if (se < hi && hi - (r + se) < 0.0 && s * lead >= 0.0) {
          const lsVec3 n = QelcHoleAxis(i, s);
          c = out.add(lsv::along(E[k], r, n), n, hi - r - se, kQelcContactSurfaceB);
        } else if (se > hi && se - r - hi < 0.0 && s * lead <= 0.0) {
          const lsVec3 n = QelcHoleAxis(i, -s);
          c = out.add(lsv::along(E[k], r, n), n, se - r - hi, kQelcContactSurfaceB);
        }
        if (c) c->index2 = end;
      }
    }
  }
  if (rimNeeded) {
    const int a = open;
    lsVec3 Q[4];
    QelcBoxHoleRimCorners(h, a, Q);
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 4; ++i) capsuleRimEdge(E[0], E[1], Q[i], Q[(i + 1) % 4], r, out);
      for (lsVec3& c : Q) lsv::at(c, a) = -lsv::at(c, a);
    }
  }
  return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {false, true});
}

int QelcBoxHoleCapsuleRegisterInteraction() {
  return QelcPairRegister(QelcBoxHoleGetTypeId(), QelcCapsuleGetTypeId(), QelcBoxHoleCapsuleIntersect, nullptr);
}
