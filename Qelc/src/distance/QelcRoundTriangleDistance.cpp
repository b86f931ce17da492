// The distance between a cylinder or a sphere and one triangle.
#include <cfloat>
#include <cmath>

#include "PrimitiveTriangleInternal.h"
#include "QelcPrimitiveTriangleDistance.h"
#include "QelcPrimitives.h"
#include "lsSegmentDistance.h"
#include "lsVec3Math.h"

namespace {

// 1e-4 in single precision.
constexpr double kEps = 9.999999747378752e-05;

double sgn(double x) { return x >= 0.0 ? 1.0 : -1.0; }

// The cylinder's point nearest v: radial excess dr = max(ρ − r, 0), axial dz = max(|z| − hh, 0),
// distance √(dr² + dz²) (0 inside).
double pointCylinder(const lsVec3& v, double hh, double r, lsVec3& q) {
  const double rho = std::sqrt(v.x * v.x + v.y * v.y);
  const double s = rho > r ? r / rho : 1.0;
  q = {v.x * s, v.y * s, std::fmax(-hh, std::fmin(hh, v.z))};
  return lsv::distance(v, q);
}

// The point of segment ab nearest the origin: t = (−a)·(b − a) over |b − a|², clamped.
lsVec3 distOriginEdge(const lsVec3& a, const lsVec3& b) {
  const lsVec3 d = lsv::sub(b, a);
  const double t = -lsv::dot(a, d), dd = lsv::dot(d, d);
  if (t <= 0.0) return a;
  if (t > dd) return b;
  return lsv::along(a, t / dd, d);
}

// The side of the edge line that the cylinder lies wholly on: +1 outside, −1 inside, 0 across.
// Its reach along m is R far from the axis, else |m_z|·hh + r·|m_xy|; the radial term is kept even
// for m near the axis, where dropping it would reject triangles within the cutoff.
int cylinderEdgeCode(double sj, const lsVec3& m, double r, double hh, double R, double& reach) {
  reach = R;
  if (std::fabs(sj) < R) reach = std::fabs(m.z) * hh + r * std::sqrt(m.x * m.x + m.y * m.y);
  return sj > reach ? 1 : (sj < -reach ? -1 : 0);
}

}  // namespace

double distEdgeCyl(const lsVec3& a, const lsVec3& b, const double& hh, const double& r, lsVec3& cylinderPoint,
                   lsVec3& edgePoint, double cutoff) {
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y;
  if (b2 < a2) return distEdgeCyl2(b, b2, a, a2, hh, r, cylinderPoint, edgePoint, cutoff);
  return distEdgeCyl2(a, a2, b, b2, hh, r, cylinderPoint, edgePoint, cutoff);
}

// The distance from a + t·d to the solid cylinder is convex in t: its least value on [0, 1] by
// golden-section search, with both ends as candidates. This covers edges along the axis (the side
// distance at the band) and zero-length edges (the point) without a division. An edge whose
// distance to the axis segment, less r, exceeds the cutoff is farther: that bound is returned.
double distEdgeCyl2(const lsVec3& a, double, const lsVec3& b, double, const double& hh, const double& r,
                    lsVec3& cylinderPoint, lsVec3& edgePoint, double cutoff) {
  const lsVec3 d = lsv::sub(b, a);
  if (cutoff < DBL_MAX) {
    bool parallel;
    int count;
    const double lower =
        LineSegmentDistance(a, b, lsVec3{0.0, 0.0, -hh}, lsVec3{0.0, 0.0, hh}, edgePoint, cylinderPoint, parallel, count) - r;
    if (lower > cutoff) return lower;
  }
  double best = pointCylinder(a, hh, r, cylinderPoint);
  edgePoint = a;
  if (best == 0.0) return 0.0;
  lsVec3 q;
  const double atB = pointCylinder(b, hh, r, q);
  if (atB < best) {
    best = atB;
    edgePoint = b;
    cylinderPoint = q;
    if (best == 0.0) return 0.0;
  }
  const double g = 0.5 * (std::sqrt(5.0) - 1.0);
  double lo = 0.0, hi = 1.0;
  double t1 = hi - g * (hi - lo), t2 = lo + g * (hi - lo);
  lsVec3 q1, q2;
  double f1 = pointCylinder(lsv::along(a, t1, d), hh, r, q1), f2 = pointCylinder(lsv::along(a, t2, d), hh, r, q2);
  // 0.618^48 < 1e-10 of the edge: the distance is flat to far below that at its least value.
  for (int i = 0; i < 48 && f1 > 0.0 && f2 > 0.0; ++i) {
    if (f1 <= f2) {
      hi = t2, t2 = t1, f2 = f1, q2 = q1;
      t1 = hi - g * (hi - lo);
      f1 = pointCylinder(lsv::along(a, t1, d), hh, r, q1);
    } else {
      lo = t1, t1 = t2, f1 = f2, q1 = q2;
      t2 = lo + g * (hi - lo);
      f2 = pointCylinder(lsv::along(a, t2, d), hh, r, q2);
    }
  }
  const bool first = f1 <= f2;
  const double f = first ? f1 : f2;
  if (f < best) {
    best = f;
    edgePoint = lsv::along(a, first ? t1 : t2, d);
    cylinderPoint = first ? q1 : q2;
  }
  return best;
}

int cylinderTriDist(const double* rp, const double* hhp, const double* Rp, const CxTriangleNE* triangle,
                    lsVec3& trianglePoint, lsVec3& cylinderPoint, double* distance, double, double cutoff) {
  const double r = *rp, hh = *hhp, R = *Rp;
  const CxTriangleNE& tri = *triangle;
  const lsVec3& n = tri.normal;
  const lsVec3* v[3] = {tri.corners[0], tri.corners[1], tri.corners[2]};
  const double dp = lsv::dot(n, *v[0]);
  auto reject = [&]() {
    cylinderPoint = {0.0, 0.0, 0.0};
    trianglePoint = *v[0];
    *distance = cutoff;
    return 0;
  };
  if (cutoff < DBL_MAX && std::fabs(dp) - R > cutoff) return reject();
  for (int j = 0; j < 3; ++j)
    if (std::fabs(v[j]->z) < hh + kEps && v[j]->x * v[j]->x + v[j]->y * v[j]->y < r * r) {
      trianglePoint = cylinderPoint = *v[j];
      *distance = 0.0;
      return 1;
    }
  lsVec3 m[3];
  int code[3], out = 0, in = 0;
  const bool flat = lsv::length2(n) == 0.0;
  for (int j = 0; j < 3; ++j) {
    m[j] = lsv::cross(n, tri.edges[j]);
    m[j].normalize();
    const double sj = lsv::dot(m[j], *v[j]);
    double reach;
    code[j] = flat ? 0 : cylinderEdgeCode(sj, m[j], r, hh, R, reach);
    // Wholly beyond the edge line by more than the cutoff.
    if (code[j] == 1 && sj - reach > cutoff) return reject();
    out += code[j] == 1;
    in += code[j] == -1;
  }
  // The support points toward the plane and away from it: w = sgn(dp)·n, r along w's horizontal
  // part, ±hh by w_z; P's gap to the plane, negative when the cylinder reaches through it.
  const lsVec3 w = lsv::scale(n, sgn(dp));
  const double wh = std::sqrt(w.x * w.x + w.y * w.y);
  const lsVec3 P = {wh > 0.0 ? r * w.x / wh : 0.0, wh > 0.0 ? r * w.y / wh : 0.0, w.z > 0.0 ? hh : -hh};
  const double gap = sgn(dp) * lsv::dot(lsv::sub(*v[0], P), n);
  if (out == 0 && !flat) {
    if (gap < 0.0) {
      // Where the segment from P to its opposite -P crosses the plane lies in the cylinder; a
      // crossing that the edges miss lies wholly inside the triangle, so this one point decides.
      const double hP = lsv::dot(P, n);
      const lsVec3 x = lsv::scale(P, dp / hP);
      if (in == 3 || vertexProjInTrianglePlane(x, tri, m)) {
        trianglePoint = cylinderPoint = x;
        *distance = 0.0;
        return 1;
      }
    } else if (in == 3 || vertexProjInTrianglePlane(P, tri, m)) {
      cylinderPoint = P;
      trianglePoint = lsv::along(P, -lsv::dot(lsv::sub(P, *v[0]), n), n);
      *distance = gap;
      return 1;
    }
  }
  // The border: with an out-coded edge the nearest of the edges the cylinder does not lie wholly
  // inside of (at an obtuse corner that need not be the shared vertex).
  *distance = DBL_MAX;
  cylinderPoint = {0.0, 0.0, 0.0};
  trianglePoint = *v[0];
  for (int j = 0; j < 3; ++j) {
    if (code[j] == -1) continue;
    lsVec3 cp, ep;
    const double d = distEdgeCyl(*v[j], *v[(j + 1) % 3], hh, r, cp, ep, cutoff);
    if (d < *distance) {
      *distance = d;
      cylinderPoint = cp;
      trianglePoint = ep;
    }
  }
  if (cutoff < DBL_MAX && *distance > cutoff) return reject();
  return 1;
}

int cylinderTriDist3(const QelcGeometry* cylinder, const double* p0, const double* p1, const double* p2,
                     const double* normal, const double (*M)[4], QelcDistanceResult& result) {
  pritri::FrameTriangle t;
  pritri::fromMesh(t, p0, p1, p2, normal, M);
  const double r = QelcCylinderGetRadius(cylinder), hh = QelcCylinderGetHalfHeight(cylinder);
  const double R = QelcCylinderGetBSphereRadius(cylinder);
  lsVec3 cp, tp;
  double d;
  const int found = cylinderTriDist(&r, &hh, &R, &t.tri, tp, cp, &d, 0.0, result.distance);
  pritri::keepIfNearer(found, d, cp, tp, result);
  return found;
}

int cylinderTriDist2(QelcModel* cylinder, const double* p0, const double* p1, const double* p2,
                     QelcDistanceResult& result) {
  if (!pritri::worldArgsUsable(cylinder, QelcCylinderGetTypeId(), p0, p1, p2, __func__)) return 0;
  pritri::FrameTriangle t;
  pritri::fromWorld(t, cylinder, p0, p1, p2);
  const QelcGeometry* g = QelcModelGetGeometry(cylinder);
  const double r = QelcCylinderGetRadius(g), hh = QelcCylinderGetHalfHeight(g), R = QelcCylinderGetBSphereRadius(g);
  lsVec3 cp, tp;
  double d;
  const int found = cylinderTriDist(&r, &hh, &R, &t.tri, tp, cp, &d, 0.0, result.distance);
  // Points only with a distance that drops: a rejection leaves the result as it was.
  pritri::keepIfNearer(found, d, cp, tp, result, QelcModelGetTransformPtr(cylinder));
  return found;
}

int sphereTriDist(const CxTriangleNE* triangle, QelcDistanceResult* result, double rho) {
  const CxTriangleNE& tri = *triangle;
  const lsVec3& n = tri.normal;
  const bool flat = lsv::length2(n) == 0.0;
  // Outside an edge line (v_k·(n × E_k) > 0) the nearest point lies on such an edge; at an obtuse
  // corner not always on the first, so the nearest over all of them. Without a normal: all edges.
  lsVec3 T = lsv::scale(n, lsv::dot(*tri.corners[0], n));
  double best = DBL_MAX;
  for (int k = 0; k < 3; ++k) {
    const lsVec3 &a = *tri.corners[k], &b = *tri.corners[(k + 1) % 3];
    if (!flat && !(lsv::dot(a, lsv::cross(n, tri.edges[k])) > 0.0)) continue;
    const lsVec3 p = distOriginEdge(a, b);
    if (lsv::length2(p) < best) {
      best = lsv::length2(p);
      T = p;
    }
  }
  const double L = lsv::length(T);
  result->distance = L - rho;
  result->point0 = L > 0.0 ? lsv::scale(T, rho / L) : lsVec3{0.0, 0.0, 0.0};
  result->point1 = T;
  return 1;
}

int sphereTriDist3(const QelcGeometry* sphere, const double* p0, const double* p1, const double* p2,
                   const double* normal, const double (*M)[4], QelcDistanceResult& result) {
  pritri::FrameTriangle t;
  pritri::fromMesh(t, p0, p1, p2, normal, M);
  return sphereTriDist(&t.tri, &result, QelcSphereGetRadius(sphere));
}

int sphereTriDist2(QelcModel* sphere, const double* p0, const double* p1, const double* p2,
                   QelcDistanceResult& result) {
  if (!pritri::worldArgsUsable(sphere, QelcSphereGetTypeId(), p0, p1, p2, __func__)) return 0;
  pritri::FrameTriangle t;
  pritri::fromWorld(t, sphere, p0, p1, p2);
  sphereTriDist(&t.tri, &result, QelcSphereGetRadius(QelcModelGetGeometry(sphere)));
  const double* T = QelcModelGetTransformPtr(sphere);
  result.point0 = pritri::toWorld(T, result.point0);
  result.point1 = pritri::toWorld(T, result.point1);
  result.distanceUpperBound = result.distance;
  return 1;
}
