#include "lsSegmentDistance.h"

#include "lsVec3Math.h"

#include <cmath>

using lsv::along;
using lsv::dot;
using lsv::sub;

double LineDistance(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1, double& s, double& t,
                    bool& parallel) {
  const lsVec3 d1 = sub(a1, a0), d2 = sub(b1, b0), r = sub(b0, a0);
  const double d11 = dot(d1, d1), d22 = dot(d2, d2), d12 = dot(d1, d2);
  const double den = d11 * d22 - d12 * d12;
  // Relative test: an absolute threshold would call every pair of short lines parallel and
  // no pair of long ones.
  if (den <= 1e-10 * d11 * d22) {
    s = 0.5;
    parallel = true;
  } else {
    s = (dot(d1, r) * d22 - d12 * dot(d2, r)) / den;
    parallel = false;
  }
  t = d22 > 0.0 ? (d12 * s - dot(d2, r)) / d22 : 0.0;
  return lsv::distance(along(b0, t, d2), along(a0, s, d1));
}

double PointLineSegDistance(const lsVec3& p, const lsVec3& a, const lsVec3& b, lsVec3& closest) {
  const lsVec3 d = sub(b, a), w = sub(p, a);
  const double dd = dot(d, d);
  if (dd > 0.0) {
    const double u = dot(d, w) / dd;
    if (u >= 0.0 && u <= 1.0) {
      closest = along(a, u, d);
      return lsv::length(along(w, -u, d));
    }
    if (u < 0.0) {
      closest = a;
      return lsv::length(w);
    }
  }
  closest = b;
  return lsv::distance(p, b);
}

namespace {

// The parallel case: overlap of the projections of b onto a's direction.
double parallelSegments(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1, double D, lsVec3& pa,
                        lsVec3& pb, int& count) {
  // a has nonzero length here and is measured in its own parameter, whatever its length (a
  // fixed cut-off on |d|² would treat millimetre edges as points).
  const lsVec3 d = sub(a1, a0);
  const double dd = dot(d, d), a0d = dot(a0, d);
  auto u = [&](const lsVec3& x) { return (dot(x, d) - a0d) / dd; };
  const double u0 = u(b0), u1 = u(b1);
  double lo = 0.0, hi = 1.0;
  if (u0 < u1) {
    if (u0 < 0.0) {
      pa = a0;
    } else {
      pa = b0;
      lo = u0;
    }
    if (hi < u1) {
      pb = a1;
    } else {
      pb = b1;
      hi = u1;
    }
  } else {
    if (u1 < 0.0) {
      pa = a0;
    } else {
      pa = b1;
      lo = u1;
    }
    if (u0 <= hi) {
      pb = b0;
      hi = u0;
    } else {
      pb = a1;
    }
  }
  if (hi < lo) {
    // No overlap: the nearest end points, and their distance rather than the lines' distance.
    count = 0;
    double best = lsv::distance(a0, b0);
    pa = a0, pb = b0;
    const lsVec3* as[2] = {&a0, &a1};
    const lsVec3* bs[2] = {&b0, &b1};
    for (const lsVec3* x : as)
      for (const lsVec3* y : bs) {
        const double dist = lsv::distance(*x, *y);
        if (dist < best) {
          best = dist;
          pa = *x;
          pb = *y;
        }
      }
    return best;
  }
  count = lo + 1e-5 <= hi ? 2 : 1;
  return D;
}

}  // namespace

double LineSegmentDistance(const lsVec3& a0, const lsVec3& a1, const lsVec3& b0, const lsVec3& b1, lsVec3& pa,
                           lsVec3& pb, bool& parallel, int& count) {
  count = 1;
  // A segment of zero length is a point: its distance to the other segment.
  if (lsv::dot(sub(a1, a0), sub(a1, a0)) == 0.0) {
    parallel = false;
    pa = a0;
    return PointLineSegDistance(a0, b0, b1, pb);
  }
  if (lsv::dot(sub(b1, b0), sub(b1, b0)) == 0.0) {
    parallel = false;
    pb = b0;
    return PointLineSegDistance(b0, a0, a1, pa);
  }
  double s, t;
  const double D = LineDistance(a0, a1, b0, b1, s, t, parallel);
  if (parallel) return parallelSegments(a0, a1, b0, b1, D, pa, pb, count);
  const bool sIn = s >= 0.0 && s <= 1.0, tIn = t >= 0.0 && t <= 1.0;
  if (sIn && tIn) {
    pa = along(a0, s, sub(a1, a0));
    pb = along(b0, t, sub(b1, b0));
    return D;
  }
  const lsVec3& e = t >= 0.0 ? b1 : b0;  // the end of b on t's side
  if (sIn) {
    pb = e;
    return PointLineSegDistance(e, a0, a1, pa);
  }
  const lsVec3& f = s < 0.0 ? a0 : a1;  // the end of a on s's side
  lsVec3 nearB;
  const double dA = PointLineSegDistance(f, b0, b1, nearB);
  lsVec3 q;
  const double dB = PointLineSegDistance(e, a0, a1, q);
  if (dA <= dB) {
    pa = f;
    pb = nearB;
    return dA;
  }
  pa = q;
  pb = e;
  return dB;
}

double LineSegPlaneDistance(const double* a0, const double* a1, const double* planePoint, const double* normal,
                            double* segmentPoint, double* planeProjection) {
  const double d0 = (a0[0] - planePoint[0]) * normal[0] + (a0[1] - planePoint[1]) * normal[1] +
                    (a0[2] - planePoint[2]) * normal[2];
  const double d1 = (a1[0] - planePoint[0]) * normal[0] + (a1[1] - planePoint[1]) * normal[1] +
                    (a1[2] - planePoint[2]) * normal[2];
  const double* p = d1 > d0 ? a0 : a1;
  const double d = d1 > d0 ? d0 : d1;
  for (int k = 0; k < 3; ++k) {
    segmentPoint[k] = p[k];
    planeProjection[k] = p[k] - d * normal[k];
  }
  return d;
}
