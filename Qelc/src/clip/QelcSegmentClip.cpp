/*
 * Clips segments against the half-space z <= 0, an origin-centred box and a cylinder along z, and
 * collects the points that result. Most routines write the segment as p + t·d and narrow a range
 * [t0, t1]; the appending ones then write points at the caller's cursor and advance it, so the
 * caller must provide the room. For each shape, one core routine does the narrowing, and thin
 * wrappers decide whether just the cut ends or both ends are appended. The plane and box wrappers
 * mostly start from [-1, 1], which makes p the midpoint and d the half-extent.
 */
#include "QelcSegmentClip.h"

#include <cfloat>
#include <cmath>

#include "QelcTriangleList.h"
#include "TriangleGeometry.h"
#include "lsVec3Math.h"

// A component too small to divide by gets DBL_MAX as a placeholder. ClipSegmentToBox tests d
// against the same epsilon before using a reciprocal, so the two thresholds must stay equal or the
// placeholder enters the products.
lsVec3 SegmentBoxReciprocal(lsVec3 const& d) {
  auto inv = [](double v) { return std::fabs(v) > kQelcSegmentParallelEpsilon ? 1.0 / v : DBL_MAX; };
  return {inv(d.x), inv(d.y), inv(d.z)};
}

double SegmentPlaneReciprocalZ(double dz) {
  if (dz == 0.0) return DBL_MAX;
  const double r = 1.0 / dz;
  // For a tiny nonzero dz the division overflows to infinity; the largest finite value with the
  // sign of dz replaces it.
  return std::isfinite(r) ? r : std::copysign(DBL_MAX, dz);
}

// ---- Plane ----

// Crossing of z = 0 along a -> b: a + s·(b - a) with s = a.z / (a.z - b.z).
int SegmentPlaneIntersect(lsVec3 const& a, lsVec3 const& b, lsVec3* out) {
  const lsVec3 d = lsv::sub(b, a);
  // The test is relative to the segment's length, so scale does not matter. A zero-length segment
  // also ends here, and out stays unwritten.
  if (d.z * d.z <= 1e-12 * lsv::dot(d, d)) return 2;
  // Only strictly one-sided segments are rejected; an end exactly on the plane counts as a
  // crossing.
  if ((a.z > 0.0 && b.z > 0.0) || (a.z < 0.0 && b.z < 0.0)) return 0;
  // The denominator cannot be zero, since level segments have already returned. With a.z = 3 and
  // b.z = -1, s = 3/4.
  const double s = a.z / (a.z - b.z);
  *out = lsv::along(a, s, d);
  out->z = 0.0;
  return 1;
}

// z(t) = p.z + t·d.z <= 0: for d.z > 0, t <= -p.z/d.z; for d.z < 0, t >= -p.z/d.z.
bool SegmentPlaneIntersect(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& invDz) {
  // A level segment is kept or dropped whole, and invDz is not read.
  if (d.z == 0.0) return p.z <= 0.0 && t1 >= t0;
  // With p.z = 1, d.z = 2 and invDz = 0.5, t is -0.5, so [-1, 1] shrinks to [-1, -0.5], where z
  // runs from -1 to 0.
  const double t = -p.z * invDz;
  if (d.z > 0.0) {
    if (t < t1) t1 = t;
  } else if (t > t0) {
    t0 = t;
  }
  return t1 >= t0;
}

namespace {

// A cut end lies on the plane: its z is made exactly 0.
lsVec3 planePoint(lsVec3 const& p, double t, lsVec3 const& d, bool cut) {
  lsVec3 q = lsv::along(p, t, d);
  if (cut) q.z = 0.0;
  return q;
}

}  // namespace

// Appends at most one point, because the plane can move only one end of the range. A segment
// wholly below adds nothing.
void AddPlaneBoxClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& invDz) {
  double t0 = -1.0, t1 = 1.0;
  if (!SegmentPlaneIntersect(t0, t1, p, d, invDz)) return;
  if (t0 > -1.0) *points++ = planePoint(p, t0, d, true);
  if (t1 < 1.0) *points++ = planePoint(p, t1, d, true);
}

void AddPlaneBoxSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& invDz) {
  double t0 = -1.0, t1 = 1.0;
  if (!SegmentPlaneIntersect(t0, t1, p, d, invDz)) return;
  *points++ = planePoint(p, t0, d, t0 > -1.0);
  *points++ = planePoint(p, t1, d, t1 < 1.0);
}

// ---- Box ----

// Slab k: -h[k] <= p[k] + t·d[k] <= h[k]. Entering through -h for d[k] > 0 (through +h for
// d[k] < 0) at t = (∓h[k] - p[k])·invD[k], leaving through the other face.
bool ClipSegmentToBox(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD,
                      lsVec3 const& h) {
  const double pk[3] = {p.x, p.y, p.z};
  const double dk[3] = {d.x, d.y, d.z};
  const double ik[3] = {invD.x, invD.y, invD.z};
  const double hk[3] = {h.x, h.y, h.z};
  for (int k = 0; k < 3; ++k) {
    if (dk[k] > kQelcSegmentParallelEpsilon) {
      // With h = 1, p = 0 and d = 2 on this axis, the segment enters at -0.5 and leaves at 0.5.
      const double enter = (-hk[k] - pk[k]) * ik[k];
      const double leave = (hk[k] - pk[k]) * ik[k];
      if (enter > t0) t0 = enter;
      if (leave < t1) t1 = leave;
    } else if (dk[k] < -kQelcSegmentParallelEpsilon) {
      const double enter = (hk[k] - pk[k]) * ik[k];
      const double leave = (-hk[k] - pk[k]) * ik[k];
      if (enter > t0) t0 = enter;
      if (leave < t1) t1 = leave;
    } else if (pk[k] < -hk[k] || pk[k] > hk[k]) {
      return false;
    }
    // Equality passes, so a segment touching an edge or corner is kept as a single point. On
    // failure t0 and t1 may already be narrowed and should not be reused.
    if (t0 > t1) return false;
  }
  return true;
}

// True means the segment meets the box, not that points were added: one wholly inside returns true
// and appends none.
bool AddBoxBoxClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD, lsVec3 const& h,
                            double) {
  double t0 = -1.0, t1 = 1.0;
  if (!ClipSegmentToBox(t0, t1, p, d, invD, h)) return false;
  if (t0 > -1.0) *points++ = lsv::along(p, t0, d);
  if (t1 < 1.0) *points++ = lsv::along(p, t1, d);
  return true;
}

// The caller sets the starting range in t0 and t1 and gets the clipped one back.
bool AddBoxBoxSegmentPointsWithOutput(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD,
                                      lsVec3 const& h, double, double& t0, double& t1) {
  if (!ClipSegmentToBox(t0, t1, p, d, invD, h)) return false;
  *points++ = lsv::along(p, t0, d);
  *points++ = lsv::along(p, t1, d);
  return true;
}

bool AddBoxBoxSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, lsVec3 const& invD, lsVec3 const& h,
                            double tol) {
  double t0 = -1.0, t1 = 1.0;
  return AddBoxBoxSegmentPointsWithOutput(points, p, d, invD, h, tol, t0, t1);
}

// ---- Cylinder ----

// Circle: |(p + t·d)_xy|² = r², a·t² + 2b·t + c = 0, roots (-b ∓ √D)/a with D = b² - a·c.
// Slab, with the segment turned upright (dz' = |dz|, q = ∓pz): entered at (q - h)/dz', left at
// (q + h)/dz'. Entry and exit compare cross-multiplied numerators; only the final ones divide.
bool SegmentCylinderIntersectWithOutput(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& r,
                                        double const& h, int& kind0, int& kind1) {
  // Kinds are 0 for the round wall and 1 for a flat cap. They stay -1 on every rejection, and t0
  // and t1 are then unchanged too.
  kind0 = kind1 = -1;
  const double a = d.x * d.x + d.y * d.y;
  const double b = p.x * d.x + p.y * d.y;
  const double c = p.x * p.x + p.y * p.y - r * r;
  const double D = b * b - a * c;
  if (D < 0.0) return false;
  // Asks whether the circle is entered after t1, that is -b - a·t1 > √D. Squaring postpones the
  // root, but is valid only for a non-negative left side, hence the sign check.
  const double enterLate = -b - a * t1;
  if (enterLate >= 0.0 && enterLate * enterLate > D) return false;
  const double leaveEarly = a * t0 + b;
  if (leaveEarly >= 0.0 && leaveEarly * leaveEarly > D) return false;
  const double s = std::sqrt(D);
  const double dz = std::fabs(d.z);
  const double q = d.z >= 0.0 ? -p.z : p.z;
  if (q - h > dz * t1 || t0 * dz > q + h) return false;
  // Rejects a slab entered after the circle is left, or the reverse. Both sides are scaled by
  // a·dz, which is never negative, so the order holds.
  if ((q - h) * a > (s - b) * dz || (-b - s) * dz > (q + h) * a) return false;
  double entry, exit;
  // The segment is practically parallel to the axis, so dividing by a is unusable; the position
  // against the circle decides, and only caps can cut.
  if (a < 1e-16) {
    if (c > 0.0) return false;
    kind0 = kind1 = 1;
    entry = (q - h) / dz;
    exit = (q + h) / dz;
  } else if (std::fabs(d.z) < 1e-8) {
    if (std::fabs(p.z) > h) return false;
    kind0 = kind1 = 0;
    entry = (-b - s) / a;
    exit = (s - b) / a;
  } else {
    // The later of the two entries counts. With r = h = 1, p = 0 and d = (1, 0, 2), the cap gives
    // -0.5 and the wall -1, so entry is -0.5 with kind 1.
    if ((q - h) * a > (-b - s) * dz) {
      entry = (q - h) / dz;
      kind0 = 1;
    } else {
      entry = (-b - s) / a;
      kind0 = 0;
    }
    if ((s - b) * dz > (q + h) * a) {
      exit = (q + h) / dz;
      kind1 = 1;
    } else {
      exit = (s - b) / a;
      kind1 = 0;
    }
  }
  // The kinds describe where the whole line crosses the surface, even if the range ends earlier.
  // Callers must compare t with their original range to know whether an end was really cut.
  if (entry > t0) t0 = entry;
  if (exit < t1) t1 = exit;
  return true;
}

bool SegmentCylinderIntersect(double& t0, double& t1, lsVec3 const& p, lsVec3 const& d, double const& r,
                              double const& h) {
  int k0, k1;
  return SegmentCylinderIntersectWithOutput(t0, t1, p, d, r, h, k0, k1);
}

void AddBoxCylClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                            double const& t0, double const& t1) {
  AddBoxCylOrCapClippedPoints(points, p, d, r, h, t0, t1, false);
}

void AddBoxCylOrCapClippedPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                                 double const& t0, double const& t1, bool capsule) {
  double s0 = t0, s1 = t1;
  int k0, k1;
  if (!SegmentCylinderIntersectWithOutput(s0, s1, p, d, r, h, k0, k1)) return;
  // For a capsule, cuts made by a flat cap are dropped and only wall cuts are appended.
  if (s0 > t0 && !(capsule && k0 == 1)) *points++ = lsv::along(p, s0, d);
  if (s1 < t1 && !(capsule && k1 == 1)) *points++ = lsv::along(p, s1, d);
}

void AddBoxCylSegmentPoints(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                            double const& t0, double const& t1) {
  double s0 = t0, s1 = t1;
  AddBoxCylSegmentPointsWithOutput(points, p, d, r, h, s0, s1);
}

bool AddBoxCylSegmentPointsWithOutput(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                                      double& t0, double& t1) {
  if (!SegmentCylinderIntersect(t0, t1, p, d, r, h)) return false;
  *points++ = lsv::along(p, t0, d);
  *points++ = lsv::along(p, t1, d);
  return true;
}

// A miss is visible only through the unmoved cursor and both kinds being -1.
void AddBoxCylSegmentPoints2(lsVec3*& points, lsVec3 const& p, lsVec3 const& d, double const& r, double h,
                             double& t0, double& t1, int* kinds) {
  if (!SegmentCylinderIntersectWithOutput(t0, t1, p, d, r, h, kinds[0], kinds[1])) return;
  *points++ = lsv::along(p, t0, d);
  *points++ = lsv::along(p, t1, d);
}

// ---- A point under a triangle's face ----

bool AddPointBelowTriangle(lsVec3 const& p, CxTriangleNE const& tri, lsVec3 const* edgeNormals, lsVec3*& points,
                           double*& depths, int*& surfaces, double floor) {
  const double d = lsv::dot(lsv::sub(p, *tri.corners[0]), tri.normal);
  // Points on the face's front side are refused; one exactly in the plane passes. The depth
  // written later is no lower than floor: d = -3 with floor = -2 gives -2.
  if (d > 0.0) return false;
  if (!vertexProjInTrianglePlane(p, tri, edgeNormals)) return false;
  *points++ = p;
  *depths++ = floor <= d ? d : floor;
  *surfaces++ = 0;
  return true;
}

// ---- Small helpers ----

void ClosestPointOnLine(lsVec3& out, lsVec3 const& a, lsVec3 const& d, lsVec3 const& w) {
  const double dd = lsv::dot(d, d);
  out = dd > 0.0 ? lsv::along(a, lsv::dot(d, w) / dd, d) : a;
}

bool ClosestPointOnSegment(lsVec3& out, lsVec3 const& a, lsVec3 const& d, lsVec3 const& w) {
  const double s = lsv::dot(d, w);
  // w is measured from a. This branch also catches a zero-length d, so the division below is never
  // by zero. True is returned only for a point strictly between the ends.
  if (s <= 0.0) {
    out = a;
    return false;
  }
  const double dd = lsv::dot(d, d);
  if (s >= dd) {
    out = lsv::add(a, d);
    return false;
  }
  out = lsv::along(a, s / dd, d);
  return true;
}

// With n = dA × dB, the point a0 + t·dA nearest to line B has t = ((b0 - a0) × dB)·n / |n|².
void ClosestPointToLineBOnLineA(lsVec3& out, lsVec3 const& a0, lsVec3 const& dA, lsVec3 const& b0, lsVec3 const& dB) {
  out = a0;
  const lsVec3 n = lsv::cross(dA, dB);
  const double nn = lsv::dot(n, n);
  // Parallel lines have no unique nearest point, so out stays at a0.
  if (nn > 0.0) out = lsv::along(a0, lsv::dot(lsv::cross(lsv::sub(b0, a0), dB), n) / nn, dA);
}

bool BSphereOverlap(double const* a, double const* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  const double r = a[3] + b[3];
  // Element 3 is the radius. The comparison is strict: two unit spheres with centres 2 apart give
  // 4 > 4, so touching is not overlap.
  return r * r > dx * dx + dy * dy + dz * dz;
}

bool QuickDisjointAABBTri(lsVec3 const& min, lsVec3 const& max, QelcUserTriangle const* tri) {
  return Zy::QuickDisjointAABBTri(&min.x, &max.x, &tri->vertices[0]->x, &tri->vertices[1]->x,
                                  &tri->vertices[2]->x);
}
