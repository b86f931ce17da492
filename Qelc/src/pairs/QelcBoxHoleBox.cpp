// A box inside a box hole: its corners against the walls, its edges against the rim of an
// opening, and the routines the other box-hole pairs share with it.
#include <cmath>

#include "QelcHolePairsInternal.h"

namespace {

constexpr int kBoxHoleCandidates = 48;

inline double comp(const lsVec3& v, int k) { return lsv::at(v, k); }
inline bool faceRemoved(unsigned flags, int face) { return QelcHoleFaceRemoved(flags, face); }

}  // namespace

// u = p1 - p0, w = q1 - q0, r = p0 - q0, den = (u·w)² - (u·u)(w·w):
//   s = ((w·w)(u·r) - (u·w)(w·r)) / den,  t = ((u·w)(u·r) - (u·u)(w·r)) / den.
bool FindEdgeEdgeClosestPoints(const lsVec3& p0, const lsVec3& p1, const lsVec3& q0, const lsVec3& q1, double slackP,
                               double slackQ, lsVec3& onP, lsVec3& onQ) {
  const lsVec3 u = lsv::sub(p1, p0), w = lsv::sub(q1, q0), r = lsv::sub(p0, q0);
  const double a = lsv::dot(u, u), b = lsv::dot(u, w), c = lsv::dot(w, w), d = lsv::dot(u, r), e = lsv::dot(w, r);
  const double den = b * b - a * c;
  if (den == 0.0) return false;
  const double s = (c * d - b * e) / den;
  if (s > 1.0 + slackP || s < -slackP) return false;
  const double t = (b * d - a * e) / den;
  if (t > 1.0 + slackQ || t < -slackQ) return false;
  onP = lsv::along(p0, s, u);
  onQ = lsv::along(q0, t, w);
  return true;
}

bool InsideSquare(const lsVec3& point, const lsVec3& halfExtents, int i, int j) {
  return comp(halfExtents, i) > std::fabs(comp(point, i)) && comp(halfExtents, j) > std::fabs(comp(point, j));
}

int QelcBoxHoleOpenAxis(unsigned flags) {
  for (int a = 0; a < 3; ++a)
    if (faceRemoved(flags, a) || faceRemoved(flags, a + 3)) return a;
  return -1;
}

// Face f (s = +1 for f < 3, else -1; a = f mod 3), e the depth of v past or short of its plane:
//   s·v_a >= h_a: v pushes in through the wall, depth e = s·v_a - h_a (centre still inside);
//   s·c_a >  h_a: the centre has passed it, v still inside pushes on out, depth h_a - s·v_a.
void TestPointInBox(const lsVec3& centre, const lsVec3& point, unsigned flags, const lsVec3& halfExtents,
                    int& beyondCount, QelcHoleCandidates& out, double, double tolerance) {
  const lsVec3 &c = centre, &v = point, &h = halfExtents;
  for (int f = 0; f < 6; ++f) {
    if (faceRemoved(flags, f)) continue;
    const double s = f < 3 ? 1.0 : -1.0;
    const int a = f % 3;
    const double ha = comp(h, a), va = s * comp(v, a), ca = s * comp(c, a);
    if (va >= ha) {
      ++beyondCount;
      const double e = va - ha;
      if (!(ca < ha)) continue;
      bool rejected = false;
      for (int j = 0; j < 3 && !rejected; ++j) {
        if (j == a) continue;
        const double hj = comp(h, j), vj = comp(v, j), cj = comp(c, j);
        if (std::fabs(vj) > hj + tolerance)
          rejected = true;
        else if (faceRemoved(flags, j))
          rejected = hj - vj < e;
        else if (faceRemoved(flags, j + 3))
          rejected = vj + hj < e;
        else
          rejected = std::fabs(cj) > hj && vj * cj > 0.0;
      }
      if (rejected) continue;
      if (QelcContact* k = out.add(v, QelcHoleAxis(a, s), -e, kQelcContactSurfaceB)) k->index1 = f;
    } else if (ca > ha) {
      const double e = ha - va;
      bool rejected = false;
      for (int j = 0; j < 3 && !rejected; ++j) {
        if (j == a) continue;
        const double hj = comp(h, j), vj = std::fabs(comp(v, j));
        rejected = vj > hj + tolerance || faceRemoved(flags, j) || faceRemoved(flags, j + 3) || hj - vj < e;
      }
      if (rejected) continue;
      if (QelcContact* k = out.add(v, QelcHoleAxis(a, -s), -e, kQelcContactSurfaceB)) k->index1 = f;
    }
  }
}

namespace {

// One rim edge q0-q1 of face `face` against the shape's segment: X on the segment, Y on the rim,
// normal (X - Y)/|X - Y|, kept when no deeper than the faces' overlap.
void rimEdge(const lsVec3& p0, const lsVec3& p1, const lsVec3& q0, const lsVec3& q1, int a, int face,
             QelcHoleCandidates& out, double faceSeparation, double tolerance) {
  lsVec3 X, Y;
  if (!FindEdgeEdgeClosestPoints(p0, p1, q0, q1, tolerance, tolerance + 0.05000000074505806, X, Y)) return;
  const lsVec3 m = lsv::scale(lsv::add(q0, q1), 0.5);
  for (int j = 0; j < 3; ++j) {
    const double mj = comp(m, j), xj = comp(X, j);
    if (mj * xj < 0.0) return;
    if (j == a ? std::fabs(xj) > std::fabs(mj) : std::fabs(xj) + tolerance < std::fabs(mj)) return;
  }
  const lsVec3 XY = lsv::sub(X, Y);
  const double d = lsv::length(XY);
  if (d == 0.0) return;  // through the rim edge: no direction
  if (!(-d >= faceSeparation - 1e-14)) return;
  if (QelcContact* k = out.add(Y, lsv::scale(XY, 1.0 / d), -d, kQelcContactSurfaceA)) k->index1 = face;
}

}  // namespace

void TestEdgeFace(const lsVec3& p0, const lsVec3& p1, const lsVec3& halfExtents, int openAxis, int flags,
                  QelcHoleCandidates& out, double faceSeparation, double tolerance) {
  const int a = openAxis, b = (a + 1) % 3, k = (a + 2) % 3;
  const double ha = comp(halfExtents, a);
  const double p0a = comp(p0, a), p1a = comp(p1, a);
  if (p0a * p1a > 0.0 && std::fabs(p0a) > ha && std::fabs(p1a) > ha) return;
  if (InsideSquare(p0, halfExtents, b, k) && InsideSquare(p1, halfExtents, b, k)) return;
  lsVec3 Q[4];
  QelcBoxHoleRimCorners(halfExtents, a, Q);
  const unsigned f = static_cast<unsigned>(flags);
  if (faceRemoved(f, a))
    for (int i = 0; i < 4; ++i) rimEdge(p0, p1, Q[i], Q[(i + 1) % 4], a, a, out, faceSeparation, tolerance);
  if (faceRemoved(f, a + 3)) {
    for (lsVec3& q : Q) lsv::at(q, a) = -lsv::at(q, a);
    for (int i = 0; i < 4; ++i) rimEdge(p0, p1, Q[i], Q[(i + 1) % 4], a, a + 3, out, faceSeparation, tolerance);
  }
}

// The face axes of both boxes only, A's frame: along B's axis i |q_i| - (Σ_j |R_ij| h_j + g_i),
// along the hole's axis i |p_i| - (Σ_j |R_ji| g_j + h_i); the largest is the faces' overlap.
int QelcBoxHoleBoxIntersect(QelcModelPair* pair, QelcIntersectResult* result) {
  QelcPairModels m{};
  if (!QelcPairBegin(__func__, pair, result, QelcBoxHoleGetTypeId(), QelcBoxGetTypeId(), m)) return 0;
  QelcHoleFrame f;
  QelcHoleFrameInit(m, f);
  const lsTransform& R = f.shapeInHole;
  const lsVec3 h = QelcHoleVec(QelcBoxHoleGetRadii(m.geometryA)), g = QelcHoleVec(QelcBoxGetRadii(m.geometryB));
  const lsVec3 p = lsv::row(f.shapeInHole, 3), q = lsv::row(f.holeInShape, 3);
  double faceSeparation = -INFINITY;
  for (int i = 0; i < 3; ++i) {
    double alongB = comp(g, i), alongHole = comp(h, i);
    for (int j = 0; j < 3; ++j) {
      alongB += std::fabs(R.m[i][j]) * comp(h, j);
      alongHole += std::fabs(R.m[j][i]) * comp(g, j);
    }
    const double dB = std::fabs(comp(q, i)) - alongB, dHole = std::fabs(comp(p, i)) - alongHole;
    if (dB > 0.0 || dHole > 0.0) return 0;
    faceSeparation = std::fmax(faceSeparation, std::fmax(dB, dHole));
  }
  int answer;
  if (!QelcPairHasRoom(pair, result, answer)) return answer;

  const unsigned flags = QelcBoxHoleGetFlags(m.geometryA) & 63u;
  const int open = QelcBoxHoleOpenAxis(flags);
  lsVec3 K[8];
  QelcHoleBoxCorners(R, g, K);
  int beyond[8] = {};
  QelcContact buffer[kBoxHoleCandidates];
  QelcHoleCandidates out = {buffer, buffer + kBoxHoleCandidates};
  for (int c = 0; c < 8; ++c) TestPointInBox(p, K[c], flags, h, beyond[c], out, 0.0, m.tolerance);
  if (open >= 0)
    for (int c = 0; c < 4; ++c) {
      const int n = (c + 1) % 4;
      const int edges[3][2] = {{c, n}, {c + 4, n + 4}, {c, c + 4}};
      for (const auto& e : edges)
        if (beyond[e[0]] > 0 || beyond[e[1]] > 0)
          TestEdgeFace(K[e[0]], K[e[1]], h, open, static_cast<int>(flags), out, faceSeparation, m.tolerance);
    }
  return QelcHoleReduce(m, buffer, static_cast<int>(out.next - buffer), result, {true, false});
}

int QelcBoxHoleBoxRegisterInteraction() {
  return QelcPairRegister(QelcBoxHoleGetTypeId(), QelcBoxGetTypeId(), QelcBoxHoleBoxIntersect, nullptr);
}
