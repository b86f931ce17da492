// Closest points of two triangles: feature pairs in a fixed order, each accepted only with an
// empty slab between the triangles as its proof.
#include "TriTriDist.h"

#include <cfloat>
#include <cmath>

#include "TriTriIsect.h"
#include "lsSegmentDistance.h"
#include "lsVec3Math.h"

using lsv::along;
using lsv::dot;
using lsv::sub;

namespace {

// The slab proof for P on X and Q on Y: with ŵ = w / (0.333·(1 + |wx| + |wy| + |wz|)), w = Q − P,
// no tested vertex x of X has (x − P)·ŵ > tol and no tested vertex y of Y has (y − Q)·ŵ < −tol.
// skipX and skipY name a vertex left out of the test (−1 for none).
bool slabHolds(const lsVec3& P, const lsVec3& Q, const TriTriDist::Triangle& X, int skipX,
               const TriTriDist::Triangle& Y, int skipY, double tol) {
  const lsVec3 w = sub(Q, P);
  const lsVec3 wHat = lsv::scale(w, 1.0 / (0.333 * (1.0 + std::fabs(w.x) + std::fabs(w.y) + std::fabs(w.z))));
  for (int k = 0; k < 3; ++k)
    if (k != skipX && dot(sub(*X.vertex[k], P), wHat) > tol) return false;
  for (int k = 0; k < 3; ++k)
    if (k != skipY && dot(sub(*Y.vertex[k], Q), wHat) < -tol) return false;
  return true;
}

// p's foot on the triangle's plane lies inside it, its border included.
bool projectsInside(const TriTriDist::Triangle& f, const lsVec3& p) {
  const lsVec3& N = *f.normal;
  for (int m = 0; m < 3; ++m) {
    const lsVec3& a = *f.vertex[m];
    const lsVec3 c = lsv::cross(N, sub(*f.vertex[(m + 1) % 3], a));
    if (dot(c, sub(p, a)) < 0.0) return false;
  }
  return true;
}

}  // namespace

double TriTriDist::getMinDist(lsVec3* pointOn0, lsVec3* pointOn1) {
  runStages();
  if (closestKind != kNone) {
    *pointOn0 = closest[0];
    *pointOn1 = closest[1];
  }
  return distance;
}

double TriTriDist::getMinDist() {
  runStages();
  return distance;
}

void TriTriDist::runStages() {
  if (processVertexEdge()) {
    closestKind = kVertexEdge;
  } else if (processVertexVertex()) {
    closestKind = kVertexVertex;
  } else if (processEdgeEdge()) {
    closestKind = kEdgeEdge;
  } else if (processVertexFace()) {
    closestKind = kVertexFace;
  } else {
    // No slab proved a pair: crossing triangles keep the caller's distance; apart ones, which
    // rounding can leave without a proof, get the least distance of their features.
    const lsVec3* const* a = triangle[0].vertex;
    const lsVec3* const* b = triangle[1].vertex;
    if (TriTriIsect(&a[0]->x, &a[1]->x, &a[2]->x, &b[0]->x, &b[1]->x, &b[2]->x) == 0) closestOfApartTriangles();
  }
}

// The least of the vertex-face distances (feet inside the face) and the edge-edge distances,
// which for two triangles that do not meet is their distance. The faces' normals come from their
// vertices here, so that this answer does not depend on the stored ones.
void TriTriDist::closestOfApartTriangles() {
  double best = DBL_MAX;
  for (int t = 0; t < 2; ++t) {
    const Triangle& f = triangle[1 - t];
    lsVec3 n = lsv::cross(sub(*f.vertex[1], *f.vertex[0]), sub(*f.vertex[2], *f.vertex[0]));
    if (lsv::length2(n) == 0.0) continue;
    n.normalize();
    const Triangle face = {{f.vertex[0], f.vertex[1], f.vertex[2]}, &n};
    for (int k = 0; k < 3; ++k) {
      const lsVec3& p = *triangle[t].vertex[k];
      if (!projectsInside(face, p)) continue;
      const double s = dot(n, sub(p, *f.vertex[0]));
      if (std::fabs(s) < best) {
        best = std::fabs(s);
        closest[t] = p;
        closest[1 - t] = along(p, -s, n);
        closestKind = kVertexFace;
      }
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      lsVec3 pa, pb;
      bool parallel;
      int count;
      const double d = LineSegmentDistance(*triangle[0].vertex[i], *triangle[0].vertex[(i + 1) % 3],
                                           *triangle[1].vertex[j], *triangle[1].vertex[(j + 1) % 3], pa, pb,
                                           parallel, count);
      // Parallel edges report the ends of their common stretch, not a closest pair: the
      // vertex-edge distances below stand for them.
      if (parallel || d >= best) continue;
      best = d;
      closest[0] = pa;
      closest[1] = pb;
      closestKind = kEdgeEdge;
    }
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k)
      for (int m = 0; m < 3; ++m) {
        const Triangle& e = triangle[1 - t];
        lsVec3 foot;
        const double d = PointLineSegDistance(*triangle[t].vertex[k], *e.vertex[m], *e.vertex[(m + 1) % 3], foot);
        if (d >= best) continue;
        best = d;
        closest[t] = *triangle[t].vertex[k];
        closest[1 - t] = foot;
        closestKind = kEdgeEdge;
      }
  distance = best;
}

int TriTriDist::processVertexEdge() {
  for (int t = 0; t < 2; ++t)
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k)
        if (minVertexEdge(t, i, 1 - t, k)) return 1;
  return 0;
}

int TriTriDist::processVertexVertex() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (minVertexVertex(i, j)) {
        closest[0] = *triangle[0].vertex[i];
        closest[1] = *triangle[1].vertex[j];
        distance = lsv::distance(closest[0], closest[1]);
        return 1;
      }
  return 0;
}

int TriTriDist::processEdgeEdge() {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (minEdgeEdge(triangle[0].vertex[i], triangle[0].vertex[(i + 1) % 3], triangle[1].vertex[j],
                      triangle[1].vertex[(j + 1) % 3]))
        return 1;
  return 0;
}

int TriTriDist::processVertexFace() { return minVertexFace(0, 1) || minVertexFace(1, 0) ? 1 : 0; }

int TriTriDist::minVertexVertex(int const& i, int const& j) {
  return slabHolds(*triangle[0].vertex[i], *triangle[1].vertex[j], triangle[0], i, triangle[1], j, 0.0) ? 1 : 0;
}

int TriTriDist::minVertexFace(int const& t, int const& f) {
  // s_k = N·T_k − N·F0; all on the side of the first (a first vertex on the plane counts as above).
  const Triangle& F = triangle[f];
  const lsVec3& N = *F.normal;
  const double offset = dot(N, *F.vertex[0]);
  double s[3];
  for (int k = 0; k < 3; ++k) s[k] = dot(N, *triangle[t].vertex[k]) - offset;
  for (int k = 1; k < 3; ++k)
    if (s[0] >= 0.0 ? s[k] < 0.0 : s[k] > 0.0) return 0;
  int nearest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(s[k]) < std::fabs(s[nearest])) nearest = k;
  const lsVec3& T = *triangle[t].vertex[nearest];
  if (!projectsInside(F, T)) return 0;
  closest[t] = T;
  closest[f] = along(T, -s[nearest], N);
  distance = std::fabs(s[nearest]);
  return 1;
}

int TriTriDist::minVertexEdge(int const& t, int const& i, int const& e, int const& k) {
  // The foot Q = E0 + s·d of P on the edge's line, s = (P − E0)·d / d·d within [−T, 1 + T].
  const lsVec3& P = *triangle[t].vertex[i];
  const lsVec3& E0 = *triangle[e].vertex[k];
  const lsVec3 d = sub(*triangle[e].vertex[(k + 1) % 3], E0);
  const double dd = dot(d, d);
  if (dd == 0.0) return 0;
  const double s = (dot(P, d) - dot(E0, d)) / dd;
  if (s < -kTolerance || s > 1.0 + kTolerance) return 0;
  const lsVec3 Q = along(E0, s, d);
  if (!slabHolds(P, Q, triangle[t], i, triangle[e], -1, kTolerance)) return 0;
  closest[t] = P;
  closest[e] = Q;
  distance = lsv::distance(P, Q);
  return 1;
}

int TriTriDist::minEdgeEdge(lsVec3 const* P0, lsVec3 const* P1, lsVec3 const* Q0, lsVec3 const* Q1) {
  // The closest points of the two lines: u = P1 − P0, v = Q1 − Q0, r = P0 − Q0,
  //   s = (c·p − b·q)/den, t = (b·p − a·q)/den, den = b² − a·c.
  const lsVec3 u = sub(*P1, *P0), v = sub(*Q1, *Q0), r = sub(*P0, *Q0);
  const double a = dot(u, u), b = dot(u, v), c = dot(v, v), p = dot(u, r), q = dot(v, r);
  const double den = b * b - a * c;
  if (den == 0.0) return 0;
  const double s = (c * p - b * q) / den;
  if (s > 1.0 + kTolerance || s < -kTolerance) return 0;
  const double t = (b * p - a * q) / den;
  if (t > 1.0 + kTolerance || t < -kTolerance) return 0;
  const lsVec3 Pp = along(*P0, s, u), Qp = along(*Q0, t, v);
  if (!slabHolds(Pp, Qp, triangle[0], -1, triangle[1], -1, kTolerance)) return 0;
  closest[0] = Pp;
  closest[1] = Qp;
  distance = lsv::distance(Pp, Qp);
  return 1;
}
