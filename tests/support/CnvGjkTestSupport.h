/*
 * Builds convex test bodies from point lists, places them with reproducible poses and measures
 * their distance slowly but simply, as a reference. A Hull owns its polyhedron, a pose maps it to
 * world vertices, and bruteDistance takes the minimum over feature pairs. That minimum rests on
 * pointTriangle and segmentSegment, which both fall back on pointSegment for their borders. The
 * random helpers advance the caller's generator, so the order of calls decides the data.
 */
#pragma once
// Hulls, seeded poses and a brute-force closest-feature distance for the GJK tests and bench.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "CnvPolyhedron.h"
#include "lsTransform.h"

namespace CnvGjkTest {

inline double dot(const lsVec3& a, const lsVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline lsVec3 sub(const lsVec3& a, const lsVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline lsVec3 lsv3scale(const lsVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline lsVec3 alongBy(const lsVec3& a, double s, const lsVec3& d) { return {a.x + s * d.x, a.y + s * d.y, a.z + s * d.z}; }
inline double distance(const lsVec3& a, const lsVec3& b) { return std::sqrt(dot(sub(a, b), sub(a, b))); }

// A hull of the points (facet normals); one point gives a zero-length segment, a point polyhedron.
struct Hull {
  CnvPolyhedron* p;
  // The coordinates of a single point are not used, so its place must come from the pose.
  explicit Hull(const std::vector<lsVec3>& points)
      : p(points.size() == 1 ? cnvCreateLineSegment(0.0)
                             : cnvComputeHull(static_cast<int>(points.size()), points.data(), 1, nullptr)) {}
  ~Hull() { cnvFreeHull(p); }
  Hull(const Hull&) = delete;
  Hull& operator=(const Hull&) = delete;
};

inline std::vector<lsVec3> cubeCorners(double h) {
  std::vector<lsVec3> c;
  // Bits 0, 1 and 2 of i choose the signs of x, y and z: i = 5 gives (h, -h, h).
  for (int i = 0; i < 8; ++i) c.push_back({i & 1 ? h : -h, i & 2 ? h : -h, i & 4 ? h : -h});
  return c;
}

inline lsTransform at(lsVec3 c) {
  lsTransform t = lsTransform::kIdentity;
  t.m[3][0] = c.x, t.m[3][1] = c.y, t.m[3][2] = c.z;
  return t;
}

// lo + (hi - lo) * (next >> 11) * 2^-53: the same stream on every platform.
inline double uniform(std::mt19937_64& rng, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

inline lsVec3 randomUnit(std::mt19937_64& rng) {
  for (;;) {
    // Braces evaluate left to right, which fixes the order of the draws. Keeping only points
    // inside the unit ball avoids favouring the cube's corners, and dropping short ones keeps the
    // division accurate.
    const lsVec3 v = {uniform(rng, -1, 1), uniform(rng, -1, 1), uniform(rng, -1, 1)};
    const double l = std::sqrt(dot(v, v));
    if (l > 0.1 && l <= 1.0) return lsv3scale(v, 1.0 / l);
  }
}

// count points in a box of half extents 0.3 to 0.7 per axis (hulls of at least four).
inline std::vector<lsVec3> randomPoints(std::mt19937_64& rng, int count) {
  const lsVec3 h = {uniform(rng, 0.3, 0.7), uniform(rng, 0.3, 0.7), uniform(rng, 0.3, 0.7)};
  std::vector<lsVec3> p;
  for (int i = 0; i < count; ++i) p.push_back({uniform(rng, -h.x, h.x), uniform(rng, -h.y, h.y), uniform(rng, -h.z, h.z)});
  return p;
}

// Turned by the unit quaternion of four uniforms in [-1, 1) (drawn again while shorter than 0.1).
inline lsTransform randomPose(std::mt19937_64& rng, lsVec3 centre) {
  double q[4], l = 0.0;
  do {
    l = 0.0;
    for (double& c : q) c = uniform(rng, -1, 1), l += c * c;
  } while (l < 0.01);
  l = std::sqrt(l);
  const double w = q[0] / l, x = q[1] / l, y = q[2] / l, z = q[3] / l;
  const double R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
                          {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
                          {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
  lsTransform t = at(centre);
  // R is written for column vectors, while lsTransform keeps its axes in rows, hence the
  // transpose. For w = z = √½, R[1][0] = 1 becomes m[0][1], and local x turns to world y.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = R[j][i];
  return t;
}

inline double pointSegment(const lsVec3& p, const lsVec3& a, const lsVec3& b) {
  const lsVec3 ab = sub(b, a);
  const double l = dot(ab, ab);
  // Clamping moves a foot beyond either end to that end. A zero-length segment uses t = 0 and
  // gives the distance to a.
  const double t = l > 0.0 ? std::clamp(dot(sub(p, a), ab) / l, 0.0, 1.0) : 0.0;
  return distance(p, alongBy(a, t, ab));
}

// Closest distance of two segments: the interior stationary point when it lies in both, else the
// best endpoint-to-segment distance.
inline double segmentSegment(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1) {
  double best = std::min({pointSegment(a0, b0, b1), pointSegment(a1, b0, b1), pointSegment(b0, a0, a1),
                          pointSegment(b1, a0, a1)});
  const lsVec3 d1 = sub(a1, a0), d2 = sub(b1, b0), r = sub(a0, b0);
  const double a = dot(d1, d1), e = dot(d2, d2), b = dot(d1, d2), c = dot(d1, r), f = dot(d2, r);
  const double den = a * e - b * b;
  // den is a·e·sin² of the angle between the segments, so the bound is relative to their lengths.
  // Nearly parallel or zero-length segments skip the solve, and the endpoint distances suffice.
  if (den > 1e-14 * a * e) {
    // For (0,0,0)-(2,0,0) and (1,-1,1)-(1,1,1), a = e = 4, b = 0, c = -2, f = 2, so s = t = 0.5
    // and the distance is 1, against √2 from the endpoints.
    const double s = (b * f - c * e) / den, t = (a * f - b * c) / den;
    if (s > 0 && s < 1 && t > 0 && t < 1) best = std::min(best, distance(alongBy(a0, s, d1), alongBy(b0, t, d2)));
  }
  return best;
}

inline double pointTriangle(const lsVec3& p, const lsVec3& a, const lsVec3& b, const lsVec3& c) {
  const lsVec3 ab = sub(b, a), ac = sub(c, a);
  lsVec3 n;
  lsVec3::cross(ab, ac, n);
  const double nn = dot(n, n);
  double best = std::min({pointSegment(p, a, b), pointSegment(p, b, c), pointSegment(p, c, a)});
  if (nn > 0.0) {
    // n is not normalised, so h is the signed height divided by |n|, and the true distance is
    // |h|·|n|. With n = (0, 0, 4) and p 3 above the plane, h = 0.75. A triangle without area keeps
    // its edge distances.
    const double h = dot(sub(p, a), n) / nn;
    const lsVec3 q = alongBy(p, -h, n);
    lsVec3 c0, c1, c2;
    lsVec3::cross(sub(b, a), sub(q, a), c0);
    lsVec3::cross(sub(c, b), sub(q, b), c1);
    lsVec3::cross(sub(a, c), sub(q, c), c2);
    if ((dot(c0, n) >= 0 && dot(c1, n) >= 0 && dot(c2, n) >= 0)) best = std::min(best, std::fabs(h) * std::sqrt(nn));
  }
  return best;
}

// Keeps the order of p->vertices, because bruteDistance indexes the result by pointer offsets into
// that array.
inline std::vector<lsVec3> worldVertices(const CnvPolyhedron* p, const lsTransform& t) {
  std::vector<lsVec3> w(p->vertexCount);
  for (int i = 0; i < p->vertexCount; ++i) t.transform(p->vertices[i].position, w[i]);
  return w;
}

// Vertex-facet both ways and edge-edge: the distance of two separated convex hulls.
inline double bruteDistance(const CnvPolyhedron* a, const lsTransform& ta, const CnvPolyhedron* b,
                            const lsTransform& tb) {
  // The hulls must be apart, as overlap is not detected: a cube of half edge 0.1 centred in one of
  // half edge 1 gives 0.9, not 0.
  const std::vector<lsVec3> wa = worldVertices(a, ta), wb = worldVertices(b, tb);
  double best = INFINITY;
  auto vertexFacets = [&](const std::vector<lsVec3>& points, const CnvPolyhedron* p, const std::vector<lsVec3>& w) {
    for (int f = 0; f < p->facetCount; ++f) {
      const CnvFacet& facet = p->facets[f];
      const int i0 = static_cast<int>(facet.ring[0].vertex - p->vertices);
      // Splits the convex facet into a fan around its first vertex: four vertices give triangles
      // (0, 1, 2) and (0, 2, 3).
      for (int k = 2; k < facet.vertexCount; ++k) {
        const int i1 = static_cast<int>(facet.ring[k - 1].vertex - p->vertices);
        const int i2 = static_cast<int>(facet.ring[k].vertex - p->vertices);
        for (const lsVec3& q : points) best = std::min(best, pointTriangle(q, w[i0], w[i1], w[i2]));
      }
    }
  };
  vertexFacets(wa, b, wb);
  vertexFacets(wb, a, wa);
  for (int i = 0; i < a->vertexCount; ++i)
    for (int n = 0; n < a->vertices[i].neighbourCount; ++n) {
      const int j = static_cast<int>(a->vertices[i].neighbours[n] - a->vertices);
      // An edge is listed by both of its ends, so it is taken only from the lower index.
      if (j < i) continue;
      for (int k = 0; k < b->vertexCount; ++k)
        for (int m = 0; m < b->vertices[k].neighbourCount; ++m) {
          const int l = static_cast<int>(b->vertices[k].neighbours[m] - b->vertices);
          if (l < k) continue;
          best = std::min(best, segmentSegment(wa[i], wa[j], wb[k], wb[l]));
        }
    }
  return best;
}

}  // namespace CnvGjkTest
