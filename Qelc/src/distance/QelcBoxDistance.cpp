// Distances of boxes to capsules and to boxes: the closest points of a line and a solid box, and
// the nearest features of two facing box rectangles.
#include <cfloat>
#include <cmath>

#include "QelcPrimitiveDistance.h"
#include "lsSegmentDistance.h"
#include "lsVec3Math.h"

using lsv::at;

namespace {

// ---- Line against box. The cases work reflected so that every d.k >= 0: the line can leave
// the box only through the faces x.k = +h.k. PmE = p - h, PpE = p + h. ----

struct LineBox {
  lsVec3 p;  // the working point; becomes the box point
  lsVec3 d;
  lsVec3 h;
  double t = 0.0;
  double sqrDist = 0.0;

  double pme(int k) const { return at(p, k) - at(h, k); }
  double ppe(int k) const { return at(p, k) + at(h, k); }

  // Coordinate k clamped into [-h.k, h.k], its squared excess added.
  void clamp(int k) {
    const double v = at(p, k), hk = at(h, k);
    if (v < -hk) {
      sqrDist += (v + hk) * (v + hk);
      at(p, k) = -hk;
    } else if (v > hk) {
      sqrDist += (v - hk) * (v - hk);
      at(p, k) = hk;
    }
  }

  // The box point bp chosen off the line: t of the line point nearest bp and
  //   sqrDist += |p − bp|² − (d·(p − bp))² / |d|².
  void settle(const lsVec3& bp) {
    const lsVec3 diff = lsv::sub(p, bp);
    const double dd = lsv::length2(d), dDiff = lsv::dot(d, diff);
    t = -dDiff / dd;
    sqrDist += lsv::length2(diff) - dDiff * dDiff / dd;
    p = bp;
  }

  void face(int i0, int i1, int i2);
  void caseNoZeros();
  void case0(int i0, int i1, int i2);
  void case00(int i0, int i1, int i2);
  void case000();
};

// The line crosses x.i0 = h.i0 at X; X lies at or above the lower edge on axis a when
// d.i0·PpE.a >= d.a·PmE.i0.
void LineBox::face(int i0, int i1, int i2) {
  const double d0 = at(d, i0), d1 = at(d, i1), d2 = at(d, i2);
  const double m0 = pme(i0);
  const bool above1 = d0 * ppe(i1) >= d1 * m0;
  const bool above2 = d0 * ppe(i2) >= d2 * m0;
  if (above1 && above2) {
    at(p, i0) = at(h, i0);
    at(p, i1) -= d1 * m0 / d0;
    at(p, i2) -= d2 * m0 / d0;
    t = -m0 / d0;
    return;
  }
  // Positions along the edges {x.i0 = h.i0, x.i2 = -h.i2} (tau1) and {x.i0 = h.i0, x.i1 = -h.i1}
  // (tau2), from their low ends, nearest the line.
  auto tau1 = [&] {
    const double l2 = d0 * d0 + d2 * d2;
    return (l2 * ppe(i1) - d1 * (d0 * m0 + d2 * ppe(i2))) / l2;
  };
  auto tau2 = [&] {
    const double l2 = d0 * d0 + d1 * d1;
    return (l2 * ppe(i2) - d2 * (d0 * m0 + d1 * ppe(i1))) / l2;
  };
  lsVec3 bp;
  at(bp, i0) = at(h, i0);
  auto onEdge1 = [&](double tau) {
    at(bp, i1) = tau <= 2.0 * at(h, i1) ? tau - at(h, i1) : at(h, i1);
    at(bp, i2) = -at(h, i2);
  };
  auto onEdge2 = [&](double tau) {
    at(bp, i1) = -at(h, i1);
    at(bp, i2) = tau <= 2.0 * at(h, i2) ? tau - at(h, i2) : at(h, i2);
  };
  if (above1) {
    onEdge1(tau1());
  } else if (above2) {
    onEdge2(tau2());
  } else {
    const double a = tau1();
    if (a >= 0.0) {
      onEdge1(a);
    } else {
      const double b = tau2();
      if (b >= 0.0) {
        onEdge2(b);
      } else {
        at(bp, i1) = -at(h, i1);
        at(bp, i2) = -at(h, i2);
      }
    }
  }
  settle(bp);
}

// The positive face whose plane the line crosses first (ties to the lower axis).
void LineBox::caseNoZeros() {
  const lsVec3 m = {pme(0), pme(1), pme(2)};
  if (d.y * m.x >= d.x * m.y)
    d.z * m.x >= d.x * m.z ? face(0, 1, 2) : face(2, 0, 1);
  else
    d.z * m.y >= d.y * m.z ? face(1, 2, 0) : face(2, 0, 1);
}

// d.i2 = 0: the line stays in a plane of constant x.i2.
void LineBox::case0(int i0, int i1, int i2) {
  const double d0 = at(d, i0), d1 = at(d, i1), l2 = d0 * d0 + d1 * d1;
  const double m0 = pme(i0), m1 = pme(i1), e0 = ppe(i0), e1 = ppe(i1);
  const double prod0 = d1 * m0, prod1 = d0 * m1;
  if (prod0 >= prod1) {
    at(p, i0) = at(h, i0);
    const double delta = prod0 - d0 * e1;
    if (delta >= 0.0) {
      sqrDist += delta * delta / l2;
      at(p, i1) = -at(h, i1);
      t = -(d0 * m0 + d1 * e1) / l2;
    } else {
      at(p, i1) -= prod0 / d0;
      t = -m0 / d0;
    }
  } else {
    at(p, i1) = at(h, i1);
    const double delta = prod1 - d1 * e0;
    if (delta >= 0.0) {
      sqrDist += delta * delta / l2;
      at(p, i0) = -at(h, i0);
      t = -(d0 * e0 + d1 * m1) / l2;
    } else {
      at(p, i0) -= prod1 / d1;
      t = -m1 / d1;
    }
  }
  clamp(i2);
}

void LineBox::case00(int i0, int i1, int i2) {
  t = (at(h, i0) - at(p, i0)) / at(d, i0);
  at(p, i0) = at(h, i0);
  clamp(i1);
  clamp(i2);
}

void LineBox::case000() {
  for (int k = 0; k < 3; ++k) clamp(k);
  t = 0.0;
}

}  // namespace

double boxLineSqrDist(const lsVec3& h, const lsVec3& P, const lsVec3& D, double* t, lsVec3* boxPoint) {
  LineBox s;
  s.p = P;
  s.d = D;
  s.h = h;
  bool reflected[3];
  for (int k = 0; k < 3; ++k) {
    reflected[k] = at(s.d, k) < 0.0;
    if (reflected[k]) {
      at(s.p, k) = -at(s.p, k);
      at(s.d, k) = -at(s.d, k);
    }
  }
  const bool px = s.d.x > 0.0, py = s.d.y > 0.0, pz = s.d.z > 0.0;
  if (px && py && pz)
    s.caseNoZeros();
  else if (px && py)
    s.case0(0, 1, 2);
  else if (px && pz)
    s.case0(0, 2, 1);
  else if (px)
    s.case00(0, 1, 2);
  else if (py && pz)
    s.case0(1, 2, 0);
  else if (py)
    s.case00(1, 0, 2);
  else if (pz)
    s.case00(2, 0, 1);
  else
    s.case000();
  for (int k = 0; k < 3; ++k)
    if (reflected[k]) at(s.p, k) = -at(s.p, k);
  *t = s.t;
  *boxPoint = s.p;
  return s.sqrDist;
}

// The axis segment P0 = c − L·z to P1 = c + L·z: its end spheres beyond the line's nearest
// parameter range, else |B − Q| − r with Q the line point nearest the box point B.
double boxCapsuleDist(const lsVec3& h, double r, double L, const lsTransform& capsulePose, lsVec3& pBox,
                      lsVec3& pCapsule) {
  const lsVec3 c = lsv::row(capsulePose, 3), z = lsv::row(capsulePose, 2);
  const lsVec3 P0 = lsv::along(c, -L, z), D = lsv::scale(z, 2.0 * L);
  double t;
  lsVec3 B;
  boxLineSqrDist(h, P0, D, &t, &B);
  if (t < 0.0) return boxSphereDist(h, r, P0, pBox, pCapsule);
  if (t > 1.0) return boxSphereDist(h, r, lsv::add(P0, D), pBox, pCapsule);
  const lsVec3 Q = lsv::along(P0, t, D);
  lsVec3 w = lsv::sub(B, Q);
  const double l = lsv::length(w);
  w.normalize();
  const double dist = l - r;
  if (dist < 0.0) {
    pBox = {0.0, 0.0, 0.0};
    pCapsule = c;
    return 0.0;
  }
  pBox = B;
  pCapsule = lsv::along(Q, r, w);
  return dist;
}

// ---- Two rectangles ----

namespace {

// The single-precision 1e-4 of the stages' parameter and side tests.
constexpr double kRectEps = static_cast<double>(1e-4f);

// ŵ = w / (0.333·(1 + |w.x| + |w.y| + |w.z|)): the test direction of a candidate.
lsVec3 testDirection(const lsVec3& p, const lsVec3& q) {
  const lsVec3 w = lsv::sub(q, p);
  return lsv::scale(w, 1.0 / (0.333 * (1.0 + std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z))));
}

}  // namespace

void RectRectDist::init() {
  for (int r = 0; r < 2; ++r) {
    const Rectangle& R = rectangles[r];
    vertices[r][0] = R.corner;
    vertices[r][1] = lsv::add(R.corner, R.edge1);
    vertices[r][2] = lsv::add(vertices[r][1], R.edge2);
    vertices[r][3] = lsv::add(R.corner, R.edge2);
  }
  distance = 0.0;
  vertexOwner = 0;
}

int RectRectDist::solve() {
  return processVertexVertex() || processVertexEdge() || processEdgeEdge() || processVertexFace();
}

int RectRectDist::minVertexVertex(int i, int j) {
  const lsVec3& p = vertices[0][i];
  const lsVec3& q = vertices[1][j];
  const lsVec3 w = testDirection(p, q);
  for (int k = 0; k < 4; ++k) {
    if (k != i && lsv::dot(lsv::sub(vertices[0][k], p), w) > 0.0) return 0;
    if (k != j && lsv::dot(lsv::sub(vertices[1][k], q), w) < 0.0) return 0;
  }
  distance = lsv::distance(q, p);
  point0 = p;
  point1 = q;
  vertexOwner = 0;
  return 1;
}

int RectRectDist::processVertexVertex() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (minVertexVertex(i, j)) return 1;
  return 0;
}

int RectRectDist::minVertexEdge(int vertexRect, int vertexIndex, int edgeRect, int edgeIndex) {
  const lsVec3& p = vertices[vertexRect][vertexIndex];
  const lsVec3& A = vertices[edgeRect][edgeIndex];
  const lsVec3 E = lsv::sub(vertices[edgeRect][(edgeIndex + 1) % 4], A);
  const double e2 = lsv::length2(E);
  if (e2 == 0.0) return 0;
  const double s = lsv::dot(lsv::sub(p, A), E) / e2;
  if (s < -kRectEps || s > 1.0 + kRectEps) return 0;
  const lsVec3 q = lsv::along(A, s, E);
  const lsVec3 w = testDirection(p, q);
  for (int k = 0; k < 4; ++k) {
    if (k != vertexIndex && lsv::dot(lsv::sub(vertices[vertexRect][k], p), w) > kRectEps) return 0;
    if (lsv::dot(lsv::sub(vertices[edgeRect][k], q), w) < -kRectEps) return 0;
  }
  distance = lsv::distance(q, p);
  point0 = p;
  point1 = q;
  vertexOwner = vertexRect;
  return 1;
}

int RectRectDist::processVertexEdge() {
  for (int v = 0; v < 2; ++v)
    for (int i = 0; i < 4; ++i)
      for (int e = 0; e < 4; ++e)
        if (minVertexEdge(v, i, 1 - v, e)) return 1;
  return 0;
}

// Closest points of the two edge lines:
//   s = (c·(u·w0) − b·(v·w0)) / (b² − a·c),   t = (b·(u·w0) − a·(v·w0)) / (b² − a·c).
int RectRectDist::minEdgeEdge(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1) {
  const lsVec3 u = lsv::sub(a1, a0), v = lsv::sub(b1, b0), w0 = lsv::sub(a0, b0);
  const double a = lsv::dot(u, u), b = lsv::dot(u, v), c = lsv::dot(v, v);
  const double den = b * b - a * c;
  if (den == 0.0) return 0;
  const double uw = lsv::dot(u, w0), vw = lsv::dot(v, w0);
  const double s = (c * uw - b * vw) / den, t = (b * uw - a * vw) / den;
  if (s < -kRectEps || s > 1.0 + kRectEps || t < -kRectEps || t > 1.0 + kRectEps) return 0;
  const lsVec3 p = lsv::along(a0, s, u), q = lsv::along(b0, t, v);
  const lsVec3 w = testDirection(p, q);
  for (int k = 0; k < 4; ++k) {
    if (lsv::dot(lsv::sub(vertices[0][k], p), w) > kRectEps) return 0;
    if (lsv::dot(lsv::sub(vertices[1][k], q), w) < -kRectEps) return 0;
  }
  distance = lsv::distance(q, p);
  point0 = p;
  point1 = q;
  return 1;
}

int RectRectDist::processEdgeEdge() {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (minEdgeEdge(vertices[0][i], vertices[0][(i + 1) % 4], vertices[1][j], vertices[1][(j + 1) % 4])) return 1;
  return 0;
}

// The other rectangle's vertex nearest the face plane (scanning until a height changes sign),
// taken when it lies over the face.
int RectRectDist::minVertexFace(int vertexRect, int faceRect) {
  const Rectangle& F = rectangles[faceRect];
  lsVec3 n = lsv::cross(F.edge1, F.edge2);
  if (lsv::length(n) == 0.0) return 0;
  n.normalize();
  const double base = lsv::dot(n, F.corner);
  const lsVec3* V = vertices[vertexRect];
  const double h0 = lsv::dot(n, V[0]) - base;
  int best = 0;
  double hBest = h0;
  for (int k = 1; k < 4; ++k) {
    const double hk = lsv::dot(n, V[k]) - base;
    if ((h0 < 0.0 && hk > 0.0) || (h0 >= 0.0 && hk < 0.0)) break;
    if (std::fabs(hk) < std::fabs(hBest)) {
      best = k;
      hBest = hk;
    }
  }
  const lsVec3& p = V[best];
  const lsVec3 rel = lsv::sub(p, F.corner);
  const double s1 = lsv::dot(rel, F.edge1), s2 = lsv::dot(rel, F.edge2);
  if (!(s1 >= 0.0 && s1 <= lsv::length2(F.edge1) && s2 >= 0.0 && s2 <= lsv::length2(F.edge2))) return 0;
  distance = std::fabs(hBest);
  point0 = p;
  point1 = lsv::along(p, -(lsv::dot(n, p) - lsv::dot(n, vertices[faceRect][0])), n);
  vertexOwner = vertexRect;
  return 1;
}

int RectRectDist::processVertexFace() { return minVertexFace(0, 1) || minVertexFace(1, 0); }

// ---- Box against box ----

namespace {

// The face gap of the boxes along the axes of box X (the other box Y placed by rotation rows
// Ry (Y's axes in X's frame) and centre T): gap.k = |T.k| − (hX.k + Σj hY.j·|Ry.j.k|). The largest
// (ties to the lower axis) with its side: +1 when T.k − rY.k > hX.k, −1 when −hX.k > T.k + rY.k.
double largestGap(const lsVec3& hX, const lsVec3& hY, const lsVec3 Ry[3], const lsVec3& T, int& axis, int& side) {
  double best = -DBL_MAX;
  axis = 0;
  side = 1;
  for (int k = 0; k < 3; ++k) {
    double rY = 0.0;
    for (int j = 0; j < 3; ++j) rY += at(hY, j) * std::fabs(at(Ry[j], k));
    const double gap = std::fabs(at(T, k)) - (at(hX, k) + rY);
    if (gap > best) {
      best = gap;
      axis = k;
      side = at(T, k) - rY > at(hX, k) ? 1 : (-at(hX, k) > at(T, k) + rY ? -1 : 0);
    }
  }
  return best;
}

// Face rectangle of a box on axis a, side σ, in its own frame: corner σ·h.a on a, −h elsewhere;
// edge1 along (a+2) mod 3, edge2 along (a+1) mod 3.
RectRectDist::Rectangle faceRectangle(const lsVec3& h, int a, int sigma) {
  RectRectDist::Rectangle R{{-h.x, -h.y, -h.z}, {0, 0, 0}, {0, 0, 0}};
  at(R.corner, a) = sigma * at(h, a);
  const int a1 = (a + 2) % 3, a2 = (a + 1) % 3;
  at(R.edge1, a1) = 2.0 * at(h, a1);
  at(R.edge2, a2) = 2.0 * at(h, a2);
  return R;
}

// Some axis a_i × b_j separates the boxes.
bool crossAxisSeparates(const lsVec3& hA, const lsVec3& hB, const lsVec3 R[3], const lsVec3& T) {
  const lsVec3 axesA[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const lsVec3& a : axesA)
    for (int j = 0; j < 3; ++j) {
      const lsVec3 L = lsv::cross(a, R[j]);
      if (lsv::length2(L) < 1e-14) continue;
      double rA = 0.0, rB = 0.0;
      for (int k = 0; k < 3; ++k) {
        rA += at(hA, k) * std::fabs(at(L, k));
        rB += at(hB, k) * std::fabs(lsv::dot(L, R[k]));
      }
      if (std::fabs(lsv::dot(T, L)) > rA + rB) return true;
    }
  return false;
}

// Corner k (bits x, y, z) of a box.
lsVec3 corner(const lsVec3& h, int k) { return {k & 1 ? h.x : -h.x, k & 2 ? h.y : -h.y, k & 4 ? h.z : -h.z}; }

// The least of the 16 vertex-box and 144 edge-edge distances of two disjoint boxes, with points
// (A's frame). Exact for boxes apart: their nearest features are a vertex and a face, or two edges.
double boxBoxByFeatures(const lsVec3& hA, const lsVec3& hB, const lsTransform& poseB, lsVec3& pA, lsVec3& pB) {
  double best = DBL_MAX;
  lsVec3 cornersB[8];
  for (int k = 0; k < 8; ++k) {
    poseB.transform(corner(hB, k), cornersB[k]);
    lsVec3 onA, unused;
    const double d = boxSphereDist(hA, 0.0, cornersB[k], onA, unused);
    if (d < best) best = d, pA = onA, pB = cornersB[k];
    lsVec3 inB, onB;
    poseB.inverseTransform(corner(hA, k), inB);
    const double e = boxSphereDist(hB, 0.0, inB, onB, unused);
    if (e < best) {
      best = e;
      pA = corner(hA, k);
      poseB.transform(onB, pB);
    }
  }
  // Edge (k, k ^ bit) for each corner k whose bit is clear: 12 per box.
  for (int i = 0; i < 8; ++i)
    for (int bi = 1; bi < 8; bi <<= 1) {
      if (i & bi) continue;
      for (int j = 0; j < 8; ++j)
        for (int bj = 1; bj < 8; bj <<= 1) {
          if (j & bj) continue;
          lsVec3 qa, qb;
          bool parallel;
          int count;
          const double d =
              LineSegmentDistance(corner(hA, i), corner(hA, i | bi), cornersB[j], cornersB[j | bj], qa, qb, parallel, count);
          if (d < best) best = d, pA = qa, pB = qb;
        }
    }
  return best;
}

}  // namespace

double boxBoxDist(const lsVec3& hA, const lsVec3& hB, const lsTransform& poseB, lsVec3& pA, lsVec3& pB) {
  const lsVec3 R[3] = {lsv::row(poseB, 0), lsv::row(poseB, 1), lsv::row(poseB, 2)};
  const lsVec3 T = lsv::row(poseB, 3);
  // A in B's frame: rows of Rᵀ, centre −R·T.
  const lsVec3 Rt[3] = {{R[0].x, R[1].x, R[2].x}, {R[0].y, R[1].y, R[2].y}, {R[0].z, R[1].z, R[2].z}};
  const lsVec3 Tb = {-lsv::dot(R[0], T), -lsv::dot(R[1], T), -lsv::dot(R[2], T)};
  int axisA, sideA, axisB, sideB;
  const double gapA = largestGap(hA, hB, R, T, axisA, sideA);
  const double gapB = largestGap(hB, hA, Rt, Tb, axisB, sideB);
  if (gapA > 0.0 && gapB > 0.0) {
    RectRectDist s;
    s.rectangles[0] = faceRectangle(hA, axisA, sideA);
    const RectRectDist::Rectangle fb = faceRectangle(hB, axisB, sideB);
    poseB.transform(fb.corner, s.rectangles[1].corner);
    poseB.transformWithoutTranslate(fb.edge1, s.rectangles[1].edge1);
    poseB.transformWithoutTranslate(fb.edge2, s.rectangles[1].edge2);
    s.init();
    if (s.solve()) {
      pA = s.vertexOwner == 0 ? s.point0 : s.point1;
      pB = s.vertexOwner == 0 ? s.point1 : s.point0;
      return s.distance;
    }
    // No stage accepted (rounding at the thresholds): the features decide.
    return boxBoxByFeatures(hA, hB, poseB, pA, pB);
  }
  if (gapA > 0.0 || gapB > 0.0 || crossAxisSeparates(hA, hB, R, T)) return boxBoxByFeatures(hA, hB, poseB, pA, pB);
  pA = {0.0, 0.0, 0.0};
  pB = T;
  return 0.0;
}
