#pragma once
// The deepest point of a triangle edge inside a shape, by a bounded search along the edge
// (internal to the clip kernels; the box and the cylinder kernels share it).
#include "lsVec3.h"

#include <algorithm>

// 0.9999 in single precision: probe depths stay a hair inside the shape.
constexpr double kQelcProbeShrink = 0.9998999834060669;

// Along start + t·dir over [u0, u1] (margins 1e-7 at both ends), from the start in steps of a
// quarter, halved and reversed each time a trial is no deeper once a point was found: at most 16
// trials and 5 reversals. probe(q, depth) answers whether q lies inside with that depth. The
// deepest point is written at the cursors (0 is written to the depth slot first) and appended,
// surface index 1, only when one was found.
template <class Probe>
void appendDeepestEdgePoint(lsVec3*& points, double*& depths, int*& surfaces, const lsVec3& start, const lsVec3& dir,
                            double u0, double u1, Probe&& probe) {
  constexpr double kMargin = 1e-7;
  const double lo = u0 + kMargin, hi = u1 - kMargin;
  *depths = 0.0;
  bool found = false;
  int reversals = 0;
  double t = lo, step = 0.25 * (u1 - u0);
  for (int trial = 0; trial < 16 && reversals < 5; ++trial) {
    const lsVec3 q = {start.x + t * dir.x, start.y + t * dir.y, start.z + t * dir.z};
    double d;
    if (probe(q, d) && d < *depths) {
      *points = q;
      *depths = d;
      found = true;
    } else if (found) {
      step *= -0.5;
      ++reversals;
    }
    t = std::min(std::max(t + step, lo), hi);
  }
  if (!found) return;
  ++points;
  ++depths;
  *surfaces++ = 1;
}
