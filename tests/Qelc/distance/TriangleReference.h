#pragma once
// Exact references for the primitive-triangle distances, written independently of the library:
// the closest point of a triangle, of two segments, a separating-axis overlap test of a box and a
// triangle, and the box-triangle distance as the least over every feature pair.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "lsVec3.h"

namespace ZyTest {

inline lsVec3 rsub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline lsVec3 radd(const lsVec3& a, const lsVec3& b, double s = 1.0) { return {a.x + s * b.x, a.y + s * b.y, a.z + s * b.z}; }
inline double rdot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline lsVec3 rcross(const lsVec3& a, const lsVec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double rlen(const lsVec3& a) { return std::sqrt(rdot(a, a)); }

// The point of triangle abc nearest p, by its Voronoi regions.
inline lsVec3 closestOnTriangle(const lsVec3& p, const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  const lsVec3 ab = rsub(b, a), ac = rsub(c, a), ap = rsub(p, a);
  const double d1 = rdot(ab, ap), d2 = rdot(ac, ap);
  if (d1 <= 0 && d2 <= 0) return a;
  const lsVec3 bp = rsub(p, b);
  const double d3 = rdot(ab, bp), d4 = rdot(ac, bp);
  if (d3 >= 0 && d4 <= d3) return b;
  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0 && d1 >= 0 && d3 <= 0) return radd(a, ab, d1 / (d1 - d3));
  const lsVec3 cp = rsub(p, c);
  const double d5 = rdot(ab, cp), d6 = rdot(ac, cp);
  if (d6 >= 0 && d5 <= d6) return c;
  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0 && d2 >= 0 && d6 <= 0) return radd(a, ac, d2 / (d2 - d6));
  const double va = d3 * d6 - d5 * d4;
  if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return radd(b, rsub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
  const double den = 1.0 / (va + vb + vc);
  return radd(radd(a, ab, vb * den), ac, vc * den);
}

// The distance between segments p1q1 and p2q2.
inline double segmentSegment(const lsVec3& p1, const lsVec3& q1, const lsVec3& p2, const lsVec3& q2) {
  const lsVec3 d1 = rsub(q1, p1), d2 = rsub(q2, p2), r = rsub(p1, p2);
  const double a = rdot(d1, d1), e = rdot(d2, d2), f = rdot(d2, r);
  double s, t;
  if (a <= 1e-300 && e <= 1e-300) return rlen(r);
  if (a <= 1e-300) {
    s = 0, t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = rdot(d1, r);
    if (e <= 1e-300) {
      t = 0, s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      const double b = rdot(d1, d2), den = a * e - b * b;
      s = den > 0 ? std::clamp((b * f - c * e) / den, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      if (t < 0) t = 0, s = std::clamp(-c / a, 0.0, 1.0);
      else if (t > 1) t = 1, s = std::clamp((b - c) / a, 0.0, 1.0);
    }
  }
  return rlen(rsub(radd(p1, d1, s), radd(p2, d2, t)));
}

inline lsVec3 boxCorner(const lsVec3& e, int i) {
  return {(i & 1) ? e.x : -e.x, (i & 2) ? e.y : -e.y, (i & 4) ? e.z : -e.z};
}

// Separating axes: the box's three, the normal, the nine edge crosses.
inline bool boxTriangleOverlap(const lsVec3& e, const lsVec3* v) {
  const lsVec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const lsVec3 edges[3] = {rsub(v[1], v[0]), rsub(v[2], v[1]), rsub(v[0], v[2])};
  lsVec3 test[13];
  int n = 0;
  for (const lsVec3& a : axes) test[n++] = a;
  test[n++] = rcross(edges[0], edges[1]);
  for (const lsVec3& a : axes)
    for (const lsVec3& d : edges) test[n++] = rcross(a, d);
  for (const lsVec3& u : test) {
    if (rdot(u, u) < 1e-24) continue;
    const double r = std::fabs(u.x) * e.x + std::fabs(u.y) * e.y + std::fabs(u.z) * e.z;
    const double p0 = rdot(u, v[0]), p1 = rdot(u, v[1]), p2 = rdot(u, v[2]);
    if (std::min({p0, p1, p2}) > r || std::max({p0, p1, p2}) < -r) return false;
  }
  return true;
}

// The least over vertex-box, corner-triangle and the 36 edge pairs; 0 when they meet.
inline double boxTriangleReference(const lsVec3& e, const lsVec3* v) {
  if (boxTriangleOverlap(e, v)) return 0.0;
  double best = DBL_MAX;
  for (int j = 0; j < 3; ++j) {
    const lsVec3 c = {std::clamp(v[j].x, -e.x, e.x), std::clamp(v[j].y, -e.y, e.y), std::clamp(v[j].z, -e.z, e.z)};
    best = std::min(best, rlen(rsub(v[j], c)));
  }
  for (int i = 0; i < 8; ++i) {
    const lsVec3 c = boxCorner(e, i);
    best = std::min(best, rlen(rsub(c, closestOnTriangle(c, v[0], v[1], v[2]))));
  }
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) {
      if (i & (1 << k)) continue;
      const lsVec3 s = boxCorner(e, i), t = boxCorner(e, i | (1 << k));
      for (int j = 0; j < 3; ++j) best = std::min(best, segmentSegment(v[j], v[(j + 1) % 3], s, t));
    }
  return best;
}

}  // namespace ZyTest
