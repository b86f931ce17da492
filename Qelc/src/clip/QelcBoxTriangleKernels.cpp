#include "QelcBoxTriangleKernels.h"

#include <algorithm>
#include <cmath>

#include "QelcContact.h"
#include "QelcDeepestPointSearch.h"
#include "QelcKernelContact.h"
#include "QelcSegmentClip.h"
#include "lsVec3Math.h"

#include <ZyFoundation/ZyLog.h>

namespace {

constexpr short kWordFaceEdge = 0x0102;    // A's face, B's edge
constexpr short kWordFaceVertex = 0x0002;  // A's face, B's corner

// Tags the points appended since `from` as edge crossings.
void tagCrossings(const lsVec3* from, const lsVec3* to, int*& surfaces, short*& kinds) {
  for (; from != to; ++from) {
    *surfaces++ = -1;
    *kinds++ = kWordFaceEdge;
  }
}

}  // namespace

// B's half axes in A's frame: d_k = hB_k · row k of T. An edge along d_k is centre ± the other
// two half axes, + t·d_k for t in [-1, 1]. The x and y edges give only their crossings with A's
// faces; the z edges give both clipped ends, so that every corner of B inside A (an end left at
// t = ±1) comes once, from the one z edge it ends.
void BoxEdgeBoxIntersect(lsVec3*& points, lsTransform const& T, lsVec3 const& hA, lsVec3 const& hB, double tol,
                         int*& surfaces, short*& kinds) {
  [[maybe_unused]] const lsVec3* const first = points;
  const lsVec3 c = {T.m[3][0], T.m[3][1], T.m[3][2]};
  const lsVec3 axes[3] = {lsv::scale(lsVec3{T.m[0][0], T.m[0][1], T.m[0][2]}, hB.x),
                          lsv::scale(lsVec3{T.m[1][0], T.m[1][1], T.m[1][2]}, hB.y),
                          lsv::scale(lsVec3{T.m[2][0], T.m[2][1], T.m[2][2]}, hB.z)};
  static const double kSigns[4][2] = {{1.0, 1.0}, {-1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}};

  for (int k = 0; k < 2; ++k) {
    const lsVec3& d = axes[k];
    const lsVec3& u = axes[k == 0 ? 1 : 0];
    const lsVec3& v = axes[2];
    const lsVec3 inv = SegmentBoxReciprocal(d);
    for (const auto& s : kSigns) {
      const lsVec3 centre = lsv::along(lsv::along(c, s[0], u), s[1], v);
      const lsVec3* before = points;
      AddBoxBoxClippedPoints(points, centre, d, inv, hA, tol);
      tagCrossings(before, points, surfaces, kinds);
    }
  }

  const lsVec3& d = axes[2];
  const lsVec3 inv = SegmentBoxReciprocal(d);
  static const double kZSigns[4][2] = {{1.0, 1.0}, {1.0, -1.0}, {-1.0, 1.0}, {-1.0, -1.0}};
  for (const auto& s : kZSigns) {
    const lsVec3 centre = lsv::along(lsv::along(c, s[0], axes[0]), s[1], axes[1]);
    double t0 = -1.0, t1 = 1.0;
    if (!AddBoxBoxSegmentPointsWithOutput(points, centre, d, inv, hA, tol, t0, t1)) continue;
    *surfaces++ = t0 == -1.0 ? 1 : -1;
    *kinds++ = t0 == -1.0 ? kWordFaceVertex : kWordFaceEdge;
    *surfaces++ = t1 == 1.0 ? 1 : -1;
    *kinds++ = t1 == 1.0 ? kWordFaceVertex : kWordFaceEdge;
  }
  ZY_DEBUG_ASSERT(points - first <= kQelcBoxEdgeBoxMaxPoints, "BoxEdgeBoxIntersect: %d points appended.\n",
                  static_cast<int>(points - first));
}

// ---- Box against one triangle ----

namespace {

constexpr double kNoNeighbour = -2.0;

lsVec3 axisVector(int k) {
  lsVec3 a = {0.0, 0.0, 0.0};
  lsv::at(a, k) = 1.0;
  return a;
}

// The triangle's extent along box axis k.
void cornerRange(const CxTriangleNE& tri, int k, double& lo, double& hi) {
  lo = hi = lsv::at(*tri.corners[0], k);
  for (int j = 1; j < 3; ++j) {
    const double v = lsv::at(*tri.corners[j], k);
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
}

// The edge axis a = edge i × axis k, of squared length L² = |edge i|² - (edge i)[k]²: corners i
// and i+1 project to P, corner i+2 to P + 2m; the box's radius on a is h[k1]|e[k2]| + h[k2]|e[k1]|.
//   s = (|P + m| - (box radius + |m|))/L
struct EdgeAxis {
  double centre, half, boxRadius;
};
EdgeAxis edgeAxis(const CxTriangleNE& tri, const lsVec3& h, int i, int k) {
  const lsVec3 a = lsv::cross(tri.edges[i], axisVector(k));
  const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
  const double P = lsv::dot(a, *tri.corners[i]);
  const double m = 0.5 * lsv::dot(a, tri.edges[(i + 1) % 3]);
  const lsVec3& e = tri.edges[i];
  return {P + m, m, lsv::at(h, k1) * std::fabs(lsv::at(e, k2)) + lsv::at(h, k2) * std::fabs(lsv::at(e, k1))};
}

double edgeAxisLength2(const CxTriangleNE& tri, int i, int k) {
  const double ek = lsv::at(tri.edges[i], k);
  return lsv::length2(tri.edges[i]) - ek * ek;
}

// Low byte: the number of N's components below 1e-4 (2 a box face, 1 an edge, 0 a corner
// against the triangle's face); high byte 2.
short faceKinds(const lsVec3& N) {
  int flat = 0;
  for (int k = 0; k < 3; ++k) flat += std::fabs(lsv::at(N, k)) < 0.0001 ? 1 : 0;
  return static_cast<short>(flat | 0x0200);
}

// Where the probe q + s·P, s in [-1, 1], leaves the box: false when it misses.
bool probeExit(const lsVec3& q, const lsVec3& P, const lsVec3& invP, const lsVec3& h, double& s1) {
  double s0 = -1.0;
  s1 = 1.0;
  return ClipSegmentToBox(s0, s1, q, P, invP, h);
}

}  // namespace

// Thirteen axes, each separating when the gap between the projections is positive.
bool OverlapOBBTri(lsVec3 const& h, CxTriangleNE const& tri) {
  const lsVec3& N = tri.normal;
  const double r = std::fabs(N.x) * h.x + std::fabs(N.y) * h.y + std::fabs(N.z) * h.z;
  if (std::fabs(lsv::dot(N, *tri.corners[0])) - r > 0.0) return false;
  for (int k = 0; k < 3; ++k) {
    double lo, hi;
    cornerRange(tri, k, lo, hi);
    if (std::fabs(0.5 * (hi + lo)) - (0.5 * (hi - lo) + lsv::at(h, k)) > 0.0) return false;
  }
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double L2 = edgeAxisLength2(tri, i, k);
      if (L2 <= 1e-7) continue;
      const EdgeAxis e = edgeAxis(tri, h, i, k);
      if ((std::fabs(e.centre) - (e.boxRadius + std::fabs(e.half))) / std::sqrt(L2) > 0.0) return false;
    }
  }
  return true;
}

// The face axis first (one-sided: a box centre behind the face still gets +N), then the box axes
// where the box face is large against the triangle or the axis leans towards N, then the edge axes
// that beat the best by more than the tolerance and lie inside their edge's neighbour cone.
bool OverlapOBBTri(double& depth, lsVec3& normal, double& offset, lsVec3*& points, double*& depths, short& kinds,
                   double const& tol, lsVec3 const& h, CxTriangleNE const& tri, int*& surfaces) {
  const double T = tol > 0.0 ? tol : 0.0;
  const double T2 = T * T;
  const lsVec3& N = tri.normal;
  const lsVec3& V0 = *tri.corners[0];

  const double r = std::fabs(N.x) * h.x + std::fabs(N.y) * h.y + std::fabs(N.z) * h.z;
  const double c = lsv::dot(N, V0);
  double best = std::fabs(c) - r;
  if (best > tol) return false;
  if (c > 0.0) best = -c - r;
  int code = 3;
  double sigma = 1.0;
  double planeValue = -std::fabs(c);

  double lo[3], hi[3], m[3];
  for (int k = 0; k < 3; ++k) {
    cornerRange(tri, k, lo[k], hi[k]);
    m[k] = std::max(std::fabs(lo[k]), std::fabs(hi[k]));
  }
  const double area = 0.5 * lsv::dot(N, lsv::cross(tri.edges[0], tri.edges[1]));
  for (int k = 0; k < 3; ++k) {
    const double mid = 0.5 * (hi[k] + lo[k]);
    const double s = std::fabs(mid) - (0.5 * (hi[k] - lo[k]) + lsv::at(h, k));
    if (!(s > best)) continue;
    if (s > tol) return false;
    const double sk = mid <= 0.0 ? 1.0 : -1.0;
    const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
    const bool largeFace =
        (lsv::at(h, k1) > m[k1] && lsv::at(h, k2) > m[k2]) || lsv::at(h, k1) * lsv::at(h, k2) > area;
    if (!largeFace && !(sk * lsv::at(N, k) >= 0.5)) continue;
    best = s;
    code = 12 + k;
    sigma = sk;
    planeValue = -lsv::at(h, k) - s;
  }

  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      const double L2 = edgeAxisLength2(tri, i, k);
      if (!(L2 > T2)) continue;
      const double L = std::sqrt(L2);
      const EdgeAxis e = edgeAxis(tri, h, i, k);
      const double s = (std::fabs(e.centre) - (e.boxRadius + std::fabs(e.half))) / L;
      if (!(s - best > T)) continue;
      if (s > tol) return false;
      if (tri.edgeSin[i] < 0.001 && tri.edgeCos[i] != kNoNeighbour) continue;  // flat or concave
      const lsVec3 a = lsv::cross(tri.edges[i], axisVector(k));
      const lsVec3 n = lsv::scale(a, e.centre < 0.0 ? 1.0 / L : -1.0 / L);
      if (!(lsv::dot(n, N) >= tri.edgeCos[i])) continue;
      best = s;
      code = 4 * i + k;
      sigma = e.centre <= 0.0 ? 1.0 : -1.0;
      planeValue = (std::fabs(e.half) - std::fabs(e.centre)) / L;
    }
  }

  depth = best;
  if (code == 3) {
    normal = N;
    offset = c;
    kinds = faceKinds(N);
  } else if (code >= 12) {
    const int k = code - 12;
    normal = lsv::scale(axisVector(k), sigma);
    offset = -lsv::at(h, k) - best;
    // The triangle's kind: its corners at the extreme facing the box (one a vertex, two an edge).
    const double extreme = sigma > 0.0 ? hi[k] : lo[k];
    int near = 0;
    for (int j = 0; j < 3; ++j) near += std::fabs(lsv::at(*tri.corners[j], k) - extreme) <= T ? 1 : 0;
    kinds = static_cast<short>(0x02 | ((near - 1) << 8));
  } else {
    const int i = code / 4, k = code % 4;
    normal = lsv::cross(tri.edges[i], axisVector(k));
    if (sigma < 0.0) normal = lsv::scale(normal, -1.0);
    normal.normalize();
    offset = planeValue;
    kinds = 0x0101;
    // Keep the normal inside the cone of directions the neighbour across edge i allows.
    const double cn = lsv::dot(normal, N);
    const double w = lsv::dot(lsv::cross(N, normal), tri.edges[i]);
    const double ec = tri.edgeCos[i], es = tri.edgeSin[i];
    if (cn < ec && w * es >= 0.0) {
      lsVec3 u = lsv::along(normal, -cn, N);
      u.normalize();
      normal = lsv::add(lsv::scale(u, es), lsv::scale(N, ec));
    } else if (cn >= ec && cn > 0.0 && w * es < 0.0 && !(ec < 0.0 && es < 0.0)) {
      const double rho = c <= 0.0 ? 1.0 : -1.0;
      normal = lsv::scale(N, rho);
      planeValue = -std::fabs(c);
      offset = rho * c - best;
      kinds = faceKinds(N);
    }
  }

  const lsVec3* start = points;
  BoxTriIntersect(points, depths, h, tri, best, normal, surfaces, planeValue);
  return points != start;
}

void BoxTriIntersect(lsVec3*& points, double*& depths, lsVec3 const& h, CxTriangleNE const& tri, double depth,
                     lsVec3 const& normal, int*& surfaces, double planeValue) {
  const lsVec3* start = points;
  double* firstDepth = depths;
  const lsVec3& N = tri.normal;

  // Each corner moved back along the normal onto the box's surface, with its share of the depth.
  const lsVec3 D = lsv::scale(normal, depth);
  const lsVec3 invD = SegmentBoxReciprocal(D);
  for (int i = 0; i < 3; ++i) {
    double t0 = 0.0, t1 = 1.0;
    if (!ClipSegmentToBox(t0, t1, *tri.corners[i], D, invD, h)) continue;
    *points++ = lsv::along(*tri.corners[i], t1, D);
    *depths++ = depth * t1;
    *surfaces++ = 0;
  }

  // Sharp edges and edges without neighbour information.
  for (int i = 0; i < 3; ++i) {
    if (!(tri.edgeCos[i] < 0.9999)) continue;
    AddBoxEndSegmentPoints(points, depths, depth, *tri.corners[i], tri.edges[i], SegmentBoxReciprocal(tri.edges[i]),
                           h, 0.0, 1.0, normal, surfaces);
  }

  if (lsv::dot(N, normal) > 0.99) {
    lsVec3 edgeNormals[3];
    for (int i = 0; i < 3; ++i) edgeNormals[i] = lsv::cross(N, tri.edges[i]);
    for (int c = 0; c < 8; ++c) {
      const lsVec3 corner = {c & 4 ? -h.x : h.x, c & 2 ? -h.y : h.y, c & 1 ? -h.z : h.z};
      AddPointBelowTriangle(corner, tri, edgeNormals, points, depths, surfaces, depth);
    }
  }

  if (points - start < 4) {
    const lsVec3 crosses[3] = {lsv::cross(*tri.corners[0], *tri.corners[1]),
                               lsv::cross(*tri.corners[1], *tri.corners[2]),
                               lsv::cross(*tri.corners[2], *tri.corners[0])};
    const double planeOffset = lsv::dot(N, *tri.corners[0]);
    for (int k = 0; k < 3; ++k) {
      if (lsv::at(N, k) == 0.0) continue;
      AddTriBoxSegmentPoints(points, depths, h, k, (k + 1) % 3, (k + 2) % 3, tri, crosses, planeOffset, surfaces,
                             normal, planeValue);
    }
  }

  // A box centre behind the face: the points stand, their depths do not.
  if (lsv::dot(N, *tri.corners[0]) > 0.0)
    for (double* d = firstDepth; d != depths; ++d) *d *= 0.0;
  ZY_DEBUG_ASSERT(points - start <= kQelcBoxTriMaxPoints, "BoxTriIntersect: %d points appended.\n",
                  static_cast<int>(points - start));
}

// The box edge (x_k free, x_k1, x_k2 fixed) meets the triangle's plane at
//   x_k = (planeOffset - N[k1]·x_k1 - N[k2]·x_k2)/N[k],
// and passes through the triangle when the triple products f_i = ((V_i - Q) × (V_i+1 - Q))[k]
// = crosses[i][k] - (x_k1·e_i[k2] - x_k2·e_i[k1]) all have the sign of N[k].
void AddTriBoxSegmentPoints(lsVec3*& points, double*& depths, lsVec3 const& h, int k, int k1, int k2,
                            CxTriangleNE const& tri, lsVec3 const* crosses, double const& planeOffset, int*& surfaces,
                            lsVec3 const& normal, double planeValue) {
  static const double kSigns[4][2] = {{1.0, 1.0}, {1.0, -1.0}, {-1.0, -1.0}, {-1.0, 1.0}};
  const lsVec3& N = tri.normal;
  const double Nk = lsv::at(N, k);
  for (const auto& sign : kSigns) {
    const double x1 = sign[0] * lsv::at(h, k1), x2 = sign[1] * lsv::at(h, k2);
    bool through = true;
    for (int i = 0; i < 3 && through; ++i) {
      const lsVec3& e = tri.edges[i];
      const double f = lsv::at(crosses[i], k) - (x1 * lsv::at(e, k2) - x2 * lsv::at(e, k1));
      through = Nk > 0.0 ? f >= 0.0 : f < 0.0;
    }
    if (!through) continue;
    const double xk = (planeOffset - lsv::at(N, k1) * x1 - lsv::at(N, k2) * x2) / Nk;
    if (xk < -lsv::at(h, k) || xk > lsv::at(h, k)) continue;
    lsVec3 p;
    lsv::at(p, k) = xk;
    lsv::at(p, k1) = x1;
    lsv::at(p, k2) = x2;
    *points++ = p;
    *depths++ = lsv::dot(p, normal) - planeValue;
    *surfaces++ = -1;
  }
}

// A probe q + s·P, P = -S·normal, S = h.x + h.y + h.z, leaves the box at s1: q lies s1·S inside
// the box along -normal.
void AddBoxEndSegmentPoints(lsVec3*& points, double*& depths, double, lsVec3 const& start, lsVec3 const& dir,
                            lsVec3 const& invDir, lsVec3 const& h, double const& t0, double const& t1,
                            lsVec3 const& normal, int*& surfaces) {
  const double S = h.x + h.y + h.z;
  const lsVec3 P = lsv::scale(normal, -S);
  const lsVec3 invP = SegmentBoxReciprocal(P);
  double u0 = t0, u1 = t1;
  bool search = false;
  if (!ClipSegmentToBox(u0, u1, start, dir, invDir, h)) {
    if (!(std::fabs(start.x) < h.x && std::fabs(start.y) < h.y && std::fabs(start.z) < h.z)) return;
    u0 = 0.0;
    u1 = 1.0;
    search = true;
  } else {
    auto end = [&](double t, int surface) {
      const lsVec3 q = lsv::along(start, t, dir);
      double s1;
      const bool deep = probeExit(q, P, invP, h, s1) && s1 > 1e-14;
      *points++ = q;
      *depths++ = deep ? -s1 * S * kQelcProbeShrink : 0.0;
      *surfaces++ = surface;
      if (!deep) search = true;
    };
    if (u0 > 0.0) end(u0, -1);
    if (u1 < t1) end(u1, 0);
  }
  if (!search) return;
  appendDeepestEdgePoint(points, depths, surfaces, start, dir, u0, u1, [&](const lsVec3& q, double& d) {
    double s1;
    if (!probeExit(q, P, invP, h, s1) || !(s1 > 0.0)) return false;
    d = -s1 * S * kQelcProbeShrink;
    return true;
  });
}

bool BoxCxTriangleNEIntersect(QelcIntersectResult* result, CxTriangleNE* tri, lsVec3 const* h,
                              lsTransform const* boxTransform, double tol) {
  lsVec3 corners[3];
  CxTriangleNE local;
  TriNEToFrame(*tri, local, corners, *boxTransform);

  KernelPointBuffer<kQelcBoxTriMaxPoints> buffer;
  double depth, offset;
  lsVec3 normal;
  short kinds;
  if (!OverlapOBBTri(depth, normal, offset, buffer.p, buffer.d, kinds, tol, *h, local, buffer.s)) return false;
  storeKernelContacts(result, *boxTransform, buffer, normal, kinds, tri->id, false);
  return true;
}
